// Generic region encoding: every template with and without typical prediction, and MMR, decoded by
// jbig2dec to the source pixels; the segment layout as jbig2dec lists it; the coded fields.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "adt/vek_list.h"
#include "common/test_support.h"
#include "image/vek_image.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/mq_coder.h"
#include "g4/g4.h"
#include "jbig2/segment.h"
#include "vek_test_support.h"

namespace {

using testsupport::ShellQuote;

struct Source {
  std::string name;
  int32_t width, height;
  std::vector<uint8_t> pbmRows;  // PBM rows, 1 = black
};

Source Generated(const std::string& name, int32_t w, int32_t h) {
  Source s{name, w, h, std::vector<uint8_t>(size_t((w + 7) / 8) * size_t(h))};
  std::mt19937 rng(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool black = name == "noise" ? rng() % 2
                   : name == "dither" ? int32_t(rng() % uint32_t(w)) < x
                   : name == "checker" ? ((x / 4) + (y / 4)) % 2
                   : name == "black" ? true
                                     : false;
      if (black) s.pbmRows[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return s;
}

Source FromPbm(const std::string& name, const std::string& bytes) {
  unsigned w = 0, h = 0;
  int used = 0;
  if (sscanf(bytes.c_str(), "P4 %u %u%n", &w, &h, &used) != 2) return Source{name, 0, 0, {}};
  return Source{name, int32_t(w), int32_t(h),
                std::vector<uint8_t>(bytes.begin() + used + 1, bytes.begin() + used + 1 + long((w + 7) / 8 * h))};
}

std::string Pbm(const Source& s) {
  std::string out = "P4\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
  out.append(s.pbmRows.begin(), s.pbmRows.end());
  return out;
}

struct Options {
  bool mmr;
  uint8_t templateId;
  bool tpgdon;
};

// Page information, one immediate lossless generic region of the whole page, end of page.
std::vector<uint8_t> EncodeStream(const Source& s, const Options& o, VekState* state) {
  VekImage* image = nullptr;
  EXPECT_EQ(VekImage_new(state, VEK_IMAGE_PACKED, s.width, s.height, &image), 0);
  size_t rowBytes = size_t((s.width + 7) / 8);
  for (int32_t y = 0; y < s.height; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      VekImage_packedRow(image, y)[i / 4] |= uint32_t(s.pbmRows[size_t(y) * rowBytes + i]) << (24 - 8 * (i % 4));
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  EXPECT_EQ(jb2NewMemoryDataSink(state, &sink), 0);
  EXPECT_EQ(jb2CreateFile(sink, sink, state, &file), 0);
  Jb2Segment page{}, region{}, end{};
  page.pageAssociation = region.pageAssociation = end.pageAssociation = 1;
  page.area.pageInfo.width = uint32_t(s.width);
  page.area.pageInfo.height = uint32_t(s.height);
  page.area.pageInfo.eventuallyLossless = 1;
  region.type = JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS;
  region.region = {uint32_t(s.width), uint32_t(s.height), 0, 0, 0};
  region.regionBitmap = image;
  region.area.generic.mmr = o.mmr;
  region.area.generic.coding = {o.templateId, {3, -3, 2, -2}, {-1, -1, -2, -2}, uint8_t(o.tpgdon)};
  if (o.templateId) region.area.generic.coding.atX[0] = 2;
  EXPECT_EQ(jb2EncodePageInfo(file, &page), 0);
  EXPECT_EQ(jb2EncodeGenRegion(file, &region), 0);
  EXPECT_EQ(jb2EncodeEOPage(file, &end), 0);
  jb2CloseFile(file);
  std::vector<uint8_t> bytes = vektest::DrainMemorySink(sink, state);
  VekImage_free(image);
  return bytes;
}

std::vector<Source> Sources() {
  std::vector<Source> sources;
  testsupport::CommandResult text = testsupport::Run("pbmtext 'Generic region 0123456789 JBIG2' | pamenlarge 3");
  if (text.status == 0) sources.push_back(FromPbm("text", text.output));
  sources.push_back(Generated("noise", 77, 31));
  sources.push_back(Generated("dither", 300, 40));
  sources.push_back(Generated("checker", 64, 64));
  sources.push_back(Generated("white", 33, 5));
  sources.push_back(Generated("black", 1, 1));
  return sources;
}

TEST(GenericRegion, JbigDecReadsEveryTemplateAndMmr) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  std::vector<Options> options = {{true, 0, false}};
  for (uint8_t t = 0; t < 4; ++t)
    for (bool tpgdon : {false, true}) options.push_back({false, t, tpgdon});
  for (const Source& source : Sources()) {
    for (const Options& o : options) {
      SCOPED_TRACE(source.name + (o.mmr ? " mmr" : " template " + std::to_string(o.templateId)) +
                   (o.tpgdon ? " tpgdon" : ""));
      vektest::StateHolder s;
      std::string stream = dir.File("x.jb2"), out = dir.File("d.pbm");
      testsupport::WriteFileBytes(stream, EncodeStream(source, o, s.state));
      testsupport::CommandResult r =
          testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(out) + " " + ShellQuote(stream));
      ASSERT_EQ(r.status, 0) << r.output;
      std::vector<uint8_t> decoded = testsupport::ReadFileBytes(out);
      EXPECT_EQ(std::string(decoded.begin(), decoded.end()), Pbm(source));
    }
  }
}

TEST(GenericRegion, JbigDecListsTheSegmentsWithTheirLengths) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  vektest::StateHolder s;
  Source source = Generated("dither", 200, 50);
  for (const Options& o : {Options{false, 2, true}, Options{true, 0, false}}) {
    std::vector<uint8_t> bytes = EncodeStream(source, o, s.state);
    testsupport::WriteFileBytes(dir.File("x.jb2"), bytes);
    testsupport::CommandResult r = testsupport::Run("jbig2dec -e -v 4 -t pbm -o " + ShellQuote(dir.File("d.pbm")) +
                                                    " " + ShellQuote(dir.File("x.jb2")) + " 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << r.output;
    size_t p48 = r.output.find("type=48, data_length=19"), p39 = r.output.find("type=39, data_length="),
           p49 = r.output.find("type=49, data_length=0");
    ASSERT_NE(p48, std::string::npos) << r.output;
    ASSERT_NE(p39, std::string::npos) << r.output;
    ASSERT_NE(p49, std::string::npos) << r.output;
    EXPECT_LT(p48, p39);
    EXPECT_LT(p39, p49);
    // The region's data length is everything between its header and the end-of-page segment.
    uint32_t regionLength = uint32_t(std::stoul(r.output.substr(p39 + 21)));
    EXPECT_EQ(bytes.size(), 11 + 19 + 11 + regionLength + 11);
  }
}

// A typeset page at 300 dpi, and the MMR data inside the region read back by the G4 decoder.
TEST(GenericRegion, FullPageAndItsMmrData) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("gs");
  testsupport::TempDir dir;
  std::string ps = dir.File("page.ps");
  std::string text = "%!PS\n/Times-Roman findfont 11 scalefont setfont\n";
  for (int line = 0; line < 60; ++line)
    text += "60 " + std::to_string(780 - line * 12) + " moveto (Line " + std::to_string(line) +
            ": the quick brown fox jumps over the lazy dog.) show\n";
  testsupport::WriteFileText(ps, text + "showpage\n");
  ASSERT_EQ(testsupport::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -g2480x3508 -sOutputFile=" +
                             ShellQuote(dir.File("page.pbm")) + " " + ShellQuote(ps)).status, 0);
  std::vector<uint8_t> pbm = testsupport::ReadFileBytes(dir.File("page.pbm"));
  std::string header = "P4\n2480 3508\n";
  std::string body(pbm.end() - long(310 * 3508), pbm.end());
  Source page = FromPbm("page", header + body);
  ASSERT_EQ(page.width, 2480);
  std::vector<Options> options = {{true, 0, false}};
  for (uint8_t t = 0; t < 4; ++t)
    for (bool tpgdon : {false, true}) options.push_back({false, t, tpgdon});
  for (const Options& o : options) {
    SCOPED_TRACE(o.mmr ? std::string("mmr") : "template " + std::to_string(o.templateId) + (o.tpgdon ? " tpgdon" : ""));
    vektest::StateHolder s;
    std::vector<uint8_t> bytes = EncodeStream(page, o, s.state);
    testsupport::WriteFileBytes(dir.File("x.jb2"), bytes);
    ASSERT_EQ(testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(dir.File("d.pbm")) + " " +
                               ShellQuote(dir.File("x.jb2"))).status, 0);
    std::vector<uint8_t> decoded = testsupport::ReadFileBytes(dir.File("d.pbm"));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), Pbm(page));
    if (!o.mmr) continue;
    // Page information 30 bytes, region header 11, region information 17, flags 1; end of page 11.
    std::vector<uint8_t> mmr(bytes.begin() + 59, bytes.end() - 11);
    std::vector<uint32_t> rows(size_t(78) * 3508);
    ASSERT_EQ(g4Decode(rows.data(), 2480, 3508, 78, 0, 2479, 3507, mmr.data(), uint32_t(mmr.size()), 0, nullptr,
                       s.state), 0);
    for (int32_t y = 0; y < 3508; ++y)
      for (int32_t i = 0; i < 310; ++i)
        ASSERT_EQ(uint8_t(rows[size_t(y) * 78 + size_t(i / 4)] >> (24 - 8 * (i % 4))),
                  page.pbmRows[size_t(y) * 310 + size_t(i)]) << y << " " << i;
  }
}

