// Generic region decoding: our encoder's streams (every template, TPGDON, MMR) and streams of unknown
// data length decode to the source pixels and to what jbig2dec gives; damaged region headers end in
// the expected codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "g4/g4.h"
#include "image/vek_image.h"
#include "jb2_decode_support.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_file.h"
#include "jbig2/jb2_decoder.h"

namespace {

using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Put32;
using jb2test::Segment;

TEST(GenericRegionDecoder, EncoderStreamsDecodeToTheSourceLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const std::vector<Pixels> sources = {jb2test::Picture("noise", 77, 31), jb2test::Picture("text", 300, 40),
                                       jb2test::Picture("white", 33, 5), jb2test::Picture("black", 1, 1),
                                       jb2test::Picture("text", 64, 64)};
  const std::vector<std::string> options = {
      "--generic --mmr",         "--generic --template 0", "--generic --template 0 --tpgdon",
      "--generic --template 1",  "--generic --template 1 --tpgdon", "--generic --template 2",
      "--generic --template 2 --tpgdon", "--generic --template 3", "--generic --template 3 --tpgdon"};
  for (const Pixels& source : sources)
    for (const std::string& o : options) {
      SCOPED_TRACE(o + " on " + std::to_string(source.width) + "x" + std::to_string(source.height));
      std::vector<uint8_t> stream = jb2test::Encode(dir, source, o);
      int code = -1;
      Pixels ours = jb2test::Decode(stream, nullptr, &code);
      ASSERT_EQ(code, 0);
      EXPECT_EQ(ours, source);
      EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream));
    }
}

// The region of an encoder stream rewritten with an unknown data length: the row count follows the
// coded bytes, and the end sequence closes them.
std::vector<uint8_t> UnknownLength(const std::vector<uint8_t>& stream, uint32_t rows, uint32_t y, bool heightUnknown) {
  // Page information takes 30 bytes; the region header 11 more.
  std::vector<uint8_t> out(stream.begin(), stream.begin() + 30);
  std::vector<uint8_t> region(stream.begin() + 30, stream.end() - 11);
  for (int i = 0; i < 4; ++i) region[7 + i] = 0xFF;
  for (int i = 0; i < 4; ++i) region[11 + 12 + i] = uint8_t(y >> (24 - 8 * i));
  if (heightUnknown)
    for (int i = 0; i < 4; ++i) region[11 + 4 + i] = 0xFF;
  Put32(region, rows);
  out.insert(out.end(), region.begin(), region.end());
  out.insert(out.end(), stream.end() - 11, stream.end());
  return out;
}

TEST(GenericRegionDecoder, UnknownDataLengthTakesTheRowCount) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const Pixels source = jb2test::Picture("text", 120, 60);
  std::vector<uint8_t> mq = jb2test::Encode(dir, source, "--generic --template 0 --tpgdon");
  ASSERT_GT(mq.size(), 60u);
  struct Row {
    const char* name;
    uint32_t rows, y;
    bool heightUnknown;
  };
  const Row rows[] = {{"at y 0", 60, 0, false}, {"at y 10", 60, 10, false}, {"height unknown in the header", 60, 0, true},
                      {"height unknown at y 10", 60, 10, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Our MQ data ends in FF AC already.
    std::vector<uint8_t> stream = UnknownLength(mq, row.rows, row.y, row.heightUnknown);
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream));
    Pixels expected = source;
    if (row.y) {
      expected.rows.assign(expected.rows.size(), 0);
      const size_t rowBytes = 15;
      for (uint32_t r = 0; r < row.rows && row.y + r < 60; ++r)
        std::copy_n(source.rows.begin() + long(r * rowBytes), rowBytes, expected.rows.begin() + long((row.y + r) * rowBytes));
    }
    EXPECT_EQ(ours, expected);
  }
}

