#include "jbig2/data_sink.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "jbig2/mq_coder.h"
#include "vek_test_support.h"

namespace {

using vektest::PieceSink;

std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

TEST(DataSink, PutcAndWriteAcrossWindows) {
  struct Row {
    unsigned seed;
    int maxPiece;
    size_t length;
    bool bytewise;
  };
  const Row rows[] = {{1, 1, 50, true}, {2, 7, 300, true}, {3, 7, 300, false}, {4, 3, 1, false}, {5, 64, 1000, false}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    PieceSink sink(row.seed, row.maxPiece, holder.state);
    std::vector<uint8_t> data = Sequence(row.length);
    if (row.bytewise) {
      for (uint8_t b : data) ASSERT_EQ(dsPutc(&sink.sink, b), 0);
    } else {
      int32_t written = -1;
      ASSERT_EQ(dsWrite(&sink.sink, int32_t(data.size()), data.data(), &written), 0);
      EXPECT_EQ(written, int32_t(data.size()));
    }
    EXPECT_EQ(sink.Bytes(), data) << row.seed;
    EXPECT_EQ(dsGetCount(&sink.sink), int32_t(data.size()));
    EXPECT_TRUE(holder.recorder.reports.empty());
  }
}

TEST(DataSink, FailuresStopAtTheLastByteAccepted) {
  struct Row {
    const char* label;
    bool noMoreData;
    int failCall;
    int expectedCode;
  };
  const Row rows[] = {{"no more-data", true, -1, 118}, {"more-data fails", false, 0, 2001}, {"second fails", false, 1, 2001}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    PieceSink sink(9, 5, holder.state);
    if (row.noMoreData) sink.sink.moreData = nullptr;
    sink.failMoreDataAfter = row.failCall;
    int32_t room = sink.sink.capacity;
    std::vector<uint8_t> data = Sequence(100);
    int32_t written = -1;
    EXPECT_EQ(dsWrite(&sink.sink, 100, data.data(), &written), row.expectedCode) << row.label;
    EXPECT_LT(written, 100) << row.label;
    EXPECT_EQ(sink.Bytes(), std::vector<uint8_t>(data.begin(), data.begin() + written)) << row.label;
    if (row.noMoreData) {
      EXPECT_EQ(written, room);
    }
    ASSERT_EQ(holder.recorder.reports.size(), 1u) << row.label;
    EXPECT_EQ(holder.recorder.reports[0].function, "dsWrite()");
    // The in-place write fails the same way once the window is full.
    holder.recorder.reports.clear();
    sink.failMoreDataAfter = sink.moreDataCalls;
    EXPECT_EQ(dsPutc(&sink.sink, 1), row.expectedCode) << row.label;
    EXPECT_EQ(holder.recorder.CountFunction("_dsPutc()"), 1) << row.label;
  }
}

TEST(DataSink, WindowWithoutRoomGives2003) {
  vektest::StateHolder holder;
  Jb2DataSink sink{};
  uint8_t byte;
  sink.buf = &byte;
  sink.capacity = 1;
  sink.bufpos = 1;
  sink.moreData = [](Jb2DataSink*) { return 0; };  // hands back the same full window
  sink.state = holder.state;
  EXPECT_EQ(dsPutc(&sink, 5), 2003);
  int32_t written = -1;
  EXPECT_EQ(dsWrite(&sink, 3, &byte, &written), 2003);
  EXPECT_EQ(written, 0);
}

// A hole reserved across windows, filled later, with the count excluding it.
TEST(DataSink, MarkAndFillAcrossWindows) {
  struct Row {
    unsigned seed;
    int maxPiece;
    int before;
    int holeSize;
  };
  const Row rows[] = {{1, 1, 0, 4}, {2, 3, 5, 4}, {3, 7, 11, 4}, {4, 2, 1, 1}, {5, 7, 0, 9}, {6, 4, 3, 0}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    PieceSink sink(row.seed, row.maxPiece, holder.state);
    std::vector<uint8_t> head = Sequence(size_t(row.before));
    std::vector<uint8_t> tail = {0xA1, 0xA2, 0xA3};
    std::vector<uint8_t> hole(size_t(row.holeSize));
    std::iota(hole.begin(), hole.end(), uint8_t(0xC0));
    int32_t written = 0;
    ASSERT_EQ(dsWrite(&sink.sink, int32_t(head.size()), head.data(), &written), 0);
    ASSERT_EQ(dsMark(&sink.sink, row.holeSize), 0);
    ASSERT_EQ(dsWrite(&sink.sink, 3, tail.data(), &written), 0);
    ASSERT_EQ(dsFillMark(&sink.sink, row.holeSize, hole.data()), 0);
    std::vector<uint8_t> expected = head;
    expected.insert(expected.end(), hole.begin(), hole.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(sink.Bytes(), expected) << row.seed;
    EXPECT_EQ(dsGetCount(&sink.sink), row.before + 3) << row.seed;
  }
}

TEST(DataSink, MarkStraddlingTwoWindows) {
  vektest::StateHolder holder;
  PieceSink sink(1, 1, holder.state);
  std::vector<uint8_t> first(6, 0), second(6, 0);
  sink.windows.clear();
  sink.windows.push_back(first);
  sink.sink.buf = sink.windows.back().data();
  sink.sink.capacity = 6;
  sink.sink.bufpos = 4;  // 2 bytes of room
  sink.maxPiece = 1;
  sink.sink.moreData = [](Jb2DataSink* s) {
    auto* self = static_cast<PieceSink*>(s->user);
    self->windows.emplace_back(6);
    s->buf = self->windows.back().data();
    s->capacity = 6;
    s->bufpos = 0;
    return 0;
  };
  ASSERT_EQ(dsMark(&sink.sink, 4), 0);
  EXPECT_EQ(sink.windows.size(), 2u);
  EXPECT_EQ(sink.sink.bufpos, 2);
  const uint8_t length[4] = {0x00, 0x00, 0x01, 0x2C};
  ASSERT_EQ(dsFillMark(&sink.sink, 4, length), 0);
  EXPECT_EQ(sink.windows[0][4], 0x00);
  EXPECT_EQ(sink.windows[0][5], 0x00);
  EXPECT_EQ(sink.windows[1][0], 0x01);
  EXPECT_EQ(sink.windows[1][1], 0x2C);
}

TEST(DataSink, MarkFailures) {
  struct Row {
    const char* label;
    bool noMark;
    bool failMark;
    bool noMoreData;
    int expected;
  };
  const Row rows[] = {{"no mark callback", true, false, false, 118},
                      {"mark fails", false, true, false, 2001},
                      {"reservation needs a window", false, false, true, 118}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    PieceSink sink(3, 2, holder.state);
    if (row.noMark) sink.sink.mark = nullptr;
    if (row.failMark) sink.sink.mark = [](Jb2DataSink*) { return 2001; };
    if (row.noMoreData) sink.sink.moreData = nullptr;
    EXPECT_EQ(dsMark(&sink.sink, 4), row.expected) << row.label;
    EXPECT_EQ(holder.recorder.CountFunction("dsMark()"), 1) << row.label;
  }
}

TEST(DataSink, CountHelpers) {
  Jb2DataSink sink{};
  sink.count = 17;
  dsAddCount(&sink, 5);
  EXPECT_EQ(dsGetCount(&sink), 22);
  EXPECT_EQ(dsResetCount(&sink), &sink);
  EXPECT_EQ(dsGetCount(&sink), 0);
}

// The MQ encoder over a sink of small windows gives the same stream as over one buffer.
TEST(DataSink, MqEncoderThroughSink) {
  for (unsigned seed : {1u, 2u, 3u}) {
    vektest::StateHolder holder;
    PieceSink sink(seed, 7, holder.state);
    std::vector<uint8_t> direct;
    MqEncoder viaSink, plain;
    dsStartMQEncoder(&sink.sink, &viaSink);
    mqeInit(&plain, [](uint8_t b, void* d) { static_cast<std::vector<uint8_t>*>(d)->push_back(b); return true; },
            &direct, nullptr);
    std::mt19937 rng(seed);
    uint8_t cxA[64] = {}, cxB[64] = {};
    for (int i = 0; i < 5000; ++i) {
      int cx = int(rng() % 64);
      int bit = int(rng() % 5 == 0);
      ASSERT_TRUE(mqeEncode(&viaSink, &cxA[cx], bit));
      ASSERT_TRUE(mqeEncode(&plain, &cxB[cx], bit));
    }
    ASSERT_EQ(dsFinalVekEncode_MQEncoder(&sink.sink, &viaSink), 0);
    ASSERT_TRUE(mqeFlush(&plain));
    EXPECT_EQ(sink.Bytes(), direct) << seed;
    EXPECT_EQ(dsGetCount(&sink.sink), int32_t(direct.size()));
  }
}

TEST(DataSink, MqFlushFailureGives2001) {
  vektest::StateHolder holder;
  PieceSink sink(1, 2, holder.state);
  sink.sink.bufpos = sink.sink.capacity;  // the first byte needs a window, which is refused
  sink.failMoreDataAfter = 0;
  MqEncoder e;
  dsStartMQEncoder(&sink.sink, &e);
  uint8_t cx = 0;
  bool ok = true;
  for (int i = 0; i < 8 && ok; ++i) ok = mqeEncode(&e, &cx, 1);
  EXPECT_EQ(dsFinalVekEncode_MQEncoder(&sink.sink, &e), 2001);
  EXPECT_EQ(holder.recorder.CountFunction("dsFinalVekEncode_MQEncoder()"), 1);
}

}  // namespace
