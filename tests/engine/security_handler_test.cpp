// Standard security handler, input side: file keys and owner rights against what qpdf derives
// for files it encrypted, refusals of damaged encryption dictionaries, and string decryption
// against Python's cryptography.
#include "engine/security_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
#include "engine/process_state.h"
#include "qpdf_compare.h"

namespace {

using pdftest::ThrownCode;
using pdftest::ToHex;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

// One PDF value from its text.
PDFOBJ ParseValue(PDFDOC& doc, const std::string& text) {
  // The depth check pins that the text pushes exactly one value on the operand stack. The pop then
  // restores the depth the caller had, so calls can be nested in test code that uses the stack
  // itself. The text is streamed into the failure message because the broken value would otherwise
  // be hard to identify.
  int depth = opp;
  doc.ParseText(text.c_str());
  EXPECT_EQ(opp, depth + 1) << text;
  PDFOBJ value;
  OPSTACK::PopInto(value);
  return value;
}

// The caller's keys must end in a space, because /Length is appended straight after them. /Length
// counts the data alone: the newline before endstream is outside it, so a Length check against the
// data stays exact.
std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A small document with a page, a content stream, an Info string and a metadata stream.
std::string SamplePdf() {
  // Position decides the object number: entry i is written as object i + 1. The references inside
  // the texts rely on it, as with /Contents 4 0 R for the fourth entry and /Info 6 0 R for the
  // last, so inserting an entry means renumbering them. OpenedFilesReadLikeQpdf compares the Title
  // and Author strings byte for byte and expects at least the two streams listed here.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      Stream("", "BT /F1 12 Tf 20 100 Td (Hello, world) Tj ET"),
      Stream("/Type /Metadata /Subtype /XML ", "<x:xmpmeta>test</x:xmpmeta>"),
      "<< /Title (Security sample) /Author <FEFF0041> >>",
  };
  // The comment line with four bytes above 127 follows the PDF convention for marking a file as
  // binary.
  pdftest::PdfBuilder pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  for (size_t i = 0; i < objects.size(); ++i) pdf.Obj(int(i + 1), objects[i]);
  // A fixed /ID is given because, up to revision 4, its first string is hashed into the file key.
  pdf.Table("/Root 1 0 R /Info 6 0 R /ID [<0123456789abcdef0123456789abcdef> <00112233445566778899aabbccddeeff>]");
  return pdf.text;
}

// Prints the trailer's /Encrypt dictionary and /ID, as PDF text on two lines, from what
// qpdf --json=2 shows of a file (references resolved).
const std::string kEncryptionAsText = std::string(R"PY(
import json, subprocess, sys
path, password = sys.argv[1], sys.argv[2]
data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--password=" + password, path],
                                 check=True, capture_output=True).stdout)
objects = data["qpdf"][1]
# qpdf shows a string that reads as PDFDocEncoding text as "u:" text; map it back to its bytes
# (a random /ID often does).
)PY") + qpdfview::kPdfDocHighTable + R"PY(TO_BYTE = {u: b for b, u in PDFDOC_HIGH.items()}
def pdfdoc_bytes(t):
    if all(ord(c) in TO_BYTE or (ord(c) < 256 and ord(c) not in PDFDOC_HIGH) for c in t):
        return bytes(TO_BYTE.get(ord(c), ord(c)) for c in t)
    return b"\xfe\xff" + t.encode("utf-16-be")
def resolve(v):
    if isinstance(v, str) and v.endswith(" R") and ("obj:" + v) in objects:
        return resolve(objects["obj:" + v]["value"])
    return v
def text(v):
    v = resolve(v)
    if isinstance(v, dict):
        return "<<" + " ".join(k + " " + text(x) for k, x in v.items()) + ">>"
    if isinstance(v, list):
        return "[" + " ".join(text(x) for x in v) + "]"
    if isinstance(v, bool):
        return "true" if v else "false"
    if v is None:
        return "null"
    if isinstance(v, str):
        if v.startswith("b:"):
            return "<" + v[2:] + ">"
        if v.startswith("u:"):
            return "<" + pdfdoc_bytes(v[2:]).hex() + ">"
        return v
    return str(v)
trailer = objects["trailer"]["value"]
print(text(trailer.get("/Encrypt")))
print(text(trailer.get("/ID")))
)PY";

// What qpdf says about one file and one password. When opened is false the other fields keep their
// defaults and mean nothing. The method numbers are those compared with CRYPTSTATE::method: 0
// none, 1 RC4, 2 AES.
struct QpdfView {
  bool opened = false;
  bool owner = false;
  std::string key;
  int stringMethod = 0;
  int streamMethod = 0;
};

// Returns -1 both when the label is absent and when the name after it is unknown. AskQpdf reads a
// negative result as "no methods printed".
int MethodOf(const std::string& output, const std::string& label) {
  size_t at = output.find(label);
  if (at == std::string::npos) return -1;
  // The name runs from the end of the label to the end of its line. With the 26-character stream
  // label found at 100 and the newline at 131, the length is 131 - 100 - 26 = 5, as for "AESv3".
  // Without a newline the length becomes huge and substr clips it to the end of the text.
  std::string name = output.substr(at + label.size(), output.find('\n', at) - at - label.size());
  if (name == "RC4") return 1;
  if (name == "AESv2" || name == "AESv3") return 2;
  if (name == "none") return 0;
  return -1;
}

// Builds the reference answer the tests compare against. A refused password is not a failure here:
// it comes back as a view with opened false, and it is recognised by qpdf's message rather than by
// its exit status.
QpdfView AskQpdf(const std::string& path, const std::string& password) {
  QpdfView view;
  auto result = Run("qpdf --show-encryption --show-encryption-key --password=" + ShellQuote(password) + " " +
                    ShellQuote(path));
  // 3: done, with warnings (a damaged file).
  EXPECT_TRUE(result.status == 0 || result.status == 3) << result.output;
  const std::string& out = result.output;
  if (out.find("Incorrect password supplied") != std::string::npos) return view;
  view.opened = true;
  // An owner password that equals the user password also yields this line, so the sample with the
  // same password twice is expected to have owner rights.
  view.owner = out.find("Supplied password is owner password") != std::string::npos;
  size_t at = out.find("Encryption key = ");
  // 17 is the length of the label "Encryption key = ". The key is kept as qpdf's hex text, which
  // is why the tests convert their own key bytes with ToHex before comparing.
  if (at != std::string::npos) view.key = out.substr(at + 17, out.find('\n', at) - at - 17);
  view.stringMethod = MethodOf(out, "string encryption method: ");
  view.streamMethod = MethodOf(out, "stream encryption method: ");
  // A missing string method stands for both being missing, so the stream method is overwritten
  // too.
  if (view.stringMethod < 0) view.stringMethod = view.streamMethod = 1;  // R2 and R3 print no methods
  return view;
}

