// TrueType character-to-glyph reading: code arrays from cmap formats 0, 4 and 6 (with the Mac
// OS Roman to code page 1252 remapping), single-code lookups, and glyphs by name.
//
// Bounds: a cmap read does at most kMaxCmapSteps segments and codes; a format 4 segment only
// visits the codes that fall inside the array and the code page 1252 values beyond it; the
// segments end where endCode goes down.
#include <cstring>

#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"
#include "fonts/truetype_reader.h"

namespace {

// The Mac OS Roman code (euro at 219) of the character code page 1252 gives each code; 254: none.
const uint8_t kWinToMac[256] = {
    0, 245, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 165,
    219, 165, 226, 196, 227, 201, 160, 224, 246, 228, 254, 220, 206, 165, 254, 165,
    165, 212, 213, 210, 211, 165, 208, 209, 247, 170, 254, 221, 207, 165, 254, 217,
    32, 193, 162, 163, 254, 180, 254, 164, 172, 169, 187, 199, 194, 45, 168, 248,
    161, 177, 254, 254, 171, 181, 166, 225, 252, 254, 188, 200, 254, 254, 254, 192,
    203, 231, 229, 204, 128, 129, 174, 130, 233, 131, 230, 232, 237, 234, 235, 236,
    254, 132, 241, 238, 239, 205, 133, 254, 175, 244, 242, 243, 134, 254, 254, 167,
    136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146, 148, 149,
    254, 150, 152, 151, 153, 155, 154, 214, 191, 157, 156, 158, 159, 254, 254, 216,
};

// Code page 1252 positions filled from Unicode values beyond a 256-entry array.
struct CP1252ROW {
  // Character as a Unicode value; every one in the table is above 255, so a 256-entry array has no
  // slot of its own for it.
  uint16_t unicode;
  // Array index that receives the glyph, such as 128 for the euro 0x20AC.
  uint8_t entry;
  // Nonzero for a row applied only when platform 3 was asked for; other reads leave its entry
  // alone.
  uint8_t windowsOnly;
};
constexpr CP1252ROW kCp1252Rows[] = {
    {0x0131, 1, 1},   {0x0152, 140, 0}, {0x0153, 156, 0}, {0x0160, 138, 0}, {0x0161, 154, 0},
    {0x0178, 159, 0}, {0x017D, 142, 0}, {0x017E, 158, 0}, {0x0192, 131, 0}, {0x02C6, 136, 0},
    {0x02C7, 2, 1},   {0x02DC, 152, 0}, {0x2013, 150, 0}, {0x2014, 151, 0}, {0x2018, 145, 0},
    {0x2019, 146, 0}, {0x201A, 130, 0}, {0x201C, 147, 0}, {0x201D, 148, 0}, {0x201E, 132, 0},
    {0x2020, 134, 0}, {0x2021, 135, 0}, {0x2026, 133, 0}, {0x2030, 137, 0}, {0x2039, 139, 0},
    {0x203A, 155, 0}, {0x20AC, 128, 0}, {0x2122, 153, 0},
};
constexpr uint16_t kBullet = 0x2022;
// Codes that code page 1252 leaves undefined. A read for platform 3 shows them as bullets, other
// reads give them glyph 0.
constexpr uint8_t kBulletSpares[] = {129, 141, 143, 144, 157};

// Codes of a Mac table read for MacRomanEncoding that take the glyph of code 0.
constexpr uint8_t kMacCodesAsZero[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                                       13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
                                       25,  26,  27,  28,  29,  30,  31,  127, 173, 176, 178, 179,
                                       182, 183, 184, 185, 186, 189, 195, 197, 198, 215, 240};

// Expects a value already masked with 0xFF00; a full code such as 0xF041 would not match.
bool IsSymbolPage(uint32_t high) { return high == 0xF000 || high == 0xF100 || high == 0xF200; }

}  // namespace

