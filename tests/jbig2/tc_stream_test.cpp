#include "tc/tc_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tc/tc_components.h"
#include "tc_test_pages.h"

namespace {

using Bytes = std::vector<uint8_t>;

tctest::Page Dots(int32_t width, int32_t height, const std::vector<std::pair<int32_t, int32_t>>& dots) {
  tctest::Page page;
  page.width = width;
  page.height = height;
  page.pixels.assign(size_t(width) * height, 0);
  for (const auto& [x, y] : dots) page.pixels[size_t(y) * width + x] = 1;
  return page;
}

Bytes Header(int32_t width, int32_t height) {
  Bytes header(kTcStreamHeaderSize, 0);
  const uint8_t start[10] = {0x34, 0x25, 0x16, 0x07, 0x02, 0x00, uint8_t(width), uint8_t(width >> 8),
                             uint8_t(height), uint8_t(height >> 8)};
  std::copy(start, start + 10, header.begin());
  return header;
}

// A writer over a fixed buffer of the object (no caller pointers: it cannot grow).
struct Writer {
  tctest::PlainContext context;
  TcObject* object = nullptr;
  uint8_t buffer[256] = {};
  Writer() {
    tcCreate(&context.state, &object);
    object->write = buffer;
    object->capacity = sizeof buffer;
    object->currentRow = -1;
  }
  ~Writer() { tcDestroy(&context.state, &object); }
  Bytes Written() const { return Bytes(buffer, buffer + object->used); }
};

TEST(TcStream, NumbersAndClassIndexes) {
  struct Row {
    std::function<void(TcObject*)> put;
    Bytes expected;
  };
  const Row rows[] = {
      {[](TcObject* o) { tcStreamPutNumber(o, 1, false); }, {0x01}},
      {[](TcObject* o) { tcStreamPutNumber(o, 127, false); }, {0x7F}},
      {[](TcObject* o) { tcStreamPutNumber(o, 128, false); }, {0x80, 0x01}},
      {[](TcObject* o) { tcStreamPutNumber(o, 200, true); }, {0xC8, 0x01}},
      {[](TcObject* o) { tcStreamPutNumber(o, 16383, false); }, {0xFF, 0x7F}},
      {[](TcObject* o) { tcStreamPutNumber(o, 0, true); }, {0x00}},
      {[](TcObject* o) { tcStreamPutNumber(o, -1, false); }, {0xFF, 0xFF}},
      {[](TcObject* o) { tcStreamPutNumber(o, -4, false); }, {0xFC, 0xFF}},
      {[](TcObject* o) { tcStreamPutNumber(o, -16384, false); }, {0x80, 0x80}},
      {[](TcObject* o) { tcStreamPutClass(o, 0); }, {0x00}},
      {[](TcObject* o) { tcStreamPutClass(o, 127); }, {0x7F}},
      {[](TcObject* o) { tcStreamPutClass(o, 128); }, {0x80, 0x01, 0x00, 0x00}},
      {[](TcObject* o) { tcStreamPutClass(o, 300); }, {0xAC, 0x02, 0x00, 0x00}},
      {[](TcObject* o) { tcStreamPutClass(o, 40000); }, {0xC0, 0x38, 0x01, 0x00}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    Writer writer;
    rows[i].put(writer.object);
    EXPECT_EQ(writer.Written(), rows[i].expected) << "row " << i;
  }
}

TEST(TcStream, PagesGiveTheDocumentedBytes) {
  struct Row {
    std::string name;
    tctest::Page page;
    Bytes body;  // after the header
  };
  const Row rows[] = {
      {"blank", Dots(10, 10, {}), {0x00, 0x00}},
      {"one pixel", Dots(10, 10, {{0, 0}}), {0x01, 0x00, 0x00, 0x00, 0x00}},
      {"x 200", Dots(300, 1, {{200, 0}}), {0x01, 0xC8, 0x01, 0x00, 0x00, 0x00}},
      {"two in a row", Dots(10, 1, {{0, 0}, {5, 0}}), {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}},
      {"two rows", Dots(10, 5, {{3, 0}, {3, 2}}), {0x01, 0x03, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00}},
      // Both end at column 5 of row 5: the second starts the same row again.
      {"same position", Dots(8, 8, {{5, 2}, {4, 3}, {3, 4}, {3, 5}, {5, 5}}),
       {0x06, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0x05, 0x01, 0x00, 0x00}},
      // The first component to end has the larger right column: a negative step.
      {"step back",
       Dots(12, 4, {{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {5, 3}}),
       {0x04, 0x09, 0x00, 0xFC, 0xFF, 0x01, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, row.page, 0, &compressed);
    ASSERT_EQ(compressed.code, IPW_OK) << row.name;
    Bytes expected = Header(row.page.width, row.page.height);
    expected.insert(expected.end(), row.body.begin(), row.body.end());
    EXPECT_EQ(compressed.Bytes(), expected) << row.name;
  }
}

TEST(TcStream, SizeEstimate) {
  struct Row {
    tctest::Page page;
    int32_t expected;
  };
  std::vector<std::pair<int32_t, int32_t>> many;
  for (int32_t i = 0; i < 800; ++i) many.emplace_back(i % 100, i / 100 * 2);
  const Row rows[] = {{Dots(10, 10, {}), 49}, {Dots(100, 16, many), 162}, {Dots(7, 7, {{6, 6}}), 49}};
  for (const Row& row : rows) {
    tctest::PlainContext context;
    PIXR* raster = tctest::RasterFromPage(&context.state, row.page);
    int32_t size = 0;
    EXPECT_EQ(tcGetBufferSize(&context.state, raster, &size), IPW_OK);
    EXPECT_EQ(size, row.expected);
    pixrDestroy(&context.state, &raster);
  }
  tctest::PlainContext context;
  int32_t size = -1;
  uint8_t row[64] = {};
  EXPECT_EQ(tcEstimateSize(&context.state, row, 64, 64, 8, 8, &size), IPW_ERR_DEPTH);
  EXPECT_EQ(size, 0);
}

TEST(TcStream, SmallBufferGrowsToTheSameStream) {
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  tctest::Page page = tctest::PageFromCommand(
      "pbmtext 'A busy page: many glyphs, many classes, many instances; 0123456789 !?'", dir.File("busy.pbm"));
  struct Row {
    int32_t initialCapacity;  // 0: the estimate
  };
  const Row rows[] = {{0}, {64}, {1 << 20}, {45}};
  Bytes reference;
  for (const Row& row : rows) {
    tctest::PlainContext context;
    tctest::Compressed compressed;
    tctest::CompressExact(&context.state, page, 0, &compressed, row.initialCapacity);
    ASSERT_EQ(compressed.code, IPW_OK) << row.initialCapacity;
    if (row.initialCapacity > 0 && row.initialCapacity < compressed.length) {
      // Grown by doubling, and the caller sees the new capacity.
      int32_t capacity = compressed.capacity;
      while (capacity > row.initialCapacity && capacity % 2 == 0) capacity /= 2;
      EXPECT_EQ(capacity, row.initialCapacity);
      EXPECT_GE(compressed.capacity, compressed.length);
    }
    if (reference.empty()) reference = compressed.Bytes();
    EXPECT_EQ(compressed.Bytes(), reference) << row.initialCapacity;
  }
  EXPECT_GT(reference.size(), 64u + 100u);
}

void* FailingRealloc(void*, size_t, int, void*) { return nullptr; }

TEST(TcStream, BufferThatCannotGrowGivesOverflow) {
  tctest::Page page = Dots(40, 40, {{1, 1}, {5, 5}, {9, 9}, {13, 13}, {17, 17}, {21, 21}, {25, 25}});
  IPWState state{};
  ipwStateInit(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FailingRealloc, nullptr,
               nullptr, nullptr, nullptr, 0, nullptr, nullptr, sizeof state);
  struct Row {
    int32_t capacity;
    int expected;
  };
  const Row rows[] = {{64, IPW_ERR_BUFFER_OVERFLOW}, {44, IPW_ERR_BUFFER_OVERFLOW}, {1024, IPW_OK}};
  for (const Row& row : rows) {
    tctest::Compressed compressed;
    tctest::CompressExact(&state, page, 0, &compressed, row.capacity);
    uint8_t* original = compressed.stream;
    EXPECT_EQ(compressed.code, row.expected) << row.capacity;
    EXPECT_EQ(compressed.stream, original);
    EXPECT_EQ(compressed.capacity, row.capacity);
  }
  Writer writer;
  writer.object->used = writer.object->capacity - 3;
  EXPECT_EQ(tcStreamReserve(writer.object, 3), IPW_OK);
  EXPECT_EQ(tcStreamReserve(writer.object, 4), IPW_ERR_BUFFER_OVERFLOW);  // rewriting: no caller pointers
  // Growth stops where the doubled capacity would pass 100 MB; nothing is reallocated.
  struct LimitRow {
    int32_t capacity;
    int expected;
  };
  const LimitRow limits[] = {{kTcStreamLimit / 2 + 1, IPW_ERR_BUFFER_OVERFLOW}, {kTcStreamLimit, IPW_ERR_BUFFER_OVERFLOW}};
  for (const LimitRow& limit : limits) {
    uint8_t* callerBuffer = writer.buffer;
    int32_t callerCapacity = limit.capacity;
    writer.object->callerBuffer = &callerBuffer;
    writer.object->callerCapacity = &callerCapacity;
    writer.object->capacity = limit.capacity;
    writer.object->used = limit.capacity - 1;
    EXPECT_EQ(tcStreamReserve(writer.object, 14), limit.expected) << limit.capacity;
    EXPECT_EQ(callerBuffer, writer.buffer);
    EXPECT_EQ(callerCapacity, limit.capacity);
  }
  writer.object->callerBuffer = nullptr;
  writer.object->callerCapacity = nullptr;
}

TEST(TcStream, CompressPageRefusals) {
  struct Row {
    std::string name;
    int32_t width, height, depth, frame;
    int expected;
  };
  const Row rows[] = {
      {"widest", kTcMaxPageSide, 2, 1, 32, IPW_OK},
      {"too wide", kTcMaxPageSide + 1, 2, 1, 32, IPW_ERR_PARAM},
      {"too tall", 3, kTcMaxPageSide + 1, 1, 32, IPW_ERR_PARAM},
      {"gray", 8, 8, 8, 32, IPW_ERR_PIXR_DEPTH},
      {"unframed", 8, 8, 1, 0, IPW_ERR_PIXR_FRAME},
  };
  for (const Row& row : rows) {
    tctest::PlainContext context;
    PIXR* raster = nullptr;
    ASSERT_EQ(pixrCreate(&context.state, row.width, row.height, row.depth, 0, 0, row.frame, &raster), IPW_OK);
    TcObject* object = nullptr;
    ASSERT_EQ(tcCreate(&context.state, &object), IPW_OK);
    uint8_t* stream = nullptr;
    int32_t capacity = 0, length = 0;
    EXPECT_EQ(tcCompressPage(&context.state, raster, object, &capacity, 1, 0, 0, &stream, &length), row.expected)
        << row.name;
    if (row.expected != IPW_OK) {
      EXPECT_EQ(stream, nullptr);
    }
    ipwFreeB(&context.state, stream);
    tcDestroy(&context.state, &object);
    pixrDestroy(&context.state, &raster);
  }
}

TEST(TcStream, ModeIsFixedByTheFirstPage) {
  tctest::PlainContext context;
  tctest::Page page = Dots(16, 16, {{3, 3}});
  tctest::Compressed compressed;
  tctest::CompressExact(&context.state, page, 0, &compressed);
  ASSERT_EQ(compressed.code, IPW_OK);
  PIXR* raster = tctest::RasterFromPage(&context.state, page);
  Bytes before = compressed.Bytes();
  int32_t length = 0;
  EXPECT_EQ(tcCompressPage(&context.state, raster, compressed.object, &compressed.capacity, 0, 1, 0,
                           &compressed.stream, &length),
            IPW_ERR_PARAM);
  EXPECT_EQ(Bytes(compressed.stream, compressed.stream + before.size()), before);
  // The key of the first page stays: a second exact page with key 1 still shares classes.
  EXPECT_EQ(tcCompressPage(&context.state, raster, compressed.object, &compressed.capacity, 1, 0, 1,
                           &compressed.stream, &length),
            IPW_OK);
  EXPECT_EQ(compressed.object->classCount, 1);
  EXPECT_EQ(compressed.object->totalInstances, 2);
  EXPECT_EQ(tcCompressPage(nullptr, raster, compressed.object, &compressed.capacity, 1, 0, 0, &compressed.stream,
                           &length),
            IPW_ERR_PARAM);
  pixrDestroy(&context.state, &raster);
}

TEST(TcStream, ReaderFollowsTheWriter) {
  struct Instance {
    int32_t x, y, classId;
  };
  using Sequence = std::vector<Instance>;
  const Sequence rows[] = {
      {},
      {{0, 0, 0}},
      {{5, 0, 1}, {5, 0, 2}, {5, 0, 3}, {2, 0, 4}},
      {{16000, 3, 200}, {10, 3, 40000}, {127, 16382, 127}, {128, 16382, 128}},
      {{3, 9, 0}, {300, 9, 0}, {0, 10, 7}, {16382, 200, 1 << 20}},
  };
  for (const Sequence& sequence : rows) {
    Writer writer;
    tcStreamPutHeader(writer.object);
    for (const Instance& instance : sequence) {
      ASSERT_EQ(tcStreamReserve(writer.object, 14), IPW_OK);
      tcStreamPutInstance(writer.object, instance.x, instance.y, instance.classId);
    }
    tcStreamPutByte(writer.object, 0);
    tcStreamPutByte(writer.object, 0);
    Bytes bytes = writer.Written();
    TcStreamReader reader;
    ASSERT_EQ(tcStreamOpen(&reader, bytes.data(), bytes.size()), IPW_OK);
    for (const Instance& instance : sequence) {
      int32_t x = -1, y = -1, classId = -1;
      bool done = true;
      ASSERT_EQ(tcStreamNext(&reader, &x, &y, &classId, &done), IPW_OK);
      ASSERT_FALSE(done);
      EXPECT_EQ(x, instance.x);
      EXPECT_EQ(y, instance.y);
      EXPECT_EQ(classId, instance.classId);
    }
    int32_t x, y, classId;
    bool done = false;
    EXPECT_EQ(tcStreamNext(&reader, &x, &y, &classId, &done), IPW_OK);
    EXPECT_TRUE(done);
    // Cut anywhere inside the body, the stream is refused, never over-read.
    for (size_t cut = kTcStreamHeaderSize; cut + 2 < bytes.size(); ++cut) {
      TcStreamReader partial;
      ASSERT_EQ(tcStreamOpen(&partial, bytes.data(), cut), IPW_OK);
      int code = IPW_OK;
      done = false;
      while (code == IPW_OK && !done) code = tcStreamNext(&partial, &x, &y, &classId, &done);
      EXPECT_EQ(code, IPW_ERR_PARAM) << "cut at " << cut;
    }
  }
}

TEST(TcStream, HeadersOfOtherVersions) {
  struct Row {
    Bytes start;
    size_t length;
    int expected;
  };
  const Row rows[] = {
      {{0x34, 0x25, 0x16, 0x07, 0x02, 0x00}, 46, IPW_OK},
      {{0x34, 0x25, 0x16, 0x07, 0x00, 0x00}, 46, IPW_OK},
      {{0x34, 0x25, 0x16, 0x07, 0x01, 0x00}, 16, IPW_OK},
      {{0x34, 0x25, 0x16, 0x07, 0x03, 0x00}, 46, IPW_ERR_PARAM},
      {{0x35, 0x25, 0x16, 0x07, 0x02, 0x00}, 46, IPW_ERR_PARAM},
      {{0x34, 0x25, 0x16, 0x07, 0x02, 0x00}, 20, IPW_ERR_PARAM},
  };
  for (const Row& row : rows) {
    Bytes bytes(row.length, 0);
    std::copy(row.start.begin(), row.start.end(), bytes.begin());
    TcStreamReader reader;
    EXPECT_EQ(tcStreamOpen(&reader, bytes.data(), bytes.size()), row.expected) << int(row.start[4]);
    if (row.expected != IPW_OK) continue;
    int32_t x, y, classId;
    bool done = false;
    EXPECT_EQ(tcStreamNext(&reader, &x, &y, &classId, &done), IPW_OK);
    EXPECT_TRUE(done);
  }
}

}  // namespace
