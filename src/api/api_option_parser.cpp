/*
 * Turns the host's option strings into a SAVEOPTIONS record that decides which save driver runs. A
 * static table maps keywords to a kind and a target field; ParseSaveOptions looks up each string,
 * acts on its kind, and hands image settings to ParseImageOptions. Only after the last string does
 * it combine the profile, ReTag, Debug and ForcePDFA into one conformance word and settle the
 * cross-reference settings, so these do not depend on the order of the strings. The record borrows
 * the host's strings, which must outlive it.
 */
#include "api/api_option_parser.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api_log.h"

namespace {

enum class OptionKind {
  kFlag,     // field := 1
  kSetTo,    // field := a (the security levels)
  kNumber,   // field := the value as a number of 0 or more; 0 means no limit
  kBits,     // field := the value as a 32-bit number; anything else is an unknown value
  kProfile,  // versions a to b, profile code c
  kForce,    // remembers the forced identification
  kDebug,    // trace bits, all sixteen without a value
  kImages,   // image setting into one image record
  kList,     // field points at the value
  kIgnored,  // acted on after the document is open
};

// One table row. The kind decides which members count: field and image are pointers to members of
// SAVEOPTIONS and are null where the kind does not use them, so a row with a mismatched kind would
// write through a null member pointer.
struct OptionKeyword {
  const char* keyword;
  OptionKind kind;
  int32_t SAVEOPTIONS::*field;
  IMAGEOPTIONS SAVEOPTIONS::*image;
  int32_t a, b, code;
};

constexpr OptionKeyword Flag(const char* keyword, int32_t SAVEOPTIONS::*field) {
  return {keyword, OptionKind::kFlag, field, nullptr, 0, 0, 0};
}
constexpr OptionKeyword Number(const char* keyword, int32_t SAVEOPTIONS::*field) {
  return {keyword, OptionKind::kNumber, field, nullptr, 0, 0, 0};
}
constexpr OptionKeyword Bits(const char* keyword, int32_t SAVEOPTIONS::*field) {
  return {keyword, OptionKind::kBits, field, nullptr, 0, 0, 0};
}
constexpr OptionKeyword Security(const char* keyword, int32_t level) {
  return {keyword, OptionKind::kSetTo, &SAVEOPTIONS::security, nullptr, level, 0, 0};
}
// Carries a version range and a code. PDFA_2B allows versions 4 to 7 with code 0x0D; PDF17 pins
// both ends to 7 with code 0, which means no conformance profile.
constexpr OptionKeyword Profile(const char* keyword, int32_t minVersion, int32_t maxVersion, int32_t code) {
  return {keyword, OptionKind::kProfile, nullptr, nullptr, minVersion, maxVersion, code};
}
constexpr OptionKeyword Images(const char* keyword, IMAGEOPTIONS SAVEOPTIONS::*image) {
  return {keyword, OptionKind::kImages, nullptr, image, 0, 0, 0};
}
constexpr OptionKeyword Other(const char* keyword, OptionKind kind) {
  return {keyword, kind, nullptr, nullptr, 0, 0, 0};
}

// Tried in this order; the first match acts.
const OptionKeyword kOptionKeywords[] = {
    Flag("CompressObjects", &SAVEOPTIONS::compressObjects),
    Flag("Linearize", &SAVEOPTIONS::linearize),
    Flag("RemoveTags", &SAVEOPTIONS::removeTags),
    Flag("XRef", &SAVEOPTIONS::xrefStream),
    Profile("PDFA_NONE", 3, 7, 0),
    Profile("PDFA_1A", 4, 4, 0x09),
    Profile("PDFA_1B", 4, 4, 0x08),
    Profile("PDFA_2A", 4, 7, 0x0E),
    Profile("PDFA_2B", 4, 7, 0x0D),
    Profile("PDFA_2U", 4, 7, 0x0C),
    Profile("PDFA_3A", 4, 7, 0x1E),
    Profile("PDFA_3B", 4, 7, 0x1D),
    Profile("PDFA_3U", 4, 7, 0x1C),
    Profile("PDF13", 3, 3, 0),
    Profile("PDF14", 4, 4, 0),
    Profile("PDF15", 5, 5, 0),
    Profile("PDF16", 6, 6, 0),
    Profile("PDF17", 7, 7, 0),
    Profile("PDF20", 10, 10, 0x0F),
    Other("ForcePDFA", OptionKind::kForce),
    Flag("ReTag", &SAVEOPTIONS::reTag),
    Other("Debug", OptionKind::kDebug),
    Profile("PDFX_1A", 3, 4, 0x1A),
    Profile("PDFX_3", 3, 4, 0x1B),
    Profile("PDFX_4", 4, 6, 0x1F),
    Profile("PDFX_4P", 4, 6, 0x4A),
    Profile("PDFX_5G", 4, 6, 0x4B),
    Profile("PDFX_5PG", 4, 6, 0x4F),
    Profile("PDFVT_1", 4, 6, 0x5A),
    Profile("PDFVT_2", 4, 6, 0x5B),
    Profile("PDFE_1", 4, 7, 0x5F),
    Profile("PDFUA_1", 4, 7, 0x0B),
    Flag("SubsetFonts", &SAVEOPTIONS::subsetFonts),
    Images("ColorImages", &SAVEOPTIONS::colorImages),
    Images("GrayImages", &SAVEOPTIONS::grayImages),
    Images("BWImages", &SAVEOPTIONS::bwImages),
    Flag("ImagesToGray", &SAVEOPTIONS::imagesToGray),
    Flag("ImagesToBW", &SAVEOPTIONS::imagesToBW),
    Flag("FixMetadata", &SAVEOPTIONS::fixMetadata),
    Other("AttachFile", OptionKind::kIgnored),
    Other("AddImage", OptionKind::kIgnored),
    Other("MetaAdd", OptionKind::kIgnored),
    Other("MetaRemove", OptionKind::kIgnored),
    Other("MetaReplace", OptionKind::kIgnored),
    Other("OwnerPassword", OptionKind::kIgnored),
    Other("MagicComment", OptionKind::kIgnored),
    Flag("ZIPstreams", &SAVEOPTIONS::zipStreams),
    Flag("CreateNew", &SAVEOPTIONS::createNew),
    Bits("Permissions", &SAVEOPTIONS::permissions),
    Security("Sec40", 2),
    Security("Sec128", 3),
    Security("Sec128AES", 4),
    Security("Sec256X", 5),
    Security("Sec256", 6),
    Security("NoSec", -1),
    Flag("ConvertToGray", &SAVEOPTIONS::convertToGray),
    Flag("AbortOnXFA", &SAVEOPTIONS::abortOnXfa),
    Number("SplitPages", &SAVEOPTIONS::splitPages),
    Number("SplitSize", &SAVEOPTIONS::splitSize),
    Other("SplitList", OptionKind::kList),
};

// The text begins with the keyword, followed by ":" or its end; *value is the text after the ":".
bool MatchKeyword(const char* text, const char* keyword, const char** value) {
  // Demanding ":" or the end after the keyword keeps prefixes apart: "Sec256X" does not match
  // "Sec256", as the next character is "X". On a mismatch *value is left unset, so callers may
  // read it only after true.
  size_t length = std::strlen(keyword);
  if (std::strncmp(text, keyword, length) != 0) return false;
  if (text[length] == 0) {
    *value = text + length;
    return true;
  }
  if (text[length] != ':') return false;
  *value = text + length + 1;
  return true;
}

// Bit 16, just above the sixteen debug bits in the conformance word and below the profile code in
// the top byte.
constexpr uint32_t kForceIdentification = 0x10000;
// Falls inside the profile byte as 0x20. No code in the keyword table uses that bit, and a new
// code must leave it free as well.
constexpr int kReTagBit = 29;

// The cast to unsigned comes before the shift, so a set top bit is not spread into the result.
int32_t ProfileCode(const SAVEOPTIONS& record) { return static_cast<uint32_t>(record.conformance) >> 24; }

// Replaces the whole word and clears its low 24 bits. That is why the other parts are merged in
// only after the last option.
void SetProfileCode(SAVEOPTIONS* record, int32_t code) {
  record->conformance = static_cast<int32_t>(static_cast<uint32_t>(code) << 24);
}

// The whole text as a decimal number (an optional sign, then digits, in the 64-bit range), its
// low 32 bits kept.
bool WholeNumber(const char* text, int32_t* value) {
  // The first digit is checked by hand because strtoll alone would also accept leading blanks or
  // an empty text.
  const char* digits = text + (*text == '-' || *text == '+');
  if (*digits < '0' || *digits > '9') return false;
  // strtoll reports overflow through errno but does not reset it, so an old ERANGE would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (*end || errno == ERANGE) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(number)));
  return true;
}

// A number the grammar needs: read when it is a whole number within [low, high], else the
// fallback (missing or not a number) or the nearest bound, with a WARNING naming the option
// and the value used.
int32_t NumberOrWarn(const char* option, const char* text, const char* what, int32_t low, int32_t high,
                     int32_t fallback, const char* fallbackMeaning) {
  int32_t number = 0;
  if (!*text || !WholeNumber(text, &number)) {
    LogWarningLine("%s: %s %s: %d%s is used", option, what, *text ? "is not a number" : "is missing", fallback,
                   fallbackMeaning);
    return fallback;
  }
  // Out-of-range values are moved to the bound instead of the fallback: a JPEG quality of 150
  // becomes 100, not the default 75.
  if (number < low || number > high) {
    const int32_t bound = number < low ? low : high;
    LogWarningLine("%s: %s is %s %d: %d is used", option, what, number < low ? "below" : "above", bound, bound);
    return bound;
  }
  return number;
}

constexpr int32_t kDefaultQuality = 75;       // JPEG and JPEG 2000
constexpr int32_t kDefaultJbig2Quality = 99;  // lossless symbol coding
constexpr int32_t kNoLimitDpi = 0;

}  // namespace

