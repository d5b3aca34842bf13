// The row pipeline: stage builders, stage functions and the vertical window.
#include "image/row_pipeline.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/api_return_codes.h"
#include "engine/pdfname.h"
#include "image/color_cache.h"
#include "image/value_utils.h"

// Turns source rows into output rows, first across and then, if asked, down the image. Builder
// calls append stages in call order and update the running depth, component count and width that
// the next builder reads, so their order decides the result. Run passes a row through the stages,
// each reading the buffer the one before it filled. SetVertical follows the builders; StoreRow
// then copies converted rows into a sliding window from which VerticalRow picks or weighs. Buffers
// are charged to one budget through Reserve before they are allocated. The gray tables stand apart
// from the pipeline.
uint8_t grayTableR[256];
uint8_t grayTableG[256];
uint8_t grayTableB[256];

void InitGrayTables() {
  static std::once_flag filled;
  std::call_once(filled, [] {
    for (int i = 0; i < 256; ++i) {
      grayTableG[i] = uint8_t(i * 0.59 + 0.295);
      grayTableR[i] = uint8_t(i * 0.3 + 0.15);
      // Blue takes what the other two leave, so the three entries add up to i despite truncation:
      // 255 gives 150 + 76 + 29.
      grayTableB[i] = uint8_t(i - grayTableG[i] - grayTableR[i]);
    }
  });
}

namespace {

int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t(7); }

// count 8-bit samples to bits from the most significant one: 1 for 128 and more; a last byte
// that is partly filled is written.
void ThresholdSamples(const uint8_t* input, int64_t count, uint8_t* out) {
  const int64_t whole = count / 8;
  for (int64_t i = 0; i < whole; ++i, input += 8) {
    uint8_t byte = 0;
    for (int b = 0; b < 8; ++b) byte = uint8_t(byte << 1 | (input[b] >= 128));
    out[i] = byte;
  }
  const int rest = int(count % 8);
  if (rest) {
    uint8_t byte = 0;
    // The remaining bits fill the byte from the top; its unused low bits stay 0.
    for (int b = 0; b < rest; ++b) byte |= uint8_t((input[b] >= 128) << (7 - b));
    out[whole] = byte;
  }
}


// The range of each component as the colour space states it (what /Decode maps onto), and the
// range the 8-bit samples after the lookup stand for (what the colour stage reads: Lab's a and b
// as Little CMS's 16-bit Lab encodes them).
void ComponentRanges(const PDFOBJ& space, int components, std::vector<double>* stated,
                     std::vector<double>* encoded) {
  stated->assign(size_t(2 * components), 0);
  for (int c = 0; c < components; ++c) (*stated)[size_t(2 * c + 1)] = 1;
  PDFOBJ value = space;
  value.Deref();
  const int64_t family = ColorFamily(space);
  if (family == N_Lab && components == 3) {
    PDFOBJ dict = value.GetAt(1);
    PDFOBJ range = dict.DictGet(Atom(N_Range));
    range.Deref();
    const double ab[4] = {-100, 100, -100, 100};
    *stated = {0, 100, ab[0], ab[1], ab[2], ab[3]};
    if (range.type == OBJ_ARRAY && range.Count() >= 4)
      for (int i = 0; i < 4; ++i) (*stated)[size_t(2 + i)] = NumberAt(range, i);
    *encoded = {0, 100, -128, 127, -128, 127};
    return;
  }
  if (family == N_ICCBased) {
    PDFOBJ range = value.GetAt(1).DictGet(Atom(N_Range));
    range.Deref();
    if (range.type == OBJ_ARRAY && range.Count() >= 2 * components)
      for (int i = 0; i < 2 * components; ++i) (*stated)[size_t(i)] = NumberAt(range, i);
  }
  *encoded = *stated;
}

}  // namespace

IMAGEPIPE::~IMAGEPIPE() = default;

void IMAGEPIPE::SetMemoryBudget(int64_t bytes) {
  budget = std::min(std::max<int64_t>(bytes, 0), ImageMemoryBudget());
  if (used > budget) ThrowLimitCheck();
}

void IMAGEPIPE::Reserve(int64_t bytes) {
  // Comparing with what is left, rather than adding first, cannot overflow. Charges are not given
  // back, so used only grows.
  if (bytes < 0 || bytes > budget - used) ThrowLimitCheck();
  used += bytes;
}

