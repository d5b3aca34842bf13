// Opening an encrypted document: the /Encrypt checks, the password rounds, the crypt filters,
// the per-object keys, and the decryption of strings while objects are parsed.
#include "engine/security_handler.h"

#include <cstring>
#include <string.h>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/crypt.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

void SecureZero(void* buffer, size_t length) { explicit_bzero(buffer, length); }

int MakeObjectKey(uint8_t key[16], int objectNumber, int generation, const CRYPTSTATE& state,
                  const char* suffix) {
  size_t keyLength = state.keyLength > 0 ? static_cast<size_t>(state.keyLength) : 0;
  if (keyLength > sizeof state.key) keyLength = sizeof state.key;
  const uint8_t objectBytes[5] = {static_cast<uint8_t>(objectNumber), static_cast<uint8_t>(objectNumber >> 8),
                                  static_cast<uint8_t>(objectNumber >> 16), static_cast<uint8_t>(generation),
                                  static_cast<uint8_t>(generation >> 8)};
  MD5CTX md5;
  MD5Init(md5);
  MD5Update(md5, state.key, keyLength);
  MD5Update(md5, objectBytes, 5);
  if (suffix) MD5Update(md5, suffix, 4);
  MD5Final(key, md5);
  size_t objectKeyLength = keyLength + 5;
  return static_cast<int>(objectKeyLength < 16 ? objectKeyLength : 16);
}

int ObjectCipherKey(uint8_t key[32], int objectNumber, int generation, const CRYPTSTATE& state) {
  if (state.method == 1) return MakeObjectKey(key, objectNumber, generation, state, nullptr);
  if (state.method != 2) return 0;
  if (state.keyLength <= 16) return MakeObjectKey(key, objectNumber, generation, state, "sAlT");
  memcpy(key, state.key, sizeof state.key);
  return state.keyLength;
}

namespace {

// The file key length in bytes: 5 for V 1, 32 for V 5; for V 2 and 4, /Length (40 or 128 bits
// when absent) must be 40 to 128 bits in steps of 8.
int EncryptionKeyLength(const PDFOBJ& encrypt, int version) {
  if (version == 1) return 5;
  if (version == 5) return 32;
  int bits = encrypt.DictGetInt(Atom(N_Length), version < 4 ? 40 : 128);
  if (bits < 40 || bits > 128 || bits % 8 != 0) ThrowEncrypted();
  return bits / 8;
}

// The bytes of a string entry that must have the given length (or at least it, when atLeast).
const uint8_t* EntryBytes(const PDFOBJ& encrypt, PredefinedName key, int length, bool atLeast, PDFOBJ& holder) {
  holder = encrypt.DictGetTyped(Atom(key), OBJ_STRING);
  int actual = holder.u.string->length;
  if (atLeast ? actual < length : actual != length) ThrowEncrypted();
  return reinterpret_cast<const uint8_t*>(holder.u.string->bytes);
}

// The method of one crypt filter dictionary: /AESV2 and /AESV3 are AES, /None nothing, the rest
// RC4.
int CryptFilterMethod(const PDFOBJ& filterValue) {
  PDFOBJ filter = filterValue;
  if (filter.Deref() != OBJ_DICT) return 1;
  PDFOBJ cfm = filter.DictGet(Atom(N_CFM));
  if (PDFOBJ::IsName(cfm, Atom(N_AESV2)) || PDFOBJ::IsName(cfm, Atom(N_AESV3))) return 2;
  if (PDFOBJ::IsName(cfm, Atom(N_None))) return 0;
  return 1;
}

// The method for a filter name that /CF lacks: its /StdCF, else its only filter, else AES under
// V 5 (the one method it has) and RC4 below.
int MissingFilterMethod(const PDFOBJ& filters, int version) {
  if (filters.type == OBJ_DICT) {
    PDFOBJ standard = filters.DictGet(Atom(N_StdCF));
    if (standard.ResolvedType() == OBJ_DICT) return CryptFilterMethod(standard);
    const PDFDICT* dict = filters.u.dict;
    const PDFOBJ* only = nullptr;
    int named = 0;
    for (int32_t i = 0; i < dict->slotCount; ++i) {
      if (!dict->slots[i].key) continue;
      only = &dict->slots[i].value;
      ++named;
    }
    if (named == 1) return CryptFilterMethod(*only);
  }
  return version >= 5 ? 2 : 1;
}

// The crypt methods of /StrF, /StmF and /EFF into states[0..2]. A missing /StrF or /StmF and
// /Identity leave nothing to decrypt; a missing /EFF takes the method of /StmF.
void ReadCryptFilterMethods(const PDFOBJ& encrypt, CRYPTSTATE states[3]) {
  static const PredefinedName kKeys[3] = {N_StrF, N_StmF, N_EFF};
  PDFOBJ filters = encrypt.DictGet(Atom(N_CF));
  filters.Deref();
  const int version = encrypt.DictGetInt(Atom(N_V), 0);
  for (int i = 0; i < 3; ++i) {
    int method = 1;
    PDFOBJ name = encrypt.DictGet(Atom(kKeys[i]));
    name.Deref();
    if (name.type == OBJ_NULL && i == 2) {
      method = states[1].method;
    } else if (name.type == OBJ_NULL || PDFOBJ::IsName(name, Atom(N_Identity))) {
      method = 0;
    } else if (name.type == OBJ_NAME && name.u.atom) {
      PDFOBJ filter = filters.type == OBJ_DICT ? filters.DictGet(name.u.atom) : PDFOBJ();
      method = filter.ResolvedType() == OBJ_DICT ? CryptFilterMethod(filter) : MissingFilterMethod(filters, version);
    }
    states[i].method = method;
    if (method == 0) states[i].Clear();
  }
}

}  // namespace

