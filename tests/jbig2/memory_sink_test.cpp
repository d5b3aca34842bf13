#include "jbig2/memory_sink.h"

#include <gtest/gtest.h>

#include <vector>

#include "adt/vek_list.h"
#include "image/vek_image.h"
#include "jbig2/data_sink.h"
#include "vek_test_support.h"

namespace {

using vektest::CountingAllocator;
using vektest::Recorder;

std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + i / 256);
  return v;
}

// Gathers the handed-back buffers and frees them with their list.
std::vector<std::vector<uint8_t>> TakeBuffers(VekAdt_List* list, VekState* state) {
  std::vector<std::vector<uint8_t>> out;
  for (VekAdt_Node* n = list->head; n; n = n->next) {
    auto* record = static_cast<Jb2MemoryBuffer*>(n->data);
    out.emplace_back(record->buffer, record->buffer + record->length);
    vekFree(state, record->buffer);
    vekFree(state, record);
  }
  VekAdt_liFree(list);
  return out;
}

TEST(MemorySink, BuffersOfSixteenKilobytes) {
  struct Row {
    size_t bytes;
    std::vector<int32_t> lengths;
  };
  const Row rows[] = {{0, {0}}, {1, {1}}, {16384, {16384}}, {16385, {16384, 1}}, {40000, {16384, 16384, 7232}}};
  for (const Row& row : rows) {
    for (bool bytewise : {false, true}) {
      vektest::StateHolder holder;
      Jb2DataSink* sink = nullptr;
      ASSERT_EQ(jb2NewMemoryDataSink(holder.state, &sink), 0);
      std::vector<uint8_t> data = Sequence(row.bytes);
      if (bytewise) {
        for (uint8_t b : data) ASSERT_EQ(dsPutc(sink, b), 0);
      } else {
        int32_t written = 0;
        ASSERT_EQ(dsWrite(sink, int32_t(data.size()), data.data(), &written), 0);
      }
      EXPECT_EQ(dsGetCount(sink), int32_t(row.bytes));
      VekAdt_List* list = nullptr;
      ASSERT_EQ(jb2CloseMemoryDataSink(sink, &list), 0);
      auto buffers = TakeBuffers(list, holder.state);
      std::vector<int32_t> lengths;
      std::vector<uint8_t> joined;
      for (auto& b : buffers) {
        lengths.push_back(int32_t(b.size()));
        joined.insert(joined.end(), b.begin(), b.end());
      }
      EXPECT_EQ(lengths, row.lengths) << row.bytes;
      EXPECT_EQ(joined, data) << row.bytes;
    }
  }
}

// A 4-byte hole placed at offsets around the buffer boundary, filled after more data.
TEST(MemorySink, FillMarkAcrossBuffers) {
  const int32_t rows[] = {0, 100, 16380, 16381, 16382, 16383, 16384, 20000, 32766};
  for (int32_t before : rows) {
    vektest::StateHolder holder;
    Jb2DataSink* sink = nullptr;
    ASSERT_EQ(jb2NewMemoryDataSink(holder.state, &sink), 0);
    std::vector<uint8_t> head = Sequence(size_t(before));
    int32_t written = 0;
    ASSERT_EQ(dsWrite(sink, before, head.data(), &written), 0);
    ASSERT_EQ(dsMark(sink, 4), 0);
    std::vector<uint8_t> tail = Sequence(20000);
    ASSERT_EQ(dsWrite(sink, int32_t(tail.size()), tail.data(), &written), 0);
    const uint8_t hole[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(dsFillMark(sink, 4, hole), 0);
    VekAdt_List* list = nullptr;
    ASSERT_EQ(jb2CloseMemoryDataSink(sink, &list), 0);
    std::vector<uint8_t> joined;
    for (auto& b : TakeBuffers(list, holder.state)) joined.insert(joined.end(), b.begin(), b.end());
    std::vector<uint8_t> expected = head;
    expected.insert(expected.end(), hole, hole + 4);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(joined, expected) << before;
  }
}

TEST(MemorySink, FillPastTheWrittenBytesIsRefused) {
  vektest::StateHolder holder;
  Jb2DataSink* sink = nullptr;
  ASSERT_EQ(jb2NewMemoryDataSink(holder.state, &sink), 0);
  ASSERT_EQ(dsMark(sink, 2), 0);
  const uint8_t bytes[8] = {};
  EXPECT_EQ(dsFillMark(sink, 8, bytes), 7);
  VekAdt_List* list = nullptr;
  ASSERT_EQ(jb2CloseMemoryDataSink(sink, &list), 0);
  TakeBuffers(list, holder.state);
}

// Making, filling past two buffers and closing a sink, and a packed image, under an allocator that
// fails its Nth call: one code, one chain of reports, nothing leaked.
TEST(MemorySink, AllocatorFailingItsNthCall) {
  for (int failAt = 1; failAt <= 20; ++failAt) {
    CountingAllocator::Reset(failAt);
    Recorder recorder;
    VekState* state = nullptr;
    int code = Vek_InitVekState(&state, CountingAllocator::Funcs(), nullptr, &recorder, Recorder::Callback, 0, 0);
    if (code == 0) {
      Jb2DataSink* sink = nullptr;
      code = jb2NewMemoryDataSink(state, &sink);
      if (code == 0) {
        std::vector<uint8_t> data = Sequence(40000);
        int32_t written = 0;
        code = dsWrite(sink, int32_t(data.size()), data.data(), &written);
        VekAdt_List* list = nullptr;
        int closeCode = jb2CloseMemoryDataSink(sink, &list);
        if (code == 0) code = closeCode;
        if (list) TakeBuffers(list, state);
      }
      if (code == 0) {
        VekImage* image = nullptr;
        code = VekImage_new(state, VEK_IMAGE_PACKED, 100, 50, &image);
        if (code == 0) VekImage_free(image);
      }
      Vek_FreeVekState(&state);
    }
    EXPECT_EQ(CountingAllocator::live, 0) << failAt;
    if (failAt <= CountingAllocator::calls) {
      EXPECT_TRUE(code == 1 || code == 10005) << failAt << " " << code;
      EXPECT_TRUE(recorder.OneChain()) << failAt;
    } else {
      EXPECT_EQ(code, 0) << failAt;
    }
  }
}

}  // namespace
