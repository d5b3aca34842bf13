// The annotation rules of the profiles; see annotation_checks.h.
#include "conformance/annotation_checks.h"

#include <unordered_set>
#include <vector>

#include "conformance/actions.h"
#include "conformance/annotation_tags.h"
#include "conformance/check_limits.h"
#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/page_pass.h"
#include "conformance/resource_checks.h"
#include "conformance/structure_types.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/xref.h"
#include "fonts/structure_lookup.h"

namespace {

// Annotation flags (/F).
constexpr int kInvisible = 1;
constexpr int kPrint = 4;
constexpr int kNoZoom = 8;
constexpr int kNoRotate = 16;
constexpr int kNoView = 32;
// Print, NoZoom and NoRotate: what a missing /F stands for.
constexpr int kDefaultFlags = kPrint | kNoZoom | kNoRotate;
// rgbUse bit of an annotation's /C or /IC.
constexpr int kUsageAnnotationColour = 0x400;
// Bit of COLORUSAGE::mismatchBits. While it is clear, CheckAnnotationColour just records the use;
// once it is set, the same call reports the finding as well.
constexpr int kMismatchRgb = 2;
// Below this width or height a widget or popup is too small to reach (accessibility).
constexpr double kMinimumTargetSize = 33.0;

// How CheckPageAnnotationRules treats a subtype outside PDF/UA-1: kOther is refused, kForbidden is
// refused except for 3D under PDF/E-1, and kNotUnderA1OrE is refused under PDF/A-1 and PDF/E-1.
// kText stays but must carry two more flags, see CheckFlags.
enum class SubtypeGroup { kAllowed, kText, kNotUnderA1OrE, kForbidden, kOther };

// Names are compared as atoms, so no text is read. A /Subtype that is not a name lands in kOther
// with the unknown names, and is therefore refused in the same way.
SubtypeGroup GroupOf(const PDFOBJ& subtype) {
  static const PredefinedName kAllowed[] = {N_Circle,      N_FreeText, N_Highlight, N_Ink,    N_Line,
                                            N_Link,        N_Popup,    N_PrinterMark, N_Square, N_Squiggly,
                                            N_Stamp,       N_StrikeOut, N_TrapNet,  N_Underline, N_Widget};
  static const PredefinedName kNotUnderA1OrE[] = {N_Caret,   N_FileAttachment, N_PolyLine,
                                                  N_Polygon, N_Redact,         N_Watermark};
  static const PredefinedName kForbidden[] = {N_3D, N_Movie, N_Screen, N_Sound};
  const PDFOBJ name = Resolved(subtype);
  if (name.type != OBJ_NAME) return SubtypeGroup::kOther;
  if (name.u.atom == Atom(N_Text)) return SubtypeGroup::kText;
  for (PredefinedName key : kAllowed)
    if (name.u.atom == Atom(key)) return SubtypeGroup::kAllowed;
  for (PredefinedName key : kNotUnderA1OrE)
    if (name.u.atom == Atom(key)) return SubtypeGroup::kNotUnderA1OrE;
  for (PredefinedName key : kForbidden)
    if (name.u.atom == Atom(key)) return SubtypeGroup::kForbidden;
  return SubtypeGroup::kOther;
}

// The resolved type is tested, so a key whose reference leads to null counts as absent, just like
// a missing key.
bool Has(const PDFOBJ& dictionary, PredefinedName key) {
  return dictionary.DictGet(Atom(key)).ResolvedType() != OBJ_NULL;
}

// An appearance stream through the form XObject check, once per page pass.
void CheckAppearanceForm(PDFDOC* doc, const PDFOBJ& value) {
  if (!AlreadyChecked(doc, value)) CheckFormXObject(doc, value);
}

// A widget whose own /FT is the name (a form field of that type).
bool IsFieldOfType(const PDFOBJ& annotation, PredefinedName type) {
  return IsAnnotationSubtype(annotation, N_Widget) && PDFOBJ::IsName(annotation.DictGet(Atom(N_FT)), Atom(type));
}

// Under PDF/E and PDF/A-1 an annotation colour is device RGB: recorded, and reported in the
// pass that compares the uses with the output intent.
void CheckAnnotationColour(PDFDOC* doc, const PDFOBJ& annotation, PredefinedName key, int withIntent,
                           int withoutIntent) {
  if (!Has(annotation, key)) return;
  COLORUSAGE& usage = doc->colorUsage;
  // The use is recorded before the mismatch test, so the bit is set in whichever pass meets the
  // annotation first. The key's presence is enough; the colour array itself is not examined.
  usage.rgbUse |= kUsageAnnotationColour;
  if (!(usage.mismatchBits & kMismatchRgb)) return;
  const int code = usage.outputIntentModel != 0 ? withIntent : withoutIntent;
  doc->Report(1, code);
}

// PDF/E: a signature field's references must all use DocMDP.
void CheckSignatureField(PDFDOC* doc, const PDFOBJ& annotation) {
  LogPrintf("Signature field\n");
  ++ConformanceState(doc).pages.signatureFields;
  const PDFOBJ references = Resolved(Resolved(annotation.DictGet(Atom(N_V))).DictGet(Atom(N_Reference)));
  // Anything but an array counts as no references, so a field without a signature value passes.
  // Otherwise there is one finding for each reference with another method.
  const int count = references.type == OBJ_ARRAY ? references.Count() : 0;
  for (int i = 0; i < count; ++i) {
    const PDFOBJ reference = Resolved(references.GetAt(i));
    if (IsNotName(reference.DictGet(Atom(N_TransformMethod)), Atom(N_DocMDP))) doc->Report(4, 388);
  }
}

// The flags the profile asks for; /F written when they change.
void CheckFlags(PDFDOC* doc, PDFOBJ& annotation, SubtypeGroup group) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const PDFOBJ present = Resolved(annotation.DictGet(Atom(N_F)));
  // Both values start at 4 + 8 + 16 = 28, which satisfies the rules below. The branches that leave
  // them alone (PDF/UA-1, and a Popup without /F under PDF/A-2 and -3) therefore give no finding
  // and write no /F.
  int flags = kDefaultFlags;
  int before = kDefaultFlags;
  if (profile.pdfUA1) {
    // PDF/UA asks nothing of the flags.
  } else if (present.type != OBJ_NULL) {
    PDFOBJ value = present;
    flags = before = value.GetIntOr(0);
  } else if (!(profile.pdfA23 && IsAnnotationSubtype(annotation, N_Popup))) {
    // With before at 0 and flags still at 28, the comparison at the end differs and the default
    // flags are written into the annotation.
    before = 0;
    doc->Report(1, 9);
  }
  struct RULE {
    int bit;
    bool wanted;
    int code;
  };
  static const RULE kRules[] = {
      {kPrint, true, 13}, {kAnnotationHidden, false, 10}, {kInvisible, false, 11}, {kNoView, false, 12}};
  // Each broken rule is reported and mended in turn. An /F of 33 (Invisible and NoView) gives 13
  // and becomes 37, then 11 and becomes 36, then 12 and becomes 4, which is what gets written for
  // a subtype other than Text.
  for (const RULE& rule : kRules) {
    if (((flags & rule.bit) != 0) == rule.wanted) continue;
    const int code = rule.code;
    doc->Report(1, code);
    flags = rule.wanted ? flags | rule.bit : flags & ~rule.bit;
  }
  // A Text annotation must also keep its size and orientation when the page is zoomed or turned,
  // so a plain 4 grows to 12 and then to 28.
  if (group == SubtypeGroup::kText) {
    if (!(flags & kNoZoom)) {
      doc->Report(1, 15);
      flags |= kNoZoom;
    }
    if (!(flags & kNoRotate)) {
      doc->Report(1, 14);
      flags |= kNoRotate;
    }
  }
  if (flags != before) annotation.DictPut(Atom(N_F), IntObject(flags));
}

