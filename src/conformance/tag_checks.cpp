#include "conformance/tag_checks.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conformance/annotation_tags.h"
#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/parent_tree_checks.h"
#include "conformance/structure_types.h"
#include "conformance/table_checks.h"
#include "conformance/tag_limits.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/structure_lookup.h"

namespace {

constexpr uint32_t kTraceStructure = 0x8;
constexpr uint32_t kDefaultLanguage = 0x2000;
constexpr int kNoHeadingYet = 999;
constexpr int kMaxHeadingLevel = 999999;

// Walk result bits: the subtree holds content; it holds an annotation other than a link.
constexpr int kHoldsContent = 1;
constexpr int kHoldsAnnotation = 2;

bool IsTrue(const PDFOBJ& value) {
  const PDFOBJ resolved = Resolved(value);
  return resolved.type == OBJ_BOOL && resolved.u.integer != 0;
}

bool IsOneOf(int64_t serial, std::initializer_list<PredefinedName> names) {
  for (PredefinedName name : names)
    if (serial == name) return true;
  return false;
}

bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A language tag: a primary tag of 1 to 8 letters, then subtags of 1 to 8 letters or digits, each
// after a hyphen. A UTF-16 text string is judged by its characters; any character outside ASCII
// fails.
bool IsLanguageTag(const PDFSTRING& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.bytes);
  const bool utf16 = text.length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  const int32_t step = utf16 ? 2 : 1;
  if (utf16 && text.length % 2 != 0) return false;
  int subtag = 0;
  int length = 0;
  for (int32_t i = utf16 ? 2 : 0; i < text.length; i += step) {
    if (utf16 && bytes[i] != 0) return false;
    const int c = bytes[i + step - 1];
    if (c == '-') {
      if (length == 0) return false;
      ++subtag;
      length = 0;
      continue;
    }
    const bool allowed = IsAsciiLetter(c) || (subtag > 0 && c >= '0' && c <= '9');
    if (!allowed || ++length > 8) return false;
  }
  return length > 0;
}

// 461 for a /Lang that is no language tag, with the tag as text when it is printable ASCII. An
// empty /Lang says the language is unknown; only a written tag is judged.
void CheckLanguageOf(PDFDOC* doc, const PDFOBJ& dictionary, const PDFOBJ& element) {
  const PDFOBJ language = Resolved(dictionary.DictGet(Atom(N_Lang)));
  if (language.type != OBJ_STRING || language.u.string->length == 0 || IsLanguageTag(*language.u.string)) return;
  const PDFSTRING& text = *language.u.string;
  const bool printable = std::all_of(text.bytes, text.bytes + text.length, [](char c) { return c >= 0x20 && c < 0x7F; });
  ReportForObject(doc, 4, 461, printable ? text.bytes : nullptr, nullptr, nullptr, nullptr, element);
}

// One element on the walk's stack, with the tallies of its own kids.
struct ELEMENTFRAME {
  PDFOBJ written;   // the element as its parent lists it: findings name its object
  PDFOBJ element;   // resolved
  PDFOBJ type;      // the type after the RoleMap
  int64_t serial = -1;
  bool hasText = false;  // a non-empty /Alt or /ActualText
  bool hasAlt = false;
  bool hasActual = false;
  PDFOBJ kids;
  int kidCount = 0;
  int nextKid = 0;
  int result = 0;
  int elementKids = 0;  // kids with a type met so far
  int listItems = 0;
  int listParts = 0;
  int captions = 0;            // Caption kids of a Table
  int unnumberedHeadings = 0;  // H kids
  int tableHeaders = 0;
  int tableFrame = -1;  // the nearest Table frame at or above this one
};

class STRUCTUREWALK {
 public:
  explicit STRUCTUREWALK(PDFDOC* doc)
      : doc_(doc), profile_(doc->profile), tags_(ConformanceState(doc).tags) {}

