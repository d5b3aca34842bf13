#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tc/tc_components.h"
#include "tc_test_pages.h"

namespace {

using tctest::PlainContext;

struct Seen {
  tctest::Component box;
  std::vector<std::pair<int32_t, int32_t>> pixels;  // page (x, y) of every run pixel
  bool runOrderOk = true;
  int32_t runCount = 0;
  int32_t listedRuns = 0;
};

std::vector<Seen>* g_seen = nullptr;
int g_failAt = 0;  // 1-based component whose function fails with 99

int Collect(TcLabelledComponent* component) {
  Seen seen;
  seen.box = {component->left - 32, component->top - 32, component->left - 32 + component->width - 1,
              component->top - 32 + component->height - 1, component->pixelCount, -1};
  seen.runCount = component->runCount;
  const TcRun* previous = nullptr;
  for (const TcRun* run = component->runs; run; previous = run, run = run->next) {
    int32_t row = int32_t(run->value) - 32;
    if (row == seen.box.bottom) seen.box.bottomRight = std::max(seen.box.bottomRight, run->right - 32);
    // Bottom row first, right to left within a row.
    if (previous && !(previous->value > run->value || (previous->value == run->value && previous->left > run->right + 1)))
      seen.runOrderOk = false;
    for (int32_t x = run->left; x <= run->right; ++x) seen.pixels.emplace_back(x - 32, row);
    seen.listedRuns++;
  }
  g_seen->push_back(std::move(seen));
  return int(g_seen->size()) == g_failAt ? 99 : 0;
}

std::vector<Seen> Label(const tctest::Page& page, int32_t tolerance, int* result, int* functionCode) {
  PlainContext context;
  std::vector<Seen> seen;
  g_seen = &seen;
  PIXR* raster = tctest::RasterFromPage(&context.state, page);
  EXPECT_NE(raster, nullptr);
  if (!raster) return seen;
  *result = tcLabelComponents(&context.state, raster->frameOrigin, raster->bytesPerLine, 32, 32, page.width,
                              page.height, 1, 1, tolerance, nullptr, Collect, functionCode);
  pixrDestroy(&context.state, &raster);
  g_seen = nullptr;
  return seen;
}

tctest::Page Synthetic(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& black) {
  tctest::Page page;
  page.width = width;
  page.height = height;
  page.pixels.resize(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) page.pixels[size_t(y) * width + x] = black(x, y) ? 1 : 0;
  return page;
}

struct PageCase {
  std::string name;
  std::string command;                            // netpbm pipeline, or empty for a synthetic page
  std::function<bool(int32_t, int32_t)> pattern;  // synthetic pages
  int32_t width, height;
};

std::vector<PageCase> PageCases() {
  return {
      {"text", "pbmtext 'Labelling: i j ; % & 0123 WMQ@ -- the quick brown fox'", nullptr, 0, 0},
      {"gray", "pbmmake -gray 64 64", nullptr, 0, 0},
      {"sparse-noise", "pgmnoise -randomseed 21 257 91 | pgmtopbm -threshold -value 0.8", nullptr, 0, 0},
      {"dense-noise", "pgmnoise -randomseed 22 190 120 | pgmtopbm -threshold -value 0.45", nullptr, 0, 0},
      {"diagonal", "", [](int32_t x, int32_t y) { return x == y; }, 70, 70},
      {"anti-diagonal", "", [](int32_t x, int32_t y) { return x + y == 69; }, 70, 70},
      {"comb", "", [](int32_t x, int32_t y) { return y == 49 || (x % 3 == 0 && y > 5); }, 200, 50},
      {"hanging-comb", "", [](int32_t x, int32_t y) { return y == 0 || (x % 4 == 1 && y < 40); }, 150, 41},
      {"rings", "",
       [](int32_t x, int32_t y) {
         int32_t dx = x % 40 - 20, dy = y - 20, r = dx * dx + dy * dy;
         return (r > 100 && r < 180) || (r > 300 && r < 380);
       },
       160, 41},
      {"edges", "", [](int32_t x, int32_t y) { return x == 0 || y == 0 || x == 96 || y == 32 || (x + y) % 17 == 0; }, 97, 33},
      {"one-pixel", "", [](int32_t x, int32_t y) { return x == 0 && y == 0; }, 1, 1},
      {"blank", "", [](int32_t, int32_t) { return false; }, 33, 3},
  };
}

tctest::Page MakePage(const PageCase& entry, const testsupport::TempDir& dir, std::string* path) {
  *path = dir.File(entry.name + ".pbm");
  if (!entry.command.empty()) return tctest::PageFromCommand(entry.command, *path);
  tctest::Page page = Synthetic(entry.width, entry.height, entry.pattern);
  testsupport::WriteFileBytes(*path, tctest::EncodePbm(page));
  return page;
}

void ExpectSameComponents(const std::string& name, const tctest::Page& page, const std::vector<Seen>& seen,
                          const tctest::Labelling& expected) {
  ASSERT_EQ(seen.size(), expected.components.size()) << name;
  std::set<std::pair<int32_t, int32_t>> covered;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Same boxes and pixel counts, in the order the components end.
    EXPECT_EQ(seen[i].box, expected.components[i]) << name << " component " << i;
    EXPECT_TRUE(seen[i].runOrderOk) << name << " component " << i;
    EXPECT_EQ(seen[i].runCount, seen[i].listedRuns) << name << " component " << i;
    EXPECT_EQ(int64_t(seen[i].pixels.size()), seen[i].box.pixels) << name << " component " << i;
    for (const auto& pixel : seen[i].pixels) {
      EXPECT_TRUE(page.At(pixel.first, pixel.second)) << name;
      EXPECT_TRUE(covered.insert(pixel).second) << name << " pixel in two runs";
    }
  }
}

