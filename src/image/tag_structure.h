// The structure tree builder of automatic tagging and the writer of its ParentTree.
//
// Elements are indirect dictionaries made the moment they are opened; the kids of every open
// element are collected in the builder's own storage (never on the operand stack, which the
// content parser shares) and become the element's /K once, when it is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/growarray.h"
#include "engine/pdfobj.h"

class PDFDOC;

// One open element: its reference, its dictionary (the body the reference names) and where its
// kids start in the builder's kid storage.
struct STRUCTFRAME {
  PDFOBJ reference;
  PDFOBJ dictionary;
  int32_t kidStart = 0;
};

// The document's structure-building state (kept in IMAGESTATE, reset with the document).
struct STRUCTBUILDER {
  // Open elements, the structure tree root first; the last one is the current element.
  std::vector<STRUCTFRAME> open;
  // Kids of all open elements in one run, each element's after its parent's.
  GROWARRAY<PDFOBJ> kids;
  int32_t kidCount = 0;
  // Elements opened since the run started, less those closed: the root's kid list is opened at
  // depth 0, so /Document is at depth 1.
  int elementDepth = 0;
  // The page being tagged, and the reference that names it (null when none does) for /Pg.
  PDFOBJ currentPage;
  PDFOBJ currentPageReference;
  // The last /Figure element opened by the host's commands: the target of /Alt and /A.
  PDFOBJ lastFigure;

  // Reference of the element whose kids are being collected; null when none is open.
  PDFOBJ CurrentElement() const;
  // The next kid of the current element, in /K order (dropped when no element is open).
  void AddKid(const PDFOBJ& kid);
  void SetCurrentPage(PDFDOC* doc, const PDFOBJ& page);
  void Reset();
};

// The builder of the document (its image-state block).
STRUCTBUILDER& StructBuilder(PDFDOC* doc);

// Starts a run on the structure tree root (a reference to its dictionary): the root becomes the
// current element with its kid list open, at depth 0. Elements left open by an earlier run are
// dropped.
void BeginStructTree(PDFDOC* doc, const PDFOBJ& root);
// Opens a new element of the type as the last kid of the current element and makes it current:
// /Type /StructElem, /S the type, /P the current element.
void OpenStructElem(PDFDOC* doc, PDFNAME* type);
// Closes the current element: /K becomes its one kid, or the array of its kids (empty included);
// its parent becomes current. Nothing when no element is open.
void CloseStructElem(PDFDOC* doc);
// Closes every open element, the root last (its /K final too), leaving no current element.
void CloseAllStructElems(PDFDOC* doc);

// The ParentTree values of one tagging run, by struct-parent key. A key's value is the reference
// of a page's or form's parent array, or of an annotation's element.
struct PARENTTREE {
  GROWARRAY<PDFOBJ> values;
  int32_t count = 0;  // the next free key
  PDFDOC* document = nullptr;

  explicit PARENTTREE(PDFDOC* doc) : document(doc) {}
  // The next free key, handed out 0, 1, 2, ... (LIMITCHECK past the growable array's bound).
  int32_t NextKey();
  // The value under the key; null for a key never set or out of range.
  PDFOBJ Value(int32_t key) const;
  void SetValue(int32_t key, const PDFOBJ& value);
  void Release();
};

// Keys per ParentTree leaf, and leaves per node.
constexpr int32_t kNumTreeFanOut = 64;

// /ParentTreeNextKey and /ParentTree of the catalog's /StructTreeRoot (nothing when that is no
// dictionary): up to 64 keys one leaf without /Limits, up to 4096 a node of indirect leaves,
// beyond a node of nodes of 64 leaves, a node of one leaf replaced by that leaf.
void WriteParentTree(PDFDOC* doc, PARENTTREE& tree);
// A leaf whose /Nums pairs the keys first .. first + n - 1 with their values.
PDFOBJ NumTreeLeaf(PARENTTREE& tree, int32_t first, int32_t n);
// A node whose /Kids holds k nulls, for the caller to fill.
PDFOBJ NumTreeNode(int32_t k);
void NumTreeSetLimits(PDFOBJ& node, int32_t first, int32_t last);
