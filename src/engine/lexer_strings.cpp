// Text checks of the lexer.
#include "engine/lexer.h"

#include <cstring>

// Decodes one code point and moves the cursor past it; on -1 the cursor stays where it was, so a
// caller that carries on must advance it itself.
int32_t DecodeUtf8(const uint8_t*& cursor, const uint8_t* end) {
  const uint8_t* p = cursor;
  if (p >= end) return -1;
  const uint8_t lead = *p;
  if (lead < 0x80) {
    cursor = p + 1;
    return lead;
  }
  int continuations;
  uint8_t secondLow = 0x80, secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) secondLow = 0xA0;   // below U+0800 is overlong
    if (lead == 0xED) secondHigh = 0x9F;  // U+D800..DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) secondLow = 0x90;   // below U+10000 is overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  // A sequence cut off by the end fails here, before p[1] and later bytes are read.
  if (end - p <= continuations) return -1;
  if (p[1] < secondLow || p[1] > secondHigh) return -1;
  // Keeps the lead's payload bits: masks 0x1F, 0x0F, 0x07 for 1, 2, 3 continuations. E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  int32_t code = lead & (0x7F >> (continuations + 1));
  for (int i = 1; i <= continuations; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return -1;
    code = code << 6 | (p[i] & 0x3F);
  }
  cursor = p + continuations + 1;
  return code;
}

int IsValidUtf8(const char* text) { return text ? IsValidUtf8Bytes(text, std::strlen(text)) : 0; }

int IsValidUtf8Bytes(const char* text, size_t length) {
  // Empty text counts as not valid, the same answer as null text above.
  if (length == 0) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = p + length;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (DecodeUtf8(p, end) < 0) return 0;
  }
  return 1;
}
