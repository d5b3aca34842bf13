// Standard security handler, output side: the level of a write, new /Encrypt dictionaries that
// open with our input side and with Python's own derivation of the standard algorithms, fresh
// secrets per write (the /ID-salted /O and /U repeat), the warnings of a weakened or dropped level
// and of a missing owner password, and strings and in-memory streams as Python's cryptography
// decrypts them.
#include "engine/security_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/crypt.h"
#include "engine/crypt_scripts.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/security_handler.h"
#include "engine/writer_serializer.h"

namespace {

using pdftest::ThrownCode;
using pdftest::ToHex;
using testsupport::ShellQuote;
using testsupport::TempDir;

// Gives "?" for a value that isn't a string, which can't be mistaken for hex. The level table test
// relies on this: a missing /O or /U has length 1 instead of 64 or 96 and fails there. The value
// isn't dereferenced here, so an indirect string also yields "?".
std::string StringHex(const PDFOBJ& value) {
  if (value.type != OBJ_STRING) return "?";
  return ToHex(reinterpret_cast<const uint8_t*>(value.u.string->bytes), size_t(value.u.string->length));
}

// A one-page document whose trailer carries the given /ID text ("" for none).
std::string SmallPdf(const std::string& idText) {
  pdftest::PdfBuilder pdf("%PDF-1.7\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // An empty idText leaves out the /ID key altogether rather than writing an empty one; the "no
  // /ID" row of kIds depends on that.
  pdf.Table("/Root 1 0 R" + (idText.empty() ? std::string() : " /ID " + idText));
  return pdf.text;
}

// Copies at most 255 bytes into a zeroed slot, so the text stays terminated. The longest password
// used here has 130 bytes and arrives whole, which leaves the cutting to the code under test.
void SetText(char (&slot)[256], const std::string& text) {
  memset(slot, 0, sizeof slot);
  memcpy(slot, text.data(), text.size() < 255 ? text.size() : 255);
}

// Reads the /Encrypt entry of the head section's trailer and follows a reference, so callers get
// the dictionary whether it was stored directly or not. Call it after SetupOutputEncryption, which
// puts the new dictionary there.
PDFOBJ TrailerEncrypt(PDFDOC& doc) {
  PDFOBJ encrypt = doc.sections.head->trailer.DictGet(Atom(N_Encrypt));
  encrypt.Deref();
  return encrypt;
}

// One write's setup for a level and passwords on a fresh document.
struct OutputSetup {
  // Keeps the document open as long as the setup lives; the tests read the trailer, the /ID and
  // the keys from it after construction.
  pdftest::OpenedDoc opened;
  explicit OutputSetup(int level, const std::string& user, const std::string& owner, int permissions = -4,
                 const std::string& idText = "[<0123456789abcdef0123456789abcdef> <00112233445566778899aabbccddeeff>]")
      : opened(SmallPdf(idText)) {
    PDFDOC& doc = *opened.doc;
    // 7 stands for PDF 1.7, which allows every level of kLevelTable, so no setup made here is
    // lowered by the version cap that kChoices tests.
    doc.versionCode = 7;
    doc.options.security = level;
    doc.options.permissions = permissions;
    SetText(doc.password, user);
    SetText(doc.ownerPassword, owner);
    // Must come last: it derives the keys and the dictionary from the level, permissions,
    // passwords and /ID, so a field set after it would have no effect on them.
    SetupOutputEncryption(doc);
  }
  PDFDOC& doc() { return *opened.doc; }
};

// What one security level must produce. lengthBits is /Length in bits, and divided by 8 it is also
// the key length in bytes (40 gives 5). method is 1 for RC4 and 2 for AES. cfm keeps its slash
// because it is compared with a rendered name.
struct LevelEntries {
  int level;
  int V, R, lengthBits, method;
  const char* cfm;  // "" without /CF
};

// Levels 5 and 6 share /V 5, the key length and the cipher and differ in /R alone, so code that
// needs to know about 48-byte entries or the 127-byte cut can test V, while the hash depends on R.
const LevelEntries kLevelTable[] = {
    {2, 1, 2, 40, 1, ""},      {3, 2, 3, 128, 1, ""},      {4, 4, 4, 128, 2, "/AESV2"},
    {5, 5, 5, 256, 2, "/AESV3"}, {6, 5, 6, 256, 2, "/AESV3"},
};

TEST(SecurityOutput, DictionaryFollowsTheLevelTable) {
  for (const LevelEntries& row : kLevelTable) {
    SCOPED_TRACE(row.level);
    OutputSetup setup(row.level, "u", "o", 0);
    PDFOBJ encrypt = TrailerEncrypt(setup.doc());
    ASSERT_EQ(encrypt.type, OBJ_DICT);
    EXPECT_TRUE(PDFOBJ::IsName(encrypt.DictGet(Atom(N_Filter)), Atom(N_Standard)));
    EXPECT_EQ(encrypt.DictGetInt(Atom(N_V), 0), row.V);
    EXPECT_EQ(encrypt.DictGetInt(Atom(N_R), 0), row.R);
    EXPECT_EQ(encrypt.DictGetInt(Atom(N_Length), 0), row.lengthBits);
    // Permissions 0 grants nothing, yet the reserved bits must be 1: -3904 is 0xFFFFF0C0, with
    // bits 7, 8 and 13 to 32 set and the grantable bits 3 to 6 and 9 to 12 clear.
    EXPECT_EQ(encrypt.DictGetInt(Atom(N_P), 0), -3904) << "Permissions:0";
    PDFOBJ filters = encrypt.DictGet(Atom(N_CF));
    filters.Deref();
    // Levels 2 and 3 have an empty cfm and must not write /CF at all; crypt filters start with /V
    // 4.
    if (row.cfm[0]) {
      ASSERT_EQ(filters.type, OBJ_DICT);
      PDFOBJ filter = filters.DictGet(Atom(N_StdCF));
      filter.Deref();
      EXPECT_EQ(pdftest::Render(filter.DictGet(Atom(N_CFM))), row.cfm);
      // The crypt filter's /Length is in bytes, unlike the one in the outer dictionary: level 4
      // has 16 here and 128 there.
      EXPECT_EQ(filter.DictGetInt(Atom(N_Length), 0), row.lengthBits / 8);
      EXPECT_TRUE(PDFOBJ::IsName(encrypt.DictGet(Atom(N_StmF)), Atom(N_StdCF)));
      EXPECT_TRUE(PDFOBJ::IsName(encrypt.DictGet(Atom(N_StrF)), Atom(N_StdCF)));
    } else {
      EXPECT_EQ(filters.type, OBJ_NULL);
    }
    // For /V 5 each entry is a 32-byte hash followed by an 8-byte validation salt and an 8-byte
    // key salt, 48 in all; older revisions store 32 bytes. Hex doubles that to 96 or 64
    // characters.
    const size_t entryLength = row.V == 5 ? 48 : 32;
    EXPECT_EQ(StringHex(encrypt.DictGet(Atom(N_O))).size(), entryLength * 2);
    EXPECT_EQ(StringHex(encrypt.DictGet(Atom(N_U))).size(), entryLength * 2);
    EXPECT_EQ(setup.doc().outStringCrypt.method, row.method);
    EXPECT_EQ(setup.doc().outStringCrypt.keyLength, row.lengthBits / 8);
    EXPECT_EQ(setup.doc().outStreamCrypt.method, row.method);
    EXPECT_EQ(setup.doc().outFileCrypt.method, row.method);
  }
}

// One attempt to open a file written with user and owner by giving tried. ownerRights is compared
// only when opens is true.
struct PasswordCase {
  const char* label;
  const char* user;
  const char* owner;  // the OwnerPassword text ("" for none)
  const char* tried;
  bool opens;
  int ownerRights;
};

// The two fillers are longer than the limits of their revisions, 40 against 32 and 130 against
// 127, so the tail is sure to be dropped.
const std::string kLong(40, 'L');     // cut to 32 bytes below revision 5
const std::string kLonger(130, 'M');  // cut to 127 bytes from revision 5

// Without an owner password the user password is used for /O too, so opening with "u" then gives
// owner rights 1. With an owner password given, the same "u" gives 0.
const PasswordCase kPasswords[] = {
    {"user password", "u", "o", "u", true, 0},
    {"owner password", "u", "o", "o", true, 1},
    {"wrong password", "u", "o", "x", false, 0},
    {"empty user password opens with nothing", "", "o", "", true, 0},
    {"empty user password, owner given", "", "o", "o", true, 1},
    {"no owner password: the user password is both", "u", "", "u", true, 1},
    {"no owner password: empty does not open", "u", "", "", false, 0},
};

TEST(SecurityOutput, EntriesOpenWithTheInputSide) {
  for (const LevelEntries& level : kLevelTable) {
    for (const PasswordCase& row : kPasswords) {
      SCOPED_TRACE(std::to_string(level.level) + ": " + row.label);
      OutputSetup setup(level.level, row.user, row.owner);
      PDFOBJ encrypt = TrailerEncrypt(setup.doc());
      // A fresh document that sees only the dictionary, the /ID and the tried password, so the key
      // it ends up with must come from the written entries.
      PDFDOC reader;
      int code = ThrownCode([&] { reader.AuthenticateEncryption(encrypt, setup.doc().fileId, row.tried); });
      if (!row.opens) {
        EXPECT_EQ(code, ENCRYPTED);
        // A refused password yields no key, so there is nothing further to compare.
        continue;
      }
      ASSERT_EQ(code, 0);
      EXPECT_EQ(reader.ownerRights, row.ownerRights);
      EXPECT_EQ(reader.encryptMetadata, 1);
      const CRYPTSTATE& written = setup.doc().outStringCrypt;
      EXPECT_EQ(reader.stringCrypt.method, written.method);
      EXPECT_EQ(reader.streamCrypt.method, written.method);
      // An ASSERT because the next check reads written.keyLength bytes from both keys; differing
      // lengths would make that comparison meaningless.
      ASSERT_EQ(reader.stringCrypt.keyLength, written.keyLength);
      // User and owner passwords must both lead to the one file key that the writer encrypts with,
      // otherwise the file would open but its contents would be garbage.
      EXPECT_EQ(ToHex(reader.stringCrypt.key, size_t(written.keyLength)), ToHex(written.key, size_t(written.keyLength)));
    }
  }
}

TEST(SecurityOutput, LongPasswordsAreCutAsReadersCutThem) {
  for (const LevelEntries& level : kLevelTable) {
    SCOPED_TRACE(level.level);
    const std::string& password = level.V == 5 ? kLonger : kLong;
    // The file is written with the full password and opened with the shortened one, so this passes
    // only if the writer cut at the same place: 130 bytes to 127 for levels 5 and 6, 40 to 32
    // below.
    const std::string cut = password.substr(0, level.V == 5 ? 127 : 32);
    OutputSetup setup(level.level, password, "");
    PDFOBJ encrypt = TrailerEncrypt(setup.doc());
    PDFDOC reader;
    EXPECT_EQ(ThrownCode([&] { reader.AuthenticateEncryption(encrypt, setup.doc().fileId, cut.c_str()); }), 0);
    // The owner password was left empty, so the long user password also went into /O. Owner rights
    // of 1 show that the cut holds for that entry as well.
    EXPECT_EQ(reader.ownerRights, 1);
  }
}

// Checks /Encrypt entries as a reader of the published algorithms would. Input lines:
// "R keyBytes P user owner firstId O U OE UE Perms key" (hex; "-" for empty). Prints per line
// "user-ok owner-ok key-ok": revisions 2 to 4 recompute O, U and the key; 5 and 6 check the
// password hashes, unwrap /UE and /OE, and decrypt /Perms.
const std::string kReader = std::string(R"PY(
import hashlib, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
)PY") + cryptoscripts::kPasswordPad +
                              cryptoscripts::kRc4 + R"PY(def passes(key, data, r):
    for i in (range(20) if r >= 3 else [0]):
        data = rc4(bytes(b ^ i for b in key), data)
    return data
def hash6(r, pw, salt, u):
    pw = pw[:127]
    k = hashlib.sha256(pw + salt + u).digest()
    if r == 5: return k
    n = 0
    while True:
        n += 1
        k1 = (pw + k + u) * 64
        e = Cipher(algorithms.AES(k[:16]), modes.CBC(k[16:32])).encryptor().update(k1)
        k = [hashlib.sha256, hashlib.sha384, hashlib.sha512][sum(e[:16]) % 3](e).digest()
        if n >= 64 and e[-1] <= n - 32: break
    return k[:32]
def unwrap(key, data):
    return Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor().update(data)
h = lambda t: b"" if t == "-" else bytes.fromhex(t)
for line in sys.stdin:
    f = line.split()
    r, n, p = int(f[0]), int(f[1]), int(f[2])
    user, owner, first_id, o, u, oe, ue, perms, key = [h(t) for t in f[3:]]
    if r <= 4:
        ok = hashlib.md5((owner + pad)[:32]).digest()
        if r >= 3:
            for _ in range(50): ok = hashlib.md5(ok).digest()
        o2 = passes(ok[:n], (user + pad)[:32], r)
        k = hashlib.md5((user + pad)[:32] + o2 + p.to_bytes(4, "little", signed=True) + first_id).digest()
        if r >= 3:
            for _ in range(50): k = hashlib.md5(k[:n]).digest()
        k = k[:n]
        if r == 2:
            u2 = rc4(k, pad)
        else:
            u2 = passes(k, hashlib.md5(pad + first_id).digest(), r)
            u2 += hashlib.md5(u2).digest()
        print(int(o2 == o), int(u2 == u), int(k == key))
    else:
        user_ok = hash6(r, user, u[32:40], b"") == u[:32]
        owner_ok = hash6(r, owner, o[32:40], u[:48]) == o[:32]
        k1 = unwrap(hash6(r, user, u[40:48], b""), ue)
        k2 = unwrap(hash6(r, owner, o[40:48], u[:48]), oe)
        block = Cipher(algorithms.AES(k1), modes.ECB()).decryptor().update(perms)
        perms_ok = block[9:12] == b"adb" and int.from_bytes(block[:4], "little", signed=True) == p and block[8:9] == b"T"
        print(int(user_ok), int(owner_ok), int(k1 == key and k2 == key and perms_ok))
)PY";

// The scripts split their lines on blanks, so an empty field would vanish and shift all later
// ones. "-" holds its place and is turned back into no bytes on the Python side.
std::string HexOr(const std::string& bytes) {
  return bytes.empty() ? "-" : ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

struct OracleCase {
  int level;
  const char* user;
  const char* owner;
  int permissions;
  const char* idText;
};

// The first /ID strings have lengths from 1 to 16 bytes, because revisions 2 to 4 hash that string
// into the key. The permissions range over negative, zero and large positive values, since /P is
// hashed there as four little-endian bytes and repeated inside /Perms from revision 5.
const OracleCase kOracle[] = {
    {2, "u", "o", -4, "[<0102030405060708> <0a0b>]"},
    {2, "", "owner", 0, "[<ff> <ee>]"},
    {3, "user", "o", -44, "[<0123456789abcdef0123456789abcdef> <00>]"},
    {3, "u", "", 0x7FFFFFFF, "[<aa> <bb>]"},
    {4, "u", "o", -3904, "[<0123456789abcdef> <01>]"},
    {4, "", "", 0, "[<0123456789abcdef> <01>]"},
    {5, "u", "o", -4, "[<01> <02>]"},
    {5, "", "secret", 0, "[<01> <02>]"},
    {6, "u", "o", -4, "[<01> <02>]"},
    {6, "user password", "", 4, "[<01> <02>]"},
};

TEST(SecurityOutput, EntriesMatchPythonsReader) {
  TempDir dir;
  testsupport::WriteFileText(dir.File("reader.py"), kReader);
  std::string input;
  std::vector<std::string> labels;
  for (const OracleCase& row : kOracle) {
    OutputSetup setup(row.level, row.user, row.owner, row.permissions, row.idText);
    PDFDOC& doc = setup.doc();
    PDFOBJ encrypt = TrailerEncrypt(doc);
    // Dereferences a local handle, since the array may be held through a reference and GetAt needs
    // the array itself.
    PDFOBJ id = doc.fileId;
    id.Deref();
    const int R = int(encrypt.DictGetInt(Atom(N_R), 0));
    // /OE, /UE and /Perms don't exist below revision 5, so StringHex gives "?" for them, which
    // becomes the script's mark for empty.
    auto entry = [&](PredefinedName name) {
      std::string hex = StringHex(encrypt.DictGet(Atom(name)));
      return hex == "?" ? std::string("-") : hex;
    };
    // Mirrors the fallback of the writer: with no owner password, /O was made from the user
    // password, and the script has to check it with the same one.
    const std::string owner = row.owner[0] ? row.owner : row.user;
    // The field order must match the unpacking in kReader: three numbers, then nine hex fields. /P
    // is taken from the dictionary rather than from row.permissions, because the reserved bits may
    // have been changed and the key depends on the value written.
    input += std::to_string(R) + " " + std::to_string(doc.outStringCrypt.keyLength) + " " +
             std::to_string(encrypt.DictGetInt(Atom(N_P), 0)) + " " + HexOr(row.user) + " " + HexOr(owner) + " " +
             StringHex(id.GetAt(0)) + " " + entry(N_O) + " " + entry(N_U) + " " + entry(N_OE) + " " + entry(N_UE) +
             " " + entry(N_Perms) + " " + ToHex(doc.outStringCrypt.key, size_t(doc.outStringCrypt.keyLength)) + "\n";
    labels.push_back("level " + std::to_string(row.level) + " user '" + row.user + "' owner '" + row.owner + "'");
  }
  testsupport::WriteFileText(dir.File("rows.txt"), input);
  auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("reader.py")) +
                                 " < " + ShellQuote(dir.File("rows.txt")));
  // Stops here if the script failed, since its output could then not be paired with the labels
  // line by line.
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  for (const std::string& label : labels) {
    // Declared anew for each label, so if the output is too short the line stays empty and the
    // comparison fails, instead of an earlier "1 1 1" being compared again.
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "1 1 1") << label;
  }
}