// One way of encrypting the sample document. The user and owner fields must repeat the passwords
// inside qpdfOptions, since the tests take them from here and never parse the options. The name
// serves both as the output file name and as the key for SampleNamed.
struct EncryptedSample {
  const char* name;
  const char* qpdfOptions;  // between --encrypt and the input file
  const char* user;
  const char* owner;
};

// Names start with "r" and the revision digit, and RandomEntriesAreRefused reads that digit, so
// new names must keep the pattern. Options that are not about encryption, such as
// --object-streams, go after the closing "--". The long password exceeds the 127 bytes that
// revision 6 takes from a password, so it covers the cut as well.
const EncryptedSample kSamples[] = {
    {"r2", "u o 40 --", "u", "o"},
    {"r3", "u o 128 --use-aes=n --", "u", "o"},
    {"r3-empty-user", "'' o 128 --use-aes=n --", "", "o"},
    {"r4", "u o 128 --use-aes=y --", "u", "o"},
    {"r4-cleartext-metadata", "u o 128 --use-aes=y --cleartext-metadata --", "u", "o"},
    {"r5", "u o 256 --force-R5 --", "u", "o"},
    {"r6", "u o 256 --", "u", "o"},
    {"r6-cleartext-metadata", "u o 256 --cleartext-metadata --", "u", "o"},
    {"r6-empty-user", "'' o 256 --", "", "o"},
    {"r6-same-passwords", "same same 256 --", "same", "same"},
    {"r4-object-streams", "u o 128 --use-aes=y -- --object-streams=generate", "u", "o"},
    {"r6-object-streams", "u o 256 -- --object-streams=generate", "u", "o"},
    {"r6-long-password",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789 o 256 --",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789",
     "o"},
};

// Shares one temporary directory among its tests. The plain document and the helper script are
// written once, while encrypted variants are made by Encrypt on first use and then reused, so
// tests must not modify the files they get.
class QpdfEncrypted : public ::testing::Test {
 protected:
  // Runs before the first test of the suite and therefore before any test body has checked that
  // qpdf exists. It only writes files and leaves running qpdf to the tests.
  static void SetUpTestSuite() {
    dir = new TempDir();
    testsupport::WriteFileText(dir->File("plain.pdf"), SamplePdf());
    testsupport::WriteFileText(dir->File("as_text.py"), kEncryptionAsText);
  }
  // The suite owns the directory through a raw pointer, so it is deleted here, and the pointer is
  // cleared to keep later use from reaching a dead object.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Returns the path of the encrypted file and runs qpdf only if the file does not exist yet. The
  // reuse matters for more than speed: 256-bit encryption picks a random file key, so encrypting
  // again between reading the dictionary and asking qpdf for the key would make the two disagree.
  static std::string Encrypt(const EncryptedSample& sample) {
    std::string out = dir->File(std::string(sample.name) + ".pdf");
    if (!testsupport::FileExists(out)) {
      // qpdf wants --allow-weak-crypto before it will write RC4 files, which the r2 and r3 samples
      // are.
      auto result = testsupport::Run("qpdf --allow-weak-crypto --encrypt " + std::string(sample.qpdfOptions) + " " +
                        ShellQuote(dir->File("plain.pdf")) + " " + ShellQuote(out));
      EXPECT_EQ(result.status, 0) << result.output;
    }
    return out;
  }
  // The /Encrypt dictionary and /ID of the file as qpdf reads them.
  static void EncryptionOf(PDFDOC& doc, const EncryptedSample& sample, PDFOBJ& encrypt, PDFOBJ& id) {
    // The function returns void because ASSERT macros need that. A failed ASSERT leaves only this
    // helper, not the calling test, and encrypt and id then stay as the caller passed them. The
    // owner password is used because it is non-empty in every sample.
    std::string path = Encrypt(sample);
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir->File("as_text.py")) + " " +
                      ShellQuote(path) + " " + ShellQuote(sample.owner));
    ASSERT_EQ(result.status, 0) << result.output;
    // The script prints strings as hex, so no string can bring a line break into the output. One
    // getline per value is enough: first the dictionary, then the /ID.
    std::istringstream lines(result.output);
    std::string encryptText, idText;
    std::getline(lines, encryptText);
    std::getline(lines, idText);
    encrypt = ParseValue(doc, encryptText);
    id = ParseValue(doc, idText);
  }
  static TempDir* dir;
};

// Null until SetUpTestSuite runs, so Encrypt and EncryptionOf may be called only from tests of
// this fixture.
TempDir* QpdfEncrypted::dir = nullptr;

// Feeds AuthenticateEncryption with dictionaries rebuilt from qpdf's output instead of opening the
// files. A failure here therefore points at key derivation, not at parsing or at reading streams.
TEST_F(QpdfEncrypted, KeysAndOwnerRightsMatchQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  for (const EncryptedSample& sample : kSamples) {
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, sample, encrypt, id);
    // Catches a failed EncryptionOf, whose own ASSERT does not stop this test.
    ASSERT_EQ(encrypt.type, OBJ_DICT) << sample.name;
    PDFOBJ metadataFlag = encrypt.DictGet(PDFNAME::Intern("EncryptMetadata"));
    // An absent EncryptMetadata means true in PDF, so just an explicit boolean false gives 0. A
    // missing entry or one of another type counts as encrypted.
    const int metadataEncrypted = metadataFlag.type == OBJ_BOOL && metadataFlag.u.integer == 0 ? 0 : 1;
    std::string path = Encrypt(sample);
    for (const char* password : {sample.user, sample.owner, "wrong"}) {
      SCOPED_TRACE(std::string(sample.name) + " with password '" + password + "'");
      // The empty password is always tried as well, where qpdf takes only the one given.
      QpdfView expected = AskQpdf(path, password);
      // Take r6-empty-user with "wrong": qpdf refuses that password, the second question with ""
      // succeeds, and the expected result becomes open without owner rights.
      if (!expected.opened && !sample.user[0]) expected = AskQpdf(path, "");
      // A new document for each password keeps the key, methods and rights of one attempt from
      // showing up in the next. The doc outside the loop only served to parse the values.
      PDFDOC opened;
      int code = ThrownCode([&] { opened.AuthenticateEncryption(encrypt, id, password); });
      if (!expected.opened) {
        // A refusal has to leave the document without rights and without a string method, not just
        // throw.
        EXPECT_EQ(code, ENCRYPTED);
        EXPECT_EQ(opened.ownerRights, 0);
        EXPECT_EQ(opened.stringCrypt.method, 0);
        continue;
      }
      // ASSERT rather than EXPECT, since the key and methods say nothing after a refused password.
      ASSERT_EQ(code, 0);
      // keyLength counts bytes and qpdf prints hex, so a 40-bit key is 5 bytes here and 10 digits
      // there.
      EXPECT_EQ(ToHex(opened.stringCrypt.key, size_t(opened.stringCrypt.keyLength)), expected.key);
      EXPECT_EQ(opened.ownerRights, expected.owner ? 1 : 0);
      EXPECT_EQ(opened.stringCrypt.method, expected.stringMethod);
      EXPECT_EQ(opened.streamCrypt.method, expected.streamMethod);
      EXPECT_EQ(opened.encryptMetadata, metadataEncrypted);
    }
  }
}

