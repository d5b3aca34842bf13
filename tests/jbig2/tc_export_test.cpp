#include "tc/tc_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tc/tc_stream.h"
#include "tc_test_pages.h"

namespace {

// Bitmaps handed to the renderer, pre-filled with ones so that clearing shows.
struct Bitmaps {
  std::vector<std::vector<uint32_t>> owned;
  int failAt = 0;  // 1-based call that fails with 55
  int calls = 0;
};

int AllocateBitmap(void* data, Jb2Symbol* symbol) {
  auto* bitmaps = static_cast<Bitmaps*>(data);
  if (++bitmaps->calls == bitmaps->failAt) return 55;
  bitmaps->owned.emplace_back(size_t(symbol->height) * symbol->wordsPerRow, 0xFFFFFFFFu);
  symbol->bitmap = bitmaps->owned.back().data();
  return 0;
}

struct Exported {
  std::vector<Jb2Symbol> symbols;
  std::vector<Jb2Instance> instances;
  Jb2Symbol** index = nullptr;
  Bitmaps bitmaps;
};

// The encoding filter's order of calls; `reverse` stands for an encoder that reorders the symbols.
void Export(tctest::Compressed* compressed, bool reverse, Exported* out) {
  IPWState* context = compressed->context;
  TcObject* object = compressed->object;
  int32_t classes = 0;
  ASSERT_EQ(tcdGetClassCount(context, object, 0, 0, &classes), IPW_OK);
  ASSERT_GT(classes, 0);
  ASSERT_EQ(tcAllocClassIndex(context, object, &out->index), IPW_OK);
  out->symbols.resize(size_t(classes));
  int32_t count = classes;
  ASSERT_EQ(tcGetClassRecords(context, out->index, object, out->symbols.data(), &count), IPW_OK);
  ASSERT_EQ(count, classes);
  out->bitmaps.owned.reserve(size_t(classes));
  ASSERT_EQ(tcRenderClasses(context, out->index, object, out->symbols.data(), count, &out->bitmaps, AllocateBitmap),
            IPW_OK);
  if (reverse) std::reverse(out->symbols.begin(), out->symbols.end());
  ASSERT_EQ(tcIndexClassRecords(context, out->index, out->symbols.data(), count), IPW_OK);
  int32_t instances = 0;
  ASSERT_EQ(tcCountInstances(context, out->index, object, compressed->stream, size_t(compressed->length), &instances),
            IPW_OK);
  out->instances.resize(size_t(instances));
  ASSERT_EQ(tcGetInstances(context, out->index, out->symbols.data(), object, compressed->stream,
                           size_t(compressed->length), out->instances.data(), instances),
            IPW_OK);
}

bool SymbolPixel(const Jb2Symbol& symbol, int32_t x, int32_t y) {
  uint32_t word = symbol.bitmap[size_t(y) * symbol.wordsPerRow + x / 32];
  return (word >> (31 - x % 32)) & 1;
}

tctest::Page Rebuild(int32_t width, int32_t height, const Exported& exported) {
  tctest::Page page;
  page.width = width;
  page.height = height;
  page.pixels.assign(size_t(width) * height, 0);
  for (const Jb2Instance& instance : exported.instances) {
    const Jb2Symbol& symbol = *instance.symbol;
    for (int32_t y = 0; y < symbol.height; ++y)
      for (int32_t x = 0; x < symbol.width; ++x)
        if (SymbolPixel(symbol, x, y)) page.pixels[size_t(instance.top + y) * width + instance.left + x] = 1;
  }
  return page;
}

TEST(Export, RebuiltPageEqualsTheSourceBitForBit) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  ZARVOL_REQUIRE_TOOL("cmp");
  testsupport::TempDir dir;
  struct Row {
    std::string name;
    std::string command;
    int key;
    bool reverse;
  };
  const Row rows[] = {
      {"text", "pbmtext 'Round trip: every glyph, every dot; i j ! ? 0O0O'", 0, false},
      {"text-key1", "pbmtext 'Round trip with one class per component'", 1, true},
      {"noise", "pgmnoise -randomseed 9 211 67 | pgmtopbm -threshold -value 0.55", 0, true},
      {"gray", "pbmmake -gray 64 64", 0, false},
      {"wide", "pbmtext -space 3 'iiiiiiiiiiiiiiiiiiiiiiiiiiiiiii' | pnmscale -xscale 9 -yscale 1 | pgmtopbm -threshold",
       0, false},
      {"page", "pbmtext -builtin fixed 'A 300 dpi page' | pnmscale 8 | pgmtopbm -threshold | pnmpad -white -left 700 -right 900 -top 1500 -bottom 1800",
       0, true},
  };
  for (const Row& row : rows) {
    std::string source = dir.File(row.name + ".pbm");
    tctest::Page page = tctest::PageFromCommand(row.command, source);
    ASSERT_GT(page.width, 0) << row.name;
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, page, row.key, &compressed);
    ASSERT_EQ(compressed.code, IPW_OK) << row.name;
    int32_t classes = compressed.object->classCount;
    Exported exported;
    Export(&compressed, row.reverse, &exported);
    // Rendering deletes the classes; the count stays for the index.
    EXPECT_EQ(compressed.object->classHead, nullptr);
    EXPECT_EQ(compressed.object->classCount, classes);
    std::string rebuilt = dir.File(row.name + ".rebuilt.pbm");
    testsupport::WriteFileBytes(rebuilt, tctest::EncodePbm(Rebuild(page.width, page.height, exported)));
    // Re-encode the source the same way so that only the pixels are compared.
    std::string normalised = dir.File(row.name + ".source.pbm");
    testsupport::WriteFileBytes(normalised, tctest::EncodePbm(page));
    testsupport::CommandResult same = testsupport::Run("cmp " + testsupport::ShellQuote(normalised) + " " +
                                                       testsupport::ShellQuote(rebuilt));
    EXPECT_EQ(same.status, 0) << row.name << ": " << same.output;
    tcFreeClassIndex(&context.state, &exported.index);
    EXPECT_EQ(exported.index, nullptr);
  }
}

