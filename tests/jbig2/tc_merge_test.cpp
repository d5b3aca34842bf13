// Class merging and stream rewriting: the class map, boxes kept through the rewrite, positive row
// steps, the rewriter's refusals, and the order of the survivors.
#include "tc/tc_matching.h"

#include <gtest/gtest.h>

#include "tc_matching_support.h"

namespace {

using namespace tcmatch;

// Walks a matching-mode stream byte by byte: every written y step is positive, and the same-row
// form FF FF only follows an x step of 0.
TEST(Remap, KeepsBoxesAndWritesPositiveRowSteps) {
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


TEST(Remap, RefusesWhatItCannotDo) {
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


// Merging: every instance of the rewritten stream is counted once by its survivor, no instance is
// lost or added, and the halved page merges classes that page matching kept apart.
TEST(Merge, SurvivorsTakeTheInstancesOfTheirGroups) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("pamscale");
  testsupport::TempDir dir;
  tctest::PlainContext context;
  for (const TextPage& text : TextPages(dir)) {
    for (int extraCheck : {1, 0}) {
      SCOPED_TRACE(text.name + " extra check " + std::to_string(extraCheck));
      Matched matched;
      MatchAndRemap(&context.state, text.page, extraCheck, &matched);
      const std::vector<Instance> after = Instances(matched.page.Bytes());
      int64_t counted = 0;
      std::vector<int32_t> perClass(size_t(matched.classesAfter), 0);
      for (const Instance& i : after) {
        ASSERT_GE(i.classId, 0);
        ASSERT_LT(i.classId, matched.classesAfter);
        perClass[size_t(i.classId)]++;
      }
      for (const TcClass* cls = matched.page.object->classHead; cls; cls = cls->listNext) {
        counted += cls->instanceCount;
        EXPECT_EQ(cls->instanceCount, perClass[size_t(cls->classId)]) << "class " << cls->classId;
      }
      EXPECT_EQ(counted, int64_t(after.size()));
      EXPECT_EQ(after.size(), Instances(matched.beforeRemap).size());
      EXPECT_EQ(matched.page.object->totalInstances, int32_t(after.size()));
      // Without the extra check the halved page's prints of a glyph are merged further.
      if (text.name == "halved" && extraCheck == 0) {
        EXPECT_LT(matched.classesAfter, matched.classesBefore);
      } else {
        EXPECT_LE(matched.classesAfter, matched.classesBefore);
      }
    }
  }
}

}  // namespace
