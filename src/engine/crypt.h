// Ciphers and digests of PDF encryption and file identification: AES with CBC, RC4, MD5,
// SHA-256 and SHA-384/512. Plain records owned by the caller; nothing here allocates, throws
// or logs. Copying a record copies its whole state (a running digest can be copied and finished
// while the original goes on).
#pragma once

#include <cstddef>
#include <cstdint>

// AES (128-, 192- and 256-bit keys).

constexpr uint32_t kAesBlockBytes = 16;
constexpr uint32_t kAesEncryptFlags = 16 | 1;
constexpr uint32_t kAesDecryptFlags = 16 | 2;

struct AESKEY {
  uint32_t roundKeys[64];  // at most 60 used (14 rounds)
  uint32_t rounds;         // 10, 12 or 14; 0 after a refused key length
  uint32_t flags;          // kAesEncryptFlags, kAesDecryptFlags, or 0 after a refused key length
};

// Expand a 16-, 24- or 32-byte key; 1 on success, 0 (rounds and flags 0) for any other length.
int AesSetEncryptKey(const uint8_t* key, size_t keyLength, AESKEY& schedule);
// The equivalent inverse cipher: inner round keys pass through InvMixColumns.
int AesSetDecryptKey(const uint8_t* key, size_t keyLength, AESKEY& schedule);

// One block; input and output may be the same buffer. 0, output untouched, when the schedule
// is not one for this direction.
int AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const AESKEY& schedule);
int AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const AESKEY& schedule);

// Cipher-block chaining over ranges in place, for either direction (the schedule decides).
// While ivSeen is 0 the next block of the data is taken as the IV and passes through unchanged;
// a caller holding the IV elsewhere stores it in chain and sets ivSeen to 1.
struct AESCTX {
  AESKEY key;
  uint8_t chain[16];
  uint32_t ivSeen;

  // Decrypts whole blocks of [begin, end) in place. Returns the bytes processed: the range
  // rounded down to whole blocks, or 0 when the schedule is not a decryption schedule. A tail
  // of under 16 bytes is left untouched and the caller sees it as the shortfall.
  size_t DecryptCBC(uint8_t* begin, uint8_t* end);
};

// Encrypts whole blocks of [begin, end) in place; returns the bytes processed as DecryptCBC does.
size_t AesCbcEncrypt(AESCTX& ctx, uint8_t* begin, uint8_t* end);

// RC4.

struct ARC4CTX {
  uint32_t i;
  uint32_t j;
  uint8_t permutation[256];

  // The key schedule, key bytes repeated cyclically; i and j become 0. A key of length 0 is
  // refused: 0 is returned and the record holds the unkeyed identity permutation.
  int SetKey(const uint8_t* key, size_t keyLength);
  // XORs the key stream into [begin, end); the indices carry over, so a stream may be done in
  // pieces. An end below the start processes nothing.
  void Crypt(uint8_t* begin, uint8_t* end);
};

// MD5.

struct MD5CTX {
  uint32_t state[4];     // A, B, C, D
  uint32_t bitCount[2];  // message length in bits, low word first
  uint8_t buffer[64];    // holds (length in bytes) mod 64 bytes
};

void MD5Init(MD5CTX& ctx);
void MD5Update(MD5CTX& ctx, const void* data, size_t length);
// Pads, writes the digest and zeroes the whole record; MD5Init before any further use.
void MD5Final(uint8_t digest[16], MD5CTX& ctx);
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// SHA-256, SHA-384 and SHA-512.

struct SHA256CTX {
  uint64_t bitCount;
  uint32_t state[8];
  uint32_t buffered;  // 0 to 63
  uint8_t buffer[64];
};

struct SHA512CTX {  // also SHA-384: other initial state, first 48 bytes of the digest
  uint64_t bitCount;
  uint64_t state[8];
  uint32_t buffered;  // 0 to 127
  uint8_t buffer[128];
};

// Starting a record: length and buffered count 0, the initial hash value of the algorithm.
void Sha256Init(SHA256CTX& ctx);
void Sha384Init(SHA512CTX& ctx);
void Sha512Init(SHA512CTX& ctx);

void Sha256Update(SHA256CTX& ctx, const void* data, size_t length);
void Sha256Final(uint8_t digest[32], SHA256CTX& ctx);
// Writes all 64 bytes; for SHA-384 the caller keeps the first 48.
void Sha512Update(SHA512CTX& ctx, const void* data, size_t length);
void Sha512Final(uint8_t digest[64], SHA512CTX& ctx);

void Sha256Transform(uint32_t state[8], const uint8_t block[64]);
void Sha512Transform(uint64_t state[8], const uint8_t block[128]);
