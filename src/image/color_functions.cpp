// Functions converted for the current transform, and the packed-sample reader and writer that
// sampled functions and mesh shadings share.
#include "image/color_functions.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/writer_serializer.h"
#include "image/color_cache.h"
#include "image/color_spaces.h"
#include "image/image_limits.h"
#include "image/image_state.h"

namespace {

// PostScript appended to a calculator function: its outputs, left on the stack, become the
// target's components. RGB to gray is the luminance of the gamma-2.2 components encoded with the
// gamma of the gray target; CMYK to gray multiplies the grays the transform gives each ink (see
// CmykToGraySnippet); to CMYK the inks are the complements.
const char kRgbToGray[] =
    " abs 2.2 exp 0.0722 mul exch abs 2.2 exp 0.7152 mul add exch abs 2.2 exp 0.2126 mul add 0.45454545 exp";
const char kRgbToCmyk[] = " 1 exch sub 3 1 roll 1 exch sub 3 1 roll 1 exch sub 3 1 roll 0";
const char kGrayToCmyk[] = " 1 exch sub 0 0 0 4 -1 roll";

// A /Size product beyond this is cut: the data ends long before.
constexpr int64_t kMaxSampleCount = int64_t(1) << 40;

COLORSTATE& State(PDFDOC* doc) { return ImageState(doc).imageColor; }

bool IsNumber(const PDFOBJ& value) {
  const int type = value.ResolvedType();
  return type == OBJ_INT || type == OBJ_INT2 || type == OBJ_REAL;
}

// The element count of an array of numbers only, else -1 (also when absent).
int NumberCount(const PDFOBJ& value) {
  PDFOBJ array = value;
  if (array.Deref() != OBJ_ARRAY) return -1;
  const int count = array.Count();
  for (int i = 0; i < count; ++i)
    if (!IsNumber(array.GetAt(i))) return -1;
  return count;
}

bool ValidSampleDepth(int bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32:
      return true;
    default:
      return false;
  }
}

PDFOBJ UnitRanges(int m) {
  PDFOBJ ranges;
  ranges.InitArray(2 * m);
  for (int i = 0; i < 2 * m; ++i) {
    PDFOBJ number;
    number.SetReal(i % 2);
    ranges.SetAt(i, number);
  }
  return ranges;
}

// The snippet for m outputs from a /Range of r entries, or null when none is needed; *known is
// false when no formula covers the case.
// gray = (1 - w0 c)(1 - w1 m)(1 - w2 y)(1 - w3 k), w the darkening the transform gives each ink
// alone at full strength: within a few 1/255 of the transform for single inks and their tints.
std::string CmykToGraySnippet(PDFDOC* doc) {
  COLORSTATE& state = State(doc);
  double weight[4];
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) state.input[k] = k == i ? 1 : 0;
    state.Convert();
    weight[i] = 1 - state.output[0];
  }
  char text[192];
  snprintf(text, sizeof text,
           " 1 exch %.4f mul sub exch 1 exch %.4f mul sub mul exch 1 exch %.4f mul sub mul exch 1 exch %.4f mul sub mul",
           weight[3], weight[2], weight[1], weight[0]);
  return text;
}

// The snippet for m outputs from a /Range of r entries (empty when none is needed); *known is
// false when no formula covers the case.
std::string CalculatorSnippet(PDFDOC* doc, int m, int r, int n, bool lab, bool* known) {
  *known = !lab && r == 2 * n;
  if (!*known) return std::string();
  if (m == 1) {
    if (r == 6) return kRgbToGray;
    if (r == 8) return CmykToGraySnippet(doc);
    *known = r == 2;
    return std::string();
  }
  if (m == 4) {
    if (r == 6) return kRgbToCmyk;
    if (r == 2) return kGrayToCmyk;
    *known = r == 8;
    return std::string();
  }
  *known = false;
  return std::string();
}

