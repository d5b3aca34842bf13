// Faults real files showed in `zarvol save`, each on a fixture made from a corpus file: qpdf
// writes it in QDF form, a Python edit damages or stretches it, and the save is checked with qpdf
// and poppler.
#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
std::string Output(const std::string& command) { return testsupport::Run(command).output; }
int Status(const std::string& command) { return testsupport::Run(command).status; }

// Edits of the QDF text of the corpus file; "fix" runs fix-qdf afterwards (lengths and table),
// "raw" edits the finished file.
const char kEditScript[] = R"PY(
import re, subprocess, sys
edit, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(source, 'rb').read()
def fix(text):
    return subprocess.run(['fix-qdf'], input=text, stdout=subprocess.PIPE, check=True).stdout
def rows(text, change):
    head, sep, tail = text.partition(b'\nxref\n')
    table, sep2, rest = tail.partition(b'trailer')
    lines = table.split(b'\n')
    out = [lines[0]] + [change(line) if re.match(rb'\d{10} \d{5} [nf]', line) else line for line in lines[1:]]
    return head + sep + b'\n'.join(out) + sep2 + rest
long_name = b'F' + b'x' * 199
if edit == 'words-after-rows':
    data = rows(data, lambda line: line.rstrip() + b' obj 12\n')
elif edit == 'long-name':
    data = fix(data.replace(b'/F1', b'/' + long_name))
elif edit == 'large-array':
    data = fix(data.replace(b'/Type /Catalog', b'/Type /Catalog /Big [' + b' '.join(str(i).encode() for i in range(100000)) + b']'))
elif edit == 'precise-real':
    data = fix(data.replace(b'/Type /Catalog', b'/Type /Catalog /Scale 0.00048828125'))
elif edit == 'root-number':
    data = fix(data).replace(b'/Root 1 0 R', b'/Root 5 0 R')
elif edit == 'root-missing':
    data = fix(data).replace(b'/Root 1 0 R', b'/Root 99 0 R')
elif edit == 'root-null':
    data = fix(data).replace(b'/Root 1 0 R', b'/Root null ')
elif edit == 'unloadable-object':
    data = fix(data.replace(b'/Type /Catalog', b'/Type /Catalog /Extra 7 0 R')).replace(b'7 0 obj\n[', b'7 0 obj\n}')
elif edit.startswith('huge-offset'):
    data = fix(data)
    data = rows(data, lambda line: b'9223372036854775000 00000 n ' if line.startswith(b'0000000') and line.endswith(b'n ') and b'Contents' not in line and data.find(b'6 0 obj') == int(line[:10]) else line)
    if edit == 'huge-offset-after-junk':
        data = b'%junk\n' + data
elif edit == 'broken-object-stream':
    packed = subprocess.run(['qpdf', '--qdf', '--object-streams=generate', source, '-'], stdout=subprocess.PIPE).stdout
    data = packed.replace(b'/Type /ObjStm', b'/Type /ObjStX')
elif edit == 'endstream-after-partial':
    data = fix(data).replace(b'ET\nendstream', b'ET\n%endstrendstream').replace(b'/Length 5 0 R', b'/Length 9 0 R')
open(target, 'wb').write(data)
)PY";

// The object's value as qpdf shows it.
std::string QpdfObject(const std::string& path, const std::string& object) {
  // Warnings go to stderr and are dropped, so the result holds only the object's text.
  return Output("qpdf --show-object=" + object + " " + ShellQuote(path) + " 2>/dev/null");
}

// MD5 of every page of the -r 20 gray rendering.
std::string Rendering(const TempDir& dir, const std::string& path) {
  const std::string prefix = dir.File("page");
  // One digest covers all pages in name order. md5sum reads standard input, so its text names no
  // file and results for different files can be compared. The pages are deleted in the same
  // command, because the next call uses the same prefix.
  return Output("pdftoppm -r 20 -gray " + ShellQuote(path) + " " + ShellQuote(prefix) + " 2>/dev/null; cat " +
                ShellQuote(prefix) + "-*.pgm | md5sum; rm -f " + ShellQuote(prefix) + "-*.pgm");
}

