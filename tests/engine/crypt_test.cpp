// Ciphers and digests: published test vectors, calling contracts, and agreement with independent
// implementations (Python's hashlib and cryptography, openssl enc) on random inputs.
#include "engine/crypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "pdf_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::ShellQuote;
using testsupport::TempDir;

// Reads two digits per byte and drops an odd last digit: "0a1" gives the single byte 0x0a.
// std::stoi throws if a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t k = 0; k + 1 < hex.size(); k += 2) out.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
  return out;
}

using pdftest::ToHex;

std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }

// Uses the low eight bits of one draw per byte. With the fixed seeds the data is the same in each
// run, but an added or removed draw changes everything generated after it.
Bytes RandomBytes(std::mt19937& rng, size_t length) {
  Bytes out(length);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

enum class Digest { kMd5, kSha256, kSha384, kSha512 };

const char* DigestName(Digest digest) {
  switch (digest) {
    case Digest::kMd5: return "md5";
    case Digest::kSha256: return "sha256";
    case Digest::kSha384: return "sha384";
    // Stands for kSha512 and also gives the function a return on every path.
    default: return "sha512";
  }
}

// Feeds the message in the given pieces (whole when empty) and returns the digest as hex.
std::string DigestHex(Digest digest, const uint8_t* data, size_t length, const std::vector<size_t>& pieces = {}) {
  std::vector<size_t> sizes = pieces;
  // An empty list means one piece of the full length, which also holds for an empty message.
  if (sizes.empty()) sizes.push_back(length);
  // Large enough for SHA-512, the longest of the four digests.
  uint8_t out[64];
  // Generic, because each digest has its own context type and update function.
  auto feed = [&](auto update, auto& ctx) {
    size_t offset = 0;
    for (size_t piece : sizes) {
      // Cuts a piece that reaches past the end, so a split may add up to more than the message.
      size_t n = std::min(piece, length - offset);
      update(ctx, data + offset, n);
      offset += n;
    }
    // Feeds what the pieces left over. For 1000 bytes and the split 0, 0, 500 this is the last
    // 500; when nothing is left it is an update of length 0, which must not change the digest.
    update(ctx, data + offset, length - offset);
  };
  switch (digest) {
    case Digest::kMd5: {
      MD5CTX ctx;
      MD5Init(ctx);
      feed(MD5Update, ctx);
      MD5Final(out, ctx);
      return ToHex(out, 16);
    }
    case Digest::kSha256: {
      SHA256CTX ctx;
      Sha256Init(ctx);
      feed(Sha256Update, ctx);
      Sha256Final(out, ctx);
      return ToHex(out, 32);
    }
    case Digest::kSha384:
    // SHA-384 shares the context, update and final step of SHA-512. Only the initial state
    // differs, and the result is the first 48 bytes.
    case Digest::kSha512: {
      SHA512CTX ctx;
      if (digest == Digest::kSha384) Sha384Init(ctx); else Sha512Init(ctx);
      feed(Sha512Update, ctx);
      Sha512Final(out, ctx);
      return ToHex(out, digest == Digest::kSha384 ? 48 : 64);
    }
  }
  return {};
}

std::string DigestHex(Digest digest, const std::string& text) {
  return DigestHex(digest, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Digests, PublishedVectors) {
  // 56 bytes: with the 0x80 byte and the 8-byte length the padded message needs 65 bytes, one more
  // than a 64-byte block holds.
  const std::string twoBlock256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // 112 bytes: with the 0x80 byte and the 16-byte length this makes 129, one more than a 128-byte
  // block.
  const std::string twoBlock512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
  struct Row {
    Digest digest;
    std::string message;
    const char* expected;
  } rows[] = {
      // RFC 1321 suite
      {Digest::kMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Digest::kMd5, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {Digest::kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Digest::kMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Digest::kMd5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {Digest::kMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {Digest::kMd5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180-4 examples
      {Digest::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Digest::kSha256, twoBlock256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Digest::kSha256, std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Digest::kSha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {Digest::kSha384, twoBlock512,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {Digest::kSha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Digest::kSha512, twoBlock512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {Digest::kSha512, std::string(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
      // Padding boundaries: 55 fits one block, 56 and 64 need another (112 and 128 for SHA-512).
      {Digest::kSha256, std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {Digest::kSha256, std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {Digest::kSha256, std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {Digest::kSha512, std::string(111, 'a'),
       "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
      {Digest::kSha512, std::string(112, 'a'),
       "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
      {Digest::kSha512, std::string(128, 'a'),
       "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
      {Digest::kSha384, std::string(112, 'a'),
       "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f791fcd"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DigestHex(row.digest, row.message), row.expected)
        << DigestName(row.digest) << " of " << row.message.size() << " bytes";
  }
}

TEST(Digests, PiecewiseUpdatesEqualOneCall) {
  std::mt19937 rng(7);
  const Bytes message = RandomBytes(rng, 1000);
  // The cuts fall around block ends: 55, 1, 8 completes a 64-byte block with its third piece, 111,
  // 1, 16 does so for a 128-byte block, and 64, 64 takes whole blocks straight from the input.
  const std::vector<std::vector<size_t>> splits = {
      {1, 1, 1, 1, 1, 1, 1}, {16, 32}, {55, 1, 8}, {63, 1, 64}, {64, 64}, {111, 1, 16}, {127, 2}, {0, 0, 500}, {3, 200, 5}};
  for (Digest digest : {Digest::kMd5, Digest::kSha256, Digest::kSha384, Digest::kSha512}) {
    const std::string whole = DigestHex(digest, message.data(), message.size());
    for (const auto& split : splits) {
      EXPECT_EQ(DigestHex(digest, message.data(), message.size(), split), whole) << DigestName(digest);
    }
  }
}

TEST(Digests, FinalZeroesMd5RecordAndCopiesRunIndependently) {
  MD5CTX ctx;
  MD5Init(ctx);
  MD5Update(ctx, "abc", 3);
  MD5CTX copy = ctx;  // finishing a copy leaves the running record untouched
  uint8_t digest[16];
  MD5Final(digest, copy);
  EXPECT_EQ(ToHex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
  MD5CTX zero;
  // memset clears padding bytes as well, which matters because memcmp compares the whole object.
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&copy, &zero, sizeof zero), 0);
  // An empty update on the original must leave it as it was, and finishing the copy must not have
  // touched it: the digest is again that of "abc".
  MD5Update(ctx, "", 0);
  MD5Final(digest, ctx);
  EXPECT_EQ(ToHex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof zero), 0);
}

// Random messages of every length 0 to 300, fed in random pieces, against Python's hashlib.
TEST(Digests, AgreeWithHashlibOnRandomInputs) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  std::mt19937 rng(12345);
  constexpr size_t kMaxLength = 300;
  // The messages are joined without separators. Message n is n bytes long, so the script finds it
  // after the 0 + 1 + ... + (n - 1) bytes before it; message 3, for example, starts at byte 3.
  Bytes all;
  std::vector<Bytes> messages;
  for (size_t length = 0; length <= kMaxLength; ++length) {
    messages.push_back(RandomBytes(rng, length));
    all.insert(all.end(), messages.back().begin(), messages.back().end());
  }
  testsupport::WriteFileBytes(dir.File("messages.bin"), all);
  testsupport::WriteFileText(dir.File("digest.py"),
                             "import hashlib, sys\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "pos = 0\n"
                             "for n in range(" + std::to_string(kMaxLength + 1) + "):\n"
                             "    m = data[pos:pos + n]; pos += n\n"
                             "    print(' '.join(hashlib.new(a, m).hexdigest() for a in ('md5', 'sha256', 'sha384', 'sha512')))\n");
  auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("digest.py")) + " " +
                    ShellQuote(dir.File("messages.bin")));
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  for (size_t length = 0; length <= kMaxLength; ++length) {
    std::vector<size_t> pieces;
    for (size_t left = length; left > 0;) {
      // The draw may be 0, which adds an empty piece and leaves the loop to go round again.
      size_t piece = std::min<size_t>(left, rng() % 150);
      pieces.push_back(piece);
      left -= piece;
    }
    const Bytes& m = messages[length];
    // This order must match the tuple in the script, since the expected digests are read one word
    // after another.
    for (Digest digest : {Digest::kMd5, Digest::kSha256, Digest::kSha384, Digest::kSha512}) {
      std::string expected;
      ASSERT_TRUE(lines >> expected) << "hashlib printed too little";
      EXPECT_EQ(DigestHex(digest, m.data(), m.size(), pieces), expected)
          << DigestName(digest) << " of " << length << " bytes";
    }
  }
}

const char* kFipsPlain = "00112233445566778899aabbccddeeff";

// Both texts are hex, and the length of key selects the variant: 32, 48 or 64 digits for 16, 24 or
// 32 bytes.
struct AesVector {
  const char* key;
  const char* cipher;
};

// FIPS-197 Appendix C, all three key sizes.
const AesVector kAesVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Aes, FipsAppendixCBothDirections) {
  for (const AesVector& v : kAesVectors) {
    const Bytes key = FromHex(v.key);
    // Encryption and decryption need separate schedules; one made for the other direction is
    // refused.
    AESKEY enc, dec;
    ASSERT_EQ(AesSetEncryptKey(key.data(), key.size(), enc), 1);
    ASSERT_EQ(AesSetDecryptKey(key.data(), key.size(), dec), 1);
    // 16, 24 and 32 key bytes give 10, 12 and 14 rounds.
    EXPECT_EQ(enc.rounds, key.size() / 4 + 6);
    Bytes block = FromHex(kFipsPlain);
    ASSERT_EQ(AesEncryptBlock(block.data(), block.data(), enc), 1);  // in place
    EXPECT_EQ(ToHex(block), v.cipher) << v.key;
    // Works on the cipher text left in the same buffer, so this is a round trip as well as an
    // in-place call.
    ASSERT_EQ(AesDecryptBlock(block.data(), block.data(), dec), 1);
    EXPECT_EQ(ToHex(block), kFipsPlain) << v.key;
  }
}

TEST(Aes, RefusedKeysAndWrongDirection) {
  // As long as the largest length tried, so a refused length never points past the buffer.
  uint8_t key[40] = {};
  struct Row {
    size_t length;
    int accepted;
  } rows[] = {{0, 0}, {1, 0}, {15, 0}, {16, 1}, {20, 0}, {24, 1}, {31, 0}, {32, 1}, {33, 0}, {40, 0}};
  for (const Row& row : rows) {
    AESKEY enc, dec;
    EXPECT_EQ(AesSetEncryptKey(key, row.length, enc), row.accepted) << row.length;
    EXPECT_EQ(AesSetDecryptKey(key, row.length, dec), row.accepted) << row.length;
    if (!row.accepted) {
      // A refused key leaves zero rounds, and the calls below must then do nothing and return 0.
      EXPECT_EQ(enc.rounds, 0u);
      // The 9 in out shows whether a refused call wrote to its output.
      uint8_t in[16] = {1, 2, 3}, out[16] = {9, 9, 9};
      EXPECT_EQ(AesEncryptBlock(in, out, enc), 0);
      EXPECT_EQ(AesDecryptBlock(in, out, dec), 0);
      EXPECT_EQ(out[0], 9);
      AESCTX ctx{};
      ctx.key = dec;
      uint8_t data[32] = {5};
      // The CBC call reports 0 bytes processed and leaves the data alone, rather than passing it
      // off as decrypted.
      EXPECT_EQ(ctx.DecryptCBC(data, data + 32), 0u);
      EXPECT_EQ(data[0], 5);
    }
  }
  AESKEY enc, dec;
  AesSetEncryptKey(key, 16, enc);
  AesSetDecryptKey(key, 16, dec);
  uint8_t in[16] = {}, out[16] = {7};
  // Both keys are valid here, but each is used in the wrong direction; out keeps its 7.
  EXPECT_EQ(AesEncryptBlock(in, out, dec), 0);
  EXPECT_EQ(AesDecryptBlock(in, out, enc), 0);
  EXPECT_EQ(out[0], 7);
  AESCTX ctx{};
  ctx.key = dec;
  EXPECT_EQ(AesCbcEncrypt(ctx, in, in + 16), 0u);
}

// One context per direction with the IV taken from the data (ivSeen 0).
AESCTX CbcContext(const Bytes& key, bool decrypt) {
  // The empty braces zero the chaining block and ivSeen, so the first 16 bytes the context meets
  // are taken as the IV.
  AESCTX ctx{};
  if (decrypt) AesSetDecryptKey(key.data(), key.size(), ctx.key); else AesSetEncryptKey(key.data(), key.size(), ctx.key);
  return ctx;
}

TEST(Aes, CbcChainingContracts) {
  std::mt19937 rng(99);
  const Bytes key = RandomBytes(rng, 16);
  const Bytes plain = RandomBytes(rng, 48);  // IV block and two data blocks

  Bytes once = plain;
  AESCTX enc = CbcContext(key, false);
  // The IV block counts as processed, so the result is 48 and not 32.
  EXPECT_EQ(AesCbcEncrypt(enc, once.data(), once.data() + once.size()), 48u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, once.begin())) << "IV block passes through";

  struct Split {
    // The split 0, 48 starts with an empty call, which must not use up the IV; 16, 32 ends the
    // first call right after the IV block.
    std::vector<size_t> pieces;  // lengths of successive calls
  } splits[] = {{{48}}, {{16, 32}}, {{32, 16}}, {{16, 16, 16}}, {{0, 48}}};
  for (const Split& split : splits) {
    Bytes encrypted = plain, decrypted;
    AESCTX e = CbcContext(key, false);
    size_t offset = 0;
    // The same context serves all pieces: it carries the last cipher block into the next call. A
    // fresh context per piece would take each piece's first block as an IV.
    for (size_t n : split.pieces) {
      EXPECT_EQ(AesCbcEncrypt(e, encrypted.data() + offset, encrypted.data() + offset + n), n);
      offset += n;
    }
    EXPECT_EQ(encrypted, once);
    decrypted = encrypted;
    AESCTX d = CbcContext(key, true);
    offset = 0;
    for (size_t n : split.pieces) {
      EXPECT_EQ(d.DecryptCBC(decrypted.data() + offset, decrypted.data() + offset + n), n);
      offset += n;
    }
    // The whole buffer can be compared because the IV block passes unchanged in both directions.
    EXPECT_EQ(decrypted, plain);
  }

  // A zero chaining block with the flag set over one block is a single block encryption.
  AESCTX zeroIv = CbcContext(key, false);
  // Says that the IV is already in the chaining block, which is still zero. The only block is then
  // XORed with zeros and encrypted, which equals the plain block cipher.
  zeroIv.ivSeen = 1;
  Bytes block(plain.begin(), plain.begin() + 16), ecb(16);
  AesEncryptBlock(block.data(), ecb.data(), zeroIv.key);
  AesCbcEncrypt(zeroIv, block.data(), block.data() + 16);
  EXPECT_EQ(block, ecb);

  // A range that is not whole blocks: the tail is reported and left alone.
  struct Tail {
    size_t length;
    // The length rounded down to whole blocks of 16: 47 gives 32, and 15 gives 0.
    size_t processed;
  } tails[] = {{0, 0}, {15, 0}, {17, 16}, {40, 32}, {47, 32}};
  for (const Tail& t : tails) {
    Bytes data = plain;
    AESCTX d = CbcContext(key, true);
    EXPECT_EQ(d.DecryptCBC(data.data(), data.data() + t.length), t.processed) << t.length;
    // Compares up to the end of the buffer, so it covers both the incomplete block and the bytes
    // after the given range.
    EXPECT_TRUE(std::equal(data.begin() + t.processed, data.end(), plain.begin() + t.processed)) << t.length;
    AESCTX e = CbcContext(key, false);
    data = plain;
    EXPECT_EQ(AesCbcEncrypt(e, data.data(), data.data() + t.length), t.processed) << t.length;
  }
  Bytes data = plain;
  AESCTX d = CbcContext(key, true);
  EXPECT_EQ(d.DecryptCBC(data.data() + 32, data.data()), 0u) << "end below start";
  EXPECT_EQ(data, plain);
}

// openssl enc over random data for each key size and several lengths, both directions.
TEST(Aes, CbcAgreesWithOpenssl) {
  ZARVOL_REQUIRE_TOOL("openssl");
  TempDir dir;
  std::mt19937 rng(2024);
  for (size_t keyLength : {16, 24, 32}) {
    for (size_t length : {16, 32, 48, 64, 112, 128, 256, 320}) {
      const Bytes key = RandomBytes(rng, keyLength);
      const Bytes iv = RandomBytes(rng, 16);
      const Bytes plain = RandomBytes(rng, length);
      testsupport::WriteFileBytes(dir.File("plain.bin"), plain);
      // Every length is a multiple of 16, and -nopad keeps openssl from adding a padding block, so
      // both outputs have equal length.
      const std::string cmd = "openssl enc -aes-" + std::to_string(keyLength * 8) + "-cbc -nopad -K " + ToHex(key) +
                              " -iv " + ToHex(iv) + " -in " + ShellQuote(dir.File("plain.bin")) + " -out " +
                              ShellQuote(dir.File("cipher.bin"));
      auto result = testsupport::Run(cmd);
      ASSERT_EQ(result.status, 0) << cmd << "\n" << result.output;
      const Bytes expected = testsupport::ReadFileBytes(dir.File("cipher.bin"));

      // Ours with the IV in the chaining block.
      AESCTX enc{};
      AesSetEncryptKey(key.data(), key.size(), enc.key);
      std::memcpy(enc.chain, iv.data(), 16);
      // Without the flag the first plain block would be taken as the IV and left unencrypted.
      enc.ivSeen = 1;
      Bytes ours = plain;
      AesCbcEncrypt(enc, ours.data(), ours.data() + ours.size());
      EXPECT_EQ(ToHex(ours), ToHex(expected)) << "key " << keyLength << " length " << length;

      // Decrypting a stream laid out as IV then cipher text.
      Bytes stream = iv;
      stream.insert(stream.end(), expected.begin(), expected.end());
      AESCTX dec{};
      AesSetDecryptKey(key.data(), key.size(), dec.key);
      // The result includes the IV: 16 bytes of cipher text give 32.
      EXPECT_EQ(dec.DecryptCBC(stream.data(), stream.data() + stream.size()), stream.size());
      // Skips the IV block, which stays in front of the plain text.
      EXPECT_EQ(ToHex(Bytes(stream.begin() + 16, stream.end())), ToHex(plain))
          << "key " << keyLength << " length " << length;
    }
  }
}

// RFC 6229 key streams (excerpts at the given offsets).
TEST(Rc4, Rfc6229KeyStreams) {
  struct Row {
    const char* key;
    // Bytes of key stream that come before the excerpt.
    size_t offset;
    const char* stream;
  } rows[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
      {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
      {"01020304050607", 1536, "78b272c96e42eab4c60bd914e39d06e3"},
      {"0102030405060708", 256, "d0a990ff2c05fef5b90373c9ff4b870a"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 1008, "e7a72574f8782ae26aabcf9ebcd66065"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 3072, "625a1ab00ee39a5327346bddb01a9c18"},
      {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
      {"833222772a", 4096, "bf42c3018c2f7c66bfde524975768115"},
  };
  for (const Row& row : rows) {
    const Bytes key = FromHex(row.key);
    ARC4CTX rc4;
    ASSERT_EQ(rc4.SetKey(key.data(), key.size()), 1);
    // RC4 cannot jump ahead, so the bytes before the offset are generated and thrown away.
    Bytes skipped(row.offset);
    rc4.Crypt(skipped.data(), skipped.data() + skipped.size());
    // Zero bytes XORed with the key stream give the key stream itself, which is what the excerpts
    // list.
    Bytes stream(16);
    rc4.Crypt(stream.data(), stream.data() + 16);
    EXPECT_EQ(ToHex(stream), row.stream) << row.key << " at " << row.offset;
  }
}

TEST(Rc4, ContractsAndEdgeCases) {
  std::mt19937 rng(5);
  const Bytes key = RandomBytes(rng, 16);
  const Bytes plain = RandomBytes(rng, 300);

  Bytes whole = plain;
  ARC4CTX a;
  a.SetKey(key.data(), key.size());
  a.Crypt(whole.data(), whole.data() + whole.size());
  // Guards the later comparisons: if Crypt did nothing, the piecewise and round-trip checks would
  // pass as well.
  EXPECT_NE(whole, plain);

  // Pieces of any size carry the indices over; an end below the start does nothing.
  Bytes pieces = plain;
  ARC4CTX b;
  b.SetKey(key.data(), key.size());
  for (size_t offset = 0; offset < pieces.size();) {
    // n runs from 0 to 39, so some pieces are empty and the loop simply draws again.
    size_t n = std::min<size_t>(pieces.size() - offset, rng() % 40);
    // The ends are swapped on purpose. The call must change neither the data nor the cipher's
    // state, or the next piece would no longer match the whole run.
    b.Crypt(pieces.data() + offset + n, pieces.data() + offset);
    b.Crypt(pieces.data() + offset, pieces.data() + offset + n);
    offset += n;
  }
  EXPECT_EQ(pieces, whole);

  // Needs a new context with the same key: the first one has moved on in its key stream and would
  // not restore the data.
  ARC4CTX c;
  c.SetKey(key.data(), key.size());
  c.Crypt(whole.data(), whole.data() + whole.size());
  EXPECT_EQ(whole, plain) << "applying twice restores the data";

  ARC4CTX empty;
  // An empty key is refused, and the context holds the identity permutation with index i at 0.
  EXPECT_EQ(empty.SetKey(key.data(), 0), 0);
  EXPECT_EQ(empty.i, 0u);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(empty.permutation[k], k);
}

// Python's cryptography package over random keys of every size it accepts and data of many lengths.
TEST(Rc4, AgreesWithPythonCryptography) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  auto probe = testsupport::Run(std::string(testsupport::kSystemPython) + " -c 'import cryptography'");
  // Checked apart from the script, so a missing package is reported as such and not as a failed
  // comparison.
  ASSERT_EQ(probe.status, 0) << "the independent RC4 needs Python's cryptography package: " << probe.output;
  TempDir dir;
  std::mt19937 rng(31337);
  struct Case {
    Bytes key, data;
  };
  std::vector<Case> cases;
  std::string script =
      "import sys, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms\n"
      "for line in open(sys.argv[1]):\n"
      "    k, d = line.split()\n"
      "    e = Cipher(algorithms.ARC4(bytes.fromhex(k)), mode=None).encryptor()\n"
      "    print(e.update(bytes.fromhex(d)).hex())\n";
  std::string input;
  for (size_t keyLength : {5, 7, 8, 10, 16, 20, 24, 32}) {
    // The lengths lie around 16 and around 256, where the byte-sized index i wraps round. They
    // start at 1 because the script splits each line into two words and an empty data field would
    // leave only one.
    for (size_t length : {1, 15, 16, 17, 255, 256, 257, 1000}) {
      cases.push_back({RandomBytes(rng, keyLength), RandomBytes(rng, length)});
      // One line per case; the script answers line by line, so the results come back in the order
      // of cases.
      input += ToHex(cases.back().key) + " " + ToHex(cases.back().data) + "\n";
    }
  }
  testsupport::WriteFileText(dir.File("rc4.py"), script);
  testsupport::WriteFileText(dir.File("cases.txt"), input);
  auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("rc4.py")) + " " +
                    ShellQuote(dir.File("cases.txt")));
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  // Not const, because Crypt turns the plain data into cipher text in place.
  for (Case& c : cases) {
    std::string expected;
    ASSERT_TRUE(lines >> expected);
    ARC4CTX rc4;
    rc4.SetKey(c.key.data(), c.key.size());
    rc4.Crypt(c.data.data(), c.data.data() + c.data.size());
    EXPECT_EQ(ToHex(c.data), expected) << "key " << c.key.size() << " data " << c.data.size();
  }
}

}  // namespace