void PDFDOC::ReadCryptFilters(const PDFOBJ& encrypt) {
  CRYPTSTATE states[3] = {stringCrypt, streamCrypt, fileCrypt};
  ReadCryptFilterMethods(encrypt, states);
  stringCrypt = states[0];
  streamCrypt = states[1];
  fileCrypt = states[2];
}

int PDFDOC::OpenEncryption(const char* passwordText) {
  return AuthenticateEncryption(TrailerGet(Atom(N_Encrypt)), fileId, passwordText);
}

int PDFDOC::AuthenticateEncryption(const PDFOBJ& encryptValue, const PDFOBJ& idValue, const char* passwordText) {
  ownerRights = 0;
  PDFOBJ encrypt = encryptValue;
  encrypt.Deref();
  if (encrypt.type == OBJ_NULL) {
    stringCrypt.Clear();
    streamCrypt.Clear();
    fileCrypt.Clear();
    ownerRights = 1;
    encryptMetadata = 1;
    return 1;
  }
  if (!PDFOBJ::IsName(encrypt.DictGetTyped(Atom(N_Filter), OBJ_NAME), Atom(N_Standard))) ThrowEncrypted();
  const int version = encrypt.DictGetInt(Atom(N_V), 0);
  if (version != 1 && version != 2 && version != 4 && version != 5) ThrowEncrypted();
  const int keyLength = EncryptionKeyLength(encrypt, version);
  const int revision = encrypt.DictGetInt(Atom(N_R), 0);
  if (revision < 2 || revision > 6) ThrowEncrypted();
  // Revisions 5 and 6 go with V 5, and a 32-byte V 5 key with nothing older.
  if ((revision >= 5) != (version == 5)) ThrowEncrypted();

  STDSECURITY security;
  security.R = revision;
  security.V = version;
  security.keyLength = keyLength;
  PDFOBJ ownerEntry, userEntry, ownerKeyEntry, userKeyEntry, permsEntry;
  const int entryLength = revision >= 5 ? 48 : 32;
  security.O = EntryBytes(encrypt, N_O, entryLength, revision >= 5, ownerEntry);
  security.U = EntryBytes(encrypt, N_U, entryLength, revision >= 5, userEntry);
  security.P = static_cast<int32_t>(static_cast<uint32_t>(encrypt.DictGetTyped(Atom(N_P), OBJ_INT).u.integer));
  if (revision >= 5) {
    security.OE = EntryBytes(encrypt, N_OE, 32, false, ownerKeyEntry);
    security.UE = EntryBytes(encrypt, N_UE, 32, false, userKeyEntry);
    security.Perms = EntryBytes(encrypt, N_Perms, 16, false, permsEntry);
  }
  // Only a string as the first /ID element counts as an identifier.
  PDFOBJ ids = idValue;
  ids.Deref();
  PDFOBJ firstId;
  if (ids.type == OBJ_ARRAY && ids.Count() > 0) {
    firstId = ids.GetAt(0);
    firstId.Deref();
    if (firstId.type == OBJ_STRING) {
      security.firstId = reinterpret_cast<const uint8_t*>(firstId.u.string->bytes);
      security.firstIdLength = firstId.u.string->length;
    }
  }

  // The new states are built aside, so a refused second run leaves the document as it was.
  CRYPTSTATE states[3];
  for (CRYPTSTATE& state : states) state.keyLength = keyLength;
  const char* password = passwordText ? passwordText : "";
  const bool givenPassword = password[0] != 0;
  int opened = 0;
  if (revision >= 5) {
    opened = security.CheckOwnerPasswordR6("") || (givenPassword && security.CheckOwnerPasswordR6(password)) ||
             security.CheckUserPasswordR6("") || (givenPassword && security.CheckUserPasswordR6(password));
    if (opened) {
      memcpy(states[0].key, security.fileKey, 32);
      if (states[0].keyLength != 0) states[0].method = 2;
      states[1] = states[2] = states[0];
      ReadCryptFilterMethods(encrypt, states);
    }
  } else {
    const size_t passwordLength = strlen(password);
    for (int round = 0; round < 2 && !opened; ++round) {
      // The second round is the one of a file whose metadata is left in the clear.
      if (round == 1 && revision < 3) break;
      security.encryptMetadata = round == 0 ? 1 : 0;
      opened = security.CheckOwnerPassword("") || (givenPassword && security.CheckOwnerPassword(password)) ||
               security.CheckUserPassword(reinterpret_cast<const uint8_t*>(""), 0) ||
               (givenPassword && security.CheckUserPassword(reinterpret_cast<const uint8_t*>(password), passwordLength));
    }
    if (opened) {
      memcpy(states[0].key, security.fileKey, static_cast<size_t>(keyLength));
      if (states[0].keyLength != 0) states[0].method = 1;
      states[1] = states[2] = states[0];
      if (version >= 4) ReadCryptFilterMethods(encrypt, states);
    }
  }
  if (!opened) {
    if (version < 4) ThrowEncrypted();
    // Without a key only a document whose strings and streams are not encrypted opens.
    for (CRYPTSTATE& state : states) state.Clear();
    ReadCryptFilterMethods(encrypt, states);
    if (states[0].method != 0 || states[1].method != 0) ThrowEncrypted();
    for (CRYPTSTATE& state : states) state.keyLength = state.method ? keyLength : 0;
  }
  stringCrypt = states[0];
  streamCrypt = states[1];
  fileCrypt = states[2];
  ownerRights = security.ownerAuthenticated;
  encryptMetadata = opened ? security.encryptMetadata : 1;
  return 1;
}

