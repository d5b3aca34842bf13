// Huffman table design: code lengths from counts, the choice between standard and custom tables,
// and tables segments read back by our decoder (jbig2dec reads them in the symbol region tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbig2/data_source.h"
#include "jbig2/huffman_table.h"
#include "jbig2/huffman_table_design.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/segment.h"
#include "vek_test_support.h"

namespace {

// Each count is the weight of one table line and the result is its Huffman code length, with 0
// meaning the line gets no code. For {1, 2, 3, 4}, 1 and 2 merge into 3, that merges with the leaf
// 3 into 6, and 6 joins 4, so the lengths are 3, 3, 2 and 1.
TEST(HuffmanTableDesign, CodeLengthsFromCounts) {
  struct Row {
    const char* name;
    std::vector<int32_t> counts, lengths;
  };
  const Row rows[] = {
      {"unused lines take no part", {5, 0, 5}, {1, 0, 1}},
      {"a single used line", {0, 7, 0}, {0, 1, 0}},
      {"equal weights by the lower index", {1, 1, 2}, {2, 2, 1}},
      {"inner node before a leaf of its weight", {1, 2, 3, 4}, {3, 3, 2, 1}},
      {"four equal", {3, 3, 3, 3}, {2, 2, 2, 2}},
      {"counts of 999 and more", {1000, 5, 2000}, {2, 2, 1}},
      {"nothing used", {0, -1, 0}, {0, 0, 0}},
  };
  vektest::StateHolder s;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filling with -1 shows that a length is written for every line, zeros for unused lines
    // included.
    std::vector<int32_t> lengths(row.counts.size(), -1);
    ASSERT_EQ(jhtGetCodeLengths(row.counts.data(), lengths.data(), int32_t(lengths.size()), s.state), 0);
    EXPECT_EQ(lengths, row.lengths);
  }
  // Zero lines succeed with null arrays.
  EXPECT_EQ(jhtGetCodeLengths(nullptr, nullptr, 0, s.state), 0);
}

