// G4 codec: edge cases of the coding, round trips, and agreement with libtiff in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "err/vek_state.h"
#include "g4/g4.h"

namespace {

using RunCommand = testsupport::CommandResult;
using testsupport::ShellQuote;

struct Bitmap {
  uint32_t width = 0, height = 0, wordsPerRow = 0;
  std::vector<uint32_t> words;
  Bitmap() = default;
  Bitmap(uint32_t w, uint32_t h) : width(w), height(h), wordsPerRow((w + 31) / 32), words(size_t(wordsPerRow) * h) {}
  bool Get(uint32_t x, uint32_t y) const { return (words[size_t(y) * wordsPerRow + x / 32] >> (31 - x % 32)) & 1; }
  void Set(uint32_t x, uint32_t y) { words[size_t(y) * wordsPerRow + x / 32] |= 1u << (31 - x % 32); }
  uint32_t* Row(uint32_t y) { return words.data() + size_t(y) * wordsPerRow; }
  bool operator==(const Bitmap& o) const { return width == o.width && height == o.height && words == o.words; }
};

// Binary PBM (P4) to packed rows and back; 1 is black in both.
Bitmap FromPbm(const std::vector<uint8_t>& bytes) {
  size_t pos = 0;
  auto token = [&]() {
    while (pos < bytes.size() && (isspace(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      else
        ++pos;
    }
    std::string t;
    while (pos < bytes.size() && !isspace(bytes[pos])) t += char(bytes[pos++]);
    return t;
  };
  if (token() != "P4") return Bitmap();
  uint32_t w = std::stoul(token()), h = std::stoul(token());
  ++pos;
  Bitmap b(w, h);
  uint32_t rowBytes = (w + 7) / 8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) {
      uint8_t byte = pos < bytes.size() ? bytes[pos++] : 0;
      b.words[size_t(y) * b.wordsPerRow + i / 4] |= uint32_t(byte) << (24 - 8 * (i % 4));
    }
  // Padding bits of a PBM row are not pixels.
  for (uint32_t y = 0; y < h && w % 32; ++y) b.Row(y)[b.wordsPerRow - 1] &= ~(~0u >> (w % 32));
  return b;
}

std::vector<uint8_t> ToPbm(const Bitmap& b) {
  std::string header = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (uint32_t y = 0; y < b.height; ++y)
    for (uint32_t i = 0; i < (b.width + 7) / 8; ++i)
      out.push_back(uint8_t(b.words[size_t(y) * b.wordsPerRow + i / 4] >> (24 - 8 * (i % 4))));
  return out;
}

// A single-strip G4 TIFF, white is zero, around our coded bytes.
std::vector<uint8_t> WrapAsTiff(const std::vector<uint8_t>& g4, uint32_t width, uint32_t height) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { t.push_back(uint8_t(v)); t.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  const uint16_t count = 9;
  const uint32_t dataOffset = 8 + 2 + count * 12 + 4;
  struct Entry { uint16_t tag, type; uint32_t value; };
  const Entry entries[count] = {{256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 4}, {262, 3, 0},
                                {273, 4, dataOffset}, {277, 3, 1}, {278, 4, height}, {279, 4, uint32_t(g4.size())}};
  put16(count);
  for (const Entry& e : entries) {
    put16(e.tag); put16(e.type); put32(1);
    if (e.type == 3) { put16(e.value); put16(0); } else { put32(e.value); }
  }
  put32(0);
  t.insert(t.end(), g4.begin(), g4.end());
  return t;
}

// The strips of a TIFF file (offsets and byte counts), for data written by libtiff.
std::vector<std::vector<uint8_t>> TiffStrips(const std::vector<uint8_t>& t, uint32_t* rowsPerStrip) {
  bool little = t.size() > 8 && t[0] == 'I';
  auto get16 = [&](size_t p) -> uint32_t { return little ? t[p] | t[p + 1] << 8 : t[p] << 8 | t[p + 1]; };
  auto get32 = [&](size_t p) -> uint32_t {
    return little ? get16(p) | get16(p + 2) << 16 : get16(p) << 16 | get16(p + 2);
  };
  size_t ifd = get32(4);
  uint32_t n = get16(ifd);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = ifd + 2 + i * 12;
    uint32_t tag = get16(e), type = get16(e + 2), cnt = get32(e + 4);
    if (type != 3 && type != 4) continue;
    size_t size = type == 3 ? 2 : 4;
    size_t at = cnt * size <= 4 ? e + 8 : get32(e + 8);
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < cnt; ++k) values.push_back(size == 2 ? get16(at + k * 2) : get32(at + k * 4));
    if (tag == 273) offsets = values;
    if (tag == 279) counts = values;
    if (tag == 278) *rowsPerStrip = values[0];
  }
  std::vector<std::vector<uint8_t>> strips;
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
    strips.emplace_back(t.begin() + offsets[i], t.begin() + offsets[i] + counts[i]);
  return strips;
}

