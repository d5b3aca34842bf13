#include "conformance/color_usage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conformance/check_limits.h"
#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/icc_profiles.h"
#include "conformance/output_intents.h"
#include "engine/api_return_codes.h"
#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_resources.h"

namespace {

// The finding of an uncovered use is chosen by the first of these usage bits it carries; bit
// 0x4000 (a page group's blending space) has a code of its own, and a use with none of them
// (painting only) takes the last.
constexpr int kLadderBits[] = {0x1000, 0x800, 0x400, 0x200, 0x100, 0x10, 0x8, 0x4, 0x2};
constexpr int kUsagePageGroup = 0x4000;

struct LADDER {
  int first;
  int pageGroup;
  int none;
};
constexpr LADDER kGrayLadder = {185, 284, 194};
constexpr LADDER kRgbLadder[2] = {{205, 286, 214}, {195, 285, 204}};   // without, with an intent
constexpr LADDER kCmykLadder[2] = {{225, 288, 234}, {215, 287, 224}};  // without, with an intent
constexpr LADDER kSpecialLadder = {395, 405, 404};

// Mismatch bits of the second page pass.
constexpr int kMismatchGray = 1;
constexpr int kMismatchRgb = 2;
constexpr int kMismatchCmyk = 4;
constexpr int kMismatchSpecial = 8;

int LadderCode(const LADDER& ladder, int usage) {
  for (size_t i = 0; i < sizeof kLadderBits / sizeof kLadderBits[0]; ++i)
    if (usage & kLadderBits[i]) return ladder.first + static_cast<int>(i);
  return (usage & kUsagePageGroup) ? ladder.pageGroup : ladder.none;
}

enum class FAMILY { kGray, kRgb, kCmyk };

// The resources in scope get the default space of the kind's profile (0 RGB, 1 full and 2 basic
// CMYK), one array shared by every insertion. False when the host gives no usable profile or the
// scope has no owner to hold resources.
bool InsertDefaultSpace(PDFDOC* doc, int kind) {
  COLORUSAGE& usage = doc->colorUsage;
  PDFOBJ& cached = kind == 0 ? usage.cachedDefaultRgb : usage.cachedDefaultCmyk;
  if (cached.type == OBJ_NULL) {
    PDFOBJ profile = HostProfileStream(doc, kind, ICCUSE::kColorSpace);
    if (profile.type == OBJ_NULL) return false;
    LogInfo(&doc->messages, "%s", kind == 0 ? "Inserted DefaultRGB"
                                  : kind == 1 ? "Inserted full DefaultCMYK"
                                              : "Inserted basic DefaultCMYK");
    cached.InitArray(2);
    cached.SetAt(0, NameObject(Atom(N_ICCBased)));
    cached.SetAt(1, profile);
  }
  return PutResourceColorSpace(doc, Atom(kind == 0 ? N_DefaultRGB : N_DefaultCMYK), cached, true);
}

// An uncovered use is repaired by an output intent (a copy of one that carries a fitting profile,
// or the host's RGB profile) or, for RGB and CMYK, by a default space of the host's profile.
// Without any of them the finding is an error.
bool UseRepairable(PDFDOC* doc, FAMILY family) {
  int& answer = ConformanceState(doc).colors.repairable[static_cast<int>(family)];
  if (answer >= 0) return answer == 1;
  const bool rgbIntent = AnyIntentProfileOf(doc, 3) || HostProfileStream(doc, 0, ICCUSE::kOutputIntent).type != OBJ_NULL;
  bool possible = rgbIntent;
  if (family == FAMILY::kGray) possible = rgbIntent || AnyIntentProfileOf(doc, 4);
  // CMYK under an RGB intent takes a /DefaultCMYK.
  if (family == FAMILY::kCmyk)
    possible = AnyIntentProfileOf(doc, 4) ||
               (rgbIntent &&
                HostProfileStream(doc, DefaultCmykKind(doc->colorUsage), ICCUSE::kColorSpace).type != OBJ_NULL);
  answer = possible ? 1 : 0;
  return possible;
}

int* RecordedUse(COLORUSAGE& usage, FAMILY family) {
  return family == FAMILY::kGray ? &usage.grayUse : family == FAMILY::kRgb ? &usage.rgbUse : &usage.cmykUse;
}

int MismatchBit(FAMILY family) {
  return family == FAMILY::kGray ? kMismatchGray : family == FAMILY::kRgb ? kMismatchRgb : kMismatchCmyk;
}

void ReportUse(PDFDOC* doc, FAMILY family, int bits) {
  const int withIntent = doc->colorUsage.outputIntentModel != 0 ? 1 : 0;
  const LADDER& ladder = family == FAMILY::kGray ? kGrayLadder
                         : family == FAMILY::kRgb ? kRgbLadder[withIntent]
                                                  : kCmykLadder[withIntent];
  const int code = LadderCode(ladder, bits);
  const uint64_t editsBefore = g_valueEdits;
  const bool repairable = UseRepairable(doc, family);
  ConformanceState(doc).colors.reportEdits += g_valueEdits - editsBefore;
  doc->Report(repairable ? 1 : 4, code);
}

// A use met while the page pass is kept: the reporting pass looks up the default space for every
// use, also for those this pass has recorded already, so the lookup is made here too. It is a
// plain lookup only in a scope with resources of its own; elsewhere the reporting pass would take
// the page's resources, and the pass cannot be replayed.
void KeepUse(PDFDOC* doc, COLORUSEEVENT event, PredefinedName defaultName) {
  COLORCHECKSTATE& colors = ConformanceState(doc).colors;
  if (event.kind == COLORUSEEVENT::kDeviceUse) {
    if (doc->resources.ResolvedType() != OBJ_DICT) {
      colors.keptUses = nullptr;
      colors.keptUsesCut = true;
      return;
    }
    if (FindResourceColorSpace(doc, Atom(defaultName))) return;
  }
  event.position = doc->reportPos;
  std::vector<COLORUSEEVENT>& kept = *colors.keptUses;
  if (!kept.empty()) {
    COLORUSEEVENT& last = kept.back();
    const REPORTPOS& p = last.position;
    const REPORTPOS& q = event.position;
    if (last.kind == event.kind && last.family == event.family && last.bits == event.bits &&
        p.pageIndex == q.pageIndex && p.itemIndex == q.itemIndex && p.itemKind == q.itemKind &&
        p.objectNumber == q.objectNumber && p.generation == q.generation && p.itemPosition == q.itemPosition &&
        p.depth == q.depth && last.repeats < UINT32_MAX) {
      ++last.repeats;
      return;
    }
  }
  if (kept.size() >= kMaxKeptColorUses) {
    colors.keptUses = nullptr;
    colors.keptUsesCut = true;
    return;
  }
  kept.push_back(event);
}

void NoteUse(PDFDOC* doc, FAMILY family, int bits) {
  COLORUSAGE& usage = doc->colorUsage;
  int* recorded = RecordedUse(usage, family);
  const bool reporting = (usage.mismatchBits & MismatchBit(family)) != 0;
  const PredefinedName defaultName =
      family == FAMILY::kGray ? N_DefaultGray : family == FAMILY::kRgb ? N_DefaultRGB : N_DefaultCMYK;
  if (ConformanceState(doc).colors.keptUses) {
    COLORUSEEVENT event;
    event.family = static_cast<uint8_t>(family);
    event.bits = bits;
    KeepUse(doc, event, defaultName);
  }
  if ((*recorded & bits) && !reporting) return;
  if (FindResourceColorSpace(doc, Atom(defaultName))) return;
  if (family == FAMILY::kRgb && usage.insertDefaultRgb == 1 && InsertDefaultSpace(doc, 0)) return;
  if (family == FAMILY::kCmyk && usage.cmykProfileChoice != 0 && InsertDefaultSpace(doc, usage.cmykProfileChoice))
    return;
  // Not covered, or the default space could not be made: the use stands and is reported.
  *recorded |= bits;
  if (!reporting) return;
  ReportUse(doc, family, bits);
}

// CalGray, CalRGB and ICCBased uses where only device CMYK is allowed (PDF/X-1a, PDF/X-3).
void NoteSpecialUse(PDFDOC* doc, int bits) {
  if (!doc->profile.reportOnly) return;
  COLORUSAGE& usage = doc->colorUsage;
  if (ConformanceState(doc).colors.keptUses) {
    COLORUSEEVENT event;
    event.kind = COLORUSEEVENT::kSpecialUse;
    event.bits = bits;
    KeepUse(doc, event, N_DefaultGray);
  }
  const bool reporting = (usage.mismatchBits & kMismatchSpecial) != 0;
  if ((usage.specialUse & bits) && !reporting) return;
  usage.specialUse |= bits;
  const int code = LadderCode(kSpecialLadder, bits);
  if (reporting) doc->Report(1, code);
}

void CheckSpace(PDFDOC* doc, const PDFOBJ& space, int bits, int depth);
void CheckSeparation(PDFDOC* doc, const PDFOBJ& space, int depth);
void CheckDeviceN(PDFDOC* doc, const PDFOBJ& space, int depth);

void NoteDeviceName(PDFDOC* doc, int64_t serial, int bits) {
  switch (serial) {
    case N_CMYK:
    case N_DeviceCMYK:
      NoteCmykUse(doc, bits);
      break;
    case N_DeviceGray:
    case N_G:
      NoteGrayUse(doc, bits);
      break;
    case N_DeviceRGB:
    case N_RGB:
      NoteRgbUse(doc, bits);
      break;
    default:
      break;
  }
}

void CheckSpace(PDFDOC* doc, const PDFOBJ& space, int bits, int depth) {
  RepairIccBasedSpace(doc, space);
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!profile.pdfAEOrX || depth > kMaxColorSpaceNesting) return;
  bits |= doc->colorUsage.usageContext;
  PDFOBJ value = space;
  const int type = value.Deref();
  if (type == OBJ_NAME) {
    NoteDeviceName(doc, value.NameSerial(), bits);
    return;
  }
  if (type != OBJ_ARRAY || value.Count() < 1) return;
  const int64_t family = value.GetAt(0).NameSerial();
  switch (family) {
    case N_CalGray:
    case N_CalRGB:
    case N_ICCBased:
      NoteSpecialUse(doc, bits);
      break;
    case N_I:
    case N_Indexed:
    case N_Pattern:
      // An Indexed palette, and an uncoloured pattern's colour, are in their base space.
      if (value.Count() > 1) CheckSpace(doc, value.GetAt(1), bits, depth + 1);
      break;
    case N_DeviceN:
      CheckSpace(doc, value.GetAt(2), bits | kUsageDeviceNAlternate, depth + 1);
      if (profile.pdfE1 || profile.pdfA23) CheckDeviceN(doc, value, depth + 1);
      break;
    case N_Separation:
      CheckSpace(doc, value.GetAt(2), bits | kUsageSeparationAlternate, depth + 1);
      if (profile.pdfA23) CheckSeparation(doc, value, depth + 1);
      break;
    default:
      NoteDeviceName(doc, family, bits);
      break;
  }
}

