// Segment headers as written and read back, referred-to segments, region information and the
// page-level segment writers.
#include <gtest/gtest.h>

#include <vector>

#include "adt/vek_list.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/segment.h"
#include "vek_test_support.h"

namespace {

struct Header {
  uint32_t number;
  uint8_t type;
  uint8_t retain;
  std::vector<uint32_t> referred;
  std::vector<uint8_t> referredRetain;
  uint32_t page;
};

std::vector<uint8_t> WriteHeader(const Header& h, uint32_t dataLength, VekState* state) {
  vektest::PieceSink sink(11, 3, state);
  Jb2File* file = nullptr;
  EXPECT_EQ(jb2CreateFile(&sink.sink, &sink.sink, state, &file), 0);
  Jb2Segment segment{};
  segment.number = h.number;
  segment.type = h.type;
  segment.retain = h.retain;
  segment.pageAssociation = h.page;
  std::vector<uint32_t> referred = h.referred;
  std::vector<uint8_t> retain = h.referredRetain;
  retain.resize(referred.size());
  segment.referredCount = int32_t(referred.size());
  segment.referredNumbers = referred.data();
  segment.referredRetain = retain.data();
  EXPECT_EQ(jb2EncodeSegmentHeader(file, &segment), 0);
  segment.dataLength = dataLength;
  EXPECT_EQ(jb2EncodeSegmentHeaderDataLength(file, &segment), 0);
  jb2CloseFile(file);
  return sink.Bytes();
}

TEST(Segment, HeadersAreWrittenAndReadBack) {
  struct Row {
    const char* name;
    Header header;
    std::vector<uint8_t> bytes;  // empty: only the round trip is checked
    size_t length;
  };
  const Row rows[] = {
      {"end of page", {2, 49, 0, {}, {}, 1}, {0, 0, 0, 2, 0x31, 0x00, 0x01, 0, 0, 0, 0}, 11},
      {"symbol dictionary", {1, 0, 1, {}, {}, 1}, {0, 0, 0, 1, 0x00, 0x01, 0x01, 0, 0, 0, 0}, 11},
      {"text region", {2, 7, 0, {1}, {0}, 1}, {0, 0, 0, 2, 0x07, 0x20, 0x01, 0x01, 0, 0, 0, 0}, 12},
      {"two-byte references", {300, 6, 0, {5, 299}, {0, 1}, 1}, {}, 4 + 1 + 1 + 4 + 1 + 4},
      {"one-byte references at 256", {256, 6, 0, {5, 255}, {}, 1}, {}, 4 + 1 + 1 + 2 + 1 + 4},
      {"long form with 5", {40, 6, 1, {1, 2, 3, 4, 5}, {1, 0, 1, 0, 1}, 1},
       {0, 0, 0, 40, 0x06, 0xE0, 0, 0, 5, 0x2B, 1, 2, 3, 4, 5, 1, 0, 0, 0, 0}, 20},
      {"long form with 7", {40, 6, 0, {1, 2, 3, 4, 5, 6, 7}, {}, 1}, {}, 4 + 1 + 4 + 1 + 7 + 1 + 4},
      {"long form with 8", {40, 6, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 1}, 1}, {}, 4 + 1 + 4 + 2 + 8 + 1 + 4},
      {"page 255", {3, 48, 0, {}, {}, 255}, {0, 0, 0, 3, 0x30, 0x00, 0xFF, 0, 0, 0, 0}, 11},
      {"page 256", {3, 48, 0, {}, {}, 256}, {0, 0, 0, 3, 0x70, 0x00, 0, 0, 1, 0, 0, 0, 0, 0}, 14},
      {"number above 65536", {70000, 4, 0, {1, 69999}, {}, 2}, {}, 4 + 1 + 1 + 8 + 1 + 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::StateHolder s;
    std::vector<uint8_t> bytes = WriteHeader(row.header, 0, s.state);
    EXPECT_EQ(bytes.size(), row.length);
    if (!row.bytes.empty()) {
      EXPECT_EQ(bytes, row.bytes);
    }
    bytes.insert(bytes.end(), {0xAA});  // the next byte stays unread
    vektest::PieceSource source(bytes, 5, 2, s.state);
    Jb2File* file = nullptr;
    ASSERT_EQ(jb2CreateFile(nullptr, nullptr, s.state, &file), 0);
    Jb2Segment read{};
    ASSERT_EQ(jb2DecodeSegmentHeader(file, &source.source, &read), 0);
    EXPECT_EQ(read.number, row.header.number);
    EXPECT_EQ(read.type, row.header.type);
    EXPECT_EQ(read.retain, row.header.retain);
    EXPECT_EQ(read.pageAssociation, row.header.page);
    ASSERT_EQ(read.referredCount, int32_t(row.header.referred.size()));
    std::vector<uint8_t> retain = row.header.referredRetain;
    retain.resize(row.header.referred.size());
    for (size_t i = 0; i < row.header.referred.size(); ++i) {
      EXPECT_EQ(read.referredNumbers[i], row.header.referred[i]);
      EXPECT_EQ(read.referredRetain[i], retain[i]);
    }
    jb2FreeSegment(&read, s.state);
    jb2CloseFile(file);
  }
}

TEST(Segment, HeaderReadingRefusesBadInput) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Row rows[] = {
      {"reference not below own number", {0, 0, 0, 2, 0x06, 0x20, 0x02, 0x01, 0, 0, 0, 0}, 107},
      {"short header", {0, 0, 0, 2, 0x06}, 2000},
      {"short references", {0, 0, 0, 9, 0x06, 0x40, 0x01}, 2000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::StateHolder s;
    vektest::PieceSource source(row.bytes, 1, 4, s.state);
    Jb2File* file = nullptr;
    ASSERT_EQ(jb2CreateFile(nullptr, nullptr, s.state, &file), 0);
    Jb2Segment read{};
    EXPECT_EQ(jb2DecodeSegmentHeader(file, &source.source, &read), row.code);
    EXPECT_EQ(read.referredNumbers, nullptr);
    jb2FreeSegment(&read, s.state);
    jb2CloseFile(file);
  }
}

TEST(Segment, RegionInformation) {
  struct Row {
    uint8_t flags;
    int code;
    const char* message;
  };
  const Row rows[] = {{0x00, 0, ""}, {0x04, 0, ""}, {0x08, 107, "bad region flags"}, {0x05, 107, "bad combination operator"}};
  for (const Row& row : rows) {
    vektest::StateHolder s;
    std::vector<uint8_t> bytes = {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 1, 0, 0, 0, 0, 7, row.flags};
    vektest::PieceSource source(bytes, 2, 5, s.state);
    Jb2File* file = nullptr;
    ASSERT_EQ(jb2CreateFile(nullptr, nullptr, s.state, &file), 0);
    Jb2RegionInfo info{};
    EXPECT_EQ(jb2DecodeRegSegment(file, &source.source, &info), row.code);
    if (row.code == 0) {
      EXPECT_EQ(info.width, 10u);
      EXPECT_EQ(info.height, 20u);
      EXPECT_EQ(info.x, 256u);
      EXPECT_EQ(info.y, 7u);
      EXPECT_EQ(info.combinationOperator, row.flags);
    } else {
      EXPECT_EQ(s.recorder.reports.front().message, row.message);
    }
    jb2CloseFile(file);
  }
}

TEST(Segment, MarshalFindsReferencesInAnyOrder) {
  vektest::StateHolder s;
  Jb2File* file = nullptr;
  ASSERT_EQ(jb2CreateFile(nullptr, nullptr, s.state, &file), 0);
  // More records than the index's first slots, so it grows; a repeated number keeps its first record.
  std::vector<Jb2Segment> read(200);
  Jb2SegmentIndex index;
  jb2InitSegmentIndex(&index, s.state);
  for (uint32_t i = 0; i < read.size(); ++i) {
    read[i].number = i < 8 ? i + 1 : 1000 - i;
    ASSERT_EQ(jb2IndexSegment(&index, &read[i]), 0);
  }
  Jb2Segment repeated{};
  repeated.number = 7;
  ASSERT_EQ(jb2IndexSegment(&index, &repeated), 0);
  EXPECT_EQ(jb2FindSegment(&index, 7), &read[6]);
  uint32_t numbers[] = {7, 3, 4, 8};
  Jb2Segment segment{};
  segment.number = 9;
  segment.referredCount = 4;
  segment.referredNumbers = numbers;
  Jb2Segment** found = nullptr;
  ASSERT_EQ(jb2MarshalSegments(file, &segment, &index, &found), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(found[i]->number, numbers[i]);
  vekFree(s.state, found);
  numbers[2] = 42;
  EXPECT_EQ(jb2MarshalSegments(file, &segment, &index, &found), 118);
  EXPECT_EQ(found, nullptr);
  jb2FreeSegmentIndex(&index);
  jb2CloseFile(file);
}

TEST(Segment, PageInformationAndEndOfPage) {
  vektest::StateHolder s;
  vektest::PieceSink sink(4, 7, s.state);
  Jb2File* file = nullptr;
  ASSERT_EQ(jb2CreateFile(&sink.sink, &sink.sink, s.state, &file), 0);
  Jb2Segment page{};
  page.pageAssociation = 1;
  page.area.pageInfo = {2480, 3508, 11812, 11812, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(jb2EncodePageInfo(file, &page), 0);
  Jb2Segment end{};
  end.pageAssociation = 1;
  ASSERT_EQ(jb2EncodeEOPage(file, &end), 0);
  jb2CloseFile(file);
  const std::vector<uint8_t> expected = {
      0, 0, 0, 0, 0x30, 0x00, 0x01, 0, 0, 0, 19,  // page information header
      0, 0, 0x09, 0xB0, 0, 0, 0x0D, 0xB4, 0, 0, 0x2E, 0x24, 0, 0, 0x2E, 0x24, 0x01, 0x00, 0x00,
      0, 0, 0, 1, 0x31, 0x00, 0x01, 0, 0, 0, 0};  // end of page
  EXPECT_EQ(sink.Bytes(), expected);
  EXPECT_EQ(end.dataLength, 0u);
}

}  // namespace
