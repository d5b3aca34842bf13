// SHA-256, SHA-384 and SHA-512 message digests.
#include "engine/crypt.h"

#include <cstring>

namespace {

constexpr uint32_t kRound256[64] = {
    0x428a2f98U, 0x71374491U, 0xb5c0fbcfU, 0xe9b5dba5U, 0x3956c25bU, 0x59f111f1U, 0x923f82a4U, 0xab1c5ed5U,
    0xd807aa98U, 0x12835b01U, 0x243185beU, 0x550c7dc3U, 0x72be5d74U, 0x80deb1feU, 0x9bdc06a7U, 0xc19bf174U,
    0xe49b69c1U, 0xefbe4786U, 0x0fc19dc6U, 0x240ca1ccU, 0x2de92c6fU, 0x4a7484aaU, 0x5cb0a9dcU, 0x76f988daU,
    0x983e5152U, 0xa831c66dU, 0xb00327c8U, 0xbf597fc7U, 0xc6e00bf3U, 0xd5a79147U, 0x06ca6351U, 0x14292967U,
    0x27b70a85U, 0x2e1b2138U, 0x4d2c6dfcU, 0x53380d13U, 0x650a7354U, 0x766a0abbU, 0x81c2c92eU, 0x92722c85U,
    0xa2bfe8a1U, 0xa81a664bU, 0xc24b8b70U, 0xc76c51a3U, 0xd192e819U, 0xd6990624U, 0xf40e3585U, 0x106aa070U,
    0x19a4c116U, 0x1e376c08U, 0x2748774cU, 0x34b0bcb5U, 0x391c0cb3U, 0x4ed8aa4aU, 0x5b9cca4fU, 0x682e6ff3U,
    0x748f82eeU, 0x78a5636fU, 0x84c87814U, 0x8cc70208U, 0x90befffaU, 0xa4506cebU, 0xbef9a3f7U, 0xc67178f2U,
};

constexpr uint64_t kRound512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

constexpr uint32_t kInitial256[8] = {0x6a09e667U, 0xbb67ae85U, 0x3c6ef372U, 0xa54ff53aU,
                                     0x510e527fU, 0x9b05688cU, 0x1f83d9abU, 0x5be0cd19U};
constexpr uint64_t kInitial384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                     0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                     0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
constexpr uint64_t kInitial512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                     0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                     0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

inline uint32_t RotR(uint32_t x, uint32_t n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t RotR(uint64_t x, uint32_t n) { return (x >> n) | (x << (64 - n)); }

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4); }

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, uint32_t(v >> 32));
  StoreBE32(p + 4, uint32_t(v));
}

// Word size, round count, constants and rotation amounts of the two compression functions.
struct Sha256Words {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr const Word* kConstants = kRound256;
  // Amounts of the round sums over a and e, and of the schedule sums over w[t - 15] and w[t - 2].
  static constexpr uint32_t kRoundSum[2][3] = {{2, 13, 22}, {6, 11, 25}};
  static constexpr uint32_t kScheduleSum[2][3] = {{7, 18, 3}, {17, 19, 10}};
  static Word Load(const uint8_t* p) { return LoadBE32(p); }
};

struct Sha512Words {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr const Word* kConstants = kRound512;
  static constexpr uint32_t kRoundSum[2][3] = {{28, 34, 39}, {14, 18, 41}};
  static constexpr uint32_t kScheduleSum[2][3] = {{1, 8, 7}, {19, 61, 6}};
  static Word Load(const uint8_t* p) { return LoadBE64(p); }
};

// Three rotations (round sums), or two rotations and a shift (message schedule).
template <typename Word>
inline Word RoundSum(Word x, const uint32_t (&amounts)[3]) {
  return RotR(x, amounts[0]) ^ RotR(x, amounts[1]) ^ RotR(x, amounts[2]);
}

template <typename Word>
inline Word ScheduleSum(Word x, const uint32_t (&amounts)[3]) {
  return RotR(x, amounts[0]) ^ RotR(x, amounts[1]) ^ (x >> amounts[2]);
}