// Fills array[code] with glyphs, -1 where nothing was read, and returns the record count. Records
// are read in file order, a later one overwriting an earlier one, until the requested platform
// turns up. What was read last (lastPlatform) then decides the remapping. Without a cmap it
// returns 0 and leaves the array untouched.
int TTSTREAM::ReadCmapArray(int32_t* array, int platform, int count) {
  if (!cmapOffset) return 0;
  const int windows = platform == 3;
  const int low = count < 256 ? count : 256;
  for (int i = 0; i < count; ++i) array[i] = -1;
  int recordCount = static_cast<int>(U16(cmapOffset + 2));
  // The table has a 4-byte header and 8-byte records, so a length of 28 has room for 3 records
  // whatever the count field claims.
  int64_t fitting = cmapLength > 4 ? (cmapLength - 4) / 8 : 0;
  int64_t records = recordCount < fitting ? recordCount : fitting;
  int lastPlatform = -1;
  bool symbolRecord = false;
  cmapSteps = 0;
  for (int64_t r = 0; r < records && cmapSteps < kMaxCmapSteps; ++r) {
    int64_t record = cmapOffset + 4 + 8 * r;
    int recordPlatform = static_cast<int>(U16(record));
    uint32_t encoding = U16(record + 2);
    if (recordPlatform == 3 && encoding == 0) {
      symbolRecord = true;
      // A caller that names a platform never gets the symbol subtable, but its presence still
      // matters below; a negative platform reads it like any other.
      if (platform >= 0) continue;
    }
    // A Unicode subtable just read is kept rather than overwritten by a Macintosh one.
    if (recordPlatform == 1 && lastPlatform == 0) continue;
    int64_t subtable = cmapOffset + U32(record + 4);
    if (subtable >= Size()) continue;
    uint32_t format = U16(subtable);
    // Skips the format, length and language fields, two bytes each in the formats read here.
    int64_t body = subtable + 6;
    ++cmapSteps;
    if (format == 0) {
      for (int c = 0; c < low; ++c) array[c] = static_cast<int32_t>(U8(body + c));
      cmapSteps += low;
    } else if (format == 4) {
      ReadCmapFormat4(array, count, windows, body);
    } else if (format == 6) {
      uint32_t firstCode = U16(body);
      uint32_t entryCount = U16(body + 2);
      for (int c = 0; c < low; ++c) {
        uint32_t code = static_cast<uint32_t>(c);
        int32_t glyph = 0;
        // With firstCode 32 and 95 entries, code 65 reads entry 33. Codes outside the run get
        // glyph 0, not -1, as do glyphs beyond the font's count.
        if (code >= firstCode && code < firstCode + entryCount) {
          glyph = static_cast<int32_t>(U16(body + 4 + 2 * int64_t{code - firstCode}));
          if (glyph >= glyphCount) glyph = 0;
        }
        array[c] = glyph;
      }
      cmapSteps += low;
    } else {
      // Leaves lastPlatform alone, so a subtable in an unread format neither ends the search nor
      // steers the remapping.
      continue;
    }
    lastPlatform = recordPlatform;
    // A Unicode subtable also satisfies a request for platform 3. A negative platform never
    // matches, so the walk goes on through the remaining records.
    if (lastPlatform == platform || (platform == 3 && lastPlatform == 0)) break;
  }
  // The remapping below indexes codes up to 255 and needs a full array.
  if (count < 256) return recordCount;

  // Platform 3 was wanted but the glyphs stand in Mac OS Roman order. Code 233 (eacute) takes the
  // glyph of Mac code 142. The copy is needed because the array is permuted in place.
  if (platform == 3 && lastPlatform == 1) {
    if (symbolRecord) return recordCount;
    int32_t mac[256];
    std::memcpy(mac, array, sizeof mac);
    // Slot 254 is where kWinToMac sends characters Mac OS Roman lacks, so they come out as -1.
    mac[254] = -1;
    for (int c = 0; c < 256; ++c) array[c] = mac[kWinToMac[c]];
  } else if (platform == 1) {
    // The array is in Windows order here, so it is rebuilt by looking up the glyph name
    // MacRomanEncoding gives each code.
    if (lastPlatform == 3) {
      for (int c = 0; c < 256; ++c) {
        const char* name = SimpleEncodingGlyph(kMacRomanEncodingId, c);
        int flags = 0;
        // Compares addresses, not text: it relies on SimpleEncodingGlyph returning
        // kGlyphNameNotdef itself.
        array[c] = name == kGlyphNameNotdef ? -1 : GlyphByName(name, &flags);
      }
    }
    for (uint8_t code : kMacCodesAsZero) array[code] = array[0];
    if (lastPlatform == 1) {
      array[202] = array[0];
      array[219] = 0;
    }
  }
  if (platform < 0 && symbolRecord) return recordCount | 0x100;
  return recordCount;
}

