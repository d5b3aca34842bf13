// TrueType reader: the table directory, the metrics tables, post glyph names, the PostScript
// name, the 'vert' single substitutions and the embedding permission.
//
// Damage tolerated: tables starting outside the program are absent and lengths are cut to its
// end; truncated tables read 0xFF bytes; a collection's first offset table is taken from its
// header (at byte 12), wherever it lies; USE_MY_METRICS chains end after kMaxMetricsChain steps.
#include "fonts/truetype_reader.h"

#include <cmath>
#include <cstring>

#include "engine/api_log.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "fonts/font_bytes.h"
#include "fonts/glyph_names.h"

namespace {

constexpr uint32_t kUseMyMetrics = 0x0200;
constexpr int64_t kTableRecordSize = 16;

// An offset of 0 stands for an absent table, here and throughout the reader.
void TraceMissing(int64_t offset, const char* text) {
  if (!offset && (modeword & kTraceFontParsing)) LogPrintf("%s", text);
}

}  // namespace

void TTSTREAM::Fill() { MEMSTREAM::Fill(); }

// Rebuilds the directory from nothing on each call. FindTable searches only what this has parsed,
// so it has to run first.
int64_t TTSTREAM::OpenFont(const char* tag, int64_t* length) {
  directory.clear();
  int64_t offsetTable = 0;
  if (U32(0) == TagValue("ttcf")) offsetTable = U32(12);
  tableCount = static_cast<int32_t>(U16(offsetTable + 4));
  directoryStart = offsetTable + 12;
  const int64_t size = Size();
  // Counts only records that lie wholly inside the program: 100 bytes with the directory at 12
  // hold (100 - 12) / 16 = 5, whatever the header claims.
  int64_t fitting = directoryStart < size ? (size - directoryStart) / kTableRecordSize : 0;
  int64_t records = tableCount < fitting ? tableCount : fitting;
  for (int64_t i = 0; i < records; ++i) {
    int64_t record = directoryStart + i * kTableRecordSize;
    TABLE table;
    table.tag = U32(record);
    table.offset = U32(record + 8);
    table.length = U32(record + 12);
    // Offset 0 is dropped too, because FindTable returns 0 for an absent table.
    if (table.offset <= 0 || table.offset >= size) continue;
    // A table at 900 claiming 500 bytes in a program of 1000 is cut to 100.
    if (table.length > size - table.offset) table.length = size - table.offset;
    directory.push_back(table);
  }
  return FindTable(tag, length);
}

// The first record wins when a tag occurs twice. The length is left untouched for an absent table,
// so a caller has to preset or clear it.
int64_t TTSTREAM::FindTable(const char* tag, int64_t* length) const {
  uint32_t wanted = TagValue(tag);
  for (const TABLE& table : directory) {
    if (table.tag != wanted) continue;
    if (length) *length = table.length;
    return table.offset;
  }
  return 0;
}

