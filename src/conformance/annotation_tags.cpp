// The tagged-PDF rules of annotations; see annotation_tags.h.
#include "conformance/annotation_tags.h"

#include "conformance/annotation_checks.h"
#include "conformance/check_log.h"
#include "conformance/page_pass.h"
#include "conformance/structure_types.h"
#include "conformance/tag_limits.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/structure_lookup.h"

namespace {

// An empty text describes nothing.
bool IsText(const PDFOBJ& value) { return IsNonEmptyText(value); }

// Takes the kind from the structure element that /StructParent leads to. CheckAnnotationStructure
// handles a null /StructParent itself, so both callers arrive here with the key present.
bool InElementOfType(PDFDOC* doc, const PDFOBJ& annotation, PredefinedName type) {
  return StructParentHasType(doc, annotation.DictGet(Atom(N_StructParent)), Atom(type));
}

// PDF/UA-1: each kind of annotation inside the element of its kind, links described.
void CheckUaAnnotation(PDFDOC* doc, const double* box, const PDFOBJ& annotation) {
  if (IsAnnotationSubtype(annotation, N_Link)) {
    if (!InElementOfType(doc, annotation, N_Link)) doc->Report(4, 410);
    if (!IsText(annotation.DictGet(Atom(N_Contents)))) doc->Report(4, 411);
  } else if (IsAnnotationSubtype(annotation, N_PrinterMark)) {
    return;
  } else if (IsAnnotationSubtype(annotation, N_TrapNet)) {
    doc->Report(4, 412);
  } else if (IsAnnotationSubtype(annotation, N_Widget)) {
    if (!InElementOfType(doc, annotation, N_Form)) doc->Report(4, 413);
  } else {
    // A Popup that has a /StructParent lands here too and is held to the Annot element and the
    // text alternative; CheckAnnotationStructure passes over only those without the key.
    if (!InElementOfType(doc, annotation, N_Annot)) doc->Report(4, 408);
    CheckVisibleAnnotationAlt(doc, box, annotation);
  }
}

// The accessibility profile: links inside Link elements and described by /Contents or by their
// element's /Alt; other annotations shown need a text alternative.
void CheckAccessibleAnnotation(PDFDOC* doc, const double* box, const PDFOBJ& annotation) {
  if (IsAnnotationSubtype(annotation, N_TrapNet) || IsAnnotationSubtype(annotation, N_Widget) ||
      IsAnnotationSubtype(annotation, N_PrinterMark))
    return;
  if (!IsAnnotationSubtype(annotation, N_Link)) {
    CheckVisibleAnnotationAlt(doc, box, annotation);
    return;
  }
  if (!InElementOfType(doc, annotation, N_Link)) doc->Report(4, 410);
  if (IsText(annotation.DictGet(Atom(N_Contents)))) return;
  // Only the element itself is asked for /Alt here. Unlike CheckAnnotationAlt there is no climb
  // through /P, so an /Alt on a parent of the Link element does not prevent 411.
  const PDFOBJ element = Resolved(StructParentElement(doc, annotation.DictGet(Atom(N_StructParent))));
  if (element.type != OBJ_DICT || !IsText(element.DictGet(Atom(N_Alt)))) doc->Report(4, 411);
}

}  // namespace

void CheckAnnotationStructure(PDFDOC* doc, const PDFOBJ& pageValue) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const PDFOBJ page = Resolved(pageValue);
  // Stands before the early return below, so the tab order is reported even for a page without
  // annotations or a document without a structure tree.
  if (profile.accessibilityOnly && !PDFOBJ::IsName(page.DictGet(Atom(N_Tabs)), Atom(N_S))) doc->Report(4, 298);
  const PDFOBJ annotations = Resolved(page.DictGet(Atom(N_Annots)));
  if (Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot))).type != OBJ_DICT || annotations.type != OBJ_ARRAY) return;
  double pageBox[4];
  const double* box = ReadShownBox(page, pageBox) ? pageBox : nullptr;
  const int count = annotations.Count();
  for (int i = 0; i < count; ++i) {
    const PDFOBJ value = annotations.GetAt(i);
    const PDFOBJ annotation = Resolved(value);
    if (annotation.type != OBJ_DICT || annotation.DictGet(Atom(N_Subtype)).ResolvedType() == OBJ_NULL) continue;
    // The array entry is passed rather than the resolved dictionary, because the reference is what
    // carries the object number.
    SetCurrentObject(doc, value);
    if (annotation.DictGet(Atom(N_StructParent)).ResolvedType() == OBJ_NULL) {
      // A Popup shows its parent's text and is tagged through it.
      if (IsAnnotationSubtype(annotation, N_Popup)) continue;
      const bool formField =
          IsAnnotationSubtype(annotation, N_Widget) && Resolved(annotation.DictGet(Atom(N_FT))).type == OBJ_NAME;
      // 302 is for a widget with a /FT name of its own under the accessibility profile; the rest
      // get 6, whichever profile is active.
      doc->Report(4, profile.accessibilityOnly && formField ? 302 : 6);
    } else if (profile.pdfUA1) {
      CheckUaAnnotation(doc, box, annotation);
    } else if (profile.accessibilityOnly) {
      CheckAccessibleAnnotation(doc, box, annotation);
    }
  }
  // Clears the position so that later findings are not attributed to the last annotation of this
  // page.
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

bool ReadShownBox(const PDFOBJ& page, double box[4]) {
  return ReadRect(box, GetInherited(page, Atom(N_CropBox))) || ReadRect(box, GetInherited(page, Atom(N_MediaBox)));
}

bool IsAnnotationShown(const double* box, const PDFOBJ& annotation) {
  // Only the Hidden bit counts: /F 6 gives 6 & 2 = 2 and the annotation is not shown, while /F 4
  // gives 0 and goes on to the rectangle test.
  if (annotation.DictGet(Atom(N_F)).GetIntOr(0) & kAnnotationHidden) return false;
  double rect[4];
  // An unreadable /Rect means not shown even when box is null, so such an annotation never reaches
  // the /Alt check through CheckVisibleAnnotationAlt.
  if (!ReadRect(rect, annotation.DictGet(Atom(N_Rect)))) return false;
  return !box || RectTouchesBox(box, rect);
}

void CheckVisibleAnnotationAlt(PDFDOC* doc, const double* box, const PDFOBJ& annotation) {
  if (IsText(annotation.DictGet(Atom(N_Contents)))) return;
  if (IsAnnotationShown(box, annotation)) CheckAnnotationAlt(doc, annotation, false);
}

void CheckAnnotationAlt(PDFDOC* doc, const PDFOBJ& annotation, bool atElement) {
  const PDFOBJ found = StructParentElement(doc, annotation.DictGet(Atom(N_StructParent)));
  PDFOBJ element = Resolved(found);
  if (element.type != OBJ_DICT) {
    doc->Report(4, 409);
    return;
  }
  // Moved only once an element is known to exist: the 409 above stays at the annotation, the one
  // below goes to the element.
  if (atElement) SetCurrentObject(doc, found);
  // Step 0 looks at the element itself, so the ancestors searched are one fewer than the limit.
  // The limit also ends a /P chain that loops; a missing /P ends the walk through the type test.
  for (int step = 0; step < kMaxStructParentSteps && element.type == OBJ_DICT; ++step) {
    if (IsText(element.DictGet(Atom(N_Alt)))) return;
    element = Resolved(element.DictGet(Atom(N_P)));
  }
  doc->Report(4, 409);
}
