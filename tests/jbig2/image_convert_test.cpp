#include "image/image_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "image/vek_image.h"
#include "vek_test_support.h"

namespace {

TEST(ImageConvert, FiftySixCells) {
  int cells = 0;
  for (int from = 0; from <= 9; ++from)
    for (int to = 0; to <= 9; ++to) {
      bool expected = from != to && from != 0 && to != 0 && from != 7 && to != 7;
      EXPECT_EQ(VekImage_convertCell(from, to) != nullptr, expected) << from << "->" << to;
      cells += VekImage_convertCell(from, to) != nullptr;
    }
  EXPECT_EQ(cells, 56);
  const VekConvertCell* grayToFloat = VekImage_convertCell(1, 2);
  EXPECT_EQ(grayToFloat->flag, 1);
  EXPECT_EQ(grayToFloat->scale, 1.0);
  EXPECT_EQ(grayToFloat->offset, 0.0);
  const VekConvertCell* bilevelToGray = VekImage_convertCell(5, 1);
  EXPECT_EQ(bilevelToGray->scale, -255.0);
  EXPECT_EQ(bilevelToGray->offset, 255.0);
  EXPECT_EQ(VekImage_convertCell(2, 1)->flag, 0);
  EXPECT_EQ(VekImage_convertCell(-1, 1), nullptr);
  EXPECT_EQ(VekImage_convertCell(1, 10), nullptr);
}

// One pixel per row: the source element as doubles per channel, the target element expected.
struct ConvertRow {
  int from, to;
  std::vector<double> in;
  std::vector<double> expected;
};

void Store(VekImage* image, const std::vector<double>& v) {
  auto* p = static_cast<uint8_t*>(VekImage_row(image, 0));
  switch (image->header.type) {
    case 1: case 5: p[0] = uint8_t(v[0]); break;
    case 3: for (int k = 0; k < 3; ++k) p[k] = uint8_t(v[size_t(k)]); break;
    case 2: { float f = float(v[0]); std::memcpy(p, &f, 4); break; }
    case 4: std::memcpy(p, &v[0], 8); break;
    case 6: { int32_t i = int32_t(v[0]); std::memcpy(p, &i, 4); break; }
    case 8: { int16_t i = int16_t(v[0]); std::memcpy(p, &i, 2); break; }
    case 9: for (int k = 0; k < 3; ++k) { float f = float(v[size_t(k)]); std::memcpy(p + 4 * k, &f, 4); } break;
  }
}

std::vector<double> LoadAll(const VekImage* image) {
  auto* p = static_cast<const uint8_t*>(VekImage_row(image, 0));
  switch (image->header.type) {
    case 1: case 5: return {double(p[0])};
    case 3: return {double(p[0]), double(p[1]), double(p[2])};
    case 2: { float f; std::memcpy(&f, p, 4); return {f}; }
    case 4: { double d; std::memcpy(&d, p, 8); return {d}; }
    case 6: { int32_t i; std::memcpy(&i, p, 4); return {double(i)}; }
    case 8: { int16_t i; std::memcpy(&i, p, 2); return {double(i)}; }
    case 9: {
      std::vector<double> out;
      for (int k = 0; k < 3; ++k) { float f; std::memcpy(&f, p + 4 * k, 4); out.push_back(f); }
      return out;
    }
  }
  return {};
}

TEST(ImageConvert, PixelRules) {
  const ConvertRow rows[] = {
      {3, 1, {255, 0, 0}, {76}},          {3, 1, {0, 255, 0}, {149}},        {3, 1, {255, 255, 255}, {255}},
      {3, 2, {0, 0, 255}, {float(0.114 * 255)}}, {3, 4, {10, 20, 30}, {0.299 * 10 + 0.587 * 20 + 0.114 * 30}},
      {3, 5, {0, 0, 0}, {1}},             {3, 5, {0, 0, 1}, {0}},            {3, 9, {1, 2, 3}, {1, 2, 3}},
      {3, 6, {255, 0, 0}, {76}},          {3, 8, {255, 255, 255}, {255}},
      {1, 2, {200}, {200}},               {1, 3, {17}, {17, 17, 17}},        {1, 5, {0}, {1}},
      {1, 5, {1}, {0}},                   {1, 6, {255}, {255}},              {1, 8, {128}, {128}},
      {1, 9, {3}, {3, 3, 3}},             {1, 4, {9}, {9}},
      {5, 1, {1}, {0}},                   {5, 1, {0}, {255}},                {5, 2, {1}, {1}},
      {5, 2, {0}, {0}},                   {5, 3, {1}, {0, 0, 0}},            {5, 3, {0}, {255, 255, 255}},
      {5, 4, {1}, {1}},                   {5, 6, {0}, {255}},                {5, 8, {1}, {0}},
      {5, 9, {0}, {255, 255, 255}},
      {2, 1, {12.9}, {12}},               {2, 1, {300.5}, {44}},             {2, 1, {-1.5}, {255}},
      {2, 3, {7.7}, {7, 7, 7}},           {2, 4, {0.25}, {0.25}},            {2, 5, {0.0}, {0}},
      {2, 5, {-0.5}, {1}},                {2, 6, {-7.9}, {-7}},              {2, 8, {70000.0}, {70000 - 65536}},
      {2, 9, {1.5}, {1.5, 1.5, 1.5}},     {2, 6, {1e20}, {2147483647}},      {2, 6, {NAN}, {0}},
      {4, 1, {511.0}, {255}},             {4, 2, {0.1}, {float(0.1)}},       {4, 3, {65.2}, {65, 65, 65}},
      {4, 5, {3.0}, {1}},                 {4, 6, {-2.5}, {-2}},              {4, 8, {-1.0}, {-1}},
      {4, 9, {257.9}, {1, 1, 1}},         {4, 9, {-1.0}, {255, 255, 255}},
      {6, 1, {258}, {2}},                 {6, 2, {16777217}, {16777216}},    {6, 3, {-1}, {255, 255, 255}},
      {6, 4, {-5}, {-5}},                 {6, 5, {0}, {1}},                  {6, 5, {7}, {0}},
      {6, 8, {65537}, {1}},               {6, 9, {511}, {255, 255, 255}},
      {8, 1, {-1}, {255}},                {8, 2, {-300}, {-300}},            {8, 3, {256}, {0, 0, 0}},
      {8, 4, {32767}, {32767}},           {8, 5, {0}, {1}},                  {8, 6, {-32768}, {-32768}},
      {8, 9, {-2}, {-2, -2, -2}},
      {9, 1, {255, 0, 0}, {76}},          {9, 2, {1, 1, 1}, {float(0.299 + 0.587 + 0.114)}},
      {9, 3, {1.9, 300, -1}, {1, 44, 255}},                                  {9, 4, {0, 0, 10}, {1.14}},
      {9, 5, {0, 0, 0}, {1}},             {9, 5, {0, 0.5, 0}, {0}},          {9, 6, {0, 100, 0}, {58}},
      {9, 8, {0, 0, 100}, {11}},
  };
  for (const ConvertRow& row : rows) {
    vektest::StateHolder holder;
    VekImage* source = nullptr;
    ASSERT_EQ(VekImage_new(holder.state, row.from, 1, 1, &source), 0);
    Store(source, row.in);
    VekImage* target = VekImage_convert(source, row.to);
    ASSERT_NE(target, nullptr) << row.from << "->" << row.to;
    EXPECT_EQ(target->header.type, row.to);
    std::vector<double> got = LoadAll(target);
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], row.expected[k], 1e-6) << row.from << "->" << row.to;
    VekImage_free(target);
    VekImage_free(source);
  }
}

