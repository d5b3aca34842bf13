// ICC profiles as PDF objects: the header rules of embedded profiles (ICCBased spaces and output
// intents), profile streams and profile reference dictionaries made from the host's files, and
// the repair of ICCBased spaces whose embedded profile is unusable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;

// Room for a profile description: 259 bytes and a terminating zero.
constexpr int kIccDescriptionSize = 260;

// Where an embedded profile is used. An ICCBased space takes every device class ISO 32000 allows
// there (input, display, output, colour space) over gray, RGB, CMYK, CMY or Lab data; an output
// intent only a display or output profile of gray, RGB or CMYK.
enum class ICCUSE { kColorSpace, kOutputIntent };

// What a profile header says, read without changing anything.
struct ICCHEADER {
  int result = 0;      // 0 invalid, 1 valid, 2 valid but of a version the profile does not allow
  int components = 0;  // of the data colour space (GRAY 1, RGB, CMY and Lab 3, CMYK 4), else 0
  int major = 0;
  int minor = 0;
  uint8_t space[4] = {};  // bytes 16-19, the data colour space signature
};

// The rules over the first 128 bytes of a profile (fewer bytes: invalid); PDF/A-1 allows only
// version 2 profiles, the others versions 2 and 4.
ICCHEADER ParseIccHeader(const uint8_t* bytes, size_t size, ICCUSE use, bool pdfA1);
// The rules over the decoded data of a profile stream; data that cannot be read is invalid.
ICCHEADER InspectIccHeader(const PDFOBJ& stream, ICCUSE use, bool pdfA1);

// The header result with its consequences: the INFO line of a disallowed version, and /N set to
// the header's component count where they differ (39).
int ReadIccHeader(PDFDOC* doc, int* components, const PDFOBJ& stream, ICCUSE use);

// An output intent's profile: its component count (1, 3 or 4), which makes it the document's
// outputProfile, or -1 with finding 45 (invalid) or 178 (version not allowed).
int CheckDestOutputProfile(PDFDOC* doc, const PDFOBJ& profile);

// The description of a profile's textDescriptionType tag ("desc", seven zero bytes, the text 12
// bytes after its start, at most 259 bytes and never past the data); empty when it has none.
void FindIccDescription(const uint8_t* bytes, size_t size, char description[kIccDescriptionSize]);

// A new profile stream << /N n >> holding the file's profile, Flate-compressed where that saves
// more than 20 bytes. A path that is null or does not open gives finding 34 (the path) and false;
// so does a file that holds no whole profile. The description, when asked for, is filled.
bool LoadIccProfileStream(PDFDOC* doc, PDFOBJ* reference, const char* path, int components,
                          char* description);
// A new profile reference dictionary (/ProfileName, /CheckSum, /ProfileCS, /ICCVersion, /URLs)
// for the file's profile; failures as LoadIccProfileStream.
bool MakeProfileRef(PDFDOC* doc, PDFOBJ* reference, const char* path, char* description);

// The host's answer to GetProfile for the kind (0 RGB, 1 full CMYK, 2 basic CMYK), asked once
// per kind and document; null when it names none.
const char* HostProfilePath(PDFDOC* doc, int kind);
// The profile stream of the host's profile of a GetProfile kind (0 RGB, 1 full CMYK, 2 basic
// CMYK), loaded once per file and document, and null when there is none or it does not fit the
// use (an unusable file gets an INFO line).
PDFOBJ HostProfileStream(PDFDOC* doc, int kind, ICCUSE use);
// The host profile's description (empty without one).
const char* HostProfileDescription(PDFDOC* doc, int kind);

// An [/ICCBased stream] space whose profile is unusable: finding 391, and for /N 3 or 4 the
// host's RGB or basic CMYK profile in its place (kind 1), unless none can be had or the header
// names another colour model (kind 4). Each profile stream once per page visit.
void RepairIccBasedSpace(PDFDOC* doc, const PDFOBJ& space);