// The normal appearance: a dictionary of states or a stream, as the profile and the annotation
// ask; every other appearance removed.
void CheckAppearanceDictionary(PDFDOC* doc, PDFOBJ& annotation) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  PDFOBJ appearances = Resolved(annotation.DictGet(Atom(N_AP)));
  if (appearances.type != OBJ_DICT) {
    // A missing /AP matters under PDF/A-2 and -3 alone, and there Popups and Links are exempt.
    if (!profile.pdfA23 || IsAnnotationSubtype(annotation, N_Popup) || IsAnnotationSubtype(annotation, N_Link)) return;
    double rect[4];
    // A rectangle with neither width nor height shows nothing, so it needs no appearance. Both
    // must be zero: a rectangle with height 0 and width 50 is still reported.
    if (ReadRect(rect, annotation.DictGet(Atom(N_Rect))) && rect[0] == rect[2] && rect[1] == rect[3]) return;
    doc->Report(4, 279);
    return;
  }
  // True when /N must be a dictionary of states, false when it must be a single stream. A button
  // field under PDF/A needs states and other annotations there a stream; under the remaining
  // profiles the presence of /AS decides.
  bool needStates;
  if (profile.pdfA && IsFieldOfType(annotation, N_Btn))
    needStates = true;
  else if (profile.pdfA23 || profile.pdfA1)
    needStates = false;
  else
    needStates = Has(annotation, N_AS);

  // Keys other than /N are gathered here and removed after the loop, so the slot table does not
  // change while it is being walked.
  std::vector<PDFNAME*> others;
  bool hasNormal = false;
  const PDFDICT* body = appearances.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    if (!key) continue;
    if (key != Atom(N_N)) {
      others.push_back(key);
      continue;
    }
    // Set by the key alone: an /N of the wrong kind gets its own finding below and is not reported
    // as missing too.
    hasNormal = true;
    const PDFOBJ normalValue = body->slots[slot].value;
    const PDFOBJ normal = Resolved(normalValue);
    if (!needStates) {
      if (normal.IsStream())
        CheckAppearanceForm(doc, normalValue);
      else
        doc->Report(4, 18);
      continue;
    }
    // A stream carries a dictionary as well, so the type test alone would let a single stream pass
    // for a dictionary of states.
    if (normal.type != OBJ_DICT || normal.IsStream()) {
      doc->Report(4, 278);
      continue;
    }
    const int states = normal.u.dict->slotCount;
    // Every named state must be a stream. Unused slots of the table have no key and are skipped.
    for (int state = 0; state < states; ++state) {
      if (!normal.u.dict->slots[state].key) continue;
      const PDFOBJ stateValue = normal.u.dict->slots[state].value;
      if (Resolved(stateValue).IsStream())
        CheckAppearanceForm(doc, stateValue);
      else
        doc->Report(4, 277);
    }
  }
  for (PDFNAME* key : others) {
    doc->Report(3, 17, key->text);
    appearances.DictRemove(key);
  }
  // Without /N, PDF/A-2 and -3 report and leave /AP in place, while the other profiles remove the
  // whole entry, which by now has lost its other appearances.
  if (hasNormal) return;
  if (profile.pdfA23) {
    doc->Report(4, 16);
  } else {
    doc->Report(3, 16);
    annotation.DictRemove(Atom(N_AP));
  }
}

