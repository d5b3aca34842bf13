/*
 * Finds structure data for the content checks. A number tree is walked down by its /Limits to one
 * leaf, and a malformed tree gives null. LoadParentTreeArray uses that walk to turn a
 * /StructParents key into the array kept in the document's content state, while the text tests
 * stand apart and share no state.
 */
#include "fonts/structure_lookup.h"

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "fonts/content_state.h"
#include "engine/pdfobj_helpers.h"

namespace {

PDFOBJ Lookup(PDFDOC* doc, const PDFOBJ& value, int key, int depth) {
  PDFOBJ node = Resolved(value);
  if (node.type != OBJ_DICT) return PDFOBJ();
  PDFOBJ kids = Resolved(node.DictGet(Atom(N_Kids)));
  // /Kids wins over /Nums when a node has both.
  if (kids.type == OBJ_ARRAY) {
    if (depth >= kMaxNumberTreeDepth) {
      LogPrintf("number tree deeper than %d levels: lookup of %d ends\n", kMaxNumberTreeDepth, key);
      return PDFOBJ();
    }
    for (int i = 0; i < kids.Count(); ++i) {
      PDFOBJ kid = Resolved(kids.GetAt(i));
      if (kid.type != OBJ_DICT) return PDFOBJ();
      PDFOBJ limits = Resolved(kid.DictGet(Atom(N_Limits)));
      if (limits.type != OBJ_ARRAY || limits.Count() != 2) return PDFOBJ();
      PDFOBJ low = Resolved(limits.GetAt(0));
      PDFOBJ high = Resolved(limits.GetAt(1));
      if (low.type != OBJ_INT || high.type != OBJ_INT) return PDFOBJ();
      // The first kid whose limits hold the key decides, with no return to its siblings: key 12
      // skips [0 9] and enters [10 19].
      if (low.u.integer <= key && key <= high.u.integer) return Lookup(doc, kid, key, depth + 1);
    }
    return PDFOBJ();
  }
  PDFOBJ nums = Resolved(node.DictGet(Atom(N_Nums)));
  if (nums.type != OBJ_ARRAY) return PDFOBJ();
  // Keys and values alternate; the scan is linear, so unsorted keys are still found.
  for (int i = 0; i < nums.Count(); i += 2) {
    PDFOBJ number = Resolved(nums.GetAt(i));
    if (number.type != OBJ_INT) return PDFOBJ();
    if (number.u.integer == key) return nums.GetAt(i + 1);
  }
  return PDFOBJ();
}

}  // namespace

PDFOBJ LookupNumberTree(PDFDOC* doc, const PDFOBJ& node, int key) { return Lookup(doc, node, key, 0); }

void LoadParentTreeArray(PDFDOC* doc, const PDFOBJ& owner) {
  PDFOBJ& parentTree = ContentState(doc).parentTree;
  // Cleared first, so that every early return leaves null and not the array of the previous owner.
  parentTree.Clear();
  PDFOBJ key = Resolved(Resolved(owner).DictGet(Atom(N_StructParents)));
  if (key.type != OBJ_INT) return;
  PDFOBJ root = Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot)));
  if (root.type != OBJ_DICT) return;
  PDFOBJ entry = Resolved(LookupNumberTree(doc, root.DictGet(Atom(N_ParentTree)), static_cast<int>(key.u.integer)));
  if (entry.type == OBJ_ARRAY) parentTree = entry;
}

bool HasNonEmptyTextEntry(PDFNAME* key, const PDFOBJ& dictionary) {
  return IsNonEmptyText(Resolved(dictionary).DictGet(key));
}

bool IsNonEmptyText(const PDFOBJ& value) {
  PDFOBJ text = Resolved(value);
  if (text.type != OBJ_STRING) return false;
  const PDFSTRING& body = *text.u.string;
  // FE FF is the UTF-16BE byte order mark, which alone carries no text.
  const bool bareMark = body.length == 2 && static_cast<uint8_t>(body.bytes[0]) == 0xFE &&
                        static_cast<uint8_t>(body.bytes[1]) == 0xFF;
  return body.length > 0 && !bareMark;
}
