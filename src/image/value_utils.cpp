#include "image/value_utils.h"

#include <cstdlib>

#include "engine/api_return_codes.h"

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
