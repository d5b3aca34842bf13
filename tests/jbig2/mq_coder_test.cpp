#include "jbig2/mq_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "common/test_support.h"
#include "vek_test_support.h"

namespace {

// ITU-T T.88 Annex H.2: 32 bytes coded bit by bit, most significant first, in one context.
const std::vector<uint8_t> kAnnexInput = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                          0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                          0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const std::vector<uint8_t> kAnnexCoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                                          0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                                          0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

bool Append(uint8_t byte, void* data) {
  static_cast<std::vector<uint8_t>*>(data)->push_back(byte);
  return true;
}

std::vector<uint8_t> EncodeBits(const std::vector<int>& decisions, const std::vector<int>& contexts, int contextCount) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> cx(size_t(contextCount), 0);
  MqEncoder e;
  mqeInit(&e, Append, &out, nullptr);
  for (size_t i = 0; i < decisions.size(); ++i) EXPECT_TRUE(mqeEncode(&e, &cx[size_t(contexts[i])], decisions[i]));
  EXPECT_TRUE(mqeFlush(&e));
  return out;
}

std::vector<int> BitsOf(const std::vector<uint8_t>& bytes) {
  std::vector<int> bits;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
  return bits;
}

// Refills in pieces of 1 to 7 bytes from a seeded generator.
struct PieceFeeder {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
  std::mt19937 rng;
  static bool Refill(const uint8_t** buffer, int32_t* length, void* self) {
    auto* f = static_cast<PieceFeeder*>(self);
    if (f->pos >= f->data->size()) return false;
    size_t piece = std::min<size_t>(1 + f->rng() % 7, f->data->size() - f->pos);
    *buffer = f->data->data() + f->pos;
    *length = int32_t(piece);
    f->pos += piece;
    return true;
  }
};

TEST(MqCoder, AnnexSequenceEncodesToPublishedBytes) {
  std::vector<int> bits = BitsOf(kAnnexInput);
  EXPECT_EQ(EncodeBits(bits, std::vector<int>(bits.size(), 0), 1), kAnnexCoded);
}

TEST(MqCoder, AnnexSequenceDecodesBack) {
  // Whole buffer at once, and the same bytes arriving from an empty first buffer in small pieces.
  for (bool pieces : {false, true}) {
    MqDecoder d;
    PieceFeeder feeder{&kAnnexCoded, 0, std::mt19937(7)};
    if (pieces)
      mqdInit(&d, nullptr, 0, PieceFeeder::Refill, &feeder, nullptr);
    else
      mqdInit(&d, kAnnexCoded.data(), int32_t(kAnnexCoded.size()), nullptr, nullptr, nullptr);
    uint8_t cx = 0;
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < kAnnexInput.size(); ++i) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) byte = uint8_t(byte << 1 | mqdDecode(&d, &cx));
      decoded.push_back(byte);
    }
    EXPECT_EQ(decoded, kAnnexInput) << pieces;
  }
}

// Seeded decisions over many contexts: the stream ends FF AC, decodes back through pieces of 1 to 7
// bytes, and the end position lies just after the marker.
TEST(MqCoder, SeededRoundTrips) {
  struct Row {
    unsigned seed;
    int decisions;
    int contexts;
    int skewPercent;  // chance of a 1
  };
  const Row rows[] = {{1, 100000, 1024, 20}, {2, 100000, 1024, 50}, {3, 20000, 1, 3},  {4, 20000, 65536, 50},
                      {5, 1, 1, 50},         {6, 0, 1, 50},         {7, 5000, 16, 97}, {8, 3000, 2, 100}};
  for (const Row& row : rows) {
    std::mt19937 rng(row.seed);
    std::vector<int> decisions, contexts;
    for (int i = 0; i < row.decisions; ++i) {
      contexts.push_back(int(rng() % unsigned(row.contexts)));
      // Context-dependent bias so states move away from 0 in both directions.
      int bias = (contexts.back() % 3 == 0) ? row.skewPercent : 100 - row.skewPercent;
      decisions.push_back(int(rng() % 100) < bias ? 1 : 0);
    }
    std::vector<uint8_t> coded = EncodeBits(decisions, contexts, row.contexts);
    ASSERT_GE(coded.size(), 2u);
    EXPECT_EQ(coded[coded.size() - 2], 0xFF) << row.seed;
    EXPECT_EQ(coded.back(), 0xAC) << row.seed;
    // Data bytes after 0xFF are never markers.
    for (size_t i = 0; i + 2 < coded.size(); ++i) {
      if (coded[i] == 0xFF) {
        EXPECT_LT(coded[i + 1], 0x90) << row.seed << " at " << i;
      }
    }

    std::vector<uint8_t> padded = coded;
    padded.push_back(0x55);  // what follows the code stream
    MqDecoder d;
    PieceFeeder feeder{&padded, 0, std::mt19937(row.seed)};
    mqdInit(&d, nullptr, 0, PieceFeeder::Refill, &feeder, nullptr);
    std::vector<uint8_t> cx(size_t(row.contexts), 0);
    int mismatches = 0;
    for (int i = 0; i < row.decisions; ++i) mismatches += mqdDecode(&d, &cx[size_t(contexts[size_t(i)])]) != decisions[size_t(i)];
    EXPECT_EQ(mismatches, 0) << row.seed;
    const uint8_t* end = mqdEndPosition(&d);
    ASSERT_NE(end, nullptr) << row.seed;
    EXPECT_EQ(end[-1], 0xAC) << row.seed;
    EXPECT_EQ(end[-2], 0xFF) << row.seed;
    EXPECT_EQ(feeder.pos - size_t(d.end - end), coded.size()) << row.seed;
  }
}

