// The context of a generic region's template, shared by its MQ coder and decoder: the rows a
// template reads around the row being coded, the window of known pixels carried from one pixel to
// the next, and the run of a coder over caller pixels.
#pragma once

#include <cstdint>

#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/segment.h"

// Typical-prediction contexts by template.
constexpr uint32_t kJb2GenTypicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Pixel of a packed row, 0 outside it.
inline uint32_t jb2GenPixel(const uint32_t* row, int64_t x, int32_t width) {
  if (!row || x < 0 || x >= width) return 0;
  return (row[x >> 5] >> (31 - (x & 31))) & 1;
}

// Pixel of a row known to exist, at a column known to lie inside it.
inline uint32_t jb2GenInside(const uint32_t* row, int64_t x) { return (row[x >> 5] >> (31 - (x & 31))) & 1; }

template <bool Checked>
inline uint32_t jb2GenFetch(const uint32_t* row, int64_t x, int32_t width) {
  return Checked ? jb2GenPixel(row, x, width) : jb2GenInside(row, x);
}

// The rows of one row's template, null outside the image.
struct Jb2GenRows {
  uint32_t* row0;        // the row being coded
  const uint32_t* row1;  // one above
  const uint32_t* row2;  // two above
  const uint32_t* at[4];
  int32_t atX[4];
};

inline Jb2GenRows jb2GenRowsAt(const VekImage* image, const Jb2GenericCoding* coding, int32_t y) {
  const int32_t height = image->header.height, top = image->header.yOrigin;
  auto rowAt = [&](int64_t row) -> uint32_t* {
    return row < 0 || row >= height ? nullptr : VekImage_packedRow(image, int32_t(row + top));
  };
  Jb2GenRows r{};
  r.row0 = rowAt(y);
  r.row1 = rowAt(int64_t(y) - 1);
  r.row2 = rowAt(int64_t(y) - 2);
  const int atCount = coding->templateId == 0 ? 4 : 1;
  for (int i = 0; i < atCount; ++i) {
    r.at[i] = rowAt(int64_t(y) + coding->atY[i]);
    r.atX[i] = coding->atX[i];
  }
  return r;
}

// The context register keeps the pixels already known and takes in only those entering the
// template: w0 the pixels coded on this row, w1 and w2 those of the rows above.
struct Jb2GenWindow {
  uint32_t w0, w1, w2;
};

// The window before the first pixel of a row of template T.
template <int T>
inline Jb2GenWindow jb2GenWindowStart(const Jb2GenRows& r, int32_t width) {
  Jb2GenWindow w{0, 0, 0};
  if (T == 0) {
    w.w1 = jb2GenPixel(r.row1, 0, width) << 2 | jb2GenPixel(r.row1, 1, width) << 1 | jb2GenPixel(r.row1, 2, width);
    w.w2 = jb2GenPixel(r.row2, 0, width) << 1 | jb2GenPixel(r.row2, 1, width);
  } else if (T == 1) {
    w.w1 = jb2GenPixel(r.row1, 0, width) << 2 | jb2GenPixel(r.row1, 1, width) << 1 | jb2GenPixel(r.row1, 2, width);
    w.w2 = jb2GenPixel(r.row2, 0, width) << 2 | jb2GenPixel(r.row2, 1, width) << 1 | jb2GenPixel(r.row2, 2, width);
  } else if (T == 2) {
    w.w1 = jb2GenPixel(r.row1, 0, width) << 1 | jb2GenPixel(r.row1, 1, width);
    w.w2 = jb2GenPixel(r.row2, 0, width) << 1 | jb2GenPixel(r.row2, 1, width);
  } else {
    w.w1 = jb2GenPixel(r.row1, 0, width) << 1 | jb2GenPixel(r.row1, 1, width);
  }
  return w;
}

// The context of pixel x. Unchecked, every pixel the template reaches must lie inside the bitmap.
template <int T, bool Checked>
inline uint32_t jb2GenContext(const Jb2GenRows& r, const Jb2GenWindow& w, int32_t x, int32_t width) {
  const uint32_t a1 = jb2GenFetch<Checked>(r.at[0], int64_t(x) + r.atX[0], width);
  if (T == 0)
    return w.w0 | a1 << 4 | w.w1 << 5 | jb2GenFetch<Checked>(r.at[1], int64_t(x) + r.atX[1], width) << 10 |
           jb2GenFetch<Checked>(r.at[2], int64_t(x) + r.atX[2], width) << 11 | w.w2 << 12 |
           jb2GenFetch<Checked>(r.at[3], int64_t(x) + r.atX[3], width) << 15;
  if (T == 1) return w.w0 | a1 << 3 | w.w1 << 4 | w.w2 << 9;
  if (T == 2) return w.w0 | a1 << 2 | w.w1 << 3 | w.w2 << 7;
  return w.w0 | a1 << 4 | w.w1 << 5;
}