// The accessibility profile's rules of one annotation; Links are counted.
void CheckAccessibleAnnotation(PDFDOC* doc, const PDFOBJ& value, const PDFOBJ& annotation, int& links) {
  const PDFOBJ action = Resolved(annotation.DictGet(Atom(N_A)));
  // This covers the annotation's main action; scripts under /AA are found by NoteJavaScriptActions
  // below. Both set the same document-wide mark.
  if (PDFOBJ::IsName(action.DictGet(Atom(N_S)), Atom(N_JavaScript)))
    ConformanceState(doc).pages.usesJavaScript = 1;
  else if (PDFOBJ::IsName(action.DictGet(Atom(N_S)), Atom(N_Rendition)))
    doc->Report(4, 323);
  if (IsAnnotationSubtype(annotation, N_Widget)) CheckWidgetTU(doc, annotation);
  CheckAnnotationRectSize(doc, value);
  if (IsAnnotationSubtype(annotation, N_Sound) || IsAnnotationSubtype(annotation, N_Movie) ||
      IsAnnotationSubtype(annotation, N_Screen))
    doc->Report(4, 304);
  NoteJavaScriptActions(doc, annotation);
  CheckAppearanceStreams(doc, annotation);
  if (IsAnnotationSubtype(annotation, N_Link)) {
    // The only place the counter grows, so the count of pages with several links moves under the
    // accessibility profile alone.
    ++links;
    if (!IsNonEmptyText(annotation.DictGet(Atom(N_Contents)))) CheckAnnotationAlt(doc, annotation, true);
  }
}

