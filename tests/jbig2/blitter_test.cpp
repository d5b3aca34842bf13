#include "image/blitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "image/vek_image.h"
#include "vek_test_support.h"

namespace {

// A bitmap as the test sees it: one bool per pixel.
struct Pixels {
  int width = 0, height = 0;
  std::vector<bool> bits;
  bool at(int x, int y) const { return bits[size_t(y) * size_t(width) + size_t(x)]; }
};

Pixels RandomPixels(std::mt19937& rng, int width, int height, int percent) {
  Pixels p{width, height, std::vector<bool>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < p.bits.size(); ++i) p.bits[i] = int(rng() % 100) < percent;
  return p;
}

VekImage* ToImage(VekState* state, const Pixels& p) {
  VekImage* image = nullptr;
  EXPECT_EQ(VekImage_new(state, VEK_IMAGE_PACKED, p.width, p.height, &image), 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)) VekImage_packedRow(image, y)[x / 32] |= 0x80000000u >> (x % 32);
  return image;
}

// The image's pixels, and a check that its padding bits stayed 0.
Pixels FromImage(const VekImage* image) {
  Pixels p{image->header.width, image->header.height, {}};
  for (int y = 0; y < p.height; ++y) {
    const uint32_t* row = VekImage_packedRow(image, y);
    for (int x = 0; x < p.width; ++x) p.bits.push_back((row[x / 32] >> (31 - x % 32)) & 1);
    for (int x = p.width; x < VekImage_wordsPerRow(image) * 32; ++x) EXPECT_EQ((row[x / 32] >> (31 - x % 32)) & 1, 0u);
  }
  return p;
}

bool Combine(int op, bool s, bool d) { return (op >> (2 * int(s) + int(d))) & 1; }

// The model: every source pixel that lands inside the destination, combined by the truth table.
Pixels ModelBlit(const Pixels& dest, const Pixels& src, int x, int y, int op) {
  Pixels out = dest;
  for (int sy = 0; sy < src.height; ++sy)
    for (int sx = 0; sx < src.width; ++sx) {
      int dx = x + sx, dy = y + sy;
      if (dx < 0 || dy < 0 || dx >= dest.width || dy >= dest.height) continue;
      size_t i = size_t(dy) * size_t(dest.width) + size_t(dx);
      out.bits[i] = Combine(op, src.at(sx, sy), dest.at(dx, dy));
    }
  return out;
}

const int kOps[5] = {VEK_BLIT_OR, VEK_BLIT_AND, VEK_BLIT_XOR, VEK_BLIT_XNOR, VEK_BLIT_REPLACE};

TEST(Blitter, CombinationOperatorTable) {
  const int expected[5] = {14, 8, 6, 9, 12};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(jb2CombOpToBlitOp[i], expected[i]);
}

// Seeded geometries over all five operators against the model: widths around word sizes, sources
// placed inside, straddling every edge, and wholly outside.
TEST(Blitter, PackedOpMatchesModel) {
  std::mt19937 rng(2024);
  const int widths[] = {1, 5, 31, 32, 33, 63, 64, 65, 95, 100};
  int cases = 0;
  for (int destWidth : widths) {
    for (int srcWidth : widths) {
      for (int trial = 0; trial < 6; ++trial) {
        int destHeight = 1 + int(rng() % 9);
        int srcHeight = 1 + int(rng() % 9);
        int x = int(rng() % unsigned(destWidth + srcWidth + 20)) - srcWidth - 10;
        int y = int(rng() % unsigned(destHeight + srcHeight + 4)) - srcHeight - 2;
        int op = kOps[rng() % 5];
        vektest::StateHolder holder;
        Pixels dest = RandomPixels(rng, destWidth, destHeight, 50);
        Pixels src = RandomPixels(rng, srcWidth, srcHeight, 50);
        VekImage* d = ToImage(holder.state, dest);
        VekImage* s = ToImage(holder.state, src);
        ASSERT_EQ(VekBlat_blitPackedOp(d, s, x, y, op), 0);
        Pixels got = FromImage(d);
        EXPECT_EQ(got.bits, ModelBlit(dest, src, x, y, op).bits)
            << "dest " << destWidth << "x" << destHeight << " src " << srcWidth << "x" << srcHeight << " at " << x
            << "," << y << " op " << op;
        VekImage_free(s);
        VekImage_free(d);
        ++cases;
      }
    }
  }
  EXPECT_EQ(cases, 600);
}

