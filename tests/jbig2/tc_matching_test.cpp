// Matching mode of the text compressor: text pages rebuilt from the merged classes against the
// source (pixel differences and class counts measured by the system Python), jbig2dec decoding of
// the driver's lossy pages, determinism, and the placement and matching edge cases on small pages.
#include "tc/tc_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tc/tc_export.h"
#include "tc/tc_stream.h"
#include "tc_test_pages.h"

namespace {

using testsupport::ShellQuote;

// A page compressed in matching mode, then merged and remapped as the encoding filter does.
struct Matched {
  tctest::Compressed page;
  std::vector<TcClassMap> map;
  std::vector<uint8_t> beforeRemap;
  int32_t classesBefore = 0;
  int32_t classesAfter = 0;
};

void CompressMatching(IPWState* context, const tctest::Page& source, int extraCheck, tctest::Compressed* out) {
  out->context = context;
  ASSERT_EQ(tcCreate(context, &out->object), 0);
  PIXR* raster = tctest::RasterFromPage(context, source);
  ASSERT_NE(raster, nullptr);
  out->code = tcCompressPage(context, raster, out->object, &out->capacity, 0, extraCheck, 0, &out->stream,
                             &out->length);
  pixrDestroy(context, &raster);
}

void MatchAndRemap(IPWState* context, const tctest::Page& source, int extraCheck, Matched* out) {
  CompressMatching(context, source, extraCheck, &out->page);
  ASSERT_EQ(out->page.code, 0);
  TcObject* object = out->page.object;
  out->beforeRemap = out->page.Bytes();
  ASSERT_EQ(tcdGetClassCount(context, object, 0, 0, &out->classesBefore), 0);
  int32_t bytes = 0;
  ASSERT_EQ(tcGetClassMapSize(context, object, &bytes), 0);
  ASSERT_EQ(bytes, out->classesBefore * int32_t(sizeof(TcClassMap)));
  out->map.resize(size_t(out->classesBefore) + 1);
  ASSERT_EQ(tcBuildClassMap(context, object, out->map.data()), 0);
  ASSERT_EQ(tcdGetClassCount(context, object, 0, 0, &out->classesAfter), 0);
  int32_t length = 0;
  int code = 7;
  while (code == 7) {
    code = tcRemapStream(context, object, out->page.stream, out->page.length, out->map.data(), out->page.stream,
                         out->page.capacity, &length);
    if (code == 7) {
      int32_t grown = std::max(length, out->page.capacity * 3 / 2);
      auto* bigger = static_cast<uint8_t*>(ipwCallocB(context, size_t(grown), 1));
      std::memcpy(bigger, out->page.stream, size_t(out->page.length));
      ipwFreeB(context, out->page.stream);
      out->page.stream = bigger;
      out->page.capacity = grown;
    }
  }
  ASSERT_EQ(code, 0);
  out->page.length = length;
}

struct Instance {
  int32_t x, y, classId;
};

std::vector<Instance> Instances(const std::vector<uint8_t>& stream) {
  std::vector<Instance> all;
  TcStreamReader reader;
  EXPECT_EQ(tcStreamOpen(&reader, stream.data(), stream.size()), 0);
  for (;;) {
    Instance i{};
    bool done = false;
    if (tcStreamNext(&reader, &i.x, &i.y, &i.classId, &done) != 0) {
      ADD_FAILURE() << "stream ends inside an instance";
      break;
    }
    if (done) break;
    all.push_back(i);
  }
  return all;
}

int AllocateBitmap(void* data, Jb2Symbol* symbol) {
  auto* owned = static_cast<std::vector<std::vector<uint32_t>>*>(data);
  owned->emplace_back(size_t(symbol->height) * symbol->wordsPerRow, 0u);
  symbol->bitmap = owned->back().data();
  return 0;
}

// The page drawn back from the exported symbols and instances.
tctest::Page Rebuild(IPWState* context, Matched* matched, int32_t width, int32_t height) {
  tctest::Page page;
  page.width = width;
  page.height = height;
  page.pixels.assign(size_t(width) * height, 0);
  TcObject* object = matched->page.object;
  Jb2Symbol** index = nullptr;
  EXPECT_EQ(tcAllocClassIndex(context, object, &index), 0);
  std::vector<Jb2Symbol> symbols(size_t(matched->classesAfter));
  int32_t count = matched->classesAfter;
  std::vector<std::vector<uint32_t>> owned;
  owned.reserve(symbols.size());
  EXPECT_EQ(tcGetClassRecords(context, index, object, symbols.data(), &count), 0);
  EXPECT_EQ(tcRenderClasses(context, index, object, symbols.data(), count, &owned, AllocateBitmap), 0);
  int32_t instances = 0;
  EXPECT_EQ(tcCountInstances(context, index, object, matched->page.stream, size_t(matched->page.length), &instances),
            0);
  std::vector<Jb2Instance> placed(static_cast<size_t>(instances));
  EXPECT_EQ(tcGetInstances(context, index, symbols.data(), object, matched->page.stream,
                           size_t(matched->page.length), placed.data(), instances),
            0);
  for (const Jb2Instance& instance : placed) {
    const Jb2Symbol& symbol = *instance.symbol;
    for (int32_t y = 0; y < symbol.height; ++y)
      for (int32_t x = 0; x < symbol.width; ++x) {
        uint32_t word = symbol.bitmap[size_t(y) * symbol.wordsPerRow + x / 32];
        int32_t px = instance.left + x, py = instance.top + y;
        if (((word >> (31 - x % 32)) & 1) && px >= 0 && py >= 0 && px < width && py < height)
          page.pixels[size_t(py) * width + px] = 1;
      }
  }
  tcFreeClassIndex(context, &index);
  return page;
}

// Black pixels of the source and pixels that differ, counted by the system Python.
struct Difference {
  long black = -1;
  long differing = -1;
};

Difference CompareWithPython(const std::string& a, const std::string& b) {
  static const char* kScript = R"PY(
import sys
import numpy as np
from PIL import Image
a = np.array(Image.open(sys.argv[1]).convert('L')) == 0
b = np.array(Image.open(sys.argv[2]).convert('L')) == 0
print(int(a.sum()), int((a ^ b).sum()))
)PY";
  std::string script = a + ".cmp.py";
  testsupport::WriteFileText(script, kScript);
  testsupport::CommandResult r = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(script) +
                                                  " " + ShellQuote(a) + " " + ShellQuote(b));
  Difference d;
  EXPECT_EQ(r.status, 0) << r.output;
  std::sscanf(r.output.c_str(), "%ld %ld", &d.black, &d.differing);
  return d;
}