// The file key and what it encrypts are new for every write; /O and /U, whose salts follow from
// the /ID, repeat for the same input and passwords (and differ for another /ID).
TEST(SecurityOutput, SecretsAreFreshForEveryWrite) {
  // /UE and /OE hold the file key wrapped, and /Perms is encrypted with it, so a new random key
  // must change all three.
  const PredefinedName kRandomEntries[] = {N_OE, N_UE, N_Perms};
  const PredefinedName kRepeatedEntries[] = {N_O, N_U};
  // The same two strings as in the default /ID of OutputSetup, swapped. The first string is
  // therefore a different one, which must change the salts of /O and /U.
  const std::string otherId = "[<00112233445566778899aabbccddeeff> <0123456789abcdef0123456789abcdef>]";
  // Only revisions 5 and 6 have a random file key. In the older ones it is computed from the
  // password, /O, /P and the /ID, so equal input gives an equal key.
  for (int level : {5, 6}) {
    SCOPED_TRACE(level);
    OutputSetup first(level, "u", "o");
    OutputSetup second(level, "u", "o");
    OutputSetup other(level, "u", "o", -4, otherId);
    PDFOBJ a = TrailerEncrypt(first.doc());
    PDFOBJ b = TrailerEncrypt(second.doc());
    PDFOBJ c = TrailerEncrypt(other.doc());
    for (PredefinedName name : kRandomEntries) {
      EXPECT_NE(StringHex(a.DictGet(Atom(name))), StringHex(b.DictGet(Atom(name)))) << Atom(name)->text;
    }
    for (PredefinedName name : kRepeatedEntries) {
      EXPECT_EQ(StringHex(a.DictGet(Atom(name))), StringHex(b.DictGet(Atom(name)))) << Atom(name)->text;
      EXPECT_NE(StringHex(a.DictGet(Atom(name))), StringHex(c.DictGet(Atom(name)))) << Atom(name)->text;
    }
    EXPECT_NE(ToHex(first.doc().outStringCrypt.key, 32), ToHex(second.doc().outStringCrypt.key, 32));
  }
  // The same string of the same object under the same key gets a new IV each time.
  for (int level : {4, 5, 6}) {
    SCOPED_TRACE(level);
    OutputSetup setup(level, "u", "o");
    // The object number enters the level 4 key, so it is held fixed; any difference between the
    // two results must then come from the IV.
    setup.doc().stringCryptObject = 7;
    const uint8_t text[] = "same text";
    std::vector<uint8_t> one, two;
    // sizeof counts the terminating zero, and the -1 keeps it out of the text.
    EncryptOutputString(setup.doc(), text, sizeof text - 1, one);
    EncryptOutputString(setup.doc(), text, sizeof text - 1, two);
    EXPECT_NE(ToHex(one.data(), one.size()), ToHex(two.data(), two.size()));
    // The first 16 bytes are the IV. Comparing them alone pins the difference to it, which the
    // comparison of the whole strings does not.
    EXPECT_NE(ToHex(one.data(), 16), ToHex(two.data(), 16));
  }
}

