// IsValidUtf8 against an independent strict decoder, over every byte sequence of one to four bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/lexer.h"

namespace {

// Strict UTF-8 by decoding: count the lead's one bits, gather the payload, then refuse overlong
// forms, surrogates and values above U+10FFFF. NUL ends the text as it does for IsValidUtf8.
bool StrictDecoderAccepts(const unsigned char* bytes, size_t count) {
  size_t length = 0;
  while (length < count && bytes[length] != 0) ++length;
  if (length == 0) return false;
  size_t i = 0;
  while (i < length) {
    unsigned lead = bytes[i];
    int ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones))) ++ones;
    if (ones == 0) {
      ++i;
      continue;
    }
    if (ones == 1 || ones > 4) return false;
    uint32_t value = lead & (0xFFu >> (ones + 1));
    for (int k = 1; k < ones; ++k) {
      if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[ones]) return false;
    if (value >= 0xD800 && value <= 0xDFFF) return false;
    if (value > 0x10FFFF) return false;
    i += ones;
  }
  return true;
}

bool Check(const unsigned char* bytes, size_t count) {
  unsigned char text[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) text[i] = bytes[i];
  return IsValidUtf8(reinterpret_cast<const char*>(text)) != 0;
}

TEST(IsValidUtf8, KnownSequences) {
  struct Row {
    const char* text;
    int expected;
  };
  const Row rows[] = {
      {"", 0},
      {"abc", 1},
      {"\x7F", 1},
      {"\x80", 0},                      // continuation byte as a lead
      {"\xBF", 0},
      {"\xC0\x80", 0},                  // overlong NUL
      {"\xC1\xBF", 0},                  // overlong
      {"\xC2\x80", 1},
      {"\xC2", 0},                      // missing continuation
      {"\xC2\x41", 0},
      {"\xDF\xBF", 1},
      {"\xE0\x9F\xBF", 0},              // overlong three-byte form
      {"\xE0\xA0\x80", 1},
      {"\xED\x9F\xBF", 1},              // U+D7FF
      {"\xED\xA0\x80", 0},              // U+D800, a surrogate
      {"\xED\xBF\xBF", 0},              // U+DFFF
      {"\xEE\x80\x80", 1},              // U+E000
      {"\xEF\xBF\xBF", 1},
      {"\xEF\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},          // overlong four-byte form
      {"\xF0\x90\x80\x80", 1},          // U+10000
      {"\xF4\x8F\xBF\xBF", 1},          // U+10FFFF
      {"\xF4\x90\x80\x80", 0},          // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"caf\xC3\xA9 \xE2\x82\xAC", 1},  // mixed text
      {"caf\xC3\xA9\xC3", 0},           // cut at the end
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsValidUtf8(row.text), row.expected) << testing::PrintToString(std::string(row.text));
  }
  EXPECT_EQ(IsValidUtf8(nullptr), 0);
}

TEST(IsValidUtf8, AgreesWithStrictDecoderUpToThreeBytes) {
  unsigned char bytes[3];
  for (int count = 1; count <= 3; ++count) {
    const uint32_t total = 1u << (8 * count);
    for (uint32_t n = 0; n < total; ++n) {
      for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
      ASSERT_EQ(Check(bytes, count), StrictDecoderAccepts(bytes, count))
          << "sequence of " << count << " bytes, value " << std::hex << n;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// All 2^32 sequences of four bytes, split over four threads. The sweep checks logic, which the
// sanitizers do not change, and takes minutes under them: it runs in the optimized tree only.
TEST(IsValidUtf8, AgreesWithStrictDecoderOnFourBytes) {
  if (kSanitizedBuild) GTEST_SKIP() << "the four-byte sweep runs in the optimized build";
  std::atomic<uint64_t> mismatches{0};
  std::atomic<uint64_t> firstMismatch{UINT64_MAX};
  auto sweep = [&](uint32_t firstByteBegin, uint32_t firstByteEnd) {
    unsigned char bytes[4];
    for (uint32_t lead = firstByteBegin; lead < firstByteEnd; ++lead) {
      bytes[0] = static_cast<unsigned char>(lead);
      for (uint32_t rest = 0; rest < (1u << 24); ++rest) {
        bytes[1] = static_cast<unsigned char>(rest >> 16);
        bytes[2] = static_cast<unsigned char>(rest >> 8);
        bytes[3] = static_cast<unsigned char>(rest);
        if (Check(bytes, 4) != StrictDecoderAccepts(bytes, 4)) {
          ++mismatches;
          uint64_t value = (uint64_t{lead} << 24) | rest;
          uint64_t seen = firstMismatch.load();
          while (value < seen && !firstMismatch.compare_exchange_weak(seen, value)) {
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t part = 0; part < 4; ++part) threads.emplace_back(sweep, part * 64, part * 64 + 64);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first mismatch at bytes " << std::hex << firstMismatch.load();
}

}  // namespace
