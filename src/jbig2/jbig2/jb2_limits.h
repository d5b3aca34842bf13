// Every bound the decoders put on sizes and work read from a stream, in one place. A stream that
// passes one of them is damaged or hostile; the decoder that meets it fails with a code.
#pragma once

#include <cstdint>

// Largest width or height of a region, page or bitmap: sides must fit an int32_t.
constexpr uint32_t kJb2MaxSide = 0x7FFFFFFFu;
inline bool jb2SideFits(uint32_t side) { return side <= kJb2MaxSide; }
inline bool jb2SidesFit(uint32_t width, uint32_t height) { return width <= kJb2MaxSide && height <= kJb2MaxSide; }

// Coordinates of symbol instances beyond this are refused: sums of decoded values stay far from the
// int32_t range.
constexpr int64_t kJb2CoordinateLimit = int64_t(1) << 30;

// Symbol dictionaries: the tallest height class and the widest class or symbol.
constexpr int32_t kJb2MaxSymbolHeight = 0x3FFFF, kJb2MaxSymbolWidth = 0x3FFFFF;

// Integer values decoded after the arithmetic data ended; a real stream ends within a few of them.
constexpr int64_t kJb2ValuesPastEnd = 1 << 16;
// Bitmap decisions made after the arithmetic data ended, shared by the decodes of one code stream;
// a region decode stops there (or at kJb2MqBytesPastEnd), the rest of its bitmap blank.
constexpr int64_t kJb2DecisionsPastEnd = int64_t(1) << 22;

// Fill bytes an arithmetic decoder may be fed after its data ended before a generic, refinement or
// pattern-dictionary region stops. Most code streams need two or three; one whose trailing 0xFF 0x7F
// pairs were stripped gets them back as fill, some thousands of them.
constexpr uint32_t kJb2MqBytesPastEnd = 1 << 15;

// A page of unknown height that is not striped is taken as striped with the largest stripe.
constexpr uint32_t kJb2LargestStripe = 0x7FFF;

// The draw guard of every decoder that draws bitmaps into a region (text regions, refinement and
// aggregate symbols, halftone patterns): drawing may overlap, but more than a fixed multiple of the
// region's area, plus a constant, means the stream repeats itself to make work.
constexpr uint64_t kJb2DrawnAreaFactor = 8, kJb2DrawnAreaSlack = uint64_t(1) << 24;

struct Jb2DrawGuard {
  uint64_t limit;
  uint64_t drawn = 0;
  Jb2DrawGuard(uint64_t width, uint64_t height) : limit(kJb2DrawnAreaFactor * width * height + kJb2DrawnAreaSlack) {}
  // Counts a drawing of this many pixels (each drawing costs at least one); false past the limit.
  bool Draw(uint64_t pixels) {
    drawn += pixels + 1;
    return drawn <= limit;
  }
};
