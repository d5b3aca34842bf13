#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "err/vek_state.h"
#include "tc/tc_components.h"
#include "tc/tc_export.h"
#include "tc/tc_stream.h"
#include "tc_test_pages.h"

namespace {

struct Placed {
  int32_t x, y, classId;  // right column, bottom row
};

std::vector<Placed> ReadStream(const tctest::Compressed& compressed) {
  std::vector<Placed> placed;
  TcStreamReader reader;
  EXPECT_EQ(tcStreamOpen(&reader, compressed.stream, size_t(compressed.length)), IPW_OK);
  for (;;) {
    Placed p{};
    bool done = false;
    if (tcStreamNext(&reader, &p.x, &p.y, &p.classId, &done) != IPW_OK || done) break;
    placed.push_back(p);
  }
  return placed;
}

// The pixels of the page inside a box, row by row (the independent view of an instance).
std::vector<uint8_t> Crop(const tctest::Page& page, int32_t left, int32_t top, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels;
  for (int32_t y = top; y < top + height; ++y)
    for (int32_t x = left; x < left + width; ++x) pixels.push_back(page.At(x, y));
  return pixels;
}

TEST(ExactMode, IdenticalGlyphsShareOneClassAndOthersDoNot) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  testsupport::TempDir dir;
  struct Row {
    std::string name;
    std::string command;
  };
  const Row rows[] = {
      {"text", "pbmtext 'the cat sat on the mat; the rat ate the oat' 'mississippi banana 1010 0110'"},
      {"noise", "pgmnoise -randomseed 5 120 80 | pgmtopbm -threshold -value 0.75"},
      {"gray", "pbmmake -gray 64 64"},
  };
  for (const Row& row : rows) {
    std::string path = dir.File(row.name + ".pbm");
    tctest::Page page = tctest::PageFromCommand(row.command, path);
    tctest::Labelling truth = tctest::IndependentLabelling(path, true);
    for (int key : {0, 1}) {
      tctest::PlainContext context;
      tctest::Compressed compressed;
      tctest::CompressExact(&context.state, page, key, &compressed);
      ASSERT_EQ(compressed.code, IPW_OK) << row.name;
      const int32_t components = int32_t(truth.components.size());
      EXPECT_EQ(compressed.object->totalInstances, components) << row.name;
      // Key 0: one class per distinct shape; key 1: one per component.
      EXPECT_EQ(compressed.object->classCount, key == 0 ? truth.distinctShapes : components) << row.name << " key " << key;
      std::vector<Placed> placed = ReadStream(compressed);
      ASSERT_EQ(int32_t(placed.size()), components) << row.name;
      std::map<int32_t, std::vector<uint8_t>> shapeOfClass;
      std::map<std::vector<uint8_t>, int32_t> classOfShape;
      for (size_t i = 0; i < placed.size(); ++i) {
        const tctest::Component& c = truth.components[i];
        // Instances come in the order components end, placed at their right column and bottom row.
        EXPECT_EQ(placed[i].x, c.right) << row.name << " " << i;
        EXPECT_EQ(placed[i].y, c.bottom) << row.name << " " << i;
        std::vector<uint8_t> shape = Crop(page, c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1);
        shape.push_back(uint8_t(c.right - c.left));
        auto known = shapeOfClass.emplace(placed[i].classId, shape);
        if (key == 0) {
          EXPECT_EQ(known.first->second, shape) << row.name << " class " << placed[i].classId;
          auto byShape = classOfShape.emplace(shape, placed[i].classId);
          EXPECT_EQ(byShape.first->second, placed[i].classId) << row.name << " shape split over classes";
        } else {
          EXPECT_TRUE(known.second) << row.name << " class used twice with key 1";
        }
      }
    }
  }
}

TEST(ExactMode, ClassesLiveInTheirSizeLists) {
  // Two identical 200-pixel bars, a 150-pixel bar, a tall 3 x 140 bar, and two identical dots.
  tctest::Page page;
  page.width = 260;
  page.height = 160;
  page.pixels.assign(size_t(page.width) * page.height, 0);
  auto fill = [&](int32_t left, int32_t top, int32_t width, int32_t height) {
    for (int32_t y = top; y < top + height; ++y)
      for (int32_t x = left; x < left + width; ++x) page.pixels[size_t(y) * page.width + x] = 1;
  };
  fill(0, 0, 200, 2);
  fill(0, 5, 150, 2);
  fill(0, 10, 200, 2);
  fill(250, 10, 3, 140);
  fill(5, 155, 1, 1);
  fill(9, 155, 1, 1);
  struct Row {
    int key;
    std::vector<std::pair<int32_t, int32_t>> largeList;  // (width, height) in list order
    int32_t dotBucketLength;
  };
  const Row rows[] = {
      {0, {{150, 2}, {200, 2}, {3, 140}}, 1},
      {1, {{150, 2}, {200, 2}, {200, 2}, {3, 140}}, 2},
  };
  for (const Row& row : rows) {
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, page, row.key, &compressed);
    ASSERT_EQ(compressed.code, IPW_OK);
    std::vector<std::pair<int32_t, int32_t>> large;
    int32_t previousId = -1;
    std::pair<int32_t, int32_t> previousSize{0, 0};
    for (TcClass* cls = compressed.object->largeClasses; cls; cls = cls->sizeNext) {
      large.emplace_back(cls->width, cls->height);
      // The newer of two classes of one size comes first.
      if (previousSize == std::make_pair(cls->width, cls->height)) {
        EXPECT_LT(cls->classId, previousId);
      }
      previousId = cls->classId;
      previousSize = {cls->width, cls->height};
    }
    EXPECT_EQ(large, row.largeList) << "key " << row.key;
    int32_t bucketLength = 0;
    int32_t lastId = INT32_MAX;
    for (TcClass* cls = *tcSizeBucket(compressed.object, 1, 1); cls; cls = cls->sizeNext) {
      ++bucketLength;
      EXPECT_LT(cls->classId, lastId);  // newest first
      lastId = cls->classId;
    }
    EXPECT_EQ(bucketLength, row.dotBucketLength);
  }
}