// Keys that say how a stream is stored, not what it holds.
bool IsStorageKey(const PDFNAME* key) {
  return key == Atom(N_Length) || key == Atom(N_Filter) || key == Atom(N_DecodeParms);
}

// The MD5 of a stream's decoded data, kept for the pass; empty when it cannot be decoded or is
// larger than the comparison bound.
const std::string& StreamDigest(PDFDOC* doc, const PDFOBJ& stream) {
  auto& digests = ConformanceState(doc).colors.streamDigests;
  auto found = digests.find(stream.u.dict);
  if (found != digests.end()) return found->second.second;
  std::string digest;
  FILTER* data = nullptr;
  try {
    data = OpenStream(1, stream);
    MD5CTX md5;
    MD5Init(md5);
    uint8_t block[4096];
    int64_t total = 0;
    for (;;) {
      const int64_t got = data->Read(block, sizeof block);
      if (got <= 0) break;
      total += got;
      if (total > kMaxComparedStreamBytes) break;
      MD5Update(md5, block, static_cast<size_t>(got));
    }
    uint8_t bytes[16];
    MD5Final(bytes, md5);
    if (total <= kMaxComparedStreamBytes) digest.assign(reinterpret_cast<char*>(bytes), sizeof bytes);
  } catch (ZARVOL_RETURN_CODE) {
    digest.clear();
  }
  CloseAndDeleteReader(&data);
  auto& entry = digests[stream.u.dict];
  entry.first = stream;
  entry.second = digest;
  return entry.second;
}

