// The colour-management state of a document: the caches of Little CMS profiles and transforms,
// and the colour-conversion state the image recompressor and the colour pass share.
//
// Every profile and transform is built once and owned by the cache until it is cleared; the
// entries that map colour-space values to them only point at them, so many spaces (500 image
// arrays over one ICC stream, say) share one profile and one transform. Look-ups that failed
// are cached as null entries, so a missing host profile is asked for once.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/growarray.h"
#include "engine/pdfobj.h"

class FILTER;
class PDFDOC;

// Bounds on profile data read from a document or a host file.
constexpr int64_t kMaxIccProfileBytes = int64_t(64) << 20;
constexpr int64_t kIccHeaderBytes = 128;
// Nesting of spaces whose profile is another space's (Pattern bases, /Alternate).
constexpr int kMaxProfileNesting = 8;

// The pixel format of a profile's colour space: CMYK, Lab, RGB, anything else gray (16 bits).
cmsUInt32Number IccPixelFormat(cmsHPROFILE profile);

// xyY of the three numbers of the array from the first index (integers or reals): TYPECHECK for
// a missing array, a missing element or a non-number.
cmsCIExyY ReadWhitePoint(const PDFOBJ& array, int first);

// The profile of a CalRGB dictionary (white point, /Gamma per channel, /Matrix primaries); null
// when Little CMS cannot build it.
cmsHPROFILE MakeCalProfile(const PDFOBJ& dictionary);

// Reads ICC data: the size in the header (128 to kMaxIccProfileBytes) bounds what is read. False
// for a short header, a size out of bounds or data that ends before it; codes of the reader pass.
bool ReadIccData(FILTER* data, std::vector<uint8_t>* bytes);

// True when the profile's colour space is gray, RGB, CMYK or Lab with n channels.
bool ProfileMatches(cmsHPROFILE profile, int n);

// The profile of DeviceGray: the CalGray that gray conversions write (D65 white, gamma 2.2).
cmsHPROFILE MakeGrayTargetProfile();

// The identity of a colour-space value as PDFOBJ::Equals sees it: names by atom, arrays and
// dictionaries by body, references by number, generation and document. Other values have none.
struct COLORKEY {
  uintptr_t body = 0;
  uint64_t extra = 0;
  uint8_t type = 0;

  bool operator==(const COLORKEY& other) const {
    return body == other.body && extra == other.extra && type == other.type;
  }
  // False for a value that cannot be a cache key (numbers, strings, null ...).
  static bool Of(const PDFOBJ& value, COLORKEY* key);
};

struct COLORKEYHASH {
  size_t operator()(const COLORKEY& key) const;
};

struct COLORKEYPAIR {
  COLORKEY source;
  COLORKEY destination;
  bool operator==(const COLORKEYPAIR& other) const {
    return source == other.source && destination == other.destination;
  }
};

struct COLORKEYPAIRHASH {
  size_t operator()(const COLORKEYPAIR& pair) const;
};

struct PROFILEPAIRHASH {
  size_t operator()(const std::pair<cmsHPROFILE, cmsHPROFILE>& pair) const;
};

struct PROFILEENTRY {
  PDFOBJ space;
  cmsHPROFILE profile = nullptr;  // null: the look-up failed
};

struct TRANSFORMENTRY {
  PDFOBJPAIR spaces;  // source, destination
  cmsHTRANSFORM transform = nullptr;
  cmsHPROFILE sourceProfile = nullptr;
  cmsHPROFILE destinationProfile = nullptr;
};

struct COLORCACHE {
  GROWARRAY<PROFILEENTRY> profiles;
  int profileCount = 0;
  GROWARRAY<TRANSFORMENTRY> transforms;
  int transformCount = 0;
  // The owning document: INFO lines go to its message sink (may be null).
  PDFDOC* owner = nullptr;

  COLORCACHE() = default;
  COLORCACHE(const COLORCACHE&) = delete;
  COLORCACHE& operator=(const COLORCACHE&) = delete;
  ~COLORCACHE() {
    ClearTransforms();
    ClearProfiles();
  }

  // Deletes every transform, releases the entries' values and leaves the cache empty.
  void ClearTransforms();
  // Closes every profile, releases the entries' values and leaves the cache empty (transforms
  // first: ClearTransforms).
  void ClearProfiles();