TEST(ImageConvert, BilevelThroughGrayAndBack) {
  vektest::StateHolder holder;
  VekImage* bilevel = nullptr;
  ASSERT_EQ(VekImage_newOffset(holder.state, 5, 7, 3, 2, 5, &bilevel), 0);
  for (int32_t y = 5; y < 8; ++y)
    for (int32_t x = 2; x < 9; ++x) static_cast<uint8_t*>(VekImage_row(bilevel, y))[x] = uint8_t((x * y) % 3 == 0);
  VekImage* gray = VekImage_convert(bilevel, 1);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->header.xOrigin, 2);
  EXPECT_EQ(gray->header.yOrigin, 5);
  VekImage* back = VekImage_convert(gray, 5);
  ASSERT_NE(back, nullptr);
  for (int32_t y = 5; y < 8; ++y)
    for (int32_t x = 2; x < 9; ++x) {
      uint8_t pixel = static_cast<uint8_t*>(VekImage_row(bilevel, y))[x];
      EXPECT_EQ(static_cast<uint8_t*>(VekImage_row(gray, y))[x], pixel ? 0 : 255);
      EXPECT_EQ(static_cast<uint8_t*>(VekImage_row(back, y))[x], pixel);
    }
  VekImage_free(back);
  VekImage_free(gray);
  VekImage_free(bilevel);
}

TEST(ImageConvert, RefusedPairs) {
  vektest::StateHolder holder;
  VekImage* image = nullptr;
  ASSERT_EQ(VekImage_new(holder.state, 1, 2, 2, &image), 0);
  for (int to : {0, 1, 7, 10, 100}) EXPECT_EQ(VekImage_convert(image, to), nullptr) << to;
  VekImage_free(image);
  EXPECT_EQ(VekImage_convert(nullptr, 1), nullptr);
}

// RGB to gray against ppmtopgm, which rounds where the converter truncates: at most 1 apart.
TEST(ImageConvert, GrayWithinOneOfNetpbm) {
  for (const char* tool : {"ppmpat", "ppmtopgm"}) ZARVOL_REQUIRE_TOOL(tool);
  std::string driver = testsupport::BinDir() + "/jbig2-driver";
  ASSERT_TRUE(testsupport::FileExists(driver)) << driver;
  testsupport::TempDir dir;
  for (const char* pattern : {"-g2", "-camo", "-anticamo"}) {
    auto made = testsupport::Run(std::string("ppmpat ") + pattern + " -randomseed=11 40 30 > " + dir.File("in.ppm") +
                                 " && ppmtopgm " + dir.File("in.ppm") + " > " + dir.File("reference.pgm"));
    ASSERT_EQ(made.status, 0) << made.output;
    auto ours = testsupport::Run(driver + " pnmconvert " + dir.File("in.ppm") + " 1 " + dir.File("ours.pgm"));
    ASSERT_EQ(ours.status, 0) << ours.output;
    std::vector<uint8_t> a = testsupport::ReadFileBytes(dir.File("ours.pgm"));
    std::vector<uint8_t> b = testsupport::ReadFileBytes(dir.File("reference.pgm"));
    ASSERT_EQ(a.size(), b.size()) << pattern;
    size_t pixels = 40 * 30;
    int worst = 0;
    for (size_t i = a.size() - pixels; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 1) << pattern;
  }
}

}  // namespace