struct COMPARISON {
  PDFDOC* doc = nullptr;
  int64_t steps = 0;
  // Containers already compared in this comparison, so shared parts are compared once.
  std::map<std::pair<const void*, const void*>, bool> done;
};

bool IsNumber(int type) { return type == OBJ_INT || type == OBJ_INT2 || type == OBJ_REAL; }

bool Equal(COMPARISON& c, const PDFOBJ& left, const PDFOBJ& right, int depth);

bool EqualDicts(COMPARISON& c, const PDFOBJ& a, const PDFOBJ& b, int depth) {
  const bool stream = a.IsStream();
  if (stream != b.IsStream()) return false;
  auto keysOf = [stream](const PDFOBJ& dict) {
    int count = 0;
    const PDFDICT* body = dict.u.dict;
    for (int32_t slot = 0; slot < body->slotCount; ++slot)
      if (body->slots[slot].key && !(stream && IsStorageKey(body->slots[slot].key))) ++count;
    return count;
  };
  if (keysOf(a) != keysOf(b)) return false;
  const PDFDICT* body = a.u.dict;
  for (int32_t slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    if (!key || (stream && IsStorageKey(key))) continue;
    if (!Equal(c, body->slots[slot].value, b.DictGet(key), depth + 1)) return false;
  }
  if (!stream) return true;
  const std::string& left = StreamDigest(c.doc, a);
  return !left.empty() && left == StreamDigest(c.doc, b);
}