// What a dropped annotation leaves behind: the Popups whose /Parent it is go with it, and its
// structure element no longer names it, so neither keeps the annotation in the file.
struct DROPPED {
  std::unordered_set<const PDFDICT*> bodies;
  std::vector<PDFOBJ> annotations;  // holds the bodies while their addresses are compared
};

// The element's /K without the object references (OBJR) to the annotation.
void ForgetStructureReference(PDFDOC* doc, const PDFOBJ& annotation) {
  // The way back from annotation to element is its /StructParent number. When that leads to no
  // dictionary, there is nothing to unlink.
  PDFOBJ element = Resolved(StructParentElement(doc, annotation.DictGet(Atom(N_StructParent))));
  if (element.type != OBJ_DICT) return;
  auto namesAnnotation = [&annotation](const PDFOBJ& kid) {
    const PDFOBJ reference = Resolved(kid);
    if (!PDFOBJ::IsName(reference.DictGet(Atom(N_Type)), Atom(N_OBJR))) return false;
    const PDFOBJ target = Resolved(reference.DictGet(Atom(N_Obj)));
    // The dictionary bodies are compared by address, so it does not matter through which reference
    // the annotation was reached.
    return target.type == OBJ_DICT && target.u.dict == annotation.u.dict;
  };
  const PDFOBJ kids = Resolved(element.DictGet(Atom(N_K)));
  // /K may hold one kid directly instead of an array; if that kid is the reference, the whole
  // entry goes. A lone number is marked content and is left alone by the array test below.
  if (kids.type == OBJ_DICT) {
    if (namesAnnotation(kids)) element.DictRemove(Atom(N_K));
    return;
  }
  if (kids.type != OBJ_ARRAY) return;
  std::vector<PDFOBJ> kept;
  const int count = kids.Count();
  for (int i = 0; i < count; ++i)
    if (!namesAnnotation(kids.GetAt(i))) kept.push_back(kids.GetAt(i));
  // Nothing was filtered out, so the element keeps its array untouched. Otherwise a new array
  // takes its place, which may be empty.
  if (static_cast<int>(kept.size()) == count) return;
  PDFOBJ rebuilt;
  rebuilt.InitArray(static_cast<int>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) rebuilt.u.array->elements[i] = kept[i];
  element.DictPut(Atom(N_K), rebuilt);
}

// The array element becomes null instead of being taken out, so the indexes and the count held by
// the loop in CheckPageAnnotationRules stay valid. RebuildAnnotationArray closes the gaps
// afterwards.
void Drop(PDFDOC* doc, PDFOBJ& annotations, int index, const PDFOBJ& annotation, DROPPED& dropped) {
  annotations.SetAt(index, PDFOBJ());
  dropped.bodies.insert(annotation.u.dict);
  dropped.annotations.push_back(annotation);
  ForgetStructureReference(doc, annotation);
}

// /Annots without the dropped annotations and whatever is no dictionary; removed when empty.
void RebuildAnnotationArray(PDFDOC* doc, PDFOBJ& page, PDFOBJ& annotations, DROPPED& dropped) {
  // This runs after the whole page has been checked because a Popup may stand before its parent in
  // the array. With [Movie, its Popup, Link] and the Movie refused, the Movie is already null, the
  // Popup goes here and [Link] is left.
  std::vector<PDFOBJ> kept;
  const int count = annotations.Count();
  for (int i = 0; i < count; ++i) {
    const PDFOBJ element = annotations.GetAt(i);
    const PDFOBJ annotation = Resolved(element);
    if (annotation.type != OBJ_DICT) continue;
    const PDFOBJ parent = Resolved(annotation.DictGet(Atom(N_Parent)));
    if (IsAnnotationSubtype(annotation, N_Popup) && parent.type == OBJ_DICT && dropped.bodies.count(parent.u.dict)) {
      LogInfo(&doc->messages, "Popup annotation %s dropped with its parent", element.DebugText());
      dropped.annotations.push_back(annotation);
      ForgetStructureReference(doc, annotation);
      continue;
    }
    // The element is kept as it stood, not resolved, so an annotation stored as an object of its
    // own is still referred to and not copied into the array.
    kept.push_back(element);
  }
  // Read without resolving, to learn whether /Annots is a reference. If it is, the new array
  // replaces the value of the referenced object and the page entry stays as it is; otherwise the
  // array is put into the page.
  const PDFOBJ slot = page.DictGet(Atom(N_Annots));
  if (kept.empty()) {
    page.DictRemove(Atom(N_Annots));
    return;
  }
  PDFOBJ rebuilt;
  rebuilt.InitArray(static_cast<int>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) rebuilt.u.array->elements[i] = kept[i];
  XREFENTRY* entry = slot.type == OBJ_REF ? slot.LoadReferenced() : nullptr;
  if (entry)
    entry->value = rebuilt;
  else
    page.DictPut(Atom(N_Annots), rebuilt);
}

}  // namespace