// Candidates B.2 (7 lines) and B.3 (9 lines): a custom copy is charged 8 bits per line plus 160.
TEST(HuffmanTableDesign, CustomTableOnlyWhenStrictlyCheaper) {
  struct Row {
    const char* name;
    int64_t standard[2], custom[2];
    int allowCustom;
    int chosen, isCustom;
  };
  // The first custom copy costs 7 * 8 + 160 = 216 bits extra, so 84 custom bits total 300 and lose
  // the tie, while 83 total 299 and win. The second costs 9 * 8 + 160 = 232, so 67 bits also total
  // 299. In the last row the custom totals of 216 and 232 would beat 300, so only allowCustom
  // keeps the standard table.
  const Row rows[] = {
      {"tie on standard bits: the first", {300, 300}, {900, 900}, 1, 0, 0},
      {"fewer standard bits", {400, 300}, {900, 900}, 1, 1, 0},
      {"custom equal with its charges", {300, 400}, {300 - 56 - 160, 900}, 1, 0, 0},
      {"custom one bit cheaper", {300, 400}, {300 - 56 - 160 - 1, 900}, 1, 0, 1},
      {"second candidate's custom", {300, 400}, {900, 300 - 72 - 160 - 1}, 1, 1, 1},
      {"custom not allowed", {300, 400}, {0, 0}, 0, 0, 0},
  };
  vektest::StateHolder s;
  const Jb2HuffTable* tables[2] = {jhtStandardTable(2), jhtStandardTable(3)};
  int32_t* lengths[2];
  int32_t* counts[2];
  Jb2IntEncoder* encoders[2];
  ASSERT_EQ(jhtAllocTableInfo(tables, lengths, counts, encoders, 2, s.state), 0);
  for (int t = 0; t < 2; ++t) {
    for (int32_t value : {0, 0, 0, 1, 5}) ASSERT_EQ(eiCount(encoders[t], value, 0, counts[t]), 0);
    ASSERT_EQ(eiCount(encoders[t], 0, 1, counts[t]), 0);
    int64_t standard = 0, custom = 0;
    // The two totals are not used further, since each row brings its own; the lengths array passed
    // here is the one the custom tables are compared with below.
    ASSERT_EQ(jhtCountBits(tables[t], counts[t], lengths[t], &standard, &custom, s.state), 0);
  }
  // B.2: 0 three times (1 bit), 1 once (2), 5 once (4 + 3), OOB once (6).
  EXPECT_EQ((std::vector<int32_t>(counts[0], counts[0] + 7)), (std::vector<int32_t>{3, 1, 0, 1, 0, 0, 1}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int isCustom = -1;
    const Jb2HuffTable* chosen = nullptr;
    ASSERT_EQ(jhtDecideTable(tables, counts, lengths, row.standard, row.custom, &isCustom, &chosen, 2,
                             row.allowCustom, s.state),
              0);
    EXPECT_EQ(isCustom, row.isCustom);
    if (!row.isCustom) {
      // A standard choice hands back the candidate pointer itself, which is shared and must not be
      // freed, so the loop moves on before the free below.
      EXPECT_EQ(chosen, tables[row.chosen]);
      continue;
    }
    // A custom choice is a new table owned by the caller. This has to be fatal, or the free at the
    // end of the loop would hit a shared standard table.
    ASSERT_NE(chosen, tables[row.chosen]);
    ASSERT_EQ(chosen->lineCount, tables[row.chosen]->lineCount);
    for (int32_t i = 0; i < chosen->lineCount; ++i) {
      EXPECT_EQ(chosen->lines[i].prefixLength, lengths[row.chosen][i]) << i;
      // Fitting changes the code lengths alone; the value ranges stay those of the standard table.
      EXPECT_EQ(chosen->lines[i].rangeLow, tables[row.chosen]->lines[i].rangeLow) << i;
    }
    EXPECT_TRUE(chosen->compiled);
    jhtFreeTable(const_cast<Jb2HuffTable*>(chosen), s.state);
  }
  jhtFreeTableInfo(lengths, counts, encoders, 2, s.state);
  int custom = -1;
  // Starts non-null so that the check below proves that a call with no candidates clears the
  // pointer.
  const Jb2HuffTable* none = tables[0];
  EXPECT_EQ(jhtDecideTable(nullptr, nullptr, nullptr, nullptr, nullptr, &custom, &none, 0, 1, s.state), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(custom, 0);
}

struct WrittenTable {
  std::vector<uint8_t> header, data;
};

// Encodes one table as a segment into memory and splits the 11 header bytes from the data. With
// too few bytes both vectors stay empty, so the caller must check the data size before indexing
// either.
WrittenTable WriteTable(const Jb2HuffTable& table, VekState* state) {
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  EXPECT_EQ(jb2NewMemoryDataSink(state, &sink), 0);
  EXPECT_EQ(jb2CreateFile(sink, sink, state, &file), 0);
  Jb2Segment segment{};
  segment.pageAssociation = 1;
  // The struct copy shares the caller's line array, so this segment is not freed here.
  segment.area.table = table;
  EXPECT_EQ(jb2EncodeHuffTable(file, &segment), 0);
  jb2CloseFile(file);
  std::vector<uint8_t> bytes = vektest::DrainMemorySink(sink, state);
  WrittenTable w;
  if (bytes.size() < 11) return w;
  w.header.assign(bytes.begin(), bytes.begin() + 11);
  w.data.assign(bytes.begin() + 11, bytes.end());
  EXPECT_EQ(segment.dataLength, w.data.size());
  return w;
}

TEST(HuffmanTableDesign, TablesSegmentsReadBack) {
  vektest::StateHolder s;
  // Prefix lengths up to 5, no range bits: HTPS 3, HTRS 1.
  Jb2HuffLine shortLines[6] = {{0, 10, 1, 0}, {0, 11, 2, 0}, {0, 12, 3, 0},
                               {0, 13, 4, 0}, {0, 14, 5, 0}, {0, 15, 5, 0}};
  Jb2HuffTable plain{};
  plain.lines = shortLines;
  plain.lineCount = 6;
  ASSERT_EQ(jhtSetCodes(&plain, s.state), 0);
  // Fields filling 16 bits exactly: jbig2dec needs a padding byte after them.
  Jb2HuffLine evenLines[4] = {{0, 0, 2, 0}, {0, 1, 2, 0}, {0, 2, 2, 0}, {0, 3, 2, 0}};
  Jb2HuffTable even{};
  even.lines = evenLines;
  even.lineCount = 4;
  ASSERT_EQ(jhtSetCodes(&even, s.state), 0);
  // B.3 fitted to counts that never use its lower-range line (line 6).
  Jb2HuffTable* fitted = nullptr;
  const std::vector<int32_t> counts = {1, 9, 4, 2, 2, 1, 0, 1, 3};
  ASSERT_EQ(jhtTuneStandardTable(jhtStandardTable(3), counts.data(), nullptr, s.state, &fitted), 0);
  ASSERT_EQ(fitted->lines[6].prefixLength, 0);
  struct Row {
    const char* name;
    const Jb2HuffTable* table;
    uint8_t flags;
    int32_t low, high;
    uint8_t lower, upper, oob;
    size_t dataLength;
  };
  // Data is 9 bytes (flags, low and high) plus packed fields: HTPS + HTRS bits per ordinary line,
  // then HTPS bits each for the lower, upper and, if present, OOB lines. That gives 6 * 4 + 2 * 3
  // = 30 bits in 4 bytes, 6 * 7 + 3 * 3 = 51 bits in 7, and 4 * 3 + 2 * 2 = 16 bits in 2 plus the
  // padding byte.
  const Row rows[] = {
      {"HTPS 3 and HTRS 1", &plain, 2 << 1, 10, 16, 0, 0, 0, 9 + 4},
      {"no lower-range line", fitted, uint8_t(1 | 2 << 1 | 3 << 4), -256, 75, 0, 1, 1, 9 + 7},
      {"fields ending on a byte boundary", &even, 1 << 1, 0, 4, 0, 0, 0, 9 + 2 + 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WrittenTable w = WriteTable(*row.table, s.state);
    ASSERT_EQ(w.data.size(), row.dataLength);
    // Segment 0, type 53, retained, no referred segments, page 1.
    EXPECT_EQ(w.header[4], JB2_TABLES);
    EXPECT_EQ(w.header[5], 0x01);
    EXPECT_EQ(w.header[6], 1);
    EXPECT_EQ(w.data[0], row.flags);
    auto be = [&](size_t at) {
      return int32_t(uint32_t(w.data[at]) << 24 | uint32_t(w.data[at + 1]) << 16 | uint32_t(w.data[at + 2]) << 8 |
                     w.data[at + 3]);
    };
    EXPECT_EQ(be(1), row.low);
    EXPECT_EQ(be(5), row.high);

    Jb2File file{};
    file.state = s.state;
    Jb2Segment read{};
    read.type = JB2_TABLES;
    read.dataLength = uint32_t(w.data.size());
    // The source holds the segment data alone, and its callback returns a read error, so a decoder
    // asking for more than was written fails.
    Jb2DataSource source{w.data.data(), int32_t(w.data.size()), 0, [](Jb2DataSource*) { return int(VEK_ERR_READ); },
                         nullptr, s.state};
    ASSERT_EQ(jb2DecodeSegment(&file, &source, &read, nullptr), 0);
    const Jb2HuffTable& back = read.area.table;
    EXPECT_EQ(back.lower_valid, row.lower);
    EXPECT_EQ(back.upper_valid, row.upper);
    EXPECT_EQ(back.oob_valid, row.oob);
    // Every line with a code comes back with the same value range and code.
    std::vector<std::vector<int64_t>> written, decoded;
    // Lines without a code are left out on both sides, because the format always carries lower and
    // upper lengths, even for a table that has no such lines.
    for (int32_t i = 0; i < row.table->lineCount; ++i)
      if (row.table->lines[i].prefixLength)
        written.push_back({row.table->lines[i].rangeLow, row.table->lines[i].prefixLength,
                           row.table->lines[i].rangeLength, row.table->lines[i].code});
    for (int32_t i = 0; i < back.lineCount; ++i)
      if (back.lines[i].prefixLength)
        decoded.push_back({back.lines[i].rangeLow, back.lines[i].prefixLength, back.lines[i].rangeLength,
                           back.lines[i].code});
    EXPECT_EQ(decoded, written);
    // Must follow the comparison, since back refers into this segment.
    jb2FreeSegment(&read, s.state);
  }
  // A value on a line the fit left without a code is refused rather than written as nothing.
  Jb2IntEncoder* encoder = nullptr;
  ASSERT_EQ(eiNewEncoder(fitted, nullptr, s.state, &encoder), 0);
  // -300 lies below the table's low of -256, so only the lower-range line could carry it.
  EXPECT_EQ(eiEncode(encoder, -300, 0), -2);
  eiFreeEncoder(encoder);
  jhtFreeTable(fitted, s.state);
}

}  // namespace