bool Equal(COMPARISON& c, const PDFOBJ& left, const PDFOBJ& right, int depth) {
  if (++c.steps > kMaxDeepEqualSteps) return false;
  PDFOBJ a = left;
  PDFOBJ b = right;
  const int ta = a.Deref();
  const int tb = b.Deref();
  if (IsNumber(ta) && IsNumber(tb)) return a.GetReal() == b.GetReal();
  if (ta != tb) return false;
  if (PDFOBJ::Equals(a, b)) return true;
  if (depth >= kMaxDeepEqualDepth) return false;
  switch (ta) {
    case OBJ_NULL:
      return true;
    case OBJ_BOOL:
      return a.u.integer == b.u.integer;
    case OBJ_STRING:
      return a.u.string->length == b.u.string->length &&
             std::memcmp(a.u.string->bytes, b.u.string->bytes, static_cast<size_t>(a.u.string->length)) == 0;
    case OBJ_ARRAY:
    case OBJ_DICT: {
      const std::pair<const void*, const void*> pair(ta == OBJ_ARRAY ? static_cast<const void*>(a.u.array) : a.u.dict,
                                                     tb == OBJ_ARRAY ? static_cast<const void*>(b.u.array) : b.u.dict);
      auto known = c.done.find(pair);
      if (known != c.done.end()) return known->second;
      bool equal = true;
      if (ta == OBJ_ARRAY) {
        const int count = a.u.array->count;
        equal = count == b.u.array->count;
        for (int i = 0; equal && i < count; ++i)
          equal = Equal(c, a.u.array->elements[i], b.u.array->elements[i], depth + 1);
      } else {
        equal = EqualDicts(c, a, b, depth);
      }
      if (c.steps <= kMaxDeepEqualSteps) c.done[pair] = equal;
      return equal;
    }
    default:
      return false;
  }
}

const char* ColorantText(const PDFOBJ& name) {
  PDFOBJ value = name;
  value.Deref();
  return value.NameText();
}

void CheckSeparation(PDFDOC* doc, const PDFOBJ& space, int depth) {
  PDFOBJ value = space;
  if (value.Deref() != OBJ_ARRAY || value.Count() < 1 || value.GetAt(0).NameSerial() != N_Separation) return;
  if (depth > kMaxColorSpaceNesting) return;
  CheckSpace(doc, value.GetAt(2), kUsageSeparationAlternate, depth + 1);
  COLORCHECKSTATE& colors = ConformanceState(doc).colors;
  // A space met again was judged then.
  if (!colors.judgedBodies.insert(value.u.array).second) return;
  colors.judgedSeparations.push_back(value);
  PDFOBJ name = value.GetAt(1);
  const PDFNAME* key = name.Deref() == OBJ_NAME ? name.u.atom : nullptr;
  std::vector<PDFOBJ>& met = colors.separationSpaces[key];
  for (const PDFOBJ& earlier : met)
    if (DeepEqual(doc, value, earlier)) return;
  if (!met.empty()) doc->Report(4, 264, ColorantText(name));
  met.push_back(value);
}

bool ListHolds(const PDFOBJ& list, const PDFOBJ& name) {
  PDFOBJ values = list;
  if (values.Deref() != OBJ_ARRAY) return false;
  const int count = values.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = values.GetAt(i);
    element.Deref();
    if (PDFOBJ::Equals(element, name)) return true;
  }
  return false;
}

