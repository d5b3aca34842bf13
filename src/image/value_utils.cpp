#include "image/value_utils.h"

#include <cstdlib>

#include "engine/api_return_codes.h"

bool IsTrue(const PDFOBJ& value) {
  PDFOBJ v = value;
  return v.Deref() == OBJ_BOOL && v.u.integer != 0;
}

double NumberAt(const PDFOBJ& array, int i) { return array.GetAt(i).GetReal(); }

int64_t ColorFamily(const PDFOBJ& space) {
  PDFOBJ value = space;
  const int type = value.Deref();
  if (type == OBJ_ARRAY || type == OBJ_DICT) value = value.GetAt(0);
  return value.Deref() == OBJ_NAME ? value.NameSerial() : -1;
}

void DBLVEC::Resize(int n) {
  if (n == count) return;
  if (n < 0 || n >= 0x20000000) ThrowLimitCheck();
  Free();
  if (n > 16) {
    values = static_cast<double*>(malloc(static_cast<size_t>(n) * sizeof(double)));
    if (!values) ThrowLimitCheck();
  } else if (n > 0) {
    values = inlineValues;
  }
  count = n;
}

void DBLVEC::Free() {
  if (count > 16) free(values);
  values = nullptr;
  count = 0;
}
