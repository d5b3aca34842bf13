/*
 * Builds the structure tree as a stack of open elements and afterwards writes the parent tree as a
 * PDF number tree. The kids of all open elements share one array, in which each frame remembers
 * where its own begin; closing an element moves its kids into /K and cuts the array back.
 * BeginStructTree has to come first, since it puts the root on the stack. Parent tree keys count
 * up from 0 without gaps, which lets WriteParentTree split them into blocks by arithmetic alone.
 */
#include "image/tag_structure.h"

#include <algorithm>
#include <utility>

#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/image_state.h"

PDFOBJ STRUCTBUILDER::CurrentElement() const { return open.empty() ? PDFOBJ() : open.back().reference; }

// The kid goes to the top of the shared array and so belongs to the innermost open element. With
// nothing open it is dropped.
void STRUCTBUILDER::AddKid(const PDFOBJ& kid) {
  if (open.empty()) return;
  kids.At(kidCount) = kid;
  ++kidCount;
}

void STRUCTBUILDER::SetCurrentPage(PDFDOC* doc, const PDFOBJ& page) {
  currentPage = page;
  // /Pg must name the page object itself: a page written inline would be a second page.
  currentPageReference = doc->FindReference(page);
}

// Frees the kid array as well, whereas BeginStructTree only clears the used slots and keeps the
// storage.
void STRUCTBUILDER::Reset() {
  open.clear();
  kids.Free();
  kidCount = 0;
  elementDepth = 0;
  currentPage.Clear();
  currentPageReference.Clear();
  lastFigure.Clear();
}

STRUCTBUILDER& StructBuilder(PDFDOC* doc) { return ImageState(doc).structure; }

void BeginStructTree(PDFDOC* doc, const PDFOBJ& root) {
  STRUCTBUILDER& builder = StructBuilder(doc);
  builder.open.clear();
  for (int32_t i = 0; i < builder.kidCount; ++i) builder.kids.ptr[i].Clear();
  builder.kidCount = 0;
  // The root is a frame like the others but is not counted: depth 0 means that only the root is
  // open.
  builder.open.push_back(STRUCTFRAME{root, Resolved(root), 0});
  builder.elementDepth = 0;
  builder.lastFigure.Clear();
}

void OpenStructElem(PDFDOC* doc, PDFNAME* type) {
  STRUCTBUILDER& builder = StructBuilder(doc);
  PDFOBJ element;
  element.InitDict(7);
  element.DictPut(Atom(N_Type), NameObject(Atom(N_StructElem)));
  element.DictPut(Atom(N_S), NameObject(type));
  PDFOBJ parent = builder.CurrentElement();
  if (parent.type != OBJ_NULL) element.DictPut(Atom(N_P), parent);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, element);
  // The element joins its parent's kids before its own frame is pushed. With two kids in the array
  // it takes slot 2 and its own kids start at 3.
  builder.AddKid(reference);
  builder.open.push_back(STRUCTFRAME{reference, element, builder.kidCount});
  ++builder.elementDepth;
}

void CloseStructElem(PDFDOC* doc) {
  STRUCTBUILDER& builder = StructBuilder(doc);
  if (builder.open.empty()) return;
  STRUCTFRAME& frame = builder.open.back();
  const int32_t n = builder.kidCount - frame.kidStart;
  PDFOBJ kids;
  // A single kid is written directly as /K, without an array; an element without kids gets an
  // empty array.
  if (n == 1) {
    kids = std::move(builder.kids.ptr[frame.kidStart]);
  } else {
    kids.InitArray(n);
    for (int32_t i = 0; i < n; ++i) kids.u.array->elements[i] = std::move(builder.kids.ptr[frame.kidStart + i]);
  }
  // The parent's kids are on top again, the closed element being the last of them.
  builder.kidCount = frame.kidStart;
  frame.dictionary.DictPut(Atom(N_K), kids);
  builder.open.pop_back();
  --builder.elementDepth;
}

// Closes the root frame too, which is how the tree root gets its /K.
void CloseAllStructElems(PDFDOC* doc) {
  while (!StructBuilder(doc).open.empty()) CloseStructElem(doc);
}

int32_t PARENTTREE::NextKey() {
  values.At(count);  // the key's slot exists (LIMITCHECK here, before the key is handed out)
  return count++;
}

PDFOBJ PARENTTREE::Value(int32_t key) const {
  if (key < 0 || key >= count || static_cast<uint32_t>(key) >= values.maxidx) return PDFOBJ();
  return values.ptr[key];
}

// Only keys that NextKey handed out can be set; others are ignored.
void PARENTTREE::SetValue(int32_t key, const PDFOBJ& value) {
  if (key < 0 || key >= count) return;
  values.At(key) = value;
}

