// Symbol dictionary and text region encoders, arithmetic and Huffman: exact pages through the test
// driver decoded by jbig2dec and our decoder, the coding decisions, and hand-made dictionaries and
// placements.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "adt/vek_list.h"
#include "common/test_support.h"
#include "jb2_decode_support.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/segment.h"
#include "tc/tc_export.h"
#include "vek_test_support.h"

namespace {

using testsupport::ShellQuote;

std::string Driver() { return testsupport::BinDir() + "/jbig2-driver"; }

// Pages made by netpbm and Ghostscript: text, one glyph, glyphs wider than 84 pixels, noise and a
// 300 dpi page of text; each coded arithmetically and with Huffman tables (custom ones allowed or not),
// decoded by jbig2dec and by our decoder. The sizes go to the log.
TEST(SymbolRegion, ExactQualitiesDecodeToTheSource) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL("gs");
  testsupport::TempDir dir;
  struct Source {
    const char* name;
    std::string command;
  };
  const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw ";
  const Source sources[] = {
      {"text", "pbmtext 'The quick brown fox jumps over the lazy dog. 0123456789 !?' | pamenlarge 2"},
      {"one glyph", "pbmtext a"},
      // Two fonts of 82 glyphs at 260 points: more than 84 distinct glyphs wider than 84 pixels.
      {"wide glyphs", gs + "-r72 -g3640x4800 -sOutputFile=- " + ShellQuote(dir.File("glyphs.ps")) + " | pnmtopnm"},
      {"noise", "pbmnoise 120 40"},
      {"300 dpi page", gs + "-r300 -g2480x3508 -sOutputFile=- " + ShellQuote(dir.File("page.ps")) + " | pnmtopnm"},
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
  testsupport::WriteFileText(dir.File("page.ps"), R"PS(%!PS
/Times-Roman findfont 10 scalefont setfont
0 1 63 { /line exch def 50 780 line 12 mul sub moveto
  (The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs.) show } for
showpage
)PS");
  const char* const codings[] = {"", "--huffman", "--huffman-standard"};
  for (const Source& source : sources) {
    std::string pbm = dir.File("in.pbm");
    ASSERT_EQ(testsupport::Run(source.command + " > " + ShellQuote(pbm)).status, 0) << source.name;
    const jb2test::Pixels expected = jb2test::FromPbm(testsupport::ReadFileBytes(pbm));
    ASSERT_GT(expected.width, 0) << source.name;
    for (int quality : {98, 99}) {
      size_t sizes[3] = {};
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(std::string(source.name) + " q" + std::to_string(quality) + " " + codings[c]);
        std::string stream = dir.File("x.jb2"), out = dir.File("d.pbm");
        testsupport::CommandResult enc = testsupport::Run(Driver() + " encode --quality " + std::to_string(quality) +
                                                          " " + codings[c] + " " + ShellQuote(pbm) + " " +
                                                          ShellQuote(stream));
        ASSERT_EQ(enc.status, 0) << enc.output;
        testsupport::CommandResult dec =
            testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(out) + " " + ShellQuote(stream));
        ASSERT_EQ(dec.status, 0) << dec.output;
        ASSERT_EQ(testsupport::Run("cmp " + ShellQuote(out) + " " + ShellQuote(pbm)).status, 0);
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(stream);
        int code = -1;
        EXPECT_EQ(jb2test::Decode(bytes, nullptr, &code), expected);
        EXPECT_EQ(code, 0);
        sizes[c] = bytes.size();
      }
      std::printf("%s q%d: MQ %zu bytes, Huffman %zu, Huffman standard tables %zu\n", source.name, quality, sizes[0],
                  sizes[1], sizes[2]);
      // Custom tables are written only when they save bits.
      EXPECT_LE(sizes[1], sizes[2]);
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

// How a scene's symbols and instances are coded: arithmetically, or with Huffman tables.
struct Coding {
  const char* name;
  uint8_t mq, customTables, firstTables;
};
const Coding kArith = {"MQ", 1, 0, 0};
const Coding kHuffmanCodings[] = {
    {"Huffman", 0, 1, 0}, {"Huffman standard tables", 0, 0, 0}, {"Huffman first tables", 0, 0, 1}};

struct WrittenSegment {
  uint32_t number;
  uint8_t type;
  std::vector<uint32_t> referred;
  std::vector<uint8_t> data;
};

// Segment headers in their short forms, as our writer makes them for small files.
std::vector<WrittenSegment> ParseSegments(const std::vector<uint8_t>& bytes) {
  std::vector<WrittenSegment> segments;
  size_t at = 0;
  auto be = [&](size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | bytes[at++];
    return v;
  };
  while (at + 11 <= bytes.size()) {
    WrittenSegment s;
    s.number = be(4);
    const uint8_t flags = bytes[at++];
    s.type = flags & 0x3F;
    const uint32_t count = bytes[at++] >> 5;
    for (uint32_t i = 0; i < count; ++i) s.referred.push_back(be(s.number <= 256 ? 1 : 2));
    be(flags & 0x40 ? 4 : 1);
    const uint32_t length = be(4);
    if (at + length > bytes.size()) break;
    s.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + length));
    at += length;
    segments.push_back(std::move(s));
  }
  return segments;
}

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<WrittenSegment> segments;
  std::vector<uint8_t> dictData, regionData;  // segment data, after the headers
  std::vector<uint32_t*> codingOrder;          // bitmaps in dictionary order
  int regionCode = -1;
};