TEST(GenericRegion, FieldsAndTypicalPrediction) {
  vektest::StateHolder s;
  Source white = Generated("white", 40, 9);
  std::vector<uint8_t> mmr = EncodeStream(white, {true, 0, false}, s.state);
  // After page information (30 bytes) and the region header (11), the region information (17 bytes)
  // and the flags byte.
  EXPECT_EQ(mmr[30 + 11 + 17], 0x01);
  std::vector<uint8_t> t2 = EncodeStream(white, {false, 2, true}, s.state);
  EXPECT_EQ(std::vector<uint8_t>(t2.begin() + 58, t2.begin() + 61), (std::vector<uint8_t>{0x0C, 0x02, 0xFF}));

  // An all-white bitmap with typical prediction codes only one decision per row: 1, then 0s.
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(s.state, VEK_IMAGE_PACKED, 40, 9, &image), 0);
  std::vector<int> decisions;
  Jb2GenericCoding coding = {2, {2, 0, 0, 0}, {-1, 0, 0, 0}, 1};
  std::vector<uint8_t> contexts(1024), bytes;
  MqEncoder encoder{};
  mqeInit(&encoder, [](uint8_t b, void* data) { static_cast<std::vector<uint8_t>*>(data)->push_back(b); return true; },
          &bytes, s.state);
  ASSERT_EQ(jb2ArithEncodeImagePacked(image, &coding, contexts.data(), &encoder, s.state), 0);
  ASSERT_TRUE(mqeFlush(&encoder));
  // Only the typical-prediction context was used.
  for (size_t i = 0; i < contexts.size(); ++i)
    if (i != 0x00E5) {
      EXPECT_EQ(contexts[i], 0) << i;
    }
  EXPECT_NE(contexts[0x00E5], 0);
  VekImage_free(image);
}

