#include "conformance/parent_tree_checks.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/structure_types.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_state.h"
#include "fonts/structure_lookup.h"

namespace {

constexpr uint32_t kTraceStructure = 0x8;
// Item indexes of tiling-pattern cells and Type 3 glyph procedures start far below zero.
constexpr int kFirstPatternItem = -1000000000;
constexpr int kArtifactMcid = -2;
constexpr int kTilingPatternContext = 0x200;

bool IsNumber(const PDFOBJ& value) {
  return value.type == OBJ_INT || value.type == OBJ_INT2 || value.type == OBJ_REAL;
}

bool HasMcid(const PDFOBJ& value, int mcid) {
  if (value.type == OBJ_INT) return value.u.integer == mcid;
  if (value.type != OBJ_DICT) return false;
  const PDFOBJ id = Resolved(value.DictGet(Atom(N_MCID)));
  return id.type == OBJ_INT && id.u.integer == mcid;
}

// The element the ParentTree names for MCID m lists m in its /K. Lookups of a page's MCIDs in
// order start where the last one matched, so an element listing them in that order costs one
// test each.
void CheckParentTreeMcids(PDFDOC* doc, int mcid, const PDFOBJ& value) {
  const PDFOBJ element = Resolved(value);
  if (element.type != OBJ_DICT) return;
  const PDFOBJ kids = Resolved(element.DictGet(Atom(N_K)));
  if (kids.type == OBJ_ARRAY) {
    int& searchStart = ConformanceState(doc).tags.parentTreeSearchStart;
    const int count = kids.Count();
    const int start = searchStart >= count ? 0 : searchStart;
    for (int i = 0; i < count; ++i) {
      const int position = (i + start) % count;
      if (HasMcid(Resolved(kids.GetAt(position)), mcid)) {
        searchStart = position + 1;
        return;
      }
    }
  } else if (HasMcid(kids, mcid)) {
    return;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", mcid);
  doc->Report(4, 157, number, kids.DebugText());
}

class PARENTTREEWALK {
 public:
  explicit PARENTTREEWALK(PDFDOC* doc) : doc_(doc) {}

  void Node(const PDFOBJ& value, int depth) {
    const PDFOBJ node = Resolved(value);
    if (node.type != OBJ_DICT) return;
    if (!walked_.insert(node.u.dict).second) {
      doc_->Report(4, 157, "/Kids", "a node of the parent tree is met again");
      return;
    }
    const PDFOBJ numbers = Resolved(node.DictGet(Atom(N_Nums)));
    if (numbers.type == OBJ_ARRAY) {
      Numbers(numbers);
      return;
    }
    const PDFOBJ kids = Resolved(node.DictGet(Atom(N_Kids)));
    if (kids.type != OBJ_ARRAY) return;
    if (depth >= kMaxNumberTreeDepth) {
      doc_->Report(4, 157, "/Kids", "the parent tree is deeper than its bound");
      return;
    }
    for (int i = 0; i < kids.Count(); ++i) Node(kids.GetAt(i), depth + 1);
  }

 private:
  void Numbers(const PDFOBJ& numbers) {
    const bool checkMcids = doc_->profile.levelA;
    for (int i = 0; i < numbers.Count(); i += 2) {
      const PDFOBJ key = Resolved(numbers.GetAt(i));
      if (!IsNumber(key)) {
        doc_->Report(4, 157, key.type == OBJ_NAME ? key.NameText() : key.DebugText(), "a parent tree key that is no number");
        continue;
      }
      if (!checkMcids) continue;
      const PDFOBJ elements = Resolved(numbers.GetAt(i + 1));
      if (elements.type != OBJ_ARRAY) continue;
      for (int j = 0; j < elements.Count(); ++j) CheckParentTreeMcids(doc_, j, elements.GetAt(j));
    }
  }

  PDFDOC* doc_;
  std::unordered_set<const PDFDICT*> walked_;
};

// The elements the structure tree lists for each page and MCID: integer kids and marked-content
// references without /Stm, on the /Pg of the reference or of the nearest element that has one.
// Every element is read once, so shared and cyclic /K entries end.
void ReadMcidOwners(PDFDOC* doc, TAGCHECKSTATE& tags) {
  tags.mcidOwnersRead = true;
  const PDFOBJ root = Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot)));
  if (root.type != OBJ_DICT) return;
  struct PENDING {
    PDFOBJ written;
    PDFOBJ page;
  };
  std::vector<PENDING> pending{{doc->catalog.DictGet(Atom(N_StructTreeRoot)), PDFOBJ()}};
  std::unordered_set<const PDFDICT*> read;
  auto own = [&](const PDFOBJ& page, const PDFOBJ& mcid, const PDFOBJ& element) {
    const PDFOBJ resolvedPage = Resolved(page);
    const PDFOBJ id = Resolved(mcid);
    if (resolvedPage.type != OBJ_DICT || id.type != OBJ_INT || id.u.integer < 0 || id.u.integer > INT32_MAX) return;
    auto owners = tags.mcidOwners.find(resolvedPage.u.dict);
    if (owners == tags.mcidOwners.end()) {
      tags.mcidOwnerPages.push_back(resolvedPage);
      owners = tags.mcidOwners.emplace(resolvedPage.u.dict, std::unordered_map<int, PDFOBJ>()).first;
    }
    owners->second.emplace(static_cast<int>(id.u.integer), element);
  };
  while (!pending.empty()) {
    const PENDING item = pending.back();
    pending.pop_back();
    const PDFOBJ element = Resolved(item.written);
    if (element.type != OBJ_DICT || !read.insert(element.u.dict).second) continue;
    PDFOBJ page = element.DictGet(Atom(N_Pg));
    if (page.ResolvedType() == OBJ_NULL) page = item.page;
    const PDFOBJ kids = Resolved(element.DictGet(Atom(N_K)));
    const int count = kids.type == OBJ_ARRAY ? kids.Count() : 1;
    for (int i = 0; i < count; ++i) {
      const PDFOBJ kid = kids.type == OBJ_ARRAY ? kids.GetAt(i) : element.DictGet(Atom(N_K));
      const PDFOBJ resolved = Resolved(kid);
      if (resolved.type == OBJ_INT) {
        own(page, resolved, item.written);
      } else if (resolved.type == OBJ_DICT && PDFOBJ::IsName(resolved.DictGet(Atom(N_Type)), Atom(N_MCR))) {
        if (resolved.DictGet(Atom(N_Stm)).ResolvedType() != OBJ_NULL) continue;
        PDFOBJ kidPage = resolved.DictGet(Atom(N_Pg));
        own(kidPage.ResolvedType() == OBJ_NULL ? page : kidPage, resolved.DictGet(Atom(N_MCID)), item.written);
      } else if (resolved.type == OBJ_DICT && !PDFOBJ::IsName(resolved.DictGet(Atom(N_Type)), Atom(N_OBJR))) {
        pending.push_back({kid, page});
      }
    }
  }
}