const char* kTextProgram = R"PS(%!PS
<< /PageSize [612 200] >> setpagedevice
/Times-Roman findfont 11 scalefont setfont
/y 180 def
[(Matching mode lets slightly different prints of one glyph share a symbol,)
 (so that a page of text keeps only a few hundred distinct shapes. The quick)
 (brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.)
 (Sphinx of black quartz, judge my vow! How vexingly quick daft zebras jump.)
 (0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ.)]
{ 36 y moveto show /y y 14 sub def } forall
showpage
)PS";

struct TextPage {
  std::string name;
  std::string path;
  std::vector<int> extraChecks;  // settings the difference budget holds for
  bool countClasses = false;     // whether the class count is bounded by the distinct glyphs
  tctest::Page page;
  int32_t distinctGlyphs = 0;
};

// Typeset text at 300 dpi (every print of a glyph the same bitmap), the same text rendered at
// 600 dpi and halved (prints of one glyph differ by their sub-pixel phase, by up to a pixel of
// stroke), and pbmtext text enlarged threefold.
std::vector<TextPage> TextPages(const testsupport::TempDir& dir) {
  std::vector<TextPage> pages;
  testsupport::WriteFileText(dir.File("text.ps"), kTextProgram);
  const std::string ps = ShellQuote(dir.File("text.ps"));
  TextPage typeset{"typeset", dir.File("typeset.pbm"), {1, 0}, true, {}};
  typeset.page = tctest::PageFromCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -sOutputFile=- " + ps,
                                         typeset.path);
  pages.push_back(typeset);
  TextPage halved{"halved", dir.File("halved.pbm"), {1}, false, {}};
  halved.page = tctest::PageFromCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r600 -sOutputFile=- " + ps +
                                            " | pamscale 0.5 | pamditherbw -threshold -value 0.5 | pamtopnm",
                                        halved.path);
  pages.push_back(halved);
  TextPage enlarged{"pbmtext", dir.File("pbmtext.pbm"), {1, 0}, true, {}};
  enlarged.page = tctest::PageFromCommand(
      "pbmtext 'Sphinx of black quartz, judge my vow. 0123456789' | pnmenlarge 3", enlarged.path);
  pages.push_back(enlarged);
  for (TextPage& page : pages) page.distinctGlyphs = tctest::IndependentLabelling(page.path, true).distinctShapes;
  return pages;
}

