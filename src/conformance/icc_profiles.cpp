/*
 * Judges ICC headers, whether decoded from a PDF stream or read from a host file, with one parser,
 * ParseIccHeader, and acts on its result. For embedded profiles ReadIccHeader adds the /N
 * correction, then CheckDestOutputProfile or RepairIccBasedSpace turns the result into findings or
 * a replacement. Host files become profile streams or reference dictionaries. The conformance
 * state keeps an entry per host profile kind with its path, header, description and stream, so
 * repeated repairs in a document reuse one loaded stream.
 */
#include "conformance/icc_profiles.h"

#include <cstring>
#include <string>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "image/color_cache.h"

#ifndef ZARVOL_PROFILE_URL
#error "ZARVOL_PROFILE_URL (the /URLs address of profile references) is set by the build"
#endif

namespace {

constexpr size_t kHeaderSize = 128;

// Compares exactly four bytes, so shorter names carry their trailing blank ("RGB ") and the caller
// must have checked that four bytes are there.
bool Signature(const uint8_t* bytes, const char* text) { return std::memcmp(bytes, text, 4) == 0; }

int ComponentsOf(const uint8_t* space) {
  if (Signature(space, "GRAY")) return 1;
  if (Signature(space, "RGB ") || Signature(space, "CMY ") || Signature(space, "Lab ")) return 3;
  if (Signature(space, "CMYK")) return 4;
  return 0;
}

// Device link, abstract and named colour profiles are refused for both uses.
bool ClassAllowed(const uint8_t* deviceClass, ICCUSE use) {
  if (Signature(deviceClass, "mntr") || Signature(deviceClass, "prtr")) return true;
  return use == ICCUSE::kColorSpace && (Signature(deviceClass, "scnr") || Signature(deviceClass, "spac"));
}

// An output intent describes a device: gray, RGB or CMYK.
bool SpaceAllowed(const uint8_t* space, ICCUSE use) {
  if (use == ICCUSE::kColorSpace) return ComponentsOf(space) != 0;
  return Signature(space, "GRAY") || Signature(space, "RGB ") || Signature(space, "CMYK");
}

// The profile in the host's file, bounded by the size its header gives; finding 34 when there is
// no path, the file does not open or holds no whole profile.
bool ReadHostFile(PDFDOC* doc, const char* path, std::vector<uint8_t>* bytes) {
  FILTER* file = path ? FILTER::OpenRead(path) : nullptr;
  bool read = false;
  if (file) {
    try {
      read = ReadIccData(file, bytes);
    } catch (ZARVOL_RETURN_CODE) {
      // A read that throws ends like a short file: the reader is still closed below and the caller
      // gets finding 34 instead of an exception.
      read = false;
    }
    CloseAndDeleteReader(&file);
  }
  if (!read) doc->Report(4, 34, path);
  return read;
}

PDFOBJ StringOf(const void* bytes, size_t length) {
  PDFOBJ value;
  value.InitString(bytes, length);
  return value;
}

PDFOBJ NewProfileStream(PDFDOC* doc, const std::vector<uint8_t>& bytes, int components) {
  PDFOBJ dict;
  dict.InitDict(3);
  dict.DictPut(Atom(N_N), IntObject(components));
  PDFOBJ reference;
  doc->NewIndirectObject(reference, dict);
  auto* data = new PDFOSTREAM;
  data->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The dictionary is already an indirect object here, and the data is attached to it through the
  // same handle. The memory stream is handed over with the call, so it is not deleted here.
  FlateCompressStream(dict, data, 0);
  return reference;
}

void DescribeInto(const std::vector<uint8_t>& bytes, char* description) {
  if (!description) return;
  FindIccDescription(bytes.data(), bytes.size(), description);
  if (description[0]) LogPrintf("ICC desc: '%s'\n", description);
}

// GetProfile kinds: 0 RGB, 1 full CMYK, 2 basic CMYK.
int ComponentsOfKind(int kind) { return kind == 0 ? 3 : 4; }
const char* SpaceOfKind(int kind) { return kind == 0 ? "RGB " : "CMYK"; }

}  // namespace

