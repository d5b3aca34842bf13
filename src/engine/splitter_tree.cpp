// Pages of a split: the page list taken once and the page tree of each part.
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/splitter.h"
#include "engine/xref.h"

namespace {

constexpr int kCountAllPages = 999999999;

// The tree node (at the given level, root 0) for pages [begin, end) of the part, made under the
// parent reference (null at the root); returns its reference.
PDFOBJ BuildNode(PDFDOC& doc, SPLITTER& split, int begin, int end, int level, int depth, const PDFOBJ& parent) {
  PDFOBJ node;
  node.InitDict(4);
  PDFOBJ name;
  name.InitName(Atom(N_Pages));
  node.DictPut(Atom(N_Type), name);
  PDFOBJ reference;
  doc.NewIndirectObject(reference, node);
  if (parent.type == OBJ_REF) node.DictPut(Atom(N_Parent), parent);

  int64_t chunk = 1;
  for (int i = level + 1; i < depth; ++i) chunk *= kPartTreeFanOut;
  const int kidCount = static_cast<int>((end - begin + chunk - 1) / chunk);
  PDFOBJ kids;
  kids.InitArray(kidCount);
  for (int k = 0; k < kidCount; ++k) {
    const int kidBegin = begin + static_cast<int>(k * chunk);
    if (level + 1 == depth) {
      const size_t index = static_cast<size_t>(kidBegin);
      PDFOBJ page = split.pageDicts[index];
      page.DictPut(Atom(N_Parent), reference);
      kids.SetAt(k, split.pageRefs[index]);
    } else {
      const int kidEnd = static_cast<int>(std::min<int64_t>(end, kidBegin + chunk));
      kids.SetAt(k, BuildNode(doc, split, kidBegin, kidEnd, level + 1, depth, reference));
    }
  }
  node.DictPut(Atom(N_Kids), kids);
  PDFOBJ count;
  count.SetInt(end - begin);
  node.DictPut(Atom(N_Count), count);
  return reference;
}

}  // namespace

void CollectPageLabels(PDFDOC& doc, SPLITTER& split) {
  static const PredefinedName kInherited[] = {N_Resources, N_MediaBox, N_CropBox, N_Rotate};
  split.pageRefs.clear();
  split.pageDicts.clear();
  doc.RepairPageTree();
  doc.InvalidatePageList();
  for (int i = 0;; ++i) {
    PDFOBJ page = doc.GetPage(i);
    if (page.type != OBJ_DICT) break;
    PDFOBJ reference = doc.FindReference(page);
    if (reference.type != OBJ_REF) ThrowTypeCheck();
    for (PredefinedName key : kInherited) page.InheritFromParent(Atom(key));
    split.pageRefs.push_back(reference);
    split.pageDicts.push_back(page);
  }
  split.savedPageLabels = doc.catalog.DictGet(Atom(N_PageLabels));
}

void BuildPartPageTree(PDFDOC& doc, SPLITTER& split, int first, int last) {
  const int pages = static_cast<int>(split.pageRefs.size());
  if (first < 1) first = 1;
  if (last > pages) last = pages;
  if (first > last) ThrowRangeCheck();
  const int count = last - first + 1;
  int depth = 1;
  for (int64_t capacity = kPartTreeFanOut; capacity <= count; capacity *= kPartTreeFanOut) ++depth;
  if (depth > kMaxPartTreeDepth) ThrowLimitCheck();

  // Pages outside first; a page the tree lists twice, inside and outside, stays in the part.
  for (int p = 1; p <= pages; ++p) {
    if (p >= first && p <= last) continue;
    XREFENTRY* entry = split.pageRefs[static_cast<size_t>(p - 1)].LoadReferenced();
    if (!entry) ThrowTypeCheck();
    entry->SetKind(XREF_HANDED_BACK);
  }
  for (int p = first; p <= last; ++p) {
    const size_t index = static_cast<size_t>(p - 1);
    XREFENTRY* entry = split.pageRefs[index].LoadReferenced();
    if (!entry) ThrowTypeCheck();
    entry->value = split.pageDicts[index];
    doc.sections.NoteValue(entry);
    ++g_valueEdits;
  }
  PDFOBJ none;
  PDFOBJ root = BuildNode(doc, split, first - 1, last, 0, depth, none);
  doc.catalog.DictPut(Atom(N_Pages), root);
  doc.InvalidatePageList();
  PDFOBJ total = doc.GetPage(kCountAllPages);
  doc.pageCount = total.type == OBJ_INT ? static_cast<int>(total.u.integer) : 0;
}