// Moves the window past pixel x, whose value was `pixel`.
template <int T, bool Checked>
inline void jb2GenWindowShift(Jb2GenWindow& w, const Jb2GenRows& r, int32_t x, int32_t width, uint32_t pixel) {
  if (T == 0) {
    w.w0 = ((w.w0 << 1) | pixel) & 0xF;
    w.w1 = ((w.w1 << 1) | jb2GenFetch<Checked>(r.row1, int64_t(x) + 3, width)) & 0x1F;
    w.w2 = ((w.w2 << 1) | jb2GenFetch<Checked>(r.row2, int64_t(x) + 2, width)) & 0x7;
  } else if (T == 1) {
    w.w0 = ((w.w0 << 1) | pixel) & 0x7;
    w.w1 = ((w.w1 << 1) | jb2GenFetch<Checked>(r.row1, int64_t(x) + 3, width)) & 0x1F;
    w.w2 = ((w.w2 << 1) | jb2GenFetch<Checked>(r.row2, int64_t(x) + 3, width)) & 0xF;
  } else if (T == 2) {
    w.w0 = ((w.w0 << 1) | pixel) & 0x3;
    w.w1 = ((w.w1 << 1) | jb2GenFetch<Checked>(r.row1, int64_t(x) + 2, width)) & 0xF;
    w.w2 = ((w.w2 << 1) | jb2GenFetch<Checked>(r.row2, int64_t(x) + 2, width)) & 0x7;
  } else {
    w.w0 = ((w.w0 << 1) | pixel) & 0xF;
    w.w1 = ((w.w1 << 1) | jb2GenFetch<Checked>(r.row1, int64_t(x) + 2, width)) & 0x1F;
  }
}

// The templates' AT pixels in their nominal places: every AT pixel then joins the windows of the
// rows above, and the context is the three windows side by side.
inline bool jb2NominalAt(const Jb2GenericCoding* coding) {
  static const int8_t kX[4][4] = {{3, -3, 2, -2}, {3}, {2}, {2}};
  static const int8_t kY[4][4] = {{-1, -1, -2, -2}, {-1}, {-1}, {-1}};
  const int count = coding->templateId == 0 ? 4 : 1;
  for (int i = 0; i < count; ++i)
    if (coding->atX[i] != kX[coding->templateId][i] || coding->atY[i] != kY[coding->templateId][i]) return false;
  return true;
}

// Window widths of the nominal templates: pixels of row 0 before x; of row 1 from x - left1 to
// x + right1; of row 2 from x - left2 to x + right2. Each window's bits lie next to the last.
template <int T>
struct Jb2NominalWindows;
template <>
struct Jb2NominalWindows<0> {
  static constexpr int kRow0 = 4, kLeft1 = 3, kRight1 = 3, kLeft2 = 2, kRight2 = 2;
};
template <>
struct Jb2NominalWindows<1> {
  static constexpr int kRow0 = 3, kLeft1 = 2, kRight1 = 3, kLeft2 = 1, kRight2 = 2;
};
template <>
struct Jb2NominalWindows<2> {
  static constexpr int kRow0 = 2, kLeft1 = 2, kRight1 = 2, kLeft2 = 1, kRight2 = 1;
};
template <>
struct Jb2NominalWindows<3> {
  static constexpr int kRow0 = 4, kLeft1 = 3, kRight1 = 2, kLeft2 = 0, kRight2 = -1;
};

// A row copied between two zero words on each side, its padding bits cleared, so every pixel the
// template reaches can be read without a bounds check.
constexpr int kJb2PadWords = 2;

inline void jb2PadRow(const uint32_t* row, int32_t width, uint32_t* padded) {
  const int32_t words = (width + 31) / 32;
  for (int i = 0; i < kJb2PadWords; ++i) padded[i] = padded[kJb2PadWords + words + i] = 0;
  for (int32_t i = 0; i < words; ++i) padded[kJb2PadWords + i] = row ? row[i] : 0;
  if (row && width % 32) padded[kJb2PadWords + words - 1] &= ~(~0u >> (width % 32));
}

inline uint32_t jb2PaddedPixel(const uint32_t* padded, int64_t x) {
  const int64_t at = x + 32 * kJb2PadWords;
  return (padded[at >> 5] >> (31 - (at & 31))) & 1;
}

// Runs code(image, contexts) over caller pixels wrapped as an image; null contexts are allocated
// cleared for the call. The result is the caller's to report.
template <typename Code>
int jb2GenOverPixels(VekState* state, uint32_t* pixels, int32_t width, int32_t height, int32_t wordsPerRow,
                     int templateId, uint8_t* contexts, Code code) {
  VekImage* image = nullptr;
  int result = VekImage_wrap(state, pixels, width, height, wordsPerRow, &image);
  if (result) return result;
  uint8_t* owned = nullptr;
  if (!contexts) {
    contexts = owned = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(templateId), 1));
    if (!owned) {
      VekImage_freeWrapped(image, &pixels);
      return VEK_ERR_NOMEM;
    }
  }
  result = code(image, contexts);
  vekFree(state, owned);
  VekImage_freeWrapped(image, &pixels);
  return result;
}
