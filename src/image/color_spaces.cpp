// Colour spaces, Indexed palettes and colour arrays converted to the colour target.
#include "image/color_spaces.h"

#include "image/value_utils.h"

#include <cmath>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/color_cache.h"
#include "image/color_functions.h"
#include "image/image_state.h"

namespace {

// The gray target; MakeGrayTargetProfile builds the same space as DeviceGray's profile.
const char kGrayTargetText[] = "[/CalGray<</WhitePoint[0.9505 1 1.089]/Gamma 2.2>>]";
// The numbers of kGrayTargetText again. The two must agree, or IsGrayTargetCalGray would not
// recognise the space this code writes and a second pass would convert it again.
constexpr double kGrayTargetWhite[3] = {0.9505, 1, 1.089};
constexpr double kGrayTargetGamma = 2.2;
// Numbers read back from a file compare equal within this.
constexpr double kSameNumber = 1e-4;

// Integers count as well as reals, so a white point written with 1 matches 1.0; a value of another
// type is simply not near.
bool NumberNear(const PDFOBJ& value, double expected) {
  PDFOBJ number = value;
  const int type = number.Deref();
  if (type != OBJ_INT && type != OBJ_INT2 && type != OBJ_REAL) return false;
  return std::fabs(number.GetReal() - expected) <= kSameNumber;
}

// [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>] with no other black point than 0 0 0.
bool IsGrayTargetCalGray(const PDFOBJ& array) {
  if (array.Count() != 2 || !PDFOBJ::IsName(array.GetAt(0), Atom(N_CalGray))) return false;
  PDFOBJ dict = array.GetAt(1);
  if (dict.Deref() != OBJ_DICT) return false;
  PDFOBJ white = dict.DictGet(Atom(N_WhitePoint));
  if (white.Deref() != OBJ_ARRAY || white.Count() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!NumberNear(white.GetAt(i), kGrayTargetWhite[i])) return false;
  if (!NumberNear(dict.DictGet(Atom(N_Gamma)), kGrayTargetGamma)) return false;
  PDFOBJ black = dict.DictGet(Atom(N_BlackPoint));
  // A missing /BlackPoint means 0 0 0 by default, so it matches too.
  if (black.Deref() == OBJ_NULL) return true;
  if (black.type != OBJ_ARRAY || black.Count() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!NumberNear(black.GetAt(i), 0)) return false;
  return true;
}

bool IsSpecialFamily(int64_t family) { return family == N_Separation || family == N_DeviceN; }

COLORSTATE& State(PDFDOC* doc) { return ImageState(doc).imageColor; }

double NumberOf(const PDFOBJ& value) {
  PDFOBJ number = value;
  const int type = number.Deref();
  if (type != OBJ_INT && type != OBJ_INT2 && type != OBJ_REAL) ThrowTypeCheck();
  return number.GetReal();
}

double Clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

void Note(const char* what, const PDFOBJ& value) {
  LogPrintf("INFO: %s left as it is: %s\n", what, value.DebugText());
}

void ConvertSpecial(PDFDOC* doc, PDFOBJ& array, int depth);
void ConvertIndexed(PDFDOC* doc, PDFOBJ& array, int depth);
void ConvertAt(PDFDOC* doc, const PDFOBJ& space, int depth);

// Element 2 is the alternate space and element 3 the tint transform, whose results are colours in
// that alternate. The two change together or not at all; otherwise the function would deliver
// components of the wrong space.
void ConvertSpecial(PDFDOC* doc, PDFOBJ& array, int depth) {
  if (array.Count() < 3) ThrowRangeCheck();
  const PDFOBJ alternate = array.GetAt(2);
  const bool cmyk = ColorTargetIsCmyk(doc);
  // A gray alternate already draws the target in gray mode; in CMYK mode it is allowed as it is.
  const bool alreadyTarget = IsTargetSpace(doc, alternate) || (cmyk && ColorSpaceComponents(alternate) == 1);
  if (!alreadyTarget && array.Count() >= 4) {
    COLORSTATE& state = State(doc);
    const PDFOBJ tint = array.GetAt(3);
    if (!state.SetSpace(alternate)) {
      Note("Colour space without a transform for its alternate", array);
    } else if (!FunctionConvertible(doc, tint)) {
      Note("Colour space whose tint transform cannot be converted", array);
    } else {
      // Relies on the transform from the alternate that SetSpace has just made current.
      ConvertFunction(doc, tint);
      array.SetAt(2, ConvertedSpaceValue(doc));
    }
  }
  // Element 4 is the attributes dictionary of a DeviceN space. Its /Colorants are visited even
  // when the alternate was left alone, and only after it, since converting them can replace the
  // current transform.
  if (array.Count() < 5) return;
  PDFOBJ colorants = array.GetAt(4).DictGet(Atom(N_Colorants));
  if (colorants.Deref() != OBJ_DICT) return;
  // Walks the slots of the dictionary body by index; empty ones read as null and are skipped.
  const int slots = colorants.DictBody()->slotCount;
  for (int i = 0; i < slots; ++i) {
    PDFOBJ entry = colorants.GetAt(i);
    if (entry.type != OBJ_NULL) ConvertAt(doc, entry, depth + 1);
  }
}

// The lookup holds colours of the base space, so base and lookup are replaced as a pair. Every
// early return comes before the first SetAt and leaves both as they were.
void ConvertIndexed(PDFDOC* doc, PDFOBJ& array, int depth) {
  if (array.Count() < 4) return;
  const PDFOBJ base = array.GetAt(1);
  if (IsSpecialFamily(ColorFamily(base))) {
    // The lookup holds tint values: the base converts.
    ConvertAt(doc, base, depth + 1);
    return;
  }
  const bool cmyk = ColorTargetIsCmyk(doc);
  // In gray mode a base with a single component is left alone, even when it is not the gray target
  // itself; in CMYK mode such a base is converted.
  if (IsTargetSpace(doc, base) || (!cmyk && ColorSpaceComponents(base) <= 1)) return;
  const double hivalNumber = NumberOf(array.GetAt(2));
  // Written as a negated range test so that a NaN is refused as well.
  if (!(hivalNumber >= 0 && hivalNumber <= 255)) {
    Note("Indexed space with hival outside 0..255", array);
    return;
  }
  const int hival = int(hivalNumber);
  COLORSTATE& state = State(doc);
  if (!state.SetSpace(base)) {
    Note("Indexed space without a transform for its base", array);
    return;
  }
  std::string lookup;
  // One byte per component and entry: hival 255 over an RGB base asks for 256 x 3 = 768 bytes.
  const int64_t wanted = int64_t(hival + 1) * state.inputChannels;
  if (!ReadIndexedLookup(array.GetAt(3), wanted, &lookup)) {
    Note("Indexed space without a lookup string or stream", array);
    return;
  }
  PDFOBJ converted =
      ConvertIndexedPalette(doc, hival, reinterpret_cast<const uint8_t*>(lookup.data()), int64_t(lookup.size()));
  if (converted.type == OBJ_NULL) return;
  array.SetAt(1, ConvertedSpaceValue(doc));
  array.SetAt(3, converted);
}

// Only the underlying space of an uncoloured pattern is replaced here; the colour components
// themselves stand in the content stream.
void ConvertPatternBase(PDFDOC* doc, PDFOBJ& array) {
  const PDFOBJ base = array.GetAt(1);
  if (IsTargetSpace(doc, base)) return;
  // The components in the content convert through the base's transform; without one both stay.
  if (!State(doc).SetSpace(base)) {
    Note("Pattern space without a transform for its base", array);
    return;
  }
  array.SetAt(1, ConvertedSpaceValue(doc));
}

// Picks the conversion by the family name in element 0. Names, and arrays of other families such
// as ICCBased, pass through untouched.
void ConvertAt(PDFDOC* doc, const PDFOBJ& space, int depth) {
  // Bounds the recursion through Indexed bases and /Colorants entries.
  if (depth > kMaxColorSpaceNesting) return;
  PDFOBJ array = space;
  if (array.Deref() != OBJ_ARRAY || array.Count() < 1) return;
  const int64_t family = array.GetAt(0).NameSerial();
  if (family == N_Separation || family == N_DeviceN) {
    if (array.Count() < 3) ThrowRangeCheck();
    // Recording before converting means a space that refers back to itself is not entered twice,
    // and one left as it is does not get a second try in the same pass.
    if (!RecordConverted(doc, array)) return;
    ConvertSpecial(doc, array, depth);
  } else if (family == N_Indexed || family == N_I) {
    if (!RecordConverted(doc, array)) return;
    ConvertIndexed(doc, array, depth);
  } else if (family == N_Pattern && array.Count() >= 2) {
    if (!RecordConverted(doc, array)) return;
    ConvertPatternBase(doc, array);
  }
}

}  // namespace