// security is the requested level, with 0 to keep the input's encryption and -1 for none; expected
// uses the same scale. versionCode runs from 3 for PDF 1.3 to 7 for 1.7, and 10 is 2.0.
struct LevelChoice {
  const char* label;
  int security;
  int conformance;
  int pdfE1, pdf20, pdfUA1;
  int versionCode;
  bool inputEncrypted;
  int expected;
  const char* warning;  // the whole WARNING text, "" for none
};

// The version caps the level: 2 on PDF 1.3, 3 on 1.4, 4 on 1.5 and 1.6. So Sec256 on 1.6 goes from
// 6 to 4 with a warning. A conformance profile drops encryption unless it is PDF/E, PDF/UA or PDF
// 2.0, and encrypted input kept under a PDF 2.0 profile is raised to 6 without a message.
const LevelChoice kChoices[] = {
    {"keep", 0, 0, 0, 0, 0, 7, false, 0, ""},
    {"none", -1, 0, 0, 0, 0, 7, true, -1, ""},
    {"Sec40 on 1.3", 2, 0, 0, 0, 0, 3, false, 2, ""},
    {"Sec128 on 1.3", 3, 0, 0, 0, 0, 3, false, 2,
     "Sec128 asks for RC4 128-bit (revision 3), but the output version is capped at PDF 1.3 (PDF13): written with "
     "RC4 40-bit (revision 2)"},
    {"Sec128 on 1.4", 3, 0, 0, 0, 0, 4, false, 3, ""},
    {"Sec128AES on 1.4", 4, 0, 0, 0, 0, 4, false, 3,
     "Sec128AES asks for AES-128 (revision 4), but the output version is capped at PDF 1.4 (PDF14): written with "
     "RC4 128-bit (revision 3)"},
    {"Sec256 on 1.6", 6, 0, 0, 0, 0, 6, false, 4,
     "Sec256 asks for AES-256 (revision 6), but the output version is capped at PDF 1.6 (PDF16): written with "
     "AES-128 (revision 4)"},
    {"Sec256X on 1.5", 5, 0, 0, 0, 0, 5, false, 4,
     "Sec256X asks for AES-256 (revision 5), but the output version is capped at PDF 1.5 (PDF15): written with "
     "AES-128 (revision 4)"},
    {"Sec256 on 1.7", 6, 0, 0, 0, 0, 7, false, 6, ""},
    {"Sec256X on 2.0", 5, 0, 0, 0, 0, 10, false, 5, ""},
    {"PDF/A profile drops encryption", 3, 0x01000000, 0, 0, 0, 7, false, -1,
     "Sec128 is not written: the conformance profile allows no encryption"},
    {"PDF/E keeps it", 3, 0x01000000, 1, 0, 0, 7, false, 3, ""},
    {"PDF/UA keeps it", 4, 0x01000000, 0, 0, 1, 7, false, 4, ""},
    {"PDF 2.0 with encrypted input", 0, 0x01000000, 0, 1, 0, 10, true, 6, ""},
    {"2.0 without encrypted input keeps the option", 3, 0, 0, 0, 0, 10, false, 3, ""},
};

