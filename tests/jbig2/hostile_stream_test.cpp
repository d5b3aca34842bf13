// Crafted hostile streams, each made by a small generator: a page of unknown height grown by many
// regions, regions past their stripe, a text region drawing one tall symbol again and again, and a
// long chain of segments each referring to the one before, and streams found by fuzzing. Every stream
// must end (decoded or with a code) within a generous hang bound, under a peak of the library's own
// memory accounting and, where a decoder could run on past its data, under a count of pixels decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jb2_decode_support.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_limits.h"

namespace {

using jb2test::Bits;
using jb2test::Cat;
using jb2test::PageInfo;
using jb2test::Put32;
using jb2test::RegionInfo;
using jb2test::Segment;

constexpr uint32_t kUnknownHeight = 0xFFFFFFFFu;
constexpr uint16_t kStriped = 0x8000;

// An immediate generic region of one row, template 0, over two bytes of arithmetic data.
std::vector<uint8_t> OneRowRegion(uint32_t number, uint32_t width, uint32_t y, uint32_t height = 1) {
  std::vector<uint8_t> d = RegionInfo(width, height, 0, y, 0);
  d.insert(d.end(), {0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE, 0x5A, 0xC3});
  return Segment(number, 38, {}, d);
}

std::vector<uint8_t> EndOfStripe(uint32_t number, uint32_t row) {
  std::vector<uint8_t> d;
  Put32(d, row);
  return Segment(number, 50, {}, d);
}

// Many one-row regions down a page of unknown height, a stripe each: the page must not be copied
// whole for every region.
std::vector<uint8_t> GrowingPage() {
  const uint32_t regions = 6000, width = 8000;
  std::vector<uint8_t> out = Segment(0, 48, {}, PageInfo(width, kUnknownHeight, 0, kStriped | 1));
  uint32_t number = 1;
  for (uint32_t y = 0; y < regions; ++y) {
    std::vector<uint8_t> region = OneRowRegion(number++, width, y);
    out.insert(out.end(), region.begin(), region.end());
    std::vector<uint8_t> end = EndOfStripe(number++, y);
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

// A region far below a page of unknown height (striped or not): ignored, the page stays empty.
std::vector<uint8_t> RegionPastStripe(uint16_t striping) {
  return Cat({Segment(0, 48, {}, PageInfo(64, kUnknownHeight, 0, striping)), OneRowRegion(1, 64, 40000000)});
}

// A region reaching past its stripe of 128 rows: clipped to the stripe.
std::vector<uint8_t> RegionAcrossStripe() {
  return Cat({Segment(0, 48, {}, PageInfo(64, kUnknownHeight, 0, kStriped | 128)), OneRowRegion(1, 64, 100, 100)});
}

// One symbol 16 pixels wide and `height` tall (a white MMR bitmap), then a Huffman text region of
// the symbol's size drawing it `count` times on the same spot (SBDSOFFSET -15 undoes each advance).
std::vector<uint8_t> RepeatedSymbol(uint32_t height, uint32_t count) {
  std::vector<uint8_t> dict = {0x00, 0x01};
  Put32(dict, 1);
  Put32(dict, 1);
  Bits d;
  d.Value(4, height);
  d.Value(2, 16);
  d.Value(2, 0, true);
  const uint32_t mmrBytes = height / 8;  // a V0 code, one bit, a row
  d.Value(1, mmrBytes);
  d.Raw(std::vector<uint8_t>(mmrBytes, 0xFF));
  d.Value(1, 0);
  d.Value(1, 1);
  dict.insert(dict.end(), d.bytes.begin(), d.bytes.end());

  const uint16_t flags = 0x0001 | 0x0010 | uint16_t(17 << 10);  // Huffman, TOPLEFT, SBDSOFFSET -15
  std::vector<uint8_t> text = RegionInfo(16, height, 0, 0, 0);
  text.insert(text.end(), {uint8_t(flags >> 8), uint8_t(flags), 0, 0});
  Put32(text, count);
  Bits t;
  for (int i = 0; i < 35; ++i) t.Put(i == 1 ? 1 : 0, 4);  // RUNCODE1 has the one-bit code 0
  t.Put(0, 1);                                           // the symbol's code is one bit long
  t.Align();
  t.Value(11, 1);
  t.Value(11, 1);
  t.Value(6, 0);
  t.Put(0, 1);
  for (uint32_t i = 1; i < count; ++i) {
    t.Value(8, 0);
    t.Put(0, 1);
  }
  t.Value(8, 0, true);
  text.insert(text.end(), t.bytes.begin(), t.bytes.end());
  return Cat({Segment(0, 48, {}, PageInfo(16, height)), Segment(1, 0, {}, dict), Segment(2, 6, {1}, text)});
}

// Extension segments each referring to the one before: finding a referred segment must not scan
// the segments read so far.
std::vector<uint8_t> ReferralChain() {
  const uint32_t segments = 40000;
  std::vector<uint8_t> out = Segment(0, 48, {}, PageInfo(8, 8));
  std::vector<uint8_t> data = {0x00, 0x00, 0x00, 0x01};
  for (uint32_t n = 1; n <= segments; ++n) {
    std::vector<uint8_t> s = Segment(n, 62, {n - 1}, data);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return bytes;
}

// Two streams found by fuzzing (tests/fuzz/seeds/jbig2_decode keeps them): a symbol dictionary
// whose one refinement symbol is 67,600,420 pixels wide, coded from data that has already ended,
// and a pattern dictionary of unknown length whose 310,689,890-pixel collective bitmap has no data
// at all. Each took seconds, decision by decision: the refinement now stops where its data ran out,
// and the dictionary is refused before its bitmap is made.
constexpr const char* kWideRefinementSymbol =
    "ff23401f000000ffffffff0407800b00000000000000094d5d000000054c00000000000000000000000000000000000000000000000000"
    "000000000000000000000000ff0407800b00000000000000094d5d000000054c0000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000d229adadadadadad3dad30ad3b3b3b3b3b3b3b3bad3b3b"
    "3b3b3badadadadadadadadadadadadadadadadadadadadad7205f8adadadad000300000000000000c0000000ffffffff0407800b0000000"
    "30405060708090a0000094d";
constexpr const char* kEmptyPatternDictionary = "0100003f100000ffffffff006201003060000008";

struct Row {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  int code;               // expected result
  int32_t height;         // expected page height when decoded, or -1
  size_t peakBytes;       // bound on the library's peak memory
  size_t handedOutBytes;  // bound on all the memory it handed out: copies of copies show here
  uint64_t pixels;        // bound on the pixels the region decoders decoded: each region once
};

TEST(HostileStreams, EndWithinBoundsOfTimeAndMemory) {
  constexpr double kHangSeconds = 60;  // far above any decoder's honest time, sanitizers included
  const Row rows[] = {
      {"unknown-height page grown by 6000 regions", GrowingPage, 0, 6000, size_t(64) << 20, size_t(1) << 30,
       6000 * 8000},
      {"region 40 million rows below a striped page", [] { return RegionPastStripe(kStriped | 128); }, 0, 0,
       size_t(1) << 20, size_t(1) << 20, 0},
      {"region 40 million rows below an unstriped page", [] { return RegionPastStripe(0); }, 0, 0, size_t(1) << 20,
       size_t(1) << 20, 0},
      {"region across its stripe", RegionAcrossStripe, 0, 128, size_t(1) << 20, size_t(1) << 20, 64 * 100},
      {"one tall symbol drawn 100000 times", [] { return RepeatedSymbol(65536, 100000); }, VEK_ERR_DECOMPRESSION, -1,
       size_t(16) << 20, size_t(16) << 20, 0},
      {"40000 segments each referring to the one before", ReferralChain, 0, 8, size_t(64) << 20, size_t(64) << 20, 0},
      // The pixels a decoder may make past its data, with a margin for those it made before.
      {"refinement symbol 67 million pixels wide after the data", [] { return FromHex(kWideRefinementSymbol); },
       VEK_ERR_DECOMPRESSION, -1, size_t(16) << 20, size_t(16) << 20, kJb2DecisionsPastEnd + (1 << 16)},
      {"pattern dictionary of 310 million pixels from no data", [] { return FromHex(kEmptyPatternDictionary); },
       VEK_ERR_DECOMPRESSION, -1, size_t(1) << 20, size_t(1) << 20, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> stream = row.make();
    vektest::StateHolder s(false);
    VekImage* page = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int code = jb2DecodeEmbeddedPage(s.state, nullptr, 0, stream.data(), int32_t(stream.size()), &page, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, row.code);
    EXPECT_LT(seconds, kHangSeconds);
    EXPECT_LE(s.state->bytesPeak, row.peakBytes) << stream.size() << "-byte stream";
    EXPECT_LE(s.state->bytesHandedOut, row.handedOutBytes) << stream.size() << "-byte stream";
    EXPECT_LE(s.state->pixelsDecoded, row.pixels) << stream.size() << "-byte stream";
    if (row.height >= 0) {
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->header.height, row.height);
    }
    VekImage_free(page);
  }
}

}  // namespace