// The space is parsed from its text once, taken off the operand stack and kept as an indirect
// object, so converted objects refer to one shared space. The PDF/X-1a test comes first and never
// fills the cache.
PDFOBJ GrayTargetSpace(PDFDOC* doc) {
  if (doc->profile.pdfX1a) return NameObject(Atom(N_DeviceGray));
  PDFOBJ& cached = ImageState(doc).grayTarget;
  if (cached.type == OBJ_NULL) {
    doc->ParseText(kGrayTargetText);
    PDFOBJ space;
    OPSTACK::PopInto(space);
    doc->NewIndirectObject(cached, space);
  }
  return cached;
}

bool ColorTargetIsCmyk(PDFDOC* doc) { return PDFOBJ::IsName(State(doc).target, Atom(N_DeviceCMYK)); }

PDFOBJ ConvertedSpaceValue(PDFDOC* doc) {
  return ColorTargetIsCmyk(doc) ? NameObject(Atom(N_DeviceCMYK)) : GrayTargetSpace(doc);
}

bool IsTargetSpace(PDFDOC* doc, const PDFOBJ& space) {
  PDFOBJ value = space;
  const int type = value.Deref();
  if (type != OBJ_NAME && type != OBJ_ARRAY) return false;
  const int64_t family = ColorFamily(value);
  if (ColorTargetIsCmyk(doc)) return family == N_DeviceCMYK || family == N_CMYK;
  // The device space may be a plain name or a one-element array such as [/DeviceGray].
  if (family == N_DeviceGray || family == N_G) return type == OBJ_NAME || value.Count() == 1;
  return type == OBJ_ARRAY && IsGrayTargetCalGray(value);
}

