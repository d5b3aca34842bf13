/*
 * Cuts a TrueType program down to the glyphs in use while keeping each glyph's number.
 * SubsetTrueTypeProgram parses the source and checks the embedding permission, ReadDirectory picks
 * the tables to keep, and Build adds the components of used composites, rebuilds glyf and loca and
 * writes the result. Unused glyphs become empty loca ranges. The table records borrow their bytes
 * from the source or from the subset's own buffers, so neither may move before Build has copied
 * them out. On a false return the output has not been touched.
 */
#include "fonts/truetype_subset.h"

#include <algorithm>
#include <cstring>

#include "fonts/font_bytes.h"
#include "fonts/truetype_reader.h"

namespace {


// The position is the rank by which table data is laid out; the directory itself is sorted by tag
// instead.
constexpr const char* kTableOrder[] = {"head", "hhea", "maxp", "OS/2", "gasp", "name", "cmap", "loca", "CFF ",
                                       "VORG", "LTSH", "VDMX", "prep", "fpgm", "cvt ", "hmtx", "hdmx", "glyf",
                                       "post", "GSUB", "GPOS", "BASE", "vhea", "vmtx", "DSIG"};
// Tables copied from the source. glyf and loca are not listed because Finish adds the rebuilt
// ones; the rest are dropped.
constexpr const char* kKeptTables[] = {"OS/2", "cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "name", "prep"};

// Bytes of head and maxp that are patched.
constexpr int64_t kHeadLength = 54;  // through indexToLocFormat
constexpr int64_t kMaxpLength = 14;  // through maxCompositeContours

constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// Bits of OS/2 fsType.
constexpr int kNoSubsetting = 0x0100;
constexpr int kBitmapOnly = 0x0200;

bool CompareTableOrder(const SUBSETFONT::RECORD& a, const SUBSETFONT::RECORD& b) {
  int rankA = TrueTypeTableRank(a.tag), rankB = TrueTypeTableRank(b.tag);
  // Equal ranks fall back to the tag, so unlisted tables also get a fixed order.
  return rankA != rankB ? rankA < rankB : a.tag < b.tag;
}

}  // namespace

// Sums big-endian words modulo 2^32, with a short tail padded by zeros: 00 00 00 01 02 gives 1 +
// 0x02000000. The padding matches the zeros Build writes after each table.
uint32_t TrueTypeTableChecksum(const uint8_t* bytes, int64_t length) {
  uint32_t sum = 0;
  int64_t at = 0;
  for (; at + 4 <= length; at += 4) sum += Big32(bytes + at);
  if (at < length) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, bytes + at, static_cast<size_t>(length - at));
    sum += Big32(last);
  }
  return sum;
}

// Listed tags get 0 to 24, any other tag 25, which puts it last.
int TrueTypeTableRank(uint32_t tag) {
  int rank = 0;
  for (const char* name : kTableOrder) {
    if (TagValue(name) == tag) return rank;
    ++rank;
  }
  return rank;
}

// The tag is the first four bytes, big-endian, so byte order is tag order.
bool CompareRecords16(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 16) < 0; }

// Keeps one record per tag, the last one set winning. Only the pointer is stored.
void SUBSETFONT::SetTable(uint32_t tag, const uint8_t* bytes, int64_t length) {
  for (RECORD& record : records)
    if (record.tag == tag) {
      record.bytes = bytes;
      record.length = static_cast<uint32_t>(length);
      return;
    }
  records.push_back(RECORD{tag, 0, 0, static_cast<uint32_t>(length), bytes});
}

bool SUBSETFONT::ReadDirectory() {
  const uint8_t* program = source.Data();
  int64_t size = source.Size();
  int64_t base = source.directoryStart - 12;  // the offset table of the (first) face
  sfntVersion = source.U32(base);
  int tableCount = static_cast<int>(source.U16(base + 4));
  for (int i = 0; i < tableCount; ++i) {
    int64_t at = base + 12 + 16 * int64_t{i};
    if (at + 16 > size) break;
    uint32_t tag = source.U32(at);
    // Read as signed, so offsets from 2^31 up turn negative and are skipped below.
    int64_t offset = static_cast<int32_t>(source.U32(at + 8));
    int64_t length = static_cast<int32_t>(source.U32(at + 12));
    if (offset < 0 || offset >= size) continue;
    length = std::min(std::max<int64_t>(length, 0), size - offset);
    for (const char* kept : kKeptTables) {
      if (TagValue(kept) != tag) continue;
      if (tag == TagValue("head")) {
        // head and maxp are patched later, so they get their own copies; the other tables point
        // into the source.
        head.assign(program + offset, program + offset + length);
        SetTable(tag, head.data(), length);
      } else if (tag == TagValue("maxp")) {
        maxp.assign(program + offset, program + offset + length);
        SetTable(tag, maxp.data(), length);
      } else {
        SetTable(tag, program + offset, length);
      }
    }
  }
  // The patches write up to byte 51 of head, and maxp must at least reach through its glyph count.
  if (static_cast<int64_t>(head.size()) < kHeadLength || maxp.size() < 6) return false;
  if (!source.glyfOffset || !source.locaOffset) return false;
  glyfView = program + source.glyfOffset;
  glyfViewLength = std::min(source.glyfLength, size - source.glyfOffset);
  locaView = program + source.locaOffset;
  locaViewLength = std::min(source.locaLength, size - source.locaOffset);
  return glyfViewLength >= 0 && locaViewLength >= 0;
}

