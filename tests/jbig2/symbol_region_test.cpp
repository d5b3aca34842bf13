// Symbol dictionary and text region encoders: exact pages through the test driver decoded by
// jbig2dec, the coding decisions, and hand-made dictionaries and placements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/vek_list.h"
#include "common/test_support.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/segment.h"
#include "tc/tc_export.h"
#include "vek_test_support.h"

namespace {

using testsupport::ShellQuote;

std::string Driver() { return testsupport::BinDir() + "/jbig2-driver"; }

// Pages made by netpbm: text, one glyph, and glyphs wider than 84 pixels.
TEST(SymbolRegion, ExactQualitiesDecodeToTheSource) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL("gs");
  testsupport::TempDir dir;
  struct Source {
    const char* name;
    std::string command;
  };
  const Source sources[] = {
      {"text", "pbmtext 'The quick brown fox jumps over the lazy dog. 0123456789 !?' | pamenlarge 2"},
      {"one glyph", "pbmtext a"},
      // Two fonts of 82 glyphs at 260 points: more than 84 distinct glyphs wider than 84 pixels.
      {"wide glyphs", "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r72 -g3640x4800 -sOutputFile=- " +
                          ShellQuote(dir.File("glyphs.ps")) + " | pnmtopnm"},
      {"noise", "pbmnoise 120 40"},
  };
  testsupport::WriteFileText(dir.File("glyphs.ps"), R"PS(%!PS
/chars (ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#$%&*+=?<>{}[]~^_) def
/row 0 def
[/Helvetica-Bold /Times-Bold] { findfont 260 scalefont setfont
  0 1 chars length 1 sub { /i exch def
    i 12 mod 300 mul 20 add  4700 row i 12 idiv add 1 add 290 mul sub moveto
    chars i 1 getinterval show } for
  /row row chars length 11 add 12 idiv add def } forall
showpage
)PS");
  for (const Source& source : sources) {
    std::string pbm = dir.File("in.pbm");
    ASSERT_EQ(testsupport::Run(source.command + " > " + ShellQuote(pbm)).status, 0) << source.name;
    for (int quality : {98, 99}) {
      SCOPED_TRACE(std::string(source.name) + " q" + std::to_string(quality));
      std::string stream = dir.File("x.jb2"), out = dir.File("d.pbm");
      testsupport::CommandResult enc = testsupport::Run(Driver() + " encode --quality " + std::to_string(quality) + " " +
                                                        ShellQuote(pbm) + " " + ShellQuote(stream));
      ASSERT_EQ(enc.status, 0) << enc.output;
      testsupport::CommandResult dec =
          testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(out) + " " + ShellQuote(stream));
      ASSERT_EQ(dec.status, 0) << dec.output;
      ASSERT_EQ(testsupport::Run("cmp " + ShellQuote(out) + " " + ShellQuote(pbm)).status, 0);
    }
  }
}

TEST(SymbolRegion, SegmentsAreListedWithTheRegionReferringToTheDictionary) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::Run("pbmtext 'listing test' > " + ShellQuote(dir.File("in.pbm"))).status, 0);
  ASSERT_EQ(testsupport::Run(Driver() + " encode --quality 99 " + ShellQuote(dir.File("in.pbm")) + " " +
                             ShellQuote(dir.File("x.jb2"))).status, 0);
  testsupport::CommandResult r = testsupport::Run("jbig2dec -e -v 4 -t pbm -o " + ShellQuote(dir.File("d.pbm")) + " " +
                                                  ShellQuote(dir.File("x.jb2")) + " 2>&1");
  EXPECT_EQ(r.status, 0);
  size_t p48 = r.output.find("type=48"), p0 = r.output.find("type=0,"), p7 = r.output.find("type=7,"),
         p49 = r.output.find("type=49");
  ASSERT_NE(p48, std::string::npos) << r.output;
  ASSERT_NE(p0, std::string::npos) << r.output;
  ASSERT_NE(p7, std::string::npos) << r.output;
  ASSERT_NE(p49, std::string::npos) << r.output;
  EXPECT_TRUE(p48 < p0 && p0 < p7 && p7 < p49);
  EXPECT_NE(r.output.find("segment 2 refers to segment 1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos);
  EXPECT_EQ(r.output.find("FATAL"), std::string::npos);
}

// Hand-made symbols (patterned rectangles) and placements of them by the symbol's index in the
// array as built.
struct Placement {
  int32_t left, top, symbol;
};

struct Scene {
  std::vector<std::vector<uint32_t>> bitmaps;
  std::vector<Jb2Symbol> symbols;
  std::vector<Placement> placements;
  void AddSymbol(int32_t width, int32_t height, uint32_t pattern = 0xFFFFFFFFu) {
    int32_t words = (width + 31) / 32;
    bitmaps.emplace_back(size_t(words) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if ((pattern >> ((x + y) % 32)) & 1) bitmaps.back()[size_t(y * words + x / 32)] |= 0x80000000u >> (x % 32);
    symbols.push_back({width, height, nullptr, words, 0, 7});
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i].bitmap = bitmaps[i].data();
  }
};

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> dictData, regionData;  // segment data, after the headers
  std::vector<uint32_t*> codingOrder;          // bitmaps in dictionary order
};

