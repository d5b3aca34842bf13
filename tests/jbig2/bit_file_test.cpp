#include "jbig2/bit_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "common/test_support.h"
#include "vek_test_support.h"

namespace {

using vektest::PieceSink;
using vektest::PieceSource;

// One step of a bit stream: n bits of value, or (n < 0) raw bytes written with the bit file suspended.
struct Step {
  uint32_t value;
  int n;
  std::vector<uint8_t> raw;
};

std::vector<Step> RandomSteps(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    if (rng() % 10 == 0) {
      std::vector<uint8_t> raw(rng() % 6);
      for (uint8_t& b : raw) b = uint8_t(rng());
      steps.push_back({0, -1, raw});
      continue;
    }
    int n = int(rng() % 33);
    uint32_t value = n == 0 ? 0 : uint32_t(rng()) & uint32_t((uint64_t(1) << n) - 1);
    steps.push_back({value, n, {}});
  }
  return steps;
}

// The bytes the steps must give, packed by Debian's Python from a text form of the steps.
std::vector<uint8_t> PackedByPython(const std::vector<Step>& steps, const testsupport::TempDir& dir) {
  std::ostringstream text;
  for (const Step& s : steps) {
    if (s.n >= 0) {
      text << "b " << s.value << " " << s.n << "\n";
    } else {
      text << "r";
      for (uint8_t b : s.raw) text << " " << int(b);
      text << "\n";
    }
  }
  testsupport::WriteFileText(dir.File("steps.txt"), text.str());
  const char* script =
      "import sys\n"
      "out = bytearray(); bits = []\n"
      "def flush():\n"
      "    global bits\n"
      "    while len(bits) % 8: bits.append(0)\n"
      "    for i in range(0, len(bits), 8): out.append(int(''.join(map(str, bits[i:i+8])), 2))\n"
      "    bits = []\n"
      "for line in open(sys.argv[1]):\n"
      "    f = line.split()\n"
      "    if f[0] == 'b':\n"
      "        v, n = int(f[1]), int(f[2])\n"
      "        bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]\n"
      "    else:\n"
      "        flush(); out += bytes(int(x) for x in f[1:])\n"
      "flush()\n"
      "open(sys.argv[2], 'wb').write(out)\n";
  testsupport::WriteFileText(dir.File("pack.py"), script);
  auto run = testsupport::Run(std::string(testsupport::kSystemPython) + " " + dir.File("pack.py") + " " +
                              dir.File("steps.txt") + " " + dir.File("packed.bin"));
  EXPECT_EQ(run.status, 0) << run.output;
  return testsupport::ReadFileBytes(dir.File("packed.bin"));
}

TEST(BitFile, RandomFieldsAndRawBytesRoundTrip) {
  struct Row {
    unsigned seed;
    int steps;
    int maxWindow;
  };
  const Row rows[] = {{1, 400, 1}, {2, 400, 3}, {3, 400, 7}, {4, 2000, 7}, {5, 300, 64}, {6, 1, 7}};
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    std::vector<Step> steps = RandomSteps(row.seed, row.steps);
    PieceSink sink(row.seed, row.maxWindow, holder.state);
    Jb2BitFile* writer = nullptr;
    ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &writer), 0);
    for (const Step& s : steps) {
      if (s.n >= 0) {
        ASSERT_EQ(jbfWriteBits(writer, s.value, s.n), 0);
        continue;
      }
      ASSERT_EQ(jbfSuspend(writer), 0);
      int32_t written = 0;
      ASSERT_EQ(dsWrite(&sink.sink, int32_t(s.raw.size()), s.raw.data(), &written), 0);
      ASSERT_EQ(jbfResume(writer), 0);
    }
    ASSERT_EQ(jbfCloseFromDataSink(writer), 0);
    std::vector<uint8_t> bytes = sink.Bytes();
    EXPECT_EQ(bytes, PackedByPython(steps, dir)) << row.seed;
    EXPECT_EQ(dsGetCount(&sink.sink), int32_t(bytes.size())) << row.seed;

    bytes.push_back(0x5A);  // what follows must be left for the next reader
    PieceSource source(bytes, row.seed + 100, row.maxWindow, holder.state);
    Jb2BitFile* reader = nullptr;
    ASSERT_EQ(jbfOpenFromDataSource(&source.source, &reader), 0);
    for (const Step& s : steps) {
      if (s.n >= 0) {
        uint32_t value = 0xDEAD;
        ASSERT_EQ(jbfReadBits(reader, s.n, &value), 0);
        ASSERT_EQ(value, s.value) << row.seed;
        continue;
      }
      ASSERT_EQ(jbfSuspend(reader), 0);
      std::vector<uint8_t> raw(s.raw.size());
      int32_t count = 0;
      ASSERT_EQ(dsRead(&source.source, int32_t(raw.size()), raw.data(), &count), 0);
      ASSERT_EQ(raw, s.raw) << row.seed;
      ASSERT_EQ(jbfResume(reader), 0);
    }
    ASSERT_EQ(jbfCloseFromDataSource(reader), 0);
    uint8_t next = 0;
    ASSERT_EQ(dsGetc(&source.source, &next), 0);
    EXPECT_EQ(next, 0x5A) << row.seed;
    EXPECT_TRUE(holder.recorder.reports.empty());
  }
}

