// Output encryption: the level table, the /Encrypt dictionary with its password entries, the
// output keys and IVs, and the encryption of strings and in-memory streams.
#include "engine/security_output.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/security_handler.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "engine/pdfobj_helpers.h"

// getrandom may hand back fewer bytes than asked for, so the loop goes on from the filled part
// until the whole buffer is done. A length of 0 returns without a call.
void RandomBytes(uint8_t* buffer, size_t length) {
  size_t filled = 0;
  while (filled < length) {
    ssize_t n = getrandom(buffer + filled, length - filled, 0);
    // A signal that interrupts the call delivers no bytes; the same request is simply made again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, since retrying it could loop without end.
    if (n <= 0) ThrowIoError();
    filled += static_cast<size_t>(n);
  }
}

// The seed only feeds the key schedule and is wiped at once; the starting block is drawn
// separately. keyed is set last, so when the random source fails during a first keying, the
// generator still counts as unkeyed.
void IVGENERATOR::Key() {
  uint8_t seed[32];
  RandomBytes(seed, sizeof seed);
  AesSetEncryptKey(seed, sizeof seed, key);
  SecureZero(seed, sizeof seed);
  RandomBytes(block, sizeof block);
  keyed = 1;
}

void IVGENERATOR::Draw(uint8_t iv[16]) {
  if (!keyed) Key();
  // The encrypted block is both the IV handed out and the input of the next draw, so the sequence
  // moves on with each call.
  AesEncryptBlock(block, block, key);
  memcpy(iv, block, 16);
}