TEST(SecurityOutput, LevelFollowsOptionsProfileAndVersion) {
  for (const LevelChoice& row : kChoices) {
    SCOPED_TRACE(row.label);
    PDFDOC doc;
    std::vector<std::string> lines;
    // The callback has no captures and can't reach the local vector, so it goes through this
    // static pointer. It is aimed at the current row's vector before the callback can run, and
    // must be set again for each row because that vector dies with the row.
    static std::vector<std::string>* sink;
    sink = &lines;
    doc.messages.lineSink = [](const char* text) {
      sink->push_back(text);
      return 0;
    };
    doc.options.security = row.security;
    doc.options.conformance = row.conformance;
    doc.profile.pdfE1 = uint8_t(row.pdfE1);
    doc.profile.pdf20 = uint8_t(row.pdf20);
    doc.profile.pdfUA1 = uint8_t(row.pdfUA1);
    doc.versionCode = row.versionCode;
    // A nonzero stream method is how a document shows that its input was encrypted; no file has to
    // be opened for it.
    if (row.inputEncrypted) doc.streamCrypt.method = 1;
    EXPECT_EQ(OutputSecurityLevel(doc), row.expected);
    std::string joined;
    for (const std::string& line : lines) joined += line;
    // Comparing all collected text means that a second message, or one where none is expected,
    // fails as well as a wrong wording.
    EXPECT_EQ(joined, *row.warning ? "WARNING: '" + std::string(row.warning) + "'\n" : "");
  }
}

