// Matching mode of the text compressor: text pages rebuilt from the merged classes against the
// source (pixel differences and class counts measured by the system Python), jbig2dec decoding of
// the driver's lossy pages, determinism, and the placement and matching edge cases on small pages.
#include "tc/tc_matching.h"

#include <gtest/gtest.h>

#include "tc_matching_support.h"

namespace {

using namespace tcmatch;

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


}  // namespace