namespace {

// RC4 over data under key XOR pass for the passes first to last (one pass of 0 for revision 2).
void Rc4Passes(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength, int lastPass) {
  uint8_t passKey[16];
  if (keyLength > sizeof passKey) keyLength = sizeof passKey;
  for (int pass = 0; pass <= lastPass; ++pass) {
    // Pass 0 leaves the key as it is, and a lastPass of 19 makes 20 passes. A key byte 0x3A
    // becomes 0x3F in pass 5. The cipher is set up afresh for each pass, because RC4 carries state
    // from one byte to the next.
    for (size_t i = 0; i < keyLength; ++i) passKey[i] = static_cast<uint8_t>(key[i] ^ pass);
    ARC4CTX rc4;
    rc4.SetKey(passKey, keyLength);
    rc4.Crypt(data, data + length);
    SecureZero(&rc4, sizeof rc4);
  }
  SecureZero(passKey, sizeof passKey);
}

// One AES-256 encryption in CBC mode with a zero IV over whole blocks in place.
void EncryptZeroIv(const uint8_t key[32], uint8_t* data, size_t length) {
  AESCTX aes;
  memset(&aes, 0, sizeof aes);
  AesSetEncryptKey(key, 32, aes.key);
  // The memset above left the chaining block at zero, and that is the IV used here; nothing is
  // written in front of the data.
  aes.ivSeen = 1;
  AesCbcEncrypt(aes, data, data + length);
  SecureZero(&aes, sizeof aes);
}

// The per-object cipher key of the output object, 0 for method 0.
int OutputObjectKey(uint8_t key[32], int objectNumber, const CRYPTSTATE& state) {
  // Generation 0 is fixed here and in StreamEncryptionKey, so strings and streams of one output
  // object are keyed by the same number pair.
  return ObjectCipherKey(key, objectNumber, 0, state);
}

// data[16, 16 + length) encrypted in place under the state with a drawn IV in data[0, 16);
// data has room for the padding. Returns the encrypted length (IV included).
size_t EncryptWithIv(PDFDOC& doc, const CRYPTSTATE& state, int objectNumber, uint8_t* data, size_t length) {
  // The callers let only methods 1 and 2 through and reserve 16 bytes on either side of the plain
  // text.
  uint8_t key[32];
  const int keyLength = OutputObjectKey(key, objectNumber, state);
  if (state.method == 1) {
    ARC4CTX rc4;
    rc4.SetKey(key, static_cast<size_t>(keyLength));
    rc4.Crypt(data + 16, data + 16 + length);
    SecureZero(&rc4, sizeof rc4);
    SecureZero(key, sizeof key);
    // RC4 uses no IV, so the result moves down over the reserved 16 bytes and keeps the plain
    // length. The two ranges can overlap, which is why this is memmove.
    memmove(data, data + 16, length);
    return length;
  }
  // A whole block is added when the length is already a multiple of 16, so the last byte tells a
  // reader how much to drop. With 20 bytes the padding is 12 and the result 48 bytes; with 32 it
  // is 16 and 64; an empty text gives 32.
  const size_t padding = 16 - length % 16;  // 1 to 16 bytes of value padding
  memset(data + 16 + length, static_cast<int>(padding), padding);
  AESCTX aes;
  memset(&aes, 0, sizeof aes);
  const int keyed = AesSetEncryptKey(key, static_cast<size_t>(keyLength), aes.key);
  // Wiped before the check below, so the throw leaves no copy of the object key in this buffer.
  SecureZero(key, sizeof key);
  if (!keyed) ThrowIoError();
  doc.outputIv.Draw(data);
  // The drawn IV already stands at the start of the output; the chain takes the same bytes, so the
  // first block can be undone by a reader that takes its IV from there.
  memcpy(aes.chain, data, 16);
  aes.ivSeen = 1;
  AesCbcEncrypt(aes, data + 16, data + 16 + length + padding);
  SecureZero(&aes, sizeof aes);
  return 16 + length + padding;
}

// Judged by the crypt methods, not by the presence of /Encrypt: an input whose filters are all
// /Identity has method 0 throughout and counts as not encrypted.
bool InputEncrypted(const PDFDOC& doc) {
  return doc.stringCrypt.method != 0 || doc.streamCrypt.method != 0 || doc.fileCrypt.method != 0;
}

// LogWarning: the line once per message pool, to the host's line sink.
void WarnOnce(PDFDOC& doc, const char* text) {
  int added = 0;
  doc.messages.pool.Intern(text, &added);
  if (!added || !doc.messages.lineSink) return;
  doc.messages.lineSink("WARNING: '");
  doc.messages.lineSink(text);
  doc.messages.lineSink("'\n");
}

// One output level, found at index level - 2, so level 4 is the "Sec128AES" row. keyLength is in
// bytes, and method uses the codes of CRYPTSTATE (1 RC4, 2 AES). The order of the rows is
// therefore fixed by the values of options.security.
struct LEVELROW {
  int V;
  int R;
  int keyLength;
  int method;
  const char* keyword;  // the option that asks for the level
  const char* cipher;
};

// Levels 2 to 6.
const LEVELROW kLevels[5] = {{1, 2, 5, 1, "Sec40", "RC4 40-bit (revision 2)"},
                             {2, 3, 16, 1, "Sec128", "RC4 128-bit (revision 3)"},
                             {4, 4, 16, 2, "Sec128AES", "AES-128 (revision 4)"},
                             {5, 5, 32, 2, "Sec256X", "AES-256 (revision 5)"},
                             {5, 6, 32, 2, "Sec256", "AES-256 (revision 6)"}};

PDFOBJ StringValue(const uint8_t* bytes, size_t length) {
  PDFOBJ value;
  value.InitString(bytes, length);
  return value;
}

// The trailer's /ID, made valid once before any key depends on it: an invalid one is replaced
// by a computed identifier, or, when the input's keys are kept, by its first string twice, so
// the first string the writer emits is the one the keys were derived from.
void ValidateFileId(PDFDOC& doc, int level) {
  PDFOBJ id = doc.fileId;
  id.Deref();
  if (IsValidIdArray(id)) return;
  if (level == 0 && InputEncrypted(doc) && id.type == OBJ_ARRAY && id.Count() > 0) {
    PDFOBJ first = id.GetAt(0);
    first.Deref();
    if (first.type == OBJ_STRING) {
      PDFOBJ kept;
      kept.InitArray(2);
      kept.u.array->elements[0] = StringValue(reinterpret_cast<const uint8_t*>(first.u.string->bytes),
                                              static_cast<size_t>(first.u.string->length));
      kept.u.array->elements[1] = kept.u.array->elements[0];
      // The rebuilt pair must pass the same check as the original; if it does not, the identifier
      // is computed after all.
      if (IsValidIdArray(kept)) {
        doc.fileId = kept;
        return;
      }
    }
  }
  doc.ComputeDocumentId(doc.fileId);
}

// Points at the document's own trailer, so entries put through it change the document directly.
// Null when there is no section or its trailer is no dictionary.
PDFOBJ* TrailerOf(PDFDOC& doc) {
  if (!doc.sections.head || doc.sections.head->trailer.type != OBJ_DICT) return nullptr;
  return &doc.sections.head->trailer;
}

// The revision 5 and 6 validation and key salts of /O and /U (16 bytes each) from the /ID
// strings, so the same input saved with the same passwords and options gets the same /O and /U.
// Salts are public; the file key stays random, as a key that followed from the passwords could be
// found with one fast hash per guess.
void PasswordSalts(const PDFOBJ& id, uint8_t ownerSalts[16], uint8_t userSalts[16]) {
  static const char kLabel[] = "Zarvol password salts";
  SHA256CTX sha;
  Sha256Init(sha);
  Sha256Update(sha, kLabel, sizeof kLabel - 1);
  // Both elements are read as strings without a type check, so ValidateFileId must have run
  // before.
  for (int i = 0; i < 2; ++i) {
    PDFOBJ part = id.GetAt(i);
    part.Deref();
    Sha256Update(sha, part.u.string->bytes, static_cast<size_t>(part.u.string->length));
  }
  uint8_t digest[32];
  Sha256Final(digest, sha);
  // Each half of the digest holds two 8-byte salts, the validation salt first and the key salt
  // after it.
  memcpy(ownerSalts, digest, 16);
  memcpy(userSalts, digest + 16, 16);
}

// Levels 2 to 6: the keys, the password entries and the new /Encrypt dictionary.
void MakeEncryptDictionary(PDFDOC& doc, const LEVELROW& row, PDFOBJ* trailer) {
  // The order matters: the password entries and the file key are derived first, then the
  // dictionary is built from them and hung into the trailer, and last the same file key goes into
  // the output states.
  STDSECURITY security;
  security.V = row.V;
  security.R = row.R;
  security.keyLength = row.keyLength;
  security.encryptMetadata = 1;
  PDFOBJ id = doc.fileId;
  id.Deref();
  PDFOBJ firstId = id.GetAt(0);
  firstId.Deref();
  security.firstId = reinterpret_cast<const uint8_t*>(firstId.u.string->bytes);
  security.firstIdLength = firstId.u.string->length;

  const char* userPassword = doc.password;
  const char* ownerPassword = doc.ownerPassword[0] ? doc.ownerPassword : userPassword;
  // Clears the two lowest bits and sets those of the mask, leaving bits 2 to 5 and 8 to 11 to the
  // caller. Permissions of 4 give 0xFFFFF0C4, written as -3900.
  const int32_t permissions = static_cast<int32_t>((static_cast<uint32_t>(doc.options.permissions) & ~3u) | 0xFFFFF0C0u);
  STDSECURITY::OUTPUTENTRIES entries;
  if (row.V == 5) {
    // The salts have to be in bytes 32 to 47 before the entries are computed, because the hashes
    // read them there.
    PasswordSalts(id, entries.O + 32, entries.U + 32);
    RandomBytes(security.scratch, 16);
    RandomBytes(security.fileKey, 32);
    security.ComputeOutputR6Entries(userPassword, ownerPassword, permissions, entries);
  } else {
    security.ComputeOutputOU(userPassword, ownerPassword, permissions, entries);
  }

  PDFOBJ dict;
  dict.InitDict(12);
  dict.DictPut(Atom(N_Filter), NameObject(Atom(N_Standard)));
  dict.DictPut(Atom(N_V), IntObject(row.V));
  dict.DictPut(Atom(N_R), IntObject(row.R));
  // This /Length is in bits, the one in the crypt filter below in bytes: 128 here goes with 16
  // there.
  dict.DictPut(Atom(N_Length), IntObject(row.keyLength * 8));
  if (row.V >= 4) {
    PDFOBJ filter;
    filter.InitDict(3);
    filter.DictPut(Atom(N_AuthEvent), NameObject(Atom(N_DocOpen)));
    filter.DictPut(Atom(N_CFM), NameObject(Atom(row.keyLength > 16 ? N_AESV3 : row.method == 2 ? N_AESV2 : N_V2)));
    filter.DictPut(Atom(N_Length), IntObject(row.keyLength));
    PDFOBJ filters;
    filters.InitDict(1);
    filters.DictPut(Atom(N_StdCF), filter);
    dict.DictPut(Atom(N_CF), filters);
    // No /EFF is written. ReadCryptFilterMethods then gives embedded files the method of /StmF,
    // which agrees with outFileCrypt being a copy of the same state below.
    dict.DictPut(Atom(N_StmF), NameObject(Atom(N_StdCF)));
    dict.DictPut(Atom(N_StrF), NameObject(Atom(N_StdCF)));
  }
  const size_t entryLength = row.V == 5 ? 48 : 32;
  if (row.V == 5) {
    dict.DictPut(Atom(N_OE), StringValue(entries.OE, 32));
    dict.DictPut(Atom(N_UE), StringValue(entries.UE, 32));
    dict.DictPut(Atom(N_Perms), StringValue(entries.Perms, 16));
  }
  dict.DictPut(Atom(N_O), StringValue(entries.O, entryLength));
  dict.DictPut(Atom(N_U), StringValue(entries.U, entryLength));
  dict.DictPut(Atom(N_P), IntObject(permissions));
  PDFOBJ reference;
  doc.NewIndirectObject(reference, dict);
  trailer->DictPut(Atom(N_Encrypt), reference);

  doc.outStringCrypt.Clear();
  // Both branches above leave the file key in security.fileKey. Only the row's length is copied, 5
  // bytes for "Sec40"; Clear has zeroed the rest.
  memcpy(doc.outStringCrypt.key, security.fileKey, static_cast<size_t>(row.keyLength));
  doc.outStringCrypt.keyLength = row.keyLength;
  doc.outStringCrypt.method = row.method;
  doc.outStreamCrypt = doc.outStringCrypt;
  doc.outFileCrypt = doc.outStringCrypt;
  doc.outEncryptMetadata = 1;
  SecureZero(&entries, sizeof entries);
}

}  // namespace

