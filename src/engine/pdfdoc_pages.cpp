// Pages: the page list built once by a walk of the page tree, and inherited page attributes.
#include <unordered_set>
#include <vector>

#include "engine/pdfdoc.h"
#include "engine/xref.h"

namespace {

constexpr int kMaxInheritLevels = 4096;

// A kid that is a node with a /Kids array: its array (resolved), else null.
PDFOBJ KidsOf(const PDFOBJ& node) {
  PDFOBJ kids = node.DictGet(Atom(N_Kids));
  if (kids.Deref() != OBJ_ARRAY) kids.Clear();
  return kids;
}

}  // namespace

void PDFDOC::BuildPageList() {
  pageList.clear();
  pageListBuilt = true;
  PDFOBJ root = catalog.DictGet(Atom(N_Pages));
  if (root.Deref() != OBJ_DICT) return;
  // Every node and every /Kids array is entered once, so a tree that loops or shares subtrees
  // ends; the leaves are taken in order.
  std::unordered_set<const void*> entered;
  struct Level {
    PDFOBJ kids;
    int next;
  };
  std::vector<Level> stack;
  auto enter = [&](const PDFOBJ& node) {
    if (!entered.insert(node.u.dict).second) return;
    PDFOBJ kids = KidsOf(node);
    if (kids.type != OBJ_ARRAY) {
      pageList.push_back(node);
      return;
    }
    if (!entered.insert(kids.u.array).second) return;
    stack.push_back(Level{kids, 0});
  };
  enter(root);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.kids.u.array->count) {
      stack.pop_back();
      continue;
    }
    PDFOBJ kid = level.kids.GetAt(level.next++);
    if (kid.Deref() != OBJ_DICT || KidsOf(kid).type != OBJ_ARRAY) {
      // Every kid that is not a node counts as a page, even one that is not a dictionary; a page
      // met twice is listed twice, as the tree says.
      pageList.push_back(kid);
      continue;
    }
    enter(kid);
  }
}

PDFOBJ PDFDOC::GetPage(int index) {
  if (!pageListBuilt) BuildPageList();
  if (index >= 0 && static_cast<size_t>(index) < pageList.size()) return pageList[static_cast<size_t>(index)];
  PDFOBJ count;
  count.SetInt(static_cast<int64_t>(pageList.size()));
  return count;
}

void PDFOBJ::InheritFromParent(PDFNAME* key) {
  PDFOBJ self = *this;  // shares the body, so the entry lands in this dictionary
  if (self.Deref() != OBJ_DICT || self.DictGet(key).type != OBJ_NULL) return;
  PDFOBJ node = self.DictGet(Atom(N_Parent));
  for (int level = 0; level < kMaxInheritLevels && node.Deref() == OBJ_DICT; ++level) {
    PDFOBJ value = node.DictGet(key);
    if (value.type != OBJ_NULL) {
      self.DictPut(key, value);
      return;
    }
    node = node.DictGet(Atom(N_Parent));
  }
}