class G4Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Vek_InitVekState(&state_, nullptr, nullptr, nullptr, nullptr, 0, 0), 0); }
  void TearDown() override { Vek_FreeVekState(&state_); }

  std::vector<uint8_t> Encode(const Bitmap& b, bool endOfBlock) {
    std::vector<uint8_t> out(size_t(b.width) * b.height + size_t(b.width) * 2 + 64);  // 7 bits per pixel at most
    uint32_t count = uint32_t(out.size());
    EXPECT_EQ(g4Encode(b.words.data(), b.width, b.height, b.wordsPerRow, out.data(), &count, endOfBlock, state_), 0);
    out.resize(count);
    return out;
  }
  Bitmap Decode(const std::vector<uint8_t>& data, uint32_t width, uint32_t height, int* code = nullptr,
                uint32_t* consumed = nullptr) {
    Bitmap b(width, height);
    int rc = g4Decode(b.words.data(), width, height, b.wordsPerRow, 0, width - 1, height - 1, data.data(),
                      uint32_t(data.size()), 1, consumed, state_);
    if (code) *code = rc;
    else EXPECT_EQ(rc, 0);
    return b;
  }
  VekState* state_ = nullptr;
};

std::vector<uint8_t> Bits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

Bitmap Pattern(const std::string& name, uint32_t w, uint32_t h, uint32_t seed = 1) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      bool black = false;
      if (name == "checker") black = ((x / 3) + (y / 2)) % 2;
      else if (name == "noise") black = rng() % 2;
      else if (name == "sparse") black = rng() % 97 == 0;
      else if (name == "black") black = true;
      else if (name == "dither") black = (rng() % w) < x;
      else if (name == "longruns") black = (x / 2600 + y) % 2;
      else if (name == "alternate") black = x % 2;
      if (black) b.Set(x, y);
    }
  return b;
}

TEST_F(G4Test, EncodesTheEdgeCasesBitForBit) {
  struct Row {
    const char* name;
    Bitmap image;
    bool endOfBlock;
    std::string bits;
  };
  Bitmap halfBlack = Pattern("white", 6000, 1);
  for (uint32_t x = 3000; x < 6000; ++x) halfBlack.Set(x, 0);
  const Row rows[] = {
      {"white row is V0 at the width", Pattern("white", 8, 1), false, "1"},
      {"EOFB is two EOL codes", Pattern("white", 8, 1), true, "1" "000000000001" "000000000001"},
      {"width a multiple of 32", Pattern("white", 64, 2), false, "11"},
      // horizontal: 3000 white (2560, 384, 56) then 3000 black (2560, 384, 56)
      {"run of 3000", halfBlack, false,
       "001" "000000011111" "00110111" "01011001" "000000011111" "000000110100" "000000101000"},
      {"first pixel black", [] { Bitmap b(4, 1); b.Set(0, 0); return b; }(), false,
       "001" "00110101" "010" "1"},  // H(white 0, black 1) then V0 at the width
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Encode(row.image, row.endOfBlock), Bits(row.bits));
  }
}