const char* SaveOptionKeyword(int index) {
  constexpr int kCount = static_cast<int>(sizeof kOptionKeywords / sizeof kOptionKeywords[0]);
  return index >= 0 && index < kCount ? kOptionKeywords[index].keyword : nullptr;
}

void ParseImageOptions(IMAGEOPTIONS* record, const char* value, const char* option) {
  if (!option) option = value;
  struct Setting {
    const char* keyword;
    bool resample;
    int32_t method;  // compression or resampling method
    int32_t lowQuality, defaultQuality;  // no quality when the default is 0
  };
  // Compression and resampling methods are numbered separately, so ZIP and Subsample can both be
  // 1. A string sets one of the two groups; giving "ColorImages:JPEG:75" and
  // "ColorImages:Bicubic:150" as two options sets both.
  static const Setting kSettings[] = {
      {"ZIP", false, 1, 0, 0},
      {"CCITTFax", false, 2, 0, 0},
      {"JPEG", false, 3, 1, kDefaultQuality},
      {"JBIG2", false, 4, 0, kDefaultJbig2Quality},
      {"JPEG2000", false, 5, 1, kDefaultQuality},
      {"Average", true, 2, 0, 0},
      {"Bicubic", true, 3, 0, 0},
      {"Subsample", true, 1, 0, 0},
  };
  for (const Setting& setting : kSettings) {
    const char* numbers;
    if (!MatchKeyword(value, setting.keyword, &numbers)) continue;
    if (!setting.resample) {
      record->compression = setting.method;
      // Clears a quality left by an earlier setting. ZIP and CCITTFax keep this 0 and ignore any
      // text after their keyword.
      record->quality = 0;
      if (setting.defaultQuality) {
        const char* meaning = setting.method == 4 ? " (lossless)" : "";
        // A bare "JPEG" gets 75 with a warning and "JPEG:0" is raised to 1, while "JBIG2:0" stands
        // because its lower bound is 0.
        record->quality = NumberOrWarn(option, numbers, "the quality", setting.lowQuality, 100,
                                       setting.defaultQuality, meaning);
        LogPrintf("c.compression: %d\n", record->compression);
        LogPrintf("c.quality: %d\n", record->quality);
      }
      return;
    }
    // The resolution has no default: without one the images keep theirs.
    const char* limit = std::strchr(numbers, ':');
    // For "Bicubic:150:225" this cuts out "150" and leaves limit at ":225". Without a second colon
    // the whole rest is the resolution.
    const std::string dpiText(numbers, limit ? static_cast<size_t>(limit - numbers) : std::strlen(numbers));
    int32_t dpi = 0;
    const bool isNumber = WholeNumber(dpiText.c_str(), &dpi);
    if (!isNumber || dpi < 1) {
      LogWarningLine("%s: the resolution %s: the images are not resampled", option,
                     dpiText.empty() ? "is missing" : isNumber ? "is below 1" : "is not a number");
      return;
    }
    // Nothing is stored until the resolution has passed, so a rejected setting leaves an earlier
    // resampling choice in place.
    record->resample_method = setting.method;
    record->resample_dpi = dpi;
    // No second colon means 0 without a warning, while "150:" has an empty limit and is warned
    // about. Text after a third colon is dropped.
    record->resample_limit_dpi =
        limit ? NumberOrWarn(option, std::string(limit + 1, std::strcspn(limit + 1, ":")).c_str(), "the limit", 0,
                             INT32_MAX, kNoLimitDpi, " (no limit)")
              : kNoLimitDpi;
    LogPrintf("c.resample_method: %d\n", record->resample_method);
    LogPrintf("c.resample_dpi: %d\n", record->resample_dpi);
    LogPrintf("c.resample_limit_dpi: %d\n", record->resample_limit_dpi);
    return;
  }
  LogPrintf("!!! UNKNOWN PARAMETER: %s\n", value);
}

