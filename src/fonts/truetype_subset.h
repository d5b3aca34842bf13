// Subsetting of a TrueType program: glyphs outside a used-glyph set become empty (indices are
// kept), composites keep their components, and only the metrics, naming and hinting tables
// survive next to the rebuilt glyf and loca. The directory, table checksums and head
// checkSumAdjustment are written afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fonts/font_bytes.h"

class TTSTREAM;

// Sum modulo 2^32 of the big-endian 32-bit words; a last partial word is padded with zeros.
uint32_t TrueTypeTableChecksum(const uint8_t* bytes, int64_t length);
// Rank of a tag in the data order of the output (0 to 24), 25 for other tags.
int TrueTypeTableRank(uint32_t tag);
// Unsigned byte-wise order of two 16-byte directory records.
bool CompareRecords16(const uint8_t* a, const uint8_t* b);

// The state of writing one subset program.
class SUBSETFONT {
 public:
  struct RECORD {
    uint32_t tag;
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
    const uint8_t* bytes;
  };
  // The source: a program read with TTSTREAM::ReadTables, alive while the subset is built.
  explicit SUBSETFONT(const TTSTREAM& source) : source(source) {}

  // Reads the source directory and keeps the tables that survive; false when head or maxp is
  // missing or too short to patch (the program is then left as it is).
  bool ReadDirectory();
  // Replaces the record with the tag or appends one.
  void SetTable(uint32_t tag, const uint8_t* bytes, int64_t length);
  // Closure, glyph copy, loca, directory and output. The set is grown by the closure. False,
  // with the output untouched, when the new glyf would be larger than the source's (loca
  // ranges that overlap make glyphs share bytes the subset would copy again for each), or when the
  // loca entries of a used glyph go down or run past the end of the glyf table.
  bool Build(std::vector<uint8_t>* used, std::vector<uint8_t>* output);

 private:
  // Without a target: adds the components of a composite glyph. With it: copies the glyph.
  void IncludeGlyph(int glyph, bool target);
  void CopyGlyph(const uint8_t* view, int64_t length);
  void Finish(int compositeCount);
  void WriteDirectory();
  // The glyph's data range in the source glyf table; false when loca or glyf cannot hold it.
  bool GlyphRange(int glyph, int64_t* start, int64_t* end) const;

  const TTSTREAM& source;
  std::vector<RECORD> records;
  std::vector<uint8_t> directory;
  std::vector<uint8_t> glyf;
  std::vector<uint8_t> loca;
  std::vector<uint32_t> locations;
  std::vector<uint8_t> head;  // patched copies of head and maxp
  std::vector<uint8_t> maxp;
  int newShortLocations = 0;
  uint32_t sfntVersion = 0;
  const uint8_t* glyfView = nullptr;
  int64_t glyfViewLength = 0;
  const uint8_t* locaView = nullptr;
  int64_t locaViewLength = 0;
  std::vector<uint8_t>* usedGlyphs = nullptr;
  // Source ranges (start << 32 | end) whose components the closure has read: a range shared by
  // many glyphs is read once, and all reading stops after kMaxSubsetComponentSteps records.
  std::unordered_set<uint64_t> componentsRead;
  int64_t componentSteps = 0;
  int compositeCount = 0;
  int changeCount = 0;
};

// Subsets the program to the used glyphs (glyph 0 is always kept). False, with the output
// untouched, when the program's fsType forbids subsetting (0x0100) or outline embedding
// (0x0200), when it has no glyf, head or maxp to rebuild, or when the subset's glyf would
// outgrow the source's, a used glyph's loca entries go down or run past the glyf table, or its
// composites need more than kMaxSubsetComponentSteps records read. Reading errors of the source
// (INVALIDFONT) are thrown.
bool SubsetTrueTypeProgram(const uint8_t* program, int64_t length, const std::vector<uint8_t>& used,
                           std::vector<uint8_t>* output);