// The element that owns MCID m of the content being interpreted: entry m of the current parent
// array; when that gives none in the page's own content, the element the structure tree lists for
// m on this page, so that content the tree holds is not called untagged for a missing
// /StructParents or ParentTree entry. (A form's MCIDs are its own: its content has no fallback.)
// Null when no element owns it.
PDFOBJ OwnerOfMcid(PDFDOC* doc, int mcid) {
  if (mcid < 0) return PDFOBJ();
  const CONTENTSTATE& content = ContentState(doc);
  const PDFOBJ parents = Resolved(content.parentTree);
  if (parents.type == OBJ_ARRAY && parents.Count() > mcid) {
    PDFOBJ entry = parents.GetAt(mcid);
    if (Resolved(entry).type == OBJ_DICT) return entry;
  }
  if (!content.formsInProgress.empty()) return PDFOBJ();
  TAGCHECKSTATE& tags = ConformanceState(doc).tags;
  if (!tags.mcidOwnersRead) ReadMcidOwners(doc, tags);
  const PDFOBJ page = Resolved(doc->GetPage(doc->reportPos.pageIndex));
  if (page.type != OBJ_DICT) return PDFOBJ();
  auto owners = tags.mcidOwners.find(page.u.dict);
  if (owners == tags.mcidOwners.end()) return PDFOBJ();
  auto owner = owners->second.find(mcid);
  return owner == owners->second.end() ? PDFOBJ() : owner->second;
}