// The raw-row entry points with a clip rectangle inside the destination, and a source whose rows are
// wider than the rectangle (a wrapped buffer): nothing outside the clip rectangle changes.
TEST(Blitter, ClippedRawBlitsStayInsideTheClip) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    int op = kOps[rng() % 5];
    int destWidth = 1 + int(rng() % 100), destHeight = 1 + int(rng() % 8);
    int srcWidth = 1 + int(rng() % 100), srcHeight = 1 + int(rng() % 8);
    int extraWords = int(rng() % 3);
    int cx0 = int(rng() % unsigned(destWidth)), cy0 = int(rng() % unsigned(destHeight));
    int cx1 = cx0 + 1 + int(rng() % unsigned(destWidth - cx0)), cy1 = cy0 + 1 + int(rng() % unsigned(destHeight - cy0));
    int x = int(rng() % unsigned(destWidth + srcWidth)) - srcWidth;
    int y = int(rng() % unsigned(destHeight + srcHeight)) - srcHeight;
    Pixels dest = RandomPixels(rng, destWidth, destHeight, 40);
    Pixels src = RandomPixels(rng, srcWidth, srcHeight, 60);
    vektest::StateHolder holder;
    VekImage* d = ToImage(holder.state, dest);
    int srcWords = (srcWidth + 31) / 32 + extraWords;
    // The source rows carry garbage in their extra words, as a framed buffer would.
    std::vector<uint32_t> wide(size_t(srcWords) * size_t(srcHeight), 0xFFFFFFFFu);
    for (int r = 0; r < srcHeight; ++r) {
      for (int w = 0; w < (srcWidth + 31) / 32; ++w) wide[size_t(r * srcWords + w)] = 0;
      for (int c = 0; c < srcWidth; ++c)
        if (src.at(c, r)) wide[size_t(r * srcWords + c / 32)] |= 0x80000000u >> (c % 32);
    }
    VekBlat_blitOp(VekImage_packedRow(d, 0), VekImage_wordsPerRow(d), cx0, cy0, cx1, cy1, wide.data(), srcWords,
                   srcWidth, srcHeight, x, y, op, holder.state);
    Pixels expected = dest;
    for (int sy = 0; sy < srcHeight; ++sy)
      for (int sx = 0; sx < srcWidth; ++sx) {
        int dx = x + sx, dy = y + sy;
        if (dx < cx0 || dy < cy0 || dx >= cx1 || dy >= cy1) continue;
        size_t i = size_t(dy) * size_t(destWidth) + size_t(dx);
        expected.bits[i] = Combine(op, src.at(sx, sy), dest.at(dx, dy));
      }
    EXPECT_EQ(FromImage(d).bits, expected.bits) << "trial " << trial;
    VekImage_free(d);
  }
}

TEST(Blitter, EdgeCases) {
  struct Row {
    const char* label;
    int destWidth, srcWidth;
    int x;
    int op;
    bool srcBlack, destBlack;
    std::vector<uint32_t> expectedRow;
  };
  const Row rows[] = {
      {"x = -5 draws columns 5..9 at 0..4", 40, 10, -5, VEK_BLIT_OR, true, false, {0xF8000000u, 0}},
      {"1 px at 31", 64, 1, 31, VEK_BLIT_OR, true, false, {0x00000001u, 0}},
      {"1 px at 32", 64, 1, 32, VEK_BLIT_OR, true, false, {0, 0x80000000u}},
      {"replace keeps outside", 64, 8, 4, VEK_BLIT_REPLACE, false, true, {0xF00FFFFFu, 0xFFFFFFFFu}},
      {"xnor white on white", 64, 8, 28, VEK_BLIT_XNOR, false, false, {0x0000000Fu, 0xF0000000u}},
      {"wholly right", 64, 8, 64, VEK_BLIT_OR, true, false, {0, 0}},
      {"wholly left", 64, 8, -8, VEK_BLIT_OR, true, false, {0, 0}},
      {"and of white", 40, 4, 0, VEK_BLIT_AND, false, true, {0x0FFFFFFFu, 0xFF000000u}},
  };
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekImage* d = nullptr;
    VekImage* s = nullptr;
    ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, row.destWidth, 1, &d), 0);
    ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, row.srcWidth, 1, &s), 0);
    if (row.destBlack) VekBlat_setAllBits(d);
    if (row.srcBlack) VekBlat_setAllBits(s);
    ASSERT_EQ(VekBlat_blitPackedOp(d, s, row.x, 0, row.op), 0) << row.label;
    std::vector<uint32_t> got(VekImage_packedRow(d, 0), VekImage_packedRow(d, 0) + VekImage_wordsPerRow(d));
    EXPECT_EQ(got, row.expectedRow) << row.label;
    VekImage_free(s);
    VekImage_free(d);
  }
}