void ParseSaveOptions(SAVEOPTIONS* record, int count, const char* const* strings) {
  // A null array or a negative count is treated as no options, so the loop here and the one in
  // ApplyDocumentOptions have nothing to read.
  if (!strings || count < 0) count = 0;
  record->optionCount = count;
  record->options = strings;
  // Held apart from the record because a later profile option would overwrite the conformance word
  // and lose it.
  uint32_t forceIdentification = 0;
  for (int index = 0; index < count; ++index) {
    const char* text = strings[index];
    if (!text) continue;
    const OptionKeyword* match = nullptr;
    const char* value = nullptr;
    for (const OptionKeyword& keyword : kOptionKeywords) {
      if (MatchKeyword(text, keyword.keyword, &value)) {
        match = &keyword;
        break;
      }
    }
    if (!match) {
      // Only the keyword part: the value may be a password.
      LogPrintf("!!! UNKNOWN PARAMETER: %.*s\n", static_cast<int>(std::strcspn(text, ":")), text);
      continue;
    }
    switch (match->kind) {
      case OptionKind::kFlag:
        // Text after the colon is not looked at, so "Linearize:0" switches the flag on too.
        record->*match->field = 1;
        break;
      case OptionKind::kSetTo:
        record->*match->field = match->a;
        break;
      case OptionKind::kNumber:
        record->*match->field = NumberOrWarn(text, value, "the limit", 0, INT32_MAX, 0, " (no limit)");
        break;
      case OptionKind::kBits:
        // The number goes straight into the field. WholeNumber writes only on success, so a bad
        // value keeps what an earlier option set.
        if (!WholeNumber(value, &(record->*match->field))) LogPrintf("!!! UNKNOWN PARAMETER: %s\n", text);
        break;
      case OptionKind::kProfile:
        // All three values are replaced together and the last such option wins: "PDFA_2B" followed
        // by "PDF17" ends with versions 7 to 7 and no profile.
        record->minVersion = match->a;
        record->maxVersion = match->b;
        SetProfileCode(record, match->code);
        break;
      case OptionKind::kForce:
        forceIdentification = kForceIdentification;
        break;
      case OptionKind::kDebug:
        // Both "Debug" and "Debug:" mean 0xFFFF without a warning. Only the low sixteen bits later
        // enter the conformance word.
        record->debug = *value ? NumberOrWarn(text, value, "the value", INT32_MIN, INT32_MAX, 0xFFFF, " (all)")
                               : 0xFFFF;
        break;
      case OptionKind::kImages:
        ParseImageOptions(&(record->*match->image), value, text);
        break;
      case OptionKind::kList:
        // Points into the host's string. A bare "SplitList" gives an empty but non-null text,
        // which still makes SaveWithOptions choose the split driver.
        record->splitList = value;
        break;
      case OptionKind::kIgnored:
        break;
    }
  }

  // Read before the word is rebuilt, since ReTag then adds a bit to the same byte. The warnings
  // below also have to come before the fields they test are cleared.
  int32_t code = ProfileCode(*record);
  if (record->compressObjects || record->xrefStream) {
    const char* asked = !record->xrefStream ? "CompressObjects" : record->compressObjects ? "XRef and CompressObjects" : "XRef";
    if (code != 0) {
      LogWarningLine("%s: not written under a conformance profile: a cross-reference table is written", asked);
    } else if (record->maxVersion <= 4) {
      LogWarningLine("%s: needs PDF 1.5, and the output version is at most PDF 1.%d: a cross-reference table is written",
                     asked, record->maxVersion);
    }
  }
  // PDFA_2B with ReTag, Debug:3 and ForcePDFA gives 0x0D000000 + 0x20000000 + 0x10000 + 3 =
  // 0x2D010003. Without a profile the word stays 0 even if those three were given, so
  // SaveWithOptions does not take the conforming driver.
  if (code != 0) {
    uint32_t word = static_cast<uint32_t>(code) << 24;
    word |= static_cast<uint32_t>(record->reTag ? 1 : 0) << kReTagBit;
    word |= static_cast<uint32_t>(record->debug) & 0xFFFF;
    word |= forceIdentification;
    record->conformance = static_cast<int32_t>(word);
    record->compressObjects = 0;
    record->xrefStream = 0;
  }
  if (record->maxVersion <= 4) {
    record->compressObjects = 0;
    record->xrefStream = 0;
  }
  // Compressed objects can only be located through a cross-reference stream, so one implies the
  // other. The maximum version is at least 5 here, as lower ones were cleared above, so raising
  // the minimum to 5 cannot pass it.
  if (record->compressObjects) record->xrefStream = 1;
  if (record->xrefStream && record->minVersion < 5) record->minVersion = 5;
}
