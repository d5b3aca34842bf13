// Text checks of the lexer.
#include "engine/lexer.h"

int IsValidUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (!p || !*p) return 0;
  while (*p) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int continuations;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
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
      return 0;
    }
    // The NUL terminator is no continuation byte, so these reads stop inside the text.
    if (p[1] < secondLow || p[1] > secondHigh) return 0;
    for (int i = 2; i <= continuations; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    p += continuations + 1;
  }
  return 1;
}
