// The TIFF and PNG predictors (PREDICTORPARAMS, PredictorDecode).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/pdfobj.h"

namespace {

// The entry as a 64-bit integer (reals rounded); the default when absent or not a number.
int64_t ParamOr(const PDFOBJ& parms, PredefinedName key, int64_t fallback) {
  PDFOBJ value = parms.DictGet(Atom(key));
  value.Deref();
  if (value.type == OBJ_INT || value.type == OBJ_INT2) return value.u.integer;
  if (value.type == OBJ_REAL) {
    // Halves round up: 2.5 gives 3 and -2.5 gives -2. The range is tested before the cast, because
    // converting an out-of-range double is undefined.
    double rounded = std::floor(value.u.real + 0.5);
    if (!std::isfinite(rounded) || rounded > 9e18 || rounded < -9e18) ThrowRangeCheck();
    return static_cast<int64_t>(rounded);
  }
  return fallback;
}

// Picks the neighbour closest to a + b - c. For a=10, b=20, c=12 the estimate is 18, the distances
// are 8, 2 and 6, and b is returned. Ties must go to a, then b, as PNG encoders assume.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a);
  int pb = std::abs(p - b);
  int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

}  // namespace

void PREDICTORPARAMS::Read(const PDFOBJ& parms) {
  *this = PREDICTORPARAMS();
  if (parms.ResolvedType() != OBJ_DICT) return;
  int64_t kind = ParamOr(parms, N_Predictor, 1);
  // Without a predictor the other entries are not looked at, so bad values there do no harm.
  if (kind == 1) return;
  if (kind != 2 && (kind < 10 || kind > 15)) ThrowRangeCheck();
  int64_t bits = ParamOr(parms, N_BitsPerComponent, 8);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ThrowRangeCheck();
  int64_t colorCount = ParamOr(parms, N_Colors, 1);
  if (colorCount < 1) ThrowRangeCheck();
  int64_t columnCount = ParamOr(parms, N_Columns, 1);
  if (columnCount < 1) ThrowRangeCheck();
  // Both factors are checked against the row limit before they are multiplied, so nothing overflows.
  if (colorCount > kMaxPredictorRow * 8 || columnCount > kMaxPredictorRow * 8) ThrowLimitCheck();
  int64_t pixelBits = colorCount * bits;
  int64_t rowBits = pixelBits * columnCount;
  if ((rowBits + 7) >> 3 > kMaxPredictorRow) ThrowLimitCheck();
  if (kind == 2 && bits != 8) ThrowUndefinedResult();
  // Fields are set only after every check has passed, so a throw leaves the record at predictor 1.
  predictor = static_cast<int>(kind);
  colors = static_cast<int>(colorCount);
  columns = static_cast<int>(columnCount);
  bitsPerComponent = static_cast<int>(bits);
  // Sizes round up to whole bytes. Three 8-bit colors over 100 columns give 3 and 300; one 1-bit
  // color over 10 columns gives 1 and 2.
  bytesPerPixel = static_cast<int>((pixelBits + 7) >> 3);
  rowBytes = static_cast<int>((rowBits + 7) >> 3);
}

PredictorDecode::PredictorDecode(FILTER* source, const PREDICTORPARAMS& params)
    : DECODINGFILTER(source), params(params) {
  size_t pad = static_cast<size_t>(params.bytesPerPixel);
  size_t row = static_cast<size_t>(params.rowBytes);
  rows = static_cast<uint8_t*>(calloc(2 * (pad + row), 1));
  if (!rows) {
    // The base class would otherwise delete the source as construction unwinds, though it still
    // belongs to the caller.
    this->source = nullptr;
    ThrowLimitCheck();
  }
  // With 3 bytes per pixel and 300 per row, the block has 606 bytes, above starts at 3 and current
  // at 306.
  above = rows + pad;
  current = above + row + pad;
}

PredictorDecode::~PredictorDecode() { free(rows); }

int PredictorDecode::Close() {
  free(rows);
  // A Fill after Close finds rows null and reports the end of data.
  rows = above = current = nullptr;
  return DECODINGFILTER::Close();
}

void PredictorDecode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof || !rows) {
    eof = 1;
    return;
  }
  const int bpp = params.bytesPerPixel;
  while (put < end) {
    // The row state lives in fields, so a row may span several fills.
    if (rowLeft == 0) {
      if (params.predictor == 2) {
        // TIFF rows carry no type byte, and with 8-bit components adding the left pixel is the
        // same as Sub.
        rowType = 1;
      } else {
        // Each PNG row names its own filter, so predictors 10 to 15 are all decoded alike.
        int type = source->GetByte();
        if (type < 0) break;
        if (type > 4) ThrowIoError();
        rowType = type;
      }
      // This row becomes the row above; the new row starts empty.
      uint8_t* swap = above;
      // Swapping the pointers avoids a copy, and each row keeps its zero padding. The first row
      // sees zeros above it, from calloc.
      above = current;
      current = swap;
      rowLeft = params.rowBytes;
      rowPos = 0;
    }
    int x = source->GetByte();
    if (x < 0) break;
    int a = current[rowPos - bpp];  // the padding before each row reads as 0
    int b = above[rowPos];
    int c = above[rowPos - bpp];
    int value;
    switch (rowType) {
      case 0: value = x; break;
      case 1: value = x + a; break;
      case 2: value = x + b; break;
      case 3: value = x + ((a + b) >> 1); break;
      default: value = x + Paeth(a, b, c); break;
    }
    // Sums wrap modulo 256, as PNG requires: 250 + 10 is stored as 4.
    current[rowPos++] = static_cast<uint8_t>(value);
    *put++ = static_cast<uint8_t>(value);
    --rowLeft;
  }
  // Input that stops inside a row still delivers its bytes; the end is reported by the next fill,
  // which yields nothing.
  if (put == start) eof = 1;
}