  // The entry cached for the value, or null when it was never looked up.
  PROFILEENTRY* FindEntry(const PDFOBJ& value);
  // The cached profile of the value, or null.
  cmsHPROFILE FindProfile(const PDFOBJ& value);
  // Caches the profile (null for a failed look-up) under the value; an existing entry for it is
  // replaced. The profile must be owned by the cache (Adopt) or be null.
  void AddProfile(const PDFOBJ& value, cmsHPROFILE profile);
  // Makes the profile the one of the value: every entry that held the value's old profile is
  // dropped, and so is every transform entry built from it.
  void ReplaceProfile(const PDFOBJ& value, cmsHPROFILE profile);
  // The cached profile of the value, made and cached when it was never looked up.
  cmsHPROFILE ProfileOf(const PDFOBJ& value);
  // The profile of a colour-space value, owned by the cache; not cached under the value itself
  // (the spaces it is made from are). Null when there is none.
  cmsHPROFILE MakeProfile(const PDFOBJ& space);
  // The profile of an ICC stream's data, shared by every stream with the same data; null when
  // Little CMS cannot read it. /N is not checked here.
  cmsHPROFILE StreamDataProfile(const PDFOBJ& stream);
  // The transform between two spaces (relative colorimetric, 16 bits); null for equal values, a
  // missing profile or a failed build. The destination's profile comes from the cache only.
  cmsHTRANSFORM GetTransform(const PDFOBJ& source, const PDFOBJ& destination);

  // Counts of profiles and transforms built, for tests and statistics.
  size_t BuiltProfiles() const { return ownedProfiles.size(); }
  size_t BuiltTransforms() const { return ownedTransforms.size(); }

  // Takes ownership of a profile (null allowed) and returns it.
  cmsHPROFILE Adopt(cmsHPROFILE profile);

  // The output-intent stream last made the target, and the device space it became.
  PDFOBJ intentStream;
  PDFOBJ intentTarget;

 private:
  struct OWNEDTRANSFORM {
    cmsHPROFILE source;
    cmsHPROFILE destination;
    cmsHTRANSFORM transform;
  };

  // True when the profile has n channels of a supported colour space and Little CMS can build a
  // transform from it (and, asOutput, to it): damaged tags show only then.
  bool Usable(cmsHPROFILE profile, int n, bool asOutput);
  cmsHPROFILE HostCmykProfile();
  cmsHPROFILE IccStreamProfile(const PDFOBJ& stream);
  void Note(const char* text);
  void RebuildIndexes();

  std::unordered_map<COLORKEY, int, COLORKEYHASH> profileIndex;
  std::unordered_map<COLORKEYPAIR, int, COLORKEYPAIRHASH> transformIndex;
  std::unordered_map<std::string, cmsHPROFILE> profilesByDigest;
  std::unordered_map<std::pair<cmsHPROFILE, cmsHPROFILE>, cmsHTRANSFORM, PROFILEPAIRHASH> transformsByProfiles;
  std::vector<cmsHPROFILE> ownedProfiles;
  std::vector<OWNEDTRANSFORM> ownedTransforms;
  std::unordered_map<cmsHPROFILE, int> probed;  // bit 0: builds as input, 1: as output, 2, 3: probed
  cmsHPROFILE labProbe = nullptr;
  int nesting = 0;
  int truncations = 0;  // look-ups cut by the nesting bound: their results are not cached

  friend struct COLORSTATE;
};

// The current conversion from a source colour space to the target.
struct COLORSTATE {
  cmsHTRANSFORM transform = nullptr;  // held by the transform cache
  PDFOBJ space;
  PDFOBJ target;
  double input[4] = {};
  double output[4] = {};
  // The channel counts of the transform's formats (0 without one): callers size their buffers
  // from these, never from the space they asked for (a CMYK target gives 4 outputs).
  int inputChannels = 0;
  int outputChannels = 0;
  int lab = 0;
  PDFDOC* doc = nullptr;

  // Makes the value the current source space and returns its transform to the target (null
  // when no conversion is made); with no target yet, the target becomes /DeviceGray.
  cmsHTRANSFORM SetSpace(const PDFOBJ& value);
  // Makes the value the target. An ICC stream (an output intent's profile) becomes the device
  // space of its /N (DeviceGray, DeviceRGB, DeviceCMYK), whose cached profile it replaces.
  void SetTarget(const PDFOBJ& value);
  // Converts the input components (clamped to 0..1) into the output components; nothing
  // changes without a transform.
  void Convert();
  // With the Lab flag: input L / 100, (a + 128) / 255 and (b + 128) / 255, the transform's range.
  void NormaliseLabInput();
  // Converts the colour operands below the topmost skip values of the operand stack and writes
  // each result and a space; the operands stay. TYPECHECK for a non-number among them.
  void WriteConverted(FILTER* out, int skip);

  // Forgets space, target and transform (the caches are the document's).
  void Reset();
};

// The document's cache (null without a document).
COLORCACHE* ColorCacheOf(PDFDOC* doc);