ICCHEADER ParseIccHeader(const uint8_t* bytes, size_t size, ICCUSE use, bool pdfA1) {
  ICCHEADER header;
  // The colour space is recorded before any rule can fail, so even an invalid header tells
  // RepairIccBasedSpace which colour model it names.
  if (size >= 20) {
    std::memcpy(header.space, bytes + 16, 4);
    header.components = ComponentsOf(header.space);
  }
  if (size < kHeaderSize || !Signature(bytes + 36, "acsp")) return header;
  header.major = bytes[8];
  header.minor = bytes[9];
  if (header.major >= 16 || bytes[10] != 0 || bytes[11] != 0) return header;
  if (!ClassAllowed(bytes + 12, use) || !SpaceAllowed(bytes + 16, use)) return header;
  if (!Signature(bytes + 20, "XYZ ") && !Signature(bytes + 20, "Lab ")) return header;
  // Version 4 gives 2 under PDF/A-1 and 1 otherwise; version 5 gives 2 in both cases; version 2
  // gives 1.
  header.result = header.major != 2 && (pdfA1 || header.major != 4) ? 2 : 1;
  return header;
}

ICCHEADER InspectIccHeader(const PDFOBJ& stream, ICCUSE use, bool pdfA1) {
  uint8_t bytes[kHeaderSize];
  int64_t got = 0;
  FILTER* data = nullptr;
  PDFOBJ value = stream;
  try {
    // Anything but a stream leaves the count of bytes at 0, which the parser answers with result
    // 0.
    if (value.Deref() == OBJ_DICT && value.IsStream()) {
      data = OpenStream(1, value);
      if (data) got = data->Read(bytes, static_cast<int64_t>(kHeaderSize));
    }
  } catch (ZARVOL_RETURN_CODE) {
    // Data that cannot be decoded holds no header.
    got = 0;
  }
  CloseAndDeleteReader(&data);
  return ParseIccHeader(bytes, static_cast<size_t>(got), use, pdfA1);
}

int ReadIccHeader(PDFDOC* doc, int* components, const PDFOBJ& stream, ICCUSE use) {
  *components = 0;
  const ICCHEADER header = InspectIccHeader(stream, use, doc->profile.pdfA1);
  if (header.result == 0) return 0;
  if (header.result == 2) LogInfo(&doc->messages, "ICC version: %d.%d", header.major, header.minor);
  *components = header.components;
  PDFOBJ dict = stream;
  dict.Deref();
  // A missing /N reads as 0 and so counts as different. A CMYK header with /N 3 gives finding 39
  // and /N 4, also when the version is not allowed (result 2).
  if (header.components != 0 && dict.DictGetInt(Atom(N_N), 0) != header.components) {
    doc->Report(1, 39);
    dict.DictPut(Atom(N_N), IntObject(header.components));
  }
  return header.result;
}

int CheckDestOutputProfile(PDFDOC* doc, const PDFOBJ& profile) {
  int components = 0;
  const int result = ReadIccHeader(doc, &components, profile, ICCUSE::kOutputIntent);
  if (result != 1) {
    doc->Report(1, result == 0 ? 45 : 178);
    return -1;
  }
  // Set only for result 1, so a refused profile leaves the document's earlier outputProfile in
  // place.
  doc->outputProfile = profile;
  return components;
}

// Scans the bytes instead of following the tag table. The seven zeros are the type's four reserved
// bytes and the upper three of its text length, so only texts under 256 bytes match. A tag table
// entry, where a nonzero offset follows the name, is passed over.
void FindIccDescription(const uint8_t* bytes, size_t size, char description[kIccDescriptionSize]) {
  description[0] = 0;
  static const uint8_t kTag[11] = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0};
  // Written as a sum because size - 12 would wrap round for data shorter than 12 bytes.
  for (size_t at = 0; at + 12 <= size; ++at) {
    if (std::memcmp(bytes + at, kTag, sizeof kTag) != 0) continue;
    size_t length = 0;
    const size_t text = at + 12;
    while (length < kIccDescriptionSize - 1 && text + length < size && bytes[text + length] != 0) ++length;
    std::memcpy(description, bytes + text, length);
    description[length] = 0;
    return;
  }
}