void TTSTREAM::ReadTables() {
  Seek(0);
  // OpenFont parses the directory that the FindTable calls below search.
  os2Offset = OpenFont("OS/2", nullptr);
  cmapOffset = FindTable("cmap", &cmapLength);
  glyfOffset = FindTable("glyf", &glyfLength);
  headOffset = FindTable("head", nullptr);
  hheaOffset = FindTable("hhea", nullptr);
  hmtxOffset = FindTable("hmtx", &hmtxLength);
  locaOffset = FindTable("loca", &locaLength);
  maxpOffset = FindTable("maxp", nullptr);
  postOffset = FindTable("post", nullptr);
  // FindTable leaves these lengths alone for a missing table; clearing them makes the later length
  // checks fail as they should.
  if (!glyfOffset) glyfLength = 0;
  if (!hmtxOffset) hmtxLength = 0;
  if (!locaOffset) locaLength = 0;
  if (!cmapOffset) cmapLength = 0;
  if (!headOffset || !hheaOffset || !hmtxOffset || !maxpOffset) {
    // Traces each missing table before the one throw, so a log shows them all.
    TraceMissing(headOffset, "head table missing\n");
    TraceMissing(hheaOffset, "hhea table missing\n");
    TraceMissing(hmtxOffset, "hmtx table missing\n");
    TraceMissing(maxpOffset, "maxp table missing\n");
    ThrowInvalidFont();
  }
  glyphCount = static_cast<int32_t>(U16(maxpOffset + 4));
  unitsPerEm = static_cast<int32_t>(U16(headOffset + 18));
  metricCount = static_cast<int32_t>(U16(hheaOffset + 34));
  // indexToLocFormat 0 means loca holds 16-bit halved offsets, any other value 32-bit ones.
  shortLocations = U16(headOffset + 50) == 0 ? 1 : 0;
  // No em, no scale: the program is damaged, not infinitely wide.
  if (unitsPerEm == 0) {
    if (modeword & kTraceFontParsing) LogPrintf("head unitsPerEm is 0\n");
    ThrowInvalidFont();
  }
  // Turns font units into thousandths of an em: 2048 units per em give about 0.488.
  widthScale = 1000.0 / unitsPerEm;
}

// Records only where the names start and the highest index in use; the strings are parsed by
// BuildPostNames at the first lookup.
void TTSTREAM::ReadPost() {
  highestPostIndex = 0;
  postNameData = 0;
  postNamesBuilt = 0;
  postNamesCut = 0;
  postNameIndex.clear();
  postExtraNames.clear();
  postIndexGlyph.clear();
  if (!postOffset || U32(postOffset) != 0x00020000) return;
  int64_t at = postOffset + 32;
  // If the table's count differs from maxp, highestPostIndex stays 0. No strings are then parsed
  // and only the 258 standard names can be returned.
  if (static_cast<int32_t>(U16(at)) == glyphCount) {
    for (int32_t g = 0; g < glyphCount; ++g) {
      int32_t index = static_cast<int32_t>(U16(at + 2 + 2 * int64_t{g}));
      // Indices too high for the glyph count must not stretch the range: with 10 glyphs, 268 and
      // above count as 0.
      if (index >= glyphCount + 258) index = 0;
      if (index > highestPostIndex) highestPostIndex = index;
    }
    at += 2 + 2 * int64_t{glyphCount};
  } else {
    at += 2;
  }
  // Nonzero from here on, which is how PostGlyphName knows that a version 2.0 table was found.
  postNameData = at;
}

// Walks the length-prefixed strings, numbering them from 258, then inverts the per-glyph indices.
// The built flag is set first, so a damaged table is walked once and not at each lookup.
void TTSTREAM::BuildPostNames() {
  postNamesBuilt = 1;
  if (highestPostIndex >= 258) {
    int64_t at = postNameData;
    for (int32_t index = 258; index <= highestPostIndex; ++index) {
      if (at >= Size()) {
        postNamesCut = 1;
        break;
      }
      uint32_t length = U8(at);
      // One bad length makes the start of each later string unknown, so the walk stops and keeps
      // the names already read.
      if (length >= 128 || at + 1 + length > Size()) {
        postNamesCut = 1;
        break;
      }
      postExtraNames.emplace_back(reinterpret_cast<const char*>(start + at + 1), length);
      // emplace does not overwrite, so a repeated name keeps its first index.
      postNameIndex.emplace(postExtraNames.back(), index);
      at += 1 + length;
    }
  }
  // Holds at least 258 entries, so a standard index has a slot even when the table has no strings
  // of its own.
  int32_t indexCount = highestPostIndex >= 258 ? highestPostIndex + 1 : 258;
  postIndexGlyph.assign(static_cast<size_t>(indexCount), -1);
  for (int32_t g = 0; g < glyphCount; ++g) {
    uint32_t index = U16(postOffset + 34 + 2 * int64_t{g});
    // Glyphs are visited in rising order and a filled slot is kept, so the lowest glyph of an
    // index stays.
    if (index < static_cast<uint32_t>(indexCount) && postIndexGlyph[index] < 0) postIndexGlyph[index] = g;
  }
}