void CheckDeviceN(PDFDOC* doc, const PDFOBJ& space, int depth) {
  PDFOBJ value = space;
  if (value.Deref() != OBJ_ARRAY || depth > kMaxColorSpaceNesting) return;
  PDFOBJ names = value.GetAt(1);
  const int colorants = names.Deref() == OBJ_ARRAY ? names.Count() : 0;
  if (colorants > 32) doc->Report(4, 246);
  PDFOBJ alternate = value.GetAt(2);
  PDFOBJ attributes = value.Count() > 4 ? value.GetAt(4) : PDFOBJ();
  attributes.Deref();
  if (doc->profile.pdfE1) {
    if (PDFOBJ::IsName(attributes.DictGet(Atom(N_Subtype)), Atom(N_NChannel))) doc->Report(4, 381);
    return;
  }
  PDFOBJ process = attributes.DictGet(Atom(N_Process));
  PDFOBJ processSpace = process.DictGet(Atom(N_ColorSpace));
  if (processSpace.type != OBJ_NULL) {
    if (!DeepEqual(doc, processSpace, alternate)) doc->Report(4, 263);
    CheckSpace(doc, processSpace, kUsageDeviceNAlternate, depth + 1);
  }
  PDFOBJ components = process.DictGet(Atom(N_Components));
  PDFOBJ spots = attributes.DictGet(Atom(N_Colorants));
  for (int i = 0; i < colorants; ++i) {
    PDFOBJ name = names.GetAt(i);
    name.Deref();
    // Process colorants need no Separation, and None is never painted.
    if (ListHolds(components, name) || PDFOBJ::IsName(name, Atom(N_None))) continue;
    PDFOBJ colorant = name.type == OBJ_NAME && name.u.atom ? spots.DictGet(name.u.atom) : PDFOBJ();
    if (colorant.ResolvedType() == OBJ_NULL) {
      doc->Report(4, 265, ColorantText(name));
      continue;
    }
    CheckSeparation(doc, colorant, depth + 1);
    PDFOBJ separation = colorant;
    separation.Deref();
    if (!DeepEqual(doc, separation.GetAt(2), alternate)) doc->Report(4, 263);
  }
}

}  // namespace

void CheckColorSpaceUse(PDFDOC* doc, const PDFOBJ& space, int usage) { CheckSpace(doc, space, usage, 0); }

void NoteGrayUse(PDFDOC* doc, int usage) { NoteUse(doc, FAMILY::kGray, usage); }
void NoteRgbUse(PDFDOC* doc, int usage) { NoteUse(doc, FAMILY::kRgb, usage); }
void NoteCmykUse(PDFDOC* doc, int usage) { NoteUse(doc, FAMILY::kCmyk, usage); }

bool CanKeepColorUses(const COLORUSAGE& usage) {
  // The reporting pass starts from no recorded use and inserts no default space; the kept pass
  // must meet the uses as it does (a page group's space follows the CMYK uses met so far).
  return usage.mismatchBits == 0 && usage.insertDefaultRgb == 0 && usage.cmykProfileChoice == 0 &&
         usage.grayUse == 0 && usage.rgbUse == 0 && usage.cmykUse == 0 && usage.specialUse == 0;
}

void ReplayColorUse(PDFDOC* doc, const COLORUSEEVENT& event) {
  COLORUSAGE& usage = doc->colorUsage;
  doc->reportPos = event.position;
  int kind = 0;  // of the finding given, 0 for none
  switch (event.kind) {
    case COLORUSEEVENT::kDeviceUse: {
      const FAMILY family = static_cast<FAMILY>(event.family);
      *RecordedUse(usage, family) |= event.bits;
      if (usage.mismatchBits & MismatchBit(family)) {
        ReportUse(doc, family, event.bits);
        kind = UseRepairable(doc, family) ? 1 : 4;  // answered already, as ReportUse asked
      }
      break;
    }
    case COLORUSEEVENT::kSpecialUse:
      usage.specialUse |= event.bits;
      if (usage.mismatchBits & kMismatchSpecial) {
        const int code = LadderCode(kSpecialLadder, event.bits);
        doc->Report(1, code);
        kind = 1;
      }
      break;
  }
  // The same finding again at the same place is known already: it is only counted.
  if (kind == 0 || event.repeats < 2) return;
  int& counter = (kind & 1) ? doc->repairedCount : doc->errorCount;
  counter = static_cast<int>(std::min<int64_t>(int64_t{counter} + event.repeats - 1, INT32_MAX));
}

int DefaultCmykKind(const COLORUSAGE& usage) { return (usage.cmykUse & kUsagePageGroup) ? 1 : 2; }

bool DeepEqual(PDFDOC* doc, const PDFOBJ& a, const PDFOBJ& b) {
  COMPARISON comparison;
  comparison.doc = doc;
  return Equal(comparison, a, b, 0);
}

void CheckSeparationSpace(PDFDOC* doc, const PDFOBJ& space) { CheckSeparation(doc, space, 0); }
void CheckDeviceNSpace(PDFDOC* doc, const PDFOBJ& space) { CheckDeviceN(doc, space, 0); }