void STDSECURITY::ComputeOutputOU(const char* userPassword, const char* ownerPassword, int32_t permissions,
                                  OUTPUTENTRIES& entries) {
  const size_t keyBytes = keyLength > 0 ? static_cast<size_t>(keyLength) : 0;
  ComputeKey(reinterpret_cast<const uint8_t*>(ownerPassword), strlen(ownerPassword), false);
  uint8_t ownerKey[16];
  // The owner key is moved out of fileKey because the second ComputeKey call overwrites it with
  // the file key.
  memcpy(ownerKey, fileKey, 16);
  size_t userLength = strlen(userPassword);
  if (userLength > 32) userLength = 32;
  memcpy(entries.O, userPassword, userLength);
  // The password is cut or filled up to exactly 32 bytes: one of 6 characters takes the first 26
  // padding bytes, an empty one all 32.
  memcpy(entries.O + userLength, kPasswordPadding, 32 - userLength);
  Rc4Passes(entries.O, 32, ownerKey, keyBytes, R == 2 ? 0 : 19);
  SecureZero(ownerKey, sizeof ownerKey);
  O = entries.O;
  P = permissions;
  encryptMetadata = 1;
  // /O and P must be set by now, as the document data that goes into the file key includes them.
  ComputeKey(reinterpret_cast<const uint8_t*>(userPassword), strlen(userPassword), true);
  ComputeU(entries.U);
  // ComputeU leaves bytes 16 to 31 at zero for these revisions. An MD5 of the first half fills
  // them, so equal input still gives an equal /U.
  if (R >= 3) {
    MD5CTX md5;
    MD5Init(md5);
    MD5Update(md5, entries.U, 16);
    MD5Final(entries.U + 16, md5);
  }
  U = entries.U;
}