const char* TTSTREAM::PostGlyphName(int glyph) {
  if (!postNameData || glyph < 0 || glyph >= glyphCount) return nullptr;
  if (!postNamesBuilt) BuildPostNames();
  const uint32_t index = U16(postOffset + 34 + 2 * int64_t{glyph});
  if (index < 258) return MacStandardGlyphName(static_cast<int>(index));
  // Index 258 is the first extra name. One past the names that were read gives null, which covers
  // a string area that was cut.
  return index - 258 < postExtraNames.size() ? postExtraNames[index - 258].c_str() : nullptr;
}

// Takes the hmtx advance of the glyph, then moves to the component whose metrics a composite
// borrows. Any early return keeps the last advance read, or 0 when there was none.
void TTSTREAM::GlyphAdvance(int glyph, double* advance) {
  *advance = 0;
  for (int step = 0; step <= kMaxMetricsChain; ++step) {
    if (glyph < 0) return;
    if (metricCount > 0) {
      // Glyphs past the last full metric share it: with 3 metrics, glyph 10 reads record 2 at
      // bytes 8 to 11.
      int64_t i = glyph < metricCount ? glyph : metricCount - 1;
      if (hmtxLength >= 4 * i + 4) *advance = static_cast<int16_t>(U16(hmtxOffset + 4 * i));
    }
    if (!glyfOffset || !locaOffset) ThrowInvalidFont();
    int64_t g = glyph;
    int64_t glyphStart;
    int64_t glyphEnd;
    if (shortLocations) {
      // A glyph needs its own loca entry and the next one, which marks its end.
      if (locaLength < 2 * g + 4) return;
      glyphStart = int64_t{U16(locaOffset + 2 * g)} * 2;
      glyphEnd = int64_t{U16(locaOffset + 2 * g + 2)} * 2;
    } else {
      if (locaLength < 4 * g + 8) return;
      glyphStart = static_cast<int32_t>(U32(locaOffset + 4 * g));
      glyphEnd = static_cast<int32_t>(U32(locaOffset + 4 * g + 4));
    }
    // An empty glyph, or one without room for the 10-byte header, has no components to follow.
    if (glyphStart == glyphEnd || glyphStart < 0 || glyfLength < glyphStart + 10) return;
    int64_t at = glyfOffset + glyphStart;
    if (at + 2 > Size()) return;
    int16_t contours = static_cast<int16_t>(U16(at));
    if (contours != -1) return;
    // The first component record follows the header: flags at 10, glyph at 12. With the flag set
    // the loop repeats for that glyph, whose advance replaces this one.
    uint32_t flags = U16(at + 10);
    if (!(flags & kUseMyMetrics)) return;
    glyph = static_cast<int>(U16(at + 12));
  }
}

int TTSTREAM::GlyphWidth(int glyph, double* advance) {
  GlyphAdvance(glyph, advance);
  // At 2048 units per em an advance of 1230 is 600.59 and gives 601.
  double width = std::trunc(*advance * widthScale + 0.5);
  // Explicit clamps: an out-of-range double has no defined int value.
  if (!(width > -2147483647.0)) return width != width ? 0 : -2147483647;
  if (width > 2147483647.0) return 2147483647;
  return static_cast<int>(width);
}

