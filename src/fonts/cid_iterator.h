// CIDITER: splits a shown string into codes by the codespace ranges of its encoding CMap and
// maps each code to its CID; marks the codes in the CMap's used-code bits when it has them.
#pragma once

#include <cstdint>

class CMAP;

class CIDITER {
 public:
  // Without a CMap every byte is a code and its own CID.
  CIDITER(const uint8_t* bytes, int length, const CMAP* cmap) : bytes_(bytes), length_(length), cmap_(cmap) {}
  // 1 with the next CID in *out, 0 at the end of the string. A code cut by the string's end
  // reads its missing bytes as 0.
  int Next(int* out);
  // Bytes of the string taken so far.
  int Position() const { return position_; }
  int lastCode = 0;

 private:
  int CodeLength() const;

  const uint8_t* bytes_;
  int length_;
  int position_ = 0;
  const CMAP* cmap_;
};