// The OR blit of images places the source by the difference of the origins.
TEST(Blitter, PackedOrAppliesOrigins) {
  struct Row {
    int32_t srcX, srcY, destX, destY;
    int32_t x, y;
    int expectedColumn, expectedRow;  // -1: nothing drawn
  };
  const Row rows[] = {{0, 0, 0, 0, 3, 1, 3, 1}, {2, 1, 0, 0, 0, 0, 2, 1}, {0, 0, 5, 2, 6, 3, 1, 1},
                      {4, 0, 1, 0, -3, 0, 0, 0}, {0, 3, 0, 0, 0, 0, -1, -1}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekImage* d = nullptr;
    VekImage* s = nullptr;
    ASSERT_EQ(VekImage_newOffset(holder.state, VEK_IMAGE_PACKED, 40, 3, row.destX, row.destY, &d), 0);
    ASSERT_EQ(VekImage_newOffset(holder.state, VEK_IMAGE_PACKED, 1, 1, row.srcX, row.srcY, &s), 0);
    VekBlat_setAllBits(s);
    VekBlat_blitPacked(d, s, row.x, row.y);
    for (int r = 0; r < 3; ++r) {
      uint32_t expected = r == row.expectedRow ? 0x80000000u >> row.expectedColumn : 0;
      EXPECT_EQ(VekImage_packedRow(d, row.destY + r)[0], expected) << row.x << "," << row.y << " row " << r;
    }
    VekImage_free(s);
    VekImage_free(d);
  }
}

TEST(Blitter, SetAllBitsMasksTheLastWord) {
  struct Row {
    int width;
    std::vector<uint32_t> expected;
  };
  const Row rows[] = {{33, {0xFFFFFFFFu, 0x80000000u}}, {32, {0xFFFFFFFFu}}, {1, {0x80000000u}}, {70, {~0u, ~0u, 0xFC000000u}}};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    VekImage* image = nullptr;
    ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, row.width, 2, &image), 0);
    VekBlat_setAllBits(image);
    for (int r = 0; r < 2; ++r) {
      std::vector<uint32_t> got(VekImage_packedRow(image, r), VekImage_packedRow(image, r) + VekImage_wordsPerRow(image));
      EXPECT_EQ(got, row.expected) << row.width;
    }
    VekImage_free(image);
  }
}

TEST(Blitter, UnknownOperators) {
  for (int op : {0, 7, 15, 13, -1}) {
    vektest::StateHolder holder;
    VekImage* d = nullptr;
    VekImage* s = nullptr;
    ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, 40, 2, &d), 0);
    ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, 10, 2, &s), 0);
    VekBlat_setAllBits(s);
    EXPECT_EQ(VekBlat_blitPackedOp(d, s, 0, 0, op), 10006) << op;
    ASSERT_EQ(holder.recorder.reports.size(), 1u);
    EXPECT_EQ(holder.recorder.reports[0].message, "bad blitop");
    VekBlat_blitOp(VekImage_packedRow(d, 0), 2, 0, 0, 40, 2, VekImage_packedRow(s, 0), 1, 10, 2, 0, 0, op, holder.state);
    EXPECT_EQ(holder.recorder.reports.size(), 1u);
    EXPECT_EQ(VekImage_packedRow(d, 0)[0], 0u);
    EXPECT_EQ(VekImage_packedRow(d, 1)[0], 0u);
    VekImage_free(s);
    VekImage_free(d);
  }
}

// Far offsets in 64-bit arithmetic: nothing drawn, nothing touched.
TEST(Blitter, ExtremeOffsetsDrawNothing) {
  const int32_t offsets[][2] = {{INT32_MAX, 0}, {INT32_MIN, 0}, {0, INT32_MAX}, {0, INT32_MIN}, {INT32_MAX - 5, INT32_MAX - 5}};
  for (const auto& offset : offsets) {
    for (int op : kOps) {
      vektest::StateHolder holder;
      VekImage* d = nullptr;
      VekImage* s = nullptr;
      ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, 40, 3, &d), 0);
      ASSERT_EQ(VekImage_new(holder.state, VEK_IMAGE_PACKED, 64, 3, &s), 0);
      VekBlat_setAllBits(s);
      EXPECT_EQ(VekBlat_blitPackedOp(d, s, offset[0], offset[1], op), 0);
      for (int r = 0; r < 3; ++r) EXPECT_EQ(VekImage_packedRow(d, r)[0] | VekImage_packedRow(d, r)[1], 0u);
      VekImage_free(s);
      VekImage_free(d);
    }
  }
}