template <typename Words>
void Compress(typename Words::Word state[8], const uint8_t* block) {
  using Word = typename Words::Word;
  Word w[Words::kRounds];
  for (int t = 0; t < 16; ++t) w[t] = Words::Load(block + sizeof(Word) * t);
  for (int t = 16; t < Words::kRounds; ++t) {
    w[t] = w[t - 16] + ScheduleSum(w[t - 15], Words::kScheduleSum[0]) + w[t - 7] +
           ScheduleSum(w[t - 2], Words::kScheduleSum[1]);
  }
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < Words::kRounds; ++t) {
    Word t1 = h + RoundSum(e, Words::kRoundSum[1]) + ((e & f) ^ (~e & g)) + Words::kConstants[t] + w[t];
    Word t2 = RoundSum(a, Words::kRoundSum[0]) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Buffering shared by both record kinds: fill the block buffer, run whole blocks from the input.
template <typename Ctx, size_t kBlock, typename Transform>
void UpdateBlocks(Ctx& ctx, const void* data, size_t length, Transform transform) {
  if (length == 0) return;
  const uint8_t* input = static_cast<const uint8_t*>(data);
  ctx.bitCount += uint64_t(length) << 3;
  if (ctx.buffered) {
    size_t room = kBlock - ctx.buffered;
    if (length < room) {
      std::memcpy(ctx.buffer + ctx.buffered, input, length);
      ctx.buffered += uint32_t(length);
      return;
    }
    std::memcpy(ctx.buffer + ctx.buffered, input, room);
    transform(ctx.state, ctx.buffer);
    ctx.buffered = 0;
    input += room;
    length -= room;
  }
  for (; length >= kBlock; input += kBlock, length -= kBlock) transform(ctx.state, input);
  if (length) std::memcpy(ctx.buffer, input, length);
  ctx.buffered = uint32_t(length);
}

}  // namespace

void Sha256Transform(uint32_t state[8], const uint8_t block[64]) { Compress<Sha256Words>(state, block); }

void Sha512Transform(uint64_t state[8], const uint8_t block[128]) { Compress<Sha512Words>(state, block); }

void Sha256Init(SHA256CTX& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.state, kInitial256, sizeof ctx.state);
}

void Sha384Init(SHA512CTX& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.state, kInitial384, sizeof ctx.state);
}

void Sha512Init(SHA512CTX& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.state, kInitial512, sizeof ctx.state);
}

void Sha256Update(SHA256CTX& ctx, const void* data, size_t length) {
  UpdateBlocks<SHA256CTX, 64>(ctx, data, length, Sha256Transform);
}

void Sha512Update(SHA512CTX& ctx, const void* data, size_t length) {
  UpdateBlocks<SHA512CTX, 128>(ctx, data, length, Sha512Transform);
}

void Sha256Final(uint8_t digest[32], SHA256CTX& ctx) {
  uint8_t lengthField[8];
  StoreBE64(lengthField, ctx.bitCount);
  static constexpr uint8_t kPadding[64] = {0x80};
  const uint32_t buffered = ctx.buffered;
  Sha256Update(ctx, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
  Sha256Update(ctx, lengthField, 8);
  for (int k = 0; k < 8; ++k) StoreBE32(digest + 4 * k, ctx.state[k]);
}

void Sha512Final(uint8_t digest[64], SHA512CTX& ctx) {
  // 128-bit length field: the 64-bit count in the low half, zeros above.
  uint8_t lengthField[16] = {};
  StoreBE64(lengthField + 8, ctx.bitCount);
  static constexpr uint8_t kPadding[128] = {0x80};
  const uint32_t buffered = ctx.buffered;
  Sha512Update(ctx, kPadding, buffered < 112 ? 112 - buffered : 240 - buffered);
  Sha512Update(ctx, lengthField, 16);
  for (int k = 0; k < 8; ++k) StoreBE64(digest + 8 * k, ctx.state[k]);
}
