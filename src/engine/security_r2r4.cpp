// Revision 2 to 4 password algorithms: MD5 file keys and RC4-wrapped /O and /U entries.
#include <cstring>

#include "engine/crypt.h"
#include "engine/security_handler.h"

const uint8_t kPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                      0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                      0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

// RC4 over data under key XOR pass for each pass in order (one pass of 0 for revision 2).
void Rc4Passes(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength, int firstPass,
               int lastPass) {
  int step = firstPass <= lastPass ? 1 : -1;
  uint8_t passKey[16];
  if (keyLength > sizeof passKey) keyLength = sizeof passKey;
  for (int pass = firstPass;; pass += step) {
    for (size_t i = 0; i < keyLength; ++i) passKey[i] = static_cast<uint8_t>(key[i] ^ pass);
    ARC4CTX rc4;
    rc4.SetKey(passKey, keyLength);
    rc4.Crypt(data, data + length);
    SecureZero(&rc4, sizeof rc4);
    if (pass == lastPass) break;
  }
  SecureZero(passKey, sizeof passKey);
}

}  // namespace

void STDSECURITY::ComputeKey(const uint8_t* password, size_t length, bool withDocumentData) {
  if (length > 32) length = 32;
  uint8_t padded[32];
  memcpy(padded, password, length);
  memcpy(padded + length, kPasswordPadding, 32 - length);

  MD5CTX md5;
  MD5Init(md5);
  MD5Update(md5, padded, 32);
  SecureZero(padded, sizeof padded);
  if (withDocumentData) {
    MD5Update(md5, O, 32);
    const uint8_t permissions[4] = {static_cast<uint8_t>(P), static_cast<uint8_t>(P >> 8),
                                    static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 24)};
    MD5Update(md5, permissions, 4);
    if (firstId && firstIdLength > 0) MD5Update(md5, firstId, static_cast<size_t>(firstIdLength));
    if (R >= 4 && !encryptMetadata) {
      static const uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      MD5Update(md5, kNoMetadata, 4);
    }
  }
  uint8_t digest[16];
  MD5Final(digest, md5);
  if (R >= 3) {
    // A file key hashes its own length each round; an owner key all 16 bytes.
    size_t rounded = 16;
    if (withDocumentData && keyLength > 0 && keyLength < 16) rounded = static_cast<size_t>(keyLength);
    for (int round = 0; round < 50; ++round) {
      MD5Init(md5);
      MD5Update(md5, digest, rounded);
      MD5Final(digest, md5);
    }
  }
  SecureZero(fileKey, sizeof fileKey);
  memcpy(fileKey, digest, 16);
  SecureZero(digest, sizeof digest);
}

void STDSECURITY::ComputeU(uint8_t out[32]) {
  size_t length = keyLength > 0 ? static_cast<size_t>(keyLength) : 0;
  if (R == 2) {
    memcpy(out, kPasswordPadding, 32);
    Rc4Passes(out, 32, fileKey, length, 0, 0);
  } else if (R == 3 || R == 4) {
    MD5CTX md5;
    MD5Init(md5);
    MD5Update(md5, kPasswordPadding, 32);
    if (firstId && firstIdLength > 0) MD5Update(md5, firstId, static_cast<size_t>(firstIdLength));
    MD5Final(out, md5);
    Rc4Passes(out, 16, fileKey, length, 0, 19);
    memset(out + 16, 0, 16);
  }
}

int STDSECURITY::CheckUserPassword(const uint8_t* password, size_t length) {
  ComputeKey(password, length, true);
  uint8_t computed[32];
  ComputeU(computed);
  size_t compared = R == 2 ? 32 : 16;
  int match = memcmp(computed, U, compared) == 0;
  SecureZero(computed, sizeof computed);
  return match;
}

int STDSECURITY::CheckOwnerPassword(const char* password) {
  ComputeKey(reinterpret_cast<const uint8_t*>(password), strlen(password), false);
  uint8_t ownerKey[16];
  memcpy(ownerKey, fileKey, 16);
  uint8_t userPassword[32];
  memcpy(userPassword, O, 32);
  size_t ownerKeyLength = keyLength > 0 ? static_cast<size_t>(keyLength) : 0;
  if (R == 2) {
    Rc4Passes(userPassword, 32, ownerKey, ownerKeyLength, 0, 0);
  } else {
    Rc4Passes(userPassword, 32, ownerKey, ownerKeyLength, 19, 0);
  }
  SecureZero(ownerKey, sizeof ownerKey);
  int match = CheckUserPassword(userPassword, 32);
  SecureZero(userPassword, sizeof userPassword);
  if (match) ownerAuthenticated = 1;
  return match;
}
