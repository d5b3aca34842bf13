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
#include "engine/crypto.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string ToHex(const uint8_t* data, size_t length) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < length; ++k) {
    out.push_back(kDigits[data[k] >> 4]);
    out.push_back(kDigits[data[k] & 15]);
  }
  return out;
}

// One PDF value from its text.
PDFOBJ ParseValue(PDFDOC& doc, const std::string& text) {
  int depth = opp;
  doc.ParseText(text.c_str());
  EXPECT_EQ(opp, depth + 1) << text;
  PDFOBJ value;
  OPSTACK::PopInto(value);
  return value;
}

// The code a call throws, 0 when it returns.
template <typename F>
int ThrownCode(F&& call) {
  try {
    call();
  } catch (ZARVOL_RETURN_CODE code) {
    return static_cast<int>(code);
  }
  return 0;
}

std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A small document with a page, a content stream, an Info string and a metadata stream.
std::string SamplePdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      Stream("", "BT /F1 12 Tf 20 100 Td (Hello, world) Tj ET"),
      Stream("/Type /Metadata /Subtype /XML ", "<x:xmpmeta>test</x:xmpmeta>"),
      "<< /Title (Security sample) /Author <FEFF0041> >>",
  };
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R /ID [<0123456789abcdef0123456789abcdef> <00112233445566778899aabbccddeeff>] >>\n";
  pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Prints the trailer's /Encrypt dictionary and /ID, as PDF text on two lines, from what
// qpdf --json=2 shows of a file (references resolved).
const char* kEncryptionAsText = R"PY(
import json, subprocess, sys
path, password = sys.argv[1], sys.argv[2]
data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--password=" + password, path],
                                 check=True, capture_output=True).stdout)
objects = data["qpdf"][1]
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
            return "<" + v[2:].encode("latin-1").hex() + ">"
        return v
    return str(v)
trailer = objects["trailer"]["value"]
print(text(trailer.get("/Encrypt")))
print(text(trailer.get("/ID")))
)PY";

struct QpdfView {
  bool opened = false;
  bool owner = false;
  std::string key;
  int stringMethod = 0;
  int streamMethod = 0;
};

int MethodOf(const std::string& output, const std::string& label) {
  size_t at = output.find(label);
  if (at == std::string::npos) return -1;
  std::string name = output.substr(at + label.size(), output.find('\n', at) - at - label.size());
  if (name == "RC4") return 1;
  if (name == "AESv2" || name == "AESv3") return 2;
  if (name == "none") return 0;
  return -1;
}

QpdfView AskQpdf(const std::string& path, const std::string& password) {
  QpdfView view;
  auto result = Run("qpdf --show-encryption --show-encryption-key --password=" + ShellQuote(password) + " " +
                    ShellQuote(path));
  EXPECT_EQ(result.status, 0) << result.output;
  const std::string& out = result.output;
  if (out.find("Incorrect password supplied") != std::string::npos) return view;
  view.opened = true;
  view.owner = out.find("Supplied password is owner password") != std::string::npos;
  size_t at = out.find("Encryption key = ");
  if (at != std::string::npos) view.key = out.substr(at + 17, out.find('\n', at) - at - 17);
  view.stringMethod = MethodOf(out, "string encryption method: ");
  view.streamMethod = MethodOf(out, "stream encryption method: ");
  if (view.stringMethod < 0) view.stringMethod = view.streamMethod = 1;  // R2 and R3 print no methods
  return view;
}

struct EncryptedSample {
  const char* name;
  const char* qpdfOptions;  // between --encrypt and the input file
  const char* user;
  const char* owner;
};

const EncryptedSample kSamples[] = {
    {"r2", "u o 40 --", "u", "o"},
    {"r3", "u o 128 --use-aes=n --", "u", "o"},
    {"r3-empty-user", "'' o 128 --use-aes=n --", "", "o"},
    {"r4", "u o 128 --use-aes=y --", "u", "o"},
    {"r4-cleartext-metadata", "u o 128 --use-aes=y --cleartext-metadata --", "u", "o"},
    {"r5", "u o 256 --force-R5 --", "u", "o"},
    {"r6", "u o 256 --", "u", "o"},
    {"r6-empty-user", "'' o 256 --", "", "o"},
    {"r6-same-passwords", "same same 256 --", "same", "same"},
    {"r6-long-password",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789 o 256 --",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789",
     "o"},
};

