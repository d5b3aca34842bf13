// Symbol dictionary decoding: our encoder's symbol streams at several qualities decode like jbig2dec,
// also with the dictionary moved into a globals stream; bad dictionary headers and runaway counts end
// in the expected codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jb2_decode_support.h"
#include "jbig2/jb2_decoder.h"

namespace {

using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Put32;
using jb2test::Segment;

Pixels TextPicture() {
  // Three lines, so symbols take fewer bytes than the generic region and the encoder writes them.
  testsupport::CommandResult r = testsupport::Run(
      "printf 'Symbols: the quick brown fox jumps over the lazy dog 0123456789\\n%.0s' 1 2 3 | pbmtext | pamenlarge 2");
  EXPECT_EQ(r.status, 0);
  return jb2test::FromPbm(jb2test::Bytes(r.output));
}

struct SegmentSpan {
  size_t start, headerLength, end;
  uint8_t type;
};

// Segments of an embedded stream (short header forms, known lengths).
std::vector<SegmentSpan> Split(const std::vector<uint8_t>& s) {
  std::vector<SegmentSpan> spans;
  size_t p = 0;
  while (p + 11 <= s.size()) {
    uint32_t number = uint32_t(s[p]) << 24 | uint32_t(s[p + 1]) << 16 | uint32_t(s[p + 2]) << 8 | s[p + 3];
    uint8_t flags = s[p + 4];
    size_t referred = s[p + 5] >> 5;
    size_t q = p + 6 + referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4) + ((flags & 0x40) ? 4 : 1);
    uint32_t length = uint32_t(s[q]) << 24 | uint32_t(s[q + 1]) << 16 | uint32_t(s[q + 2]) << 8 | s[q + 3];
    spans.push_back({p, q + 4 - p, q + 4 + length, uint8_t(flags & 0x3F)});
    p = q + 4 + length;
  }
  return spans;
}

TEST(SymbolDictDecoder, EncoderStreamsAtSeveralQualities) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  const Pixels source = TextPicture();
  ASSERT_GT(source.Black(), 100u);
  // Below 98 the encoder merges similar symbols: the page is no longer the source, only jbig2dec's.
  for (int quality : {0, 20, 50, 75, 90, 97, 98, 99}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    std::vector<uint8_t> stream = jb2test::Encode(dir, source, "--quality " + std::to_string(quality));
    bool hasDictionary = false;
    for (const SegmentSpan& span : Split(stream)) hasDictionary |= span.type == JB2_SYMBOL_DICTIONARY;
    EXPECT_TRUE(hasDictionary);
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ours, jb2test::Jbig2dec(dir, stream));
    if (quality >= 98) {
      EXPECT_EQ(ours, source);
    }
  }
}

// The dictionaries go to a globals stream (page association 0), the rest stays in the page stream.
TEST(SymbolDictDecoder, DictionaryInGlobals) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  const Pixels source = TextPicture();
  for (int quality : {50, 99}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    std::vector<uint8_t> stream = jb2test::Encode(dir, source, "--quality " + std::to_string(quality));
    std::vector<uint8_t> globals, page;
    for (const SegmentSpan& span : Split(stream)) {
      std::vector<uint8_t> bytes(stream.begin() + long(span.start), stream.begin() + long(span.end));
      if (span.type == JB2_SYMBOL_DICTIONARY) {
        bytes[span.headerLength - 5] = 0;
        globals.insert(globals.end(), bytes.begin(), bytes.end());
      } else {
        page.insert(page.end(), bytes.begin(), bytes.end());
      }
    }
    ASSERT_FALSE(globals.empty());
    int whole = -1, split = -1;
    Pixels expected = jb2test::Decode(stream, nullptr, &whole);
    Pixels ours = jb2test::Decode(page, &globals, &split);
    ASSERT_EQ(split, 0);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(ours, jb2test::Jbig2dec(dir, page, &globals));
    // Without its globals the page has no symbols to draw.
    int alone = -1;
    jb2test::Decode(page, nullptr, &alone);
    EXPECT_NE(alone, 0);
  }
}

std::vector<uint8_t> Dictionary(uint16_t flags, uint32_t exported, uint32_t created, std::vector<uint8_t> tail) {
  std::vector<uint8_t> d = {uint8_t(flags >> 8), uint8_t(flags)};
  if (!(flags & 1)) {
    const std::vector<uint8_t> at = (flags >> 10) & 3 ? std::vector<uint8_t>{0x03, 0xFF}
                                                       : std::vector<uint8_t>{0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE};
    d.insert(d.end(), at.begin(), at.end());
  }
  if (flags & 2 && !((flags >> 12) & 1)) d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  Put32(d, exported);
  Put32(d, created);
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

TEST(SymbolDictDecoder, BadDictionaries) {
  const std::vector<uint8_t> noise = {0x4F, 0x12, 0x93, 0x00, 0x7E, 0xFF, 0xAC};
  struct Row {
    const char* name;
    std::vector<uint8_t> segments;
    int code;
  };
  const Row rows[] = {
      {"Huffman specifier in an arithmetic dictionary", Segment(1, 0, {}, Dictionary(0x0004, 1, 1, noise)),
       VEK_ERR_DECOMPRESSION},
      {"SDHUFFDH 2", Segment(1, 0, {}, Dictionary(0x0009, 1, 1, noise)), VEK_ERR_DECOMPRESSION},
      {"SDHUFFDW 2", Segment(1, 0, {}, Dictionary(0x0021, 1, 1, noise)), VEK_ERR_DECOMPRESSION},
      {"context used in a Huffman dictionary", Segment(1, 0, {}, Dictionary(0x0101, 1, 1, noise)),
       VEK_ERR_DECOMPRESSION},
      {"user table not referenced", Segment(1, 0, {}, Dictionary(0x000D, 1, 1, noise)), VEK_ERR_PARAM},
      {"exported count with the top bit", Segment(1, 0, {}, Dictionary(0, 0x80000000u, 1, noise)),
       VEK_ERR_DECOMPRESSION},
      {"new count with the top bit", Segment(1, 0, {}, Dictionary(0, 1, 0x80000000u, noise)), VEK_ERR_DECOMPRESSION},
      {"more exported than there are symbols", Segment(1, 0, {}, Dictionary(0, 5, 2, noise)), VEK_ERR_DECOMPRESSION},
      {"context used without a dictionary", Segment(1, 0, {}, Dictionary(0x0100, 1, 1, noise)),
       VEK_ERR_DECOMPRESSION},
      {"refers to a page information", Segment(1, 0, {0}, Dictionary(0, 1, 1, noise)), VEK_ERR_DECOMPRESSION},
      {"two million symbols from seven bytes", Segment(1, 0, {}, Dictionary(0, 0, 2000000, noise)),
       VEK_ERR_DECOMPRESSION},
      {"aggregate dictionary running out of data", Segment(1, 0, {}, Dictionary(0x0002, 0, 2000000, noise)),
       VEK_ERR_DECOMPRESSION},
      {"short counts", Segment(1, 0, {}, {0x00, 0x00, 0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE, 0, 0}),
       VEK_ERR_BAD_LENGTH},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> stream = Cat({Segment(0, 48, {}, jb2test::PageInfo(32, 8)), row.segments});
    int code = -1;
    jb2test::Decode(stream, nullptr, &code);
    EXPECT_EQ(code, row.code);
  }
}

}  // namespace
