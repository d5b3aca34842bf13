// Huffman tables: the standard tables' codes, completeness, prefix reading, and integer round trips
// through the Huffman coder over every standard table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbig2/bit_file.h"
#include "jbig2/huffman_table.h"
#include "jbig2/int_coders.h"
#include "vek_test_support.h"

namespace {

std::string CodeText(const Jb2HuffLine& line) {
  std::string s;
  for (int i = line.prefixLength - 1; i >= 0; --i) s += ((line.code >> i) & 1) ? '1' : '0';
  return s;
}

TEST(HuffmanTable, StandardCodesMatchTheirTables) {
  struct Row {
    int table;
    std::vector<std::string> codes;  // in line order
  };
  const Row rows[] = {
      {1, {"0", "10", "110", "111"}},
      {2, {"0", "10", "110", "1110", "11110", "111110", "111111"}},
      {3, {"11111110", "0", "10", "110", "1110", "11110", "11111111", "1111110", "111110"}},
      {14, {"100", "101", "0", "110", "111"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    const Jb2HuffTable* table = jhtStandardTable(row.table);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lineCount, int32_t(row.codes.size()));
    for (int i = 0; i < table->lineCount; ++i) EXPECT_EQ(CodeText(table->lines[i]), row.codes[size_t(i)]) << i;
  }
  EXPECT_EQ(jhtStandardTable(0), nullptr);
  EXPECT_EQ(jhtStandardTable(16), nullptr);
}

// Every standard table is a complete prefix code whose normal lines cover adjoining ranges.
TEST(HuffmanTable, StandardTablesAreCompleteAndContiguous) {
  for (int n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    const Jb2HuffTable* table = n <= 15 ? jhtStandardTable(n) : jhtTableDTSigned();
    double kraft = 0;
    for (int i = 0; i < table->lineCount; ++i) kraft += 1.0 / double(uint64_t(1) << table->lines[i].prefixLength);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    int normal = table->lineCount - table->lower_valid - table->upper_valid - table->oob_valid;
    for (int i = 0; i + 1 < normal; ++i)
      EXPECT_EQ(int64_t(table->lines[i].rangeLow) + (int64_t(1) << table->lines[i].rangeLength),
                table->lines[i + 1].rangeLow)
          << i;
    int index = normal;
    if (table->lower_valid) {
      EXPECT_EQ(table->lines[index++].rangeLow, table->lines[0].rangeLow - 1);
    }
    if (table->upper_valid) {
      const Jb2HuffLine& last = table->lines[normal - 1];
      EXPECT_EQ(table->lines[index].rangeLow, last.rangeLow + (int64_t(1) << last.rangeLength));
    }
  }
}

TEST(HuffmanTable, SetCodesRejectsLengthsThatCannotBeCoded) {
  vektest::StateHolder s;
  Jb2HuffLine lines[3] = {{0, 0, 1, 0}, {0, 1, 1, 0}, {0, 2, 1, 0}};  // three codes of one bit
  Jb2HuffTable table{};
  table.lineCount = 3;
  table.lines = lines;
  EXPECT_EQ(jhtSetCodes(&table, s.state), 2);
  lines[2].prefixLength = 0;  // a line without a code is fine
  EXPECT_EQ(jhtSetCodes(&table, s.state), 0);
}

struct Coded {
  int32_t value;
  bool oob;
};

std::vector<uint8_t> EncodeAll(const Jb2HuffTable* table, const std::vector<Coded>& values, VekState* state) {
  vektest::PieceSink sink(7, 5, state);
  Jb2BitFile* bits = nullptr;
  EXPECT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
  Jb2IntEncoder* encoder = nullptr;
  EXPECT_EQ(eiNewEncoder(table, bits, state, &encoder), 0);
  for (const Coded& c : values) EXPECT_EQ(eiEncode(encoder, c.value, c.oob), 0) << c.value;
  eiFreeEncoder(encoder);
  EXPECT_EQ(jbfCloseFromDataSink(bits), 0);
  return sink.Bytes();
}

// Values at every line's edges, below and above the normal lines, and OOB, by table.
std::vector<Coded> EdgeValues(const Jb2HuffTable* table) {
  std::vector<Coded> values;
  int normal = table->lineCount - table->lower_valid - table->upper_valid - table->oob_valid;
  for (int i = 0; i < normal; ++i) {
    int64_t low = table->lines[i].rangeLow, high = low + (int64_t(1) << table->lines[i].rangeLength) - 1;
    values.push_back({int32_t(low), false});
    values.push_back({int32_t(high), false});
  }
  if (table->lower_valid) values.insert(values.end(), {{table->lines[0].rangeLow - 1, false}, {-2000000000, false}});
  if (table->upper_valid) values.insert(values.end(), {{2000000000, false}});
  if (table->oob_valid) values.push_back({0, true});
  return values;
}

TEST(HuffmanTable, IntegersRoundTripThroughEveryStandardTable) {
  for (int n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    vektest::StateHolder s;
    const Jb2HuffTable* table = n <= 15 ? jhtStandardTable(n) : jhtTableDTSigned();
    std::vector<Coded> values = EdgeValues(table);
    std::vector<uint8_t> bytes = EncodeAll(table, values, s.state);
    for (unsigned seed : {1u, 2u}) {
      vektest::PieceSource source(bytes, seed, 3, s.state);
      Jb2BitFile* bits = nullptr;
      ASSERT_EQ(jbfOpenFromDataSource(&source.source, &bits), 0);
      DiDecoder* decoder = nullptr;
      ASSERT_EQ(diNewDecoder(const_cast<Jb2HuffTable*>(table), bits, s.state, &decoder), 0);
      for (const Coded& c : values) {
        uint8_t oob = 0;
        int32_t value = 0;
        ASSERT_EQ(diDecode(decoder, &oob, &value), 0);
        EXPECT_EQ(bool(oob), c.oob);
        if (!c.oob) {
          EXPECT_EQ(value, c.value);
        }
      }
      diFreeDecoder(decoder);
      jbfCloseFromDataSource(bits);
    }
  }
}

TEST(HuffmanTable, EncodesTheDocumentedBits) {
  vektest::StateHolder s;
  struct Row {
    int table;
    int32_t value;
    std::vector<uint8_t> bytes;
  };
  // B.3: -300 is the lower prefix 11111111 and 43 in 32 bits; 100 the upper 1111110 and 25 in 32 bits.
  const Row rows[] = {
      {3, -300, {0xFF, 0x00, 0x00, 0x00, 0x2B}},
      {3, 100, {0xFC, 0x00, 0x00, 0x00, 0x32}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(EncodeAll(jhtStandardTable(row.table), {{row.value, false}}, s.state), row.bytes);
  }
}

TEST(HuffmanTable, CountingPicksTheLineAndRefusesWhatTheTableCannotHold) {
  vektest::StateHolder s;
  Jb2IntEncoder* encoder = nullptr;
  const Jb2HuffTable* b4 = jhtStandardTable(4);  // 1..75 then upper; no lower line, no OOB
  ASSERT_EQ(eiNewEncoder(b4, nullptr, s.state, &encoder), 0);
  std::vector<int32_t> counts(size_t(b4->lineCount), 0);
  EXPECT_EQ(eiCount(encoder, 75, 0, counts.data()), 0);  // the highest value: last normal line
  EXPECT_EQ(eiCount(encoder, 76, 0, counts.data()), 0);  // one above: the upper line
  EXPECT_EQ(counts[4], 1);
  EXPECT_EQ(counts[5], 1);
  EXPECT_EQ(eiCount(encoder, 0, 0, counts.data()), 10003);
  EXPECT_EQ(eiCount(encoder, 0, 1, counts.data()), 10003);
  eiFreeEncoder(encoder);
  ASSERT_FALSE(s.recorder.reports.empty());
  EXPECT_EQ(s.recorder.reports.back().message, "(enc->hufftable.oob_valid) assertion failed");
}

// A code longer than 24 bits is read bit by bit past the 24th.
TEST(HuffmanTable, ReadsLongCodes) {
  vektest::StateHolder s;
  std::vector<Jb2HuffLine> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back({0, i, uint8_t(i), 0});
  lines.push_back({0, 31, 30, 0});
  Jb2HuffTable table{};
  table.lineCount = int32_t(lines.size());
  table.lines = lines.data();
  ASSERT_EQ(jhtSetCodes(&table, s.state), 0);
  std::vector<void*> values;
  for (auto& line : lines) values.push_back(&line);
  ASSERT_EQ(jhtCompile(&table, values.data(), s.state), 0);
  std::vector<Coded> coded = {{27, false}, {1, false}, {31, false}, {24, false}, {25, false}, {30, false}};
  std::vector<uint8_t> bytes = EncodeAll(&table, coded, s.state);
  vektest::PieceSource source(bytes, 3, 64, s.state);
  Jb2BitFile* bits = nullptr;
  ASSERT_EQ(jbfOpenFromDataSource(&source.source, &bits), 0);
  for (const Coded& c : coded) {
    void* found = nullptr;
    ASSERT_EQ(jhtReadCode(&table, bits, s.state, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<Jb2HuffLine*>(found)->rangeLow, c.value);
  }
  jbfCloseFromDataSource(bits);
  jhtFreeLookup(&table, s.state);
}

}  // namespace