bool ConvertibleAt(PDFDOC* doc, const PDFOBJ& function, int depth) {
  COLORSTATE& state = State(doc);
  if (!state.transform || depth > kMaxFunctionNesting) return false;
  PDFOBJ dict = function;
  if (dict.Deref() != OBJ_DICT) return false;
  if (WasConverted(doc, dict)) return true;
  const int n = state.inputChannels, m = state.outputChannels;
  switch (dict.DictGetInt(Atom(N_FunctionType), -1)) {
    case 0: {
      if (!dict.IsStream() || NumberCount(dict.DictGet(Atom(N_Range))) != 2 * n) return false;
      if (!ValidSampleDepth(dict.DictGetInt(Atom(N_BitsPerSample), 0))) return false;
      const PDFOBJ decode = dict.DictGet(Atom(N_Decode));
      if (decode.type != OBJ_NULL && NumberCount(decode) < 2 * n) return false;
      PDFOBJ size = dict.DictGet(Atom(N_Size));
      if (size.Deref() != OBJ_ARRAY || size.Count() < 1) return false;
      for (int i = 0; i < size.Count(); ++i)
        if (size.GetAt(i).GetIntOr(0) < 1) return false;
      return true;
    }
    case 2: {
      const PDFOBJ c0 = dict.DictGet(Atom(N_C0)), c1 = dict.DictGet(Atom(N_C1));
      const bool c0Fits = c0.type == OBJ_NULL ? n == 1 : NumberCount(c0) == n;
      const bool c1Fits = c1.type == OBJ_NULL ? n == 1 : NumberCount(c1) == n;
      return c0Fits && c1Fits && n <= 4;
    }
    case 3: {
      PDFOBJ parts = dict.DictGet(Atom(N_Functions));
      if (parts.Deref() != OBJ_ARRAY || parts.Count() < 1) return false;
      for (int i = 0; i < parts.Count(); ++i)
        if (!ConvertibleAt(doc, parts.GetAt(i), depth + 1)) return false;
      return true;
    }
    case 4: {
      if (!dict.IsStream()) return false;
      bool known = false;
      CalculatorSnippet(doc, m, NumberCount(dict.DictGet(Atom(N_Range))), n, state.lab != 0, &known);
      return known;
    }
    default:
      return false;
  }
}

// Type 2: a missing /C0 or /C1 of a one-input transform is the default [0] or [1] made explicit.
void ConvertExponential(PDFDOC* doc, PDFOBJ& dict) {
  const PredefinedName keys[2] = {N_C0, N_C1};
  for (int i = 0; i < 2; ++i) {
    if (dict.DictGet(Atom(keys[i])).type == OBJ_NULL) {
      PDFOBJ value;
      value.InitArray(1);
      value.SetAt(0, IntObject(i));
      dict.DictPut(Atom(keys[i]), value);
    }
    ConvertColorEntry(doc, dict, Atom(keys[i]));
  }
}

// Type 0: every sample's n outputs decoded, converted and written as m codes of the same depth.
void ConvertSampled(PDFDOC* doc, PDFOBJ& dict) {
  COLORSTATE& state = State(doc);
  const int n = state.inputChannels, m = state.outputChannels;
  const int bits = dict.DictGetInt(Atom(N_BitsPerSample), 0);
  double minimum[4], step[4];
  PDFOBJ decode = dict.DictGet(Atom(N_Decode));
  if (NumberCount(decode) < 2 * n) decode = dict.DictGet(Atom(N_Range));
  if (!ReadDecodePairs(decode, n, 0, 0, bits, minimum, step)) ThrowTypeCheck();
  PDFOBJ size = dict.DictGet(Atom(N_Size));
  size.Deref();
  int64_t total = 1;
  for (int i = 0; i < size.Count(); ++i) total = std::min(total * size.GetAt(i).GetIntOr(1), kMaxSampleCount);

  DECODEDDATA decoded(dict);
  PACKEDSAMPLES samples(decoded.data);
  for (int64_t i = 0; i < total; ++i) {
    bool ended = false;
    for (int k = 0; k < n && !ended; ++k) {
      const int64_t code = samples.ReadBits(bits);
      if (code < 0) ended = true;
      else state.input[k] = minimum[k] + double(code) * step[k];
    }
    if (ended) break;
    WriteConvertedComponents(doc, samples, bits);
  }
  FlateCompressStream(dict, samples.Take(), 0);
  dict.DictPut(Atom(N_Decode), UnitRanges(m));
}

void ConvertCalculator(PDFDOC* doc, PDFOBJ& dict) {
  COLORSTATE& state = State(doc);
  bool known = false;
  const std::string snippet = CalculatorSnippet(doc, state.outputChannels, NumberCount(dict.DictGet(Atom(N_Range))),
                                                state.inputChannels, state.lab != 0, &known);
  if (!snippet.empty()) AppendCalculatorCode(dict, snippet.c_str());
}