void IMAGEPIPE::Setup(const PDFOBJ& imageValue, int64_t w, int64_t h, int c, int b) {
  if (w < 1 || h < 1 || c < 1 || c > kMaxImageComponents) ThrowRangeCheck();
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) ThrowRangeCheck();
  // At 2^40 pixels of 16 bits a row takes 2^44 bits, which leaves 19 bits of a signed 64-bit
  // product for the component count.
  if (w > (int64_t(1) << 40) || h > (int64_t(1) << 40)) ThrowLimitCheck();
  image = imageValue;
  width = outWidth = currentWidth = w;
  height = outHeight = h;
  components = outComponents = sourceComponents = c;
  bits = outBits = sourceBits = b;
  PDFOBJ dict = image;
  dict.Deref();
  palette = dict.type == OBJ_DICT && ColorFamily(dict.DictGet(Atom(N_ColorSpace))) == N_Indexed;
  // Rows are packed without gaps and padded only at their end: 5 pixels of 3 components at 4 bits
  // are 60 bits, so 8 bytes.
  sourceRowBytes = (int64_t(c) * b * w + 7) / 8;
  Reserve(RoundUp8(sourceRowBytes));
  sourceRow.At(RoundUp8(sourceRowBytes) - 1);
}

// Leaves bits, components and currentWidth alone; the builder changes them after the call, since
// they describe the row the new stage reads. Stages are held by pointer, so the returned reference
// stays valid when more are added, and the builder uses it to fill in the fields its function
// needs.
IMAGESTAGE& IMAGEPIPE::Push(IMAGESTAGEFUNCTION function, int64_t count, int64_t outputSize) {
  const int64_t size = RoundUp8(std::max<int64_t>(outputSize, 1));
  Reserve(size);
  std::unique_ptr<IMAGESTAGE> stage(new IMAGESTAGE);
  stage->output.At(size - 1);
  stage->pipe = this;
  stage->count = count;
  stage->function = function;
  stages.push_back(std::move(stage));
  return *stages.back();
}

void IMAGEPIPE::AddNarrow16To8() {
  if (bits != 16) return;
  const int64_t samples = int64_t(components) * CurrentWidth();
  Push(Narrow16To8, samples, samples);
  bits = 8;
}

void IMAGEPIPE::AddDepthExpand() {
  if (bits == 16) AddNarrow16To8();
  if (bits < 8) {
    const int64_t samples = int64_t(components) * CurrentWidth();
    IMAGESTAGEFUNCTION function = bits == 1 ? Expand1To8 : bits == 2 ? Expand2To8 : Expand4To8;
    // Palette indexes keep their values; other samples are scaled to 0..255.
    IMAGESTAGE& stage = Push(function, samples, samples);
    // The division is exact at each depth: the factor is 255 for 1 bit, 85 for 2 bits and 17 for 4
    // bits.
    stage.scale = palette ? 1 : 255 / ((1 << bits) - 1);
    bits = 8;
  }
  if (outBits != 1) outBits = 8;
}

void IMAGEPIPE::ExpandTo8() {
  if (bits != 8) AddDepthExpand();
}

