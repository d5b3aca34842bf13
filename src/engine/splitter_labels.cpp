// Page labels of a split part: the input's number tree flattened and rebased to the part.
#include <cmath>
#include <unordered_set>

#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/splitter.h"

namespace {

void CollectNumbers(const PDFOBJ& node, std::vector<PDFOBJ>& out, std::unordered_set<const void*>& entered,
                    int depth) {
  PDFOBJ resolved = node;
  if (depth >= kMaxNumberTreeDepth || resolved.Deref() != OBJ_DICT) return;
  if (!entered.insert(resolved.u.dict).second) return;
  PDFOBJ nums = resolved.DictGet(Atom(N_Nums));
  if (nums.Deref() == OBJ_ARRAY) {
    const int count = nums.Count();
    for (int i = 0; i < count; ++i) out.push_back(nums.GetAt(i));
  }
  PDFOBJ kids = resolved.DictGet(Atom(N_Kids));
  if (kids.Deref() == OBJ_ARRAY) {
    const int count = kids.Count();
    for (int i = 0; i < count; ++i) CollectNumbers(kids.GetAt(i), out, entered, depth + 1);
  }
}

int LabelKey(PDFOBJ key) {
  if (key.Deref() != OBJ_INT) ThrowTypeCheck();
  return key.GetInt();
}

// The label's start number: an integer, a real rounded half up, 1 otherwise.
int64_t StartNumber(PDFOBJ start) {
  switch (start.Deref()) {
    case OBJ_INT:
      return start.u.integer;
    case OBJ_REAL:
      return static_cast<int64_t>(std::floor(start.u.real + 0.5));
    default:
      return 1;
  }
}

}  // namespace

void PushNumberTree(const PDFOBJ& node, std::vector<PDFOBJ>& out) {
  std::unordered_set<const void*> entered;
  CollectNumbers(node, out, entered, 0);
}

void RebasePageLabels(PDFDOC& doc, SPLITTER& split, int first, int last) {
  if (split.savedPageLabels.type == OBJ_NULL) return;
  std::vector<PDFOBJ> flat;
  PushNumberTree(split.savedPageLabels, flat);
  struct Pair {
    int64_t key;
    PDFOBJ label;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i + 1 < flat.size(); i += 2) {
    pairs.push_back(Pair{static_cast<int64_t>(LabelKey(flat[i])) - (first - 1), flat[i + 1]});
  }
  // The pair in effect at the part's first page opens the list.
  size_t start = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].key < 1) start = i;
  }
  pairs.erase(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(start));
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  while (!pairs.empty() && pairs.back().key >= count) pairs.pop_back();

  PDFOBJ nums;
  nums.InitArray(static_cast<int>(pairs.size() * 2));
  int slot = 0;
  for (Pair& pair : pairs) {
    PDFOBJ label = pair.label;
    if (label.Deref() == OBJ_DICT && label.DictGet(Atom(N_S)).type != OBJ_NULL) {
      PDFOBJ copy = label.CloneContainer();
      int64_t startNumber = StartNumber(label.DictGet(Atom(N_St)));
      if (pair.key < 0) startNumber -= pair.key;
      if (startNumber == 1) {
        copy.DictRemove(Atom(N_St));
      } else {
        PDFOBJ value;
        value.SetInt(startNumber);
        copy.DictPut(Atom(N_St), value);
      }
      label = copy;
    } else {
      label = pair.label;
    }
    PDFOBJ key;
    key.SetInt(pair.key < 0 ? 0 : pair.key);
    nums.SetAt(slot++, key);
    nums.SetAt(slot++, label);
  }
  PDFOBJ tree;
  tree.InitDict(1);
  tree.DictPut(Atom(N_Nums), nums);
  doc.catalog.DictPut(Atom(N_PageLabels), tree);
}
