// The Type 2 charstring interpreter of CFFPARSER, run only until the glyph's width is known.
#include <cmath>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "fonts/cff_reader.h"
#include "fonts/font_bytes.h"

namespace {

// The subroutine number bias of an INDEX (Type 2 charstring format).
int SubrBias(const CFFINDEX& index) {
  // An operand plus this bias gives the element number, so small INDEXes can be reached with short
  // negative operands: with 100 subroutines, operand -107 selects element 0 and -100 selects
  // element 7.
  if (index.count < 1240) return 107;
  if (index.count < 33900) return 1131;
  return 32768;
}

}  // namespace

double CFFPARSER::GlyphWidth(int glyph) {
  currentGlyph = glyph;
  depth = 0;
  // A font without an FDArray uses the Top DICT's state; otherwise the glyph's FDSelect entry
  // picks one.
  const CFFWIDTHSTATE* state = &top;
  if (fdArrayOffset != 0) {
    static const CFFWIDTHSTATE kEmptyFont;
    currentFont = glyph >= 0 && glyph < static_cast<int>(glyphFont.size()) ? glyphFont[glyph] : 0;
    // -1 marks an FDSelect byte that could not be read.
    if (currentFont < 0) {
      state = &allFonts;
    } else if (currentFont < static_cast<int>(fonts.size())) {
      state = &fonts[currentFont];
    } else {
      state = &kEmptyFont;
    }
  }
  // The usual matrix value 0.001 gives a scale of 1. Callers read widthScale after this call, as
  // it belongs to this glyph only.
  widthScale = state->matrixA * 1000;
  width = state->nominalWidthX;
  widthFound = 0;
  stems = 0;
  int64_t saved = cursor.pos;
  int64_t length = charStrings.Element(cursor, glyph);
  int64_t start = cursor.pos;
  cursor.Seek(saved);
  RunCharstring(start, length, *state, 0);
  // The charstring ended before an operator settled the width.
  if (!widthFound) width = state->defaultWidthX;
  return width;
}

// The operator meets the width still unknown: with the given number of operands it carries one.
void CFFPARSER::DecideWidth(int argumentsForWidth, const CFFWIDTHSTATE& state) {
  if (widthFound) return;
  // The width is the bottom operand, stored as a difference from nominalWidthX: 500 and an operand
  // of 20 give 520. Callers pass -1, which depth never equals, to force the default.
  if (depth == argumentsForWidth) {
    width = state.nominalWidthX + stack[0];
  } else {
    width = state.defaultWidthX;
  }
  widthFound = 1;
}

void CFFPARSER::RunCharstring(int64_t start, int64_t length, const CFFWIDTHSTATE& state, int nesting) {
  if (nesting > kCffMaxSubrDepth) ThrowInvalidFont();
  if (start < 0 || start > cursor.size) return;
  int64_t end = length > cursor.size - start ? cursor.size : start + length;
  int64_t pos = start;
  const uint8_t* data = cursor.data;
  while (pos < end && !widthFound) {
    // The count runs on across glyphs and subroutines, since only ReadTopDict resets it; it bounds
    // the work for the whole font.
    if (++charstringSteps > kCffMaxCharstringSteps) ThrowInvalidFont();
    int b0 = data[pos++];
    if (b0 >= 32 || b0 == 28) {
      double value;
      if (b0 == 28) {
        if (end - pos < 2) return;
        value = static_cast<int16_t>(Big16(data + pos));
        pos += 2;
      } else if (b0 <= 246) {
        value = b0 - 139;
      } else if (b0 <= 254) {
        if (pos >= end) return;
        int b1 = data[pos++];
        value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
      } else {
        if (end - pos < 4) return;
        const uint32_t fixed = Big32(data + pos);
        pos += 4;
        // A 16.16 fixed-point number: 0x00018000 gives 1.5.
        value = static_cast<int32_t>(fixed) / 65536.0;
      }
      Push(value);
      continue;
    }
    int op = b0;
    if (b0 == 12) {
      if (pos >= end) return;
      op = 1200 + data[pos++];
    }
    switch (op) {
      case 1:   // hstem
      case 3:   // vstem
      case 18:  // hstemhm
      case 23:  // vstemhm
        // Stem operands come in pairs, so an odd one is the width.
        if (depth & 1) DecideWidth(depth, state), --depth;
        else DecideWidth(-1, state);
        stems += depth / 2;
        break;
      case 19:  // hintmask
      case 20:  // cntrmask
        if (depth & 1) DecideWidth(depth, state), --depth;
        stems += depth / 2;
        // The mask holds one bit per stem, rounded up to whole bytes: 9 stems take 2. Unskipped,
        // it would be read as operators.
        pos += (stems + 7) >> 3;
        break;
      case 14:  // endchar
        DecideWidth((depth & 1) ? depth : -1, state);
        return;
      case 21:  // rmoveto
        DecideWidth(3, state);
        break;
      case 22:  // hmoveto
      case 4:   // vmoveto
        DecideWidth(2, state);
        break;
      case 10:  // callsubr
      case 29: {  // callgsubr
        if (depth <= 0) {
          LogPrintf("!!! opstack underflow !!!\n");
          ThrowInvalidFont();
        }
        const CFFINDEX& subrs = op == 10 ? state.localSubrs : globalSubrs;
        double number = stack[(depth - 1) & (kCffStackRing - 1)] + SubrBias(subrs);
        --depth;
        if (!(number >= 0) || number >= subrs.count) ThrowInvalidFont();
        int64_t saved = cursor.pos;
        int64_t subrLength = subrs.Element(cursor, static_cast<int>(number));
        int64_t subrStart = cursor.pos;
        cursor.Seek(saved);
        RunCharstring(subrStart, subrLength, state, nesting + 1);
        // Skipping the reset below leaves the remaining operands for the code that follows the
        // call.
        continue;
      }
      case 11:  // return
        return;
      case 1222:  // ifelse
        if (depth >= 4) {
          double t = Operand(0), r = Operand(1), q = Operand(2), p = Operand(3);
          depth -= 4;
          // Operands 10 20 1 2 give p = 10, q = 20, r = 1, t = 2, and 10 is pushed.
          Push(r > t ? q : p);
        }
        continue;
      default:
        break;
    }
    depth = 0;
  }
}