// An unknown name is reported as a failure, but a reference must still be returned, so the first
// sample stands in and the test runs on.
const EncryptedSample& SampleNamed(const std::string& name) {
  for (const EncryptedSample& sample : kSamples) {
    if (name == sample.name) return sample;
  }
  ADD_FAILURE() << "no sample " << name;
  return kSamples[0];
}

// The numbers of the stream objects of a file, one a line, as qpdf --json=2 lists them.
const char* kStreamObjects = R"PY(
import json, subprocess, sys
data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--password=" + sys.argv[2], sys.argv[1]],
                                 check=True, capture_output=True).stdout)
for key, value in data["qpdf"][1].items():
    if key.startswith("obj:") and "stream" in value:
        print(key.split()[0][4:])
)PY";

// Reads a stream to its end through the filter chain. With decode 0 the result is the stored bytes
// after decryption, with 1 the stream's own filters are applied too. A read error ends the loop
// just like the end of data, so it shows up as a short result in the caller's comparison.
std::string ReadStream(int decode, const PDFOBJ& stream) {
  FILTER* chain = OpenStream(decode, stream);
  std::string out;
  char buffer[4096];
  for (;;) {
    int64_t got = chain->Read(buffer, sizeof buffer);
    if (got <= 0) break;
    // Appending by count keeps zero bytes, which are common in compressed data.
    out.append(buffer, size_t(got));
  }
  CloseAndDeleteFilter(&chain);
  return out;
}

// Opening the files themselves: the same keys and rights, every stream as qpdf reads it (stored
// bytes decrypted, and decoded), and the strings of the Info dictionary in the clear.
TEST_F(QpdfEncrypted, OpenedFilesReadLikeQpdf) {
  // Covers the whole path from file bytes to clear content, where KeysAndOwnerRightsMatchQpdf
  // stops at the key.
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::WriteFileText(dir->File("streams.py"), kStreamObjects);
  for (const EncryptedSample& sample : kSamples) {
    std::string path = Encrypt(sample);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    for (const char* password : {sample.user, sample.owner, "wrong"}) {
      SCOPED_TRACE(std::string(sample.name) + " with password '" + password + "'");
      QpdfView expected = AskQpdf(path, password);
      // The empty password is tried by the open as well, so the expectation needs the same second
      // question as in KeysAndOwnerRightsMatchQpdf.
      if (!expected.opened && !sample.user[0]) expected = AskQpdf(path, "");
      pdftest::OpenedDoc opened(std::string(bytes.begin(), bytes.end()), 0xDF, password);
      if (!expected.opened) {
        EXPECT_EQ(opened.code, ENCRYPTED);
        continue;
      }
      ASSERT_EQ(opened.code, 0);
      PDFDOC* doc = opened.doc;
      EXPECT_EQ(ToHex(doc->stringCrypt.key, size_t(doc->stringCrypt.keyLength)), expected.key);
      EXPECT_EQ(doc->ownerRights, expected.owner ? 1 : 0);
      // The content is compared for the user password, since the owner password has just been
      // shown to give the same key. The comparison is between pointers, not texts, and works
      // because the loop's first element is sample.user itself.
      if (password != sample.user) continue;

      // The trailer holds Info as a reference, so it has to be resolved before its entries can be
      // read.
      PDFOBJ info = doc->TrailerGet(PDFNAME::Intern("Info"));
      info.Deref();
      PDFOBJ title = info.DictGet(Atom(N_Title));
      PDFOBJ author = info.DictGet(Atom(N_Author));
      ASSERT_EQ(title.ResolvedType(), OBJ_STRING);
      ASSERT_EQ(author.ResolvedType(), OBJ_STRING);
      title.Deref();
      author.Deref();
      EXPECT_EQ(std::string(title.u.string->bytes, size_t(title.u.string->length)), "Security sample");
      // Compared as hex because the UTF-16 text contains a zero byte, which would be awkward to
      // read in a failure message.
      EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(author.u.string->bytes), size_t(author.u.string->length)),
                "feff0041");

      auto listed = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                     ShellQuote(dir->File("streams.py")) + " " + ShellQuote(path) + " " +
                                     ShellQuote(password));
      ASSERT_EQ(listed.status, 0) << listed.output;
      std::istringstream numbers(listed.output);
      int streams = 0;
      // The loop ends when no further number can be read, which is the end of the script's output.
      for (int number; numbers >> number;) {
        SCOPED_TRACE("object " + std::to_string(number));
        PDFOBJ stream;
        // Generation 0 is enough here, because qpdf wrote these files and numbers its objects
        // afresh with that generation.
        stream.SetRef(number, 0, doc);
        stream.Deref();
        ASSERT_TRUE(stream.IsStream());
        // Checking both forms separates the causes: if the raw bytes differ, decryption is at
        // fault, and if only the decoded ones differ, the filters are.
        for (int decode : {0, 1}) {
          std::string reference = dir->File("stream.bin");
          // The stream goes to a file by redirection, so its binary content stays out of the
          // captured output, which is left for messages.
          auto shown = testsupport::Run("qpdf --password=" + ShellQuote(password) + " --show-object=" +
                                        std::to_string(number) + (decode ? " --filtered-stream-data " : " --raw-stream-data ") +
                                        ShellQuote(path) + " > " + ShellQuote(reference));
          ASSERT_EQ(shown.status, 0) << shown.output;
          std::vector<uint8_t> want = testsupport::ReadFileBytes(reference);
          EXPECT_EQ(ReadStream(decode, stream), std::string(want.begin(), want.end())) << "decode " << decode;
        }
        ++streams;
      }
      // The sample has a content stream and a metadata stream. Without this check an empty list
      // from the script would pass with nothing compared.
      EXPECT_GE(streams, 2);
    }
  }
}

// Each stream object of a file as "number generation md5 length" of its stored bytes after
// decryption, as qpdf --json=2 gives them with no decoding.
const char* kRawStreamDigests = R"PY(
import base64, hashlib, json, subprocess, sys
run = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none",
                      "--password=" + sys.argv[2], sys.argv[1]], capture_output=True)
if run.returncode not in (0, 3):
    sys.exit(run.stderr.decode())
data = json.loads(run.stdout)
for key, value in data["qpdf"][1].items():
    if key.startswith("obj:") and "stream" in value and "data" in value["stream"]:
        number, generation = key[4:].split()[:2]
        raw = base64.b64decode(value["stream"]["data"])
        print(number, generation, hashlib.md5(raw).hexdigest(), len(raw))
)PY";