void ConvertColorSpace(PDFDOC* doc, const PDFOBJ& space) { ConvertAt(doc, space, 0); }

// Fewer than limit bytes is still success; the caller compares the length itself. False is kept
// for a value of the wrong type.
bool ReadIndexedLookup(const PDFOBJ& lookupValue, int64_t limit, std::string* bytes) {
  PDFOBJ lookup = lookupValue;
  const int type = lookup.Deref();
  bytes->clear();
  if (type == OBJ_STRING) {
    const PDFSTRING* string = lookup.u.string;
    bytes->assign(string->bytes, size_t(std::min<int64_t>(string->length, limit)));
    return true;
  }
  if (type != OBJ_DICT || !lookup.IsStream()) return false;
  DECODEDDATA decoded(lookup);
  // A stream that yields no decoder counts as an empty lookup, so its palette entries all read as
  // 0.
  if (!decoded.data) return true;
  bytes->resize(size_t(limit));
  const int64_t got = limit > 0 ? decoded.data->Read(&(*bytes)[0], limit) : 0;
  // Trims to the bytes actually read; a negative result from Read counts as none.
  bytes->resize(size_t(got < 0 ? 0 : got));
  return true;
}

// Expects SetSpace to have been called for the base space, as the channel counts come from the
// colour state.
PDFOBJ ConvertIndexedPalette(PDFDOC* doc, int hival, const uint8_t* lookup, int64_t length) {
  COLORSTATE& state = State(doc);
  if (!state.transform || hival < 0 || hival > 255) return PDFOBJ();
  const int n = state.inputChannels, m = state.outputChannels;
  // The fixed in and out arrays hold cmsMAXCHANNELS values, so larger counts must not reach the
  // loops.
  if (n < 1 || m < 1 || n > cmsMAXCHANNELS || m > cmsMAXCHANNELS) return PDFOBJ();
  const int64_t entries = hival + 1;
  if (length < entries * n) LogPrintf("INFO: Indexed lookup of %lld bytes for %lld entries: the rest reads as 0\n",
                                      static_cast<long long>(length), static_cast<long long>(entries));
  std::vector<uint8_t> converted(size_t(entries * m));
  uint16_t in[cmsMAXCHANNELS] = {};
  uint16_t out[cmsMAXCHANNELS] = {};
  for (int64_t e = 0; e < entries; ++e) {
    for (int k = 0; k < n; ++k) {
      const int64_t at = e * n + k;
      // Multiplying by 257 spreads a byte over the full 16-bit range: 0 stays 0 and 255 becomes
      // 65535. Bytes past the end of the lookup read as 0.
      in[k] = uint16_t((at < length ? lookup[at] : 0) * 257);
    }
    cmsDoTransform(state.transform, in, out, 1);
    // The high byte undoes that widening: 128 x 257 = 32896, and 32896 >> 8 is 128 again.
    for (int k = 0; k < m; ++k) converted[size_t(e * m + k)] = uint8_t(out[k] >> 8);
  }
  PDFOBJ string;
  string.InitString(converted.data(), converted.size());
  return string;
}

