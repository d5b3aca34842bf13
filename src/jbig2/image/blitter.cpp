#include "image/blitter.h"

#include <algorithm>

#include "err/vek_state.h"
#include "image/vek_image.h"

const int jb2CombOpToBlitOp[5] = {VEK_BLIT_OR, VEK_BLIT_AND, VEK_BLIT_XOR, VEK_BLIT_XNOR, VEK_BLIT_REPLACE};

namespace {

// Combines source bits s into destination word d under mask m (1 = inside the rectangle).
struct OrOp {
  static uint32_t Apply(uint32_t d, uint32_t s, uint32_t m) { return d | (s & m); }
};
struct AndOp {
  static uint32_t Apply(uint32_t d, uint32_t s, uint32_t m) { return d & (s | ~m); }
};
struct XorOp {
  static uint32_t Apply(uint32_t d, uint32_t s, uint32_t m) { return d ^ (s & m); }
};
struct XnorOp {
  static uint32_t Apply(uint32_t d, uint32_t s, uint32_t m) { return d ^ (~s & m); }
};
struct ReplaceOp {
  static uint32_t Apply(uint32_t d, uint32_t s, uint32_t m) { return (d & ~m) | (s & m); }
};

// Bits first..31 of a word set (first in 0..31, counted from the most significant bit).
inline uint32_t MaskFrom(int first) { return 0xFFFFFFFFu >> first; }
// Bits 0..last set (last in 0..31).
inline uint32_t MaskTo(int last) { return 0xFFFFFFFFu << (31 - last); }

// Word by word: each destination word takes the 32 source bits that land on it, built from at most
// two source words; only words of the source band are read, only words of the rectangle written.
template <typename Op>
void BlitRows(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow, int32_t sourceX,
              int32_t width, int32_t rows, int32_t destX, int32_t destY) {
  const int64_t firstDestWord = destX >> 5;
  const int64_t lastDestWord = (int64_t(destX) + width - 1) >> 5;
  const int64_t firstSrcWord = sourceX >> 5;
  const int64_t lastSrcWord = (int64_t(sourceX) + width - 1) >> 5;
  const uint32_t firstMask = MaskFrom(destX & 31);
  const uint32_t lastMask = MaskTo(int((int64_t(destX) + width - 1) & 31));
  // Source bit of destination bit 0 of word w: sourceX + 32 w - destX; its offset in a word is fixed.
  const int64_t shift = (int64_t(sourceX) - destX) & 31;
  for (int32_t r = 0; r < rows; ++r) {
    const uint32_t* srow = src + int64_t(r) * srcWordsPerRow;
    uint32_t* drow = dest + (int64_t(destY) + r) * destWordsPerRow;
    auto word = [&](int64_t i) { return (i < firstSrcWord || i > lastSrcWord) ? 0u : srow[i]; };
    for (int64_t w = firstDestWord; w <= lastDestWord; ++w) {
      int64_t bit = int64_t(sourceX) + 32 * w - destX;  // may be negative on the first word
      int64_t index = bit >= 0 ? bit >> 5 : -((-bit + 31) >> 5);
      uint32_t s = shift == 0 ? word(index) : (word(index) << shift) | (word(index + 1) >> (32 - shift));
      uint32_t m = 0xFFFFFFFFu;
      if (w == firstDestWord) m &= firstMask;
      if (w == lastDestWord) m &= lastMask;
      drow[w] = Op::Apply(drow[w], s, m);
    }
  }
}

struct Clipped {
  int64_t sx0, ex, sy0, ey;
  bool empty() const { return sx0 >= ex || sy0 >= ey; }
};

Clipped Clip(int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1, int64_t width, int64_t rows, int64_t x,
             int64_t y) {
  Clipped c;
  c.sx0 = std::max<int64_t>(clipX0 - x, 0);
  c.ex = std::min<int64_t>(width, clipX1 - x);
  c.sy0 = std::max<int64_t>(clipY0 - y, 0);
  c.ey = std::min<int64_t>(rows, clipY1 - y);
  return c;
}

using BandBlit = void (*)(uint32_t*, int32_t, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          VekState*);

BandBlit BandFor(int op) {
  switch (op) {
    case VEK_BLIT_OR: return VekBlat_blitBitsClipLR;
    case VEK_BLIT_AND: return VekBlat_blitBitsClipLRAND;
    case VEK_BLIT_XOR: return VekBlat_blitBitsClipLRXOR;
    case VEK_BLIT_XNOR: return VekBlat_blitBitsClipLRXNOR;
    case VEK_BLIT_REPLACE: return VekBlat_blitBitsClipLRREPLACE;
    default: return nullptr;
  }
}

void BlitClippedBand(BandBlit band, uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src,
                     int32_t srcWordsPerRow, const Clipped& c, int64_t x, int64_t y, VekState* state) {
  band(dest, destWordsPerRow, src + c.sy0 * srcWordsPerRow, srcWordsPerRow, int32_t(c.sx0), int32_t(c.ex - c.sx0),
       int32_t(c.ey - c.sy0), int32_t(x + c.sx0), int32_t(y + c.sy0), state);
}

}  // namespace