// One open of one corpus file. A file may appear in several rows with different passwords, and a
// non-zero expected code ends the row once the open has been refused with it.
struct CorpusFile {
  const char* name;
  const char* password;
  int expected;  // code of the open
};

// The encrypted files of the shared corpus, with the passwords that open them (or not).
const CorpusFile kCorpusFiles[] = {
    {"compare-for-test_qtest_compare_diff-data-enc.pdf", "", 0},
    {"compare-for-test_qtest_compare_enc1.pdf", "", 0},
    {"qpdf_qtest_qpdf_V4-aes.pdf", "", 0},
    {"qpdf_qtest_qpdf_V4-clearmeta.pdf", "", 0},
    {"qpdf_qtest_qpdf_enc-R2,V1,O=master.pdf", "", 0},
    {"qpdf_qtest_qpdf_enc-R2,V1,O=master.pdf", "master", 0},
    {"qpdf_qtest_qpdf_enc-R2,V1.pdf", "", 0},
    {"qpdf_qtest_qpdf_enc-R3,V2,U=view,O=master.pdf", "view", 0},
    {"qpdf_qtest_qpdf_enc-R3,V2,U=view,O=master.pdf", "master", 0},
    {"qpdf_qtest_qpdf_enc-R3,V2,U=view,O=master.pdf", "", ENCRYPTED},
    {"qpdf_qtest_qpdf_enc-XI-R6,V5,O=master.pdf", "", 0},
    {"qpdf_qtest_qpdf_enc-XI-R6,V5,O=master.pdf", "master", 0},
    {"qpdf_qtest_qpdf_enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", "view", 0},
    {"qpdf_qtest_qpdf_enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", "", ENCRYPTED},
    {"qpdf_qtest_qpdf_enc-XI-R6,V5,U=wwwww,O=wwwww.pdf", "wwwww", 0},
    {"qpdf_qtest_qpdf_encrypted-with-images.pdf", "", 0},
    {"qpdf_qtest_qpdf_invalid-id-xref.pdf", "", 0},
    {"qpdf_qtest_qpdf_metadata-crypt-filter.pdf", "", 0},
    {"qpdf_qtest_qpdf_c-r4.pdf", "", ENCRYPTED},
    {"qpdf_qtest_qpdf_c-r5-in.pdf", "", ENCRYPTED},
    {"qpdf_qtest_qpdf_c-r6-in.pdf", "", ENCRYPTED},
    {"qpdf_qtest_qpdf_job-json-encrypt-40.pdf", "", ENCRYPTED},
    // /O and /U shorter than 32 bytes are refused whatever the password.
    {"qpdf_qtest_qpdf_short-O-U.pdf", "", ENCRYPTED},
    // Strings and streams under Identity: open without a key.
    {"qpdf_qtest_qpdf_unfilterable-with-crypt.pdf", "", 0},
};

// Runs the checks on files that were not made by this test, which brings in damaged files, odd
// crypt filters and object generations that the generated samples do not have.
TEST(SecurityHandlerCorpus, EncryptedFilesOpenAndReadLikeQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  testsupport::WriteFileText(dir.File("digests.py"), kRawStreamDigests);
  for (const CorpusFile& row : kCorpusFiles) {
    SCOPED_TRACE(std::string(row.name) + " with password '" + row.password + "'");
    const std::string path = testsupport::CorpusDir() + "/qpdf/" + row.name;
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    // An empty read would turn the open code into a misleading result, so it stops the test here.
    ASSERT_FALSE(bytes.empty());
    pdftest::OpenedDoc opened(std::string(bytes.begin(), bytes.end()), 0xDF, row.password);
    // The document is used below on the strength of this code, so a mismatch must not go on.
    ASSERT_EQ(opened.code, row.expected);
    if (row.expected) continue;
    PDFDOC* doc = opened.doc;
    QpdfView expected = AskQpdf(path, row.password);
    if (expected.opened) {
      EXPECT_EQ(ToHex(doc->stringCrypt.key, size_t(doc->stringCrypt.keyLength)), expected.key);
      EXPECT_EQ(doc->ownerRights, expected.owner ? 1 : 0);
    } else {
      // Reached when the open succeeds although qpdf takes no password, as in the Identity row at
      // the end of the table. Such a document may be read but gets no owner rights. Methods are
      // not negative, so a sum of 0 means that neither strings nor streams are decrypted.
      EXPECT_EQ(doc->ownerRights, 0);
      EXPECT_EQ(doc->stringCrypt.method + doc->streamCrypt.method, 0);
      continue;  // qpdf shows no streams without the password
    }
    auto listed = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("digests.py")) +
                                   " " + ShellQuote(path) + " " + ShellQuote(row.password));
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::istringstream lines(listed.output);
    int number, generation;
    std::string digest;
    size_t length;
    int streams = 0;
    // Four fields without inner spaces make up a line, so plain extraction suffices, and it fails
    // at the end of the output.
    while (lines >> number >> generation >> digest >> length) {
      SCOPED_TRACE("object " + std::to_string(number));
      PDFOBJ stream;
      // The generation comes from the list here, since corpus files need not use 0.
      stream.SetRef(number, generation, doc);
      stream.Deref();
      ASSERT_TRUE(stream.IsStream());
      // Decode 0, because the script hashes the stored bytes without decoding them.
      std::string stored = ReadStream(0, stream);
      uint8_t md5[16];
      MD5CTX ctx;
      MD5Init(ctx);
      MD5Update(ctx, stored.data(), stored.size());
      MD5Final(md5, ctx);
      // The length is compared before the digest because it tells truncated or extra data apart
      // from wrong bytes, which the digest alone cannot.
      EXPECT_EQ(stored.size(), length);
      EXPECT_EQ(ToHex(md5, 16), digest);
      ++streams;
    }
    // Guards against a list without streams, which would otherwise pass unchecked.
    EXPECT_GT(streams, 0);
  }
}

