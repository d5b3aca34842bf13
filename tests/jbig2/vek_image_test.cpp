#include "image/vek_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vek_test_support.h"

namespace {

TEST(VekImage, NewGivesGeometryAndClearedArea) {
  struct Row {
    int tag;
    int32_t width, height;
    int32_t bytesPerRow;
    int storedType;
    size_t rowStep;  // bytes between row starts
  };
  const Row rows[] = {
      {100, 33, 3, 8, 100, 8},  {100, 32, 2, 4, 100, 4}, {100, 1, 1, 4, 100, 4},  {100, 0, 0, 0, 100, 0},
      {1, 10, 2, 4, 1, 10},     {3, 5, 2, 4, 3, 15},     {9, 2, 2, 4, 9, 24},      {4, 3, 1, 4, 4, 24},
      {8, 40, 2, 8, 8, 80},     {5, 7, 3, 4, 5, 7},      {7, 2, 2, 4, 7, 8},       {6, 1, 1, 4, 6, 4},
  };
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekImage* image = nullptr;
    ASSERT_EQ(VekImage_new(holder.state, row.tag, row.width, row.height, &image), 0) << row.tag;
    EXPECT_EQ(image->header.bytesPerRow, row.bytesPerRow) << row.tag;
    EXPECT_EQ(image->header.type, row.storedType);
    EXPECT_EQ(image->header.comment, nullptr);
    EXPECT_EQ(image->header.state, holder.state);
    for (int32_t r = 0; r < row.height; ++r) {
      auto* bytes = static_cast<uint8_t*>(VekImage_row(image, r));
      if (r > 0) {
        EXPECT_EQ(size_t(bytes - static_cast<uint8_t*>(VekImage_row(image, r - 1))), row.rowStep);
      }
      for (size_t i = 0; i < row.rowStep; ++i) EXPECT_EQ(bytes[i], 0) << row.tag;
    }
    EXPECT_EQ(VekImage_free(image), 0);
  }
}

TEST(VekImage, UnclearedTagIsStoredWithoutTheBit) {
  vektest::StateHolder holder;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(holder.state, 100 | 0x80, 70, 4, &image), 0);
  EXPECT_EQ(image->header.type, 100);
  EXPECT_EQ(image->header.bytesPerRow, 12);
  VekImage_free(image);
  ASSERT_EQ(VekImage_new(holder.state, 3 | 0x80, 4, 4, &image), 0);
  EXPECT_EQ(image->header.type, 3);
  VekImage_free(image);
}

TEST(VekImage, RefusedRequests) {
  struct Row {
    int tag;
    int32_t width, height;
    int expected;
    const char* firstReport;
  };
  const Row rows[] = {
      {0, 10, 10, 10004, "VekImage_newOffset"},     {10, 10, 10, 10004, "VekImage_newOffset"},
      {99, 10, 10, 10004, "VekImage_newOffset"},    {101, 10, 10, 10004, "VekImage_newOffset"},
      {0x101, 10, 10, 10004, "VekImage_newOffset"},  {0x80, 10, 10, 10004, "VekImage_newOffset"},
      {100, -1, 10, 2, "VekImage_newOffset"},        {1, 10, -5, 2, "VekImage_newOffset"},
      // Sizes past the run's budget, as hostile files give them.
      {100, 0x7FFFFFFF, 0x7FFFFFFF, 10005, "VekImage_newOffset"},
      {9, 0x7FFFFFFF, 0x7FFFFFFF, 10005, "VekImage_newOffset"},
      {4, 200000, 200000, 10005, "VekImage_newOffset"},
  };
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    size_t before = holder.state->bytesInUse;
    VekImage* image = nullptr;
    EXPECT_EQ(VekImage_new(holder.state, row.tag, row.width, row.height, &image), row.expected) << row.tag;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(holder.state->bytesInUse, before) << row.tag;
    ASSERT_EQ(holder.recorder.reports.size(), 2u) << row.tag;
    EXPECT_EQ(holder.recorder.reports[0].function, row.firstReport);
    EXPECT_EQ(holder.recorder.reports[1].function, "VekImage_new");
  }
}

