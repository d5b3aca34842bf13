// Revision 5 and 6 password algorithms: SHA-2 password hashes, AES-256-wrapped file keys and
// the /Perms check.
#include <cstring>

#include "engine/crypt.h"
#include "engine/security_handler.h"

namespace {

constexpr size_t kMaxPasswordR6 = 127;
// One round's input: password, K (at most 64 bytes) and /U, repeated 64 times.
constexpr size_t kMaxRoundInput = (kMaxPasswordR6 + 64 + 48) * 64;

// AES-256-CBC decryption with a zero IV of whole blocks in place; 0 when the key is refused.
int DecryptZeroIv(const uint8_t key[32], uint8_t* data, size_t length) {
  AESCTX aes;
  memset(&aes, 0, sizeof aes);
  int ok = AesSetDecryptKey(key, 32, aes.key);
  aes.ivSeen = 1;
  if (ok) aes.DecryptCBC(data, data + length);
  SecureZero(&aes, sizeof aes);
  return ok;
}

}  // namespace

void STDSECURITY::HashR6(uint8_t out[32], const uint8_t* password, size_t length, const uint8_t salt[8],
                         const uint8_t* userEntry) {
  if (length > kMaxPasswordR6) length = kMaxPasswordR6;
  const size_t userLength = userEntry ? 48 : 0;
  uint8_t k[64];
  SHA256CTX sha256;
  Sha256Init(sha256);
  Sha256Update(sha256, password, length);
  Sha256Update(sha256, salt, 8);
  if (userEntry) Sha256Update(sha256, userEntry, 48);
  Sha256Final(k, sha256);
  size_t kLength = 32;

  if (R == 6) {
    uint8_t roundInput[kMaxRoundInput];
    for (int round = 1;; ++round) {
      size_t unit = length + kLength + userLength;
      uint8_t* cursor = roundInput;
      memcpy(cursor, password, length);
      memcpy(cursor + length, k, kLength);
      if (userEntry) memcpy(cursor + length + kLength, userEntry, userLength);
      for (int copy = 1; copy < 64; ++copy) memcpy(roundInput + unit * copy, roundInput, unit);
      size_t total = unit * 64;  // a multiple of 16, as unit * 64 always is

      AESCTX aes;
      memset(&aes, 0, sizeof aes);
      AesSetEncryptKey(k, 16, aes.key);
      memcpy(aes.chain, k + 16, 16);
      aes.ivSeen = 1;
      AesCbcEncrypt(aes, roundInput, roundInput + total);
      SecureZero(&aes, sizeof aes);

      unsigned sum = 0;
      for (int i = 0; i < 16; ++i) sum += roundInput[i];
      const unsigned digestChoice = sum % 3;
      if (digestChoice == 0) {
        Sha256Init(sha256);
        Sha256Update(sha256, roundInput, total);
        Sha256Final(k, sha256);
        kLength = 32;
      } else {
        // SHA-384 and SHA-512 share the record; SHA-384 keeps the first 48 bytes.
        SHA512CTX sha512;
        if (digestChoice == 1) {
          Sha384Init(sha512);
        } else {
          Sha512Init(sha512);
        }
        Sha512Update(sha512, roundInput, total);
        Sha512Final(k, sha512);
        SecureZero(&sha512, sizeof sha512);
        kLength = digestChoice == 1 ? 48 : 64;
      }
      int lastByte = roundInput[total - 1];
      // Ends by round 287 at the latest, where any last byte passes.
      if (round >= 64 && lastByte <= round - 32) break;
    }
    SecureZero(roundInput, sizeof roundInput);
  }
  memcpy(out, k, 32);
  SecureZero(k, sizeof k);
  SecureZero(&sha256, sizeof sha256);
}

namespace {

// The password against a 48-byte /U or /O (hash, validation salt, key salt); on a match the key
// salt's hash unwraps the file key from /UE or /OE and /Perms has to verify. The owner's hashes
// take /U as userEntry, the user's none.
int UnlockFileKeyR6(STDSECURITY& security, const char* password, const uint8_t* entry,
                    const uint8_t* wrappedKey, const uint8_t* userEntry) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(password);
  size_t length = strlen(password);
  uint8_t hash[32];
  security.HashR6(hash, bytes, length, entry + 32, userEntry);
  if (memcmp(hash, entry, 32) != 0) {
    SecureZero(hash, sizeof hash);
    return 0;
  }
  security.HashR6(hash, bytes, length, entry + 40, userEntry);
  memcpy(security.fileKey, wrappedKey, 32);
  int ok = DecryptZeroIv(hash, security.fileKey, 32);
  SecureZero(hash, sizeof hash);
  if (!ok) return 0;
  security.keyLength = 32;
  return security.CheckPerms();
}

}  // namespace

int STDSECURITY::CheckUserPasswordR6(const char* password) {
  return UnlockFileKeyR6(*this, password, U, UE, nullptr);
}

int STDSECURITY::CheckOwnerPasswordR6(const char* password) {
  if (!UnlockFileKeyR6(*this, password, O, OE, U)) return 0;
  ownerAuthenticated = 1;
  return 1;
}

int STDSECURITY::CheckPerms() {
  uint8_t block[16];
  memcpy(block, Perms, 16);
  if (!DecryptZeroIv(fileKey, block, 16)) return 0;
  uint32_t permissions = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                         static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
  int ok = block[9] == 'a' && block[10] == 'd' && block[11] == 'b' && permissions == static_cast<uint32_t>(P);
  if (ok) encryptMetadata = block[8] == 'T' ? 1 : 0;
  SecureZero(block, sizeof block);
  return ok;
}