// A document opened with its user password asks again with an owner password (as the
// OwnerPassword option does): rights only for the right one, the key and methods unchanged.
TEST_F(QpdfEncrypted, SecondRunWithOwnerPassword) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  struct Row {
    const char* sample;
    const char* second;
    int code;
    int rights;
  };
  // The last row repeats the user password: that is accepted with code 0 but brings no rights. The
  // "x" rows are refused, and the document must still be usable afterwards.
  const Row rows[] = {
      {"r3", "o", 0, 1}, {"r3", "x", ENCRYPTED, 0}, {"r4", "o", 0, 1},
      {"r6", "o", 0, 1}, {"r6", "x", ENCRYPTED, 0}, {"r6", "u", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sample) + " then '" + row.second + "'");
    const EncryptedSample& sample = SampleNamed(row.sample);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(Encrypt(sample));
    pdftest::OpenedDoc opened(std::string(bytes.begin(), bytes.end()), 0xDF, sample.user);
    ASSERT_EQ(opened.code, 0);
    PDFDOC* doc = opened.doc;
    EXPECT_EQ(doc->ownerRights, 0);
    // Key and methods are copied before the second call, as the document's own fields are what
    // that call could change.
    const std::string key = ToHex(doc->stringCrypt.key, size_t(doc->stringCrypt.keyLength));
    const int methods[3] = {doc->stringCrypt.method, doc->streamCrypt.method, doc->fileCrypt.method};
    // The same open document is asked again, so this also shows that a refused password neither
    // clears the key nor changes a method. Either would make the rest of the file unreadable.
    EXPECT_EQ(ThrownCode([&] { doc->OpenEncryption(row.second); }), row.code);
    EXPECT_EQ(doc->ownerRights, row.rights);
    EXPECT_EQ(ToHex(doc->stringCrypt.key, size_t(doc->stringCrypt.keyLength)), key);
    EXPECT_EQ(doc->stringCrypt.method, methods[0]);
    EXPECT_EQ(doc->streamCrypt.method, methods[1]);
    EXPECT_EQ(doc->fileCrypt.method, methods[2]);
  }
}

// Dictionaries of files qpdf encrypted, with one entry edited, opened with the user password.
struct Refusal {
  // One edit to a valid dictionary. An expected code of 0 marks an edit that must be tolerated.
  const char* label;
  const char* base;   // sample name
  const char* key;    // entry replaced (or added)
  const char* value;  // its new text, or null to remove it
  int expected;       // code thrown
};

// Missing entries mostly give UNDEFINED, wrong types TYPECHECK and bad values ENCRYPTED, but a
// missing /V is ENCRYPTED and missing crypt filter entries are accepted. Some rows fail only at
// the password check: /P is hashed into the revision 3 key, so -8 yields another key that no
// longer matches /U, and /Length 40 derives 5 key bytes where the file was made with 16.
const Refusal kRefusals[] = {
    {"V 3", "r3", "/V", "3", ENCRYPTED},
    {"V 0", "r3", "/V", "0", ENCRYPTED},
    {"V missing", "r3", "/V", nullptr, ENCRYPTED},
    {"O of 31 bytes", "r3", "/O", "<00112233445566778899aabbccddeeff00112233445566778899aabbccddee>", ENCRYPTED},
    {"O of 33 bytes", "r3", "/O", "<00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00>", ENCRYPTED},
    {"U of 31 bytes", "r3", "/U", "<00112233445566778899aabbccddeeff00112233445566778899aabbccddee>", ENCRYPTED},
    {"Length 0", "r3", "/Length", "0", ENCRYPTED},
    {"Length 7", "r3", "/Length", "7", ENCRYPTED},
    {"Length 4096", "r3", "/Length", "4096", ENCRYPTED},
    {"Length -8", "r3", "/Length", "-8", ENCRYPTED},
    {"Length 132", "r3", "/Length", "132", ENCRYPTED},
    {"Length 36", "r3", "/Length", "36", ENCRYPTED},
    {"Filter not Standard", "r3", "/Filter", "/Adobe.PubSec", ENCRYPTED},
    {"Filter missing", "r3", "/Filter", nullptr, UNDEFINED},
    {"Filter a string", "r3", "/Filter", "(Standard)", TYPECHECK},
    {"O missing", "r3", "/O", nullptr, UNDEFINED},
    {"O a number", "r3", "/O", "32", TYPECHECK},
    {"P missing", "r3", "/P", nullptr, UNDEFINED},
    {"P a name", "r3", "/P", "/All", TYPECHECK},
    {"R 1", "r3", "/R", "1", ENCRYPTED},
    {"R 7", "r3", "/R", "7", ENCRYPTED},
    {"R 5 with V 2", "r3", "/R", "5", ENCRYPTED},
    {"R 4 with V 5", "r6", "/R", "4", ENCRYPTED},
    {"V 4 with R 5", "r6", "/V", "4", ENCRYPTED},
    {"U of 47 bytes", "r6", "/U",
     "<00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddee>", ENCRYPTED},
    {"OE of 31 bytes", "r6", "/OE", "<00112233445566778899aabbccddeeff00112233445566778899aabbccddee>", ENCRYPTED},
    {"UE missing", "r6", "/UE", nullptr, UNDEFINED},
    {"Perms of 15 bytes", "r6", "/Perms", "<00112233445566778899aabbccddee>", ENCRYPTED},
    {"Perms of 17 bytes", "r6", "/Perms", "<00112233445566778899aabbccddeeff00>", ENCRYPTED},
    {"Perms altered", "r6", "/Perms", "<00112233445566778899aabbccddeeff>", ENCRYPTED},
    {"P differs from Perms", "r6", "/P", "-8", ENCRYPTED},
    {"P differs from U", "r3", "/P", "-8", ENCRYPTED},
    {"Length ignored by V 5", "r6", "/Length", "40", 0},
    {"Length 128 as real", "r3", "/Length", "128.0", 0},
    {"Length 40 on a 128-bit file", "r3", "/Length", "40", ENCRYPTED},
    {"V 4 whose crypt filters are missing", "r4", "/CF", nullptr, 0},
    {"V 4 whose StmF is missing", "r4", "/StmF", nullptr, 0},
};

// Random bytes of any length in any password entry are refused cleanly.
TEST_F(QpdfEncrypted, RandomEntriesAreRefused) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  const char* const entries[] = {"O", "U", "OE", "UE", "Perms"};
  // The lengths sit on and next to the sizes the entries should have: 16 for /Perms, 32 for /OE,
  // /UE and the older /O and /U, and 48 for the newer /O and /U. 0 and 300 cover the extremes.
  const int lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 127, 300};
  // A fixed seed makes a failing case repeatable. The sequence runs on through all the
  // combinations, so adding a length or an entry changes the bytes of the cases after it.
  uint32_t seed = 12345;
  for (const char* base : {"r3", "r4", "r5", "r6"}) {
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, SampleNamed(base), encrypt, id);
    for (const char* entry : entries) {
      for (int length : lengths) {
        SCOPED_TRACE(std::string(base) + " /" + entry + " of " + std::to_string(length) + " bytes");
        std::string bytes(size_t(length), '\0');
        // Takes the top byte of a linear congruential generator, whose low bits repeat after short
        // periods. The arithmetic is unsigned and wraps at 32 bits: the first step from 12345
        // gives 3554416254, and its top byte is 211.
        for (char& b : bytes) b = char((seed = seed * 1103515245u + 12345u) >> 24);
        // The edit goes into a clone, so the next combination starts from the untouched
        // dictionary.
        PDFOBJ edited = encrypt.CloneContainer();
        PDFOBJ value;
        value.InitString(bytes.data(), bytes.size());
        edited.DictPut(PDFNAME::Intern(entry), value);
        // Below revision 5 the revision 5 entries are not read at all; from revision 5 the user
        // password needs only /U, /UE and /Perms once /O and /OE have their lengths.
        const std::string name = entry;
        // Compares the digit in the sample name: "r5" and "r6" are modern, "r3" and "r4" are not.
        const bool modern = base[1] >= '5';
        // For r6 this means /O of 48, 49, 127 or 300 random bytes still opens with the user
        // password, while 47 is refused. /OE passes at 32 and fails at 31 and 33. For r3 a random
        // /OE of any length makes no difference.
        const bool unread = (!modern && (name == "OE" || name == "UE" || name == "Perms")) ||
                            (modern && name == "O" && length >= 48) || (modern && name == "OE" && length == 32);
        EXPECT_EQ(ThrownCode([&] { doc.AuthenticateEncryption(edited, id, "u"); }), unread ? 0 : ENCRYPTED);
      }
    }
  }
}