// The component count goes into /N as given and is not compared with the header, so the caller has
// to know it.
bool LoadIccProfileStream(PDFDOC* doc, PDFOBJ* reference, const char* path, int components, char* description) {
  if (description) description[0] = 0;
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(doc, path, &bytes)) return false;
  DescribeInto(bytes, description);
  *reference = NewProfileStream(doc, bytes, components);
  return true;
}

bool MakeProfileRef(PDFDOC* doc, PDFOBJ* reference, const char* path, char* description) {
  char found[kIccDescriptionSize];
  // The dictionary needs the name even when the caller does not ask for it, hence the local
  // buffer.
  if (!description) description = found;
  description[0] = 0;
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(doc, path, &bytes)) return false;
  DescribeInto(bytes, description);
  // The checksum covers the whole profile, header included, as raw 16 bytes rather than hex text.
  MD5CTX md5;
  MD5Init(md5);
  MD5Update(md5, bytes.data(), bytes.size());
  uint8_t digest[16];
  MD5Final(digest, md5);

  PDFOBJ dict;
  dict.InitDict(6);
  if (description[0]) dict.DictPut(Atom(N_ProfileName), StringOf(description, std::strlen(description)));
  dict.DictPut(Atom(N_CheckSum), StringOf(digest, sizeof digest));
  // A whole profile holds its 128-byte header.
  dict.DictPut(Atom(N_ProfileCS), StringOf(bytes.data() + 16, 4));
  dict.DictPut(Atom(N_ICCVersion), StringOf(bytes.data() + 8, 4));
  PDFOBJ address;
  address.InitDict(1);
  address.DictPut(Atom(N_F), StringOf(ZARVOL_PROFILE_URL, std::strlen(ZARVOL_PROFILE_URL)));
  PDFOBJ urls;
  urls.InitArray(1);
  urls.SetAt(0, address);
  dict.DictPut(Atom(N_URLs), urls);
  doc->NewIndirectObject(*reference, dict);
  return true;
}

const char* HostProfilePath(PDFDOC* doc, int kind) {
  if (kind < 0 || kind > 2) return nullptr;
  HOSTPROFILE& host = ConformanceState(doc).colors.hostProfiles[kind];
  if (!host.asked) {
    // Set before the hook is called, so a null answer is remembered too. The returned pointer
    // refers to the cached string and lasts only as long as that entry is unchanged.
    host.asked = true;
    const char* path = g_hooks.getProfile ? g_hooks.getProfile(kind) : nullptr;
    host.named = path != nullptr;
    if (path) host.path = path;
  }
  return host.named ? host.path.c_str() : nullptr;
}

