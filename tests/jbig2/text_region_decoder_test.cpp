// Text region decoding: Huffman text regions written here over a Huffman dictionary with an
// uncompressed collective bitmap, at every reference corner, transposed, with SBDSOFFSET and a black
// default, decode like jbig2dec; run codes and instance counts that overrun end in the expected codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jb2_decode_support.h"
#include "jbig2/huffman_table.h"
#include "jbig2/jb2_decoder.h"

namespace {

using jb2test::Bits;
using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Put32;
using jb2test::Segment;

// Two symbols of height 5, widths 5 and 7, from one uncompressed collective bitmap; both exported.
std::vector<uint8_t> Dictionary() {
  std::vector<uint8_t> d = {0x00, 0x01};
  Put32(d, 2);
  Put32(d, 2);
  Bits b;
  b.Value(4, 5);   // height class 5
  b.Value(2, 5);   // width 5
  b.Value(2, 2);   // width 7
  b.Value(2, 0, true);
  b.Value(1, 0);   // BMSIZE 0: raw rows of 12 pixels
  b.Raw({0xF8, 0x10, 0x88, 0x30, 0xA8, 0xF0, 0x88, 0x30, 0xF8, 0x10});
  b.Value(1, 0);   // no symbol before the exported run
  b.Value(1, 2);
  d.insert(d.end(), b.bytes.begin(), b.bytes.end());
  return d;
}

struct Instance {
  int32_t dfsOrIds;  // DFS for the first of a strip, IDS for the others
  uint32_t symbol;
};

struct Strip {
  int32_t dt;
  std::vector<Instance> instances;
};

std::vector<uint8_t> TextRegion(uint16_t flags, uint32_t count, const std::vector<Strip>& strips,
                                const std::vector<uint32_t>& runCodeLengths, const std::vector<uint32_t>& runs,
                                bool endStrips = true) {
  std::vector<uint8_t> d = jb2test::RegionInfo(60, 30, 2, 3, 0);
  d.push_back(uint8_t(flags >> 8));
  d.push_back(uint8_t(flags));
  d.push_back(0);
  d.push_back(0);
  Put32(d, count);
  Bits b;
  for (uint32_t length : runCodeLengths) b.Put(length, 4);
  for (uint32_t run : runs) b.Put(run, 1);  // run codes of one bit: 0 is RUNCODE1
  b.Align();
  b.Value(11, 1);  // initial DT
  for (const Strip& strip : strips) {
    b.Value(11, strip.dt);
    for (size_t i = 0; i < strip.instances.size(); ++i) {
      b.Value(i == 0 ? 6 : 8, strip.instances[i].dfsOrIds);
      b.Put(strip.instances[i].symbol, 1);
    }
    if (endStrips) b.Value(8, 0, true);
  }
  d.insert(d.end(), b.bytes.begin(), b.bytes.end());
  return d;
}

std::vector<uint32_t> OneBitRunCodes() {
  std::vector<uint32_t> lengths(35, 0);
  lengths[1] = 1;
  return lengths;
}

std::vector<uint8_t> Page(const std::vector<uint8_t>& region) {
  return Cat({Segment(0, 48, {}, jb2test::PageInfo(64, 40)), Segment(1, 0, {}, Dictionary()),
              Segment(2, 6, {1}, region), Segment(3, 49, {}, {})});
}

TEST(TextRegionDecoder, HuffmanRegionsLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const std::vector<Strip> strips = {{2, {{1, 0}, {2, 1}, {0, 0}}}, {8, {{4, 1}, {3, 1}}}};
  struct Row {
    const char* name;
    uint16_t flags;
  };
  const uint16_t huffman = 1, topLeft = 1 << 4;
  const Row rows[] = {
      {"bottom left", huffman | 0 << 4},
      {"top left", huffman | topLeft},
      {"bottom right", huffman | 2 << 4},
      {"top right", huffman | 3 << 4},
      {"transposed top left", huffman | topLeft | 1 << 6},
      {"transposed bottom right", huffman | 2 << 4 | 1 << 6},
      {"SBDSOFFSET -1", uint16_t(huffman | topLeft | 31 << 10)},
      {"SBDSOFFSET 3", uint16_t(huffman | topLeft | 3 << 10)},
      {"XOR of instances", uint16_t(huffman | topLeft | 2 << 7)},
      {"black default", uint16_t(huffman | topLeft | 1 << 9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> stream = Page(TextRegion(row.flags, 5, strips, OneBitRunCodes(), {0, 0}));
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    ASSERT_EQ(code, 0);
    EXPECT_GT(ours.Black(), 20u);
    EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream));
  }
}

// TOPLEFT: symbols of widths 5 and 7 with IDS 2 sit at FIRSTS and FIRSTS + 6.
TEST(TextRegionDecoder, PlacementAlongTheStrip) {
  const std::vector<Strip> strips = {{1, {{4, 0}, {2, 1}}}};
  std::vector<uint8_t> stream = Page(TextRegion(1 | 1 << 4, 2, strips, OneBitRunCodes(), {0, 0}));
  int code = -1;
  Pixels ours = jb2test::Decode(stream, nullptr, &code);
  ASSERT_EQ(code, 0);
  auto pixel = [&](int x, int y) { return (ours.rows[size_t(y) * 8 + size_t(x / 8)] >> (7 - x % 8)) & 1; };
  // Region at (2, 3), strip at row 0 of it: the first symbol's top row is 5 black pixels from x = 6.
  for (int x = 0; x < 64; ++x) EXPECT_EQ(pixel(x, 3), (x >= 6 && x < 11) || x == 18) << x;
}

TEST(TextRegionDecoder, BadRegions) {
  const std::vector<Strip> strips = {{1, {{4, 0}, {2, 1}}}};
  std::vector<uint32_t> repeatCode(35, 0);
  repeatCode[1] = 1;
  repeatCode[32] = 1;  // RUNCODE32 is then 1: repeat the previous length 3 or more times
  struct Row {
    const char* name;
    std::vector<uint8_t> region;
    int code;
  };
  const Row rows[] = {
      {"too many run codes", TextRegion(1 | 1 << 4, 2, strips, repeatCode, {0, 1, 0, 0}), VEK_ERR_DECOMPRESSION},
      {"too many instances", TextRegion(1 | 1 << 4, 1, strips, OneBitRunCodes(), {0, 0}), VEK_ERR_DECOMPRESSION},
      {"no instances", TextRegion(1 | 1 << 4, 0, {}, OneBitRunCodes(), {0, 0}), 0},
      {"bad run code table", TextRegion(1 | 1 << 4, 2, strips, std::vector<uint32_t>(35, 1), {0, 0}), VEK_ERR_PARAM},
      {"data ends in the strip", TextRegion(1 | 1 << 4, 9, strips, OneBitRunCodes(), {0, 0}, false), VEK_ERR_READ},
      {"user table not referenced", [] {
         std::vector<uint8_t> r = TextRegion(1 | 1 << 4, 2, {{1, {{4, 0}}}}, OneBitRunCodes(), {0, 0});
         r[20] = 3;  // SBHUFFFS user
         return r;
       }(), VEK_ERR_PARAM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    jb2test::Decode(Page(row.region), nullptr, &code);
    EXPECT_EQ(code, row.code);
  }
}

}  // namespace
