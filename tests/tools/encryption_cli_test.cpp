// `zarvol save IN OUT Sec...` end to end: qpdf reads the level, checks and decrypts the output,
// tells user from owner password and prints the permissions; pages render as the input's;
// encryption is kept, removed or refused as the owner's rights say; two saves differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }

std::string Sample() { return testsupport::CorpusDir() + "/qpdf/compare-for-test_qtest_compare_diff-data.pdf"; }

int Save(const std::string& in, const std::string& out, const std::string& password, const std::string& options) {
  std::string command = Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out);
  if (!password.empty()) command += " --password " + ShellQuote(password);
  return testsupport::Run(command + " " + options + " >/dev/null 2>&1").status;
}

std::string Pages(const std::string& path, const std::string& password, const std::string& prefix) {
  auto result = testsupport::Run("pdftoppm -r 30 -gray " + (password.empty() ? std::string() : "-upw " + ShellQuote(password) + " ") +
                    ShellQuote(path) + " " + ShellQuote(prefix) + " && cat " + ShellQuote(prefix) + "*.pgm | md5sum");
  return result.status == 0 ? result.output : "render failed: " + result.output;
}

struct LevelCase {
  const char* option;
  const char* revision;  // as qpdf --show-encryption prints it
  const char* method;    // stream method line, "" for RC4 levels qpdf prints none for
};

const LevelCase kLevels[] = {
    {"Sec40", "R = 2", ""},
    {"Sec128", "R = 3", ""},
    {"Sec128AES", "R = 4", "stream encryption method: AESv2"},
    {"Sec256X", "R = 5", "stream encryption method: AESv3"},
    {"Sec256", "R = 6", "stream encryption method: AESv3"},
};

// Object streams and a cross-reference stream under encryption: the object streams are encrypted
// as streams, their members not again.
TEST(EncryptionCli, ObjectStreamsUnderEncryptionPassQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string input = Sample();
  const std::string plainPages = Pages(input, "", dir.File("in"));
  for (const char* level : {"Sec128AES", "Sec256", "Sec128"}) {
    SCOPED_TRACE(level);
    const std::string out = dir.File(std::string(level) + "-objstm.pdf");
    ASSERT_EQ(Save(input, out, "u", std::string(level) + " XRef CompressObjects"), 0);
    auto checked = testsupport::Run("qpdf --check --password=u " + ShellQuote(out) + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.output;
    auto xref = testsupport::Run("qpdf --show-xref --password=u " + ShellQuote(out));
    EXPECT_NE(xref.output.find("compressed"), std::string::npos) << xref.output;
    EXPECT_EQ(Pages(out, "u", dir.File(std::string(level) + "-p")), plainPages);
  }
}

TEST(EncryptionCli, EveryLevelOpensChecksAndRendersInQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string input = Sample();
  const std::string plainPages = Pages(input, "", dir.File("in"));
  for (const LevelCase& row : kLevels) {
    for (bool withOwner : {false, true}) {
      SCOPED_TRACE(std::string(row.option) + (withOwner ? " with OwnerPassword" : ""));
      const std::string out = dir.File(std::string(row.option) + (withOwner ? "-o" : "") + ".pdf");
      ASSERT_EQ(Save(input, out, "u", std::string(row.option) + (withOwner ? " OwnerPassword:o" : "")), 0);
      auto shown = testsupport::Run("qpdf --show-encryption --password=u " + ShellQuote(out));
      EXPECT_NE(shown.output.find(row.revision), std::string::npos) << shown.output;
      EXPECT_NE(shown.output.find(row.method), std::string::npos) << shown.output;
      EXPECT_NE(shown.output.find(withOwner ? "Supplied password is user password" : "Supplied password is owner password"),
                std::string::npos)
          << shown.output;
      EXPECT_EQ(testsupport::Run("qpdf --check --password=u " + ShellQuote(out)).status, 0);
      EXPECT_EQ(testsupport::Run("qpdf --requires-password " + ShellQuote(out)).status, 0);
      const std::string decrypted = out + ".d.pdf";
      ASSERT_EQ(testsupport::Run("qpdf --decrypt --password=u " + ShellQuote(out) + " " + ShellQuote(decrypted)).status, 0);
      EXPECT_EQ(Pages(decrypted, "", out + ".pages"), plainPages);
      if (withOwner) {
        auto owner = testsupport::Run("qpdf --show-encryption --password=o " + ShellQuote(out));
        EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;
      }
    }
  }
}

TEST(EncryptionCli, PermissionsAndEmptyUserPassword) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string out = dir.File("p0.pdf");
  ASSERT_EQ(Save(Sample(), out, "", "Sec256 Permissions:0 OwnerPassword:o"), 0);
  auto shown = testsupport::Run("qpdf --show-encryption " + ShellQuote(out));
  EXPECT_NE(shown.output.find("P = -3904"), std::string::npos) << shown.output;
  EXPECT_EQ(testsupport::Run("qpdf --requires-password " + ShellQuote(out)).status, 3);
}