PDFOBJ HostProfileStream(PDFDOC* doc, int kind, ICCUSE use) {
  PDFOBJ none;
  if (kind < 0 || kind > 2) return none;
  HOSTPROFILE* hosts = ConformanceState(doc).colors.hostProfiles;
  HOSTPROFILE& host = hosts[kind];
  if (host.state == 0) {
    // State 0 is untried, -1 failed, 1 loaded. Marking failure first means each early return below
    // is final: the file is not read again and its finding or INFO line is not repeated for this
    // kind.
    host.state = -1;
    const char* path = HostProfilePath(doc, kind);
    // The full and the basic CMYK profile may be one file: one stream.
    for (int other = 0; other < 3 && path; ++other) {
      if (other == kind || hosts[other].state != 1 || hosts[other].path != path) continue;
      // Copies the stream reference, header and state 1 together, which skips the load below. The
      // path pointer refers to the string being assigned here, so the loop must end at once.
      host = hosts[other];
      break;
    }
    if (host.state == -1) {
      std::vector<uint8_t> bytes;
      if (!ReadHostFile(doc, path, &bytes)) return none;
      // Loaded under the wider use; the narrower one is tested on return. An RGB scanner profile
      // is thus cached and given to ICCBased spaces, while an output intent gets null.
      const ICCHEADER header = ParseIccHeader(bytes.data(), bytes.size(), ICCUSE::kColorSpace, doc->profile.pdfA1);
      if (header.result != 1 || !Signature(header.space, SpaceOfKind(kind))) {
        LogInfo(&doc->messages, "ICC profile unusable: %s", path);
        return none;
      }
      char description[kIccDescriptionSize];
      DescribeInto(bytes, description);
      host.description = description;
      // Kept so that later calls can test another use without decoding the stream.
      std::memcpy(host.header, bytes.data(), kHeaderSize);
      host.stream = NewProfileStream(doc, bytes, ComponentsOfKind(kind));
      host.state = 1;
    }
  }
  if (host.state != 1) return none;
  if (ParseIccHeader(host.header, kHeaderSize, use, doc->profile.pdfA1).result != 1) return none;
  return host.stream;
}

// Does not load anything: the text stays empty until HostProfileStream has succeeded for the kind.
const char* HostProfileDescription(PDFDOC* doc, int kind) {
  if (kind < 0 || kind > 2) return "";
  return ConformanceState(doc).colors.hostProfiles[kind].description.c_str();
}

void RepairIccBasedSpace(PDFDOC* doc, const PDFOBJ& space) {
  PDFOBJ array = space;
  if (array.Deref() != OBJ_ARRAY || array.Count() < 2 || !PDFOBJ::IsName(array.GetAt(0), Atom(N_ICCBased))) return;
  PDFOBJ profile = array.GetAt(1);
  if (profile.Deref() == OBJ_DICT) {
    PDFDICT* body = profile.u.dict;
    const uint32_t stamp = static_cast<uint32_t>(doc->checkPass);
    if (body->checkStamp == stamp) return;
    body->checkStamp = stamp;
  }
  int components = 0;
  const int result = ReadIccHeader(doc, &components, profile, ICCUSE::kColorSpace);
  // A version the profile does not allow is kept where no profile applies.
  if (result == 1 || (result == 2 && !doc->profile.anyConformance)) return;

  // Read after ReadIccHeader, which may have corrected it. A version 4 CMYK profile with /N 3
  // under PDF/A-1 has /N 4 by now and gets the basic CMYK profile, not the RGB one.
  const int n = profile.type == OBJ_DICT ? profile.DictGetInt(Atom(N_N), 0) : 0;
  PDFOBJ replacement;
  if (n == 3 || n == 4) {
    // A header that names another colour model keeps its space: the host's profile would
    // change the colours' meaning.
    const ICCHEADER header = InspectIccHeader(profile, ICCUSE::kColorSpace, doc->profile.pdfA1);
    // With no recognised space (components 0) /N alone decides. A Lab header with /N 3 counts as
    // another model and is reported without a replacement.
    const bool otherModel = header.components != 0 && !(n == 3 && Signature(header.space, "RGB ")) &&
                            !(n == 4 && Signature(header.space, "CMYK"));
    if (!otherModel) replacement = HostProfileStream(doc, n == 4 ? 2 : 0, ICCUSE::kColorSpace);
  }
  // The finding is placed on the colour space itself; the saved position is put back so that later
  // findings keep theirs.
  const REPORTPOS saved = doc->reportPos;
  doc->reportPos.itemIndex = -1;
  SetCurrentObject(doc, space);
  doc->Report(replacement.type == OBJ_REF ? 1 : 4, 391);
  doc->reportPos = saved;
  // Only this array's element changes; the unusable profile object itself is not altered.
  if (replacement.type == OBJ_REF) array.SetAt(1, replacement);
}
