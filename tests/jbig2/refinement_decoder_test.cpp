// Generic refinement region decoding: real refinement streams give their family's picture, page
// refinements coded here give jbig2dec's pixels, and bad references end in the expected codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jb2_decode_support.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/mq_coder.h"

namespace {

using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Segment;

std::vector<uint8_t> CorpusFile(const std::string& name) {
  return testsupport::ReadFileBytes(testsupport::CorpusDir() + "/jbig2/" + name);
}

// The refinement streams of the corpus all code the picture of bitmap-customat; jbig2dec cannot decode
// intermediate regions, so the picture comes from its decode of the plain stream.
TEST(RefinementDecoder, CorpusRefinementsGiveTheFamilyPicture) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const Pixels picture = jb2test::Jbig2dec(dir, CorpusFile("bitmap-customat-000.jb2e"));
  ASSERT_EQ(picture.width, 399);
  ASSERT_GT(picture.Black(), 1000u);
  const char* const streams[] = {"bitmap-refine-customat-000.jb2e",          "bitmap-refine-customat-tpgron-000.jb2e",
                                 "bitmap-refine-template1-tpgron-000.jb2e",  "bitmap-refine-tpgron-000.jb2e",
                                 "bitmap-refine-page-subrect-000.jb2e",      "bitmap-composite-or-xor-replace-refine-000.jb2e"};
  for (const char* name : streams) {
    SCOPED_TRACE(name);
    int code = -1;
    EXPECT_EQ(jb2test::Decode(CorpusFile(name), nullptr, &code), picture);
    EXPECT_EQ(code, 0);
  }
}

