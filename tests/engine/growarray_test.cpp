/*
 * Pins how a growable array sizes itself, refuses indexes and handles the references its elements
 * hold. The fixture points the global log hook at a vector of its own for each test, so a test can
 * compare the messages as well as the thrown code. An index can be refused by its value or by the
 * byte size it would need, and both refusals must leave the old block and its contents in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/growarray.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

std::vector<std::string>* g_log = nullptr;
int CaptureLog(const char* text) {
  // With no target set the text is dropped, so the hook may be called outside a test.
  if (g_log) g_log->push_back(text);
  return 0;
}

class GrowArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    g_hooks.log = CaptureLog;
  }
  void TearDown() override {
    g_hooks.log = nullptr;
    g_log = nullptr;
  }
  std::vector<std::string> log_;
};

int CodeOfAt(GROWARRAY<uint8_t>& array, int64_t index) {
  try {
    // Writes through the returned reference, so an accepted index must also be backed by memory.
    array.At(index) = 1;
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

// The new capacity is the larger of index + 1 and twice the old one. From 6, index 7 gives max(8,
// 12) = 12 and index 20 gives max(21, 12) = 21, while index 3 already fits.
TEST_F(GrowArrayTest, GrowthRule) {
  struct Row {
    std::vector<int64_t> indexes;  // indexed in turn
    uint32_t capacity;
  };
  const std::vector<Row> rows = {
      {{5}, 6},          {{5, 7}, 12},     {{5, 20}, 21},   {{5, 3}, 6},
      {{0}, 1},          {{0, 1, 2, 3}, 4}, {{5, 11}, 12},  {{5, 12}, 13},
  };
  for (const auto& row : rows) {
    GROWARRAY<int32_t> array;
    for (int64_t index : row.indexes) array.At(index) = static_cast<int32_t>(index) + 100;
    EXPECT_EQ(array.maxidx, row.capacity) << row.indexes.back();
    for (uint32_t i = 0; i < array.maxidx; ++i) {
      bool set = false;
      for (int64_t index : row.indexes) set |= index == i;
      EXPECT_EQ(array.ptr[i], set ? static_cast<int32_t>(i) + 100 : 0) << i;  // new elements are zero
    }
  }
}

TEST_F(GrowArrayTest, Limits) {
  struct Row {
    int64_t index;
    int code;
    const char* log;
  };
  // The expected number in the log matches the low 32 bits of the index, which is why INT64_MIN
  // shows as 0.
  const std::vector<Row> rows = {
      {0x3FFFFFFF, 0, nullptr},
      {0x40000000, LIMITCHECK, "Bogus index: 1073741824, maxidx: 6\n"},
      {-1, LIMITCHECK, "Bogus index: -1, maxidx: 6\n"},
      {INT64_MIN, LIMITCHECK, "Bogus index: 0, maxidx: 6\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    log_.clear();
    GROWARRAY<uint8_t> array;  // bytes: the last index is a 1 GiB block, within the size bound
    array.At(5) = 1;
    EXPECT_EQ(CodeOfAt(array, row.index), row.code);
    if (row.log) {
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_EQ(log_[0], row.log);
      EXPECT_EQ(array.maxidx, 6u);
      EXPECT_EQ(array.ptr[5], 1);
    } else {
      EXPECT_TRUE(log_.empty());
    }
  }
}

TEST_F(GrowArrayTest, HugeBlocksEndInLimitcheck) {
  // 0x3FFFFFFF values would be 24 GiB: refused by size, not attempted.
  GROWARRAY<PDFOBJ> values;
  values.At(3).SetInt(3);
  try {
    values.At(0x3FFFFFFF);
    FAIL() << "no LIMITCHECK";
  } catch (ZARVOL_RETURN_CODE code) {
    EXPECT_EQ(code, LIMITCHECK);
  }
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Out of memory\n");
  EXPECT_EQ(values.maxidx, 4u);
  EXPECT_EQ(values.ptr[3].u.integer, 3);
}

TEST_F(GrowArrayTest, ObjectFormMovesAndReleases) {
  PDFOBJ s;
  s.InitString("kept");
  {
    GROWARRAY<PDFOBJ> values;
    values.At(0) = s;
    values.At(1) = s;
    EXPECT_EQ(s.u.string->refs, 3u);
    values.At(1000).SetInt(9);  // growth moves: no reference changes
    EXPECT_EQ(s.u.string->refs, 3u);
    EXPECT_EQ(values.ptr[0].u.string, s.u.string);
    EXPECT_EQ(values.ptr[999].type, OBJ_NULL);
    values.Free();
    EXPECT_EQ(values.ptr, nullptr);
    EXPECT_EQ(values.maxidx, 0u);
    EXPECT_EQ(s.u.string->refs, 1u);
    // Raises the count to 2 again, so the final check proves the destructor's release.
    values.At(2) = s;  // usable after Free
  }
  EXPECT_EQ(s.u.string->refs, 1u);  // the destructor frees too
}

struct Record {
  int a;
  double b;
  void* c;
};

TEST_F(GrowArrayTest, PlainRecordsAreZeroFilled) {
  GROWARRAY<Record> records;
  records.At(2) = {1, 2.0, &records};
  // Grows from 3 to 51, so record 2 must be carried over and record 49 has never been written.
  records.At(50).a = 5;
  EXPECT_EQ(records.maxidx, 51u);
  EXPECT_EQ(records.ptr[2].a, 1);
  EXPECT_EQ(records.ptr[2].c, &records);
  EXPECT_EQ(records.ptr[49].a, 0);
  EXPECT_EQ(records.ptr[49].b, 0.0);
  EXPECT_EQ(records.ptr[49].c, nullptr);
  GROWARRAY<uint8_t> bytes;
  uint8_t* grown = &bytes.Grow(9);
  EXPECT_EQ(grown, &bytes.ptr[9]);
  EXPECT_EQ(bytes.maxidx, 10u);
}

}  // namespace