void IMAGEPIPE::AddDecodeLookup() {
  if (decodeAdded) return;
  // Set before the early returns, so the decision is made once even when no stage results.
  // AddScaleRow may call this again after the caller has.
  decodeAdded = true;
  PDFOBJ dict = image;
  dict.Deref();
  if (dict.type != OBJ_DICT) return;
  // The tables follow the image's own /ColorSpace and /Decode, so this has to run while components
  // is still the source count, before a colour stage changes it.
  const int n = components;
  std::vector<double> stated, encoded;
  const bool imageMask = dict.DictGet(Atom(N_ImageMask)).ResolvedType() == OBJ_BOOL &&
                         dict.DictGet(Atom(N_ImageMask)).u.integer;
  if (!imageMask) {
    ComponentRanges(dict.DictGet(Atom(N_ColorSpace)), n, &stated, &encoded);
  } else {
    stated = encoded = {0, 1};
  }
  // A missing or too short /Decode array leaves the stated range in force.
  std::vector<double> decode = stated;
  PDFOBJ decodeArray = dict.DictGet(Atom(N_Decode));
  decodeArray.Deref();
  if (decodeArray.type == OBJ_ARRAY && decodeArray.Count() >= 2 * n) {
    for (int i = 0; i < 2 * n; ++i) decode[size_t(i)] = NumberAt(decodeArray, i);
  }
  if (palette) {
    // Indexes: the stated range is 0 .. 2^B - 1 of the source depth.
    const double maxIndex = double((1 << std::min(sourceBits, 8)) - 1);
    if (decodeArray.type != OBJ_ARRAY || decodeArray.Count() < 2 * n) return;
    stated = {0, maxIndex};
    encoded = stated;
  }
  std::vector<uint8_t> tables(size_t(256) * size_t(n));
  bool identity = true;
  for (int c = 0; c < n; ++c) {
    const double dmin = decode[size_t(2 * c)], dmax = decode[size_t(2 * c + 1)];
    const double emin = encoded[size_t(2 * c)], emax = encoded[size_t(2 * c + 1)];
    const double statedMax = stated[size_t(2 * c + 1)];
    for (int j = 0; j < 256; ++j) {
      double t;
      if (palette) {
        t = dmin + j * (dmax - dmin) / statedMax;
      } else {
        // j goes to a colour value through /Decode, then back to a byte in the encoded range. With
        // /Decode [1 0] over 0..1, j = 0 gives 255 and j = 255 gives 0.
        const double v = dmin + j / 255.0 * (dmax - dmin);
        t = emax != emin ? (v - emin) / (emax - emin) * 255 : 0;
      }
      const uint8_t entry = ClampSample(t);
      tables[size_t(c) * 256 + size_t(j)] = entry;
      if (entry != j) identity = false;
    }
  }
  if (identity) return;
  // Expansion waits until the tables are known to matter, so an identity mapping does not force
  // packed samples to 8 bits.
  ExpandTo8();
  decodeTables = std::move(tables);
  Reserve(int64_t(decodeTables.size()));
  Push(DecodeLookup, CurrentWidth(), int64_t(n) * CurrentWidth());
}

// The pointer is kept and read on each Run, so the state must outlive the pipeline's use. The
// pipeline has one colorState and one pair of 16-bit buffers, which allows for one colour stage.
// The /Decode lookup is not added here; the caller adds it beforehand.
bool IMAGEPIPE::AddColorTransform(COLORSTATE* state) {
  if (!state || !state->transform || state->inputChannels != components || state->outputChannels < 1 ||
      state->outputChannels > kMaxImageComponents)
    return false;
  ExpandTo8();
  const int64_t w = CurrentWidth();
  colorState = state;
  colorInputSamples = int64_t(state->inputChannels) * w;
  colorOutputSamples = int64_t(state->outputChannels) * w;
  // Two bytes for each 16-bit sample of both buffers.
  Reserve(2 * (colorInputSamples + colorOutputSamples));
  colorInput.At(colorInputSamples - 1);
  colorOutput.At(colorOutputSamples - 1);
  Push(TransformRow, w, colorOutputSamples);
  components = outComponents = state->outputChannels;
  return true;
}

void IMAGEPIPE::AddThreshold() {
  if (bits == 1) return;
  ExpandTo8();
  const int64_t samples = int64_t(components) * CurrentWidth();
  // Samples of all components are packed one after another, eight to a byte, so the row does not
  // start a new byte per component.
  Push(Threshold, samples, (samples + 7) / 8);
  bits = outBits = 1;
}

void IMAGEPIPE::AddScaleRow(int method, int64_t outputWidth) {
  if (method == RESAMPLE_NONE) return;
  outputWidth = std::max<int64_t>(outputWidth, 1);
  const int64_t w = CurrentWidth();
  // Palette images take this path whatever the method: a mean of two indexes would name an
  // unrelated colour.
  if (method == RESAMPLE_SUBSAMPLE || palette) {
    // Nearest works on packed bits or on bytes; other depths are made 8 bits first.
    if (bits != 1) ExpandTo8();
    const int64_t size = bits == 1 ? (int64_t(components) * outputWidth + 7) / 8 : int64_t(components) * outputWidth;
    IMAGESTAGE& stage = Push(ScaleRowNearest, outputWidth, size);
    stage.inputWidth = w;
    // 0 tells ScaleRowNearest to move single bits. It steps one bit per pixel, hence the limit to
    // one component below.
    stage.channels = bits == 1 ? 0 : components;
    if (bits == 1 && components != 1) ThrowRangeCheck();
  } else {
    if (components > kMaxResampleChannels) ThrowRangeCheck();
    ExpandTo8();
    // The lookup has to precede the weighing so that decoded values are mixed. It also relies on
    // samples being whole bytes by now.
    AddDecodeLookup();
    // The stage reads this table from the pipeline at run time, so there is room for one weighted
    // horizontal stage.
    Reserve(horizontal.Build(method, w, outputWidth, budget - used));
    IMAGESTAGE& stage = Push(method == RESAMPLE_BICUBIC ? ScaleRowBicubic : ScaleRowLinear, outputWidth,
                             int64_t(components) * outputWidth);
    stage.inputWidth = w;
    stage.channels = components;
  }
  // Changed last: the stages added above are sized by the old width.
  currentWidth = outWidth = outputWidth;
}