TEST(Matching, TextPagesRebuiltWithinTheDifferenceBudget) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("pamscale");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  tctest::PlainContext context;
  for (const TextPage& text : TextPages(dir)) {
    ASSERT_GT(text.page.width, 0);
    ASSERT_GT(text.distinctGlyphs, 0);
    for (int extraCheck : text.extraChecks) {
      SCOPED_TRACE(text.name + " extra check " + std::to_string(extraCheck));
      Matched matched;
      MatchAndRemap(&context.state, text.page, extraCheck, &matched);
      EXPECT_LE(matched.classesAfter, matched.classesBefore);
      if (text.countClasses) {
        EXPECT_LE(matched.classesAfter * 10, text.distinctGlyphs * 12)
            << matched.classesAfter << " classes for " << text.distinctGlyphs << " glyph shapes";
      }
      tctest::Page rebuilt = Rebuild(&context.state, &matched, text.page.width, text.page.height);
      std::string out = dir.File(text.name + "-rebuilt.pbm");
      testsupport::WriteFileBytes(out, tctest::EncodePbm(rebuilt));
      Difference d = CompareWithPython(text.path, out);
      EXPECT_GT(d.black, 0);
      EXPECT_LE(d.differing * 50, d.black) << d.differing << " of " << d.black << " black pixels differ";
    }
  }
}


std::string Driver() { return testsupport::BinDir() + "/jbig2-driver"; }

TEST(Matching, DriverPagesDecodeWithJbig2decWithinTheBudget) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("pamscale");
  testsupport::TempDir dir;
  std::vector<TextPage> pages = TextPages(dir);
  struct Row {
    size_t page;
    int quality;
  } rows[] = {{0, 80}, {0, 30}, {1, 80}, {1, 60}, {2, 80}, {2, 30}};
  for (const Row& row : rows) {
    const TextPage& text = pages[row.page];
    SCOPED_TRACE(text.name + " q" + std::to_string(row.quality));
    std::string jb2 = dir.File(text.name + std::to_string(row.quality) + ".jb2");
    std::string again = jb2 + ".again";
    std::string decoded = jb2 + ".pbm";
    for (const std::string& out : {jb2, again}) {
      testsupport::CommandResult enc = testsupport::Run(Driver() + " encode --quality " + std::to_string(row.quality) +
                                                        " " + ShellQuote(text.path) + " " + ShellQuote(out));
      ASSERT_EQ(enc.status, 0) << enc.output;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(jb2), testsupport::ReadFileBytes(again)) << "two runs differ";
    testsupport::CommandResult dec =
        testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(decoded) + " " + ShellQuote(jb2));
    ASSERT_EQ(dec.status, 0) << dec.output;
    EXPECT_EQ(dec.output.find("WARNING"), std::string::npos) << dec.output;
    EXPECT_EQ(dec.output.find("FATAL"), std::string::npos) << dec.output;
    Difference d = CompareWithPython(text.path, decoded);
    EXPECT_GT(d.black, 0);
    EXPECT_LE(d.differing * 50, d.black) << d.differing << " of " << d.black << " black pixels differ";
  }
}

