#include "engine/pdfobj_helpers.h"

int IsNotName(PDFOBJ value, PDFNAME* atom) { return PDFOBJ::IsName(value, atom) ? 0 : 1; }

PDFOBJ GetInherited(const PDFOBJ& dictionary, PDFNAME* key) {
  PDFOBJ found = dictionary.DictGet(key);
  if (found.type != OBJ_NULL) return found;
  PDFOBJ ancestor = dictionary.DictGet(Atom(N_Parent));
  for (int looked = 0; looked < 4096 && ancestor.ResolvedType() == OBJ_DICT; ++looked) {
    found = ancestor.DictGet(key);
    if (found.type != OBJ_NULL) return found;
    PDFOBJ parent = ancestor.DictGet(Atom(N_Parent));
    ancestor = parent;
  }
  return PDFOBJ();
}

PDFOBJ NameObject(PDFNAME* atom) {
  PDFOBJ value;
  value.SetName(atom);
  return value;
}

PDFOBJ IntObject(int64_t number) {
  PDFOBJ value;
  value.SetInt(number);
  return value;
}

PDFOBJ Resolved(PDFOBJ value) {
  value.Deref();
  return value;
}

const char* NameText(const PDFOBJ& value) {
  PDFOBJ name = Resolved(value);
  return name.type == OBJ_NAME && name.u.atom ? name.u.atom->text : "NotAName";
}