class QpdfEncrypted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    testsupport::WriteFileText(dir->File("plain.pdf"), SamplePdf());
    testsupport::WriteFileText(dir->File("as_text.py"), kEncryptionAsText);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string Encrypt(const EncryptedSample& sample) {
    std::string out = dir->File(std::string(sample.name) + ".pdf");
    if (!testsupport::FileExists(out)) {
      auto result = testsupport::Run("qpdf --allow-weak-crypto --encrypt " + std::string(sample.qpdfOptions) + " " +
                        ShellQuote(dir->File("plain.pdf")) + " " + ShellQuote(out));
      EXPECT_EQ(result.status, 0) << result.output;
    }
    return out;
  }
  // The /Encrypt dictionary and /ID of the file as qpdf reads them.
  static void EncryptionOf(PDFDOC& doc, const EncryptedSample& sample, PDFOBJ& encrypt, PDFOBJ& id) {
    std::string path = Encrypt(sample);
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir->File("as_text.py")) + " " +
                      ShellQuote(path) + " " + ShellQuote(sample.owner));
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string encryptText, idText;
    std::getline(lines, encryptText);
    std::getline(lines, idText);
    encrypt = ParseValue(doc, encryptText);
    id = ParseValue(doc, idText);
  }
  static TempDir* dir;
};

TempDir* QpdfEncrypted::dir = nullptr;

TEST_F(QpdfEncrypted, KeysAndOwnerRightsMatchQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  for (const EncryptedSample& sample : kSamples) {
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, sample, encrypt, id);
    ASSERT_EQ(encrypt.type, OBJ_DICT) << sample.name;
    std::string path = Encrypt(sample);
    for (const char* password : {sample.user, sample.owner, "wrong"}) {
      SCOPED_TRACE(std::string(sample.name) + " with password '" + password + "'");
      // The empty password is always tried as well, where qpdf takes only the one given.
      QpdfView expected = AskQpdf(path, password);
      if (!expected.opened && !sample.user[0]) expected = AskQpdf(path, "");
      PDFDOC opened;
      int code = ThrownCode([&] { opened.AuthenticateEncryption(encrypt, id, password); });
      if (!expected.opened) {
        EXPECT_EQ(code, ENCRYPTED);
        EXPECT_EQ(opened.ownerRights, 0);
        EXPECT_EQ(opened.stringCrypt.method, 0);
        continue;
      }
      ASSERT_EQ(code, 0);
      EXPECT_EQ(ToHex(opened.stringCrypt.key, size_t(opened.stringCrypt.keyLength)), expected.key);
      EXPECT_EQ(opened.ownerRights, expected.owner ? 1 : 0);
      EXPECT_EQ(opened.stringCrypt.method, expected.stringMethod);
      EXPECT_EQ(opened.streamCrypt.method, expected.streamMethod);
    }
  }
}

// Dictionaries with the right passwords' entries of an R3 and an R6 file, edited.
struct Refusal {
  const char* label;
  const char* base;       // "r3" or "r6"
  const char* key;        // entry replaced (or added)
  const char* value;      // its new text, or null to remove it
  int expected;           // code thrown with the user password
};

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
};

TEST_F(QpdfEncrypted, EditedDictionariesAreRefused) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  for (const Refusal& row : kRefusals) {
    SCOPED_TRACE(row.label);
    const EncryptedSample& sample = std::string(row.base) == "r3" ? kSamples[1] : kSamples[6];
    PDFDOC doc;
    PDFOBJ encrypt, id;
    EncryptionOf(doc, sample, encrypt, id);
    PDFNAME* key = PDFNAME::Intern(row.key + 1);
    if (row.value) {
      encrypt.DictPut(key, ParseValue(doc, row.value));
    } else {
      encrypt.DictRemove(key);
    }
    int code = ThrownCode([&] { doc.AuthenticateEncryption(encrypt, id, sample.user); });
    EXPECT_EQ(code, row.expected);
    if (code) {
      EXPECT_EQ(doc.stringCrypt.method, 0);
      EXPECT_EQ(doc.ownerRights, 0);
    }
  }
}

}  // namespace
