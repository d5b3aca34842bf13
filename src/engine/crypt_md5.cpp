// MD5 message digest.
#include "engine/crypt.h"

#include <cstring>

namespace {

constexpr uint32_t kSineTable[64] = {
    0xd76aa478U, 0xe8c7b756U, 0x242070dbU, 0xc1bdceeeU, 0xf57c0fafU, 0x4787c62aU, 0xa8304613U, 0xfd469501U,
    0x698098d8U, 0x8b44f7afU, 0xffff5bb1U, 0x895cd7beU, 0x6b901122U, 0xfd987193U, 0xa679438eU, 0x49b40821U,
    0xf61e2562U, 0xc040b340U, 0x265e5a51U, 0xe9b6c7aaU, 0xd62f105dU, 0x02441453U, 0xd8a1e681U, 0xe7d3fbc8U,
    0x21e1cde6U, 0xc33707d6U, 0xf4d50d87U, 0x455a14edU, 0xa9e3e905U, 0xfcefa3f8U, 0x676f02d9U, 0x8d2a4c8aU,
    0xfffa3942U, 0x8771f681U, 0x6d9d6122U, 0xfde5380cU, 0xa4beea44U, 0x4bdecfa9U, 0xf6bb4b60U, 0xbebfbc70U,
    0x289b7ec6U, 0xeaa127faU, 0xd4ef3085U, 0x04881d05U, 0xd9d4d039U, 0xe6db99e5U, 0x1fa27cf8U, 0xc4ac5665U,
    0xf4292244U, 0x432aff97U, 0xab9423a7U, 0xfc93a039U, 0x655b59c3U, 0x8f0ccc92U, 0xffeff47dU, 0x85845dd1U,
    0x6fa87e4fU, 0xfe2ce6e0U, 0xa3014314U, 0x4e0811a1U, 0xf7537e82U, 0xbd3af235U, 0x2ad7d2bbU, 0xeb86d391U,
};

constexpr uint8_t kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline uint32_t RotL(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

template <int Round>
inline uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (Round == 0) return d ^ (b & (c ^ d));
  if constexpr (Round == 1) return c ^ (d & (b ^ c));
  if constexpr (Round == 2) return b ^ c ^ d;
  return c ^ (b | ~d);
}

// Steps of one round, unrolled at compile time; word order x[(first + stride * k) & 15].
template <int Round, int First, int Stride, int Step = 0>
inline void RunRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t x[16]) {
  if constexpr (Step < 16) {
    constexpr int index = Round * 16 + Step;
    a = b + RotL(a + Mix<Round>(b, c, d) + kSineTable[index] + x[(First + Stride * Step) & 15],
                 kShifts[Round][Step & 3]);
    RunRound<Round, First, Stride, Step + 1>(d, a, b, c, x);
  }
}

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = LoadLE32(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  RunRound<0, 0, 1>(a, b, c, d, x);
  RunRound<1, 1, 5>(a, b, c, d, x);
  RunRound<2, 5, 3>(a, b, c, d, x);
  RunRound<3, 0, 7>(a, b, c, d, x);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Init(MD5CTX& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.state[0] = 0x67452301U;
  ctx.state[1] = 0xefcdab89U;
  ctx.state[2] = 0x98badcfeU;
  ctx.state[3] = 0x10325476U;
}

void MD5Update(MD5CTX& ctx, const void* data, size_t length) {
  if (length == 0) return;
  const uint8_t* input = static_cast<const uint8_t*>(data);
  size_t buffered = (ctx.bitCount[0] >> 3) & 63;
  uint64_t bits = (uint64_t(ctx.bitCount[1]) << 32 | ctx.bitCount[0]) + (uint64_t(length) << 3);
  ctx.bitCount[0] = uint32_t(bits);
  ctx.bitCount[1] = uint32_t(bits >> 32);
  if (buffered) {
    size_t room = 64 - buffered;
    if (length < room) {
      std::memcpy(ctx.buffer + buffered, input, length);
      return;
    }
    std::memcpy(ctx.buffer + buffered, input, room);
    MD5Transform(ctx.state, ctx.buffer);
    input += room;
    length -= room;
  }
  for (; length >= 64; input += 64, length -= 64) MD5Transform(ctx.state, input);
  if (length) std::memcpy(ctx.buffer, input, length);
}

void MD5Final(uint8_t digest[16], MD5CTX& ctx) {
  uint8_t lengthField[8];
  StoreLE32(lengthField, ctx.bitCount[0]);
  StoreLE32(lengthField + 4, ctx.bitCount[1]);
  size_t buffered = (ctx.bitCount[0] >> 3) & 63;
  static constexpr uint8_t kPadding[64] = {0x80};
  MD5Update(ctx, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
  MD5Update(ctx, lengthField, 8);
  for (int k = 0; k < 4; ++k) StoreLE32(digest + 4 * k, ctx.state[k]);
  std::memset(&ctx, 0, sizeof ctx);
}