// A refinement coder over the test's own MQ encoder with the contexts of T.88 6.3.5.3.
uint32_t Pix(const Pixels& p, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0;
  return (p.rows[size_t(y) * size_t((p.width + 7) / 8) + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

std::vector<uint8_t> EncodeRefinement(const Pixels& target, const Pixels& reference, int templateId, bool tpgron,
                                      const int8_t rat[4]) {
  std::vector<uint8_t> out;
  MqEncoder encoder{};
  mqeInit(
      &encoder, [](uint8_t byte, void* data) { static_cast<std::vector<uint8_t>*>(data)->push_back(byte); return true; },
      &out, nullptr);
  std::vector<uint8_t> contexts(8192);
  int typical = 0;
  auto typicalRow = [&](int32_t y) {
    for (int32_t x = 0; x < target.width; ++x) {
      uint32_t sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += Pix(reference, x + i, y + j);
      if ((sum == 0 || sum == 9) && Pix(target, x, y) != (sum == 9)) return false;
    }
    return true;
  };
  for (int32_t y = 0; y < target.height; ++y) {
    if (tpgron) {
      int now = typicalRow(y) ? 1 : 0;
      mqeEncode(&encoder, &contexts[templateId ? 0x0008 : 0x0010], now ^ typical);
      typical = now;
    }
    for (int32_t x = 0; x < target.width; ++x) {
      if (typical) {
        uint32_t sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += Pix(reference, x + i, y + j);
        if (sum == 0 || sum == 9) continue;
      }
      uint32_t c;
      if (templateId == 0)
        c = Pix(target, x + rat[0], y + rat[1]) << 12 | Pix(target, x, y - 1) << 11 | Pix(target, x + 1, y - 1) << 10 |
            Pix(target, x - 1, y) << 9 | Pix(reference, x + rat[2], y + rat[3]) << 8 | Pix(reference, x, y - 1) << 7 |
            Pix(reference, x + 1, y - 1) << 6 | Pix(reference, x - 1, y) << 5 | Pix(reference, x, y) << 4 |
            Pix(reference, x + 1, y) << 3 | Pix(reference, x - 1, y + 1) << 2 | Pix(reference, x, y + 1) << 1 |
            Pix(reference, x + 1, y + 1);
      else
        c = Pix(target, x - 1, y - 1) << 9 | Pix(target, x, y - 1) << 8 | Pix(target, x + 1, y - 1) << 7 |
            Pix(target, x - 1, y) << 6 | Pix(reference, x, y - 1) << 5 | Pix(reference, x - 1, y) << 4 |
            Pix(reference, x, y) << 3 | Pix(reference, x + 1, y) << 2 | Pix(reference, x, y + 1) << 1 |
            Pix(reference, x + 1, y + 1);
      mqeEncode(&encoder, &contexts[c], int(Pix(target, x, y)));
    }
  }
  mqeFlush(&encoder);
  return out;
}

// A generic region of the reference, then an immediate refinement of the whole page with REPLACE.
TEST(RefinementDecoder, PageRefinementsLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const Pixels reference = jb2test::Picture("text", 90, 40);
  Pixels target = reference;
  for (size_t i = 0; i < target.rows.size(); i += 7) target.rows[i] ^= uint8_t(0x18 << (i % 3));
  jb2test::ClearPadding(target);
  const std::vector<uint8_t> base = jb2test::Encode(dir, reference, "--generic --template 0");
  struct Row {
    int templateId;
    bool tpgron;
    int8_t rat[4];
    bool jbig2decAgrees;
  };
  // jbig2dec 0.19 takes another context for typical prediction with template 1; the corpus stream
  // bitmap-refine-template1-tpgron (from another producer) decodes with ours.
  const Row rows[] = {{0, false, {-1, -1, -1, -1}, true}, {0, true, {-1, -1, -1, -1}, true},
                      {0, false, {2, -1, -2, 1}, true},    {0, true, {-3, -2, 4, 3}, true},
                      {1, false, {0, 0, 0, 0}, true},      {1, true, {0, 0, 0, 0}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE("template " + std::to_string(row.templateId) + (row.tpgron ? " tpgron" : ""));
    std::vector<uint8_t> data = jb2test::RegionInfo(90, 40, 0, 0, 4);
    data.push_back(uint8_t(row.templateId | (row.tpgron ? 2 : 0)));
    if (row.templateId == 0) data.insert(data.end(), {uint8_t(row.rat[0]), uint8_t(row.rat[1]), uint8_t(row.rat[2]), uint8_t(row.rat[3])});
    std::vector<uint8_t> coded = EncodeRefinement(target, reference, row.templateId, row.tpgron, row.rat);
    data.insert(data.end(), coded.begin(), coded.end());
    std::vector<uint8_t> stream(base.begin(), base.end() - 11);
    stream = Cat({stream, Segment(2, 42, {}, data), Segment(3, 49, {}, {})});
    int code = -1;
    Pixels ours = jb2test::Decode(stream, nullptr, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ours, target);
    if (row.jbig2decAgrees) {
      EXPECT_EQ(jb2test::Jbig2dec(dir, stream), target);
    }
  }
}

TEST(RefinementDecoder, BadReferences) {
  const std::vector<uint8_t> generic = Cat({jb2test::RegionInfo(16, 8, 0, 0, 0), {0x00, 0xFD, 0xFF, 0x03, 0xFF, 0x02,
                                                                                   0xFE, 0xFE, 0xFE, 0x12, 0xFF, 0xAC}});
  auto refinement = [](uint32_t x, uint8_t op) {
    return Cat({jb2test::RegionInfo(16, 8, x, 0, op), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xAC}});
  };
  struct Row {
    const char* name;
    std::vector<uint8_t> segments;
    int code;
  };
  const Row rows[] = {
      {"intermediate refinement without reference", Segment(2, 40, {}, refinement(0, 0)), VEK_ERR_DECOMPRESSION},
      {"immediate refinement of two regions", Segment(2, 42, {1, 1}, refinement(0, 0)), VEK_ERR_DECOMPRESSION},
      {"refinement of an immediate region", Cat({Segment(3, 38, {}, generic), Segment(4, 42, {3}, refinement(0, 0))}),
       VEK_ERR_DECOMPRESSION},
      {"region information differs in x", Segment(2, 42, {1}, refinement(1, 0)), VEK_ERR_DECOMPRESSION},
      {"region information differs in the operator", Segment(2, 42, {1}, refinement(0, 2)), VEK_ERR_DECOMPRESSION},
      {"page refinement with OR", Segment(2, 42, {}, refinement(0, 0)), VEK_ERR_DECOMPRESSION},
      {"refinement of the page information", Segment(2, 42, {0}, refinement(0, 0)), VEK_ERR_DECOMPRESSION},
      {"data shorter than the header", Segment(2, 42, {1}, refinement(0, 0), 1, 12), VEK_ERR_READ},
      {"refinement of the region", Segment(2, 42, {1}, refinement(0, 0)), 0},
      {"page refinement with REPLACE", Segment(2, 42, {}, refinement(0, 4)), 0},
      {"page refinement reaching past the page", Segment(2, 42, {}, refinement(20, 4)), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> stream = Cat({Segment(0, 48, {}, jb2test::PageInfo(32, 8)), Segment(1, 36, {}, generic),
                                       row.segments});
    int code = -1;
    jb2test::Decode(stream, nullptr, &code);
    EXPECT_EQ(code, row.code);
  }
}

// A long chain of intermediate refinements renders without deep recursion.
TEST(RefinementDecoder, LongChainOfRefinements) {
  const std::vector<uint8_t> generic = Cat({jb2test::RegionInfo(16, 8, 0, 0, 0), {0x00, 0xFD, 0xFF, 0x03, 0xFF, 0x02,
                                                                                   0xFE, 0xFE, 0xFE, 0x12, 0xFF, 0xAC}});
  const std::vector<uint8_t> refinement =
      Cat({jb2test::RegionInfo(16, 8, 0, 0, 0), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xAC}});
  std::vector<uint8_t> stream = Cat({Segment(0, 48, {}, jb2test::PageInfo(16, 8)), Segment(1, 36, {}, generic)});
  const uint32_t last = 20000;
  for (uint32_t n = 2; n <= last; ++n) {
    std::vector<uint8_t> segment = Segment(n, n == last ? 42 : 40, {n - 1}, refinement);
    stream.insert(stream.end(), segment.begin(), segment.end());
  }
  int code = -1;
  Pixels ours = jb2test::Decode(stream, nullptr, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ours.width, 16);
}

}  // namespace