  void Walk(const PDFOBJ& root) {
    ELEMENTFRAME frame;
    frame.element = root;
    SetKids(frame);
    frames_.push_back(frame);
    while (!frames_.empty()) {
      const size_t top = frames_.size() - 1;
      if (frames_[top].nextKid < frames_[top].kidCount) {
        const PDFOBJ& kids = frames_[top].kids;
        const PDFOBJ kid = kids.type == OBJ_ARRAY ? kids.GetAt(frames_[top].nextKid) : frames_[top].element.DictGet(Atom(N_K));
        ++frames_[top].nextKid;
        const int bits = Enter(kid, top);
        if (bits >= 0) frames_[top].result |= bits;
        continue;
      }
      ELEMENTFRAME done = std::move(frames_[top]);
      frames_.pop_back();
      if (frames_.empty()) break;
      Leave(done);
      frames_.back().result |= done.result;
    }
  }

 private:
  static void SetKids(ELEMENTFRAME& frame) {
    frame.kids = Resolved(frame.element.DictGet(Atom(N_K)));
    if (frame.kids.type == OBJ_ARRAY)
      frame.kidCount = frame.kids.Count();
    else if (frame.kids.type == OBJ_DICT)
      frame.kidCount = 1;
    else if (frame.kids.type == OBJ_INT)
      frame.result = kHoldsContent;
  }

  void Report(int kind, int code, const PDFOBJ& element, const char* text = nullptr) {
    ReportForObject(doc_, kind, code, text, nullptr, nullptr, nullptr, element);
  }

  // The rules of one element before its kids; a new frame when its kids are to be walked (-1),
  // else the walk result bits.
  int Enter(const PDFOBJ& written, size_t parentIndex) {
    const PDFOBJ element = Resolved(written);
    if (element.type != OBJ_DICT) return element.type == OBJ_INT ? kHoldsContent : 0;
    const PDFOBJ elementType = Resolved(element.DictGet(Atom(N_Type)));
    const bool reference = PDFOBJ::IsName(elementType, Atom(N_OBJR)) || PDFOBJ::IsName(elementType, Atom(N_MCR));
    if (profile_.levelA) {
      if (elementType.type == OBJ_NULL) {
        if (profile_.pdfA1a) {
          Report(1, 175, written);
          PDFOBJ target = element;
          target.DictPut(Atom(N_Type), NameObject(Atom(N_StructElem)));
        }
      } else if (!PDFOBJ::IsName(elementType, Atom(N_StructElem))) {
        if (reference) return kHoldsContent;
        Report(4, 174, written);
        return 0;
      }
      if (profile_.pdfA3) CheckAssociatedFiles(doc_, element);
    }
    const PDFOBJ writtenType = Resolved(element.DictGet(Atom(N_S)));
    if (writtenType.type == OBJ_NULL) {
      if (reference) {
        const PDFOBJ object = Resolved(element.DictGet(Atom(N_Obj)));
        const bool annotation = PDFOBJ::IsName(object.DictGet(Atom(N_Type)), Atom(N_Annot)) &&
                                !PDFOBJ::IsName(object.DictGet(Atom(N_Subtype)), Atom(N_Link));
        return annotation ? kHoldsContent | kHoldsAnnotation : kHoldsContent;
      }
      LogMissingType(written, element);
      return 0;
    }

    // Each element is walked once: met again inside itself it closes a cycle, met again
    // elsewhere it gives what its first walk found.
    auto seen = results_.find(element.u.dict);
    if (seen != results_.end()) return seen->second;
    if (open_.count(element.u.dict)) {
      Report(4, 156, written, "a /K entry leads back to an enclosing element");
      return 0;
    }
    if (frames_.size() > static_cast<size_t>(kMaxStructureDepth)) {
      if (!tooDeep_) Report(4, 156, written, "the structure tree is deeper than its bound");
      tooDeep_ = true;
      return 0;
    }

    ELEMENTFRAME frame;
    frame.written = written;
    frame.element = element;
    const int typeClass = ResolveStructType(doc_, writtenType, &frame.type);
    frame.serial = frame.type.NameSerial();
    ELEMENTFRAME& parent = frames_[parentIndex];
    const bool tagged = profile_.accessibilityOnly || profile_.pdfUA1;
    if (tagged) {
      if (!CheckHeadingOrder(frame.type, written)) Report(4, 307, written);
      CheckNesting(frame, parent);
    }
    if (profile_.accessibilityOnly && frame.serial == N_Table) {
      int summary = 0;
      const PDFOBJ attributes = Resolved(element.DictGet(Atom(N_A)));
      if (attributes.type == OBJ_ARRAY) {
        for (int i = 0; i < attributes.Count() && summary == 0; ++i) summary = TableSummaryLength(attributes.GetAt(i));
      } else {
        summary = TableSummaryLength(attributes);
      }
      if (summary == 0) Report(4, 315, written);
    }
    if (profile_.pdfUA1) {
      if (frame.serial == N_Figure) CheckLayoutBBox(doc_, written);
      if (frame.serial == N_Note) CheckNoteId(element, written);
    }
    if (profile_.pdfUA1 || profile_.levelA) CheckLanguageOf(doc_, element, written);
    if (tagged && frame.serial == N_Table) CheckTableGrid(doc_, written);
    if (typeClass == 0 && profile_.levelA) Report(4, 158, written, frame.type.NameText());
    if ((typeClass & kStructNeedsAlt) && tagged) CheckElementAlt(frame, written);

    frame.hasAlt = HasNonEmptyTextEntry(Atom(N_Alt), element);
    frame.hasActual = HasNonEmptyTextEntry(Atom(N_ActualText), element);
    frame.hasText = frame.hasAlt || frame.hasActual;
    frame.tableFrame = frame.serial == N_Table ? static_cast<int>(frames_.size()) : parent.tableFrame;
    if (profile_.accessibilityOnly) {
      if (parent.hasText && frame.hasText) Report(4, 305, written);
      if (IsOneOf(frame.serial, {N_TH, N_THead}) && parent.tableFrame >= 0) ++frames_[parent.tableFrame].tableHeaders;
    }
    SetKids(frame);
    open_.insert(element.u.dict);
    frames_.push_back(std::move(frame));
    return -1;
  }