// Page information, dictionary, text region and end of page for a scene (its symbols are copied).
Written EncodeScene(const Scene& scene, int32_t width, int32_t height, bool keepOrder, VekState* state,
                    const Coding& coding = kArith, Jb2SortedSymbolsFn symbolCallback = nullptr,
                    void* symbolData = nullptr) {
  std::vector<Jb2Symbol> symbols = scene.symbols;
  Written w;
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  EXPECT_EQ(jb2NewMemoryDataSink(state, &sink), 0);
  EXPECT_EQ(jb2CreateFile(sink, sink, state, &file), 0);
  Jb2CodingParams* params = jb2GetFileDefaults(file);
  params->symDictMQ = params->textRegionMQ = coding.mq;
  params->symDictCustomTables = params->textRegionCustomTables = coding.customTables;
  params->symDictFirstTables = params->textRegionFirstTables = coding.firstTables;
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
  w.regionCode = jb2EncodeSymRegion(file, &text, referred, nullptr, nullptr, keepOrder ? 1 : 0);
  EXPECT_EQ(jb2EncodeEOPage(file, &end), 0);
  jb2CloseFile(file);
  w.bytes = vektest::DrainMemorySink(sink, state);
  w.segments = ParseSegments(w.bytes);
  for (const WrittenSegment& segment : w.segments) {
    if (segment.type == JB2_SYMBOL_DICTIONARY) w.dictData = segment.data;
    if (segment.type == JB2_TEXT_REGION_IMMEDIATE_LOSSLESS) w.regionData = segment.data;
  }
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

// jbig2dec and our decoder both paint the expected page.
void ExpectJbigDecPaints(const Written& w, const std::string& expected) {
  ASSERT_EQ(w.regionCode, 0);
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir.File("x.jb2"), w.bytes);
  testsupport::CommandResult r =
      testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(dir.File("d.pbm")) + " " + ShellQuote(dir.File("x.jb2")));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> decoded = testsupport::ReadFileBytes(dir.File("d.pbm"));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected);
  int code = -1;
  EXPECT_EQ(jb2test::Decode(w.bytes, nullptr, &code), jb2test::FromPbm(jb2test::Bytes(expected)));
  EXPECT_EQ(code, 0);
}

int RecordOrder(Jb2Symbol** symbols, int32_t count, void* data) {
  auto* order = static_cast<std::vector<std::pair<int32_t, int32_t>>*>(data);
  for (int32_t i = 0; i < count; ++i) order->push_back({symbols[i]->height, symbols[i]->width});
  return 0;
}

// Text region flags: the 16 bits after the 17 bytes of region information.
uint16_t RegionFlags(const Written& w) { return uint16_t(w.regionData[17] << 8 | w.regionData[18]); }

// Every coding of the scenes below: arithmetic first, then the Huffman ones.
std::vector<Coding> AllCodings() {
  std::vector<Coding> all = {kArith};
  all.insert(all.end(), std::begin(kHuffmanCodings), std::end(kHuffmanCodings));
  return all;
}