TEST(Export, RoundTripAtTheGeometryLimits) {
  ZARVOL_REQUIRE_TOOL("cmp");
  testsupport::TempDir dir;
  struct Row {
    std::string name;
    int32_t width, height;
    std::vector<std::pair<int32_t, int32_t>> pixels;
  };
  std::vector<std::pair<int32_t, int32_t>> wide;
  for (int32_t x = 1; x < kTcMaxPageSide; ++x) wide.emplace_back(x, 0);
  wide.insert(wide.end(), {{0, 1}, {0, 2}, {5, 2}, {kTcMaxPageSide - 1, 2}});
  const Row rows[] = {
      // The widest page: a step back of 16377 columns, then one forward to the last column.
      {"widest", kTcMaxPageSide, 3, wide},
      // The tallest page: a first row step of 16383.
      {"tallest", 3, kTcMaxPageSide, {{2, kTcMaxPageSide - 1}, {0, 0}, {1, 8000}}},
  };
  for (const Row& row : rows) {
    tctest::Page page;
    page.width = row.width;
    page.height = row.height;
    page.pixels.assign(size_t(row.width) * row.height, 0);
    for (const auto& [x, y] : row.pixels) page.pixels[size_t(y) * row.width + x] = 1;
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, page, 0, &compressed);
    ASSERT_EQ(compressed.code, IPW_OK) << row.name;
    Exported exported;
    Export(&compressed, false, &exported);
    std::string source = dir.File(row.name + ".pbm");
    std::string rebuilt = dir.File(row.name + ".rebuilt.pbm");
    testsupport::WriteFileBytes(source, tctest::EncodePbm(page));
    testsupport::WriteFileBytes(rebuilt, tctest::EncodePbm(Rebuild(page.width, page.height, exported)));
    testsupport::CommandResult same =
        testsupport::Run("cmp " + testsupport::ShellQuote(source) + " " + testsupport::ShellQuote(rebuilt));
    EXPECT_EQ(same.status, 0) << row.name << ": " << same.output;
    tcFreeClassIndex(&context.state, &exported.index);
  }
}