  // The rules of one element after its kids.
  void Leave(const ELEMENTFRAME& frame) {
    open_.erase(frame.element.u.dict);
    results_[frame.element.u.dict] = frame.result;
    if (!profile_.accessibilityOnly) return;
    if (!(frame.result & kHoldsContent)) {
      if (frame.hasAlt) Report(4, 290, frame.written);
      if (frame.hasActual) Report(4, 291, frame.written);
    }
    if ((frame.result & kHoldsAnnotation) && frame.hasText) Report(4, 306, frame.written);
    if (frame.serial == N_L && frame.listItems == 0) Report(4, 324, frame.written);
    if (frame.serial == N_LI && frame.listParts == 0) Report(4, 326, frame.written);
    if (frame.serial == N_Table && frame.tableHeaders == 0) Report(4, 313, frame.written);
  }

  // 1 when the heading's level follows the last one's (or the element is no heading).
  int CheckHeadingOrder(const PDFOBJ& type, const PDFOBJ& element) {
    const int level = HeadingLevel(type.type == OBJ_NAME ? type.u.atom : nullptr);
    if (level < 0) return 1;
    if (modeword & kTraceStructure) LogPrintf("Header check: H%d\n", level);
    const int last = tags_.lastHeadingLevel;
    tags_.lastHeadingLevel = level;
    // Unnumbered and numbered headings are not mixed in one document.
    (level == 0 ? unnumberedHeadingSeen_ : numberedHeadingSeen_) = true;
    if (profile_.pdfUA1 && unnumberedHeadingSeen_ && numberedHeadingSeen_ && !headingMixReported_) {
      headingMixReported_ = true;
      Report(4, 469, element);
    }
    if (last == kNoHeadingYet && level > 1) Report(4, 459, element);
    if (last + 1 < level) {
      if (modeword & kTraceStructure) LogPrintf("Header check error: H%d after H%d\n", level, last);
      return 0;
    }
    return 1;
  }

  void CheckNesting(const ELEMENTFRAME& frame, ELEMENTFRAME& parent) {
    const int64_t type = frame.serial;
    const int64_t above = parent.serial;
    const PDFOBJ& at = frame.written;
    if (type == N_LBody && above != N_LI) Report(4, 308, at);
    if (type == N_LI && above != N_L) Report(4, 309, at);
    if ((type == N_TD || type == N_TH) && above != N_TR) Report(4, 310, at);
    if (type == N_TR && !IsOneOf(above, {N_Table, N_THead, N_TBody, N_TFoot})) Report(4, 311, at);
    // A list may open with a Caption and hold a nested list besides its items.
    if (above == N_L) {
      if (type == N_LI)
        ++parent.listItems;
      else if (!(type == N_Caption && parent.elementKids == 0) && type != N_L)
        Report(4, 325, at, frame.type.NameText());
    }
    if (above == N_LI) {
      if (type == N_Lbl || type == N_LBody)
        ++parent.listParts;
      else
        Report(4, 327, at, frame.type.NameText());
    }
    if (above == N_TR && type != N_TD && type != N_TH) Report(4, 457, at, frame.type.NameText());
    if (above == N_Table && !IsOneOf(type, {N_THead, N_TBody, N_TFoot, N_TR, N_Caption}))
      Report(4, 458, at, frame.type.NameText());
    if (profile_.pdfUA1) CheckGroupingNesting(frame, parent);
    ++parent.elementKids;
  }