// Page information, dictionary, text region and end of page for a scene (its symbols are copied).
Written EncodeScene(const Scene& scene, int32_t width, int32_t height, bool keepOrder, VekState* state,
                    Jb2SortedSymbolsFn symbolCallback = nullptr, void* symbolData = nullptr) {
  std::vector<Jb2Symbol> symbols = scene.symbols;
  Written w;
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  EXPECT_EQ(jb2NewMemoryDataSink(state, &sink), 0);
  EXPECT_EQ(jb2CreateFile(sink, sink, state, &file), 0);
  jb2GetFileDefaults(file)->symDictMQ = 1;
  jb2GetFileDefaults(file)->textRegionMQ = 1;
  Jb2Segment page{}, dict{}, text{}, end{};
  page.pageAssociation = dict.pageAssociation = text.pageAssociation = end.pageAssociation = 1;
  page.area.pageInfo.width = uint32_t(width);
  page.area.pageInfo.height = uint32_t(height);
  EXPECT_EQ(jb2EncodePageInfo(file, &page), 0);
  dict.area.encSymDict = {int32_t(symbols.size()), symbols.data()};
  EXPECT_EQ(jb2EncodeSymDict(file, &dict, nullptr, symbolCallback, symbolData, 1), 0);
  for (const Jb2Symbol& symbol : symbols) w.codingOrder.push_back(symbol.bitmap);
  // Instances point into the dictionary's array, now in coding order: find each symbol by its bitmap.
  std::vector<Jb2Instance> instances;
  for (const Placement& p : scene.placements)
    for (Jb2Symbol& symbol : symbols)
      if (symbol.bitmap == scene.symbols[size_t(p.symbol)].bitmap) instances.push_back({p.left, p.top, &symbol, nullptr, 0});
  text.type = JB2_TEXT_REGION_IMMEDIATE_LOSSLESS;
  Jb2Segment* referred[1] = {&dict};
  EXPECT_EQ(jb2AddReferencedSegments(file, &text, referred, 1), 0);
  text.region = {uint32_t(width), uint32_t(height), 0, 0, 0};
  text.area.encTextRegion = {int32_t(instances.size()), instances.data()};
  EXPECT_EQ(jb2EncodeSymRegion(file, &text, referred, nullptr, nullptr, keepOrder ? 1 : 0), 0);
  EXPECT_EQ(jb2EncodeEOPage(file, &end), 0);
  jb2CloseFile(file);
  w.bytes = vektest::DrainMemorySink(sink, state);
  size_t dictStart = 30 + 11, regionStart = dictStart + dict.dataLength + 12;
  w.dictData.assign(w.bytes.begin() + long(dictStart), w.bytes.begin() + long(dictStart + dict.dataLength));
  w.regionData.assign(w.bytes.begin() + long(regionStart), w.bytes.begin() + long(regionStart + text.dataLength));
  for (Jb2Segment* s : {&page, &dict, &text, &end}) jb2FreeSegment(s, state);
  return w;
}

// The page the placements paint, as PBM text.
std::string Paint(const Scene& scene, int32_t width, int32_t height) {
  std::vector<uint8_t> rows(size_t((width + 7) / 8) * size_t(height));
  for (const Placement& p : scene.placements) {
    const Jb2Symbol& s = scene.symbols[size_t(p.symbol)];
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) {
        int32_t px = p.left + x, py = p.top + y;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        if ((s.bitmap[size_t(y * s.wordsPerRow + x / 32)] >> (31 - x % 32)) & 1)
          rows[size_t(py) * size_t((width + 7) / 8) + size_t(px / 8)] |= uint8_t(0x80 >> (px % 8));
      }
  }
  std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  return pbm + std::string(rows.begin(), rows.end());
}

void ExpectJbigDecPaints(const Written& w, const std::string& expected) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.File("x.jb2"), w.bytes);
  testsupport::CommandResult r =
      testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(dir.File("d.pbm")) + " " + ShellQuote(dir.File("x.jb2")));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> decoded = testsupport::ReadFileBytes(dir.File("d.pbm"));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected);
}

int RecordOrder(Jb2Symbol** symbols, int32_t count, void* data) {
  auto* order = static_cast<std::vector<std::pair<int32_t, int32_t>>*>(data);
  for (int32_t i = 0; i < count; ++i) order->push_back({symbols[i]->height, symbols[i]->width});
  return 0;
}

// Text region flags: the 16 bits after the 17 bytes of region information.
uint16_t RegionFlags(const Written& w) { return uint16_t(w.regionData[17] << 8 | w.regionData[18]); }