TEST(Export, SymbolBitmapsAreClearedBeyondTheirWidth) {
  struct Row {
    int32_t width;
    int32_t wordsPerRow;
  };
  const Row rows[] = {{1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
  for (const Row& row : rows) {
    tctest::Page page;
    page.width = row.width + 4;
    page.height = 3;
    page.pixels.assign(size_t(page.width) * 3, 0);
    for (int32_t x = 0; x < row.width; ++x) page.pixels[size_t(page.width) + 2 + x] = 1;
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, page, 0, &compressed);
    ASSERT_EQ(compressed.code, IPW_OK);
    Exported exported;
    Export(&compressed, false, &exported);
    ASSERT_EQ(exported.symbols.size(), 1u);
    const Jb2Symbol& symbol = exported.symbols[0];
    EXPECT_EQ(symbol.width, row.width);
    EXPECT_EQ(symbol.height, 1);
    EXPECT_EQ(symbol.wordsPerRow, row.wordsPerRow);
    for (int32_t x = 0; x < 32 * symbol.wordsPerRow; ++x) EXPECT_EQ(SymbolPixel(symbol, x, 0), x < row.width) << x;
    ASSERT_EQ(exported.instances.size(), 1u);
    EXPECT_EQ(exported.instances[0].left, 2);
    EXPECT_EQ(exported.instances[0].top, 1);
    tcFreeClassIndex(&context.state, &exported.index);
  }
}

tctest::Page Glyphs() {
  // Three identical crosses and one dot.
  tctest::Page page;
  page.width = 30;
  page.height = 5;
  page.pixels.assign(size_t(page.width) * page.height, 0);
  for (int32_t left : {0, 6, 12}) {
    for (int32_t i = 0; i < 3; ++i) {
      page.pixels[size_t(1) * page.width + left + i] = 1;
      page.pixels[size_t(i) * page.width + left + 1] = 1;
    }
  }
  page.pixels[size_t(4) * page.width + 25] = 1;
  return page;
}

TEST(Export, ClassCountsByKind) {
  tctest::PlainContext context;
  tctest::Compressed compressed;
  tctest::CompressExact(&context.state, Glyphs(), 0, &compressed);
  ASSERT_EQ(compressed.code, IPW_OK);
  struct Row {
    int kind, key, expected;
    int32_t count;
  };
  const Row rows[] = {{0, 0, IPW_OK, 2}, {1, 0, IPW_OK, 1},        {2, 0, IPW_OK, 1}, {2, 3, IPW_OK, 0},
                      {3, 0, IPW_OK, 2}, {3, 3, IPW_OK, 1},        {4, 0, IPW_ERR_PARAM, -1},
                      {-1, 0, IPW_ERR_PARAM, -1}};
  for (const Row& row : rows) {
    int32_t count = -1;
    EXPECT_EQ(tcdGetClassCount(&context.state, compressed.object, row.kind, row.key, &count), row.expected);
    EXPECT_EQ(count, row.count) << "kind " << row.kind << " key " << row.key;
  }
  int32_t count = 0;
  EXPECT_EQ(tcdGetClassCount(&context.state, nullptr, 0, 0, &count), IPW_ERR_PARAM);
}

TEST(Export, RecordAndInstanceCountsMustFit) {
  tctest::PlainContext context;
  tctest::Compressed compressed;
  tctest::CompressExact(&context.state, Glyphs(), 0, &compressed);
  ASSERT_EQ(compressed.code, IPW_OK);
  IPWState* state = &context.state;
  TcObject* object = compressed.object;
  Jb2Symbol** index = nullptr;
  ASSERT_EQ(tcAllocClassIndex(state, object, &index), IPW_OK);

  struct RecordRow {
    int32_t given, expectedCode, expectedCount;
  };
  const RecordRow recordRows[] = {{1, IPW_ERR_PARAM, 1}, {2, IPW_OK, 2}, {5, IPW_OK, 2}};
  std::vector<Jb2Symbol> symbols(5);
  for (const RecordRow& row : recordRows) {
    int32_t count = row.given;
    EXPECT_EQ(tcGetClassRecords(state, index, object, symbols.data(), &count), row.expectedCode) << row.given;
    EXPECT_EQ(count, row.expectedCount) << row.given;
  }
  EXPECT_EQ(index[0], &symbols[0]);
  EXPECT_EQ(index[1], &symbols[1]);

  int32_t total = 0;
  ASSERT_EQ(tcCountInstances(state, index, object, compressed.stream, size_t(compressed.length), &total), IPW_OK);
  ASSERT_EQ(total, 4);
  struct InstanceRow {
    int32_t count, expected;
  };
  const InstanceRow instanceRows[] = {{3, IPW_ERR_PARAM}, {4, IPW_OK}, {6, IPW_OK}};
  for (const InstanceRow& row : instanceRows) {
    std::vector<Jb2Instance> instances(size_t(row.count));
    for (Jb2Instance& instance : instances) instance = Jb2Instance{-7, -7, nullptr, &total, 9};
    EXPECT_EQ(tcGetInstances(state, index, symbols.data(), object, compressed.stream, size_t(compressed.length),
                             instances.data(), row.count),
              row.expected)
        << row.count;
    for (int32_t i = 0; i < row.count; ++i) {
      EXPECT_EQ(instances[size_t(i)].user, &total);  // never touched
      if (i >= total) {
        EXPECT_EQ(instances[size_t(i)].left, -7);  // beyond the stream: left alone
        EXPECT_EQ(instances[size_t(i)].symbol, nullptr);
      } else if (row.expected == IPW_OK) {
        EXPECT_EQ(instances[size_t(i)].reserved, 0);
      }
    }
    if (row.expected == IPW_OK) {
      // The crosses in order, then the dot.
      const int32_t lefts[4] = {0, 6, 12, 25};
      for (int32_t i = 0; i < total; ++i) EXPECT_EQ(instances[size_t(i)].left, lefts[i]) << i;
      EXPECT_EQ(instances[3].top, 4);
      EXPECT_EQ(instances[3].symbol, &symbols[1]);
    }
  }
  // A stream naming a class without a record is refused.
  index[1] = nullptr;
  std::vector<Jb2Instance> instances(4);
  EXPECT_EQ(tcGetInstances(state, index, symbols.data(), object, compressed.stream, size_t(compressed.length),
                           instances.data(), 4),
            IPW_ERR_PARAM);
  std::vector<uint8_t> damaged(compressed.stream, compressed.stream + compressed.length);
  damaged[0] = 0;
  EXPECT_EQ(tcCountInstances(state, index, object, damaged.data(), damaged.size(), &total), IPW_ERR_PARAM);
  damaged[0] = 0x34;
  damaged[4] = 3;
  EXPECT_EQ(tcCountInstances(state, index, object, damaged.data(), damaged.size(), &total), IPW_ERR_PARAM);
  tcFreeClassIndex(state, &index);
}

TEST(Export, RenderingStopsOnACallbackFailureAndRunsOnce) {
  tctest::PlainContext context;
  tctest::Compressed compressed;
  tctest::CompressExact(&context.state, Glyphs(), 1, &compressed);
  ASSERT_EQ(compressed.code, IPW_OK);
  IPWState* state = &context.state;
  Jb2Symbol** index = nullptr;
  ASSERT_EQ(tcAllocClassIndex(state, compressed.object, &index), IPW_OK);
  std::vector<Jb2Symbol> symbols(4);
  int32_t count = 4;
  ASSERT_EQ(tcGetClassRecords(state, index, compressed.object, symbols.data(), &count), IPW_OK);
  Bitmaps bitmaps;
  bitmaps.failAt = 3;
  bitmaps.owned.reserve(4);
  EXPECT_EQ(tcRenderClasses(state, index, compressed.object, symbols.data(), count, &bitmaps, AllocateBitmap), 55);
  // The two classes drawn are gone, the others stay and can still be drawn.
  int32_t left = 0;
  for (TcClass* cls = compressed.object->classHead; cls; cls = cls->listNext) ++left;
  EXPECT_EQ(left, 2);
  bitmaps.failAt = 0;
  EXPECT_EQ(tcRenderClasses(state, index, compressed.object, symbols.data() + 2, 2, &bitmaps, AllocateBitmap), IPW_OK);
  EXPECT_EQ(compressed.object->classHead, nullptr);
  // Every class is drawn once: a second pass finds none.
  EXPECT_EQ(tcRenderClasses(state, index, compressed.object, symbols.data(), count, &bitmaps, AllocateBitmap),
            IPW_ERR_PARAM);
  tcFreeClassIndex(state, &index);
}

}  // namespace
