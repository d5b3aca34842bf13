// The tagged-PDF rules of annotations: each belongs to the structure tree through /StructParent,
// inside an element of its kind, and a visible one carries a text alternative. They only report.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The page's annotations under the profiles that check tags (6, 298, 302, 408 to 413). Installed
// as g_checkPasses.checkAnnotationTags.
void CheckAnnotationStructure(PDFDOC* doc, const PDFOBJ& page);

// An annotation without /Contents that is not hidden and lies on the page box (null when the page
// has none that reads: every annotation then counts as shown) goes to CheckAnnotationAlt.
void CheckVisibleAnnotationAlt(PDFDOC* doc, const double* box, const PDFOBJ& annotation);

// 409 unless the annotation's structure element, or one of its /P ancestors (kMaxStructParentSteps
// in all), has a text /Alt; reported at the element when atElement is set and there is one.
void CheckAnnotationAlt(PDFDOC* doc, const PDFOBJ& annotation, bool atElement);