void ConvertAt(PDFDOC* doc, const PDFOBJ& function, int depth) {
  if (depth > kMaxFunctionNesting) return;
  PDFOBJ dict = function;
  if (dict.Deref() != OBJ_DICT || !RecordConverted(doc, dict)) return;
  switch (dict.DictGetInt(Atom(N_FunctionType), -1)) {
    case 0:
      ConvertSampled(doc, dict);
      break;
    case 2:
      ConvertExponential(doc, dict);
      break;
    case 3: {
      PDFOBJ parts = dict.DictGet(Atom(N_Functions));
      parts.Deref();
      for (int i = 0; i < parts.Count(); ++i) ConvertAt(doc, parts.GetAt(i), depth + 1);
      break;
    }
    case 4:
      ConvertCalculator(doc, dict);
      break;
    default:
      return;
  }
  const int m = State(doc).outputChannels;
  PDFOBJ range = dict.DictGet(Atom(N_Range));
  if (range.Deref() == OBJ_ARRAY && range.Count() != 2 * m) dict.DictPut(Atom(N_Range), UnitRanges(m));
}

}  // namespace

bool FunctionConvertible(PDFDOC* doc, const PDFOBJ& function) { return ConvertibleAt(doc, function, 0); }

void ConvertFunction(PDFDOC* doc, const PDFOBJ& function) { ConvertAt(doc, function, 0); }

void AppendCalculatorCode(const PDFOBJ& function, const char* text) {
  std::string code;
  {
    DECODEDDATA decoded(function);
    char chunk[4096];
    int64_t got;
    while (decoded.data && (got = decoded.data->Read(chunk, sizeof chunk)) > 0) {
      code.append(chunk, size_t(got));
      if (int64_t(code.size()) > kMaxCalculatorBytes) ThrowLimitCheck();
    }
  }
  const size_t brace = code.rfind('}');
  std::unique_ptr<PDFOSTREAM> out(new PDFOSTREAM);
  if (brace == std::string::npos) {
    out->Write(code.data(), int64_t(code.size()));
  } else {
    out->Write(code.data(), int64_t(brace));
    out->WriteString(text);
    out->WriteString("}");
  }
  FlateCompressStream(function, out.release(), 0);
}

DECODEDDATA::DECODEDDATA(const PDFOBJ& stream) : data(OpenStream(1, stream)) {}

DECODEDDATA::~DECODEDDATA() {
  try {
    CloseAndDeleteFilter(&data);
  } catch (ZARVOL_RETURN_CODE) {
    delete data;
  }
}

PACKEDSAMPLES::PACKEDSAMPLES(FILTER* data) : source(data), out(new PDFOSTREAM) { writer.out = out; }

PACKEDSAMPLES::~PACKEDSAMPLES() { delete out; }

int64_t PACKEDSAMPLES::ReadBits(int n) {
  uint64_t value = 0;
  while (n > 0) {
    if (bitsLeft == 0) {
      const int next = source ? source->GetByte() : -1;
      if (next < 0) return -1;
      byte = uint32_t(next);
      bitsLeft = 8;
    }
    const int take = std::min(n, bitsLeft);
    value = value << take | ((byte >> (bitsLeft - take)) & ((1u << take) - 1));
    bitsLeft -= take;
    n -= take;
  }
  return int64_t(value);
}

void PACKEDSAMPLES::WriteBits(int n, uint32_t value) {
  // BitWriterPut takes up to 32 bits; wide values go in two pieces so no shift reaches 32.
  if (n > 16) {
    BitWriterPut(writer, n - 16, int32_t(value >> 16));
    n = 16;
  }
  BitWriterPut(writer, n, int32_t(value & 0xFFFF));
}

PDFOSTREAM* PACKEDSAMPLES::Take() {
  BitWriterAlign(writer);
  PDFOSTREAM* taken = out;
  out = nullptr;
  writer.out = nullptr;
  return taken;
}

uint32_t MaxCode(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1; }

bool ReadDecodePairs(const PDFOBJ& value, int pairs, int coordinatePairs, int coordinateBits, int bits,
                     double* minimum, double* step) {
  PDFOBJ array = value;
  if (array.Deref() != OBJ_ARRAY || NumberCount(array) < 2 * pairs) return false;
  for (int i = 0; i < pairs; ++i) {
    const double low = array.GetAt(2 * i).GetReal(), high = array.GetAt(2 * i + 1).GetReal();
    minimum[i] = low;
    step[i] = (high - low) / double(MaxCode(i < coordinatePairs ? coordinateBits : bits));
  }
  return true;
}

void WriteConvertedComponents(PDFDOC* doc, PACKEDSAMPLES& samples, int bits) {
  COLORSTATE& state = State(doc);
  state.NormaliseLabInput();
  state.Convert();
  const double top = double(MaxCode(bits));
  for (int k = 0; k < state.outputChannels && k < 4; ++k) {
    const double code = std::floor(top * state.output[k] + 0.5);
    samples.WriteBits(bits, uint32_t(code < 0 ? 0 : code > top ? top : code));
  }
}