void PDFDOC::DecryptStackString(int objectNumber, int generation) {
  if (stringCrypt.method != 0) DecryptStackString(objectNumber, generation, stringCrypt);
}

void PDFDOC::DecryptStackString(int objectNumber, int generation, const CRYPTSTATE& state) {
  if (opp < 1 || opstack.ptr[opp - 1].type != OBJ_STRING) ThrowTypeCheck();
  if (state.method != 1 && state.method != 2) return;
  const PDFSTRING* stored = opstack.ptr[opp - 1].u.string;
  std::vector<uint8_t> bytes(stored->bytes, stored->bytes + stored->length);
  uint8_t key[32];
  const int keyLength = ObjectCipherKey(key, objectNumber, generation, state);
  size_t textBegin = 0;
  size_t textEnd = bytes.size();
  if (state.method == 1) {
    ARC4CTX rc4;
    rc4.SetKey(key, static_cast<size_t>(keyLength));
    rc4.Crypt(bytes.data(), bytes.data() + bytes.size());
    SecureZero(&rc4, sizeof rc4);
  } else {
    // The first block is the IV; then whole blocks, the last one padded.
    size_t length = bytes.size() & ~size_t{15};
    textEnd = 0;
    if (length >= 32) {
      AESCTX aes;
      memset(&aes, 0, sizeof aes);
      int keyed = AesSetDecryptKey(key, static_cast<size_t>(keyLength), aes.key);
      if (keyed) aes.DecryptCBC(bytes.data(), bytes.data() + length);
      SecureZero(&aes, sizeof aes);
      if (!keyed) {
        SecureZero(key, sizeof key);
        ThrowIoError();
      }
      // Only a last byte of 1 to 16 is padding; any other value keeps the text.
      size_t padding = bytes[length - 1];
      if (padding < 1 || padding > 16) padding = 0;
      if (length > padding + 16) {
        textBegin = 16;
        textEnd = length - padding;
      }
    }
  }
  SecureZero(key, sizeof key);
  PDFOBJ result;
  result.InitString(bytes.data() + textBegin, textEnd - textBegin);
  opstack.ptr[opp - 1] = result;
}

STREAMKEY StreamDecryptionKey(const STREAMINFO& info) {
  STREAMKEY result;
  if (!info.doc || info.objectNumber == 0) return result;
  const CRYPTSTATE& state = info.doc->streamCrypt;
  int keyLength = ObjectCipherKey(result.key, info.objectNumber, info.generation, state);
  if (keyLength <= 0) return result;
  result.method = state.method;
  result.keyLength = static_cast<size_t>(keyLength);
  return result;
}

bool StreamStoredInClear(const STREAMINFO& info, const PDFOBJ& dictionary) {
  PDFOBJ type = dictionary.DictGet(Atom(N_Type));
  if (PDFOBJ::IsName(type, Atom(N_XRef))) return true;
  return info.doc && !info.doc->encryptMetadata && PDFOBJ::IsName(type, Atom(N_Metadata));
}

STREAMKEY CryptFilterKey(const STREAMINFO& info, const PDFOBJ& cryptFilterName) {
  STREAMKEY result;
  if (!info.doc || info.objectNumber == 0) return result;
  const CRYPTSTATE& state = info.doc->fileCrypt;
  int keyLength = ObjectCipherKey(result.key, info.objectNumber, info.generation, state);
  if (keyLength <= 0) return result;
  result.method = state.method;
  result.keyLength = static_cast<size_t>(keyLength);
  return result;
}