TEST(BitFile, CloseStoresPartialBytesPadded) {
  struct Row {
    std::vector<std::pair<uint32_t, int>> fields;
    std::vector<uint8_t> expected;
  };
  const Row rows[] = {
      {{{0x1FFF, 13}}, {0xFF, 0xF8}},
      {{{0xFFFFFFFF, 32}}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{{0x12345678, 32}, {1, 1}}, {0x12, 0x34, 0x56, 0x78, 0x80}},
      {{{1, 1}, {0x12345678, 32}}, {0x89, 0x1A, 0x2B, 0x3C, 0x00}},
      {{{0, 0}}, {}},
      {{{5, 3}, {0, 0}, {1, 2}}, {0xA8}},
  };
  for (const Row& row : rows) {
    for (int maxWindow : {1, 2, 3, 7}) {
      vektest::StateHolder holder;
      PieceSink sink(unsigned(maxWindow), maxWindow, holder.state);
      Jb2BitFile* bits = nullptr;
      ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
      for (auto [value, n] : row.fields) ASSERT_EQ(jbfWriteBits(bits, value, n), 0);
      ASSERT_EQ(jbfCloseFromDataSink(bits), 0);
      EXPECT_EQ(sink.Bytes(), row.expected) << maxWindow;
      EXPECT_EQ(dsGetCount(&sink.sink), int32_t(row.expected.size()));
    }
  }
}