// 200 seeded cases against netpbm: noise from pgmnoise | pgmtopbm, the source clipped with pamcut and
// pasted with pnmpaste under the operator that matches (netpbm's logic treats white as 1).
TEST(Blitter, MatchesNetpbmPaste) {
  for (const char* tool : {"pgmnoise", "pgmtopbm", "pamcut", "pnmpaste", "cmp"}) ZARVOL_REQUIRE_TOOL(tool);
  std::string driver = testsupport::BinDir() + "/jbig2-driver";
  ASSERT_TRUE(testsupport::FileExists(driver)) << driver;
  const char* names[5] = {"OR", "AND", "XOR", "XNOR", "REPLACE"};
  const char* pasteFlags[5] = {"-and", "-or", "-nxor", "-xor", "-replace"};
  testsupport::TempDir dir;
  std::mt19937 rng(31337);
  const int widths[] = {1, 31, 32, 33, 95, 100};
  // Cases with x mod 32 of 0, 1, 31 and other, straddling the left edge, straddling the right edge.
  int coverage[6] = {};
  for (int n = 0; n < 200; ++n) {
    int op = n % 5;
    int destWidth = widths[(n / 5) % 6];
    int srcWidth = 1 + int(rng() % 100);
    int destHeight = 1 + int(rng() % 12), srcHeight = 1 + int(rng() % 12);
    // Every third case puts x at 0, 1 or 31 modulo 32; the others spread over negative, straddling
    // and outside offsets.
    int x = int(rng() % unsigned(destWidth + srcWidth + 2)) - srcWidth;
    const int residues[3] = {0, 1, 31};
    if (n % 3 == 0) x = 32 * int(rng() % 3) + residues[(n / 3) % 3] - (n % 2 ? 32 : 0);
    int y = int(rng() % unsigned(destHeight + srcHeight + 2)) - srcHeight;
    int residue = ((x % 32) + 32) % 32;
    coverage[residue == 0 ? 0 : residue == 1 ? 1 : residue == 31 ? 2 : 3]++;
    if (x < 0 && x + srcWidth > 0) coverage[4]++;
    if (x < destWidth && x + srcWidth > destWidth) coverage[5]++;
    std::string dest = dir.File("dest.pbm"), src = dir.File("src.pbm");
    auto noise = [&](const std::string& path, int w, int h, int seed) {
      return testsupport::Run("pgmnoise -randomseed=" + std::to_string(seed) + " " + std::to_string(w) + " " +
                              std::to_string(h) + " | pgmtopbm -threshold -value 0.5 > " + path);
    };
    ASSERT_EQ(noise(dest, destWidth, destHeight, 2 * n + 1).status, 0);
    ASSERT_EQ(noise(src, srcWidth, srcHeight, 2 * n + 2).status, 0);
    auto ours = testsupport::Run(driver + " blit " + names[op] + " " + std::to_string(x) + " " + std::to_string(y) +
                                 " " + dest + " " + src + " " + dir.File("ours.pbm"));
    ASSERT_EQ(ours.status, 0) << ours.output;
    int sx0 = std::max(-x, 0), ex = std::min(srcWidth, destWidth - x);
    int sy0 = std::max(-y, 0), ey = std::min(srcHeight, destHeight - y);
    std::string reference = dir.File("reference.pbm");
    std::string command;
    if (sx0 >= ex || sy0 >= ey) {
      command = "cp " + dest + " " + reference;
    } else {
      command = "pamcut -left " + std::to_string(sx0) + " -top " + std::to_string(sy0) + " -width " +
                std::to_string(ex - sx0) + " -height " + std::to_string(ey - sy0) + " " + src + " > " +
                dir.File("cut.pbm") + " && pnmpaste " + pasteFlags[op] + " " + dir.File("cut.pbm") + " " +
                std::to_string(x + sx0) + " " + std::to_string(y + sy0) + " " + dest + " > " + reference;
    }
    auto ref = testsupport::Run(command);
    ASSERT_EQ(ref.status, 0) << command << "\n" << ref.output;
    auto same = testsupport::Run("cmp " + dir.File("ours.pbm") + " " + reference);
    EXPECT_EQ(same.status, 0) << "case " << n << ": " << names[op] << " " << srcWidth << "x" << srcHeight << " at "
                              << x << "," << y << " into " << destWidth << "x" << destHeight << "\n"
                              << same.output;
  }
  for (int c : coverage) EXPECT_GT(c, 0);
}

}  // namespace
