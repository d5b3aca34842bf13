#include "image/image_convert.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "image/vek_image.h"

namespace {

enum Rule : uint8_t {
  kScaled,         // flag 1: v * scale + offset, or a plain copy for (1, 0)
  kTruncate,       // to the target type; integers truncate toward zero, bytes and 16 bits keep low bits
  kZeroIsBlack,    // bilevel target: 1 when the value (every channel) is 0
  kNonZeroIsBlack, // bilevel target: 1 when the value is not 0
  kLuma,           // 0.299 R + 0.587 G + 0.114 B, then as kTruncate
  kLowByteFloats,  // the low 8 bits of the truncated value, as an unsigned byte, in three floats
};

struct Cell {
  bool used;
  Rule rule;
  double scale;
  double offset;
};

constexpr Cell kNone = {false, kTruncate, 0, 0};
constexpr Cell S(double scale = 1.0, double offset = 0.0) { return {true, kScaled, scale, offset}; }
constexpr Cell R(Rule rule) { return {true, rule, 0, 0}; }

// Rows: source 0..9, columns: target 0..9.
constexpr Cell kCells[10][10] = {
    {},
    // from gray byte
    {kNone, kNone, S(), S(), S(), R(kZeroIsBlack), S(), kNone, S(), S()},
    // from float
    {kNone, R(kTruncate), kNone, R(kTruncate), S(), R(kNonZeroIsBlack), R(kTruncate), kNone, R(kTruncate), S()},
    // from RGB
    {kNone, R(kLuma), R(kLuma), kNone, R(kLuma), R(kZeroIsBlack), R(kLuma), kNone, R(kLuma), S()},
    // from double
    {kNone, R(kTruncate), R(kTruncate), R(kTruncate), kNone, R(kNonZeroIsBlack), R(kTruncate), kNone, R(kTruncate),
     R(kLowByteFloats)},
    // from bilevel
    {kNone, S(-255, 255), S(), S(-255, 255), S(), kNone, S(-255, 255), kNone, S(-255, 255), S(-255, 255)},
    // from 32-bit integer
    {kNone, R(kTruncate), R(kTruncate), R(kTruncate), S(), R(kZeroIsBlack), kNone, kNone, R(kTruncate),
     R(kLowByteFloats)},
    {},
    // from 16-bit integer
    {kNone, R(kTruncate), S(), R(kTruncate), S(), R(kZeroIsBlack), S(), kNone, kNone, S()},
    // from three floats
    {kNone, R(kLuma), R(kLuma), R(kTruncate), R(kLuma), R(kZeroIsBlack), R(kLuma), kNone, R(kLuma), kNone},
};

int Channels(int type) { return type == VEK_IMAGE_RGB || type == VEK_IMAGE_FLOAT_RGB ? 3 : 1; }

// Channel k of the element at p, exactly as a double.
double Load(int type, const uint8_t* p, int k) {
  switch (type) {
    case VEK_IMAGE_GRAY8:
    case VEK_IMAGE_BILEVEL8: return p[0];
    case VEK_IMAGE_RGB: return p[k];
    case VEK_IMAGE_FLOAT: { float f; std::memcpy(&f, p, 4); return f; }
    case VEK_IMAGE_DOUBLE: { double d; std::memcpy(&d, p, 8); return d; }
    case VEK_IMAGE_INT32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case VEK_IMAGE_INT16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case VEK_IMAGE_FLOAT_RGB: { float f; std::memcpy(&f, p + 4 * k, 4); return f; }
    default: return 0;
  }
}

// Toward zero; out-of-range values saturate and NaN gives 0, so no conversion is undefined.
int64_t Truncate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

float ToFloat(double v) {
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return float(v);
}

// Channel k of the element at p from a double value, integers truncated (low bits kept).
void StoreTruncated(int type, uint8_t* p, int k, double v) {
  int64_t t = Truncate(v);
  switch (type) {
    case VEK_IMAGE_GRAY8:
    case VEK_IMAGE_BILEVEL8: p[0] = uint8_t(t); break;
    case VEK_IMAGE_RGB: p[k] = uint8_t(t); break;
    case VEK_IMAGE_INT16: { int16_t s = int16_t(uint16_t(t)); std::memcpy(p, &s, 2); break; }
    case VEK_IMAGE_INT32: {
      int32_t s = t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : int32_t(t);
      std::memcpy(p, &s, 4);
      break;
    }
    case VEK_IMAGE_FLOAT: { float f = ToFloat(v); std::memcpy(p, &f, 4); break; }
    case VEK_IMAGE_DOUBLE: std::memcpy(p, &v, 8); break;
    case VEK_IMAGE_FLOAT_RGB: { float f = ToFloat(v); std::memcpy(p + 4 * k, &f, 4); break; }
    default: break;
  }
}

bool IsIntegerType(int type) {
  return type == VEK_IMAGE_GRAY8 || type == VEK_IMAGE_RGB || type == VEK_IMAGE_BILEVEL8 || type == VEK_IMAGE_INT32 ||
         type == VEK_IMAGE_INT16;
}

void ConvertElement(const Cell& cell, int from, int to, const uint8_t* src, uint8_t* dst) {
  const int inChannels = Channels(from);
  const int outChannels = Channels(to);
  auto channel = [&](int k) { return Load(from, src, inChannels == 1 ? 0 : k); };
  switch (cell.rule) {
    case kScaled:
      for (int k = 0; k < outChannels; ++k) {
        double v = channel(k);
        if (cell.scale == 1.0 && cell.offset == 0.0) {
          StoreTruncated(to, dst, k, v);
        } else if (IsIntegerType(to)) {
          StoreTruncated(to, dst, k, double(int64_t(cell.offset) + int64_t(cell.scale) * Truncate(v)));
        } else if (to == VEK_IMAGE_DOUBLE) {
          StoreTruncated(to, dst, k, v * cell.scale + cell.offset);
        } else {
          StoreTruncated(to, dst, k, double(float(v) * float(cell.scale) + float(cell.offset)));
        }
      }
      break;
    case kTruncate:
      for (int k = 0; k < outChannels; ++k) StoreTruncated(to, dst, k, channel(k));
      break;
    case kZeroIsBlack: {
      bool allZero = true;
      for (int k = 0; k < inChannels; ++k) allZero = allZero && channel(k) == 0;
      dst[0] = allZero ? 1 : 0;
      break;
    }
    case kNonZeroIsBlack: dst[0] = channel(0) != 0 ? 1 : 0; break;
    case kLuma: {
      double luma = 0.299 * channel(0) + 0.587 * channel(1) + 0.114 * channel(2);
      StoreTruncated(to, dst, 0, luma);
      break;
    }
    case kLowByteFloats: {
      double low = double(uint8_t(Truncate(channel(0))));
      for (int k = 0; k < 3; ++k) StoreTruncated(to, dst, k, low);
      break;
    }
  }
}

VekImage* ConvertImage(const VekImage* source, int from, int to) {
  const VekImage_Header& h = source->header;
  if (h.type != from) return nullptr;
  VekImage* target = nullptr;
  if (VekImage_newOffset(h.state, to | VEK_IMAGE_UNCLEARED, h.width, h.height, h.xOrigin, h.yOrigin, &target) != 0)
    return nullptr;
  const Cell& cell = kCells[from][to];
  const size_t inSize = size_t(VekImage_elementSize(from));
  const size_t outSize = size_t(VekImage_elementSize(to));
  for (int32_t y = h.yOrigin; y < h.yOrigin + h.height; ++y) {
    auto* in = static_cast<const uint8_t*>(VekImage_row(source, y));
    auto* out = static_cast<uint8_t*>(VekImage_row(target, y));
    for (int32_t x = h.xOrigin; x < h.xOrigin + h.width; ++x)
      ConvertElement(cell, from, to, in + ptrdiff_t(x) * ptrdiff_t(inSize), out + ptrdiff_t(x) * ptrdiff_t(outSize));
  }
  return target;
}

template <int From, int To>
VekImage* ConvertPair(const VekImage* source) {
  return ConvertImage(source, From, To);
}

template <size_t... I>
constexpr std::array<VekConvertCell, 100> MakeTable(std::index_sequence<I...>) {
  return {{VekConvertCell{uint8_t(kCells[I / 10][I % 10].rule == kScaled ? 1 : 0), kCells[I / 10][I % 10].scale,
                          kCells[I / 10][I % 10].offset,
                          kCells[I / 10][I % 10].used ? &ConvertPair<int(I / 10), int(I % 10)> : nullptr}...}};
}

const std::array<VekConvertCell, 100> kTable = MakeTable(std::make_index_sequence<100>{});

}  // namespace

const VekConvertCell* VekImage_convertCell(int sourceType, int targetType) {
  if (sourceType < 0 || sourceType > 9 || targetType < 0 || targetType > 9) return nullptr;
  const VekConvertCell& cell = kTable[size_t(sourceType * 10 + targetType)];
  return cell.convert ? &cell : nullptr;
}

VekImage* VekImage_convert(const VekImage* source, int targetType) {
  if (!source) return nullptr;
  const VekConvertCell* cell = VekImage_convertCell(source->header.type, targetType);
  return cell ? cell->convert(source) : nullptr;
}
