// The tagged-PDF rules of annotations: each belongs to the structure tree through /StructParent,
// inside an element of its kind, and a visible one carries a text alternative. They only report.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The page's annotations under the profiles that check tags (6, 298, 302, 408 to 413). Installed
// as g_checkPasses.checkAnnotationTags.
void CheckAnnotationStructure(PDFDOC* doc, const PDFOBJ& page);

// The box a page shows: its /CropBox, else its /MediaBox (inherited); false when neither reads.
bool ReadShownBox(const PDFOBJ& page, double box[4]);
// Not hidden, with a /Rect that lies on the box (null when the page has none that reads: every
// annotation then counts as shown).
bool IsAnnotationShown(const double* box, const PDFOBJ& annotation);

// An annotation without /Contents that IsAnnotationShown goes to CheckAnnotationAlt.
void CheckVisibleAnnotationAlt(PDFDOC* doc, const double* box, const PDFOBJ& annotation);

// 409 unless the annotation's structure element, or one of its /P ancestors (kMaxStructParentSteps
// in all), has a text /Alt; reported at the element when atElement is set and there is one.
void CheckAnnotationAlt(PDFDOC* doc, const PDFOBJ& annotation, bool atElement);