void STDSECURITY::ComputeOutputR6Entries(const char* userPassword, const char* ownerPassword, int32_t permissions,
                                         OUTPUTENTRIES& entries) {
  keyLength = 32;
  const auto* user = reinterpret_cast<const uint8_t*>(userPassword);
  const auto* owner = reinterpret_cast<const uint8_t*>(ownerPassword);
  const size_t userLength = strlen(userPassword);
  const size_t ownerLength = strlen(ownerPassword);
  uint8_t hash[32];
  // The hash with the salt at 32 is stored to verify the password; the one with the salt at 40 is
  // never stored and serves as the AES key that wraps the file key in /UE. /O and /OE work alike.
  HashR6(entries.U, user, userLength, entries.U + 32, nullptr);
  HashR6(hash, user, userLength, entries.U + 40, nullptr);
  memcpy(entries.UE, fileKey, 32);
  EncryptZeroIv(hash, entries.UE, 32);
  // The owner hashes also take all 48 bytes of /U, so /U has to be complete before this line.
  HashR6(entries.O, owner, ownerLength, entries.O + 32, entries.U);
  HashR6(hash, owner, ownerLength, entries.O + 40, entries.U);
  memcpy(entries.OE, fileKey, 32);
  EncryptZeroIv(hash, entries.OE, 32);
  SecureZero(hash, sizeof hash);
  P = permissions;
  encryptMetadata = 1;
  const uint32_t bits = static_cast<uint32_t>(permissions);
  uint8_t* block = entries.Perms;
  memcpy(block, scratch, 16);
  // P goes in with its low byte first: -3900 becomes C4 F0 FF FF. The block then gets four 0xFF
  // bytes, 'T' for encrypted metadata and "adb", which CheckPerms looks for; only bytes 12 to 15
  // keep the random filler.
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(bits >> (8 * i));
  memset(block + 4, 0xFF, 4);
  block[8] = 'T';
  block[9] = 'a';
  block[10] = 'd';
  block[11] = 'b';
  EncryptZeroIv(fileKey, block, 16);
  O = entries.O;
  U = entries.U;
  OE = entries.OE;
  UE = entries.UE;
  Perms = entries.Perms;
}

