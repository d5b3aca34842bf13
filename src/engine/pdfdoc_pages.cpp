// Pages: the repair of a damaged page tree, the page list built once by a walk of the tree, and
// inherited page attributes.
#include <unordered_set>
#include <vector>

#include "engine/api_log.h"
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

// The value's reference when it is one, else null.
PDFOBJ ReferenceOrNull(const PDFOBJ& value) {
  PDFOBJ reference;
  if (value.type == OBJ_REF) reference = value;
  return reference;
}

// True when the dictionary's /Parent names the node.
bool ParentIs(const PDFOBJ& dict, const PDFOBJ& node) {
  PDFOBJ parent = dict.DictGet(Atom(N_Parent));
  return parent.Deref() == OBJ_DICT && parent.u.dict == node.u.dict;
}

}  // namespace

void PDFDOC::RepairPageTree() {
  PDFOBJ rootValue = catalog.DictGet(Atom(N_Pages));
  PDFOBJ root = rootValue;
  if (root.Deref() != OBJ_DICT || KidsOf(root).type != OBJ_ARRAY) return;
  const char* damage = nullptr;
  auto note = [&damage](const char* what) {
    if (!damage) damage = what;
  };
  PDFOBJ rootReference = ReferenceOrNull(rootValue);
  if (rootReference.type != OBJ_REF) {
    note("a direct node");
    NewIndirectObject(rootReference, root);
    catalog.DictPut(Atom(N_Pages), rootReference);
  }
  // Depth first without recursion: each node's kids are taken again as they are kept, and the
  // node's /Kids and /Count change only where they differ from what was found.
  struct Level {
    PDFOBJ node;
    PDFOBJ reference;
    PDFOBJ kids;
    int next;
    int64_t pages;
    std::vector<PDFOBJ> kept;
    bool changed;
  };
  std::unordered_set<const PDFDICT*> nodesEntered{root.u.dict};
  std::unordered_set<const PDFDICT*> pagesListed;
  std::vector<Level> stack;
  stack.push_back(Level{root, rootReference, KidsOf(root), 0, 0, {}, false});
  int64_t totalPages = 0;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.kids.u.array->count) {
      Level done = std::move(stack.back());
      stack.pop_back();
      if (done.changed) {
        PDFOBJ kids;
        kids.InitArray(static_cast<int>(done.kept.size()));
        for (size_t i = 0; i < done.kept.size(); ++i) kids.SetAt(static_cast<int64_t>(i), done.kept[i]);
        done.node.DictPut(Atom(N_Kids), kids);
      }
      PDFOBJ count = done.node.DictGet(Atom(N_Count));
      if (count.Deref() != OBJ_INT || count.u.integer != done.pages) {
        note("a /Count that disagrees with the pages found");
        count.SetInt(done.pages);
        done.node.DictPut(Atom(N_Count), count);
      }
      if (!stack.empty()) {
        stack.back().pages += done.pages;
      } else {
        totalPages = done.pages;
      }
      continue;
    }
    const PDFOBJ stored = level.kids.u.array->elements[level.next++];
    PDFOBJ kid = stored;
    if (kid.Deref() != OBJ_DICT) {
      note("a kid that is no dictionary");
      level.changed = true;
      continue;
    }
    PDFOBJ reference = ReferenceOrNull(stored);
    const bool isNode = KidsOf(kid).type == OBJ_ARRAY;
    if (isNode && !nodesEntered.insert(kid.u.dict).second) {
      // The loop closes here (or the subtree is listed twice): the kid is cut.
      note("a loop");
      level.changed = true;
      continue;
    }
    if (!isNode && !pagesListed.insert(kid.u.dict).second) {
      // A page listed again stays a page of its own, as viewers show it twice.
      note("a page listed twice");
      kid = kid.CloneContainer();
      reference.Clear();
    }
    if (reference.type != OBJ_REF) {
      note("a direct kid");
      NewIndirectObject(reference, kid);
      level.changed = true;
    }
    level.kept.push_back(reference);
    if (!ParentIs(kid, level.node)) {
      note("a wrong /Parent");
      kid.DictPut(Atom(N_Parent), level.reference);
    }
    if (isNode) {
      stack.push_back(Level{kid, reference, KidsOf(kid), 0, 0, {}, false});
      continue;
    }
    PDFOBJ type = kid.DictGet(Atom(N_Type));
    if (!PDFOBJ::IsName(type, Atom(N_Page))) {
      note("a page without /Type /Page");
      PDFOBJ name;
      name.InitName(Atom(N_Page));
      kid.DictPut(Atom(N_Type), name);
    }
    ++level.pages;
  }
  if (!damage) return;
  LogPrintf("WARNING: the page tree is damaged (%s); it is written with each of its %lld pages once\n", damage,
            static_cast<long long>(totalPages));
  InvalidatePageList();
  pageCount = static_cast<int>(totalPages);
}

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

bool PDFDOC::HasPageTree() {
  PDFOBJ root = catalog.DictGet(Atom(N_Pages));
  if (root.Deref() != OBJ_DICT) return false;
  return KidsOf(root).type == OBJ_ARRAY || PDFOBJ::IsName(root.DictGet(Atom(N_Type)), Atom(N_Page));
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