// New encryption without an owner password takes the user password for /O, and says what that means.
TEST(SecurityOutput, MissingOwnerPasswordIsWarned) {
  // Static so that the callback below, which has no captures, can append to it. It outlives the
  // rows and has to be cleared for each of them.
  static std::string lines;
  struct Row {
    int level;
    const char* owner;
    const char* warning;
  } rows[] = {
      {6, "", "WARNING: 'Sec256 without OwnerPassword: anyone who can open the file can lift its permissions'\n"},
      {2, "", "WARNING: 'Sec40 without OwnerPassword: anyone who can open the file can lift its permissions'\n"},
      {6, "o", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    lines.clear();
    pdftest::OpenedDoc opened(SmallPdf("[<0102030405060708> <0102030405060708>]"));
    PDFDOC& doc = *opened.doc;
    // Installed after the document was opened, so the collected text holds what the setup says and
    // nothing from parsing.
    doc.messages.lineSink = [](const char* text) {
      lines += text;
      return 0;
    };
    doc.versionCode = 7;
    doc.options.security = row.level;
    SetText(doc.ownerPassword, row.owner);
    SetupOutputEncryption(doc);
    EXPECT_EQ(lines, row.warning);
  }
}

// keepsFirst is true only where the input's /ID is usable as it stands; for the repaired rows the
// test checks validity and agreement, not which bytes were chosen.
struct IdRepair {
  const char* label;
  int level;
  const char* idText;
  bool keepsFirst;  // the written first string is the input's
};

const IdRepair kIds[] = {
    {"valid /ID kept", 3, "[<0102> <0304>]", true},
    {"no /ID", 3, "", false},
    {"one element", 4, "[<0102>]", false},
    {"empty first string", 2, "[() <0304>]", false},
    {"not an array", 6, "<0102>", false},
};

TEST(SecurityOutput, IdIsValidBeforeKeysDependOnIt) {
  for (const IdRepair& row : kIds) {
    SCOPED_TRACE(row.label);
    OutputSetup setup(row.level, "u", "o", -4, row.idText);
    PDFDOC& doc = setup.doc();
    PDFOBJ id = doc.fileId;
    id.Deref();
    ASSERT_EQ(IsValidIdArray(id), 1);
    if (row.keepsFirst) {
      EXPECT_EQ(StringHex(id.GetAt(0)), "0102");
    }
    // The reader of a finished file sees the trailer's /ID, while the keys were made with
    // doc.fileId. In revisions 2 to 4 the first string is hashed into the key, so the two must
    // agree or the password would be refused.
    PDFOBJ written = doc.sections.head->trailer.DictGet(Atom(N_ID));
    written.Deref();
    EXPECT_EQ(StringHex(written.GetAt(0)), StringHex(id.GetAt(0)));
    PDFDOC reader;
    // Opens with the /ID as written. For levels 2 to 4 this fails if the keys were derived before
    // the /ID was repaired.
    EXPECT_EQ(ThrownCode([&] { reader.AuthenticateEncryption(TrailerEncrypt(doc), written, "u"); }), 0);
  }
}

TEST(SecurityOutput, KeepingTheInputsEncryptionKeepsItsFirstId) {
  // A revision 3 dictionary made for the first /ID string <0102> and user password "u".
  OutputSetup made(3, "u", "o", -4, "[<0102> <0304>]");
  PDFOBJ encrypt = TrailerEncrypt(made.doc());
  // The input's /ID holds its first string indirectly, which the writer would replace.
  pdftest::PdfBuilder pdf("%PDF-1.7\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The first /ID string as an object of its own, with the same bytes <0102> that the borrowed
  // dictionary was made for.
  pdf.Obj(3, "<0102>");
  pdf.Table("/Root 1 0 R /ID [3 0 R <0304>]");
  pdftest::OpenedDoc opened(pdf.text);
  ASSERT_NE(opened.doc, nullptr);
  PDFDOC& doc = *opened.doc;
  // Makes the plain document look like one with encrypted input: the call fills its input-side
  // keys from the borrowed dictionary, which the setup below is then asked to keep.
  ASSERT_EQ(ThrownCode([&] { doc.AuthenticateEncryption(encrypt, doc.fileId, "u"); }), 0);
  doc.versionCode = 7;
  doc.options.security = 0;
  SetupOutputEncryption(doc);
  PDFOBJ id = doc.fileId;
  id.Deref();
  ASSERT_EQ(IsValidIdArray(id), 1);
  // The reference must become a direct string with the same bytes. The kept /O and /U were
  // computed with <0102>, so any other first string would lock out the password "u".
  EXPECT_EQ(StringHex(id.GetAt(0)), "0102");
  // Level 3 has a 128-bit key, hence 16 bytes. Keeping the encryption means reusing the input's
  // key, not deriving a new one.
  EXPECT_EQ(ToHex(doc.outStringCrypt.key, 16), ToHex(doc.stringCrypt.key, 16));
  EXPECT_EQ(doc.outStreamCrypt.method, 1);

  doc.options.security = -1;
  // Puts an /Encrypt entry in the trailer so that the second setup, now with level -1, has one to
  // remove.
  doc.sections.head->trailer.DictPut(Atom(N_Encrypt), encrypt);
  SetupOutputEncryption(doc);
  EXPECT_EQ(doc.sections.head->trailer.DictGet(Atom(N_Encrypt)).type, OBJ_NULL);
  // Method codes aren't negative, so the sum is 0 only if all three are, and no state of the first
  // setup is left behind.
  EXPECT_EQ(doc.outStringCrypt.method + doc.outStreamCrypt.method + doc.outFileCrypt.method, 0);
}

// Decrypts each line "rc4|aes key objectNumber hex" as a string or stream of that object.
const std::string kDecrypter = std::string(R"PY(
import hashlib, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
)PY") + cryptoscripts::kRc4 + R"PY(for line in sys.stdin:
    method, key, number, data = line.split()
    key, data = bytes.fromhex(key), bytes.fromhex(data if data != "-" else "")
    salt = int(number).to_bytes(4, "little")[:3] + bytes(2)
    if method == "rc4":
        print(rc4(hashlib.md5(key + salt).digest()[:min(len(key) + 5, 16)], data).hex() or "-")
        continue
    k = key if len(key) > 16 else hashlib.md5(key + salt + b"sAlT").digest()[:min(len(key) + 5, 16)]
    if len(data) % 16 or len(data) < 32:
        print("bad length"); continue
    plain = Cipher(algorithms.AES(k), modes.CBC(data[:16])).decryptor().update(data[16:])
    p = plain[-1]
    if not 1 <= p <= 16 or plain[-p:] != bytes([p]) * p:
        print("bad padding"); continue
    print(plain[:-p].hex() or "-")
)PY";

// The object number salts the key up to level 4; the 32-byte keys of levels 5 and 6 are used
// directly, without it.
struct CipherCase {
  int level;
  int objectNumber;
  size_t length;
};

// The lengths sit around the 16-byte AES block, with 0, 15, 16 and 17 among them. The object
// numbers 0x123456 and 0xFFFFFF fill all three bytes that go into the salt, so a wrong byte order
// shows at level 2.
const CipherCase kCiphers[] = {
    {2, 1, 0},  {2, 0x123456, 17}, {3, 9, 31},  {4, 4, 0},   {4, 4, 15},
    {4, 5, 16}, {4, 6, 17},        {5, 7, 33},  {6, 8, 0},   {6, 0xFFFFFF, 100},
};

TEST(SecurityOutput, StringsAndMemoryStreamsDecryptInPython) {
  TempDir dir;
  testsupport::WriteFileText(dir.File("decrypt.py"), kDecrypter);
  std::string input;
  std::vector<std::string> expected;
  std::vector<OutputSetup*> setups;
  for (const CipherCase& row : kCiphers) {
    auto* setup = new OutputSetup(row.level, "u", "");
    setups.push_back(setup);
    PDFDOC& doc = setup->doc();
    std::string plain;
    for (size_t i = 0; i < row.length; ++i) plain.push_back(char('A' + i % 26));
    const std::string plainHex = HexOr(plain);
    const std::string method = doc.outStringCrypt.method == 1 ? "rc4" : "aes";
    const std::string key = ToHex(doc.outStringCrypt.key, size_t(doc.outStringCrypt.keyLength));
    const std::string number = std::to_string(row.objectNumber);

    // Strings take their object number from this field, so it must be set before the call; the
    // stream below gets the number as an argument.
    doc.stringCryptObject = row.objectNumber;
    std::vector<uint8_t> cipher;
    EncryptOutputString(doc, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), cipher);
    if (method == "aes") {
      // A 16-byte IV plus padding of 1 to 16 bytes, which is added even to full blocks: 15 bytes
      // give 32, 16 give 48, and an empty string still gives 32.
      EXPECT_EQ(cipher.size(), 16 + (row.length / 16 + 1) * 16);
    }
    input += method + " " + key + " " + number + " " + (cipher.empty() ? "-" : ToHex(cipher.data(), cipher.size())) + "\n";
    expected.push_back(plainHex);

    PDFOBJ stream;
    stream.InitDict(2);
    auto* data = new PDFOSTREAM;
    data->Write(plain.data(), int64_t(plain.size()));
    auto* info = new STREAMINFO;
    info->source = data;
    info->position = -1;
    stream.u.dict->stream = info;
    EncryptStreamForOutput(doc, stream, row.objectNumber);
    // Fetched again from the stream after the call, so nothing here relies on data still being its
    // source. The cast gives null if the source isn't an in-memory stream, which the next line
    // catches.
    auto* encrypted = dynamic_cast<PDFOSTREAM*>(stream.u.dict->stream->source);
    ASSERT_NE(encrypted, nullptr);
    // /Length must state the encrypted size: 16 plain bytes at level 4 make 48. The default of -1
    // lets a missing entry fail.
    EXPECT_EQ(stream.DictGetInt(Atom(N_Length), -1), encrypted->Size());
    // Uses the method and key of the string side, so the row decrypts only if streams are
    // encrypted with the same ones.
    input += method + " " + key + " " + number + " " +
             (encrypted->Size() ? ToHex(encrypted->Data(), size_t(encrypted->Size())) : "-") + "\n";
    expected.push_back(plainHex);
  }
  testsupport::WriteFileText(dir.File("rows.txt"), input);
  auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("decrypt.py")) +
                                 " < " + ShellQuote(dir.File("rows.txt")));
  // Deleted before the status check, because a failing ASSERT leaves the test at once.
  for (OutputSetup* setup : setups) delete setup;
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string line;
    std::getline(lines, line);
    // Each case added two rows, the string first and then the stream, so i / 2 is the index in
    // kCiphers and an odd i is a stream.
    EXPECT_EQ(line, expected[i]) << "row " << i / 2 << (i % 2 ? " stream" : " string");
  }
}

TEST(SecurityOutput, UnencryptedOutputLeavesBytesAlone) {
  OutputSetup setup(-1, "u", "");
  PDFDOC& doc = setup.doc();
  doc.stringCryptObject = 3;
  const uint8_t text[] = "plain";
  std::vector<uint8_t> out;
  EncryptOutputString(doc, text, 5, out);
  // Without encryption the text comes back with neither IV nor padding, so its length stays 5.
  EXPECT_EQ(std::string(out.begin(), out.end()), "plain");
  EXPECT_EQ(StreamEncryptionKey(doc, 3).method, 0);
}

}  // namespace