// Where a read bit file hands the source back: after the last partly used byte.
TEST(BitFile, ReadPositionsAndPeek) {
  struct Row {
    std::vector<int> reads;  // field widths read in order
    int expectedIndex;       // source read index after close
  };
  const Row rows[] = {{{3}, 1}, {{8}, 1}, {{9}, 2}, {{32}, 4}, {{32, 32}, 8}, {{0}, 0}, {{1, 30, 1}, 4}, {{7, 7, 7}, 3}};
  const std::vector<uint8_t> data = {0xBA, 0x51, 0x52, 0x53, 0xD5, 0x35, 0x06, 0x07, 0x19, 0x80};
  for (const Row& row : rows) {
    vektest::StateHolder holder;
    std::vector<uint8_t> copy = data;
    Jb2DataSource source{copy.data(), int32_t(copy.size()), 0, nullptr, nullptr, holder.state};
    Jb2BitFile* bits = nullptr;
    ASSERT_EQ(jbfOpenFromDataSource(&source, &bits), 0);
    for (int n : row.reads) {
      uint32_t value = 0;
      ASSERT_EQ(jbfReadBits(bits, n, &value), 0);
    }
    int bitsUsed = 0;
    for (int n : row.reads) bitsUsed += n;
    // The peek shows the next 8 bits of the data, read here bit by bit.
    int expectedPeek = 0;
    for (int i = 0; i < 8; ++i) {
      int bit = bitsUsed + i;
      expectedPeek = expectedPeek << 1 | ((data[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
    }
    EXPECT_EQ(jbfPeekByte(bits), expectedPeek);
    ASSERT_EQ(jbfCloseFromDataSource(bits), 0);
    EXPECT_EQ(source.readIndex, row.expectedIndex);
  }
}

TEST(BitFile, PeekAtWindowEnd) {
  vektest::StateHolder holder;
  uint8_t data[2] = {0xF0, 0x0F};
  Jb2DataSource source{data, 2, 0, nullptr, nullptr, holder.state};
  Jb2BitFile* bits = nullptr;
  ASSERT_EQ(jbfOpenFromDataSource(&source, &bits), 0);
  uint32_t value = 0;
  ASSERT_EQ(jbfReadBits(bits, 12, &value), 0);
  EXPECT_EQ(value, 0xF00u);
  EXPECT_EQ(jbfPeekByte(bits), -1);  // 4 bits left, no byte in the window, no refill
  ASSERT_EQ(jbfReadBits(bits, 4, &value), 0);
  EXPECT_EQ(value, 0xFu);
  EXPECT_EQ(jbfPeekByte(bits), -1);
  jbfCloseFromDataSource(bits);
  EXPECT_EQ(source.readIndex, 2);
}

TEST(BitFile, AlignDropsOrPads) {
  vektest::StateHolder holder;
  uint8_t data[3] = {0xE0, 0x81, 0x00};
  Jb2DataSource source{data, 3, 0, nullptr, nullptr, holder.state};
  Jb2BitFile* bits = nullptr;
  ASSERT_EQ(jbfOpenFromDataSource(&source, &bits), 0);
  uint32_t value = 0;
  ASSERT_EQ(jbfReadBits(bits, 3, &value), 0);
  EXPECT_EQ(value, 7u);
  jbfAlign(bits);
  ASSERT_EQ(jbfReadBits(bits, 8, &value), 0);
  EXPECT_EQ(value, 0x81u);
  jbfCloseFromDataSource(bits);

  PieceSink sink(1, 7, holder.state);
  ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
  jbfWriteBits(bits, 1, 1);
  jbfAlign(bits);
  jbfWriteBits(bits, 3, 2);
  jbfCloseFromDataSink(bits);
  EXPECT_EQ(sink.Bytes(), (std::vector<uint8_t>{0x80, 0xC0}));
}

// Bits, a suspend, bytes written or read directly, then a close without resuming: the direct bytes
// stay where they are.
TEST(BitFile, CloseAfterSuspendKeepsDirectBytes) {
  for (int maxWindow : {1, 3, 7}) {
    vektest::StateHolder holder;
    PieceSink sink(unsigned(maxWindow), maxWindow, holder.state);
    Jb2BitFile* bits = nullptr;
    ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
    ASSERT_EQ(jbfWriteBits(bits, 0x5, 3), 0);
    ASSERT_EQ(jbfSuspend(bits), 0);
    const uint8_t raw[3] = {0x11, 0x22, 0x33};
    int32_t written = 0;
    ASSERT_EQ(dsWrite(&sink.sink, 3, raw, &written), 0);
    ASSERT_EQ(jbfCloseFromDataSink(bits), 0);
    EXPECT_EQ(sink.Bytes(), (std::vector<uint8_t>{0xA0, 0x11, 0x22, 0x33})) << maxWindow;
    EXPECT_EQ(dsGetCount(&sink.sink), 4) << maxWindow;

    PieceSource source(sink.Bytes(), unsigned(maxWindow), maxWindow, holder.state);
    ASSERT_EQ(jbfOpenFromDataSource(&source.source, &bits), 0);
    uint32_t value = 0;
    ASSERT_EQ(jbfReadBits(bits, 3, &value), 0);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(jbfSuspend(bits), 0);
    uint8_t back[2];
    int32_t count = 0;
    ASSERT_EQ(dsRead(&source.source, 2, back, &count), 0);
    ASSERT_EQ(jbfCloseFromDataSource(bits), 0);
    uint8_t next = 0;
    ASSERT_EQ(dsGetc(&source.source, &next), 0);
    EXPECT_EQ(next, 0x33) << maxWindow;
  }
}

TEST(BitFile, Failures) {
  vektest::StateHolder holder;
  // End of input: the refill's code comes back and the value is 0.
  PieceSource source({0xAB}, 1, 1, holder.state);
  Jb2BitFile* bits = nullptr;
  ASSERT_EQ(jbfOpenFromDataSource(&source.source, &bits), 0);
  uint32_t value = 99;
  EXPECT_EQ(jbfReadBits(bits, 12, &value), 2000);
  EXPECT_EQ(value, 0u);
  jbfCloseFromDataSource(bits);

  struct Row {
    const char* label;
    bool nullCallback;
    bool emptyAgain;
    int expected;
  };
  const Row rows[] = {{"no window and no callback", true, false, 118}, {"callback gives an empty window", false, true, 2003}};
  for (const Row& row : rows) {
    Jb2DataSource empty{nullptr, 0, 0, nullptr, nullptr, holder.state};
    if (!row.nullCallback) empty.refill = [](Jb2DataSource*) { return 0; };
    Jb2BitFile* out = reinterpret_cast<Jb2BitFile*>(&empty);
    EXPECT_EQ(jbfOpenFromDataSource(&empty, &out), row.expected) << row.label;
    EXPECT_EQ(out, nullptr) << row.label;
  }
  // Out-of-range widths.
  PieceSink sink(1, 7, holder.state);
  ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
  EXPECT_EQ(jbfWriteBits(bits, 0, 33), 2);
  EXPECT_EQ(jbfWriteBits(bits, 0, -1), 2);
  jbfCloseFromDataSink(bits);
}

}  // namespace
