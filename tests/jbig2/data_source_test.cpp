#include "jbig2/data_source.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jbig2/mq_coder.h"
#include "vek_test_support.h"

namespace {

using vektest::PieceSource;

std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 1);
  return v;
}

TEST(DataSource, BlocksAcrossRefills) {
  struct Row {
    unsigned seed;
    int maxPiece;
    size_t available;
    int32_t request;
    int expectedCode;
  };
  const Row rows[] = {{1, 7, 20, 20, 0}, {2, 3, 9, 9, 0}, {3, 7, 100, 40, 0},
                      {4, 7, 10, 15, 2000}, {5, 1, 0, 1, 2000}, {6, 7, 5, 0, 0}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    std::vector<uint8_t> data = Sequence(row.available);
    PieceSource source(data, row.seed, row.maxPiece, holder.state);
    std::vector<uint8_t> out(size_t(row.request));
    int32_t count = -1;
    EXPECT_EQ(dsRead(&source.source, row.request, out.data(), &count), row.expectedCode) << row.seed;
    int32_t expectedCount = std::min<int32_t>(row.request, int32_t(row.available));
    EXPECT_EQ(count, expectedCount) << row.seed;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + count, data.begin())) << row.seed;
    EXPECT_EQ(holder.recorder.CountFunction("dsRead()"), row.expectedCode ? 1 : 0) << row.seed;
  }
}

TEST(DataSource, ByteReadsAndTheirFailures) {
  vektest::StateHolder holder;
  std::vector<uint8_t> data = Sequence(30);
  PieceSource source(data, 3, 7, holder.state);
  for (uint8_t expected : data) {
    uint8_t byte = 0;
    ASSERT_EQ(dsGetc(&source.source, &byte), 0);
    ASSERT_EQ(byte, expected);
  }
  uint8_t byte = 0;
  EXPECT_EQ(dsGetc(&source.source, &byte), 2000);
  EXPECT_EQ(holder.recorder.CountFunction("_dsGetc()"), 1);

  struct Row {
    const char* label;
    int (*refill)(Jb2DataSource*);
    int expected;
  };
  const Row rows[] = {{"no refill", nullptr, 118},
                      {"empty window", [](Jb2DataSource* s) { s->end = 0; s->readIndex = 0; return 0; }, 2003},
                      {"refill fails", [](Jb2DataSource*) { return 2005; }, 2005}};
  for (const Row& row : rows) {
    uint8_t none[1] = {0};
    Jb2DataSource empty{none, 0, 0, row.refill, nullptr, holder.state};
    EXPECT_EQ(dsGetc(&empty, &byte), row.expected) << row.label;
    int32_t count = -1;
    EXPECT_EQ(dsRead(&empty, 1, none, &count), row.expected) << row.label;
    EXPECT_EQ(count, 0) << row.label;
  }
}

bool Append(uint8_t byte, void* data) {
  static_cast<std::vector<uint8_t>*>(data)->push_back(byte);
  return true;
}

// An MQ-coded block between a header and a trailer, read through small windows: the decisions come
// back and the trailer is read right after the block's 0xFF 0xAC.
TEST(DataSource, MqBlockThenNextBytes) {
  struct Row {
    unsigned seed;
    int maxPiece;
    int decisions;
  };
  const Row rows[] = {{1, 1, 500}, {2, 2, 500}, {3, 7, 500}, {4, 7, 1}, {5, 64, 3000}, {6, 3, 0}};
  for (const Row& row : rows) {
    std::mt19937 rng(row.seed);
    std::vector<int> bits;
    for (int i = 0; i < row.decisions; ++i) bits.push_back(int(rng() % 4 == 0));
    std::vector<uint8_t> coded;
    MqEncoder e;
    mqeInit(&e, Append, &coded, nullptr);
    uint8_t cx[4] = {};
    for (size_t i = 0; i < bits.size(); ++i) ASSERT_TRUE(mqeEncode(&e, &cx[i % 4], bits[i]));
    ASSERT_TRUE(mqeFlush(&e));
    std::vector<uint8_t> stream = {0x01, 0x02, 0x03};
    stream.insert(stream.end(), coded.begin(), coded.end());
    const std::vector<uint8_t> trailer = {0x30, 0x31, 0x32, 0x33, 0x34};
    stream.insert(stream.end(), trailer.begin(), trailer.end());

    vektest::StateHolder holder;
    PieceSource source(stream, row.seed, row.maxPiece, holder.state);
    uint8_t header[3];
    int32_t count = 0;
    ASSERT_EQ(dsRead(&source.source, 3, header, &count), 0);
    MqDecoder d;
    dsStartMQDecoder(&source.source, &d);
    uint8_t dx[4] = {};
    for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(mqdDecode(&d, &dx[i % 4]), bits[i]) << row.seed << " " << i;
    ASSERT_EQ(dsFinalVekEncode_MQDecoder(&source.source, &d), 0) << row.seed;
    std::vector<uint8_t> after(trailer.size());
    ASSERT_EQ(dsRead(&source.source, int32_t(after.size()), after.data(), &count), 0) << row.seed;
    EXPECT_EQ(after, trailer) << row.seed;
  }
}

TEST(DataSource, TruncatedMqBlockHasNoEnd) {
  vektest::StateHolder holder;
  std::vector<uint8_t> stream = {0x84, 0xC7, 0x3B, 0xFC};
  PieceSource source(stream, 1, 2, holder.state);
  MqDecoder d;
  dsStartMQDecoder(&source.source, &d);
  uint8_t cx = 0;
  for (int i = 0; i < 200; ++i) mqdDecode(&d, &cx);
  EXPECT_EQ(dsFinalVekEncode_MQDecoder(&source.source, &d), 118);
  EXPECT_EQ(holder.recorder.CountFunction("dsFinalVekEncode_MQDecoder()"), 1);
  // The failed refill at the end of input was reported once by the MQ glue.
  EXPECT_EQ(holder.recorder.CountFunction("data_in()"), 1);
}

}  // namespace
