// Pattern dictionaries and halftone regions: hand-made pages (MMR and every template, skipped cells,
// grid vectors, combination operators) against jbig2dec, the cutting of the collective bitmap, and
// damaged or hostile segments ending in their codes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jb2_decode_support.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

using jb2test::Cat;
using jb2test::Pixels;
using jb2test::Put32;
using jb2test::Segment;

uint32_t Pix(const Pixels& p, int32_t x, int32_t y) {
  return (p.rows[size_t(y) * size_t((p.width + 7) / 8) + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// The pixels as a packed image of the library.
VekImage* ToImage(const Pixels& p, VekState* state) {
  VekImage* image = nullptr;
  EXPECT_EQ(VekImage_new(state, VEK_IMAGE_PACKED, p.width, p.height, &image), 0);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      if (Pix(p, x, y)) VekImage_packedRow(image, y)[x / 32] |= 0x80000000u >> (x % 32);
  return image;
}

// Arithmetic coding of bitmaps in a row over one code stream and one context array, ended by the marker.
std::vector<uint8_t> ArithCode(const std::vector<Pixels>& bitmaps, const Jb2GenericCoding& coding) {
  vektest::StateHolder s;
  std::vector<uint8_t> out, contexts(65536);
  MqEncoder encoder{};
  mqeInit(&encoder, [](uint8_t b, void* data) { static_cast<std::vector<uint8_t>*>(data)->push_back(b); return true; },
          &out, s.state);
  for (const Pixels& p : bitmaps) {
    VekImage* image = ToImage(p, s.state);
    EXPECT_EQ(jb2ArithEncodeImagePacked(image, &coding, contexts.data(), &encoder, s.state), 0);
    VekImage_free(image);
  }
  EXPECT_TRUE(mqeFlush(&encoder));
  return out;
}

// MMR coding of bitmaps one after the other, each ended by EOFB.
std::vector<uint8_t> MmrCode(const std::vector<Pixels>& bitmaps) {
  vektest::StateHolder s;
  std::vector<uint8_t> out;
  for (const Pixels& p : bitmaps) {
    VekImage* image = ToImage(p, s.state);
    std::vector<uint8_t> buffer(size_t(p.width + 8) * size_t(p.height + 4) + 64);
    uint32_t length = uint32_t(buffer.size());
    EXPECT_EQ(jb2MMREncode(VekImage_packedRow(image, 0), p.width, p.height, VekImage_wordsPerRow(image),
                           buffer.data(), &length, 1, s.state),
              0);
    out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    VekImage_free(image);
  }
  return out;
}

// Template and AT pixels of the collective bitmap of HDPW-wide patterns, and of the gray-scale planes.
Jb2GenericCoding DictCoding(uint8_t templateId, int hdpw) {
  Jb2GenericCoding c{templateId, {int8_t(-hdpw), 0, 0, 0}, {0, 0, 0, 0}, 0};
  if (templateId == 0) c = {0, {int8_t(-hdpw), -3, 2, -2}, {0, -1, -2, -2}, 0};
  return c;
}
Jb2GenericCoding PlaneCoding(uint8_t templateId) {
  if (templateId == 0) return {0, {3, -3, 2, -2}, {-1, -1, -2, -2}, 0};
  return {templateId, {int8_t(templateId == 1 ? 3 : 2), 0, 0, 0}, {-1, 0, 0, 0}, 0};
}

// The Gray-coded bit planes of a grid of values, top plane first.
std::vector<Pixels> GrayPlanes(const std::vector<std::vector<int>>& values, int planes) {
  std::vector<Pixels> out;
  const int32_t h = int32_t(values.size()), w = int32_t(values[0].size());
  for (int bit = planes - 1; bit >= 0; --bit) {
    Pixels p = jb2test::Picture("white", w, h);
    for (int32_t m = 0; m < h; ++m)
      for (int32_t n = 0; n < w; ++n) {
        const int gray = values[size_t(m)][size_t(n)] ^ (values[size_t(m)][size_t(n)] >> 1);
        if ((gray >> bit) & 1) p.rows[size_t(m) * size_t((w + 7) / 8) + size_t(n / 8)] |= uint8_t(0x80 >> (n % 8));
      }
    out.push_back(p);
  }
  return out;
}

std::vector<std::vector<int>> RandomValues(int32_t w, int32_t h, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<int>> v(size_t(h), std::vector<int>(size_t(w), 0));
  for (auto& row : v)
    for (int& x : row) x = int(rng() % uint32_t(count));
  return v;
}

// Pattern dictionary data: flags, HDPW, HDPH, GRAYMAX, coded bytes.
std::vector<uint8_t> DictData(uint8_t flags, uint8_t hdpw, uint8_t hdph, uint32_t grayMax,
                              const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> d = {flags, hdpw, hdph};
  Put32(d, grayMax);
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

struct Grid {
  uint32_t width, height;
  int32_t x, y;
  uint16_t vectorX, vectorY;
};

// Halftone region data: region information, flags, grid, coded planes.
std::vector<uint8_t> RegionData(uint32_t w, uint32_t h, uint8_t flags, const Grid& g, const std::vector<uint8_t>& coded,
                                uint32_t x = 0, uint32_t y = 0) {
  std::vector<uint8_t> d = jb2test::RegionInfo(w, h, x, y, 0);
  d.push_back(flags);
  Put32(d, g.width);
  Put32(d, g.height);
  Put32(d, uint32_t(g.x));
  Put32(d, uint32_t(g.y));
  d.push_back(uint8_t(g.vectorX >> 8));
  d.push_back(uint8_t(g.vectorX));
  d.push_back(uint8_t(g.vectorY >> 8));
  d.push_back(uint8_t(g.vectorY));
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

uint32_t BE32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Offset of the halftone region's data in a stream made by Page().
size_t RegionStart(const std::vector<uint8_t>& stream) {
  const size_t dict = 30 + 11;
  return dict + BE32At(stream, dict - 4) + 12;
}

std::vector<uint8_t> Page(uint32_t w, uint32_t h, const std::vector<uint8_t>& dict, const std::vector<uint8_t>& region,
                          uint8_t regionType = 22) {
  return Cat({Segment(0, 48, {}, jb2test::PageInfo(w, h)), Segment(1, 16, {}, dict),
              Segment(2, regionType, {1}, region), Segment(3, 49, {}, {})});
}

// `count` patterns side by side, cut from seeded noise.
Pixels Collective(int hdpw, int hdph, int count, uint32_t seed) {
  return jb2test::Picture("noise", hdpw * count, hdph, seed);
}

std::vector<uint8_t> MarkedRandom(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = uint8_t(rng() % 255);
  out.push_back(0xFF);
  out.push_back(0xAC);
  return out;
}

TEST(HalftoneRegionDecoder, HandMadePagesLikeJbig2dec) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    size_t black;  // 0: not checked
    // jbig2dec 0.19 fills a region with HDEFPIXEL 1 with the byte 0x01: the row is then compared with
    // jbig2dec's picture for HDEFPIXEL 0, its region inverted (XOR and XNOR complement with the background).
    bool invertedFromWhite = false;
  };
  std::vector<Row> rows;
  {
    // One 3x3 plus sign: HBPP 0, the pattern in each of 4 x 3 tiled cells. jbig2dec reads one plane for
    // a single pattern: the region carries an all-white MMR plane that our decoder does not read.
    Pixels plus = jb2test::Picture("white", 3, 3);
    plus.rows = {0x40, 0xE0, 0x40};
    const std::vector<uint8_t> dict = DictData(1, 3, 3, 0, MmrCode({plus}));
    rows.push_back({"one pattern in every cell without planes",
                    Page(12, 9, dict,
                         RegionData(12, 9, 1, {4, 3, 0, 0, 768, 0}, MmrCode({jb2test::Picture("white", 4, 3)}))),
                    12 * 5});
  }
  {
    // Two 1x1 patterns (white, black), cells one pixel apart along x: the region is the plane.
    Pixels picture = jb2test::Picture("text", 37, 6);
    std::vector<std::vector<int>> values(6, std::vector<int>(37));
    for (int32_t m = 0; m < 6; ++m)
      for (int32_t n = 0; n < 37; ++n) values[size_t(m)][size_t(n)] = int(Pix(picture, n, m));
    Pixels patterns = jb2test::Picture("white", 2, 1);
    patterns.rows = {0x40};
    rows.push_back({"HRX 256 and HRY 0 place cells a pixel apart",
                    Page(37, 6, DictData(1, 1, 1, 1, MmrCode({patterns})),
                         RegionData(37, 6, 1, {37, 6, 0, 0, 256, 0}, MmrCode(GrayPlanes(values, 1)))),
                    picture.Black()});
  }
  // GRAYMAX 3 with HDPW 4 (four 4x4 patterns), 6 x 5 tiled cells, in each coding.
  const std::vector<std::vector<int>> values = RandomValues(6, 5, 4, 11);
  const Pixels four = Collective(4, 4, 4, 3);
  rows.push_back({"MMR dictionary and planes",
                  Page(24, 20, DictData(1, 4, 4, 3, MmrCode({four})),
                       RegionData(24, 20, 1, {6, 5, 0, 0, 1024, 0}, MmrCode(GrayPlanes(values, 2)))),
                  0});
  for (uint8_t t = 0; t < 4; ++t) {
    static const char* const names[4] = {"template 0", "template 1", "template 2", "template 3"};
    rows.push_back({names[t],
                    Page(24, 20, DictData(uint8_t(t << 1), 4, 4, 3, ArithCode({four}, DictCoding(t, 4))),
                         RegionData(24, 20, uint8_t(t << 1), {6, 5, 0, 0, 1024, 0},
                                    ArithCode(GrayPlanes(values, 2), PlaneCoding(t)))),
                    0});
  }
  {
    // 10 bits per value, a grid turned by HRY, patterns overlapping under XOR on a black background.
    const Pixels many = Collective(3, 5, 1024, 5);
    rows.push_back({"1024 patterns on a turned grid, XOR over black",
                    Page(64, 48, DictData(0, 3, 5, 1023, ArithCode({many}, DictCoding(0, 3))),
                         RegionData(60, 40, uint8_t(0x80 | 2 << 4), {25, 16, -3000, 200, 600, 150},
                                    ArithCode(GrayPlanes(RandomValues(25, 16, 1024, 9), 10), PlaneCoding(0)), 2, 3)),
                    0, true});
  }
  for (uint8_t op = 0; op < 5; ++op) {
    static const char* const names[5] = {"OR", "AND", "XOR", "XNOR", "REPLACE"};
    rows.push_back({names[op],
                    Page(30, 30, DictData(1, 5, 5, 3, MmrCode({Collective(5, 5, 4, 8)})),
                         RegionData(30, 30, uint8_t(1 | op << 4), {9, 9, 100, -200, 800, 100},
                                    MmrCode(GrayPlanes(RandomValues(9, 9, 4, op), 2)))),
                    0});
  }
  for (uint8_t op : {2, 3}) {
    rows.push_back({op == 2 ? "XOR over black" : "XNOR over black",
                    Page(30, 30, DictData(1, 5, 5, 3, MmrCode({Collective(5, 5, 4, 8)})),
                         RegionData(24, 20, uint8_t(1 | op << 4 | 0x80), {9, 9, 100, -200, 800, 100},
                                    MmrCode(GrayPlanes(RandomValues(9, 9, 4, op), 2)), 2, 3)),
                    0, true});
  }
  // Skipped cells: the first two columns fall wholly left of the region, the last ones right of it,
  // the bottom rows below it; the plane data is arbitrary, so any cell decoded in error shifts the rest.
  for (uint8_t t = 0; t < 4; ++t) {
    static const char* const names[4] = {"skip, template 0", "skip, template 1", "skip, template 2",
                                         "skip, template 3"};
    rows.push_back({names[t],
                    Page(24, 20, DictData(uint8_t(t << 1), 4, 4, 3, ArithCode({four}, DictCoding(t, 4))),
                         RegionData(24, 16, uint8_t(t << 1 | 8), {10, 6, -8 * 256, 0, 1024, 0}, MarkedRandom(60, t))),
                    0});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    Pixels ours = jb2test::Decode(row.stream, nullptr, &code);
    EXPECT_EQ(code, 0);
    if (!row.invertedFromWhite) {
      EXPECT_EQ(ours, jb2test::Jbig2dec(dir, row.stream));
    } else {
      // The region information: width, height, x, y, then the halftone flags 17 bytes on.
      std::vector<uint8_t> white = row.stream;
      const size_t info = RegionStart(white);
      white[info + 17] &= 0x7F;
      Pixels expected = jb2test::Jbig2dec(dir, white);
      const uint32_t w = BE32At(white, info), h = BE32At(white, info + 4), x = BE32At(white, info + 8),
                     y = BE32At(white, info + 12);
      for (uint32_t r = y; r < y + h; ++r)
        for (uint32_t c = x; c < x + w; ++c)
          expected.rows[size_t(r) * size_t((expected.width + 7) / 8) + c / 8] ^= uint8_t(0x80 >> (c % 8));
      EXPECT_EQ(ours, expected);
    }
    if (row.black) {
      EXPECT_EQ(ours.Black(), row.black);
    }
  }
}

// GRAYMAX 3 with HDPW 4: one bitmap 16 pixels wide, cut into four 4-pixel patterns.
TEST(HalftoneRegionDecoder, PatternDictionaryCutsItsCollectiveBitmap) {
  const Pixels collective = Collective(4, 3, 4, 21);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> rows = {
      {"MMR", DictData(1, 4, 3, 3, MmrCode({collective}))},
      {"template 0", DictData(0, 4, 3, 3, ArithCode({collective}, DictCoding(0, 4)))},
      {"template 2", DictData(4, 4, 3, 3, ArithCode({collective}, DictCoding(2, 4)))},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    vektest::StateHolder s;
    Jb2File file{};
    file.state = s.state;
    std::vector<uint8_t> data = bytes;
    Jb2Segment segment{};
    segment.type = JB2_PATTERN_DICTIONARY;
    segment.dataLength = uint32_t(data.size());
    Jb2DataSource source{data.data(), int32_t(data.size()), 0, [](Jb2DataSource*) { return int(VEK_ERR_READ); },
                         nullptr, s.state};
    ASSERT_EQ(jb2DecodeSegment(&file, &source, &segment, nullptr), 0);
    const Jb2HTDictArea* area = jb2Area<Jb2HTDictArea>(&segment);
    ASSERT_EQ(area->patternCount, 4);
    EXPECT_EQ(area->width, 4);
    EXPECT_EQ(area->height, 3);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(area->patterns[i].wordsPerRow, 1);
      for (int32_t y = 0; y < 3; ++y) {
        uint32_t expected = 0;
        for (int32_t x = 0; x < 4; ++x) expected |= Pix(collective, 4 * i + x, y) << (31 - x);
        EXPECT_EQ(area->patterns[i].bitmap[y], expected) << "pattern " << i << " row " << y;
      }
    }
    jb2FreeSegment(&segment, s.state);
  }
}

// Damaged and hostile segments: each ends in its code and text, quickly and within the budget.
TEST(HalftoneRegionDecoder, DamagedAndHostileSegmentsEndInTheirCodes) {
  const Pixels four = Collective(4, 4, 4, 3);
  const std::vector<uint8_t> dict = DictData(1, 4, 4, 3, MmrCode({four}));
  const Grid tiled = {6, 5, 0, 0, 1024, 0};
  const std::vector<uint8_t> planes = MmrCode(GrayPlanes(RandomValues(6, 5, 4, 11), 2));
  const std::vector<uint8_t> region = RegionData(24, 20, 1, tiled, planes);
  auto page = [](const std::vector<uint8_t>& d, const std::vector<uint8_t>& r) { return Page(24, 20, d, r); };
  // Three patterns, a gray value of 3 in the middle cell.
  std::vector<std::vector<int>> three = RandomValues(6, 5, 3, 4);
  three[2][3] = 3;
  Pixels white1 = jb2test::Picture("white", 65536, 1);
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    int code;
    const char* text;  // null: only the code
    size_t budget = 0;
  };
  const Row rows[] = {
      {"reserved dictionary flag", page(DictData(1 | 8, 4, 4, 3, MmrCode({four})), region), VEK_ERR_DECOMPRESSION,
       "reserved bits in halftone dictionary flags aren't zero"},
      {"MMR dictionary with a template", page(DictData(1 | 2, 4, 4, 3, MmrCode({four})), region),
       VEK_ERR_DECOMPRESSION, "MMR halftone dictionary has non-zero template"},
      {"short dictionary", page({1, 4, 4, 0}, region), VEK_ERR_BAD_LENGTH, nullptr},
      {"region refers to nothing",
       Cat({Segment(0, 48, {}, jb2test::PageInfo(24, 20)), Segment(1, 16, {}, dict), Segment(2, 22, {}, region)}),
       VEK_ERR_DECOMPRESSION, "bad reference list for halftone region"},
      {"region refers to two dictionaries",
       Cat({Segment(0, 48, {}, jb2test::PageInfo(24, 20)), Segment(1, 16, {}, dict), Segment(2, 16, {}, dict),
            Segment(3, 22, {1, 2}, region)}),
       VEK_ERR_DECOMPRESSION, "bad reference list for halftone region"},
      {"region refers to page information",
       Cat({Segment(0, 48, {}, jb2test::PageInfo(24, 20)), Segment(1, 22, {0}, region)}), VEK_ERR_DECOMPRESSION,
       "bad reference list for halftone region"},
      {"MMR region with a template", page(dict, RegionData(24, 20, 1 | 4, tiled, planes)), VEK_ERR_DECOMPRESSION,
       "non-zero template in MMR halftone region segment"},
      {"MMR region with skip", page(dict, RegionData(24, 20, 1 | 8, tiled, planes)), VEK_ERR_DECOMPRESSION,
       "skip enabled in MMR halftone region segment"},
      {"HCOMBOP 5", page(dict, RegionData(24, 20, 1 | 5 << 4, tiled, planes)), VEK_ERR_DECOMPRESSION,
       "bad combination operator in halftone region segment"},
      {"short region", page(dict, std::vector<uint8_t>(region.begin(), region.begin() + 30)), VEK_ERR_BAD_LENGTH,
       nullptr},
      {"gray value equal to the number of patterns",
       page(DictData(1, 4, 4, 2, MmrCode({Collective(4, 4, 3, 3)})),
            RegionData(24, 20, 1, tiled, MmrCode(GrayPlanes(three, 2)))),
       VEK_ERR_DECOMPRESSION, "bad halftone index"},
      {"65536 patterns need 16 planes", page(DictData(1, 1, 1, 65535, MmrCode({white1})), region),
       VEK_ERR_DECOMPRESSION, "unimplemented number of planes"},
      {"one pattern and no plane data: nothing is read", page(DictData(1, 4, 4, 0, MmrCode({Collective(4, 4, 1, 3)})),
       RegionData(24, 20, 0, tiled, {})), 0, nullptr},
      {"arithmetic dictionary without its end marker",
       page(DictData(0, 4, 4, 3, {0x12, 0x34, 0x56}), region), VEK_ERR_NULL_POINTER, "problem syncing MQ decoder"},
      {"arithmetic patterns wider than 128", page(DictData(0, 200, 1, 1, MarkedRandom(8, 1)), region),
       VEK_ERR_NOT_IMPLEMENTED, "pattern width above 128 in arithmetic halftone dictionary"},
      {"arithmetic collective bitmap of 855M pixels from a few bytes",
       page(DictData(0, 16, 16, 0x00330200u, MarkedRandom(20, 3)), region), VEK_ERR_DECOMPRESSION,
       "arithmetic data ran out"},
      {"GRAYMAX 0xFFFFFFFF", page(DictData(1, 4, 4, 0xFFFFFFFFu, {}), region), VEK_ERR_NOMEM, nullptr},
      {"HDPW x (GRAYMAX + 1) past 2^31", page(DictData(1, 255, 4, 0x01010102u, {}), region), VEK_ERR_NOMEM, nullptr},
      {"HGW and HGH 0xFFFFFFFF",
       page(dict, RegionData(24, 20, 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 1024, 0}, planes)), VEK_ERR_NOMEM, nullptr},
      {"HGW x HGH past the address space",
       page(dict, RegionData(24, 20, 1, {0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0, 1024, 0}, planes)),
       VEK_ERR_INSUFFICIENT_MEMORY, nullptr},
      {"HGW x HGH past the budget", page(dict, RegionData(24, 20, 1, {4000, 4000, 0, 0, 1024, 0}, planes)),
       VEK_ERR_INSUFFICIENT_MEMORY, nullptr, size_t(16) << 20},
      {"arithmetic planes of a huge grid from a few bytes",
       page(DictData(0, 4, 4, 3, ArithCode({four}, DictCoding(0, 4))),
            RegionData(24, 20, 0, {20000, 2000, 0, 0, 1024, 0}, MarkedRandom(20, 2))),
       VEK_ERR_DECOMPRESSION, "arithmetic data ran out"},
      {"MMR planes of more rows than their data has bits",
       page(dict, RegionData(24, 20, 1, {6, 100000, 0, 0, 1024, 0}, planes)), VEK_ERR_DECOMPRESSION,
       "can't MMR-decode halftone region plane"},
      {"every cell of a one-pattern dictionary on one spot",
       page(DictData(1, 4, 4, 0, MmrCode({Collective(4, 4, 1, 3)})),
            RegionData(24, 20, 0, {5000, 5000, 0, 0, 0, 0}, {})),
       VEK_ERR_DECOMPRESSION, "halftone patterns overlap too much"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vektest::StateHolder s;
    if (row.budget) Vek_SetMemoryBudget(s.state, row.budget);
    VekImage* out = nullptr;
    EXPECT_EQ(jb2DecodeEmbeddedPage(s.state, nullptr, 0, row.stream.data(), int32_t(row.stream.size()), &out, nullptr),
              row.code);
    EXPECT_EQ(out != nullptr, row.code == 0);
    VekImage_free(out);
    if (row.text) {
      bool found = false;
      for (const vektest::Report& r : s.recorder.reports) found = found || r.message == row.text;
      EXPECT_TRUE(found) << row.text;
    }
  }
}

}  // namespace