int OutputSecurityLevel(PDFDOC& doc) {
  int level = doc.options.security;
  if (doc.options.conformance != 0 && !doc.profile.pdfE1 && !doc.profile.pdf20 && !doc.profile.pdfUA1) {
    if (level >= 2 && level <= 6) {
      char text[128];
      snprintf(text, sizeof text, "%s is not written: the conformance profile allows no encryption",
               kLevels[level - 2].keyword);
      WarnOnce(doc, text);
    }
    // -1 leads SetupOutputEncryption into its last branch, which removes /Encrypt.
    level = -1;
  }
  // Replaces whatever level was asked for, 0 included, so the input's keys are not carried over in
  // this case.
  if (doc.versionCode == 10 && InputEncrypted(doc)) level = 6;
  if (level > 2) {
    // Levels up to 2 need no cap. Level 6 becomes 2 for version codes up to 3, 3 for code 4 and 4
    // for codes 5 and 6; from 7 on it stays.
    int cap = level;
    if (doc.versionCode <= 3) {
      cap = 2;
    } else if (doc.versionCode == 4) {
      cap = 3;
    } else if (doc.versionCode <= 6) {
      cap = 4;
    }
    if (cap < level) {
      char text[192];
      snprintf(text, sizeof text, "%s asks for %s, but the output version is capped at PDF 1.%d (PDF1%d): written with %s",
               kLevels[level - 2].keyword, kLevels[level - 2].cipher, doc.versionCode, doc.versionCode,
               kLevels[cap - 2].cipher);
      WarnOnce(doc, text);
      level = cap;
    }
  }
  return level;
}