  // Row groups, captions, tables of contents and unnumbered headings: their places in the tree.
  void CheckGroupingNesting(const ELEMENTFRAME& frame, ELEMENTFRAME& parent) {
    const int64_t type = frame.serial;
    const int64_t above = parent.serial;
    const PDFOBJ& at = frame.written;
    const bool rowGroup = IsOneOf(type, {N_THead, N_TBody, N_TFoot});
    if (rowGroup && above != N_Table) Report(4, 463, at, frame.type.NameText());
    if (IsOneOf(above, {N_THead, N_TBody, N_TFoot}) && type != N_TR) Report(4, 464, at, frame.type.NameText());
    // The walk has counted this kid already: it is the last one when no kid is left.
    if (above == N_Table && type == N_Caption) {
      const bool first = parent.elementKids == 0;
      const bool last = parent.nextKid == parent.kidCount;
      if (++parent.captions > 1 || (!first && !last)) Report(4, 465, at);
    }
    if (type == N_TOCI && above != N_TOC) Report(4, 466, at);
    if (above == N_TOC && type != N_TOC && type != N_TOCI && !(type == N_Caption && parent.elementKids == 0))
      Report(4, 467, at, frame.type.NameText());
    if (type == N_H && ++parent.unnumberedHeadings > 1) Report(4, 468, at);
  }

  // A note's /ID is a non-empty string that no other note has.
  void CheckNoteId(const PDFOBJ& element, const PDFOBJ& written) {
    const PDFOBJ id = Resolved(element.DictGet(Atom(N_ID)));
    if (id.type != OBJ_STRING || id.u.string->length == 0) {
      Report(4, 414, written);
      return;
    }
    if (!noteIds_.insert(std::string(id.u.string->bytes, static_cast<size_t>(id.u.string->length))).second)
      Report(4, 470, written);
  }

  // Nothing repairs a missing alternate description: an error under both profiles. An Annot
  // element is described as well by the /Contents of the annotation it holds, and one whose
  // annotations are all hidden or off their pages shows nothing to describe.
  void CheckElementAlt(const ELEMENTFRAME& frame, const PDFOBJ& written) {
    if (HasNonEmptyTextEntry(Atom(N_Alt), frame.element)) return;
    if (frame.serial == N_Annot) {
      int annotations = 0;
      int shown = 0;
      for (int i = 0; i < StructKidCount(frame.element); ++i) {
        const PDFOBJ kid = Resolved(StructKidAt(frame.element, i));
        if (!PDFOBJ::IsName(kid.DictGet(Atom(N_Type)), Atom(N_OBJR))) continue;
        const PDFOBJ annotation = Resolved(kid.DictGet(Atom(N_Obj)));
        if (HasNonEmptyTextEntry(Atom(N_Contents), annotation)) return;
        if (annotation.type != OBJ_DICT) continue;
        ++annotations;
        PDFOBJ page = Resolved(annotation.DictGet(Atom(N_P)));
        if (page.type != OBJ_DICT) page = Resolved(kid.DictGet(Atom(N_Pg)));
        if (page.type != OBJ_DICT) page = Resolved(frame.element.DictGet(Atom(N_Pg)));
        double box[4];
        shown += IsAnnotationShown(ReadShownBox(page, box) ? box : nullptr, annotation);
      }
      if (annotations > 0 && shown == 0) return;
    }
    const bool figure = profile_.accessibilityOnly && frame.serial == N_Figure;
    Report(4, figure ? 318 : 132, written);
  }

