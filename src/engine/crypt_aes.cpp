// AES block cipher with table lookups, and cipher-block chaining over ranges in place.
#include "engine/crypt.h"

#include <cstring>

namespace {

// The lookup tables are derived at compile time from the field arithmetic of GF(2^8).
constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

constexpr uint8_t FieldMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b) {
    if (b & 1) product ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return product;
}

constexpr uint8_t RotL8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct AesTables {
  uint8_t sbox[256] = {};
  uint8_t invSbox[256] = {};
  uint32_t enc[4][256] = {};
  uint32_t dec[4][256] = {};

  constexpr AesTables() {
    // Powers of the generator 3 give the logarithms, hence the inverses.
    uint8_t exp[256] = {};
    uint8_t log[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = x;
      log[x] = static_cast<uint8_t>(i);
      x = FieldMul(x, 3);
    }
    for (int v = 0; v < 256; ++v) {
      uint8_t inverse = v == 0 ? 0 : exp[(255 - log[v]) % 255];
      uint8_t s = static_cast<uint8_t>(inverse ^ RotL8(inverse, 1) ^ RotL8(inverse, 2) ^
                                       RotL8(inverse, 3) ^ RotL8(inverse, 4) ^ 0x63);
      sbox[v] = s;
      invSbox[s] = static_cast<uint8_t>(v);
    }
    for (int v = 0; v < 256; ++v) {
      uint32_t s = sbox[v];
      uint32_t e = (uint32_t(FieldMul(sbox[v], 2)) << 24) | (s << 16) | (s << 8) | FieldMul(sbox[v], 3);
      uint8_t si = invSbox[v];
      uint32_t d = (uint32_t(FieldMul(si, 14)) << 24) | (uint32_t(FieldMul(si, 9)) << 16) |
                   (uint32_t(FieldMul(si, 13)) << 8) | FieldMul(si, 11);
      for (int t = 0; t < 4; ++t) {
        enc[t][v] = t == 0 ? e : (e >> (8 * t)) | (e << (32 - 8 * t));
        dec[t][v] = t == 0 ? d : (d >> (8 * t)) | (d << (32 - 8 * t));
      }
    }
  }
};

constexpr AesTables kTables;

constexpr uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                          0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w) {
  const uint8_t* s = kTables.sbox;
  return (uint32_t(s[w >> 24]) << 24) | (uint32_t(s[(w >> 16) & 0xff]) << 16) |
         (uint32_t(s[(w >> 8) & 0xff]) << 8) | s[w & 0xff];
}

int ExpandKey(const uint8_t* key, size_t keyLength, AESKEY& schedule) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) {
    std::memset(&schedule, 0, sizeof schedule);
    return 0;
  }
  const uint32_t keyWords = uint32_t(keyLength / 4);
  const uint32_t rounds = keyWords + 6;
  const uint32_t total = 4 * (rounds + 1);
  uint32_t* w = schedule.roundKeys;
  for (uint32_t i = 0; i < keyWords; ++i) w[i] = LoadBE32(key + 4 * i);
  for (uint32_t i = keyWords; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % keyWords == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ kRoundConstants[i / keyWords - 1];
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - keyWords] ^ temp;
  }
  for (uint32_t i = total; i < 64; ++i) w[i] = 0;
  schedule.rounds = rounds;
  return 1;
}

}  // namespace

int AesSetEncryptKey(const uint8_t* key, size_t keyLength, AESKEY& schedule) {
  if (!ExpandKey(key, keyLength, schedule)) return 0;
  schedule.flags = kAesEncryptFlags;
  return 1;
}

int AesSetDecryptKey(const uint8_t* key, size_t keyLength, AESKEY& schedule) {
  if (!ExpandKey(key, keyLength, schedule)) return 0;
  uint32_t* rk = schedule.roundKeys;
  const uint32_t rounds = schedule.rounds;
  // Round keys in reverse order, then InvMixColumns on all but the first and last.
  for (uint32_t i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t t = rk[i + k];
      rk[i + k] = rk[j + k];
      rk[j + k] = t;
    }
  }
  const uint8_t* s = kTables.sbox;
  for (uint32_t i = 4; i < 4 * rounds; ++i) {
    uint32_t w = rk[i];
    rk[i] = kTables.dec[0][s[w >> 24]] ^ kTables.dec[1][s[(w >> 16) & 0xff]] ^
            kTables.dec[2][s[(w >> 8) & 0xff]] ^ kTables.dec[3][s[w & 0xff]];
  }
  schedule.flags = kAesDecryptFlags;
  return 1;
}

