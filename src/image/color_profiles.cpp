// Profiles from PDF colour-space values: device spaces from built-in profiles or the host's CMYK
// file, calibrated spaces from their dictionaries, ICC-based spaces from their streams.
#include <cmath>
#include <string>

#include "engine/crypt.h"
#include "engine/filter_decode.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "image/color_cache.h"
#include "image/value_utils.h"

namespace {

// The D65 white point of the CalGray that gray conversions write.
constexpr cmsCIEXYZ kD65 = {0.9505, 1.0, 1.089};
constexpr double kGrayTargetGamma = 2.2;

// cmsXYZ2xyY divides by X + Y + Z, so an all-zero triple gives values that are not finite. y must
// be above 0 because turning xyY back into XYZ divides by it.
bool UsableXyY(const cmsCIExyY& xyY) {
  return std::isfinite(xyY.x) && std::isfinite(xyY.y) && std::isfinite(xyY.Y) && xyY.y > 0 && xyY.Y > 0;
}

// A white point; a degenerate one (zero, negative or infinite) counts as D50.
cmsCIExyY WhitePointOf(const PDFOBJ& dictionary) {
  // The fallback covers degenerate numbers only: ReadWhitePoint throws when the value is no array
  // of at least three entries, and that goes on to the caller.
  cmsCIExyY white = ReadWhitePoint(dictionary.DictGet(Atom(N_WhitePoint)), 0);
  return UsableXyY(white) ? white : *cmsD50_xyY();
}

// A gamma: integer or real above 0, else 1.
double GammaOf(const PDFOBJ& value) {
  // An integer such as 2 counts as well as 2.2; a value of another type, 0, a negative or a
  // non-finite number gives 1, a linear curve.
  PDFOBJ gamma = value;
  int type = gamma.Deref();
  if (type != OBJ_INT && type != OBJ_INT2 && type != OBJ_REAL) return 1.0;
  double g = gamma.GetReal();
  return std::isfinite(g) && g > 0 ? g : 1.0;
}

cmsHPROFILE GrayProfile(const cmsCIExyY& white, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  if (!curve) return nullptr;
  cmsHPROFILE profile = cmsCreateGrayProfile(&white, curve);
  // The profile holds its own copy of the curve, so the curve is freed whether or not the profile
  // was made.
  cmsFreeToneCurve(curve);
  return profile;
}

cmsHPROFILE OpenProfileBytes(const std::vector<uint8_t>& bytes) {
  // Little CMS copies the block when it opens a profile for reading, so the caller's vector may go
  // away while the profile is in use.
  return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

std::string Digest(const std::vector<uint8_t>& bytes) {
  MD5CTX md5;
  MD5Init(md5);
  MD5Update(md5, bytes.data(), bytes.size());
  uint8_t digest[16];
  MD5Final(digest, md5);
  // The 16 raw bytes with an explicit length, not text: a zero byte inside the digest does not cut
  // the key short.
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Closes and deletes a reading chain whose reader may have failed part way.
void CloseQuietly(FILTER** place) {
  try {
    CloseAndDeleteFilter(place);
  } catch (ZARVOL_RETURN_CODE) {
    delete *place;
    *place = nullptr;
  }
}

}  // namespace

// Reads three numbers from the index first on as XYZ and returns them as xyY. It serves white
// points (first 0) and the three primaries of a /Matrix (0, 3 and 6); too short an array throws a
// type check.
cmsCIExyY ReadWhitePoint(const PDFOBJ& array, int first) {
  PDFOBJ values = array;
  if (values.Deref() != OBJ_ARRAY || values.Count() < first + 3) ThrowTypeCheck();
  cmsCIEXYZ xyz = {NumberAt(values, first), NumberAt(values, first + 1), NumberAt(values, first + 2)};
  cmsCIExyY xyY;
  cmsXYZ2xyY(&xyY, &xyz);
  return xyY;
}

cmsHPROFILE MakeCalProfile(const PDFOBJ& dictionary) {
  cmsCIExyY white = WhitePointOf(dictionary);
  PDFOBJ gammas = dictionary.DictGet(Atom(N_Gamma));
  if (gammas.Deref() != OBJ_ARRAY) gammas.Clear();
  PDFOBJ matrix = dictionary.DictGet(Atom(N_Matrix));
  // Each group of three matrix numbers is the XYZ of one primary. For 0.4124 0.2126 0.0193 the sum
  // is 0.6443, which gives x = 0.640 and y = 0.330.
  cmsCIExyYTRIPLE primaries = {ReadWhitePoint(matrix, 0), ReadWhitePoint(matrix, 3), ReadWhitePoint(matrix, 6)};
  if (!UsableXyY(primaries.Red) || !UsableXyY(primaries.Green) || !UsableXyY(primaries.Blue)) return nullptr;
  // Zeroed so that the cleanup after a failed curve can tell the curves already built from the
  // empty places.
  cmsToneCurve* curves[3] = {};
  for (int i = 0; i < 3; ++i) {
    curves[i] = cmsBuildGamma(nullptr, GammaOf(gammas.GetAt(i)));
    if (!curves[i]) {
      for (cmsToneCurve* curve : curves)
        if (curve) cmsFreeToneCurve(curve);
      return nullptr;
    }
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurveTriple(curves);
  return profile;
}

// MakeProfile uses this for DeviceGray too, so device gray as a source and the gray written as a
// target have the same white point and gamma.
cmsHPROFILE MakeGrayTargetProfile() {
  cmsCIExyY white;
  cmsXYZ2xyY(&white, &kD65);
  return GrayProfile(white, kGrayTargetGamma);
}

bool ReadIccData(FILTER* data, std::vector<uint8_t>* bytes) {
  uint8_t header[kIccHeaderBytes];
  if (data->Read(header, kIccHeaderBytes) != kIccHeaderBytes) return false;
  // The first four header bytes hold the profile size, most significant first: 00 00 0C 48 is
  // 3144. The 64-bit shift keeps a first byte of 80 or more from turning the size negative.
  int64_t size = int64_t(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
  // A profile holds a header and a tag count at least.
  if (size < kIccHeaderBytes + 4 || size > kMaxIccProfileBytes) return false;
  // The buffer grows only after the declared size has passed both limits. Bytes after that size
  // are not read, and data that ends before it gives false.
  bytes->assign(header, header + kIccHeaderBytes);
  bytes->resize(static_cast<size_t>(size));
  int64_t rest = size - kIccHeaderBytes;
  return data->Read(bytes->data() + kIccHeaderBytes, rest) == rest;
}

cmsHPROFILE COLORCACHE::StreamDataProfile(const PDFOBJ& stream) {
  std::vector<uint8_t> bytes;
  FILTER* data = nullptr;
  bool read = false;
  try {
    data = OpenStream(1, stream);
    read = data && ReadIccData(data, &bytes);
  } catch (ZARVOL_RETURN_CODE) {
    // Damaged data reads as no profile; the space falls back.
    read = false;
  }
  // Runs after success and failure alike, outside the try block, so the chain is released on
  // either path before the result is looked at.
  CloseQuietly(&data);
  if (!read) return nullptr;
  std::string digest = Digest(bytes);
  // Keyed by content, so separate streams holding the same bytes share one profile handle.
  auto found = profilesByDigest.find(digest);
  if (found != profilesByDigest.end()) return found->second;
  cmsHPROFILE profile = Adopt(OpenProfileBytes(bytes));
  // The result is stored whatever it is, so the same bytes are not opened a second time.
  profilesByDigest[digest] = profile;
  return profile;
}

cmsHPROFILE COLORCACHE::HostCmykProfile() {
  const char* path = g_hooks.getProfile ? g_hooks.getProfile(1) : nullptr;
  FILTER* file = path ? FILTER::OpenRead(path) : nullptr;
  if (!file) {
    Note("No CMYK profile: DeviceCMYK colours are not converted");
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    read = ReadIccData(file, &bytes);
  } catch (ZARVOL_RETURN_CODE) {
    read = false;
  }
  CloseQuietly(&file);
  cmsHPROFILE profile = read ? Adopt(OpenProfileBytes(bytes)) : nullptr;
  // profile is null when the data could not be read, so this one test and note cover both
  // unreadable and unsuitable files.
  if (!Usable(profile, 4, true)) {
    Note("The host's CMYK profile is unusable: DeviceCMYK colours are not converted");
    return nullptr;
  }
  return profile;
}

cmsHPROFILE COLORCACHE::IccStreamProfile(const PDFOBJ& stream) {
  int n = stream.DictGetInt(Atom(N_N), 0);
  cmsHPROFILE profile = StreamDataProfile(stream);
  if (Usable(profile, n, false)) return profile;
  // The embedded profile is unreadable or of another colour space than /N says: the stream's
  // /Alternate, else the device space of /N, provided it has n channels too.
  char text[96];
  snprintf(text, sizeof text, "ICC profile of object %d unusable for /N %d: alternate colour space used",
           stream.IsStream() ? stream.DictBody()->stream->objectNumber : 0, n);
  Note(text);
  PDFOBJ alternate = stream.DictGet(PDFNAME::Intern("Alternate"));
  if (alternate.type != OBJ_NULL) {
    cmsHPROFILE fallback = ProfileOf(alternate);
    // An alternate with another channel count is passed over, because the colour values in the
    // content have n components: with /N 4 and a DeviceRGB alternate, the switch below goes on to
    // DeviceCMYK.
    if (ProfileMatches(fallback, n)) return fallback;
  }
  PDFOBJ device;
  switch (n) {
    case 1:
      device.SetName(Atom(N_DeviceGray));
      break;
    case 3:
      device.SetName(Atom(N_DeviceRGB));
      break;
    case 4:
      device.SetName(Atom(N_DeviceCMYK));
      break;
    default:
      return nullptr;
  }
  return ProfileOf(device);
}

cmsHPROFILE COLORCACHE::MakeProfile(const PDFOBJ& space) {
  // ICC alternates, pattern bases and nested arrays come back here through ProfileOf, and a
  // damaged file can make them refer to themselves. The limit ends such a chain, and truncations
  // counts the null results that come from it.
  if (nesting >= kMaxProfileNesting) {
    ++truncations;
    return nullptr;
  }
  // A guard object, so the depth also drops again when a bad white point throws out of this
  // function.
  struct NESTING {
    int& depth;
    explicit NESTING(int& d) : depth(d) { ++depth; }
    ~NESTING() { --depth; }
  } guard(nesting);

  PDFOBJ value = space;
  switch (value.Deref()) {
    case OBJ_NAME: {
      PDFOBJ device;
      switch (value.NameSerial()) {
        case N_DeviceCMYK:
          return HostCmykProfile();
        case N_DeviceGray:
          return Adopt(MakeGrayTargetProfile());
        case N_DeviceRGB:
          return Adopt(cmsCreate_sRGBProfile());
        case N_CMYK:
          // Short names go back through ProfileOf under their full names, so both spellings reach
          // the same case.
          device.SetName(Atom(N_DeviceCMYK));
          return ProfileOf(device);
        case N_G:
          device.SetName(Atom(N_DeviceGray));
          return ProfileOf(device);
        case N_RGB:
          device.SetName(Atom(N_DeviceRGB));
          return ProfileOf(device);
        default:
          return nullptr;
      }
    }
    case OBJ_ARRAY: {
      if (value.Count() < 1) return nullptr;
      PDFOBJ family = value.GetAt(0);
      family.Deref();
      PDFOBJ parameters = value.GetAt(1);
      switch (family.NameSerial()) {
        case N_DeviceCMYK:
        case N_CMYK:
        case N_DeviceGray:
        case N_G:
        case N_DeviceRGB:
        case N_RGB:
          // An array such as [/DeviceRGB] is treated as the bare name.
          return ProfileOf(family);
        case N_CalGray: {
          cmsCIExyY white = WhitePointOf(parameters);
          return Adopt(GrayProfile(white, GammaOf(parameters.DictGet(Atom(N_Gamma)))));
        }
        case N_CalRGB:
          return Adopt(MakeCalProfile(parameters));
        case N_ICCBased:
          return ProfileOf(parameters);
        case N_Lab: {
          cmsCIExyY white = WhitePointOf(parameters);
          return Adopt(cmsCreateLab4Profile(&white));
        }
        case N_Pattern:
          // A pattern space has a colour of its own only through its underlying space; [/Pattern]
          // alone has no profile.
          return value.Count() < 2 ? nullptr : ProfileOf(parameters);
        default:
          return nullptr;
      }
    }
    case OBJ_DICT:
      return value.IsStream() ? IccStreamProfile(value) : nullptr;
    default:
      return nullptr;
  }
}