// Callers must set the space of the colours first, because the entry itself does not say which
// space it is in.
void ConvertColorEntry(PDFDOC* doc, const PDFOBJ& dictionary, PDFNAME* key) {
  COLORSTATE& state = State(doc);
  if (!state.transform) return;
  PDFOBJ colour = dictionary.DictGet(key);
  if (colour.Deref() != OBJ_ARRAY) return;
  const int count = colour.Count();
  // Checks every element before the length test, so a non-number throws even in an array that
  // would be left alone, and before state.input is touched.
  for (int i = 0; i < count; ++i) NumberOf(colour.GetAt(i));
  if (count != state.inputChannels || count > 4) return;
  for (int i = 0; i < count; ++i) state.input[i] = NumberOf(colour.GetAt(i));
  // Must run between filling the input and Convert, which reads it.
  state.NormaliseLabInput();
  state.Convert();
  const int m = std::min(state.outputChannels, 4);
  PDFOBJ converted;
  converted.InitArray(m);
  for (int i = 0; i < m; ++i) {
    PDFOBJ number;
    number.SetReal(state.output[i]);
    converted.SetAt(i, number);
  }
  PDFOBJ dict = dictionary;
  dict.DictPut(key, converted);
}

// The result keeps three numbers, so it still reads as an RGB colour. The weights add up to 1, so
// running it again on [y y y] gives the same y.
void GrayRgbColorEntry(const PDFOBJ& dictionary, PDFNAME* key) {
  PDFOBJ colour = dictionary.DictGet(key);
  if (colour.Deref() != OBJ_ARRAY) return;
  const int count = colour.Count();
  if (count != 3 && count != 4) return;
  double c[4];
  for (int i = 0; i < count; ++i) c[i] = Clamp01(NumberOf(colour.GetAt(i)));
  // RGB 1 0.5 0 gives 0.3 + 0.295 = 0.595; CMYK 0.5 0 0 0.2 gives 1 - (0.15 + 0.2) = 0.65. The min
  // keeps heavy ink sums from going below 0.
  double y = count == 3 ? 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]
                        : 1 - std::min(1.0, 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2] + c[3]);
  y = std::floor(y * 10000 + 0.5) / 10000;
  PDFOBJ gray;
  gray.InitArray(3);
  for (int i = 0; i < 3; ++i) {
    PDFOBJ number;
    number.SetReal(y);
    gray.SetAt(i, number);
  }
  PDFOBJ dict = dictionary;
  dict.DictPut(key, gray);
}

namespace {

// The address of the body serves as the object's identity, so two references to one array or
// dictionary count as the same object. Other types have no body to record.
const void* BodyOf(const PDFOBJ& value) {
  PDFOBJ resolved = value;
  switch (resolved.Deref()) {
    case OBJ_ARRAY:
      return resolved.u.array;
    case OBJ_DICT:
      return resolved.u.dict;
    default:
      return nullptr;
  }
}

}  // namespace

// Also false for a value that is neither array nor dictionary, so callers that stop on false skip
// those too.
bool RecordConverted(PDFDOC* doc, const PDFOBJ& value) {
  const void* body = BodyOf(value);
  if (!body) return false;
  return ImageState(doc).convertedColors.emplace(body, Resolved(value)).second;
}

bool WasConverted(PDFDOC* doc, const PDFOBJ& value) {
  const void* body = BodyOf(value);
  return body && ImageState(doc).convertedColors.count(body) != 0;
}

// Without this, objects recorded in an earlier pass would be taken as done and skipped.
void ResetColorRecord(PDFDOC* doc) { ImageState(doc).convertedColors.clear(); }