TEST(MqCoder, ExhaustedInputFeedsOnesAndHasNoEnd) {
  // Cut the Annex stream before its marker: decoding goes on, the end is unknown.
  std::vector<uint8_t> cut(kAnnexCoded.begin(), kAnnexCoded.end() - 6);
  MqDecoder d;
  mqdInit(&d, cut.data(), int32_t(cut.size()), nullptr, nullptr, nullptr);
  uint8_t cx = 0;
  for (int i = 0; i < 2000; ++i) mqdDecode(&d, &cx);
  EXPECT_EQ(d.inputState, MQ_INPUT_EXHAUSTED);
  EXPECT_EQ(mqdEndPosition(&d), nullptr);
  // An empty input without refill.
  MqDecoder empty;
  mqdInit(&empty, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.inputState, MQ_INPUT_EXHAUSTED);
  for (int i = 0; i < 100; ++i) mqdDecode(&empty, &cx);
  EXPECT_EQ(mqdEndPosition(&empty), nullptr);
}

// Random bytes, refilled in small pieces: decoding runs to its count, and an end position, when one
// is found, lies within the input just after a marker.
TEST(MqCoder, RandomInputNeverFails) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> input(rng() % 200);
    for (uint8_t& b : input) b = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
    MqDecoder d;
    PieceFeeder feeder{&input, 0, std::mt19937(seed)};
    mqdInit(&d, nullptr, 0, PieceFeeder::Refill, &feeder, nullptr);
    std::vector<uint8_t> cx(64, 0);
    for (int i = 0; i < 5000; ++i) mqdDecode(&d, &cx[rng() % 64]);
    const uint8_t* end = mqdEndPosition(&d);
    if (end) {
      EXPECT_GE(end[-1], 0xA0) << seed;
      EXPECT_EQ(end[-2], 0xFF) << seed;
      EXPECT_GE(end, input.data() + 2) << seed;
      EXPECT_LE(end, input.data() + input.size()) << seed;
    }
  }
}

TEST(MqCoder, MarkersAfterFF) {
  struct Row {
    uint8_t second;
    int expectedState;
  };
  const Row rows[] = {{0x95, MQ_INPUT_FLOWING}, {0x9F, MQ_INPUT_FLOWING}, {0xA0, MQ_INPUT_MARKER},
                      {0xAC, MQ_INPUT_MARKER},  {0x7F, MQ_INPUT_FLOWING}};
  for (const Row& row : rows) {
    const uint8_t bytes[] = {0x12, 0xFF, row.second, 0x00, 0x00, 0x00};
    MqDecoder d;
    mqdInit(&d, bytes, 3, nullptr, nullptr, nullptr);  // reads 0x12, 0xFF, then the byte after it
    EXPECT_EQ(d.inputState, MQ_INPUT_FLOWING) << int(row.second);
    mqdByteIn(&d);
    EXPECT_EQ(d.inputState, row.expectedState) << int(row.second);
    EXPECT_EQ(d.next, bytes + 3) << int(row.second);
  }
}

TEST(MqCoder, FailingByteOutFailsTheStep) {
  auto refuse = [](uint8_t, void*) { return false; };
  MqEncoder e;
  mqeInit(&e, refuse, nullptr, nullptr);
  uint8_t cx = 0;
  bool ok = true;
  for (int i = 0; i < 64 && ok; ++i) ok = mqeEncode(&e, &cx, i & 1);
  EXPECT_FALSE(ok && mqeFlush(&e));
}

TEST(MqCoder, DriverRoundTripMatchesAnnex) {
  testsupport::TempDir dir;
  std::string driver = testsupport::BinDir() + "/jbig2-driver";
  ASSERT_TRUE(testsupport::FileExists(driver)) << driver;
  testsupport::WriteFileBytes(dir.File("in.bin"), kAnnexInput);
  auto enc = testsupport::Run(driver + " mqenc " + dir.File("in.bin") + " " + dir.File("coded.bin"));
  ASSERT_EQ(enc.status, 0) << enc.output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir.File("coded.bin")), kAnnexCoded);
  auto dec = testsupport::Run(driver + " mqdec 32 " + dir.File("coded.bin") + " " + dir.File("out.bin"));
  ASSERT_EQ(dec.status, 0) << dec.output;
  // hashlib as the independent comparison of the round trip.
  auto same = testsupport::Run(std::string(testsupport::kSystemPython) +
                               " -c \"import hashlib,sys; h=lambda p: hashlib.sha256(open(p,'rb').read()).hexdigest();"
                               " sys.exit(0 if h(sys.argv[1])==h(sys.argv[2]) else 1)\" " +
                               dir.File("in.bin") + " " + dir.File("out.bin"));
  EXPECT_EQ(same.status, 0) << same.output;
}

}  // namespace