bool IsAnnotationSubtype(const PDFOBJ& annotation, PredefinedName subtype) {
  return PDFOBJ::IsName(annotation.DictGet(Atom(N_Subtype)), Atom(subtype));
}

// Both rectangles are left, bottom, right, top, with the lower value first. Gaps up to 0.9 still
// count as touching: with a box ending at 100, a rectangle starting at 100.5 touches it and one
// starting at 101 does not.
bool RectTouchesBox(const double box[4], const double r[4]) {
  constexpr double kTolerance = 0.9;
  return box[2] >= r[0] - kTolerance && r[2] + kTolerance >= box[0] && box[3] >= r[1] - kTolerance &&
         r[3] + kTolerance >= box[1];
}

void CheckPageAnnotationRules(PDFDOC* doc, const PDFOBJ& pageValue) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!(profile.pdfAEOrX || profile.pdfUA1 || profile.accessibilityOnly || profile.pdf20)) return;
  PDFOBJ page = Resolved(pageValue);
  PDFOBJ annotations = Resolved(page.DictGet(Atom(N_Annots)));
  if (annotations.type != OBJ_ARRAY) return;
  int links = 0;
  DROPPED dropped;
  // The count can be taken once because Drop never shortens the array.
  const int count = annotations.Count();
  for (int i = 0; i < count; ++i) {
    const PDFOBJ value = annotations.GetAt(i);
    PDFOBJ annotation = Resolved(value);
    if (annotation.type != OBJ_DICT || !Has(annotation, N_Subtype)) continue;
    // Names the object the following findings belong to. The position is set back to 0 after the
    // loop, so later findings are not tied to the last annotation.
    SetCurrentObject(doc, value);
    const PDFOBJ subtype = annotation.DictGet(Atom(N_Subtype));

    // This profile and PDF 2.0 have rule sets of their own and end the iteration here; the flag,
    // subtype and appearance dictionary rules further down are for the others.
    if (profile.accessibilityOnly) {
      CheckAccessibleAnnotation(doc, value, annotation, links);
      continue;
    }
    if (profile.pdf20) {
      if (IsAnnotationSubtype(annotation, N_Movie) || IsAnnotationSubtype(annotation, N_Sound) ||
          IsAnnotationSubtype(annotation, N_TrapNet)) {
        doc->Report(3, 431, NameText(subtype));
        Drop(doc, annotations, i, annotation, dropped);
        continue;
      }
      CheckAppearanceStreams(doc, annotation);
      // The PDF 2.0 action rules (Launch parameters, Movie and Sound actions) meet links here.
      CheckActionChain(doc, "annotation", annotation, NameObject(Atom(N_A)));
      continue;
    }

    const SubtypeGroup group = GroupOf(subtype);
    const bool underA1OrE = profile.pdfA1 || profile.pdfE1;
    if (profile.pdfUA1 && IsAnnotationSubtype(annotation, N_Widget)) CheckWidgetTU(doc, annotation);
    // Runs before the decision to refuse, so an annotation that is about to be dropped still gets
    // its flag findings.
    CheckFlags(doc, annotation, group);
    // PDF/UA-1 forbids no subtype: its media annotations are described, not removed.
    const bool refused =
        !profile.pdfUA1 &&
        (group == SubtypeGroup::kOther ||
         (group == SubtypeGroup::kForbidden && !(profile.pdfE1 && IsAnnotationSubtype(annotation, N_3D))) ||
         (group == SubtypeGroup::kNotUnderA1OrE && underA1OrE));
    if (refused) {
      // An unknown subtype gives 5 and a known but disallowed one 7: a Caret is 7 under PDF/A-1,
      // while under PDF/A-2 it stays.
      doc->Report(3, group == SubtypeGroup::kOther ? 5 : 7, NameText(subtype));
      Drop(doc, annotations, i, annotation, dropped);
    } else if (group == SubtypeGroup::kAllowed) {
      if (profile.pdfE1 && IsFieldOfType(annotation, N_Sig)) CheckSignatureField(doc, annotation);
      if (underA1OrE) {
        CheckAnnotationColour(doc, annotation, N_C, 181, 182);
        CheckAnnotationColour(doc, annotation, N_IC, 183, 184);
      }
    } else if (profile.pdfE1 && IsAnnotationSubtype(annotation, N_3D)) {
      Check3DAnnotation(doc, annotation);
    }
    if (profile.pdfA1) {
      const PDFOBJ opacity = Resolved(annotation.DictGet(Atom(N_CA)));
      // Both 1 and 1.0 pass. Any other number is removed, which makes the annotation opaque since
      // that is the default; a value that is no number is left alone.
      if ((opacity.type == OBJ_INT || opacity.type == OBJ_REAL) && PDFOBJ(opacity).GetReal() != 1.0) {
        doc->Report(3, 8);
        annotation.DictRemove(Atom(N_CA));
      }
    }
    // PDF/UA-1 asks nothing of the appearance dictionary; its streams are checked as drawn.
    if (profile.pdfUA1)
      CheckAppearanceStreams(doc, annotation);
    else
      CheckAppearanceDictionary(doc, annotation);
    // A dropped annotation's actions and files are no longer the document's.
    if (refused) continue;
    CheckActionChain(doc, "annotation", annotation, NameObject(Atom(N_A)));
    CheckAdditionalActions(doc, "annotation", annotation);
    if (profile.pdfA3) RegisterAssociatedFiles(doc, value);
  }
  if (links > 1) ++ConformanceState(doc).pages.multiLinkPages;
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
  // The array is rebuilt only after a drop. Without one, /Annots stays as it was, null elements
  // included.
  if (!dropped.annotations.empty()) RebuildAnnotationArray(doc, page, annotations, dropped);
}