TEST(GenericRegion, TinyMmrBitmapGrowsItsBuffer) {
  vektest::StateHolder s;
  uint32_t pixel = 0x80000000u;
  vektest::PieceSink sink(1, 8, s.state);
  Jb2File* file = nullptr;
  ASSERT_EQ(jb2CreateFile(&sink.sink, &sink.sink, s.state, &file), 0);
  ASSERT_EQ(jb2MMREncodeDS(file, &sink.sink, &pixel, 1, 1, 1, 0), 0);
  EXPECT_FALSE(sink.Bytes().empty());
  jb2CloseFile(file);
}

TEST(GenericRegion, RefusesAtPixelsThatAreNotCausal) {
  vektest::StateHolder s;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(s.state, VEK_IMAGE_PACKED, 8, 8, &image), 0);
  std::vector<uint8_t> contexts(65536);
  MqEncoder encoder{};
  mqeInit(&encoder, [](uint8_t, void*) { return true; }, nullptr, s.state);
  for (Jb2GenericCoding coding : {Jb2GenericCoding{2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
                                  Jb2GenericCoding{2, {1, 0, 0, 0}, {1, 0, 0, 0}, 0},
                                  Jb2GenericCoding{4, {2, 0, 0, 0}, {-1, 0, 0, 0}, 0}})
    EXPECT_EQ(jb2ArithEncodeImagePacked(image, &coding, contexts.data(), &encoder, s.state), 2);
  VekImage_free(image);
}

}  // namespace