// One minimal file is turned into QDF once, then each row edits that text, saves the result and
// compares the outcome. A save either succeeds with the page looking as it did in the source, or
// returns 9 and leaves no output.
TEST(RealFileFaults, FixturesSaveFaithfullyOrFail) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("fix-qdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  const std::string source = testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_minimal.pdf";
  const std::string qdf = dir.File("minimal.qdf");
  // The script finds its targets by plain text, such as the line "xref" or "/Root 1 0 R", so
  // objects must stay outside object streams and the table must be a classic one.
  ASSERT_EQ(Status("qpdf --qdf --object-streams=disable " + ShellQuote(source) + " " + ShellQuote(qdf)), 0);
  testsupport::WriteFileText(dir.File("edit.py"), kEditScript);
  const std::string original = Rendering(dir, source);

  struct Row {
    const char* edit;
    int status;           // of the save
    // The number is looked up in the saved file, so these rows also rely on the save keeping
    // object numbers; object 1 is the catalog the script edits.
    const char* object;   // shown by qpdf in the output ("" for none)
    // Matched as a substring. The space after 0.00048828125 makes a rounded or lengthened number
    // fail, and "99998 99999 ]" proves that the array arrived up to its end.
    const char* expected; // text the object holds
    const char* logged;   // text the save prints ("" for none)
  } rows[] = {
      {"words-after-rows", 0, "", "", ""},
      {"long-name", 0, "3", "/Fxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", ""},
      {"large-array", 0, "1", "99998 99999 ]", ""},
      {"precise-real", 0, "1", "/Scale 0.00048828125 ", ""},
      {"root-number", 9, "", "", ""},
      {"root-missing", 9, "", "", ""},
      {"root-null", 9, "", "", ""},
      {"broken-object-stream", 9, "", "", ""},
      {"unloadable-object", 0, "", "", "INFO: object 7 0 cannot be loaded and is written as null"},
      {"huge-offset", 0, "", "", ""},
      {"huge-offset-after-junk", 0, "", "", ""},
      {"endstream-after-partial", 0, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edit);
    const std::string in = dir.File(std::string(row.edit) + ".pdf");
    const std::string out = dir.File("out.pdf");
    // A name that no branch of the script knows writes the QDF text unchanged, so each edit listed
    // above needs its branch there.
    ASSERT_EQ(Status(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("edit.py")) + " " + row.edit +
                     " " + ShellQuote(qdf) + " " + ShellQuote(in)),
              0);
    // All rows share out.pdf, and the existence test below would otherwise see the file of an
    // earlier row.
    testsupport::Run("rm -f " + ShellQuote(out));
    // A hanging save is ended by timeout with status 124, which matches neither 0 nor 9, so it
    // fails the status check instead of blocking the run.
    const testsupport::CommandResult saved =
        testsupport::Run("timeout 120 " + Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " --log");
    EXPECT_EQ(saved.status, row.status) << saved.output;
    EXPECT_EQ(FileExists(out), row.status == 0);
    if (*row.logged) {
      EXPECT_NE(saved.output.find(row.logged), std::string::npos) << saved.output;
    }
    // The expectations above do not stop the row, so a save that wrongly failed or wrote nothing
    // has to be skipped here too.
    if (row.status != 0 || !FileExists(out)) continue;
    // qpdf returns 3 for mere warnings, so the output has to be free of those as well.
    EXPECT_EQ(Status("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(Output("qpdf --show-npages " + ShellQuote(out)), "1\n");
    // None of the edits in rows that succeed may change how the page looks, so the digest of the
    // unedited source serves them all.
    EXPECT_EQ(Rendering(dir, out), original);
    if (*row.object) {
      const std::string shown = QpdfObject(out, row.object);
      // The message is cut to 400 characters because the array of 100000 numbers alone takes about
      // 589,000.
      EXPECT_NE(shown.find(row.expected), std::string::npos) << shown.substr(0, 400);
    }
  }
}

}  // namespace