void IMAGEPIPE::SetVertical(int method, int64_t outputHeight, bool threshold) {
  outputHeight = std::max<int64_t>(outputHeight, 1);
  outHeight = outputHeight;
  verticalMethod = palette && method != RESAMPLE_NONE ? RESAMPLE_SUBSAMPLE : method;
  // Fixed here for the whole window, so stages that change the row size must be added before this
  // call.
  storedRowBytes = RowBytes();
  int64_t maxTaps = 1;
  // Weighing treats each stored byte as one sample, so these methods need 8-bit rows, which
  // AddScaleRow leaves when called with the same method.
  if (verticalMethod == RESAMPLE_AVERAGE || verticalMethod == RESAMPLE_BICUBIC) {
    Reserve(vertical.Build(verticalMethod, height, outputHeight, budget - used));
    for (int32_t taps : vertical.taps) maxTaps = std::max<int64_t>(maxTaps, taps);
    Reserve(storedRowBytes * int64_t(sizeof(double)));
    accumulator.assign(size_t(storedRowBytes), 0);
  }
  // One row more than the widest window, so a new row can be stored before the oldest is dropped.
  rowCapacity = maxTaps + 1;
  // Dividing the remaining budget avoids forming a product that could overflow.
  if (storedRowBytes > (budget - used) / rowCapacity) ThrowLimitCheck();
  Reserve(RoundUp8(rowCapacity * storedRowBytes) + RoundUp8(storedRowBytes));
  rowBuffer.At(RoundUp8(rowCapacity * storedRowBytes) - 1);
  verticalOutput.At(RoundUp8(storedRowBytes) - 1);
  rowPointers.assign(size_t(maxTaps), nullptr);
  // Rows already at one bit need no threshold. For the others each stored byte gives one bit.
  thresholdAfterVertical = threshold && bits == 8;
  if (thresholdAfterVertical) {
    const int64_t thresholdBytes = RoundUp8((storedRowBytes + 7) / 8);
    Reserve(thresholdBytes);
    thresholdOutput.At(thresholdBytes - 1);
    outBits = 1;
  }
}

// The result is the last stage's own buffer, overwritten by the next Run, so the caller must use
// or store it first.
const uint8_t* IMAGEPIPE::Run(const uint8_t* row) {
  const uint8_t* input = row;
  for (auto& stage : stages) {
    stage->function(*stage, input);
    input = stage->output.ptr;
  }
  return input;
}

int64_t IMAGEPIPE::RowBytes() const { return (int64_t(components) * bits * CurrentWidth() + 7) / 8; }

// Differs from RowBytes when the threshold comes after vertical resampling: the stages then still
// deliver 8-bit rows while the output has 1 bit per sample.
int64_t IMAGEPIPE::OutputRowBytes() const { return (int64_t(outBits) * outComponents * outWidth + 7) / 8; }

int64_t IMAGEPIPE::WindowStart(int64_t k) const {
  if (verticalMethod == RESAMPLE_AVERAGE || verticalMethod == RESAMPLE_BICUBIC) return vertical.first[size_t(k)];
  return NearestSourceIndex(k, height, outHeight);
}

void IMAGEPIPE::StoreRow(int64_t j, const uint8_t* row) {
  // A capacity of 0 means SetVertical has not been called. Rows must arrive without gaps because a
  // row's place in the window follows from its number.
  if (j != rowsRead || j >= height || rowCapacity == 0) ThrowRangeCheck();
  ++rowsRead;
  // Rows after the last output are counted but not kept.
  if (nextOutput >= outHeight) return;
  // Rows before the next output's window are no longer needed.
  const int64_t keepFrom = std::min(WindowStart(nextOutput), j);
  if (keepFrom > firstBuffered) {
    const int64_t drop = std::min(keepFrom - firstBuffered, rowsHeld);
    std::memmove(rowBuffer.ptr, rowBuffer.ptr + drop * storedRowBytes, size_t((rowsHeld - drop) * storedRowBytes));
    rowsHeld -= drop;
    firstBuffered += drop;
  }
  if (rowsHeld == 0) firstBuffered = j;
  if (rowsHeld >= rowCapacity) ThrowRangeCheck();
  std::memcpy(rowBuffer.ptr + rowsHeld * storedRowBytes, row, size_t(storedRowBytes));
  ++rowsHeld;
}