// Files whose password is not known: only Identity crypt filters for strings and streams open.
struct Keyless {
  // The edits are laid over the base dictionary entry by entry, so a /CF given here replaces the
  // whole old one. The three methods are the expected state after the call and are 0 after a
  // refusal.
  const char* label;
  const char* base;
  const char* edits;  // replacement entries, as dictionary text
  bool removeFilterNames;  // /StmF and /StrF removed
  int expected;
  int stringMethod, streamMethod, fileMethod;
};

// What decides is whether strings and streams both need no key. A filter with /CFM /None counts
// like Identity, while one AES filter among the two is enough for a refusal. /V 2 has no crypt
// filters, so Identity names do not help there. The last row opens although embedded files stay
// under AES: method 2 is recorded for them even without a key.
const Keyless kKeyless[] = {
    {"V 4 with Identity filters", "r4", "<< /StmF /Identity /StrF /Identity >>", false, 0, 0, 0, 0},
    {"V 4 without StrF and StmF", "r4", "<< >>", true, 0, 0, 0, 0},
    {"V 4 with CFM None", "r4", "<< /CF << /StdCF << /CFM /None >> >> >>", false, 0, 0, 0, 0},
    {"V 4 with an AES stream filter", "r4", "<< /StrF /Identity >>", false, ENCRYPTED, 0, 0, 0},
    {"V 4 with an AES string filter", "r4", "<< /StmF /Identity >>", false, ENCRYPTED, 0, 0, 0},
    {"V 4 with unknown filters", "r4", "<< /StmF /Other /StrF /Other >>", false, ENCRYPTED, 0, 0, 0},
    {"V 2 with Identity filters", "r3", "<< /StmF /Identity /StrF /Identity >>", false, ENCRYPTED, 0, 0, 0},
    {"V 4 with an embedded-file filter", "r4", "<< /StmF /Identity /StrF /Identity /EFF /StdCF >>", false, 0, 0, 0, 2},
};

// Applies the rows of kRefusals. The correct user password is used throughout, so a refusal can
// come only from the edited entry.
TEST_F(QpdfEncrypted, EditedDictionariesAreRefused) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  for (const Refusal& row : kRefusals) {
    SCOPED_TRACE(row.label);
    const EncryptedSample& sample = SampleNamed(row.base);
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, sample, encrypt, id);
    // The table writes keys with their slash, as in PDF, but Intern takes the bare name, so the
    // slash is skipped.
    PDFNAME* key = PDFNAME::Intern(row.key + 1);
    if (row.value) {
      encrypt.DictPut(key, ParseValue(doc, row.value));
    } else {
      encrypt.DictRemove(key);
    }
    int code = ThrownCode([&] { doc.AuthenticateEncryption(encrypt, id, sample.user); });
    EXPECT_EQ(code, row.expected);
    // After a refusal no string method and no rights may be left behind. Rows that are accepted
    // are checked by their code alone.
    if (code) {
      EXPECT_EQ(doc.stringCrypt.method, 0);
      EXPECT_EQ(doc.ownerRights, 0);
    }
  }
}

// The base samples here have non-empty user passwords, so neither "wrong" nor the empty password
// that is tried as well can open them. What opens does so because no key is needed.
TEST_F(QpdfEncrypted, UnknownPasswordOpensOnlyIdentityFilters) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  for (const Keyless& row : kKeyless) {
    SCOPED_TRACE(row.label);
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, SampleNamed(row.base), encrypt, id);
    PDFOBJ edits = ParseValue(doc, row.edits);
    // Walks the slots of the dictionary directly. Unused slots have a null key and must be
    // skipped. DictPut replaces an existing entry or adds a new one.
    for (int slot = 0; slot < edits.u.dict->slotCount; ++slot) {
      const DICTENTRY& entry = edits.u.dict->slots[slot];
      if (entry.key) encrypt.DictPut(entry.key, entry.value);
    }
    if (row.removeFilterNames) {
      encrypt.DictRemove(Atom(N_StmF));
      encrypt.DictRemove(Atom(N_StrF));
    }
    // Rights stay 0 even when the open succeeds, since no password was proved.
    EXPECT_EQ(ThrownCode([&] { doc.AuthenticateEncryption(encrypt, id, "wrong"); }), row.expected);
    EXPECT_EQ(doc.ownerRights, 0);
    EXPECT_EQ(doc.stringCrypt.method, row.stringMethod);
    EXPECT_EQ(doc.streamCrypt.method, row.streamMethod);
    EXPECT_EQ(doc.fileCrypt.method, row.fileMethod);
  }
}

// The crypt method of each purpose after the user password opens an edited dictionary: a missing
// /EFF takes /StmF's method, a filter name /CF lacks takes /StdCF's (or the only filter's).
TEST_F(QpdfEncrypted, CryptFilterNamesAndFallbacks) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  // The last three fields are the expected methods for strings, streams and embedded files. With
  // streams set to Identity and no /EFF the result is 2, 0, 0: strings keep AES and embedded files
  // follow the streams. With /EFF /StdCF added it becomes 2, 0, 2.
  struct Row {
    const char* label;
    const char* base;
    const char* edits;
    bool removeEff;
    int stringMethod, streamMethod, fileMethod;
  } rows[] = {
      {"AES filters, no /EFF", "r4", "<< >>", true, 2, 2, 2},
      {"Identity streams, no /EFF", "r4", "<< /StmF /Identity >>", true, 2, 0, 0},
      {"/EFF given", "r4", "<< /StmF /Identity /EFF /StdCF >>", true, 2, 0, 2},
      {"stream filter name /CF lacks", "r4", "<< /StmF /Other >>", true, 2, 2, 2},
      {"names /CF lacks, only filter renamed", "r4", "<< /CF << /Mine << /CFM /AESV2 >> >> /StmF /Other /StrF /Other >>",
       true, 2, 2, 2},
      {"name /CF lacks under V 5", "r6", "<< /CF << /A << /CFM /AESV3 >> /B << /CFM /AESV3 >> >> /StmF /Other >>",
       true, 2, 2, 2},
      {"V2 filter", "r4", "<< /CF << /StdCF << /CFM /V2 >> >> >>", true, 1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const EncryptedSample& sample = SampleNamed(row.base);
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, sample, encrypt, id);
    PDFOBJ edits = ParseValue(doc, row.edits);
    for (int slot = 0; slot < edits.u.dict->slotCount; ++slot) {
      const DICTENTRY& entry = edits.u.dict->slots[slot];
      if (entry.key) encrypt.DictPut(entry.key, entry.value);
    }
    // Removes the /EFF of the base dictionary so that the fallback is reached, but keeps one that
    // the row's edits have just put in. The test looks at the edits, not at the merged dictionary,
    // where the two could not be told apart.
    if (row.removeEff && edits.DictGet(Atom(N_EFF)).type == OBJ_NULL) encrypt.DictRemove(Atom(N_EFF));
    EXPECT_EQ(ThrownCode([&] { doc.AuthenticateEncryption(encrypt, id, sample.user); }), 0);
    EXPECT_EQ(doc.stringCrypt.method, row.stringMethod);
    EXPECT_EQ(doc.streamCrypt.method, row.streamMethod);
    EXPECT_EQ(doc.fileCrypt.method, row.fileMethod);
  }
}