TEST(VekImage, OriginsBiasTheRowTable) {
  vektest::StateHolder holder;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_newOffset(holder.state, 1, 4, 3, 10, 20, &image), 0);
  for (int32_t y = 20; y < 23; ++y)
    for (int32_t x = 10; x < 14; ++x) static_cast<uint8_t*>(VekImage_row(image, y))[x] = uint8_t(y * 16 + x);
  VekImage* copy = nullptr;
  ASSERT_EQ(VekImage_unp_Dup_(image, 0, &copy), 0);
  EXPECT_EQ(copy->header.xOrigin, 10);
  EXPECT_EQ(copy->header.yOrigin, 20);
  for (int32_t y = 20; y < 23; ++y)
    for (int32_t x = 10; x < 14; ++x) EXPECT_EQ(static_cast<uint8_t*>(VekImage_row(copy, y))[x], uint8_t(y * 16 + x));
  VekImage_free(copy);
  VekImage_free(image);
  EXPECT_TRUE(holder.recorder.reports.empty());
}

// A wrapped buffer of 4 words per row, width 70: the duplicate has rows of 3 words copied from each
// 16-byte step of the buffer; the buffer comes back untouched.
TEST(VekImage, WrapDupAndFreeWrapped) {
  vektest::StateHolder holder;
  std::vector<uint32_t> buffer(4 * 5);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint32_t(i * 0x01010101u);
  std::vector<uint32_t> original = buffer;
  VekImage* wrapped = nullptr;
  ASSERT_EQ(VekImage_wrap(holder.state, buffer.data(), 70, 5, 4, &wrapped), 0);
  EXPECT_EQ(wrapped->header.bytesPerRow, 16);
  EXPECT_EQ(wrapped->header.type, 100);
  VekImage* copy = nullptr;
  ASSERT_EQ(VekImage_unp_Dup_(wrapped, 0, &copy), 0);
  EXPECT_EQ(copy->header.bytesPerRow, 12);
  for (int32_t r = 0; r < 5; ++r)
    for (int w = 0; w < 3; ++w) EXPECT_EQ(VekImage_packedRow(copy, r)[w], buffer[size_t(r) * 4 + size_t(w)]);
  VekImage_free(copy);
  uint32_t* back = nullptr;
  EXPECT_EQ(VekImage_freeWrapped(wrapped, &back), 0);
  EXPECT_EQ(back, buffer.data());
  EXPECT_EQ(buffer, original);
  struct Row {
    int32_t width, wordsPerRow;
    int expected;
  };
  for (Row row : {Row{70, 2, 2}, Row{-1, 4, 2}, Row{0, 0, 0}}) {
    VekImage* image = nullptr;
    EXPECT_EQ(VekImage_wrap(holder.state, buffer.data(), row.width, 1, row.wordsPerRow, &image), row.expected);
    if (image) VekImage_freeWrapped(image, &back);
  }
}

TEST(VekImage, CommentsAndTypedDuplicates) {
  vektest::StateHolder holder;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(holder.state, 6, 3, 2, &image), 0);
  auto* first = static_cast<int32_t*>(VekImage_row(image, 0));
  first[2] = -123456;
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {{" abc\n", " abc\n"}, {"second", "second"}, {nullptr, nullptr}, {"", ""}};
  for (const Row& row : rows) {
    ASSERT_EQ(VekImage_unp_SetComment_(image, row.text), 0);
    if (row.expected) {
      ASSERT_NE(image->header.comment, nullptr);
      EXPECT_STREQ(image->header.comment, row.expected);
      EXPECT_NE(image->header.comment, row.text);
    } else {
      EXPECT_EQ(image->header.comment, nullptr);
    }
  }
  ASSERT_EQ(VekImage_unp_SetComment_(image, "kept"), 0);
  for (uint8_t copyComment : {uint8_t(0), uint8_t(1)}) {
    VekImage* copy = nullptr;
    ASSERT_EQ(VekImage_unp_Dup_(image, copyComment, &copy), 0);
    EXPECT_EQ(static_cast<int32_t*>(VekImage_row(copy, 0))[2], -123456);
    if (copyComment) {
      EXPECT_STREQ(copy->header.comment, "kept");
    } else {
      EXPECT_EQ(copy->header.comment, nullptr);
    }
    VekImage_free(copy);
  }
  VekImage_free(image);
}

TEST(VekImage, FreeOfBadTagIsRefused) {
  vektest::StateHolder holder;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(holder.state, 1, 3, 3, &image), 0);
  image->header.type = 42;
  EXPECT_EQ(VekImage_free(image), 10006);
  ASSERT_EQ(holder.recorder.reports.size(), 1u);
  EXPECT_EQ(holder.recorder.reports[0].message, "bad image tag");
  image->header.type = 1;
  EXPECT_EQ(VekImage_free(image), 0);
}

}  // namespace