struct KeepCase {
  const char* label;
  const char* qpdfArgs;
};

const KeepCase kKept[] = {
    {"R2", "--allow-weak-crypto --encrypt u o 40 --"},
    {"R3", "--allow-weak-crypto --encrypt u o 128 --use-aes=n --"},
    {"R4", "--encrypt u o 128 --use-aes=y --"},
    {"R5", "--encrypt u o 256 --force-R5 --"},
    {"R6", "--encrypt u o 256 --"},
};

TEST(EncryptionCli, KeptRemovedOrRefusedByOwnerRights) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  for (const KeepCase& row : kKept) {
    SCOPED_TRACE(row.label);
    const std::string encrypted = dir.File(std::string(row.label) + ".pdf");
    ASSERT_EQ(testsupport::Run("qpdf " + std::string(row.qpdfArgs) + " " + ShellQuote(Sample()) + " " + ShellQuote(encrypted)).status, 0);
    // Level 0 keeps the encryption and its passwords.
    const std::string kept = dir.File(std::string(row.label) + "-kept.pdf");
    ASSERT_EQ(Save(encrypted, kept, "o", ""), 0);
    EXPECT_EQ(testsupport::Run("qpdf --check --password=u " + ShellQuote(kept)).status, 0);
    auto owner = testsupport::Run("qpdf --show-encryption --password=o " + ShellQuote(kept));
    EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;
    EXPECT_NE(owner.output.find(std::string("R = ") + row.label[1]), std::string::npos) << owner.output;
    // NoSec with the owner's rights writes a plain file; without them it is refused.
    const std::string plain = dir.File(std::string(row.label) + "-plain.pdf");
    ASSERT_EQ(Save(encrypted, plain, "o", "NoSec"), 0);
    EXPECT_EQ(testsupport::Run("qpdf --requires-password " + ShellQuote(plain)).status, 2);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(plain)).status, 0);
    EXPECT_EQ(Save(encrypted, dir.File("refused.pdf"), "u", "NoSec"), 14);
    EXPECT_EQ(Save(encrypted, dir.File("owner-option.pdf"), "u", "NoSec OwnerPassword:o"), 0);
  }
}

// Prints the /O and /U of the file's /Encrypt (through qpdf) and the raw bytes after each "stream".
// /O and /U follow from the passwords and the /ID; the file key, and so every stream, is new.
const char* kEntries = R"PY(
import json, subprocess, sys
path = sys.argv[1]
data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=none",
                                  "--password=o", path], check=True, capture_output=True).stdout)
objects = data["qpdf"][1]
encrypt = objects["trailer"]["value"]["/Encrypt"]
entries = objects["obj:" + encrypt]["value"]
print("O", entries["/O"]); print("U", entries["/U"])
raw = open(path, "rb").read()
at = 0
while True:
    at = raw.find(b"\nstream\n", at)
    if at < 0: break
    print("S", raw[at + 8:at + 40].hex()); at += 8
)PY";

TEST(EncryptionCli, TwoSavesDifferInTheirKeysOnly) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  testsupport::WriteFileText(dir.File("entries.py"), kEntries);
  std::vector<std::vector<std::string>> views;
  for (int i = 0; i < 2; ++i) {
    const std::string out = dir.File("s" + std::to_string(i) + ".pdf");
    ASSERT_EQ(Save(Sample(), out, "u", "Sec256 OwnerPassword:o"), 0);
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("entries.py")) + " " +
                      ShellQuote(out));
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < result.output.size()) {
      size_t end = result.output.find('\n', start);
      if (end == std::string::npos) end = result.output.size();
      lines.push_back(result.output.substr(start, end - start));
      start = end + 1;
    }
    views.push_back(lines);
  }
  ASSERT_EQ(views[0].size(), views[1].size());
  ASSERT_GE(views[0].size(), 3u);
  for (size_t k = 0; k < views[0].size(); ++k) {
    if (views[0][k][0] == 'S') {
      EXPECT_NE(views[0][k], views[1][k]) << views[0][k];
    } else {
      EXPECT_EQ(views[0][k], views[1][k]);
    }
  }
}

}  // namespace
