#include "image/image_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "image/vek_image.h"
#include "vek_test_support.h"

namespace {

// Runs a reader over the bytes that follow the magic.
VekImage* ReadBytes(VekState* state, VekImageReader reader, const std::string& bytes) {
  FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!in) in = fmemopen(nullptr, 1, "w+b");  // an empty input
  VekImage_Header* header = nullptr;
  VekImage* image = reader(state, in, &header);
  std::fclose(in);
  if (image) {
    EXPECT_EQ(header, &image->header);
  }
  return image;
}

// The pixel area row by row.
std::vector<uint8_t> Area(const VekImage* image) {
  std::vector<uint8_t> out;
  size_t rowBytes = size_t(image->header.width) * size_t(VekImage_elementSize(image->header.type));
  for (int32_t y = 0; y < image->header.height; ++y) {
    auto* row = static_cast<const uint8_t*>(VekImage_row(image, y));
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

struct ReadRow {
  const char* label;
  const char* magic;
  std::string input;
  bool ok;
  int32_t width, height;
  std::vector<uint8_t> pixels;
  std::string comment;
};

TEST(ImageReaders, TableOfInputs) {
  const std::string longComment(9000, 'c');
  const ReadRow rows[] = {
      {"ascii pgm max 15", "P2", "2 1\n15\n15 7\n", true, 2, 1, {255, 119}, ""},
      {"ascii pgm max 255", "P2", "3 1 255 0 128 255", true, 3, 1, {0, 128, 255}, ""},
      {"ascii ppm", "P3", "1 1\n3\n3 1 0\n", true, 1, 1, {255, 85, 0}, ""},
      {"ascii pbm", "P1", "3 2\n1 0 1\n0 1 0\n", true, 3, 2, {1, 0, 1, 0, 1, 0}, ""},
      {"ascii pbm packed digits", "P1", "3 1\n101", true, 3, 1, {1, 0, 1}, ""},
      {"raw pbm width 10 ignores the tail bits", "P4", std::string("10 1\n\xFF\xFF", 7), true, 10, 1,
       std::vector<uint8_t>(10, 1), ""},
      {"raw pbm bits", "P4", std::string("9 2\n\xA5\x80\x01\x00", 8), true, 9, 2,
       {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, ""},
      {"raw pgm", "P5", std::string("2 2\n255\n\x00\x10\x20\xFF", 12), true, 2, 2, {0, 0x10, 0x20, 0xFF}, ""},
      {"raw pgm max 3", "P5", std::string("2 1\n3\n\x01\x03", 8), true, 2, 1, {85, 255}, ""},
      {"raw ppm", "P6", std::string("1 1\n255\n\x01\x02\x03", 11), true, 1, 1, {1, 2, 3}, ""},
      {"comment", "P2", "# abc\n1 1\n255\n7\n", true, 1, 1, {7}, " abc\n"},
      {"comments between tokens", "P2", "1 #x\n 1 #y\n255 9", true, 1, 1, {9}, "x\ny\n"},
      {"long comment is cut", "P2", "#" + longComment + "\n1 1 255 1", true, 1, 1, {1}, std::string(8191, 'c')},
      {"12 at the end is a token", "P4", "0 12", true, 0, 12, {}, ""},
      {"digits then a letter", "P2", "12x 1 255 0", false, 0, 0, {}, ""},
      {"digits then a comment", "P2", "1#x\n1 255 0", false, 0, 0, {}, ""},
      {"letter where a token starts", "P5", "a 1 255", false, 0, 0, {}, ""},
      {"end before a token", "P2", "1", false, 0, 0, {}, ""},
      {"maximum 0", "P5", std::string("1 1 0\n\x00", 7), false, 0, 0, {}, ""},
      {"maximum 256", "P2", "1 1 256 3", false, 0, 0, {}, ""},
      {"ascii pbm bad sample", "P1", "2 1\n1 2", false, 0, 0, {}, ""},
      {"ascii pbm short", "P1", "2 1\n1", false, 0, 0, {}, ""},
      {"raw pgm short", "P5", std::string("2 2 255\n\x01\x02\x03", 11), false, 0, 0, {}, ""},
      {"raw pbm short", "P4", std::string("9 2\n\xFF\xFF\xFF", 7), false, 0, 0, {}, ""},
      {"width past the budget", "P5", "2000000000 2000000000 255\n", false, 0, 0, {}, ""},
      {"token past 32 bits", "P5", "99999999999 1 255\n", false, 0, 0, {}, ""},
      // Raw "Q" formats are big-endian in the file.
      {"float", "Q1", std::string("1 1\n\x3F\xC0\x00\x00", 8), true, 1, 1, {0x00, 0x00, 0xC0, 0x3F}, ""},
      {"double", "Q2", std::string("1 1\n\x40\x00\x00\x00\x00\x00\x00\x00", 12), true, 1, 1,
       {0, 0, 0, 0, 0, 0, 0x00, 0x40}, ""},
      {"int32", "Q3", std::string("1 1\n\xFF\xFF\xFF\xFE", 8), true, 1, 1, {0xFE, 0xFF, 0xFF, 0xFF}, ""},
      {"int16", "Q4", std::string("2 1\n\x01\x02\x80\x00", 8), true, 2, 1, {0x02, 0x01, 0x00, 0x80}, ""},
      {"float rgb", "Q5", std::string("1 1\n\x3F\x80\x00\x00\x40\x00\x00\x00\xC0\x00\x00\x00", 16), true, 1, 1,
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xC0}, ""},
      {"int16 short", "Q4", std::string("2 1\n\x01\x02\x80", 7), false, 0, 0, {}, ""},
  };
  for (const ReadRow& row : rows) {
    vektest::StateHolder holder;
    VekImageReader reader = VekImage_readerForMagic(row.magic);
    ASSERT_NE(reader, nullptr) << row.magic;
    size_t before = holder.state->bytesInUse;
    VekImage* image = ReadBytes(holder.state, reader, row.input);
    EXPECT_EQ(image != nullptr, row.ok) << row.label;
    if (!image) {
      EXPECT_EQ(holder.state->bytesInUse, before) << row.label;
      continue;
    }
    EXPECT_EQ(image->header.width, row.width) << row.label;
    EXPECT_EQ(image->header.height, row.height) << row.label;
    EXPECT_EQ(Area(image), row.pixels) << row.label;
    EXPECT_EQ(image->header.comment ? std::string(image->header.comment) : std::string(), row.comment) << row.label;
    VekImage_free(image);
  }
}

TEST(ImageReaders, TableByMagic) {
  const struct {
    const char* magic;
    int type;
  } rows[] = {{"P1", 5}, {"P2", 1}, {"P3", 3}, {"P4", 5}, {"P5", 1}, {"P6", 3},
              {"Q1", 2}, {"Q2", 4}, {"Q3", 6}, {"Q4", 8}, {"Q5", 9}};
  for (const auto& row : rows) {
    VekImageReader reader = VekImage_readerForMagic(row.magic);
    ASSERT_NE(reader, nullptr);
    vektest::StateHolder holder;
    VekImage* image = ReadBytes(holder.state, reader, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 ");
    if (image) {
      EXPECT_EQ(image->header.type, row.type) << row.magic;
      VekImage_free(image);
    }
  }
  for (const char* magic : {"P7", "Q6", "PF", "xx"}) EXPECT_EQ(VekImage_readerForMagic(magic), nullptr) << magic;
}

// Damaged inputs: a plausible header followed by random bytes, or random bytes alone. Every read
// ends in an image or null, and a null leaves nothing allocated.
TEST(ImageReaders, DamagedInputsEndCleanly) {
  std::mt19937 rng(99);
  const char* headers[] = {"", "3 2\n", "17 5 255\n", "8 8 15\n", "1 300 ", "40 1 1\n", "0 0 255 "};
  for (const VekImageReaderRow& row : kVekImageReaders) {
    for (int trial = 0; trial < 60; ++trial) {
      std::string input = headers[size_t(trial) % (sizeof headers / sizeof headers[0])];
      size_t extra = rng() % 64;
      for (size_t i = 0; i < extra; ++i) {
        // Mostly digits and spaces so the ASCII readers get far, then anything.
        unsigned pick = rng() % 4;
        input.push_back(pick == 0 ? char(rng()) : pick == 1 ? ' ' : char('0' + rng() % 10));
      }
      vektest::StateHolder holder;
      size_t before = holder.state->bytesInUse;
      VekImage* image = ReadBytes(holder.state, row.reader, input);
      if (image) {
        VekImage_free(image);
      }
      EXPECT_EQ(holder.state->bytesInUse, before) << row.magic << " trial " << trial;
    }
  }
}

// Files made by netpbm, read and written back raw, equal netpbm's own raw form at full depth.
TEST(ImageReaders, MatchNetpbm) {
  for (const char* tool : {"pbmmake", "pgmramp", "ppmpat", "pnmtoplainpnm", "pamdepth", "pnmtopnm", "pgmnoise",
                           "pgmtopbm", "cmp"})
    ZARVOL_REQUIRE_TOOL(tool);
  std::string driver = testsupport::BinDir() + "/jbig2-driver";
  ASSERT_TRUE(testsupport::FileExists(driver)) << driver;
  const struct {
    const char* label;
    const char* make;  // writes the source file to $F
  } rows[] = {
      {"pbmmake black", "pbmmake -black 13 5 > $F"},
      {"pbm noise raw", "pgmnoise -randomseed=5 37 9 | pgmtopbm -threshold -value 0.5 > $F"},
      {"pbm noise plain", "pgmnoise -randomseed=6 70 4 | pgmtopbm -threshold -value 0.5 | pnmtoplainpnm > $F"},
      {"pgm ramp raw", "pgmramp -lr 300 7 > $F"},
      {"pgm ramp plain", "pgmramp -lr 40 3 | pnmtoplainpnm > $F"},
      {"pgm depth 15", "pgmramp -lr 64 4 | pamdepth 15 > $F"},
      {"pgm depth 3 plain", "pgmramp -lr 20 2 | pamdepth 3 | pnmtoplainpnm > $F"},
      {"ppm pattern raw", "ppmpat -g2 -randomseed=3 33 17 > $F"},
      {"ppm pattern plain", "ppmpat -g2 -randomseed=4 9 5 | pnmtoplainpnm > $F"},
      {"ppm depth 15", "ppmpat -g2 -randomseed=8 21 6 | pamdepth 15 > $F"},
  };
  testsupport::TempDir dir;
  for (const auto& row : rows) {
    std::string source = dir.File("source.pnm");
    std::string make = std::string("F=") + source + "; " + row.make;
    auto made = testsupport::Run(make);
    ASSERT_EQ(made.status, 0) << row.label << ": " << made.output;
    auto ours = testsupport::Run(driver + " pnmread " + source + " " + dir.File("ours.pnm"));
    ASSERT_EQ(ours.status, 0) << row.label << ": " << ours.output;
    bool bilevel = std::string(row.label).rfind("pbm", 0) == 0;
    std::string reference = bilevel ? "pnmtopnm " + source : "pamdepth 255 " + source + " | pnmtopnm";
    auto ref = testsupport::Run(reference + " > " + dir.File("reference.pnm"));
    ASSERT_EQ(ref.status, 0) << row.label << ": " << ref.output;
    auto same = testsupport::Run("cmp " + dir.File("ours.pnm") + " " + dir.File("reference.pnm"));
    EXPECT_EQ(same.status, 0) << row.label << ": " << same.output;
  }
}

}  // namespace