TEST(SymbolRegion, DictionarySortsByHeightThenWidthAndReorders) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(4, 7);
  scene.AddSymbol(9, 5);
  scene.AddSymbol(3, 7);
  scene.AddSymbol(3, 7, 0x55555555u);  // same size as the third: keeps array order
  scene.placements = {{0, 0, 0}, {6, 0, 1}, {16, 0, 2}, {20, 2, 3}};
  std::vector<std::pair<int32_t, int32_t>> order;
  Written w = EncodeScene(scene, 30, 10, false, s.state, RecordOrder, &order);
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{5, 9}, {7, 3}, {7, 3}, {7, 4}}));
  EXPECT_EQ(w.codingOrder, (std::vector<uint32_t*>{scene.symbols[1].bitmap, scene.symbols[2].bitmap,
                                                   scene.symbols[3].bitmap, scene.symbols[0].bitmap}));
  // Template 2 flags and its AT pair, then 4 exported and 4 new symbols.
  EXPECT_EQ(std::vector<uint8_t>(w.dictData.begin(), w.dictData.begin() + 12),
            (std::vector<uint8_t>{0x08, 0x00, 0x02, 0xFF, 0, 0, 0, 4, 0, 0, 0, 4}));
  ExpectJbigDecPaints(w, Paint(scene, 30, 10));
}

TEST(SymbolRegion, StripsAndOffsetFollowTheGaps) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(8, 3);
  scene.AddSymbol(9, 3);
  scene.AddSymbol(5, 2);
  // Bottom rows 40, 40, 41 at x 10, 20, 31: gaps 2 and 2, so offset 3; strips of 2 cost least.
  scene.placements = {{10, 38, 0}, {20, 38, 1}, {31, 40, 2}};
  Written w = EncodeScene(scene, 64, 48, false, s.state);
  uint16_t flags = RegionFlags(w);
  EXPECT_EQ((flags >> 2) & 3, 1) << std::hex << flags;      // strip size 2
  EXPECT_EQ((flags >> 10) & 0x1F, 3) << std::hex << flags;  // offset 3
  EXPECT_EQ((flags >> 6) & 1, 0);                           // not transposed
  ExpectJbigDecPaints(w, Paint(scene, 64, 48));
}

TEST(SymbolRegion, ColumnOfSymbolsIsTransposed) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(6, 4);
  scene.AddSymbol(5, 3, 0x33333333u);
  for (int32_t i = 0; i < 8; ++i) scene.placements.push_back({12, 2 + i * 6, i % 2});
  Written w = EncodeScene(scene, 40, 60, false, s.state);
  EXPECT_EQ((RegionFlags(w) >> 6) & 1, 1);
  ExpectJbigDecPaints(w, Paint(scene, 40, 60));
}

// Kept order with tops going up and down codes negative strip deltas.
TEST(SymbolRegion, KeptOrderWithTopsUpAndDown) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(7, 5);
  scene.AddSymbol(4, 9, 0x0F0F0F0Fu);
  scene.placements = {{2, 30, 0}, {12, 4, 1}, {20, 50, 0}, {28, 0, 1}, {5, 40, 1}, {33, 12, 0}};
  Written w = EncodeScene(scene, 48, 64, true, s.state);
  EXPECT_EQ((RegionFlags(w) >> 4) & 3, 1);  // reference corner top left
  ExpectJbigDecPaints(w, Paint(scene, 48, 64));
}

TEST(SymbolRegion, OneSymbolAndNoInstances) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene one;
  one.AddSymbol(5, 5, 0x12345678u);
  one.placements = {{1, 1, 0}, {9, 1, 0}, {3, 10, 0}};
  ExpectJbigDecPaints(EncodeScene(one, 16, 16, false, s.state), Paint(one, 16, 16));
  Scene none;
  none.AddSymbol(3, 3);
  Written w = EncodeScene(none, 8, 8, false, s.state);
  EXPECT_EQ(std::vector<uint8_t>(w.regionData.begin() + 19, w.regionData.begin() + 23),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  ExpectJbigDecPaints(w, Paint(none, 8, 8));
}

TEST(SymbolRegion, RefusesWhatItCannotCode) {
  vektest::StateHolder s;
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  ASSERT_EQ(jb2NewMemoryDataSink(s.state, &sink), 0);
  ASSERT_EQ(jb2CreateFile(sink, sink, s.state, &file), 0);
  Scene scene;
  scene.AddSymbol(3, 3);
  Jb2Segment dict{};
  dict.area.encSymDict = {1, scene.symbols.data()};
  // Huffman coding (the file's default) is not available.
  EXPECT_EQ(jb2EncodeSymDict(file, &dict, nullptr, nullptr, nullptr, 0), 6);
  jb2GetFileDefaults(file)->symDictMQ = 1;
  jb2GetFileDefaults(file)->symDictTPGDON = 1;
  EXPECT_EQ(jb2EncodeSymDict(file, &dict, nullptr, nullptr, nullptr, 0), 107);
  jb2GetFileDefaults(file)->symDictTPGDON = 0;
  jb2GetFileDefaults(file)->textRegionMQ = 1;
  jb2GetFileDefaults(file)->textRegionRefuseOrder = 1;
  Jb2Segment text{};
  text.type = JB2_TEXT_REGION_IMMEDIATE;
  EXPECT_EQ(jb2EncodeSymRegion(file, &text, nullptr, nullptr, nullptr, 1), 2);
  jb2CloseFile(file);
  vektest::DrainMemorySink(sink, s.state);
  jb2FreeSegment(&dict, s.state);
}

}  // namespace