TEST(Labelling, ComponentsMatchAnIndependentEightConnectedLabeller) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  testsupport::TempDir dir;
  for (const PageCase& entry : PageCases()) {
    std::string path;
    tctest::Page page = MakePage(entry, dir, &path);
    ASSERT_GT(page.width, 0) << entry.name;
    int result = -1, functionCode = 0;
    std::vector<Seen> seen = Label(page, 1, &result, &functionCode);
    EXPECT_EQ(result, IPW_OK) << entry.name;
    ExpectSameComponents(entry.name, page, seen, tctest::IndependentLabelling(path, true));
  }
}

TEST(Labelling, ToleranceZeroMatchesFourConnectivity) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  testsupport::TempDir dir;
  for (const PageCase& entry : PageCases()) {
    std::string path;
    tctest::Page page = MakePage(entry, dir, &path);
    int result = -1, functionCode = 0;
    std::vector<Seen> seen = Label(page, 0, &result, &functionCode);
    EXPECT_EQ(result, IPW_OK) << entry.name;
    ExpectSameComponents(entry.name + " (4)", page, seen, tctest::IndependentLabelling(path, false));
  }
}

TEST(Labelling, FullPageGrayIsOneComponent) {
  ZARVOL_REQUIRE_TOOL("pbmmake");
  testsupport::TempDir dir;
  tctest::Page page = tctest::PageFromCommand("pbmmake -gray 2480 3508", dir.File("gray.pbm"));
  int result = -1, functionCode = 0;
  std::vector<Seen> seen = Label(page, 1, &result, &functionCode);
  EXPECT_EQ(result, IPW_OK);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].box.pixels, int64_t(2480) * 3508 / 2);
  EXPECT_TRUE(seen[0].runOrderOk);
  EXPECT_EQ(seen[0].box.left, 0);
  EXPECT_EQ(seen[0].box.right, 2479);
  EXPECT_EQ(seen[0].box.bottom, 3507);
}

TEST(Labelling, FunctionFailureAndBadArguments) {
  tctest::Page page = Synthetic(40, 10, [](int32_t x, int32_t y) { return x % 4 == 0 && y % 4 == 0; });
  struct Row {
    int failAt;
    int32_t tolerance;
    int expected;
    int expectedFunctionCode;
    size_t expectedSeen;
  };
  const Row rows[] = {
      {0, 1, IPW_OK, 0, 30},
      {1, 1, IPW_ERR_CALLBACK, 99, 1},
      {12, 1, IPW_ERR_CALLBACK, 99, 12},
      {0, 2, IPW_ERR_PARAM, 0, 0},
      {0, -1, IPW_ERR_PARAM, 0, 0},
  };
  for (const Row& row : rows) {
    g_failAt = row.failAt;
    int result = -1, functionCode = 0;
    std::vector<Seen> seen = Label(page, row.tolerance, &result, &functionCode);
    EXPECT_EQ(result, row.expected) << row.failAt << "/" << row.tolerance;
    EXPECT_EQ(functionCode, row.expectedFunctionCode);
    EXPECT_EQ(seen.size(), row.expectedSeen);
  }
  g_failAt = 0;
}

}  // namespace