void SetupOutputEncryption(PDFDOC& doc) {
  const int level = OutputSecurityLevel(doc);
  doc.outStringCrypt.Clear();
  doc.outStreamCrypt.Clear();
  doc.outFileCrypt.Clear();
  doc.outEncryptMetadata = 1;
  // Done for every write, even one that turns out unencrypted, so a failing random source stops
  // the save here. A repeated write starts a new IV sequence.
  doc.outputIv.Key();
  PDFOBJ* trailer = TrailerOf(doc);
  if (!trailer) return;
  if (level == 0) {
    // With nothing to keep, the trailer and its /ID stay untouched. Otherwise the existing
    // /Encrypt remains and the input's states are reused, so the same passwords go on opening the
    // file.
    if (!InputEncrypted(doc)) return;
    ValidateFileId(doc, 0);
    doc.outStringCrypt = doc.stringCrypt;
    doc.outStreamCrypt = doc.streamCrypt;
    doc.outFileCrypt = doc.fileCrypt;
    doc.outEncryptMetadata = doc.encryptMetadata;
  } else if (level >= 2 && level <= 6) {
    ValidateFileId(doc, level);
    MakeEncryptDictionary(doc, kLevels[level - 2], trailer);
    // The owner password is then the user password: whoever opens the file has owner rights.
    if (!doc.ownerPassword[0]) {
      // The warning names the option the caller gave, not the level it was capped to; the level
      // itself stands in when the option lies outside 2 to 6.
      const int asked = doc.options.security >= 2 && doc.options.security <= 6 ? doc.options.security : level;
      char text[128];
      snprintf(text, sizeof text,
               "%s without OwnerPassword: anyone who can open the file can lift its permissions",
               kLevels[asked - 2].keyword);
      WarnOnce(doc, text);
    }
  } else {
    // Levels such as -1 and 1 end here: the output states were cleared above, so strings and
    // streams are written in the clear.
    trailer->DictRemove(Atom(N_Encrypt));
    return;
  }
  // ValidateFileId may have replaced the identifier, and the trailer must carry the very strings
  // that the keys and salts were derived from.
  trailer->DictPut(Atom(N_ID), doc.fileId);
}

STREAMKEY StreamEncryptionKey(const PDFDOC& doc, int objectNumber) {
  STREAMKEY result;
  const int keyLength = ObjectCipherKey(result.key, objectNumber, 0, doc.outStreamCrypt);
  if (keyLength <= 0) return result;
  result.method = doc.outStreamCrypt.method;
  result.keyLength = static_cast<size_t>(keyLength);
  return result;
}

void EncryptOutputString(PDFDOC& doc, const uint8_t* bytes, size_t length, std::vector<uint8_t>& out) {
  const CRYPTSTATE& state = doc.outStringCrypt;
  // A stringCryptObject of 0 marks strings that belong to no encrypted object; they are copied
  // unchanged.
  if (doc.stringCryptObject == 0 || (state.method != 1 && state.method != 2)) {
    out.assign(bytes, bytes + length);
    return;
  }
  out.resize(16 + length + 16);
  if (length) memcpy(out.data() + 16, bytes, length);
  // The buffer was sized for the largest case and is now cut to the real one: 5 bytes of text end
  // as 5 under RC4 and as 32 under AES.
  out.resize(EncryptWithIv(doc, state, doc.stringCryptObject, out.data(), length));
}

void WriteEncryptedString(PDFDOC& doc, const uint8_t* bytes, size_t length, FILTER* out) {
  std::vector<uint8_t> cipher;
  EncryptOutputString(doc, bytes, length, cipher);
  // Escaping comes after encryption, since the cipher bytes can themselves be parentheses or
  // backslashes.
  WriteLiteralString(cipher.data(), cipher.size(), out);
}

void EncryptStreamForOutput(PDFDOC& doc, const PDFOBJ& stream, int objectNumber) {
  const CRYPTSTATE& state = doc.outStreamCrypt;
  if (state.method != 1 && state.method != 2) return;
  PDFOBJ dict = stream;
  dict.Deref();
  if (dict.type != OBJ_DICT || !dict.u.dict->stream) return;
  STREAMINFO* info = dict.u.dict->stream;
  auto* data = dynamic_cast<PDFOSTREAM*>(info->source);
  // Only a source held in memory is replaced here; any other kind is left as it is. A second call
  // on the same stream would encrypt it again.
  if (!data) return;
  const size_t length = static_cast<size_t>(data->Size());
  std::vector<uint8_t> buffer(16 + length + 16);
  if (length) memcpy(buffer.data() + 16, data->Data(), length);
  const size_t encrypted = EncryptWithIv(doc, state, objectNumber, buffer.data(), length);
  auto* fresh = new PDFOSTREAM;
  fresh->Write(buffer.data(), static_cast<int64_t>(encrypted));
  SecureZero(buffer.data(), buffer.size());
  delete data;
  // The stream record takes over the new buffer after the old one is deleted. /Length must follow,
  // as AES changes the size: 100 bytes become 128.
  info->source = fresh;
  dict.DictPut(Atom(N_Length), IntObject(static_cast<int64_t>(encrypted)));
}