// Returns the loca entries as they stand, without checking order or bounds; callers do that. Short
// entries 10 and 25 mean bytes 20 to 50.
bool SUBSETFONT::GlyphRange(int glyph, int64_t* start, int64_t* end) const {
  int64_t g = glyph;
  if (source.shortLocations) {
    if (locaViewLength < 2 * g + 4) return false;
    *start = int64_t{Big16(locaView + 2 * g)} * 2;
    *end = int64_t{Big16(locaView + 2 * g + 2)} * 2;
  } else {
    if (locaViewLength < 4 * g + 8) return false;
    *start = Big32(locaView + 4 * g);
    *end = Big32(locaView + 4 * g + 4);
  }
  return true;
}

// Has to run once per glyph in glyph order: each call appends the end offset, which is also the
// next glyph's start.
void SUBSETFONT::CopyGlyph(const uint8_t* view, int64_t length) {
  if (length > 0) glyf.insert(glyf.end(), view, view + length);
  // Even offsets let the short loca format halve them without loss.
  if (glyf.size() & 1) glyf.push_back(0);
  locations.push_back(static_cast<uint32_t>(glyf.size()));
}

// With target false this only marks the components a glyph needs; with target true it appends the
// glyph's bytes.
void SUBSETFONT::IncludeGlyph(int glyph, bool target) {
  int64_t start = 0, end = 0;
  // A glyph the tables cannot hold is copied as an empty glyph so loca keeps its length.
  bool inside = GlyphRange(glyph, &start, &end) && start < end && start + 10 <= glyfViewLength;
  if (target) {
    if (!inside) return CopyGlyph(nullptr, 0);
    return CopyGlyph(glyfView + start, std::min(end, glyfViewLength) - start);
  }
  if (!inside) return;
  // Components are followed through an explicit stack: chains may be as deep as the glyph count.
  std::vector<int> pending{glyph};
  while (!pending.empty()) {
    int parent = pending.back();
    pending.pop_back();
    if (!GlyphRange(parent, &start, &end) || start >= end || start + 10 > glyfViewLength) continue;
    end = std::min(end, glyfViewLength);
    // Each byte range is parsed once, which ends reference cycles and spares later passes and
    // glyphs sharing an outline the same work.
    if (!componentsRead.insert(static_cast<uint64_t>(start) << 32 | static_cast<uint64_t>(end)).second) continue;
    if (static_cast<int16_t>(Big16(glyfView + start)) != -1) continue;
    ++compositeCount;
    int64_t at = start + 10;
    uint32_t flags = 0;
    do {
      if (at + 4 > end) break;
      // Build sees the exceeded count and gives up the subset.
      if (++componentSteps > kMaxSubsetComponentSteps) return;
      flags = Big16(glyfView + at);
      int component = static_cast<int>(Big16(glyfView + at + 2));
      // The record size depends on its flags: 0x0029 (words, one scale, more) takes 4 + 4 + 2 = 10
      // bytes.
      at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
      if (flags & kHaveScale) at += 2;
      else if (flags & kHaveXYScale) at += 4;
      else if (flags & kHaveTwoByTwo) at += 8;
      // A component already marked is not queued again, so the stack receives each glyph at most
      // once by this route.
      if (component < source.glyphCount && !HasKeyBit(*usedGlyphs, component)) {
        SetKeyBit(*usedGlyphs, component);
        ++changeCount;
        pending.push_back(component);
      }
    } while (flags & kMoreComponents);
  }
}

void SUBSETFONT::Finish(int composites) {
  // Called when glyf and loca are complete, since further growth could move their buffers away
  // from these pointers.
  SetTable(TagValue("glyf"), glyf.data(), static_cast<int64_t>(glyf.size()));
  SetTable(TagValue("loca"), loca.data(), static_cast<int64_t>(loca.size()));
  PutBig16(head.data() + 50, newShortLocations ? 0 : 1);
  // If composites were read but both composite maxima are 0, they take the values for simple
  // glyphs from bytes 6 to 9.
  if (composites && static_cast<int64_t>(maxp.size()) >= kMaxpLength && !Big32(maxp.data() + 10))
    std::memcpy(maxp.data() + 10, maxp.data() + 6, 4);
}