// Drops rows before first and points rowPointers at first..last. The pointers hold until the
// window moves again. A row already dropped, not yet stored, or a span longer than the widest
// window is refused.
void IMAGEPIPE::BufferRows(int64_t first, int64_t last) {
  if (first > firstBuffered) {
    const int64_t drop = std::min(first - firstBuffered, rowsHeld);
    std::memmove(rowBuffer.ptr, rowBuffer.ptr + drop * storedRowBytes, size_t((rowsHeld - drop) * storedRowBytes));
    rowsHeld -= drop;
    firstBuffered += drop;
  }
  if (first < firstBuffered || last >= firstBuffered + rowsHeld || last - first + 1 > int64_t(rowPointers.size()))
    ThrowRangeCheck();
  for (int64_t r = first; r <= last; ++r)
    rowPointers[size_t(r - first)] = rowBuffer.ptr + (r - firstBuffered) * storedRowBytes;
}

const uint8_t* IMAGEPIPE::ScaleRowsLinear(int64_t k) {
  const int64_t lo = vertical.first[size_t(k)], hi = lo + vertical.taps[size_t(k)] - 1;
  // Null asks the caller to store more rows; nothing has been dropped or advanced, so the same k
  // can be asked for again.
  if (hi >= rowsRead) return nullptr;
  BufferRows(lo, hi);
  ResampleColumns(vertical, k, rowPointers.data(), storedRowBytes, accumulator.data(), verticalOutput.ptr);
  return verticalOutput.ptr;
}

// The kernel is already in the weights that SetVertical built, so both methods share the same
// summing.
const uint8_t* IMAGEPIPE::ScaleRowsBicubic(int64_t k) { return ScaleRowsLinear(k); }

const uint8_t* IMAGEPIPE::ScaleRowsNearest(int64_t k) {
  const int64_t source = NearestSourceIndex(k, height, outHeight);
  if (source >= rowsRead) return nullptr;
  BufferRows(source, source);
  // Copied out so that the returned row survives the window moving on the next StoreRow.
  std::memcpy(verticalOutput.ptr, rowPointers[0], size_t(storedRowBytes));
  return verticalOutput.ptr;
}

const uint8_t* IMAGEPIPE::VerticalRow(int64_t k) {
  if (k < 0 || k >= outHeight || rowCapacity == 0) ThrowRangeCheck();
  const uint8_t* row = verticalMethod == RESAMPLE_AVERAGE   ? ScaleRowsLinear(k)
                       : verticalMethod == RESAMPLE_BICUBIC ? ScaleRowsBicubic(k)
                                                            : ScaleRowsNearest(k);
  if (!row) return nullptr;
  // Advanced only after a row was made. StoreRow takes this as leave to drop rows that only
  // earlier outputs needed, so outputs should be asked for in ascending order. When enlarging, one
  // stored row can complete several outputs.
  nextOutput = k + 1;
  if (!thresholdAfterVertical) return row;
  ThresholdSamples(row, storedRowBytes, thresholdOutput.ptr);
  return thresholdOutput.ptr;
}

bool IMAGEPIPE::TakeRow(int64_t j) {
  if (!rowStepStarted) {
    // The step is fixed at the first call, so outHeight must be final by then and not exceed
    // height, as each row is offered once. For 10 rows to 4 the rows taken are 1, 3, 6 and 8.
    rowStep.Start(height, outHeight);
    rowStepStarted = true;
  }
  if (j != rowStep.index) return false;
  rowStep.Next();
  return true;
}

void IMAGEPIPE::Narrow16To8(IMAGESTAGE& stage, const uint8_t* input) {
  uint8_t* out = stage.output.ptr;
  // Samples have their high byte first; the low byte is dropped, so 0x12FF becomes 0x12.
  for (int64_t i = 0; i < stage.count; ++i) out[i] = input[2 * i];
}