// An artifact sequence inside tagged content, or a sequence with its own MCID inside an artifact:
// the content is then both. A sequence without an MCID takes its enclosing one's, so the change
// between two open entries tells it.
void CheckArtifactNesting(PDFDOC* doc) {
  for (int d = 1; d < doc->markedContentDepth; ++d) {
    const int outer = doc->markedContent.ptr[d - 1].mcid;
    const int inner = doc->markedContent.ptr[d].mcid;
    if ((outer >= 0 && inner == kArtifactMcid) || (outer == kArtifactMcid && inner >= 0)) {
      doc->Report(4, 462);
      return;
    }
  }
}

}  // namespace

void CheckParentTree(PDFDOC* doc, const PDFOBJ& parentTree) {
  ConformanceState(doc).tags.parentTreeSearchStart = 0;
  PARENTTREEWALK(doc).Node(parentTree, 0);
}

void CheckMarkedContent(PDFDOC* doc, const char* label) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const REPORTPOS& position = doc->reportPos;
  if (!profile.checkTags || (position.itemKind == 2 && !profile.pdfUA1) || position.itemIndex < kFirstPatternItem) return;
  const int depth = doc->markedContentDepth;
  if (profile.pdfUA1) CheckArtifactNesting(doc);
  if (depth > 0) {
    const int mcid = doc->markedContent.ptr[depth - 1].mcid;
    if (modeword & kTraceStructure) {
      LogPrintf("Check marks %d: %s (", depth, label);
      for (int d = depth - 1; d >= 0; --d) LogPrintf("%s", doc->markedContent.ptr[d].tag.DebugText());
      LogPrintf(") %d\n", mcid);
    }
    if (mcid == kArtifactMcid) return;
    if (Resolved(OwnerOfMcid(doc, mcid)).type == OBJ_DICT) return;
  }
  if (modeword & kTraceStructure) LogPrintf("%s not in structure tree\n", label);
  // Nothing repairs untagged content, unless the auto-tagging rebuilt the tags.
  if (Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot))).type == OBJ_DICT)
    doc->Report(profile.autoTag ? 1 : 4, 131);
}

void CheckMarkedImageAlt(PDFDOC* doc, const char* label) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.checkTags || (doc->colorUsage.usageContext & kTilingPatternContext) ||
      doc->reportPos.itemIndex < kFirstPatternItem)
    return;
  CheckMarkedContent(doc, label);
  PDFOBJ candidate;
  for (int d = doc->markedContentDepth - 1; d >= 0; --d) {
    const MCENTRY& entry = doc->markedContent.ptr[d];
    if (HasNonEmptyTextEntry(Atom(N_Alt), entry.properties) || entry.mcid == kArtifactMcid) return;
    const PDFOBJ element = OwnerOfMcid(doc, entry.mcid);
    if (element.type == OBJ_NULL) continue;
    if (HasNonEmptyTextEntry(Atom(N_Alt), element)) return;
    if (candidate.type == OBJ_NULL) candidate = element;
  }
  int code = 132;
  if (profile.accessibilityOnly) {
    PDFOBJ type;
    ResolveStructType(doc, Resolved(candidate).DictGet(Atom(N_S)), &type);
    if (PDFOBJ::IsName(type, Atom(N_Figure))) code = 318;
  }
  ReportForObject(doc, 4, code, nullptr, nullptr, nullptr, nullptr, candidate);
}
