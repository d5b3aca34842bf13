#include "engine/pdfobj_helpers.h"

#include <utility>
#include <vector>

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

bool ReadNumbers(const PDFOBJ& value, int count, double* out) {
  PDFOBJ array = value;
  if (array.Deref() != OBJ_ARRAY || array.Count() != count) return false;
  std::vector<double> numbers(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = array.GetAt(i);
    const int type = element.Deref();
    if (type != OBJ_INT && type != OBJ_INT2 && type != OBJ_REAL) return false;
    numbers[size_t(i)] = element.GetReal();
  }
  for (int i = 0; i < count; ++i) out[i] = numbers[size_t(i)];
  return true;
}

bool ReadRect(double r[4], const PDFOBJ& value) {
  double numbers[4];
  if (!ReadNumbers(value, 4, numbers)) return false;
  if (numbers[0] > numbers[2]) std::swap(numbers[0], numbers[2]);
  if (numbers[1] > numbers[3]) std::swap(numbers[1], numbers[3]);
  for (int i = 0; i < 4; ++i) r[i] = numbers[i];
  return true;
}