TEST_F(G4Test, TooSmallBufferGivesSevenAndNoBytes) {
  Bitmap b = Pattern("noise", 100, 20);
  std::vector<uint8_t> full = Encode(b, true);
  std::vector<uint8_t> out(full.size());
  for (uint32_t room : {uint32_t(full.size() - 1), 0u, 3u}) {
    uint32_t count = room;
    EXPECT_EQ(g4Encode(b.words.data(), b.width, b.height, b.wordsPerRow, out.data(), &count, 1, state_), 7);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(G4Test, RoundTripsGeneratedImages) {
  struct Case { const char* pattern; uint32_t width, height; };
  const Case cases[] = {{"white", 33, 5},    {"black", 1, 1},     {"noise", 1, 50},     {"noise", 31, 31},
                        {"noise", 32, 17},   {"noise", 33, 9},    {"checker", 257, 40}, {"sparse", 2480, 60},
                        {"dither", 500, 50}, {"longruns", 6000, 4}, {"alternate", 999, 3}, {"black", 6000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Bitmap source = Pattern(c.pattern, c.width, c.height);
    for (bool eob : {false, true}) {
      uint32_t consumed = 0;
      std::vector<uint8_t> data = Encode(source, eob);
      EXPECT_EQ(Decode(data, c.width, c.height, nullptr, &consumed), source);
      EXPECT_EQ(consumed, data.size());
    }
  }
}

TEST_F(G4Test, DecoderEdgeCases) {
  // EOFB alone: every row white.
  Bitmap white = Decode(Bits("000000000001000000000001"), 40, 3);
  EXPECT_EQ(white, Pattern("white", 40, 3));

  // Uncompressed mode: extension, "1" (black), "01" (white, black), exit to white, then V0.
  Bitmap unc = Decode(Bits("0000001111" "1" "01" "0000001" "0" "1"), 8, 1);
  EXPECT_EQ(unc.words[0] >> 24, 0xA0u);

  // An EOL in the middle of a row keeps the runs decoded so far; the rest takes the last colour.
  Bitmap cut = Decode(Bits("001" "0111" "11" "000000000001"), 10, 1);  // H(white 2, black 2), EOL
  Bitmap expected(10, 1);
  expected.Set(2, 0);
  expected.Set(3, 0);
  EXPECT_EQ(cut, expected);

  // First column 5 shifts the runs; runs past the last column are cut.
  Bitmap source = Pattern("black", 20, 2);
  std::vector<uint8_t> data = Encode(source, true);
  Bitmap shifted(64, 2);
  ASSERT_EQ(g4Decode(shifted.words.data(), 20, 2, shifted.wordsPerRow, 5, 14, 1, data.data(), uint32_t(data.size()), 1,
                     nullptr, state_), 0);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(shifted.Get(x, y), x >= 5 && x <= 14) << x << "," << y;

  // Last row limits the rows decoded.
  Bitmap rows(20, 2);
  ASSERT_EQ(g4Decode(rows.words.data(), 20, 2, rows.wordsPerRow, 0, 19, 0, data.data(), uint32_t(data.size()), 0,
                     nullptr, state_), 0);
  EXPECT_TRUE(rows.Get(0, 0));
  EXPECT_FALSE(rows.Get(0, 1));

  // A row that ends in the middle of a byte counts that byte as consumed.
  uint32_t consumed = 0;
  Decode(Bits("1"), 8, 1, nullptr, &consumed);
  EXPECT_EQ(consumed, 1u);
}

std::vector<Bitmap> IndependentSources() {
  std::vector<Bitmap> sources;
  testsupport::CommandResult text =
      testsupport::Run("pbmtext 'Quick brown fox, 0123456789 G4 TEST.' | pamenlarge 3");
  if (text.status == 0) sources.push_back(FromPbm(std::vector<uint8_t>(text.output.begin(), text.output.end())));
  sources.push_back(Pattern("noise", 301, 40, 7));
  sources.push_back(Pattern("dither", 640, 30, 3));
  sources.push_back(Pattern("checker", 100, 100));
  sources.push_back(Pattern("longruns", 6000, 6));
  sources.push_back(Pattern("black", 1, 8));
  return sources;
}

TEST_F(G4Test, LibtiffStripsDecodeToTheSource) {
  ZARVOL_REQUIRE_TOOL("pnmtotiff");
  ZARVOL_REQUIRE_TOOL("pbmtext");
  testsupport::TempDir dir;
  int index = 0;
  for (const Bitmap& source : IndependentSources()) {
    SCOPED_TRACE(index);
    std::string pbm = dir.File("s" + std::to_string(index) + ".pbm"), tif = dir.File("s" + std::to_string(index++) + ".tif");
    testsupport::WriteFileBytes(pbm, ToPbm(source));
    ASSERT_EQ(testsupport::Run("pnmtotiff -g4 -miniswhite -msb2lsb -rowsperstrip=" + std::to_string(source.height) + " " +
                  ShellQuote(pbm) + " > " + ShellQuote(tif)).status, 0);
    uint32_t rowsPerStrip = 0;
    auto strips = TiffStrips(testsupport::ReadFileBytes(tif), &rowsPerStrip);
    ASSERT_EQ(strips.size(), 1u);
    int code = 0;
    EXPECT_EQ(Decode(strips[0], source.width, source.height, &code), source);
    EXPECT_EQ(code, 0);
  }
}

TEST_F(G4Test, OurDataDecodesInLibtiff) {
  ZARVOL_REQUIRE_TOOL("tifftopnm");
  testsupport::TempDir dir;
  int index = 0;
  for (const Bitmap& source : IndependentSources()) {
    SCOPED_TRACE(index);
    std::string tif = dir.File("o" + std::to_string(index) + ".tif"), pbm = dir.File("o" + std::to_string(index++) + ".pbm");
    testsupport::WriteFileBytes(tif, WrapAsTiff(Encode(source, false), source.width, source.height));
    ASSERT_EQ(testsupport::Run("tifftopnm " + ShellQuote(tif) + " > " + ShellQuote(pbm) + " 2>/dev/null").status, 0);
    EXPECT_EQ(FromPbm(testsupport::ReadFileBytes(pbm)), source);
  }
}

TEST_F(G4Test, DamagedDataEndsWithoutFault) {
  ZARVOL_REQUIRE_TOOL("pnmtotiff");
  testsupport::TempDir dir;
  Bitmap source = Pattern("dither", 640, 64, 11);
  testsupport::WriteFileBytes(dir.File("d.pbm"), ToPbm(source));
  ASSERT_EQ(testsupport::Run("pnmtotiff -g4 -miniswhite -rowsperstrip=64 " + ShellQuote(dir.File("d.pbm")) + " > " +
                ShellQuote(dir.File("d.tif"))).status, 0);
  uint32_t rowsPerStrip = 0;
  std::vector<uint8_t> strip = TiffStrips(testsupport::ReadFileBytes(dir.File("d.tif")), &rowsPerStrip).at(0);
  std::mt19937 rng(2024);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> damaged = strip;
    if (round % 2) damaged.resize(rng() % damaged.size());
    for (int flips = 0; flips < 1 + round % 5 && !damaged.empty(); ++flips)
      damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
    Bitmap out(640, 64);
    uint32_t consumed = 0;
    int code = g4Decode(out.words.data(), 640, 64, out.wordsPerRow, 0, 639, 63, damaged.data(),
                        uint32_t(damaged.size()), 1, &consumed, state_);
    EXPECT_TRUE(code == 0 || code == 107) << code;
    EXPECT_LE(consumed, damaged.size());
  }
}

TEST_F(G4Test, RejectsBadArguments) {
  Bitmap b(8, 1);
  uint8_t out[16];
  uint32_t count = sizeof out;
  EXPECT_EQ(g4Encode(b.words.data(), 0, 1, 1, out, &count, 0, state_), 2);
  EXPECT_EQ(g4Encode(b.words.data(), 64, 1, 1, out, &count, 0, state_), 2);  // rows too short
  EXPECT_EQ(g4Decode(b.words.data(), 0, 1, 1, 0, 0, 0, out, 1, 0, nullptr, state_), 2);
}

}  // namespace

namespace {

TEST_F(G4Test, DriverVerbsAgreeWithLibtiff) {
  ZARVOL_REQUIRE_TOOL("pnmtotiff");
  ZARVOL_REQUIRE_TOOL("tifftopnm");
  const std::string driver = testsupport::BinDir() + "/jbig2-driver";
  ASSERT_TRUE(testsupport::FileExists(driver)) << driver;
  testsupport::TempDir dir;
  Bitmap source = Pattern("dither", 777, 41, 5);
  std::string pbm = dir.File("in.pbm");
  testsupport::WriteFileBytes(pbm, ToPbm(source));
  // g4enc output decodes in libtiff.
  ASSERT_EQ(testsupport::Run(driver + " g4enc " + ShellQuote(pbm) + " " + ShellQuote(dir.File("x.g4"))).status, 0);
  std::vector<uint8_t> ours = testsupport::ReadFileBytes(dir.File("x.g4"));
  testsupport::WriteFileBytes(dir.File("x.tif"), WrapAsTiff(ours, source.width, source.height));
  ASSERT_EQ(testsupport::Run("tifftopnm " + ShellQuote(dir.File("x.tif")) + " > " + ShellQuote(dir.File("x.pbm")) +
                             " 2>/dev/null").status, 0);
  EXPECT_EQ(FromPbm(testsupport::ReadFileBytes(dir.File("x.pbm"))), source);
  // A libtiff strip decodes with g4dec.
  ASSERT_EQ(testsupport::Run("pnmtotiff -g4 -miniswhite -rowsperstrip=41 " + ShellQuote(pbm) + " > " +
                             ShellQuote(dir.File("t.tif"))).status, 0);
  uint32_t rowsPerStrip = 0;
  testsupport::WriteFileBytes(dir.File("t.g4"), TiffStrips(testsupport::ReadFileBytes(dir.File("t.tif")), &rowsPerStrip).at(0));
  ASSERT_EQ(testsupport::Run(driver + " g4dec --width 777 --height 41 " + ShellQuote(dir.File("t.g4")) + " " +
                             ShellQuote(dir.File("t.pbm"))).status, 0);
  EXPECT_EQ(FromPbm(testsupport::ReadFileBytes(dir.File("t.pbm"))), source);
}

}  // namespace