TEST(ExactMode, ClassRunsAreCentredWithRowKinds) {
  // An L: two rows of the stem, then a foot.
  tctest::Page page;
  page.width = 8;
  page.height = 3;
  page.pixels = {0, 1, 0, 0, 0, 0, 0, 0,  //
                 0, 1, 0, 1, 0, 0, 0, 0,  //
                 0, 1, 1, 1, 0, 0, 0, 0};
  tctest::PlainContext context;
  tctest::Compressed compressed;
  tctest::CompressExact(&context.state, page, 0, &compressed);
  ASSERT_EQ(compressed.code, IPW_OK);
  TcClass* cls = compressed.object->classHead;
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->width, 3);
  EXPECT_EQ(cls->height, 3);
  EXPECT_EQ(cls->blackMeasure, 12);
  EXPECT_EQ(cls->runCount, 4);
  struct Run {
    int32_t left, right, kind;
  };
  // Columns 1..3, centre 2 x 1 + 3 - 1 = 4: column c is 2c - 4.
  const std::vector<Run> expected = {{-2, 2, 2}, {2, 2, 4}, {-2, -2, 4}, {-2, -2, 2}};
  std::vector<Run> runs;
  for (TcRun* run = cls->runs; run; run = run->next) runs.push_back({run->left, run->right, int32_t(run->value)});
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].left, expected[i].left) << i;
    EXPECT_EQ(runs[i].right, expected[i].right) << i;
    EXPECT_EQ(runs[i].kind, expected[i].kind) << i;
  }
}

struct Reports {
  int count = 0;
  int lastCode = 0;
};
void CollectReport(void* data, const char*, const char*, int, int code, const char*) {
  auto* reports = static_cast<Reports*>(data);
  reports->count++;
  reports->lastCode = code;
}

TEST(ExactMode, RunStateContextCompressesWithinItsBudget) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  tctest::Page page = tctest::PageFromCommand("pbmtext 'Budgeted run: the state counts every byte.'", dir.File("p.pbm"));
  struct Row {
    size_t extraBudget;  // beyond what the state holds before the page
    bool succeeds;
  };
  const Row rows[] = {{size_t(64) << 20, true}, {20000, false}, {200, false}};
  for (const Row& row : rows) {
    Reports reports;
    VekState* state = nullptr;
    ASSERT_EQ(Vek_InitVekState(&state, nullptr, nullptr, &reports, CollectReport, 1, 0), VEK_OK);
    ASSERT_NE(state->ipwState, nullptr);
    IPWState* context = state->ipwState;
    const size_t baseline = state->bytesInUse;
    Vek_SetMemoryBudget(state, baseline + row.extraBudget);
    PIXR* raster = nullptr;
    TcObject* object = nullptr;
    uint8_t* stream = nullptr;
    int32_t capacity = 0, length = 0;
    int code = tcCreate(context, &object);
    if (code == IPW_OK) code = pixrCreate(context, page.width, page.height, 1, 0, 0, kPixrFrame, &raster);
    if (code == IPW_OK) {
      for (int32_t y = 0; y < page.height; ++y)
        for (int32_t x = 0; x < page.width; ++x)
          if (page.At(x, y)) tctest::SetPixel(raster->frameOrigin + size_t(y + 32) * raster->bytesPerLine, x + 32);
      code = tcCompressPage(context, raster, object, &capacity, 1, 0, 0, &stream, &length);
    }
    EXPECT_EQ(code == IPW_OK, row.succeeds) << "budget " << row.extraBudget << " code " << code;
    if (!row.succeeds) {
      EXPECT_TRUE(code == IPW_ERR_NOMEM || code == IPW_ERR_BUFFER_OVERFLOW) << code;
      EXPECT_GT(reports.count, 0);
      EXPECT_EQ(reports.lastCode, VEK_ERR_IP_CORE);  // the core reports through the state's printer
    }
    ipwFreeB(context, stream);
    tcDestroy(context, &object);
    pixrDestroy(context, &raster);
    EXPECT_EQ(state->bytesInUse, baseline);
    EXPECT_EQ(Vek_FreeVekState(&state), VEK_OK);
  }
}

}  // namespace
