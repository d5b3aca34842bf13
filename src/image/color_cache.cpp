/*
 * Maps colour-space values to Little CMS profiles and pairs of values to transforms, building each
 * at most once per cache lifetime. A value is reduced to a hashable key, the key gives a position
 * in an entry array, and the entry points at a handle held in a separate owning list. A transform
 * request goes from the value pair to the two profiles, then to the profile pair, so different
 * spaces with equal profiles share one transform. Because the indexes store array positions,
 * compacting the arrays must be followed by rebuilding them. Transforms are cleared before
 * profiles.
 */
#include "image/color_cache.h"

#include <functional>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"

namespace {

// The running seed is shifted into the sum, so the order of the parts matters: a source and
// destination pair normally hashes differently from the same pair swapped.
size_t Mix(size_t seed, uint64_t value) {
  return seed ^ (std::hash<uint64_t>()(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

// The key is reset first, so fields a type does not use stay zero and compare equal. On false the
// key holds only the type and must not be used for a look-up.
bool COLORKEY::Of(const PDFOBJ& value, COLORKEY* key) {
  *key = COLORKEY();
  key->type = value.type;
  switch (value.type) {
    case OBJ_NAME:
    case OBJ_KEYWORD:
      key->body = reinterpret_cast<uintptr_t>(value.u.atom);
      return true;
    case OBJ_ARRAY:
      key->body = reinterpret_cast<uintptr_t>(value.u.array);
      return true;
    case OBJ_DICT:
      key->body = reinterpret_cast<uintptr_t>(value.u.dict);
      return true;
    case OBJ_REF:
      key->body = reinterpret_cast<uintptr_t>(value.u.ref.doc);
      // Number and generation share one word: object 12 generation 0 gives 12 << 32. The casts to
      // 32 bits keep a negative generation from sign-extending over the number.
      key->extra = static_cast<uint64_t>(static_cast<uint32_t>(value.u.ref.number)) << 32 |
                   static_cast<uint32_t>(value.u.ref.generation);
      return true;
    default:
      return false;
  }
}

size_t COLORKEYHASH::operator()(const COLORKEY& key) const { return Mix(Mix(key.type, key.body), key.extra); }

size_t COLORKEYPAIRHASH::operator()(const COLORKEYPAIR& pair) const {
  COLORKEYHASH hash;
  return Mix(hash(pair.source), hash(pair.destination));
}

size_t PROFILEPAIRHASH::operator()(const std::pair<cmsHPROFILE, cmsHPROFILE>& pair) const {
  return Mix(reinterpret_cast<uintptr_t>(pair.first), reinterpret_cast<uintptr_t>(pair.second));
}

cmsUInt32Number IccPixelFormat(cmsHPROFILE profile) {
  switch (cmsGetColorSpace(profile)) {
    case cmsSigCmykData:
      return TYPE_CMYK_16;
    case cmsSigLabData:
      return TYPE_Lab_16;
    case cmsSigRgbData:
      return TYPE_RGB_16;
    default:
      return TYPE_GRAY_16;
  }
}

bool ProfileMatches(cmsHPROFILE profile, int n) {
  if (!profile) return false;
  cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  if (space != cmsSigGrayData && space != cmsSigRgbData && space != cmsSigCmykData && space != cmsSigLabData)
    return false;
  return static_cast<int>(cmsChannelsOf(space)) == n;
}

// Several entries can point at the same transform, so entries only drop their pointers and the
// deletion runs over the owning list, which has each transform once.
void COLORCACHE::ClearTransforms() {
  for (int i = 0; i < transformCount; ++i) {
    TRANSFORMENTRY& entry = transforms.ptr[i];
    entry.transform = nullptr;
    entry.spaces.Release();
  }
  transforms.Free();
  transformCount = 0;
  transformIndex.clear();
  transformsByProfiles.clear();
  for (OWNEDTRANSFORM& owned : ownedTransforms) cmsDeleteTransform(owned.transform);
  ownedTransforms.clear();
}

void COLORCACHE::ClearProfiles() {
  for (int i = 0; i < profileCount; ++i) {
    PROFILEENTRY& entry = profiles.ptr[i];
    entry.profile = nullptr;
    entry.space.Clear();
  }
  profiles.Free();
  profileCount = 0;
  profileIndex.clear();
  profilesByDigest.clear();
  // The probe results are keyed by profile address. They must go with the profiles, since a
  // profile opened later could get the address of a closed one.
  probed.clear();
  // The Lab profile is not in the owning list, so it is closed separately; clearing the pointer
  // lets the next probe create it again.
  if (labProbe) cmsCloseProfile(labProbe);
  labProbe = nullptr;
  for (cmsHPROFILE profile : ownedProfiles) cmsCloseProfile(profile);
  ownedProfiles.clear();
  intentStream.Clear();
  intentTarget.Clear();
}

cmsHPROFILE COLORCACHE::Adopt(cmsHPROFILE profile) {
  if (profile) ownedProfiles.push_back(profile);
  return profile;
}

PROFILEENTRY* COLORCACHE::FindEntry(const PDFOBJ& value) {
  COLORKEY key;
  if (!COLORKEY::Of(value, &key)) return nullptr;
  auto found = profileIndex.find(key);
  return found == profileIndex.end() ? nullptr : &profiles.ptr[found->second];
}

cmsHPROFILE COLORCACHE::FindProfile(const PDFOBJ& value) {
  PROFILEENTRY* entry = FindEntry(value);
  return entry ? entry->profile : nullptr;
}

// A value without a key is skipped silently; the profile stays owned all the same. Overwriting an
// existing entry leaves transforms untouched, which is why a change of profile goes through
// ReplaceProfile.
void COLORCACHE::AddProfile(const PDFOBJ& value, cmsHPROFILE profile) {
  COLORKEY key;
  if (!COLORKEY::Of(value, &key)) return;
  auto found = profileIndex.find(key);
  if (found != profileIndex.end()) {
    profiles.ptr[found->second].profile = profile;
    return;
  }
  PROFILEENTRY& entry = profiles.At(profileCount);
  entry.space = value;
  entry.profile = profile;
  profileIndex[key] = profileCount++;
}

// Positions are derived afresh from the values kept in the entries, as compaction moves entries to
// lower slots.
void COLORCACHE::RebuildIndexes() {
  profileIndex.clear();
  for (int i = 0; i < profileCount; ++i) {
    COLORKEY key;
    if (COLORKEY::Of(profiles.ptr[i].space, &key)) profileIndex[key] = i;
  }
  transformIndex.clear();
  for (int i = 0; i < transformCount; ++i) {
    COLORKEYPAIR pair;
    const TRANSFORMENTRY& entry = transforms.ptr[i];
    if (COLORKEY::Of(entry.spaces.first, &pair.source) && COLORKEY::Of(entry.spaces.second, &pair.destination))
      transformIndex[pair] = i;
  }
}

void COLORCACHE::ReplaceProfile(const PDFOBJ& value, cmsHPROFILE profile) {
  PROFILEENTRY* entry = FindEntry(value);
  if (entry && entry->profile == profile) return;
  if (entry) {
    // Every space whose profile came from the old one (abbreviations, Pattern bases, /N
    // fallbacks), and every transform built from it, is looked up again.
    cmsHPROFILE old = entry->profile;
    int kept = 0;
    // Stable compaction: with entries A, B, C, D where B and D hold the old profile, C moves to
    // slot 1, the count becomes 2 and slots 2 and 3 are cleared. An old profile of null drops
    // every cached failure, so those spaces are looked up again.
    for (int i = 0; i < profileCount; ++i) {
      PROFILEENTRY& current = profiles.ptr[i];
      if (current.profile == old) continue;
      if (kept != i) {
        profiles.ptr[kept].space = std::move(current.space);
        profiles.ptr[kept].profile = current.profile;
      }
      ++kept;
    }
    for (int i = kept; i < profileCount; ++i) {
      profiles.ptr[i].space.Clear();
      profiles.ptr[i].profile = nullptr;
    }
    profileCount = kept;
    // No transform entry has a null profile, since GetTransform returns before caching one, so
    // there is nothing to drop for null.
    if (old) {
      kept = 0;
      for (int i = 0; i < transformCount; ++i) {
        TRANSFORMENTRY& current = transforms.ptr[i];
        if (current.sourceProfile == old || current.destinationProfile == old) continue;
        if (kept != i) {
          TRANSFORMENTRY& into = transforms.ptr[kept];
          into.spaces.first = std::move(current.spaces.first);
          into.spaces.second = std::move(current.spaces.second);
          into.transform = current.transform;
          into.sourceProfile = current.sourceProfile;
          into.destinationProfile = current.destinationProfile;
        }
        ++kept;
      }
      for (int i = kept; i < transformCount; ++i) {
        transforms.ptr[i].spaces.Release();
        transforms.ptr[i] = TRANSFORMENTRY();
      }
      transformCount = kept;
      // Only the mappings go. The old profile and its transforms stay in the owning lists until
      // the cache is cleared, so a handle already given out remains valid.
      for (auto it = transformsByProfiles.begin(); it != transformsByProfiles.end();) {
        if (it->first.first == old || it->first.second == old)
          it = transformsByProfiles.erase(it);
        else
          ++it;
      }
    }
    RebuildIndexes();
  }
  AddProfile(value, profile);
}

cmsHPROFILE COLORCACHE::ProfileOf(const PDFOBJ& value) {
  if (PROFILEENTRY* entry = FindEntry(value)) return entry->profile;
  // MakeProfile can raise the truncation count when nesting cuts a look-up short. Such a result
  // depends on the depth it was asked from, so it is cached only if the count did not change.
  const int cut = truncations;
  cmsHPROFILE profile = MakeProfile(value);
  if (truncations == cut) AddProfile(value, profile);
  return profile;
}

cmsHTRANSFORM COLORCACHE::GetTransform(const PDFOBJ& source, const PDFOBJ& destination) {
  if (PDFOBJ::Equals(source, destination)) return nullptr;
  COLORKEYPAIR pair;
  bool keyed = COLORKEY::Of(source, &pair.source) && COLORKEY::Of(destination, &pair.destination);
  if (keyed) {
    auto found = transformIndex.find(pair);
    // May return a cached null, so a failed build is not tried again.
    if (found != transformIndex.end()) return transforms.ptr[found->second].transform;
  }
  cmsHPROFILE sourceProfile = ProfileOf(source);
  if (!sourceProfile) return nullptr;
  // Unlike the source, the destination is not built on demand: its profile must have been cached
  // beforehand, or the result is null.
  cmsHPROFILE destinationProfile = FindProfile(destination);
  if (!destinationProfile) return nullptr;

  cmsHTRANSFORM transform = nullptr;
  auto built = transformsByProfiles.find({sourceProfile, destinationProfile});
  if (built != transformsByProfiles.end()) {
    transform = built->second;
  } else {
    cmsUInt32Number inputFormat = IccPixelFormat(sourceProfile);
    cmsUInt32Number outputFormat = IccPixelFormat(destinationProfile);
    LogPrintf("inputformat: %X\n", inputFormat);
    LogPrintf("outputformat: %X\n", outputFormat);
    // Unoptimised: the precalculated 16-bit tables of CMYK profiles are off by up to 6/255.
    transform = cmsCreateTransform(sourceProfile, inputFormat, destinationProfile, outputFormat,
                                   INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    if (transform) ownedTransforms.push_back({sourceProfile, destinationProfile, transform});
    // Null is recorded too, so other spaces with this profile pair do not repeat a failed build;
    // the owning list takes only real transforms.
    transformsByProfiles[{sourceProfile, destinationProfile}] = transform;
  }
  if (keyed) {
    TRANSFORMENTRY& entry = transforms.At(transformCount);
    entry.spaces.first = source;
    entry.spaces.second = destination;
    entry.transform = transform;
    entry.sourceProfile = sourceProfile;
    entry.destinationProfile = destinationProfile;
    transformIndex[pair] = transformCount++;
  }
  return transform;
}

void COLORCACHE::Note(const char* text) {
  if (!owner) return;
  MESSAGESINK& sink = owner->messages;
  int added = 0;
  // Interning comes before the sink test, so a text counts as seen even when no line sink is set.
  // A text already in the pool is not printed again.
  sink.pool.Intern(text, &added);
  if (!added || !sink.lineSink) return;
  sink.lineSink("INFO:    '");
  sink.lineSink(text);
  sink.lineSink("'\n");
}

bool COLORCACHE::Usable(cmsHPROFILE profile, int n, bool asOutput) {
  if (!ProfileMatches(profile, n)) return false;
  if (!labProbe) labProbe = cmsCreateLab4Profile(nullptr);
  if (!labProbe) return false;
  // Bits 4 and 8 say that a direction was tried, bits 1 and 2 that it worked. A profile that
  // builds as input but not as output ends with 4 + 1 + 8 = 13: accepted as a source, refused as
  // an output.
  int& flags = probed[profile];
  const cmsUInt32Number format = IccPixelFormat(profile);
  const cmsUInt32Number probeFlags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
  if (!(flags & 4)) {
    cmsHTRANSFORM probe =
        cmsCreateTransform(profile, format, labProbe, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, probeFlags);
    if (probe) cmsDeleteTransform(probe);
    flags |= 4 | (probe ? 1 : 0);
  }
  // Output use also requires the input direction, so a failure here ends the check without probing
  // the other way.
  if (!(flags & 1)) return false;
  if (!asOutput) return true;
  if (!(flags & 8)) {
    cmsHTRANSFORM probe =
        cmsCreateTransform(labProbe, TYPE_Lab_16, profile, format, INTENT_RELATIVE_COLORIMETRIC, probeFlags);
    if (probe) cmsDeleteTransform(probe);
    flags |= 8 | (probe ? 2 : 0);
  }
  return flags & 2;
}