// Null objects stand for a trailer without /Encrypt and /ID. The call returns 1 and grants owner
// rights whatever the password, and the sum of 0 shows that nothing will be decrypted.
TEST(SecurityHandler, DocumentWithoutEncryptionHasOwnerRights) {
  PDFDOC doc;
  EXPECT_EQ(doc.AuthenticateEncryption(PDFOBJ(), PDFOBJ(), "any"), 1);
  EXPECT_EQ(doc.ownerRights, 1);
  EXPECT_EQ(doc.stringCrypt.method + doc.streamCrypt.method + doc.fileCrypt.method, 0);
}

// Encrypts each input line "method key objectNumber generation iv plaintext form" as a PDF
// string of that object (form: pad, raw, padded with N bytes of junk after the blocks as tailN,
// or only the IV followed by N bytes of junk as ivonlyN).
const std::string kStringEncrypter = std::string(R"PY(
import hashlib, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
)PY") + cryptoscripts::kRc4 + R"PY(for line in sys.stdin:
    method, key, number, generation, iv, plain, form = line.split()
    key, iv = bytes.fromhex(key), bytes.fromhex(iv)
    plain = b"" if plain == "-" else bytes.fromhex(plain)
    salt = number_bytes = int(number).to_bytes(4, "little")[:3] + int(generation).to_bytes(2, "little")
    if method == "rc4":
        k = hashlib.md5(key + salt).digest()[:min(len(key) + 5, 16)]
        print(rc4(k, plain).hex())
        continue
    k = key if len(key) > 16 else hashlib.md5(key + salt + b"sAlT").digest()[:min(len(key) + 5, 16)]
    if form == "pad" or form.startswith("tail"):
        p = 16 - len(plain) % 16
        plain += bytes([p]) * p
    data = iv + Cipher(algorithms.AES(k), modes.CBC(iv)).encryptor().update(plain)
    if form.startswith("ivonly"):
        data = iv + b"\x99" * int(form[6:] or "0")
    if form.startswith("tail"):
        data += b"\x99" * int(form[4:])
    print(data.hex())
)PY";

// One string to encrypt in Python and decrypt here. The object number and generation matter
// because they are hashed into the key for RC4 and AES-128, while a 32-byte key is used as it is.
struct StringCase {
  const char* label;
  int method;         // 1 RC4, 2 AES
  int keyLength;      // file key bytes
  int objectNumber, generation;
  const char* plain;  // plaintext bytes as hex ("-" for none)
  const char* form;
  const char* expected;  // decrypted string as hex ("" for empty)
};

// The last byte counts as padding only from 1 to 16. So 0x41, 0 and 17 leave the block whole, and
// a block of sixteen 0x10 bytes is removed entirely. A partial block at the end is dropped:
// "tail8" gives 16 IV + 16 data + 8 junk bytes, and the 8 are ignored. Fewer than 32 bytes, as
// with "ivonly15" at 31, gives an empty string. The number 0x123456 puts a different value in each
// of its three key bytes.
const StringCase kStrings[] = {
    {"RC4 40-bit", 1, 5, 7, 0, "48656c6c6f", "-", "48656c6c6f"},
    {"RC4 128-bit, high object number", 1, 16, 0x123456, 3, "000102ff", "-", "000102ff"},
    {"RC4 empty", 1, 16, 1, 0, "-", "-", ""},
    {"AES-128 padded text", 2, 16, 9, 0, "48656c6c6f", "pad", "48656c6c6f"},
    {"AES-128 whole block of text", 2, 16, 9, 2, "000102030405060708090a0b0c0d0e0f", "pad",
     "000102030405060708090a0b0c0d0e0f"},
    {"AES-128 empty text", 2, 16, 4, 0, "-", "pad", ""},
    {"AES-128 only the IV", 2, 16, 4, 0, "-", "ivonly", ""},
    {"AES-128 unpadded last byte 0x41 stays", 2, 16, 4, 0, "30313233343536373839616263646541", "raw",
     "30313233343536373839616263646541"},
    {"AES-128 last byte 0 stays", 2, 16, 4, 0, "30313233343536373839616263646500", "raw",
     "30313233343536373839616263646500"},
    {"AES-128 last byte 17 stays", 2, 16, 4, 0, "30313233343536373839616263646511", "raw",
     "30313233343536373839616263646511"},
    {"AES-128 padding claiming the whole text", 2, 16, 4, 0, "10101010101010101010101010101010", "raw", ""},
    {"AES-128 junk after the blocks is dropped", 2, 16, 4, 0, "414243", "tail8", "414243"},
    {"AES-128 under 32 bytes", 2, 16, 4, 0, "-", "ivonly15", ""},
    {"AES-256 uses the file key", 2, 32, 11, 0, "416c6c20676f6f64", "pad", "416c6c20676f6f64"},
};