namespace {

// A column of a full round: byte 3 of a, 2 of b, 1 of c and 0 of d through the tables, then
// the round key.
inline uint32_t RoundColumn(const uint32_t (&T)[4][256], uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t roundKey) {
  return T[0][a >> 24] ^ T[1][(b >> 16) & 0xff] ^ T[2][(c >> 8) & 0xff] ^ T[3][d & 0xff] ^ roundKey;
}

// A column of the last round, which has no column mixing: the same bytes through the S-box.
inline uint32_t LastColumn(const uint8_t* S, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                           uint32_t roundKey) {
  return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 0xff]) << 16) |
          (uint32_t(S[(c >> 8) & 0xff]) << 8) | S[d & 0xff]) ^
         roundKey;
}

// Both directions in one body. The inverse cipher shifts rows the other way; holding its state
// columns in the order 0, 3, 2, 1 turns that into the forward pattern, so only the tables and
// the columns of words 1 and 3 differ.
template <bool kInverse>
int CryptBlock(const uint8_t in[16], uint8_t out[16], const AESKEY& schedule) {
  constexpr uint32_t kFlags = kInverse ? kAesDecryptFlags : kAesEncryptFlags;
  if ((schedule.flags & kFlags) != kFlags || schedule.rounds == 0) return 0;
  constexpr uint32_t c1 = kInverse ? 3 : 1;
  constexpr uint32_t c3 = kInverse ? 1 : 3;
  const auto& T = kInverse ? kTables.dec : kTables.enc;
  const uint8_t* S = kInverse ? kTables.invSbox : kTables.sbox;
  const uint32_t* rk = schedule.roundKeys;
  uint32_t s0 = LoadBE32(in) ^ rk[0];
  uint32_t s1 = LoadBE32(in + 4 * c1) ^ rk[c1];
  uint32_t s2 = LoadBE32(in + 8) ^ rk[2];
  uint32_t s3 = LoadBE32(in + 4 * c3) ^ rk[c3];
  for (uint32_t round = 1; round < schedule.rounds; ++round) {
    rk += 4;
    uint32_t t0 = RoundColumn(T, s0, s1, s2, s3, rk[0]);
    uint32_t t1 = RoundColumn(T, s1, s2, s3, s0, rk[c1]);
    uint32_t t2 = RoundColumn(T, s2, s3, s0, s1, rk[2]);
    uint32_t t3 = RoundColumn(T, s3, s0, s1, s2, rk[c3]);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  uint32_t o0 = LastColumn(S, s0, s1, s2, s3, rk[0]);
  uint32_t o1 = LastColumn(S, s1, s2, s3, s0, rk[c1]);
  uint32_t o2 = LastColumn(S, s2, s3, s0, s1, rk[2]);
  uint32_t o3 = LastColumn(S, s3, s0, s1, s2, rk[c3]);
  StoreBE32(out, o0);
  StoreBE32(out + 4 * c1, o1);
  StoreBE32(out + 8, o2);
  StoreBE32(out + 4 * c3, o3);
  return 1;
}

}  // namespace

int AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const AESKEY& schedule) {
  return CryptBlock<false>(in, out, schedule);
}

int AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const AESKEY& schedule) {
  return CryptBlock<true>(in, out, schedule);
}

namespace {

size_t WholeBlocks(const uint8_t* begin, const uint8_t* end) {
  if (!begin || !end || end <= begin) return 0;
  return size_t(end - begin) & ~size_t(kAesBlockBytes - 1);
}

}  // namespace

size_t AESCTX::DecryptCBC(uint8_t* begin, uint8_t* end) {
  if (key.flags != kAesDecryptFlags || key.rounds == 0) return 0;
  const size_t length = WholeBlocks(begin, end);
  for (size_t offset = 0; offset < length; offset += kAesBlockBytes) {
    uint8_t* block = begin + offset;
    if (!ivSeen) {
      std::memcpy(chain, block, kAesBlockBytes);
      ivSeen = 1;
      continue;
    }
    uint8_t cipher[16];
    std::memcpy(cipher, block, kAesBlockBytes);
    AesDecryptBlock(block, block, key);
    for (uint32_t k = 0; k < kAesBlockBytes; ++k) block[k] ^= chain[k];
    std::memcpy(chain, cipher, kAesBlockBytes);
  }
  return length;
}

size_t AesCbcEncrypt(AESCTX& ctx, uint8_t* begin, uint8_t* end) {
  if (ctx.key.flags != kAesEncryptFlags || ctx.key.rounds == 0) return 0;
  const size_t length = WholeBlocks(begin, end);
  for (size_t offset = 0; offset < length; offset += kAesBlockBytes) {
    uint8_t* block = begin + offset;
    if (!ctx.ivSeen) {
      std::memcpy(ctx.chain, block, kAesBlockBytes);
      ctx.ivSeen = 1;
      continue;
    }
    for (uint32_t k = 0; k < kAesBlockBytes; ++k) block[k] ^= ctx.chain[k];
    AesEncryptBlock(block, block, ctx.key);
    std::memcpy(ctx.chain, block, kAesBlockBytes);
  }
  return length;
}