TEST(SymbolRegion, DictionarySortsByHeightThenWidthAndReorders) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(4, 7);
  scene.AddSymbol(9, 5);
  scene.AddSymbol(3, 7);
  scene.AddSymbol(3, 7, 0x55555555u);  // same size as the third: keeps array order
  scene.placements = {{0, 0, 0}, {6, 0, 1}, {16, 0, 2}, {20, 2, 3}};
  for (const Coding& coding : AllCodings()) {
    SCOPED_TRACE(coding.name);
    std::vector<std::pair<int32_t, int32_t>> order;
    Written w = EncodeScene(scene, 30, 10, false, s.state, coding, RecordOrder, &order);
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{5, 9}, {7, 3}, {7, 3}, {7, 4}}));
    EXPECT_EQ(w.codingOrder, (std::vector<uint32_t*>{scene.symbols[1].bitmap, scene.symbols[2].bitmap,
                                                     scene.symbols[3].bitmap, scene.symbols[0].bitmap}));
    // MQ: template 2 flags and its AT pair; Huffman: SDHUFF with B.4 and B.2, which cost least here.
    // Then 4 exported and 4 new symbols.
    const std::vector<uint8_t> head = coding.mq ? std::vector<uint8_t>{0x08, 0x00, 0x02, 0xFF, 0, 0, 0, 4, 0, 0, 0, 4}
                                                : std::vector<uint8_t>{0x00, 0x01, 0, 0, 0, 4, 0, 0, 0, 4};
    ASSERT_GE(w.dictData.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(w.dictData.begin(), w.dictData.begin() + long(head.size())), head);
    ExpectJbigDecPaints(w, Paint(scene, 30, 10));
  }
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
  for (const Coding& coding : AllCodings()) {
    SCOPED_TRACE(coding.name);
    Written w = EncodeScene(scene, 64, 48, false, s.state, coding);
    ASSERT_GT(w.regionData.size(), 18u);
    uint16_t flags = RegionFlags(w);
    EXPECT_EQ(flags & 1, coding.mq ? 0 : 1) << std::hex << flags;  // SBHUFF
    EXPECT_EQ((flags >> 2) & 3, 1) << std::hex << flags;           // strip size 2
    EXPECT_EQ((flags >> 10) & 0x1F, 3) << std::hex << flags;       // offset 3
    EXPECT_EQ((flags >> 6) & 1, 0);                                // not transposed
    ExpectJbigDecPaints(w, Paint(scene, 64, 48));
  }
}

TEST(SymbolRegion, ColumnOfSymbolsIsTransposed) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(6, 4);
  scene.AddSymbol(5, 3, 0x33333333u);
  scene.AddSymbol(1, 5);  // a 1-pixel-wide class
  for (int32_t i = 0; i < 8; ++i) scene.placements.push_back({12, 2 + i * 6, i % 2});
  scene.placements.push_back({30, 20, 2});
  for (const Coding& coding : AllCodings()) {
    SCOPED_TRACE(coding.name);
    Written w = EncodeScene(scene, 40, 60, false, s.state, coding);
    ASSERT_GT(w.regionData.size(), 18u);
    EXPECT_EQ((RegionFlags(w) >> 6) & 1, 1);
    ExpectJbigDecPaints(w, Paint(scene, 40, 60));
  }
}

// Kept order with tops going up and down codes negative strip deltas: in Huffman mode a custom
// signed DT table, written as a tables segment the region refers to, or a refusal when the first
// standard tables must be taken.
TEST(SymbolRegion, KeptOrderWithTopsUpAndDown) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(7, 5);
  scene.AddSymbol(4, 9, 0x0F0F0F0Fu);
  scene.placements = {{2, 30, 0}, {12, 4, 1}, {20, 50, 0}, {28, 0, 1}, {5, 40, 1}, {33, 12, 0}};
  for (const Coding& coding : AllCodings()) {
    SCOPED_TRACE(coding.name);
    Written w = EncodeScene(scene, 48, 64, true, s.state, coding);
    if (coding.firstTables) {
      EXPECT_EQ(w.regionCode, VEK_ERR_PARAM);
      continue;
    }
    ASSERT_GT(w.regionData.size(), 20u);
    EXPECT_EQ((RegionFlags(w) >> 4) & 3, 1);  // reference corner top left
    if (!coding.mq) {
      EXPECT_EQ((w.regionData[20] >> 4) & 3, 3);  // SBHUFFDT: custom
      const WrittenSegment* region = nullptr;
      std::vector<uint32_t> tables;
      for (const WrittenSegment& segment : w.segments) {
        if (segment.type == JB2_TABLES) tables.push_back(segment.number);
        if (segment.type == JB2_TEXT_REGION_IMMEDIATE_LOSSLESS) region = &segment;
      }
      ASSERT_NE(region, nullptr);
      ASSERT_FALSE(tables.empty());
      EXPECT_EQ(region->referred.back(), tables.back());
    }
    ExpectJbigDecPaints(w, Paint(scene, 48, 64));
  }
}