TEST(SecurityHandler, StringsDecryptLikePythonEncrypts) {
  TempDir dir;
  testsupport::WriteFileText(dir.File("encrypt.py"), kStringEncrypter);
  // The bytes count up from 0, and the loop that fills state.key below must produce the same ones.
  // Each row uses a prefix, so a 5-byte key is the first 10 digits, 0001020304.
  const std::string fileKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string iv = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
  std::string input;
  for (const StringCase& row : kStrings) {
    // The script splits each line on spaces into seven fields, which is why an empty plaintext is
    // written as "-": an empty field would vanish and shift the form into its place.
    input += std::string(row.method == 1 ? "rc4" : "aes") + " " + fileKey.substr(0, size_t(row.keyLength) * 2) +
             " " + std::to_string(row.objectNumber) + " " + std::to_string(row.generation) + " " + iv + " " +
             row.plain + " " + row.form + "\n";
  }
  testsupport::WriteFileText(dir.File("rows.txt"), input);
  auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("encrypt.py")) +
                                 " < " + ShellQuote(dir.File("rows.txt")));
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  // The script prints one line per input line in the same order, so the table is walked again in
  // step with it. The empty RC4 row prints an empty line, and that still has to be read to keep
  // the rest aligned.
  for (const StringCase& row : kStrings) {
    SCOPED_TRACE(row.label);
    std::string cipherHex;
    std::getline(lines, cipherHex);
    std::vector<uint8_t> cipher;
    // Writing the bound as k + 1 < size avoids subtracting from an unsigned size, which would wrap
    // for the empty line.
    for (size_t k = 0; k + 1 < cipherHex.size(); k += 2) cipher.push_back(uint8_t(std::stoi(cipherHex.substr(k, 2), nullptr, 16)));
    CRYPTSTATE state;
    for (int i = 0; i < row.keyLength; ++i) state.key[i] = uint8_t(i);
    state.keyLength = row.keyLength;
    state.method = row.method;
    PDFDOC doc;
    PDFOBJ stored;
    stored.InitString(cipher.data(), cipher.size());
    // DecryptStackString takes its operand from the top of the stack and leaves the result there,
    // so the string is pushed first and popped afterwards.
    OPSTACK::Push(stored);
    doc.DecryptStackString(row.objectNumber, row.generation, state);
    PDFOBJ decrypted;
    OPSTACK::PopInto(decrypted);
    ASSERT_EQ(decrypted.type, OBJ_STRING);
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(decrypted.u.string->bytes), size_t(decrypted.u.string->length)),
              row.expected);
    // The pushed value came from stored, so decrypting the bytes in place could change it as well.
    // This comparison would show that.
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(stored.u.string->bytes), size_t(stored.u.string->length)),
              cipherHex) << "the stored string is left alone";
  }
}

TEST(SecurityHandler, StringDecryptionNeedsAStringOnTop) {
  CRYPTSTATE state;
  state.keyLength = 16;
  state.method = 2;
  PDFDOC doc;
  // With nothing pushed by the test the call must report a type error rather than read below the
  // stack. An integer on top gets the same code.
  EXPECT_EQ(ThrownCode([&] { doc.DecryptStackString(1, 0, state); }), TYPECHECK);
  OPSTACK::PushInt(5);
  EXPECT_EQ(ThrownCode([&] { doc.DecryptStackString(1, 0, state); }), TYPECHECK);
  // The refused operand is still on the stack after the throw, so it has to be removed by hand
  // before the next case.
  OPSTACK::PopN(1);
  // A short AES key is refused by the cipher rather than used.
  state.keyLength = 5;
  PDFOBJ text;
  // 48 bytes make an IV and two blocks. Anything under 32 bytes would decrypt to an empty string,
  // so this length ensures that the key length is what gets refused.
  text.InitString(std::string(48, 'x').c_str());
  OPSTACK::Push(text);
  EXPECT_EQ(ThrownCode([&] { doc.DecryptStackString(1, 0, state); }), IOERROR);
  OPSTACK::PopN(1);
}

// Revision 3 entries for user password "u", owner password "o", P -4 and a 128-bit key over the
// first /ID string given as hex ("-" for none): prints the dictionary text and the file key.
const std::string kRevision3Entries = std::string(R"PY(
import hashlib, sys
)PY") + cryptoscripts::kPasswordPad +
                                      cryptoscripts::kRc4 + R"PY(def passes(key, data):
    for i in range(20):
        data = rc4(bytes(b ^ i for b in key), data)
    return data
first_id = b"" if sys.argv[1] == "-" else bytes.fromhex(sys.argv[1])
user, owner, p, n = b"u", b"o", -4, 16
h = hashlib.md5((owner + pad)[:32]).digest()
for _ in range(50):
    h = hashlib.md5(h).digest()
o = passes(h[:n], (user + pad)[:32])
key = hashlib.md5((user + pad)[:32] + o + p.to_bytes(4, "little", signed=True) + first_id).digest()
for _ in range(50):
    key = hashlib.md5(key[:n]).digest()
key = key[:n]
u = passes(key, hashlib.md5(pad + first_id).digest()) + bytes(16)
print("<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <%s> /U <%s> >>" % (o.hex(), u.hex()))
print(key.hex())
)PY";

// Pairs the /ID string that the entries were computed with and the /ID the document then presents.
// They open together only if the handler extracts the same bytes from the second as the first
// supplied.
struct IdCase {
  const char* label;
  const char* keyedId;  // first /ID string the entries were made with, as hex ("-" for none)
  const char* id;       // the trailer's /ID as the document gives it ("" for none)
  bool opens;
};

// The first array element counts if it is a string, and in other cases no bytes are hashed. So "[5
// <0102>]" opens entries made without an ID and is refused for entries made with 0102, since the
// second element is not a substitute. An empty first string is the same as none.
const IdCase kIds[] = {
    {"no /ID", "-", "", true},
    {"first element not a string", "-", "[5 <0102>]", true},
    {"first element a name", "-", "[/Id <0102>]", true},
    {"/ID not an array", "-", "<0102>", true},
    {"empty array", "-", "[]", true},
    {"matching first string", "0102", "[<0102> <0304>]", true},
    {"empty first string", "-", "[() <0304>]", true},
    {"string where none was used", "-", "[<0102> <0304>]", false},
    {"string ignored when not first", "0102", "[5 <0102>]", false},
};

TEST(SecurityHandler, FirstIdStringEntersTheKey) {
  TempDir dir;
  testsupport::WriteFileText(dir.File("r3.py"), kRevision3Entries);
  for (const IdCase& row : kIds) {
    SCOPED_TRACE(row.label);
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("r3.py")) +
                                   " " + row.keyedId);
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string encryptText, key;
    std::getline(lines, encryptText);
    std::getline(lines, key);
    PDFDOC doc;
    PDFOBJ encrypt = ParseValue(doc, encryptText);
    // An empty text in the table becomes a null object, which is how a trailer without /ID reaches
    // the handler.
    PDFOBJ id = row.id[0] ? ParseValue(doc, row.id) : PDFOBJ();
    // Both passwords go through the same document in turn, so the second call must also replace
    // the rights left by the first: 0 after "u", then 1 after "o". The key is the same for both,
    // because in revision 3 the owner password serves to recover the user password from /O.
    for (const char* password : {"u", "o"}) {
      int code = ThrownCode([&] { doc.AuthenticateEncryption(encrypt, id, password); });
      EXPECT_EQ(code, row.opens ? 0 : ENCRYPTED) << password;
      if (!row.opens) continue;
      EXPECT_EQ(ToHex(doc.stringCrypt.key, size_t(doc.stringCrypt.keyLength)), key);
      EXPECT_EQ(doc.ownerRights, password[0] == 'o' ? 1 : 0);
    }
  }
}

}  // namespace
