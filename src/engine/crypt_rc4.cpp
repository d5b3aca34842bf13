// RC4 stream cipher.
#include "engine/crypt.h"

int ARC4CTX::SetKey(const uint8_t* key, size_t keyLength) {
  i = 0;
  j = 0;
  for (uint32_t k = 0; k < 256; ++k) permutation[k] = uint8_t(k);
  if (keyLength == 0 || !key) return 0;
  uint32_t mix = 0;
  size_t keyIndex = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    uint8_t t = permutation[k];
    mix = (mix + t + key[keyIndex]) & 0xff;
    permutation[k] = permutation[mix];
    permutation[mix] = t;
    if (++keyIndex == keyLength) keyIndex = 0;
  }
  return 1;
}

void ARC4CTX::Crypt(uint8_t* begin, uint8_t* end) {
  if (!begin || !end || end <= begin) return;
  uint32_t x = i;
  uint32_t y = j;
  for (uint8_t* p = begin; p < end; ++p) {
    x = (x + 1) & 0xff;
    uint8_t tx = permutation[x];
    y = (y + tx) & 0xff;
    uint8_t ty = permutation[y];
    permutation[x] = ty;
    permutation[y] = tx;
    *p ^= permutation[(tx + ty) & 0xff];
  }
  i = x;
  j = y;
}