int TTSTREAM::ReadName(int selector) {
  int64_t tableLength = 0;
  int64_t table = FindTable("name", &tableLength);
  if (!table) return 0;
  int64_t count = U16(table + 2);
  int64_t strings = table + U16(table + 4);
  // Whole 12-byte records after the 6-byte header: a table of 50 bytes holds 3.
  int64_t fitting = tableLength > 6 ? (tableLength - 6) / 12 : 0;
  if (count > fitting) count = fitting;
  for (int64_t i = 0; i < count; ++i) {
    int64_t record = table + 6 + 12 * i;
    uint32_t platform = U16(record);
    uint32_t encoding = U16(record + 2);
    bool unicode = (platform == 3 && (encoding == 1 || encoding == 10)) || (platform == 0 && encoding == 3);
    // Passes over records of the other kind and names other than ID 6.
    if (unicode != (selector == 1) || U16(record + 6) != 6) continue;
    int64_t length = U16(record + 8);
    int64_t at = strings + U16(record + 10);
    if (at >= Size()) return 0;
    if (length > Size() - at) length = Size() - at;
    // The caller reads the name from this position; the returned length is in bytes, not
    // characters.
    Seek(at);
    return static_cast<int>(length);
  }
  return 0;
}

// Accepts one plain layout: the first 'vert' feature with one lookup, of type 1 with one format 2
// subtable and format 1 coverage. Anything else returns null. Each offset counts from the start of
// the structure that holds it.
uint16_t* TTSTREAM::ReadGSUBSingles() {
  int64_t gsub = FindTable("GSUB", nullptr);
  if (!gsub || U32(gsub) != 0x00010000) return nullptr;
  int64_t features = gsub + U16(gsub + 6);
  int64_t lookups = gsub + U16(gsub + 8);
  uint32_t featureCount = U16(features);
  int64_t feature = 0;
  for (uint32_t i = 0; i < featureCount; ++i) {
    int64_t record = features + 2 + 6 * int64_t{i};
    if (U32(record) == TagValue("vert")) {
      feature = features + U16(record + 4);
      break;
    }
  }
  if (!feature || U16(feature) != 0 || U16(feature + 2) != 1) return nullptr;
  uint32_t lookupIndex = U16(feature + 4);
  if (lookupIndex >= U16(lookups)) return nullptr;
  int64_t lookup = lookups + U16(lookups + 2 + 2 * int64_t{lookupIndex});
  if (U16(lookup) != 1 || U16(lookup + 4) != 1) return nullptr;
  int64_t subtable = lookup + U16(lookup + 6);
  if (U16(subtable) != 2) return nullptr;
  int64_t coverage = subtable + U16(subtable + 2);
  uint32_t substitutes = U16(subtable + 4);
  // Substitute k belongs to the k-th covered glyph, so both lists must have the same length.
  if (U16(coverage) != 1 || U16(coverage + 2) != substitutes) return nullptr;
  // Allocated after the last check, so no early return has an array to free.
  auto* map = new uint16_t[65536];
  for (uint32_t g = 0; g < 65536; ++g) map[g] = static_cast<uint16_t>(g);
  // U16 yields at most 65535, so the index stays inside the array even when the lists are
  // truncated.
  for (uint32_t k = 0; k < substitutes; ++k)
    map[U16(coverage + 4 + 2 * int64_t{k})] = static_cast<uint16_t>(U16(subtable + 6 + 2 * int64_t{k}));
  return map;
}

int TTSTREAM::ReadFsType() { return os2Offset ? static_cast<int>(U16(os2Offset + 8)) : -1; }

// Offsets, counts and name caches describe one program, so they are dropped with its bytes; Load
// calls this before it copies the next one.
void TTSTREAM::Destroy() {
  Close();
  eof = 0;  // empty and ready to be filled again
  directory.clear();
  postNameIndex.clear();
  postExtraNames.clear();
  postIndexGlyph.clear();
  postNamesBuilt = postNamesCut = 0;
  tableCount = 0;
  directoryStart = cmapOffset = headOffset = hheaOffset = hmtxOffset = glyfOffset = locaOffset = 0;
  maxpOffset = postOffset = hmtxLength = glyfLength = locaLength = cmapLength = os2Offset = 0;
  glyphCount = unitsPerEm = metricCount = shortLocations = 0;
  widthScale = 0;
  highestPostIndex = 0;
  postNameData = 0;
  cmapRecordCount = 0;
}