void PARENTTREE::Release() {
  values.Free();
  count = 0;
}

PDFOBJ NumTreeLeaf(PARENTTREE& tree, int32_t first, int32_t n) {
  PDFOBJ nums;
  nums.InitArray(2 * n);
  // Keys and values alternate: two keys from 5 on give 5, value of 5, 6, value of 6.
  for (int32_t i = 0; i < n; ++i) {
    nums.u.array->elements[2 * i].SetInt(first + i);
    nums.u.array->elements[2 * i + 1] = tree.Value(first + i);
  }
  PDFOBJ leaf;
  leaf.InitDict(4);
  leaf.DictPut(Atom(N_Nums), nums);
  return leaf;
}

PDFOBJ NumTreeNode(int32_t k) {
  PDFOBJ kids;
  kids.InitArray(k);
  PDFOBJ node;
  node.InitDict(5);
  node.DictPut(Atom(N_Kids), kids);
  return node;
}

// Both limits are inclusive. The top node gets none, as a number tree's root carries no /Limits.
void NumTreeSetLimits(PDFOBJ& node, int32_t first, int32_t last) {
  PDFOBJ limits;
  limits.InitArray(2);
  limits.u.array->elements[0].SetInt(first);
  limits.u.array->elements[1].SetInt(last);
  node.DictPut(Atom(N_Limits), limits);
}

namespace {

int32_t CeilDiv(int32_t n, int32_t d) { return (n + d - 1) / d; }

PDFOBJ Indirect(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ reference;
  doc->NewIndirectObject(reference, value);
  return reference;
}

// The leaf of the keys first .. first + n - 1 with its /Limits, as a kid of a node.
PDFOBJ LimitedLeaf(PARENTTREE& tree, int32_t first, int32_t n) {
  PDFOBJ leaf = NumTreeLeaf(tree, first, n);
  NumTreeSetLimits(leaf, first, first + n - 1);
  return leaf;
}

// Works on the array inside the node, so the node must come from NumTreeNode with more than index
// slots.
void SetKid(const PDFOBJ& node, int32_t index, const PDFOBJ& kid) { node.DictGet(Atom(N_Kids)).SetAt(index, kid); }

}  // namespace

void WriteParentTree(PDFDOC* doc, PARENTTREE& tree) {
  PDFOBJ root = doc->catalog.DictGet(Atom(N_StructTreeRoot));
  // Deref makes root the dictionary itself, so the DictPut calls below change the tree root and
  // not the catalog's entry.
  if (root.Deref() != OBJ_DICT) return;
  const int32_t n = tree.count;
  // Keys 0 to n - 1 are in use, so n is the next free one.
  root.DictPut(Atom(N_ParentTreeNextKey), IntObject(n));
  constexpr int32_t kLeafKeys = kNumTreeFanOut;
  constexpr int32_t kMiddleKeys = kNumTreeFanOut * kNumTreeFanOut;
  PDFOBJ top;
  // The key count picks the shape: one leaf up to the fan-out F, one level of leaves up to F * F,
  // and a middle level above that. F + 1 keys make two leaves, the second holding only key F.
  if (n <= kLeafKeys) {
    top = NumTreeLeaf(tree, 0, n);
  } else if (n <= kMiddleKeys) {
    top = NumTreeNode(CeilDiv(n, kLeafKeys));
    for (int32_t block = 0, first = 0; first < n; ++block, first += kLeafKeys) {
      SetKid(top, block, Indirect(doc, LimitedLeaf(tree, first, std::min(kLeafKeys, n - first))));
    }
  } else {
    top = NumTreeNode(CeilDiv(n, kMiddleKeys));
    for (int32_t block = 0, first = 0; first < n; ++block, first += kMiddleKeys) {
      // The last block may be short; its real key count decides the number of leaves and the upper
      // limit.
      const int32_t keys = std::min(kMiddleKeys, n - first);
      PDFOBJ middle;
      if (keys <= kLeafKeys) {
        // A node of one leaf is that leaf.
        middle = LimitedLeaf(tree, first, keys);
      } else {
        middle = NumTreeNode(CeilDiv(keys, kLeafKeys));
        NumTreeSetLimits(middle, first, first + keys - 1);
        for (int32_t leaf = 0, start = first; start < first + keys; ++leaf, start += kLeafKeys) {
          SetKid(middle, leaf, Indirect(doc, LimitedLeaf(tree, start, std::min(kLeafKeys, first + keys - start))));
        }
      }
      SetKid(top, block, Indirect(doc, middle));
    }
  }
  root.DictPut(Atom(N_ParentTree), Indirect(doc, top));
}
