// The annotation rules of the profiles: subtypes a profile forbids dropped from /Annots, flags
// and appearances repaired where a rule allows it, colours, signature fields and 3D data under
// PDF/E, the accessibility rules, and under PDF/X and PDF/VT annotations moved off the printed
// area. The tagged-PDF rules of annotations are in annotation_tags.h.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The Hidden bit of an annotation's /F.
constexpr int kAnnotationHidden = 2;

// Whether the annotation's /Subtype is the name.
bool IsAnnotationSubtype(const PDFOBJ& annotation, PredefinedName subtype);

// True when r overlaps the box within 0.9 units on every side (edges touching count).
bool RectTouchesBox(const double box[4], const double r[4]);

// The page's /Annots under PDF/A, PDF/E, PDF/UA-1, the accessibility profile and PDF 2.0 (5 to
// 18, 181 to 184, 277 to 279, 303, 304, 323, 384, 385, 388, 431, 452). A dropped annotation
// leaves /Annots (the array rebuilt, or removed when empty) together with the Popups whose
// /Parent it is and the reference its structure element holds to it. Installed as
// g_checkPasses.checkAnnotations.
void CheckPageAnnotationRules(PDFDOC* doc, const PDFOBJ& page);

// A widget of the form's field tree that no page's /Annots lists: no page pass reaches it, yet it
// is an annotation of the file, so the flag and appearance rules of page annotations apply.
void CheckUnplacedWidget(PDFDOC* doc, const PDFOBJ& value);

// PDF/X and PDF/VT: an annotation on the bleed box (a PrinterMark on the trim box) is moved one
// unit right of it (365, 366), and its Popup chain likewise, each Popup once. A box that could not
// be read is NaN and touches nothing. Installed as g_checkPasses.checkPrintAnnotation.
void CheckPrintAnnotationPlacement(PDFDOC* doc, const double bleed[4], const double trim[4], const PDFOBJ& annotation);

// Every appearance stream of /AP (states included) through the form XObject check, each stream
// once per page pass.
void CheckAppearanceStreams(PDFDOC* doc, const PDFOBJ& annotation);
// A form field widget without /TU (303).
void CheckWidgetTU(PDFDOC* doc, const PDFOBJ& annotation);
// Accessibility: a widget, a popup or an annotation with a popup smaller than 33 units (452).
void CheckAnnotationRectSize(PDFDOC* doc, const PDFOBJ& annotation);
// PDF/E: 3D data that is not U3D (384) or has resources (385).
void Check3DAnnotation(PDFDOC* doc, const PDFOBJ& annotation);
