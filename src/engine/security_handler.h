// The standard security handler, input side: the file key from the trailer's /Encrypt and the
// caller's password (revisions 2 to 6), the crypt methods of strings, streams and embedded
// files, and the per-object keys. The PDFDOC members it sets are declared in pdfdoc.h; its
// methods live in security_handler.cpp (opening, crypt filters, object keys), security_r2r4.cpp
// and security_r5r6.cpp. Nothing here logs; every secret is wiped when its holder goes away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/crypt.h"

// Zeroes a buffer in a way the compiler does not drop.
void SecureZero(void* buffer, size_t length);

// The key and method of one purpose (strings, streams, embedded files) and direction.
struct CRYPTSTATE {
  uint8_t key[32] = {};  // the file key; the first keyLength bytes are used
  int32_t keyLength = 0;  // bytes, 5 to 32; 0 with method 0
  int32_t method = 0;     // 0 none, 1 RC4, 2 AES

  CRYPTSTATE() = default;
  CRYPTSTATE(const CRYPTSTATE&) = default;
  CRYPTSTATE& operator=(const CRYPTSTATE&) = default;
  ~CRYPTSTATE() { Clear(); }
  void Clear() {
    SecureZero(key, sizeof key);
    keyLength = 0;
    method = 0;
  }
};

// The 32-byte padding string of the revision 2 to 4 key algorithms.
extern const uint8_t kPasswordPadding[32];

// The working record of one authentication. The pointers point into strings the caller keeps
// alive; the derived secrets are wiped when the record goes away.
struct STDSECURITY {
  const uint8_t* O = nullptr;  // 32 bytes below revision 5, at least 48 from revision 5
  const uint8_t* U = nullptr;
  const uint8_t* firstId = nullptr;  // the first /ID string, or null
  const uint8_t* OE = nullptr;       // 32 bytes, revisions 5 and 6
  const uint8_t* UE = nullptr;       // 32 bytes
  const uint8_t* Perms = nullptr;    // 16 bytes
  int32_t P = 0;
  int32_t keyLength = 0;  // bytes
  int32_t firstIdLength = 0;
  uint8_t fileKey[32] = {};
  uint8_t scratch[16] = {};
  int R = 0;
  int V = 0;
  int encryptMetadata = 1;
  int ownerAuthenticated = 0;

  STDSECURITY() = default;
  STDSECURITY(const STDSECURITY&) = delete;
  STDSECURITY& operator=(const STDSECURITY&) = delete;
  ~STDSECURITY() {
    SecureZero(fileKey, sizeof fileKey);
    SecureZero(scratch, sizeof scratch);
  }

  // Revisions 2 to 4. The key of a password into fileKey: the file key (keyLength bytes) with
  // the document data, the owner key (from 16-byte rounds) without.
  void ComputeKey(const uint8_t* password, size_t length, bool withDocumentData);
  // The /U value of the current file key; bytes 16 to 31 are 0 for revisions 3 and 4.
  void ComputeU(uint8_t out[32]);
  // 1 when the password gives a file key whose /U matches (the file key stays in fileKey).
  int CheckUserPassword(const uint8_t* password, size_t length);
  // 1 when the owner password unlocks the user password stored in /O; sets ownerAuthenticated.
  int CheckOwnerPassword(const char* password);

  // Revisions 5 and 6. The hash of a password (cut to 127 bytes) with an 8-byte salt and,
  // when given, the 48 bytes of /U.
  void HashR6(uint8_t out[32], const uint8_t* password, size_t length, const uint8_t salt[8],
              const uint8_t* userEntry);
  // 1 when the password matches /U (or /O) and /Perms verifies; the file key is then in
  // fileKey and keyLength is 32. The owner test sets ownerAuthenticated.
  int CheckUserPasswordR6(const char* password);
  int CheckOwnerPasswordR6(const char* password);
  // 1 when /Perms decrypts under fileKey to "adb" and P; sets encryptMetadata from its byte 8.
  int CheckPerms();

  // Output side (security_output.cpp): the entries of a new /Encrypt dictionary for R, V,
  // keyLength and the first ID set in this record. The user password opens the file, the owner
  // password unlocks /O. Revisions 2 to 4 leave the derived file key in fileKey; revisions 5 and
  // 6 take the random file key already in fileKey and the random salts in bytes 32 to 47 of
  // entries.O and entries.U, and the filler of /Perms in scratch.
  struct OUTPUTENTRIES {
    uint8_t O[48] = {};
    uint8_t U[48] = {};
    uint8_t OE[32] = {};
    uint8_t UE[32] = {};
    uint8_t Perms[16] = {};
  };
  void ComputeOutputOU(const char* userPassword, const char* ownerPassword, int32_t permissions,
                       OUTPUTENTRIES& entries);
  void ComputeOutputR6Entries(const char* userPassword, const char* ownerPassword, int32_t permissions,
                              OUTPUTENTRIES& entries);
};

// The source of the AES initialisation vectors of one write: an AES-256 schedule under a key
// from the system's random source, run over a block that starts random. Each draw encrypts the
// block in place and yields it. Keyed by SetupOutputEncryption for every write.
struct IVGENERATOR {
  AESKEY key = {};
  uint8_t block[16] = {};
  int keyed = 0;

  IVGENERATOR() = default;
  IVGENERATOR(const IVGENERATOR&) = delete;
  IVGENERATOR& operator=(const IVGENERATOR&) = delete;
  ~IVGENERATOR() { Clear(); }
  // IOERROR when the random source fails.
  void Key();
  // Keys the generator first when no write has.
  void Draw(uint8_t iv[16]);
  void Clear() {
    SecureZero(&key, sizeof key);
    SecureZero(block, sizeof block);
    keyed = 0;
  }
};

// Fills the buffer from getrandom(2); IOERROR when the source fails.
void RandomBytes(uint8_t* buffer, size_t length);

// MD5 of the state's key, the three low bytes of the object number, the two low bytes of the
// generation (both little-endian) and the 4-byte suffix when given. Returns the object key
// length, keyLength + 5 and at most 16.
int MakeObjectKey(uint8_t key[16], int objectNumber, int generation, const CRYPTSTATE& state,
                  const char* suffix);
// The cipher key of one object's strings or streams under a state: the RC4 object key, the
// AES-128 object key (suffix "sAlT") while the state's key has at most 16 bytes, or the file
// key itself (AES-256). Returns its length; 0 for method 0.
int ObjectCipherKey(uint8_t key[32], int objectNumber, int generation, const CRYPTSTATE& state);