// Walks a matching-mode stream byte by byte: every written y step is positive, and the same-row
// form FF FF only follows an x step of 0.
TEST(Matching, RemapKeepsBoxesAndWritesPositiveRowSteps) {
  ZARVOL_REQUIRE_TOOL("gs");
  testsupport::TempDir dir;
  tctest::PlainContext context;
  std::vector<TextPage> pages = TextPages(dir);
  for (const TextPage& text : pages) {
    SCOPED_TRACE(text.name);
    Matched matched;
    MatchAndRemap(&context.state, text.page, 1, &matched);
    std::vector<Instance> before = Instances(matched.beforeRemap);
    std::vector<Instance> after = Instances(matched.page.Bytes());
    ASSERT_EQ(before.size(), after.size());
    // Every old instance is found again: its class mapped, centred on the old box, its bottom row
    // within one row.
    std::multimap<int32_t, Instance> byClass;
    for (const Instance& i : after) byClass.emplace(i.classId, i);
    std::vector<int32_t> newWidth(size_t(matched.classesAfter), -1);
    for (int32_t id = 0; id < matched.classesBefore; ++id) {
      const TcClassMap& entry = matched.map[size_t(id)];
      ASSERT_GE(entry.newId, 0);
      ASSERT_LT(entry.newId, matched.classesAfter);
    }
    // Widths of the new classes come from the entries of the survivors (their old and new sizes agree).
    for (const Instance& old : before) {
      const TcClassMap& entry = matched.map[size_t(old.classId)];
      auto range = byClass.equal_range(entry.newId);
      bool found = false;
      for (auto it = range.first; it != range.second && !found; ++it) {
        const Instance& now = it->second;
        int32_t oldCentre2 = 2 * old.x - entry.width + 1;  // doubled centre column of the old box
        found = std::abs(now.y - old.y) <= 1 && std::abs(2 * now.x - oldCentre2) <= 64;
        if (found) {
          byClass.erase(it);
          break;
        }
      }
      EXPECT_TRUE(found) << "instance at " << old.x << "," << old.y << " class " << old.classId;
    }
    // Raw walk of the rewritten body.
    std::vector<uint8_t> bytes = matched.page.Bytes();
    size_t pos = kTcStreamHeaderSize;
    int rows = 0;
    auto number = [&](bool* sameRow) {
      uint8_t b = bytes.at(pos++);
      if (!(b & 0x80)) return int32_t(b);
      uint8_t c = bytes.at(pos++);
      if (sameRow) *sameRow = b == 0xFF && c == 0xFF;
      return int32_t((b & 0x7F) | (c << 7));
    };
    auto skipClass = [&] { pos += (bytes.at(pos) & 0x80) ? 4 : 1; };
    while (bytes.at(pos) != 0) {
      bool sameRow = false;
      int32_t step = number(&sameRow);
      EXPECT_TRUE(sameRow || step > 0) << "y step " << step;
      number(nullptr);
      skipClass();
      while (bytes.at(pos) != 0) {
        EXPECT_NE(bytes.at(pos), 0xFF);
        number(nullptr);
        skipClass();
      }
      ++pos;
      ++rows;
    }
    EXPECT_EQ(pos + 1, bytes.size());
    EXPECT_GT(rows, 0);
  }
}

TEST(Matching, RemapRefusesWhatItCannotDo) {
  tctest::PlainContext context;
  tctest::Page page;
  page.width = 40;
  page.height = 10;
  page.pixels.assign(400, 0);
  for (int32_t x : {2, 3, 10, 11, 30}) page.pixels[size_t(5) * 40 + x] = 1;
  Matched matched;
  MatchAndRemap(&context.state, page, 1, &matched);
  std::vector<uint8_t> input = matched.beforeRemap;
  const int32_t length = int32_t(input.size());
  struct Row {
    int32_t capacity;
    int expected;
  } rows[] = {{length + 255, 7}, {length + 256, 0}};
  for (const Row& row : rows) {
    std::vector<uint8_t> output(size_t(row.capacity), 0xAB);
    int32_t written = -5;
    EXPECT_EQ(tcRemapStream(&context.state, matched.page.object, input.data(), length, matched.map.data(),
                            output.data(), row.capacity, &written),
              row.expected)
        << row.capacity;
    if (row.expected == 7) {
      EXPECT_EQ(written, -5);
      EXPECT_EQ(output, std::vector<uint8_t>(size_t(row.capacity), 0xAB));
    } else {
      EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + written), matched.page.Bytes());
    }
  }
  // Exact-mode objects have no class map.
  tctest::Compressed exact;
  tctest::CompressExact(&context.state, page, 0, &exact);
  ASSERT_EQ(exact.code, 0);
  int32_t bytes = 0;
  TcClassMap map[4];
  int32_t written = 0;
  EXPECT_EQ(tcGetClassMapSize(&context.state, exact.object, &bytes), 2);
  EXPECT_EQ(tcBuildClassMap(&context.state, exact.object, map), 2);
  EXPECT_EQ(tcRemapStream(&context.state, exact.object, exact.stream, exact.length, map, exact.stream, exact.capacity,
                          &written),
            2);
}