void VekBlat_blitBitsClipLR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                            int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                            VekState* state) {
  BlitRows<OrOp>(dest, destWordsPerRow, src, srcWordsPerRow, sourceX, width, rows, destX, destY);
}

void VekBlat_blitBitsClipLRAND(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                               int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                               VekState* state) {
  BlitRows<AndOp>(dest, destWordsPerRow, src, srcWordsPerRow, sourceX, width, rows, destX, destY);
}

void VekBlat_blitBitsClipLRXOR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                               int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                               VekState* state) {
  BlitRows<XorOp>(dest, destWordsPerRow, src, srcWordsPerRow, sourceX, width, rows, destX, destY);
}

void VekBlat_blitBitsClipLRXNOR(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                                int32_t sourceX, int32_t width, int32_t rows, int32_t destX, int32_t destY,
                                VekState* state) {
  if (!state) {
    Vek_AssertFail(__FILE__, "VekBlat_blitBitsClipLRXNOR", __LINE__, "vek_state");
    return;
  }
  BlitRows<XnorOp>(dest, destWordsPerRow, src, srcWordsPerRow, sourceX, width, rows, destX, destY);
}

void VekBlat_blitBitsClipLRREPLACE(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src,
                                   int32_t srcWordsPerRow, int32_t sourceX, int32_t width, int32_t rows, int32_t destX,
                                   int32_t destY, VekState* state) {
  BlitRows<ReplaceOp>(dest, destWordsPerRow, src, srcWordsPerRow, sourceX, width, rows, destX, destY);
}

void VekBlat_blitBitsOr(uint32_t* dest, int32_t destWordsPerRow, const uint32_t* src, int32_t srcWordsPerRow,
                        int32_t width, int32_t rows, int32_t x, int32_t y, VekState* state) {
  if (width <= 0 || rows <= 0) return;
  // Whole unmasked words only when the source rows hold exactly the rectangle; a wider stride
  // (a framed or wrapped row) would spill into destination words outside it.
  if (int64_t(srcWordsPerRow) != (int64_t(width) + 31) / 32) {
    BlitRows<OrOp>(dest, destWordsPerRow, src, srcWordsPerRow, 0, width, rows, x, y);
    return;
  }
  const int shift = x & 31;
  const bool spill = shift + int64_t(width) > 32 * int64_t(srcWordsPerRow);
  for (int32_t r = 0; r < rows; ++r) {
    const uint32_t* srow = src + int64_t(r) * srcWordsPerRow;
    uint32_t* drow = dest + (int64_t(y) + r) * destWordsPerRow + (x >> 5);
    if (shift == 0) {
      for (int32_t j = 0; j < srcWordsPerRow; ++j) drow[j] |= srow[j];
      continue;
    }
    for (int32_t j = 0; j < srcWordsPerRow; ++j) {
      drow[j] |= srow[j] >> shift;
      if (j + 1 < srcWordsPerRow || spill) drow[j + 1] |= srow[j] << (32 - shift);
    }
  }
}

