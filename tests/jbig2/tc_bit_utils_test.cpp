#include "tc/bit_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tc_test_pages.h"

namespace {

using testsupport::Run;
using testsupport::ShellQuote;
using tctest::PlainContext;

// Black pixels of a PBM as counted from netpbm's plain (text) form.
int64_t PlainPbmBlackCount(const std::string& path) {
  testsupport::CommandResult plain = Run("pnmtoplainpnm " + ShellQuote(path));
  EXPECT_EQ(plain.status, 0) << plain.output;
  size_t pos = 2;  // skip "P1"
  for (int numbers = 0; numbers < 2 && pos < plain.output.size();) {
    while (pos < plain.output.size() && !isdigit(static_cast<unsigned char>(plain.output[pos]))) {
      if (plain.output[pos] == '#') {
        while (pos < plain.output.size() && plain.output[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    while (pos < plain.output.size() && isdigit(static_cast<unsigned char>(plain.output[pos]))) ++pos;
    ++numbers;
  }
  int64_t count = 0;
  for (; pos < plain.output.size(); ++pos) count += plain.output[pos] == '1';
  return count;
}

TEST(BitUtils, CountBitsMatchesNetpbmOnWholePages) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL("pnmtoplainpnm");
  testsupport::TempDir dir;
  const std::pair<const char*, std::string> rows[] = {
      {"text", "pbmtext 'Count the black bits, word by word.'"},
      {"gray", "pbmmake -gray 97 41"},
      {"noise", "pgmnoise -randomseed 7 333 57 | pgmtopbm -threshold -value 0.3"},
      {"black", "pbmmake -black 64 3"},
      {"white", "pbmmake -white 31 5"},
  };
  for (const auto& [name, command] : rows) {
    std::string path = dir.File(std::string(name) + ".pbm");
    tctest::Page page = tctest::PageFromCommand(command, path);
    ASSERT_GT(page.width, 0) << name;
    PlainContext context;
    PIXR* raster = tctest::RasterFromPage(&context.state, page);
    ASSERT_NE(raster, nullptr);
    int64_t count = -1;
    // Counted as the size estimate does: from the frame origin, 32 rows and 32 pixels in.
    EXPECT_EQ(iCountBits(&context.state, raster->frameOrigin, 32, 32, page.width, page.height, 1,
                         raster->bytesPerLine, &count),
              IPW_OK);
    EXPECT_EQ(count, PlainPbmBlackCount(path)) << name;
    pixrDestroy(&context.state, &raster);
  }
}

TEST(BitUtils, CountBitsOfRectanglesMatchesANaiveCount) {
  ZARVOL_REQUIRE_TOOL("pgmnoise");
  testsupport::TempDir dir;
  tctest::Page page = tctest::PageFromCommand(
      "pgmnoise -randomseed 3 150 20 | pgmtopbm -threshold -value 0.5", dir.File("noise.pbm"));
  ASSERT_EQ(page.width, 150);
  PlainContext context;
  PIXR* raster = tctest::RasterFromPage(&context.state, page);
  ASSERT_NE(raster, nullptr);
  struct Rect {
    int32_t x, y, width, height;
  };
  const Rect rows[] = {
      {0, 0, 150, 20}, {3, 2, 5, 4},    {0, 0, 1, 1},    {31, 0, 2, 20}, {32, 5, 32, 3},
      {30, 1, 70, 9},  {149, 19, 1, 1}, {10, 10, 0, 5},  {10, 10, 5, 0}, {96, 0, 54, 20},
  };
  for (const Rect& rect : rows) {
    int64_t expected = 0;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) expected += page.At(x, y);
    int64_t count = -1;
    EXPECT_EQ(iCountBits(&context.state, raster->frameOrigin, rect.x + 32, rect.y + 32, rect.width,
                         rect.height, 1, raster->bytesPerLine, &count),
              IPW_OK);
    EXPECT_EQ(count, expected) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  }
  // Depth 8: pixels 1..3 are the last three bytes (most significant byte first).
  uint32_t word = 0xF0F0F0F0u;
  int64_t count = 0;
  EXPECT_EQ(iCountBits(&context.state, reinterpret_cast<uint8_t*>(&word), 1, 0, 3, 1, 8, 4, &count), IPW_OK);
  EXPECT_EQ(count, 12);
  pixrDestroy(&context.state, &raster);
}

std::vector<std::pair<int32_t, int32_t>> NaiveRuns(const tctest::Page& page, int32_t y, int32_t firstX,
                                                   int32_t lastX) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t x = firstX; x <= lastX; ++x) {
    if (!page.At(x, y)) continue;
    int32_t start = x;
    while (x + 1 <= lastX && page.At(x + 1, y)) ++x;
    runs.emplace_back(start, x);
  }
  return runs;
}

std::vector<std::pair<int32_t, int32_t>> ListRuns(const TcRun* head) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  const TcRun* node = head->next;
  for (; node && node->left != kTcRunEnd; node = node->next) runs.emplace_back(node->left, node->right);
  EXPECT_NE(node, nullptr) << "no end node";
  if (node) {
    EXPECT_EQ(node->right, kTcRunEnd);
    EXPECT_EQ(node->next, nullptr);
  }
  return runs;
}