// Reads one format 4 subtable into the array; at points past the language field. Segments are four
// parallel arrays of 16-bit values. It adds to the cmapSteps that ReadCmapArray started, so both
// share one budget.
void TTSTREAM::ReadCmapFormat4(int32_t* array, int count, int windows, int64_t at) {
  const int64_t segmentCount = U16(at) / 2;
  const int64_t ends = at + 8;  // past segCountX2, searchRange, entrySelector and rangeShift
  // The extra 2 in the next offset steps over the pad word between the end codes and the start
  // codes.
  const int64_t starts = ends + 2 * segmentCount + 2;
  const int64_t deltas = starts + 2 * segmentCount;
  const int64_t rangeOffsets = deltas + 2 * segmentCount;
  const int low = count < 256 ? count : 256;
  // Negative, yet different from the -1 of an untouched entry; it also clears the glyphs of a
  // subtable read earlier.
  for (int i = 0; i < low; ++i) array[i] = static_cast<int32_t>(0x80808080u);
  int64_t base = 0;
  int64_t previousEnd = -1;
  for (int64_t i = 0; i < segmentCount && cmapSteps < kMaxCmapSteps; ++i) {
    ++cmapSteps;
    const int64_t end = U16(ends + 2 * i);
    const int64_t first = U16(starts + 2 * i);
    if (end < previousEnd) break;
    previousEnd = end;
    // For a first segment 0xF020 to 0xF0FF base becomes 0xF000, and code 0xF041 lands in
    // array[65]. 0x2122 is the highest character in kCp1252Rows, so a segment starting beyond both
    // it and the array has nothing to add.
    if (first - base >= 256) {
      const uint32_t high = static_cast<uint32_t>(first) & 0xFF00;
      if (i == 0 && (static_cast<uint32_t>(end) & 0xFF00) == high && IsSymbolPage(high)) base = high;
      if (first - base >= count && first > 0x2122) break;
    }
    if (first > end) continue;
    const uint32_t delta = U16(deltas + 2 * i);
    const int64_t rangeAt = rangeOffsets + 2 * i;
    const uint32_t rangeOffset = U16(rangeAt);
    auto glyphOf = [&](int64_t code) -> int32_t {
      // Addition wraps at 16 bits: code 65 with delta 65507 gives glyph 36.
      if (!rangeOffset) return static_cast<int32_t>((static_cast<uint32_t>(code) + delta) & 0xFFFF);
      // The offset counts from the position of the rangeOffset entry itself, hence rangeAt. A
      // stored 0 means no glyph and must not have delta added.
      uint32_t value = U16(rangeAt + rangeOffset + 2 * (code - first));
      return value ? static_cast<int32_t>((value + delta) & 0xFFFF) : 0;
    };
    // Codes that fall inside the array.
    int64_t from = first > base ? first : base;
    int64_t to = end < base + count - 1 ? end : base + count - 1;
    for (int64_t c = from; c <= to; ++c) array[c - base] = windows && c < 32 ? 0 : glyphOf(c);
    if (to >= from) cmapSteps += to - from + 1;
    // Code page 1252 characters beyond a 256-entry array.
    if (base != 0 || end < count) continue;
    // Starts past the array so that characters with their own slot are not handled twice.
    int64_t beyond = first > count ? first : count;
    for (const CP1252ROW& row : kCp1252Rows) {
      // A segment 0x2013 to 0x2014 fills entries 150 and 151, the two dashes.
      if (row.unicode < beyond || row.unicode > end || (row.windowsOnly && !windows)) continue;
      array[row.entry] = glyphOf(row.unicode);
    }
    if (kBullet >= beyond && kBullet <= end) {
      int32_t bullet = glyphOf(kBullet);
      array[149] = bullet;
      for (uint8_t spare : kBulletSpares) array[spare] = windows ? bullet : 0;
      if (windows) array[127] = bullet;
    }
  }
  // Runs after the segments so that the no-break space and soft hyphen take the glyphs of space
  // and hyphen, whatever the font maps there.
  if (windows && count > 173) {
    array[160] = array[32];
    array[173] = array[45];
  }
}

// Finds one code in subtables of exactly this platform and encoding; -1 means no glyph, while 0 is
// a real answer.
int TTSTREAM::LookupCmap(int platform, int encoding, int code) {
  if (!cmapOffset) return -1;
  int64_t records = U16(cmapOffset + 2);
  int64_t fitting = cmapLength > 4 ? (cmapLength - 4) / 8 : 0;
  if (records > fitting) records = fitting;
  for (int64_t r = 0; r < records; ++r) {
    int64_t record = cmapOffset + 4 + 8 * r;
    if (static_cast<int>(U16(record)) != platform || static_cast<int>(U16(record + 2)) != encoding) continue;
    int64_t subtable = cmapOffset + U32(record + 4);
    if (subtable >= Size()) continue;
    uint32_t format = U16(subtable);
    int64_t body = subtable + 6;
    int glyph = -1;
    if (format == 0) {
      if (code >= 0 && code < 256) glyph = static_cast<int>(U8(body + code));
    } else if (format == 4) {
      // Final even when it is -1; the other formats go on to the next matching record.
      return LookupFormat4(code, body);
    } else if (format == 6) {
      int64_t firstCode = U16(body);
      int64_t entryCount = U16(body + 2);
      if (code >= firstCode && code < firstCode + entryCount) glyph = static_cast<int>(U16(body + 4 + 2 * (code - firstCode)));
    }
    if (glyph >= 0 && glyph < glyphCount) return glyph;
  }
  return -1;
}