  static void LogMissingType(const PDFOBJ& written, const PDFOBJ& element) {
    LogPrintf("S missing from %s\n", written.DebugText());
    LogPrintf("<<\n");
    const PDFDICT* body = element.u.dict;
    for (int slot = 0; slot < body->slotCount; ++slot)
      if (body->slots[slot].key) LogPrintf("/%s %s\n", body->slots[slot].key->text, body->slots[slot].value.DebugText());
    LogPrintf(">>\n");
  }

  PDFDOC* doc_;
  const CONFORMANCEPROFILE& profile_;
  TAGCHECKSTATE& tags_;
  std::vector<ELEMENTFRAME> frames_;
  std::unordered_set<const PDFDICT*> open_;           // elements whose kids are being walked
  std::unordered_map<const PDFDICT*, int> results_;  // elements walked, with their result bits
  bool tooDeep_ = false;
  bool unnumberedHeadingSeen_ = false;
  bool numberedHeadingSeen_ = false;
  bool headingMixReported_ = false;
  std::unordered_set<std::string> noteIds_;
};

void CheckLanguage(PDFDOC* doc) {
  if ((modeword & kDefaultLanguage) && !HasNonEmptyTextEntry(Atom(N_Lang), doc->catalog)) {
    PDFOBJ language;
    language.InitString("en");
    doc->catalog.DictPut(Atom(N_Lang), language);
  }
  if (!HasNonEmptyTextEntry(Atom(N_Lang), doc->catalog)) doc->Report(4, 47);
}

void CheckMarkInfo(PDFDOC* doc, int kind) {
  PDFOBJ markInfo = Resolved(doc->catalog.DictGet(Atom(N_MarkInfo)));
  if (markInfo.type != OBJ_DICT) {
    doc->Report(kind, 53);
    return;
  }
  if (!IsTrue(markInfo.DictGet(Atom(N_Marked)))) doc->Report(kind, 51);
  if (doc->profile.pdfUA1) {
    if (IsTrue(markInfo.DictGet(Atom(N_Suspects)))) doc->Report(4, 377);
    return;
  }
  std::vector<PDFOBJ> others;
  const PDFDICT* body = markInfo.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot)
    if (body->slots[slot].key && body->slots[slot].key != Atom(N_Marked)) others.push_back(NameObject(body->slots[slot].key));
  for (const PDFOBJ& key : others) {
    doc->Report(3, 52);
    markInfo.DictRemove(key.u.atom);
  }
}

void CheckStructTree(PDFDOC* doc, int kind) {
  if (modeword & kTraceStructure) LogPrintf("Checking structure tree\n");
  const PDFOBJ root = Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot)));
  if (root.type != OBJ_DICT) {
    if (doc->profile.levelA) doc->Report(kind, 156);
    return;
  }
  if (!PDFOBJ::IsName(root.DictGet(Atom(N_Type)), Atom(N_StructTreeRoot))) {
    doc->Report(kind, 155);
    return;
  }
  STRUCTUREWALK(doc).Walk(root);
  CheckParentTree(doc, root.DictGet(Atom(N_ParentTree)));
}

}  // namespace

int HeadingLevel(const PDFNAME* type) {
  if (!type || !type->text || type->text[0] != 'H') return -1;
  const char* digits = type->text + 1;
  if (*digits == '\0') return 0;
  int level = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    if (level < kMaxHeadingLevel) level = level * 10 + (*p - '0');
  }
  return level < kMaxHeadingLevel ? level : kMaxHeadingLevel;
}

void CheckTaggedPdf(PDFDOC* doc) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (modeword & kTraceStructure) LogPrintf("Checking tags START\n");
  TAGCHECKSTATE& tags = ConformanceState(doc).tags;
  // Each run judges the whole heading order, so the recheck of a save finds a first heading
  // other than H1 as the first check did.
  tags.lastHeadingLevel = kNoHeadingYet;
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
  const int kind = profile.autoTag ? 1 : 4;
  if (profile.accessibilityOnly || profile.pdfUA1) CheckLanguage(doc);
  if (profile.pdfUA1 || profile.levelA) CheckLanguageOf(doc, doc->catalog, PDFOBJ());
  if (profile.levelA) CheckMarkInfo(doc, kind);
  CheckStructTree(doc, kind);
  if (profile.accessibilityOnly && tags.lastHeadingLevel > 99) doc->Report(4, 456);
  if (modeword & kTraceStructure) LogPrintf("Checking tags DONE\n");
}