void VekBlat_blitOp(uint32_t* dest, int32_t destWordsPerRow, int32_t clipX0, int32_t clipY0, int32_t clipX1,
                    int32_t clipY1, const uint32_t* src, int32_t srcWordsPerRow, int32_t width, int32_t rows, int32_t x,
                    int32_t y, int op, VekState* state) {
  BandBlit band = BandFor(op);
  if (!band) return;
  Clipped c = Clip(clipX0, clipY0, clipX1, clipY1, width, rows, x, y);
  if (c.empty()) return;
  if (op == VEK_BLIT_OR && x >= clipX0 && y >= clipY0 && int64_t(x) + width <= clipX1 &&
      int64_t(y) + rows <= clipY1) {
    VekBlat_blitBitsOr(dest, destWordsPerRow, src, srcWordsPerRow, width, rows, x, y, state);
    return;
  }
  BlitClippedBand(band, dest, destWordsPerRow, src, srcWordsPerRow, c, x, y, state);
}

void VekBlat_blitBitsClip(uint32_t* dest, int32_t destWordsPerRow, int32_t clipX0, int32_t clipY0, int32_t clipX1,
                          int32_t clipY1, const uint32_t* src, int32_t srcWordsPerRow, int32_t width, int32_t rows,
                          int32_t x, int32_t y, VekState* state) {
  VekBlat_blitOp(dest, destWordsPerRow, clipX0, clipY0, clipX1, clipY1, src, srcWordsPerRow, width, rows, x, y,
                 VEK_BLIT_OR, state);
}

void VekBlat_blitPacked(VekImage* dest, const VekImage* src, int32_t x, int32_t y) {
  const VekImage_Header& d = dest->header;
  const VekImage_Header& s = src->header;
  if (d.height <= 0 || s.height <= 0) return;
  int64_t px = int64_t(x) + s.xOrigin - d.xOrigin;
  int64_t py = int64_t(y) + s.yOrigin - d.yOrigin;
  // Positions beyond the i32 range can only lie outside the destination.
  if (px > INT32_MAX || px < INT32_MIN || py > INT32_MAX || py < INT32_MIN) return;
  VekBlat_blitBitsClip(VekImage_packedRow(dest, d.yOrigin), VekImage_wordsPerRow(dest), 0, 0, d.width, d.height,
                       VekImage_packedRow(src, s.yOrigin), VekImage_wordsPerRow(src), s.width, s.height, int32_t(px),
                       int32_t(py), s.state);
}

int VekBlat_blitPackedOp(VekImage* dest, const VekImage* src, int32_t x, int32_t y, int op) {
  BandBlit band = BandFor(op);
  if (!band) return VEK_REPORT_TEXT(src->header.state, "VekBlat_blitPackedOp", VEK_ERR_CONSISTENCY, "bad blitop");
  const VekImage_Header& d = dest->header;
  const VekImage_Header& s = src->header;
  Clipped c = Clip(0, 0, d.width, d.height, s.width, s.height, x, y);
  if (c.empty()) return VEK_OK;
  if (op == VEK_BLIT_OR) {
    VekBlat_blitPacked(dest, src, x, y);
    return VEK_OK;
  }
  BlitClippedBand(band, static_cast<uint32_t*>(dest->rows[0]), VekImage_wordsPerRow(dest),
                  static_cast<const uint32_t*>(src->rows[0]), VekImage_wordsPerRow(src), c, x, y, s.state);
  return VEK_OK;
}

void VekBlat_setAllBits(VekImage* image) {
  const VekImage_Header& h = image->header;
  int32_t full = h.width / 32;
  int rest = h.width % 32;
  for (int32_t r = 0; r < h.height; ++r) {
    auto* row = static_cast<uint32_t*>(image->rows[r]);
    for (int32_t i = 0; i < full; ++i) row[i] = 0xFFFFFFFFu;
    if (rest > 0) row[full] = MaskTo(rest - 1);
  }
}