// A matching-mode object on an empty page, ready for placements.
struct Placer {
  tctest::PlainContext context;
  TcObject* object = nullptr;
  uint8_t* buffer = nullptr;
  int32_t capacity = 256;
  std::vector<TcClass> classes;
  Placer(int32_t pageHeight) {
    EXPECT_EQ(tcCreate(&context.state, &object), 0);
    buffer = static_cast<uint8_t*>(ipwMallocB(&context.state, size_t(capacity)));
    EXPECT_EQ(tcStartPage(object, false, 1, 200 + 64, pageHeight + 64, &buffer, &capacity), 0);
    tcResetPending(object);
    classes.reserve(8);
  }
  ~Placer() {
    tcDestroy(&context.state, &object);
    ipwFreeB(&context.state, buffer);
  }
  TcClass* Class(int32_t id, int32_t width, int32_t height, uint32_t left, uint32_t right) {
    TcClass cls{};
    cls.classId = id;
    cls.width = width;
    cls.height = height;
    cls.leftSignature = left;
    cls.rightSignature = right;
    classes.push_back(cls);
    return &classes.back();
  }
  std::vector<uint8_t> Finish() {
    EXPECT_EQ(tcFlushPending(&context.state, object), 0);
    return std::vector<uint8_t>(buffer + kTcStreamHeaderSize, buffer + object->used);
  }
};