TEST(GenericRegionDecoder, UnknownLengthMmrEndsAtTwoZeroBytes) {
  vektest::StateHolder s;
  const int32_t width = 64, height = 16;
  std::vector<uint32_t> rows(size_t(2 * height));
  for (int32_t y = 0; y < height; ++y) rows[size_t(2 * y)] = y % 2 ? 0xFFAC00FFu : 0x00F0AC00u;
  std::vector<uint8_t> coded(4096);
  uint32_t length = uint32_t(coded.size());
  ASSERT_EQ(g4Encode(rows.data(), width, height, 2, coded.data(), &length, 1, s.state), 0);
  coded.resize(length);
  std::vector<uint8_t> data = jb2test::RegionInfo(width, height, 0, 0, 0);
  data.push_back(1);
  data.insert(data.end(), coded.begin(), coded.end());
  // An MQ end marker after the end of block does not end MMR data; two zero bytes do.
  data.insert(data.end(), {0xFF, 0xAC, 0x00, 0x00});
  Put32(data, height);
  std::vector<uint8_t> stream = Cat({Segment(0, 48, {}, jb2test::PageInfo(width, height)),
                                     Segment(1, 39, {}, data, 1, 0xFFFFFFFFu), Segment(2, 49, {}, {})});
  int code = -1;
  Pixels ours = jb2test::Decode(stream, nullptr, &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(ours.height, height);
  for (int32_t y = 0; y < height; ++y)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(ours.rows[size_t(y * 8 + b)], uint8_t(rows[size_t(2 * y)] >> (24 - 8 * b)));
}

// Damaged generic region headers: the whole page decode fails with the code, or clips as jbig2dec does.
TEST(GenericRegionDecoder, BadRegionHeaders) {
  const std::vector<uint8_t> coded = {0x12, 0x34, 0xFF, 0xAC};
  auto region = [&](uint8_t flags, std::vector<int8_t> at, uint32_t x = 0, uint32_t w = 16) {
    std::vector<uint8_t> d = jb2test::RegionInfo(w, 8, x, 0, 0);
    d.push_back(flags);
    for (int8_t v : at) d.push_back(uint8_t(v));
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
  };
  const std::vector<int8_t> goodAt = {3, -1, -3, -1, 2, -2, -2, -2};
  struct Row {
    const char* name;
    std::vector<uint8_t> segment;
    int code;
  };
  const Row rows[] = {
      {"refers to a segment", Segment(1, 38, {0}, region(0, goodAt)), VEK_ERR_DECOMPRESSION},
      {"AT pixel at the decoded pixel", Segment(1, 38, {}, region(0, {0, 0, -3, -1, 2, -2, -2, -2})), VEK_ERR_PARAM},
      {"AT pixel right of it", Segment(1, 38, {}, region(0, {3, -1, 1, 0, 2, -2, -2, -2})), VEK_ERR_PARAM},
      {"AT pixel below", Segment(1, 38, {}, region(0, {3, 1, -3, -1, 2, -2, -2, -2})), VEK_ERR_PARAM},
      {"template 1 AT at the pixel", Segment(1, 38, {}, region(2, {0, 0})), VEK_ERR_PARAM},
      {"intermediate of unknown length", Segment(1, 36, {}, region(0, goodAt), 1, 0xFFFFFFFFu), VEK_ERR_DECOMPRESSION},
      {"length shorter than the header", Segment(1, 38, {}, region(0, goodAt), 1, 10), VEK_ERR_READ},
      {"length past the stream", Segment(1, 38, {}, region(0, goodAt), 1, 1000), VEK_ERR_BAD_LENGTH},
      {"unknown length without end", Segment(1, 38, {}, region(0, goodAt, 0, 16), 1, 0xFFFFFFFFu), VEK_ERR_BAD_LENGTH},
      {"region past the right edge is clipped", Segment(1, 38, {}, region(0, goodAt, 20, 16)), 0},
      {"region right of the page draws nothing", Segment(1, 38, {}, region(0, goodAt, 0xFFFFFFF0u, 16)), 0},
      // The decode stops where the data ran out long ago and leaves the rest blank.
      {"huge region runs out of data", Segment(1, 38, {}, region(0, goodAt, 0, 0x7FFFFFF)), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> stream = Cat({Segment(0, 48, {}, jb2test::PageInfo(32, 8)), row.segment});
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(ours.width, row.code ? -1 : 32);
  }
}

// A region clipped at the right edge gives jbig2dec's pixels.
TEST(GenericRegionDecoder, ClippedRegionLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const Pixels source = jb2test::Picture("noise", 40, 20);
  for (const char* options : {"--generic --template 0", "--generic --mmr"}) {
    SCOPED_TRACE(options);
    std::vector<uint8_t> stream = jb2test::Encode(dir, source, options);
    // Page 30 wide with the 40-wide region at x 5.
    stream[11 + 3] = 30;
    stream[30 + 11 + 8 + 3] = 5;
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream));
    EXPECT_GT(ours.Black(), 0u);
  }
}

TEST(GenericRegionDecoder, ATParamsAreReadByTemplate) {
  struct Row {
    uint8_t templateId;
    std::vector<uint8_t> bytes;
    int code;
    int32_t headerBytes;
  };
  const Row rows[] = {
      {0, {0xFD, 0xFF, 0x03, 0xFF, 0x02, 0xFE, 0xFE, 0xFE}, 0, 26},
      {0, {0x7F, 0x80, 0x03, 0xFF, 0x02, 0xFE, 0xFE, 0xFE}, 0, 26},  // far away, still above
      {1, {0x03, 0xFF}, 0, 20},
      {3, {0xFF, 0x00}, 0, 20},
      {3, {0x00, 0x00}, VEK_ERR_PARAM, 20},
      {0, {0xFD, 0xFF, 0x03}, VEK_ERR_BAD_LENGTH, 20},
  };
  for (const Row& row : rows) {
    vektest::StateHolder s;
    std::vector<uint8_t> bytes = row.bytes;
    Jb2DataSource source{bytes.data(), int32_t(bytes.size()), 0, nullptr, nullptr, s.state};
    Jb2File file{};
    file.state = s.state;
    Jb2GenParams params{};
    params.templateId = row.templateId;
    int32_t count = 18;
    EXPECT_EQ(jb2DecodeABParams(&file, &source, &params, &count), row.code);
    EXPECT_EQ(count, row.headerBytes);
    if (row.code == 0) {
      EXPECT_EQ(params.atX[0], int8_t(row.bytes[0]));
      EXPECT_EQ(params.atY[0], int8_t(row.bytes[1]));
      if (row.templateId) {
        EXPECT_EQ(params.atX[1] | params.atY[1] | params.atX[3], 0);
      }
    }
  }
}

}  // namespace