// Returns -1 for a code above the last segment's end, but 0 for one in a gap between segments.
// GlyphByName accepts that 0 and looks no further.
int TTSTREAM::LookupFormat4(int code, int64_t at) {
  const int64_t segmentCount = U16(at) / 2;
  const int64_t ends = at + 8;  // past segCountX2, searchRange, entrySelector and rangeShift
  const int64_t starts = ends + 2 * segmentCount + 2;
  const int64_t deltas = starts + 2 * segmentCount;
  const int64_t rangeOffsets = deltas + 2 * segmentCount;
  int64_t i = 0;
  while (i < segmentCount && U16(ends + 2 * i) < static_cast<uint32_t>(code)) ++i;
  if (i >= segmentCount) return -1;
  const uint32_t end = U16(ends + 2 * i);
  const uint32_t first = U16(starts + 2 * i);
  int64_t c = code;
  if (first > static_cast<uint32_t>(code)) {
    const uint32_t high = first & 0xFF00;
    // Only the first segment may stand for a symbol page: code 65 is then looked up as 0xF041.
    if (i != 0 || code >= 256 || (end & 0xFF00) != high || !IsSymbolPage(high)) return 0;
    c = code + high;
    if (c < first || c > end) return 0;
  }
  const uint32_t delta = U16(deltas + 2 * i);
  const int64_t rangeAt = rangeOffsets + 2 * i;
  const uint32_t rangeOffset = U16(rangeAt);
  if (!rangeOffset) return static_cast<int>((static_cast<uint32_t>(c) + delta) & 0xFFFF);
  uint32_t value = U16(rangeAt + rangeOffset + 2 * (c - first));
  return value ? static_cast<int>((value + delta) & 0xFFFF) : 0;
}

// Tries the Unicode cmap, the Macintosh cmap, then the post names; -1 when none has the name. The
// caller must initialise flags: bit 2 on entry skips the cmaps, and bit 1 is added when the name
// was not recognised or the cmaps were skipped.
int TTSTREAM::GlyphByName(const char* name, int* flags) {
  int notFound = 1;
  if (!(*flags & 2)) {
    int unicode = GlyphNameToUnicode(name);
    if (unicode >= 0) {
      notFound = 0;
      int glyph = LookupCmap(3, 1, unicode);
      if (glyph >= 0) return glyph;
    }
    // uniXXXX and uXXXX names select the glyph of their character (a name of several characters,
    // a ligature, has none to look up); the glyph list still does not know them.
    int32_t unicodes[kMaxGlyphNameUnicodes];
    if (unicode < 0 && GlyphNameUnicodes(name, unicodes) == 1) {
      int glyph = LookupCmap(3, 1, unicodes[0]);
      if (glyph >= 0) {
        *flags |= 1;
        return glyph;
      }
    }
    int macCode = GlyphNameToMacCode(name);
    if (macCode >= 0) {
      notFound = 0;
      int glyph = LookupCmap(1, 0, macCode);
      if (glyph >= 0) return glyph;
    }
  } else if (std::strcmp(name, ".notdef") == 0) {
    // Changes the name for the post search and for the last line too, so a .notdef that is not
    // found here gives -1 instead of 0.
    name = "space";
  } else if (std::strcmp(name, "apple") == 0) {
    name = "dummy";
  }
  *flags |= notFound;
  if (postNameData) {
    if (!postNamesBuilt) BuildPostNames();
    int index = -1;
    bool searched = false;
    // Indices below 258 are the standard Macintosh names, so the map of the font's own names
    // matters only from 258 up. When that list was cut, a miss does not fall back to the standard
    // names.
    if (highestPostIndex >= 258) {
      auto found = postNameIndex.find(name);
      if (found != postNameIndex.end()) index = found->second;
      searched = postNamesCut && index < 0;
    }
    if (index < 0 && !searched) index = MacStandardGlyphIndex(name);
    // The index is a name's number, not a glyph: "A" is 36 in the standard order, and
    // postIndexGlyph[36] holds its glyph, negative if no glyph uses the name.
    if (index >= 0 && static_cast<size_t>(index) < postIndexGlyph.size() && postIndexGlyph[index] >= 0)
      return postIndexGlyph[index];
  }
  return std::strcmp(name, ".notdef") == 0 ? 0 : -1;
}