TEST(BitUtils, FindRunsMatchesANaiveScanOfNoiseRows) {
  ZARVOL_REQUIRE_TOOL("pgmnoise");
  testsupport::TempDir dir;
  struct Source {
    const char* command;
  };
  const Source sources[] = {
      {"pgmnoise -randomseed 11 300 24 | pgmtopbm -threshold -value 0.5"},
      {"pgmnoise -randomseed 12 300 24 | pgmtopbm -threshold -value 0.1"},
      {"pgmnoise -randomseed 13 300 24 | pgmtopbm -threshold -value 0.95"},
      {"pbmmake -black 300 2"},
      {"pbmmake -gray 300 2"},
  };
  // Windows in page columns: whole row, word-straddling, inside one word, last pixel only.
  const std::pair<int32_t, int32_t> windows[] = {{0, 299}, {5, 298}, {31, 32}, {40, 60}, {299, 299}, {64, 127}};
  for (const Source& source : sources) {
    tctest::Page page = tctest::PageFromCommand(source.command, dir.File("rows.pbm"));
    ASSERT_EQ(page.width, 300);
    PlainContext context;
    PIXR* raster = tctest::RasterFromPage(&context.state, page);
    ASSERT_NE(raster, nullptr);
    TcPool pool;
    tcPoolInit(&pool, &context.state, nullptr, sizeof(TcRun), 256);
    TcRun head{};
    for (int32_t y = 0; y < page.height; ++y) {
      const uint8_t* row = raster->frameOrigin + size_t(y + 32) * raster->bytesPerLine;
      for (const auto& [first, last] : windows) {
        ASSERT_EQ(iFindRuns(&context.state, row, last + 32, first + 32, &head, &pool), IPW_OK);
        auto expected = NaiveRuns(page, y, first, last);
        for (auto& run : expected) run = {run.first + 32, run.second + 32};
        EXPECT_EQ(ListRuns(&head), expected) << source.command << " row " << y << " [" << first << "," << last << "]";
      }
    }
    tcPoolRelease(&pool);
    pixrDestroy(&context.state, &raster);
  }
}

TEST(BitUtils, FindRunsEdgesAndArguments) {
  PlainContext context;
  TcPool pool;
  tcPoolInit(&pool, &context.state, nullptr, sizeof(TcRun), 4);
  uint32_t row[3] = {0x00000001u, 0x80000000u, 0xFFFFFFFFu};  // pixel 31 and 32 black, 64..95 black
  struct Row {
    int32_t first, last;
    std::vector<std::pair<int32_t, int32_t>> runs;
  };
  const Row rows[] = {
      {0, 95, {{31, 32}, {64, 95}}},
      {0, 31, {{31, 31}}},  // a run reaching beyond last x ends there
      {32, 70, {{32, 32}, {64, 70}}},
      {33, 63, {}},
      {40, 39, {}},
      {95, 95, {{95, 95}}},
  };
  TcRun head{};
  for (const Row& entry : rows) {
    ASSERT_EQ(iFindRuns(&context.state, reinterpret_cast<uint8_t*>(row), entry.last, entry.first, &head, &pool), IPW_OK);
    EXPECT_EQ(ListRuns(&head), entry.runs) << entry.first << ".." << entry.last;
  }
  EXPECT_EQ(iFindRuns(&context.state, reinterpret_cast<uint8_t*>(row), 95, 0, nullptr, &pool), IPW_ERR_PARAM);
  EXPECT_EQ(iFindRuns(&context.state, reinterpret_cast<uint8_t*>(row), 95, 0, &head, nullptr), IPW_ERR_PARAM);
  // Positions at or past the end marker cannot be told from it.
  EXPECT_EQ(iFindRuns(&context.state, reinterpret_cast<uint8_t*>(row), kTcRunEnd, 0, &head, &pool), IPW_ERR_PARAM);
  tcPoolRelease(&pool);
  int32_t alignment = 0;
  EXPECT_EQ(iRowAlignment(&context.state, &alignment), IPW_OK);
  EXPECT_EQ(alignment, 8);
  context.state.wideRows = 0;
  EXPECT_EQ(iRowAlignment(&context.state, &alignment), IPW_OK);
  EXPECT_EQ(alignment, 4);
}

}  // namespace