// For a widget reached outside a page's /Annots: just the flag and appearance rules apply. The
// group is passed as kAllowed because that is where GroupOf puts Widget, so NoZoom and NoRotate
// are not asked for.
void CheckUnplacedWidget(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ annotation = Resolved(value);
  if (annotation.type != OBJ_DICT || !IsAnnotationSubtype(annotation, N_Widget)) return;
  SetCurrentObject(doc, value);
  CheckFlags(doc, annotation, SubtypeGroup::kAllowed);
  CheckAppearanceDictionary(doc, annotation);
}

// Starts at one annotation and follows its /Popup links, moving whatever touches the box out to
// its right. Printer's marks are held against the trim box, everything else against the bleed box.
void CheckPrintAnnotationPlacement(PDFDOC* doc, const double bleed[4], const double trim[4], const PDFOBJ& first) {
  std::unordered_set<const PDFDICT*> visited;
  PDFOBJ value = first;
  for (int step = 0; step < kMaxPopupChain; ++step) {
    PDFOBJ annotation = Resolved(value);
    if (annotation.type != OBJ_DICT || !Has(annotation, N_Subtype)) return;
    // A chain that returns to an annotation already seen ends here, so none is checked or moved
    // twice; the step limit bounds long chains without a repeat.
    if (!visited.insert(annotation.u.dict).second) return;
    SetCurrentObject(doc, value);
    NoteJavaScriptActions(doc, annotation);
    CheckActionChain(doc, "annotation", annotation, NameObject(Atom(N_A)));
    CheckAdditionalActions(doc, "annotation", annotation);
    CheckAppearanceStreams(doc, annotation);
    // A trap network is exempt from the placement rule. Its actions and appearances have been
    // checked by now, and the walk ends without following its /Popup.
    if (IsAnnotationSubtype(annotation, N_TrapNet)) return;
    const bool printerMark = IsAnnotationSubtype(annotation, N_PrinterMark);
    const double* box = printerMark ? trim : bleed;
    double rect[4];
    if (ReadRect(rect, annotation.DictGet(Atom(N_Rect))) && RectTouchesBox(box, rect)) {
      doc->Report(1, printerMark ? 366 : 365);
      // Width, height and vertical position are kept. With a box ending at 100, [50 20 80 40]
      // becomes [101 20 131 40]. The step of 1 exceeds the tolerance of 0.9 in RectTouchesBox, so
      // the moved rectangle no longer touches.
      const double moved[4] = {box[2] + 1, rect[1], box[2] + 1 + (rect[2] - rect[0]), rect[3]};
      PDFOBJ placed;
      placed.InitArray(4);
      for (int i = 0; i < 4; ++i) placed.u.array->elements[i].SetReal(moved[i]);
      annotation.DictPut(Atom(N_Rect), placed);
    }
    // Without a /Popup this is null, and the type test at the top of the next step ends the walk.
    value = annotation.DictGet(Atom(N_Popup));
  }
}