TEST(Placement, CentringMovesAndRowBytes) {
  const uint32_t bottomTwo = 0xC0000000u;  // signature bits of the two bottom rows
  struct Row {
    const char* name;
    int32_t pageHeight;
    TcPlacementBox first;
    int32_t classWidth, classHeight;
    uint32_t classLeft;
    bool twice;
    std::vector<uint8_t> bytes;
  } rows[] = {
      // x = 10 + (14 + 12 + 1) / 2 - 1 = 22, bottom row 5: y step 6 from -1.
      {"centred", 50, {10, 0, 12, 6, 0, 0}, 14, 6, 0, false, {6, 22, 0, 0}},
      {"same x twice", 50, {10, 0, 12, 6, 0, 0}, 12, 6, 0, true, {6, 21, 0, 0, 0xFF, 0xFF, 21, 0, 0}},
      // The class's rows sit one lower in its signature: the instance moves down a row.
      {"shorter moves down", 50, {10, 0, 12, 6, bottomTwo, 0}, 12, 7, bottomTwo >> 1, false, {7, 21, 0, 0}},
      {"shorter at the last row stays", 6, {10, 0, 12, 6, bottomTwo, 0}, 12, 7, bottomTwo >> 1, false, {6, 21, 0, 0}},
      // The component's rows sit one lower: a taller component moves up a row.
      {"taller moves up", 50, {10, 0, 12, 7, bottomTwo >> 1, 0}, 12, 6, bottomTwo, false, {6, 21, 0, 0}},
      {"taller is never moved down", 50, {10, 0, 12, 7, bottomTwo, 0}, 12, 6, bottomTwo >> 1, false, {7, 21, 0, 0}},
      {"taller at row 0 stays", 50, {10, -6, 12, 7, bottomTwo >> 1, 0}, 12, 6, bottomTwo, false, {1, 21, 0, 0}},
      {"shorter is never moved up", 50, {10, 0, 12, 6, bottomTwo >> 1, 0}, 12, 7, bottomTwo, false, {6, 21, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Placer placer(row.pageHeight);
    TcClass* cls = placer.Class(0, row.classWidth, row.classHeight, row.classLeft, 0);
    ASSERT_EQ(tcPlaceInstance(&placer.context.state, placer.object, &row.first, cls), 0);
    if (row.twice) {
      ASSERT_EQ(tcPlaceInstance(&placer.context.state, placer.object, &row.first, cls), 0);
    }
    EXPECT_EQ(placer.Finish(), row.bytes);
  }
}

TEST(Placement, RowsAreWrittenInOrderAndEmptyRowsWriteNothing) {
  Placer placer(100);
  TcClass* a = placer.Class(1, 5, 5, 0, 0);
  TcClass* b = placer.Class(200, 5, 5, 0, 0);
  // Bottom rows 4, 4 (right to left), 40: instances sorted by x within a row, a gap of rows.
  TcPlacementBox boxes[] = {{50, 0, 5, 5, 0, 0}, {20, 0, 5, 5, 0, 0}, {0, 36, 5, 5, 0, 0}};
  ASSERT_EQ(tcPlaceInstance(&placer.context.state, placer.object, &boxes[0], a), 0);
  ASSERT_EQ(tcPlaceInstance(&placer.context.state, placer.object, &boxes[1], b), 0);
  ASSERT_EQ(tcPlaceInstance(&placer.context.state, placer.object, &boxes[2], a), 0);
  std::vector<uint8_t> expected = {5, 24, 0xC8, 0x01, 0, 0, 30, 1, 0, 36, 4, 1, 0};
  EXPECT_EQ(placer.Finish(), expected);
}

// Small pages of outlined squares: which components share a class.
tctest::Page Squares(const std::vector<std::array<int32_t, 3>>& squares) {  // width, height, stroke
  tctest::Page page;
  page.width = 200;
  page.height = 40;
  page.pixels.assign(size_t(page.width) * page.height, 0);
  int32_t left = 2;
  for (const auto& sq : squares) {
    for (int32_t y = 0; y < sq[1]; ++y)
      for (int32_t x = 0; x < sq[0]; ++x)
        if (x < sq[2] || y < sq[2] || x >= sq[0] - sq[2] || y >= sq[1] - sq[2])
          page.pixels[size_t(30 - sq[1] + y) * page.width + left + x] = 1;
    left += sq[0] + 6;
  }
  return page;
}

TEST(Matching, SizeAndStrokeFiltersDecideSharing) {
  tctest::PlainContext context;
  struct Row {
    const char* name;
    std::vector<std::array<int32_t, 3>> squares;
    int32_t classes;
  } rows[] = {
      {"identical squares share", {{12, 12, 2}, {12, 12, 2}}, 1},
      {"12 x 12 never joins a 13-wide class", {{13, 12, 2}, {12, 12, 2}}, 2},
      {"12 x 12 never joins a 13-tall class", {{12, 13, 2}, {12, 12, 2}}, 2},
      {"stroke 2 against 3 pixels", {{12, 12, 2}, {12, 12, 3}}, 2},
      {"200 wide against the large list", {{200 - 10, 20, 2}}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tctest::Compressed compressed;
    CompressMatching(&context.state, Squares(row.squares), 1, &compressed);
    ASSERT_EQ(compressed.code, 0);
    int32_t classes = 0;
    ASSERT_EQ(tcdGetClassCount(&context.state, compressed.object, 0, 0, &classes), 0);
    EXPECT_EQ(classes, row.classes);
  }
}

TEST(Merge, SurvivorsAreNumberedByUseThenSize) {
  tctest::PlainContext context;
  // Distinct shapes: outlined squares of different sizes and strokes, some used twice.
  std::vector<std::array<int32_t, 3>> squares = {{6, 9, 1}, {9, 6, 1}, {6, 6, 3}, {8, 8, 1}, {8, 8, 1}, {4, 9, 1}};
  Matched matched;
  MatchAndRemap(&context.state, Squares(squares), 1, &matched);
  ASSERT_EQ(matched.classesAfter, 5);
  // Walking the class list: instance counts non-increasing, equal counts by height, then width
  // (descending), ids 0..n-1.
  int32_t id = 0;
  const TcClass* prev = nullptr;
  for (const TcClass* cls = matched.page.object->classHead; cls; cls = cls->listNext, ++id) {
    EXPECT_EQ(cls->classId, id);
    if (prev) {
      EXPECT_GE(prev->instanceCount, cls->instanceCount);
      if (prev->instanceCount == cls->instanceCount) {
        EXPECT_TRUE(prev->height > cls->height || (prev->height == cls->height && prev->width >= cls->width));
      }
    }
    prev = cls;
  }
  EXPECT_EQ(matched.page.object->classHead->width, 8);
  EXPECT_EQ(matched.page.object->classHead->instanceCount, 2);
}

}  // namespace