TEST(SymbolRegion, OneSymbolAndNoInstances) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene one;
  one.AddSymbol(5, 5, 0x12345678u);
  one.placements = {{1, 1, 0}, {9, 1, 0}, {3, 10, 0}};
  Scene none;
  none.AddSymbol(3, 3);
  for (const Coding& coding : AllCodings()) {
    SCOPED_TRACE(coding.name);
    ExpectJbigDecPaints(EncodeScene(one, 16, 16, false, s.state, coding), Paint(one, 16, 16));
    Written w = EncodeScene(none, 8, 8, false, s.state, coding);
    // SBNUMINSTANCES after the flags (and in Huffman mode the table selection).
    const long at = coding.mq ? 19 : 21;
    ASSERT_GE(w.regionData.size(), size_t(at + 4));
    EXPECT_EQ(std::vector<uint8_t>(w.regionData.begin() + at, w.regionData.begin() + at + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    ExpectJbigDecPaints(w, Paint(none, 8, 8));
  }
}

// Reads bits most significant first.
struct BitReader {
  const std::vector<uint8_t>& bytes;
  size_t position;  // in bits
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++position)
      v = v << 1 | ((position / 8 < bytes.size() ? bytes[position / 8] >> (7 - position % 8) : 0) & 1);
    return v;
  }
};

TEST(SymbolRegion, HuffmanSymbolIDRunCodes) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  // 202 symbols in coding order (by height): the first and the last are placed, the 200 between not.
  Scene scene;
  scene.AddSymbol(2, 2);
  for (int i = 0; i < 200; ++i) scene.AddSymbol(3, 3, 0x9u + uint32_t(i));
  scene.AddSymbol(4, 4);
  scene.placements = {{1, 1, 0}, {10, 1, 201}};
  Written w = EncodeScene(scene, 20, 8, false, s.state, kHuffmanCodings[0]);
  ASSERT_GT(w.regionData.size(), 25u);
  // After region information, flags, table selection and SBNUMINSTANCES: 35 run-code prefix lengths.
  BitReader bits{w.regionData, 25 * 8};
  std::vector<uint32_t> runLengths;
  for (int i = 0; i < 35; ++i) runLengths.push_back(bits.Get(4));
  std::vector<uint32_t> expected(35, 0);
  expected[1] = expected[34] = 1;  // RUNCODE1 twice and RUNCODE34 twice: codes 0 and 1
  EXPECT_EQ(runLengths, expected);
  // Length 1, then 200 zeros as RUNCODE34 with 127 (138) and RUNCODE34 with 51 (62), then length 1.
  const std::vector<uint32_t> runs = {bits.Get(1), bits.Get(1), bits.Get(7), bits.Get(1), bits.Get(7), bits.Get(1)};
  EXPECT_EQ(runs, (std::vector<uint32_t>{0, 1, 127, 1, 51, 0}));
  ExpectJbigDecPaints(w, Paint(scene, 20, 8));
}

// A height class whose MMR code would not fit in its raw rows is written raw, with BMSIZE 0.
TEST(SymbolRegion, HuffmanNoiseClassIsWrittenRaw) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  vektest::StateHolder s;
  Scene scene;
  scene.AddSymbol(40, 24);
  std::mt19937 rng(11);
  for (uint32_t& word : scene.bitmaps[0]) word = rng() & 0xFFFFFF00u;  // 40 columns of noise
  scene.placements = {{2, 3, 0}};
  for (const Coding& coding : kHuffmanCodings) {
    SCOPED_TRACE(coding.name);
    Written w = EncodeScene(scene, 48, 32, false, s.state, coding);
    // 10 header bytes, 24 raw rows of 5 bytes, and a few bytes of integer codes: MMR of this noise
    // would be far longer.
    const size_t raw = 24 * 5;
    EXPECT_GE(w.dictData.size(), 10 + raw);
    EXPECT_LE(w.dictData.size(), 10 + raw + 8);
    ExpectJbigDecPaints(w, Paint(scene, 48, 32));
  }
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
  // Typical prediction is refused for arithmetic symbol bitmaps; Huffman dictionaries have none.
  jb2GetFileDefaults(file)->symDictTPGDON = 1;
  EXPECT_EQ(jb2EncodeSymDict(file, &dict, nullptr, nullptr, nullptr, 0), 0);
  jb2GetFileDefaults(file)->symDictMQ = 1;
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