// Checks the streams under every appearance key, directly or one level down in a dictionary of
// states. Unlike CheckAppearanceDictionary it neither reports a wrong shape nor removes a key;
// other values are passed over.
void CheckAppearanceStreams(PDFDOC* doc, const PDFOBJ& annotation) {
  const PDFOBJ appearances = Resolved(annotation.DictGet(Atom(N_AP)));
  if (appearances.type != OBJ_DICT) return;
  auto check = [doc](const PDFOBJ& value) {
    if (Resolved(value).IsStream()) CheckAppearanceForm(doc, value);
  };
  const PDFDICT* body = appearances.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot) {
    if (!body->slots[slot].key) continue;
    const PDFOBJ value = body->slots[slot].value;
    const PDFOBJ appearance = Resolved(value);
    // Tested before the dictionary case because a stream has a dictionary too, and its keys would
    // otherwise be taken for states.
    if (appearance.IsStream()) {
      check(value);
    } else if (appearance.type == OBJ_DICT) {
      const int states = appearance.u.dict->slotCount;
      for (int state = 0; state < states; ++state)
        if (appearance.u.dict->slots[state].key) check(appearance.u.dict->slots[state].value);
    }
  }
}

void CheckWidgetTU(PDFDOC* doc, const PDFOBJ& annotation) {
  // A widget with no field type, neither its own nor inherited, is not treated as a form field and
  // needs no description.
  if (Resolved(GetInherited(annotation, Atom(N_FT))).type != OBJ_NAME) return;
  // A widget without /T is a kid of its field, not the field: its own /TU is no field entry, so
  // the description is read from the field up.
  PDFOBJ field = annotation;
  const PDFOBJ parent = Resolved(annotation.DictGet(Atom(N_Parent)));
  if (!Has(annotation, N_T) && parent.type == OBJ_DICT) field = parent;
  // An empty /TU counts as missing, and one inherited from further up the field tree is enough.
  if (!IsNonEmptyText(GetInherited(field, Atom(N_TU)))) doc->Report(4, 303);
}

void CheckAnnotationRectSize(PDFDOC* doc, const PDFOBJ& value) {
  const PDFOBJ annotation = Resolved(value);
  // Besides widgets and popups, an annotation that has a /Popup is measured, whatever its subtype.
  if (!IsAnnotationSubtype(annotation, N_Widget) && !IsAnnotationSubtype(annotation, N_Popup) &&
      !Has(annotation, N_Popup))
    return;
  SetCurrentObject(doc, value);
  double rect[4];
  if (!ReadRect(rect, annotation.DictGet(Atom(N_Rect)))) return;
  // One short side is enough: 40 by 20 is reported, 33 by 33 passes. A rectangle that cannot be
  // read has already returned without a finding.
  if (rect[2] - rect[0] < kMinimumTargetSize || rect[3] - rect[1] < kMinimumTargetSize) doc->Report(4, 452);
}

void Check3DAnnotation(PDFDOC* doc, const PDFOBJ& annotation) {
  const PDFOBJ data = Resolved(annotation.DictGet(Atom(N_3DD)));
  // The two tests are independent, so one annotation can give both findings. Neither changes the
  // document.
  if (IsNotName(data.DictGet(Atom(N_Subtype)), Atom(N_U3D))) doc->Report(4, 384);
  if (Has(data, N_Resources)) doc->Report(4, 385);
}