void SUBSETFONT::WriteDirectory() {
  uint32_t count = static_cast<uint32_t>(records.size());
  uint32_t entrySelector = 0;
  while (count >= 2u << entrySelector) ++entrySelector;
  // For 11 tables the selector is 3, the search range 128 and the range shift 176 - 128 = 48.
  uint32_t searchRange = 16u << entrySelector;
  directory.clear();
  AppendBig32(directory, sfntVersion);
  AppendBig16(directory, count);
  AppendBig16(directory, searchRange);
  AppendBig16(directory, entrySelector);
  AppendBig16(directory, 16 * count - searchRange);
  uint32_t sum = 0;
  for (RECORD& record : records) {
    // The adjustment field must count as 0 in the checksum of head; its real value is written
    // last.
    if (record.tag == TagValue("head")) PutBig32(head.data() + 8, 0);
    record.checksum = TrueTypeTableChecksum(record.bytes, record.length);
    AppendBig32(directory, record.tag);
    AppendBig32(directory, record.checksum);
    AppendBig32(directory, record.offset);
    AppendBig32(directory, record.length);
    sum += record.checksum;
  }
  // The records stand in data order but the directory must be in tag order. The rows point into
  // the directory, so the sorted copy is built apart and then swapped in.
  std::vector<const uint8_t*> rows;
  for (uint32_t i = 0; i < count; ++i) rows.push_back(directory.data() + 12 + 16 * i);
  std::sort(rows.begin(), rows.end(), CompareRecords16);
  std::vector<uint8_t> sorted(directory.begin(), directory.begin() + 12);
  for (const uint8_t* row : rows) sorted.insert(sorted.end(), row, row + 16);
  directory.swap(sorted);
  // Makes the 32-bit sum of the whole file equal 0xB1B0AFBA. The table checksums and that of the
  // directory together cover the file, because the data is aligned and zero padded.
  uint32_t adjustment =
      0xB1B0AFBAu - sum - TrueTypeTableChecksum(directory.data(), static_cast<int64_t>(directory.size()));
  PutBig32(head.data() + 8, adjustment);
}

// Adds the components it finds to the caller's used set. The directory can be written only after
// glyf, loca and the offsets are final.
bool SUBSETFONT::Build(std::vector<uint8_t>* used, std::vector<uint8_t>* output) {
  usedGlyphs = used;
  int glyphCount = source.glyphCount;
  // The first glyph starts at 0; loca ends up with one entry more than there are glyphs.
  locations.assign(1, 0);
  compositeCount = 0;
  componentsRead.clear();
  componentSteps = 0;
  do {
    changeCount = 0;
    for (int g = 0; g < glyphCount; ++g)
      if (HasKeyBit(*used, g)) IncludeGlyph(g, false);
  } while (changeCount && componentSteps <= kMaxSubsetComponentSteps);
  if (componentSteps > kMaxSubsetComponentSteps) return false;
  for (int g = 0; g < glyphCount; ++g) {
    int64_t start = 0, end = 0;
    // A used glyph whose loca entries go down, or whose bytes run past the glyf table, is drawn
    // by viewers from bytes they find their own way: the program stays whole.
    if (HasKeyBit(*used, g) && GlyphRange(g, &start, &end) && (start > end || end > glyfViewLength)) return false;
    if (HasKeyBit(*used, g)) IncludeGlyph(g, true);
    else CopyGlyph(nullptr, 0);
    // Ranges shared by several glyphs are copied for each of them; a result larger than the source
    // table is given up.
    if (static_cast<int64_t>(glyf.size()) > glyfViewLength) return false;
  }
  // Locations only grow, so the last one decides the format for all.
  newShortLocations = locations.back() < 0xFFFF;
  for (uint32_t location : locations) {
    if (newShortLocations) AppendBig16(loca, location / 2);
    else AppendBig32(loca, location);
  }
  // Adds the glyf and loca records, so it comes before the sort and before the record count sets
  // the first offset.
  Finish(compositeCount);
  std::sort(records.begin(), records.end(), CompareTableOrder);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(records.size());
  for (RECORD& record : records) {
    record.offset = offset;
    // Offsets advance by the padded length, 54 to 56, while the record keeps the true one. With 11
    // tables the data starts at 12 + 176 = 188.
    offset += (record.length + 3) & ~3u;
  }
  // Patches the checksum adjustment into head, so it must come before the table bytes are copied.
  WriteDirectory();
  output->assign(directory.begin(), directory.end());
  for (const RECORD& record : records) {
    output->insert(output->end(), record.bytes, record.bytes + record.length);
    while (output->size() & 3) output->push_back(0);
  }
  return true;
}

bool SubsetTrueTypeProgram(const uint8_t* program, int64_t length, const std::vector<uint8_t>& used,
                           std::vector<uint8_t>* output) {
  TTSTREAM source;
  if (length > 0) source.Write(program, length);
  source.ReadTables();
  source.ReadPost();
  int fsType = source.ReadFsType();
  // ReadFsType gives -1 without an OS/2 table, which would match both bits; the test for a
  // positive value lets such a font through.
  if (fsType > 0 && (fsType & (kNoSubsetting | kBitmapOnly))) return false;
  SUBSETFONT subset(source);
  if (!subset.ReadDirectory()) return false;
  // Works on a copy, so the caller's set does not gain the components or glyph 0, which is kept in
  // each subset.
  std::vector<uint8_t> glyphs = used;
  SetKeyBit(glyphs, 0);
  return subset.Build(&glyphs, output);
}