void IMAGEPIPE::Threshold(IMAGESTAGE& stage, const uint8_t* input) {
  ThresholdSamples(input, stage.count, stage.output.ptr);
}

namespace {

template <int Bits>
void ExpandSamples(IMAGESTAGE& stage, const uint8_t* input) {
  constexpr int perByte = 8 / Bits;
  constexpr int mask = (1 << Bits) - 1;
  uint8_t* out = stage.output.ptr;
  // Whole bytes are expanded, so up to perByte - 1 samples past count are written. Push rounds the
  // buffer up to 8 bytes to hold them: 9 one-bit samples write 16.
  const int64_t bytes = (stage.count + perByte - 1) / perByte;
  const int scale = stage.scale;
  for (int64_t i = 0; i < bytes; ++i) {
    const int byte = input[i];
    // The leftmost sample sits in the highest bits: at 2 bits with scale 85, 0x1B gives 0, 85,
    // 170, 255.
    for (int s = 0; s < perByte; ++s) *out++ = uint8_t(((byte >> (8 - Bits * (s + 1))) & mask) * scale);
  }
}

}  // namespace

void IMAGEPIPE::Expand1To8(IMAGESTAGE& stage, const uint8_t* input) { ExpandSamples<1>(stage, input); }
void IMAGEPIPE::Expand2To8(IMAGESTAGE& stage, const uint8_t* input) { ExpandSamples<2>(stage, input); }
void IMAGEPIPE::Expand4To8(IMAGESTAGE& stage, const uint8_t* input) { ExpandSamples<4>(stage, input); }

void IMAGEPIPE::DecodeLookup(IMAGESTAGE& stage, const uint8_t* input) {
  const int n = stage.pipe->components;
  const uint8_t* tables = stage.pipe->decodeTables.data();
  uint8_t* out = stage.output.ptr;
  const int64_t pixels = stage.count;
  for (int64_t p = 0; p < pixels; ++p)
    for (int c = 0; c < n; ++c, ++input, ++out) *out = tables[c * 256 + *input];
}

void IMAGEPIPE::TransformRow(IMAGESTAGE& stage, const uint8_t* input) {
  IMAGEPIPE& pipe = *stage.pipe;
  uint16_t* in16 = pipe.colorInput.ptr;
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and the high byte
  // taken below undoes it exactly. The transform must read and write 16-bit samples, and its count
  // is in pixels.
  for (int64_t i = 0; i < pipe.colorInputSamples; ++i) in16[i] = uint16_t(input[i] * 257);
  cmsDoTransform(pipe.colorState->transform, in16, pipe.colorOutput.ptr, cmsUInt32Number(stage.count));
  const uint16_t* out16 = pipe.colorOutput.ptr;
  uint8_t* out = stage.output.ptr;
  for (int64_t i = 0; i < pipe.colorOutputSamples; ++i) out[i] = uint8_t(out16[i] >> 8);
}

void IMAGEPIPE::ScaleRowNearest(IMAGESTAGE& stage, const uint8_t* input) {
  NEARESTSTEP step;
  step.Start(stage.inputWidth, stage.count);
  uint8_t* out = stage.output.ptr;
  if (stage.channels == 0) {
    // Bits are only ORed in below, so those of the previous row have to be cleared first.
    std::memset(out, 0, size_t((stage.count + 7) / 8));
    for (int64_t x = 0; x < stage.count; ++x, step.Next()) {
      const int bit = (input[step.index >> 3] >> (7 - (step.index & 7))) & 1;
      out[x >> 3] |= uint8_t(bit << (7 - (x & 7)));
    }
    return;
  }
  const int n = stage.channels;
  for (int64_t x = 0; x < stage.count; ++x, step.Next()) {
    const uint8_t* pixel = input + step.index * n;
    for (int c = 0; c < n; ++c) *out++ = pixel[c];
  }
}

// Does the same as the bicubic stage; the methods differ in the table AddScaleRow built.
void IMAGEPIPE::ScaleRowLinear(IMAGESTAGE& stage, const uint8_t* input) {
  ResampleRow(stage.pipe->horizontal, input, stage.channels, stage.output.ptr);
}

void IMAGEPIPE::ScaleRowBicubic(IMAGESTAGE& stage, const uint8_t* input) {
  ResampleRow(stage.pipe->horizontal, input, stage.channels, stage.output.ptr);
}
