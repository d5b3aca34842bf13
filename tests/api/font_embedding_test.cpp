// PDF/A saves embed the files the host's FindFontFile names for fonts without a program: checked
// with pdffonts, qpdf, pikepdf and fontTools, pdftotext and pdftoppm.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol.h"

using namespace testsupport;

namespace {

// Saves small PDFs as PDF/A-2b and examines the written files with outside tools. Most tests go
// through SaveWithHost, which calls SavePDFA with the host functions below; these answer from
// g_host and record into it, and every such save starts it afresh, so its contents describe the
// last save only. Two tests run the zarvol command with a font folder instead. The input pages
// come from mutool or from the Python helper behind Tool, which also reads font programs, names
// and CID maps back out of the result.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr const char* kNimbusType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
constexpr const char* kNimbusOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
// Pasted unescaped into PDF strings and single-quoted shell arguments, so it must hold no
// backslash, single quote or unbalanced parenthesis.
constexpr const char* kText = "Hello World 123";

// The in-process host: answers every request with one path and face, keeps the log and findings.
struct FakeHost {
  std::string path;
  // Handed back as faceIndex. -1 is also the value the request arrives with, so it leaves the
  // choice of face open.
  int face = -1;
  std::string log;
  // A set, so a finding reported for both fonts of a page counts once; the tests ask only whether
  // a code occurred.
  std::set<int> codes;
  std::vector<FONTFILEREQUEST> requests;  // the texts and arrays are gone after the call
  // Own copies of the ordering and the Unicode list, one entry per request at the same index as in
  // requests, because the pointers in the copied records must not be followed later.
  std::vector<std::string> orderings;
  std::vector<std::vector<uint16_t>> coverages;
};
FakeHost g_host;

int HostLog(const char* text) {
  g_host.log += text;
  return 0;
}
int HostReport(const REPORTREC* record) {
  g_host.codes.insert(record->code);
  return 0;
}
// Adobe CID-to-Unicode CMaps from poppler-data.
const char* HostFindCMap(const char* name) {
  // Static because the caller receives a pointer into this string after the function has returned;
  // the next call overwrites it.
  static std::string path;
  path = std::string("/usr/share/poppler/cMap/Adobe-Japan1/") + name;
  return FileExists(path) ? path.c_str() : nullptr;
}
// Records the request first and then writes the answer into the same record, so the stored copy
// shows what the engine sent and not what the host replied.
int HostFindFont(void* record) {
  auto* request = static_cast<FONTFILEREQUEST*>(record);
  g_host.requests.push_back(*request);
  // The ordering comes with its own length and may be null; a null one still adds an entry, which
  // keeps the index in step with requests.
  g_host.orderings.emplace_back(request->ordering ? std::string(request->ordering, request->orderingLength) : "");
  // Copies the range from unicodes to its end; a null pointer with a count of 0 gives an empty
  // list.
  g_host.coverages.emplace_back(request->unicodes, request->unicodes + request->unicodeCount);
  // The strict comparison leaves room for the terminating zero, which the size + 1 copies along. A
  // path that does not fit is not written at all rather than cut.
  if (g_host.path.size() < request->pathSize) std::memcpy(request->path, g_host.path.c_str(), g_host.path.size() + 1);
  request->faceIndex = g_host.face;
  return 0;
}

// The emb column of pdffonts, one "yes" or "no" per font, joined by spaces.
std::string EmbeddedColumn(const std::string& path) {
  const std::string output = testsupport::Run("pdffonts " + ShellQuote(path)).output;
  // The header is the first line of the output, so the offset of "emb" in the whole text is also
  // its column in every row.
  const size_t column = output.find("emb");
  std::string flags;
  // Finds the end of the second line, the dashes under the header, so that line + 1 is the start
  // of the first font's row.
  size_t line = output.find('\n', output.find('\n') + 1);
  // The size check makes sure that a full three characters can be read, and it ends the loop after
  // the last row, where only the final newline is left.
  while (column != std::string::npos && line != std::string::npos && line + 1 + column + 3 <= output.size()) {
    std::string value = output.substr(line + 1 + column, 3);
    // "yes" fills the three characters, while "no" brings the blank after it along, which is
    // dropped here.
    if (value.back() == ' ') value.pop_back();
    flags += (flags.empty() ? "" : " ") + value;
    line = output.find('\n', line + 1);
  }
  return flags;
}

int SaveWithHost(const std::string& in, const std::string& out, const std::string& fontPath, int face) {
  // Clears the log, findings and requests of the previous save; without this a later row could
  // pass on what an earlier one left.
  g_host = FakeHost();
  g_host.path = fontPath;
  g_host.face = face;
  // Zeroed first, so the callbacks not assigned below stay null.
  HOSTCALLBACKS callbacks = {};
  callbacks.log = HostLog;
  callbacks.report = HostReport;
  callbacks.findFontFile = HostFindFont;
  callbacks.findCMapFile = HostFindCMap;
  return SavePDFA(&callbacks, in.c_str(), out.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B));
}

// A save with the host's font file that writes a file qpdf passes and logs the line.
void SaveWritesCheckedFile(const std::string& in, const std::string& out, const std::string& fontPath, int face,
                           const char* logLine) {
  // Callers reuse one output path in a loop, so an old file would satisfy the existence check even
  // if this save wrote nothing.
  std::remove(out.c_str());
  SaveWithHost(in, out, fontPath, face);
  ASSERT_TRUE(FileExists(out)) << g_host.log;
  CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(g_host.log.find(logLine), std::string::npos) << g_host.log;
}

std::string Tools() { return std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/api/font_embedding_tools.py"); }

// The arguments reach the shell as they are, so callers quote the paths themselves.
CommandResult Tool(const std::string& arguments) { return testsupport::Run(Tools() + " " + arguments); }

void RequireCheckers() {
  for (const char* tool : {"mutool", "qpdf", "pdffonts", "pdftotext", "pdftoppm", "t1binary"})
    if (!HaveTool(tool)) FAIL() << "required checker '" << tool << "' is not installed (./test.sh installs it)";
  ASSERT_EQ(testsupport::Run(std::string(kSystemPython) + " -c 'import pikepdf, fontTools, PIL'").status, 0)
      << "pikepdf, fontTools and PIL are needed (./test.sh installs them)";
  for (const char* font : {kDejaVuSans, kDejaVuBold, kDejaVuSerif, kNimbusType1, kNimbusOpenType})
    ASSERT_TRUE(FileExists(font)) << "font " << font << " is missing (./test.sh installs it)";
}

// A page of two base-14 fonts without programs, made by mutool.
std::string MakeHelveticaPage(const TempDir& dir) {
  const std::string page = dir.File("page.txt");
  // The %%Font lines give the page its resources F1 and F2. Each font shows the same text once,
  // which is why the tests expect it twice from pdftotext.
  WriteFileText(page, std::string("%%Font F1 Helvetica\n%%Font F2 Helvetica-Oblique\nBT /F1 24 Tf 50 700 Td (") + kText +
                          ") Tj ET\nBT /F2 24 Tf 50 600 Td (" + kText + ") Tj ET\n");
  const std::string pdf = dir.File("in.pdf");
  // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function that returns void.
  EXPECT_EQ(testsupport::Run("mutool create -o " + ShellQuote(pdf) + " " + ShellQuote(page)).status, 0);
  return pdf;
}

}  // namespace

// The command line's fontconfig host restricted to one folder maps Helvetica to DejaVuSans.
TEST(FontEmbedding, HelveticaTakesTheHostsDejaVuSans) {
  RequireCheckers();
  TempDir dir;
  const std::string in = MakeHelveticaPage(dir);
  // The folder holds one font file, so the oblique F2 is answered with the same file as F1; the
  // check for a shared program further down depends on this.
  ASSERT_EQ(testsupport::Run("mkdir " + ShellQuote(dir.File("fonts")) + " && cp " + kDejaVuSans + " " + ShellQuote(dir.File("fonts"))).status, 0);
  const std::string out = dir.File("out.pdf");
  CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) + " " + ShellQuote(out) +
                            " --level PDFA_2B --fonts " + ShellQuote(dir.File("fonts")) + " --log");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_NE(saved.output.find("Found fontfile " + dir.File("fonts") + "/DejaVuSans.ttf for Helvetica\n"), std::string::npos)
      << saved.output;

  CommandResult fonts = testsupport::Run("pdffonts " + ShellQuote(out));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  EXPECT_EQ(EmbeddedColumn(out), "yes yes") << fonts.output;
  // Includes the blanks up to the next column: a prefix before the name would shorten that run of
  // blanks and the row would no longer match.
  EXPECT_NE(fonts.output.find("DejaVuSans                           TrueType          WinAnsi          yes"), std::string::npos)
      << fonts.output;
  CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << check.output;

  for (const char* key : {"/F1", "/F2"}) {
    CommandResult widths = Tool("widths " + ShellQuote(out) + " " + kDejaVuSans + " " + key + " '" + kText + "'");
    EXPECT_EQ(widths.output, "checked\n") << key;
  }
  // Both fonts name the one FontFile2 object.
  CommandResult info = Tool("info " + ShellQuote(out));
  ASSERT_EQ(info.status, 0) << info.output;
  std::vector<std::string> programs;
  // Takes each token from "FontFile2:" to the next blank; the search goes on one character later
  // to find the following font's entry.
  for (size_t at = info.output.find("FontFile2:"); at != std::string::npos; at = info.output.find("FontFile2:", at + 1))
    programs.push_back(info.output.substr(at, info.output.find(' ', at) - at));
  // Must stop the test on failure, because programs[0] and programs[1] are read below.
  ASSERT_EQ(programs.size(), 2u) << info.output;
  // The descriptor made for a font without one, its flags made nonsymbolic.
  EXPECT_NE(info.output.find("/F1 /TrueType /DejaVuSans FontFile2:"), std::string::npos) << info.output;
  // 32 is the Nonsymbolic bit of a descriptor's /Flags.
  EXPECT_NE(info.output.find(" 32 -\n/F1 descriptor [0, 0, 0, 0] 905 -210 728\n"), std::string::npos) << info.output;
  EXPECT_EQ(programs[0], programs[1]) << info.output;

  CommandResult text = testsupport::Run("pdftotext " + ShellQuote(out) + " -");
  EXPECT_EQ(text.output, std::string(kText) + "\n\n" + kText + "\n\n\f") << text.output;
  // The rendering equals the same text set in an embedded DejaVuSans by mutool.
  const std::string page = dir.File("ref.txt");
  WriteFileText(page, std::string("%%Font F1 ") + kDejaVuSans + "\nBT /F1 24 Tf 50 700 Td (" + kText +
                          ") Tj ET\nBT /F1 24 Tf 50 600 Td (" + kText + ") Tj ET\n");
  ASSERT_EQ(testsupport::Run("mutool create -o " + ShellQuote(dir.File("ref.pdf")) + " " + ShellQuote(page)).status, 0);
  // With -singlefile pdftoppm adds no page number, so the result is exactly out.png, the name used
  // in the comparison; at 72 dpi one pixel is one point.
  ASSERT_EQ(testsupport::Run("pdftoppm -r 72 -gray -png -singlefile " + ShellQuote(out) + " " + ShellQuote(dir.File("out"))).status, 0);
  ASSERT_EQ(testsupport::Run("pdftoppm -r 72 -gray -png -singlefile " + ShellQuote(dir.File("ref.pdf")) + " " + ShellQuote(dir.File("ref"))).status, 0);
  CommandResult compared = Tool("compare_images " + ShellQuote(dir.File("out.png")) + " " + ShellQuote(dir.File("ref.png")));
  int perMille = -1, dark = -1;
  ASSERT_EQ(std::sscanf(compared.output.c_str(), "%d %d", &perMille, &dark), 2) << compared.output;
  // Two blank pages would also compare as equal, so the count of dark pixels has to show that text
  // was drawn at all.
  EXPECT_GT(dark, 500) << "no glyphs rendered";
  EXPECT_EQ(perMille, 0) << compared.output;
}

// Each kind of host file, answered in-process for the page's two Helvetica fonts.
TEST(FontEmbedding, HostFilesByKind) {
  RequireCheckers();
  TempDir dir;
  const std::string in = MakeHelveticaPage(dir);
  const std::string pfb = dir.File("nimbus.pfb");
  ASSERT_EQ(testsupport::Run("t1binary " + std::string(kNimbusType1) + " " + ShellQuote(pfb)).status, 0);
  CommandResult sizes = Tool("pfb_sizes " + ShellQuote(pfb));
  ASSERT_EQ(sizes.status, 0) << sizes.output;
  // Cuts the newline off the helper's output and adds the third length, so an output of "A B"
  // becomes "A B 0", the order in which the three lengths are compared.
  const std::string pfbLengths = sizes.output.substr(0, sizes.output.size() - 1) + " 0";
  // fsType is the embedding permission in the font's OS/2 table: 2 is restricted and 0x0200 allows
  // bitmaps only, so both are refused with finding 390, while 8, editable embedding, lets the font
  // in.
  ASSERT_EQ(Tool("set_fstype " + std::string(kDejaVuSans) + " " + ShellQuote(dir.File("fs2.ttf")) + " 2").status, 0);
  ASSERT_EQ(Tool("set_fstype " + std::string(kDejaVuSans) + " " + ShellQuote(dir.File("fs200.ttf")) + " 0x0200").status, 0);
  ASSERT_EQ(Tool("set_fstype " + std::string(kDejaVuSans) + " " + ShellQuote(dir.File("fs8.ttf")) + " 8").status, 0);
  ASSERT_EQ(Tool("drop_table " + std::string(kDejaVuSans) + " " + ShellQuote(dir.File("nohhea.ttf")) + " hhea").status, 0);
  const std::string ttc = dir.File("three.ttc");
  // The order of the arguments is the order of the faces: 0 is DejaVuSans, 1 the bold and 2 the
  // serif. Face 2 therefore gives DejaVuSerif, while 5, past the end, and -1 both end at face 0.
  ASSERT_EQ(Tool("collection " + ShellQuote(ttc) + " " + kDejaVuSans + " " + kDejaVuBold + " " + kDejaVuSerif).status, 0);

  struct Row {
    const char* what;
    std::string file;
    int face;
    std::string program;  // "FontFile", "FontFile2" or "" for none
    std::string lengths;  // /Length1 /Length2 /Length3 of the program
    // The name expected in the saved font. An embedded TrueType file brings its own name, while
    // the PFB row and the rows without a program keep /Helvetica.
    std::string baseFont;
    const char* logLine;
    // 0 asks for no particular finding; it does not require that none is reported.
    int finding;
  };
  const Row rows[] = {
      {"PFB from t1binary", pfb, -1, "FontFile", pfbLengths, "/Helvetica", "Found fontfile", 0},
      {"OpenType", kNimbusOpenType, -1, "", "", "/Helvetica", "OpenType not inserted\n", 0},
      {"fsType 2", dir.File("fs2.ttf"), -1, "", "", "/Helvetica", "", 390},
      {"fsType 0x0200", dir.File("fs200.ttf"), -1, "", "", "/Helvetica", "", 390},
      {"fsType 8", dir.File("fs8.ttf"), -1, "FontFile2", "", "/DejaVuSans", "", 0},
      {"no hhea", dir.File("nohhea.ttf"), -1, "", "", "/Helvetica", "not inserted: tables missing", 31},
      {"no such file", dir.File("missing.ttf"), -1, "", "", "/Helvetica", "", 34},
      {"collection face 2", ttc, 2, "FontFile2", "", "/DejaVuSerif", "", 0},
      {"collection face 5", ttc, 5, "FontFile2", "", "/DejaVuSans", "", 0},
      {"collection face -1", ttc, -1, "FontFile2", "", "/DejaVuSans", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = dir.File("out.pdf");
    // An ASSERT inside the helper leaves only the helper, so the wrapper is needed to end the test
    // here as well.
    ASSERT_NO_FATAL_FAILURE(SaveWritesCheckedFile(in, out, row.file, row.face, row.logLine));
    if (row.finding) {
      EXPECT_TRUE(g_host.codes.count(row.finding)) << row.finding;
    }
    CommandResult info = Tool("info " + ShellQuote(out));
    ASSERT_EQ(info.status, 0) << info.output;
    // The first line describes F1; F2 is covered by the emb column and the extracted text.
    const std::string f1 = info.output.substr(0, info.output.find('\n'));
    // The blanks on both sides make this a match of the whole name, so /DejaVuSans does not pass
    // for /DejaVuSans-Bold.
    EXPECT_NE(f1.find(" " + row.baseFont + " "), std::string::npos) << f1;
    if (row.program.empty()) {
      // A lone dash stands where the program would be named. Such a row ends here, once both fonts
      // are shown as not embedded.
      EXPECT_NE(f1.find(" - "), std::string::npos) << f1;
      EXPECT_EQ(EmbeddedColumn(out), "no no");
      continue;
    }
    EXPECT_NE(f1.find(" " + row.program + ":"), std::string::npos) << f1;
    if (!row.lengths.empty()) {
      EXPECT_NE(f1.find(" " + row.lengths + " "), std::string::npos) << f1 << " want " << row.lengths;
    }
    EXPECT_EQ(EmbeddedColumn(out), "yes yes");
    CommandResult text = testsupport::Run("pdftotext " + ShellQuote(out) + " -");
    EXPECT_EQ(text.output, std::string(kText) + "\n\n" + kText + "\n\n\f");
    // Only the TrueType rows take the program's name as /BaseFont; the PFB row keeps /Helvetica.
    // The helper prints the name without its slash and with a newline, so both sides are adjusted.
    if (row.program == "FontFile2") {
      CommandResult name = Tool("program_name " + ShellQuote(out) + " /F1");
      EXPECT_EQ("/" + name.output, row.baseFont + "\n");
    }
  }
}

// Damaged host files end in a saved, valid file; nothing is read past their data.
TEST(FontEmbedding, DamagedHostFiles) {
  RequireCheckers();
  TempDir dir;
  const std::string in = MakeHelveticaPage(dir);
  ASSERT_EQ(testsupport::Run("t1binary " + std::string(kNimbusType1) + " " + ShellQuote(dir.File("nimbus.pfb"))).status, 0);
  // The damaged segment claims 2147483632 bytes, 15 below the largest signed 32-bit number, so
  // adding more than 15 to it in an int would overflow. The expected log line shows that the
  // length is cut instead.
  ASSERT_EQ(Tool("corrupt_pfb " + ShellQuote(dir.File("nimbus.pfb")) + " " + ShellQuote(dir.File("long.pfb"))).status, 0);
  ASSERT_EQ(Tool("collection " + ShellQuote(dir.File("two.ttc")) + " " + kDejaVuSans + " " + kDejaVuBold).status, 0);
  // Row two asks for face 1 of this file, so that the lookup goes through the collection's damaged
  // offsets.
  ASSERT_EQ(Tool("corrupt_collection " + ShellQuote(dir.File("two.ttc")) + " " + ShellQuote(dir.File("bad.ttc"))).status, 0);
  // The length is given because the data starts with a zero byte, where a plain C string would end
  // and leave an empty file.
  WriteFileText(dir.File("short.ttf"), std::string("\0\1\0\0\0\x40", 6));
  // Begins with "%!", the bytes 25 and 21 in hex; the expected log line shows them as the type
  // 2125.
  WriteFileText(dir.File("text.pfa"), "%!PS-AdobeFont-1.0: Test\n");
  struct Row {
    const char* what;
    std::string file;
    int face;
    const char* logLine;
  };
  const Row rows[] = {
      {"PFB segment longer than the file", dir.File("long.pfb"), -1, "PFB: segment of 2147483632 bytes cut to"},
      {"collection offsets past the data", dir.File("bad.ttc"), 1, "Found fontfile"},
      {"TrueType header only", dir.File("short.ttf"), -1, "not inserted: tables missing"},
      {"PFA text", dir.File("text.pfa"), -1, "Unknown font type 2125 not inserted\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(SaveWritesCheckedFile(in, dir.File("out.pdf"), row.file, row.face, row.logLine));
  }
}

// The flags rules of TrueType embedding; a font without a descriptor gets the default one.
TEST(FontEmbedding, DescriptorFlags) {
  RequireCheckers();
  TempDir dir;
  struct Row {
    const char* font;
    int flags;  // -1: no descriptor
    // Found in the helper's output as a piece that starts with the flags, followed by "-" or, for
    // a font converted to CID keying, by "map".
    std::string expected;
    // A symbolic font whose encoding the profile cannot keep is then converted to CID keying.
    const char* subtype;
  };
  // In /Flags 4 means symbolic, 32 nonsymbolic and 64 italic. A Symbol font with 32 turns into 4
  // and Helvetica with 4 into 32, so the font decides and not the old value. The last row goes
  // from 32 + 64 to 96: the italic bit is kept. Symbol without a descriptor gets 32 from the
  // default one.
  const Row rows[] = {
      {"Symbol", -1, " 32 -\n/F1 descriptor [0, 0, 0, 0] 905 -210 728\n", "/TrueType"},
      {"Symbol", 32, " 4 map\n/F1 descriptor [0, -200, 1000, 900] 900 -200 700\n", "/CIDFontType2"},
      {"Helvetica", 4, " 32 -\n", "/TrueType"},
      {"Helvetica", 32 | 64, " 96 -\n", "/TrueType"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.font) + " " + std::to_string(row.flags));
    WriteFileText(dir.File("page.txt"), std::string("%%Font F1 ") + row.font + "\nBT /F1 24 Tf 50 700 Td (abc) Tj ET\n");
    ASSERT_EQ(testsupport::Run("mutool create -o " + ShellQuote(dir.File("in.pdf")) + " " + ShellQuote(dir.File("page.txt"))).status, 0);
    std::string in = dir.File("in.pdf");
    // Only these rows pass through add_descriptor, which writes a second file; with -1 the page is
    // saved as mutool made it, without a descriptor.
    if (row.flags >= 0) {
      in = dir.File("described.pdf");
      ASSERT_EQ(Tool("add_descriptor " + ShellQuote(dir.File("in.pdf")) + " " + ShellQuote(in) + " " +
                     std::to_string(row.flags)).status, 0);
    }
    SaveWithHost(in, dir.File("out.pdf"), kDejaVuSans, -1);
    CommandResult info = Tool("info " + ShellQuote(dir.File("out.pdf")));
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find(std::string("/F1 ") + row.subtype + " /DejaVuSans FontFile2:"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find(row.expected), std::string::npos) << info.output;
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(dir.File("out.pdf"))).status, 0);
  }
}

// The request describes the font: kind, names, descriptor values, widths of the 62 characters.
TEST(FontEmbedding, RequestDescribesTheFont) {
  RequireCheckers();
  TempDir dir;
  const std::string in = MakeHelveticaPage(dir);
  SaveWithHost(in, dir.File("out.pdf"), "", -1);
  // One request for each of the page's two fonts. The test has to stop if none came, since the
  // first one is read below.
  ASSERT_EQ(g_host.requests.size(), 2u) << g_host.log;
  const FONTFILEREQUEST& first = g_host.requests[0];
  EXPECT_EQ(first.size, sizeof(FONTFILEREQUEST));
  EXPECT_EQ(first.version, static_cast<uint32_t>(ZARVOL_FONTFILEREQUEST_VERSION));
  EXPECT_EQ(first.kind, ZARVOL_FONT_SIMPLE);
  // The length of "Helvetica". The name itself is not compared, because its pointer is valid only
  // during the call.
  EXPECT_EQ(first.baseFontLength, 9u);
  EXPECT_EQ(first.hasDescriptor, 0);
  EXPECT_EQ(first.widthCount, 62u);
  EXPECT_EQ(first.pathSize, static_cast<size_t>(ZARVOL_FONT_REQUEST_BUFFER));
  EXPECT_EQ(first.scratchSize, static_cast<size_t>(ZARVOL_FONT_REQUEST_BUFFER));
  EXPECT_EQ(first.faceIndex, -1);
  // Compared with null but not followed; the list of Unicode values is filled for the CID fonts in
  // the next test.
  EXPECT_EQ(first.unicodes, nullptr);
  EXPECT_NE(g_host.log.find("!!! NO SUBSTITUTE FONT for Helvetica !!!\n"), std::string::npos) << g_host.log;
}

// Type0 fonts: the CIDToGIDMap comes from /ToUnicode, never from CIDs read as Unicode, and a
// substitute is embedded only when every CID shown reaches a glyph in it.
TEST(FontEmbedding, Type0FontsNeedUnicodeForTheirCIDs) {
  RequireCheckers();
  TempDir dir;
  // "Hello" as CIDs that are no Unicode values (7 and 9 are both "l"); CID 10 stands for "fi": a
  // sequence with no single glyph, so it maps to glyph 0.
  const std::string hello = "5,6,7,9,8";
  struct Row {
    const char* what;
    // Passed on as text to the helper's command line: "1" writes a /ToUnicode, "0" leaves it out.
    const char* toUnicode;
    std::string file;
    bool embedded;
    const char* encoding;
    std::string cids;
  };
  const Row rows[] = {
      {"ToUnicode, TrueType", "1", kDejaVuSans, true, "Identity-H", hello},
      {"ToUnicode, TrueType, vertical", "1", kDejaVuSans, true, "Identity-V", hello},
      {"ToUnicode, TrueType, a shown CID without a glyph", "1", kDejaVuSans, false, "Identity-H", hello + ",10"},
      {"no ToUnicode", "0", kDejaVuSans, false, "Identity-H", hello},
      {"ToUnicode, PFB", "1", dir.File("nimbus.pfb"), false, "Identity-H", hello},
  };
  // The table above only names this path; the file has to exist before the loop reaches the PFB
  // row.
  ASSERT_EQ(testsupport::Run("t1binary " + std::string(kNimbusType1) + " " + ShellQuote(dir.File("nimbus.pfb"))).status, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string in = dir.File("type0.pdf");
    // CIDs and characters pair up in order, so 5 is H, 6 is e, 7 and 9 are both l and 8 is o, the
    // pairs that cid_map checks below.
    CommandResult made = Tool("type0 " + ShellQuote(in) + " 'Hello*' " + row.cids + " " + row.toUnicode + " " + row.encoding);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string out = dir.File("out.pdf");
    std::remove(out.c_str());
    SaveWithHost(in, out, row.file, -1);
    ASSERT_TRUE(FileExists(out)) << g_host.log;
    // A single font on the page gives a single request, and index 0 is read from all three lists
    // below.
    ASSERT_EQ(g_host.requests.size(), 1u);
    EXPECT_EQ(g_host.requests[0].kind, ZARVOL_FONT_CID_OTHER);
    EXPECT_EQ(g_host.orderings[0], "Identity");
    // Holds each character once in ascending order, so the two CIDs for "l" give one entry. The
    // row that also shows CID 10 expects the same list: a sequence such as "fi" adds nothing.
    const std::vector<uint16_t> coverage = {'H', 'e', 'l', 'o'};
    EXPECT_EQ(g_host.coverages[0], std::string(row.toUnicode) == "1" ? coverage : std::vector<uint16_t>());
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    CommandResult info = Tool("info " + ShellQuote(out));
    ASSERT_EQ(info.status, 0) << info.output;
    if (!row.embedded) {
      EXPECT_NE(info.output.find(" - "), std::string::npos) << info.output;
      // A font left without a program must be reported with finding 34, and the file is still
      // written and passes qpdf.
      EXPECT_TRUE(g_host.codes.count(34)) << g_host.log;
      EXPECT_EQ(EmbeddedColumn(out), "no");
      continue;
    }
    EXPECT_NE(info.output.find("/CIDFontType2 /DejaVuSans FontFile2:"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(" map\n"), std::string::npos) << info.output;
    // Checks the CIDs against the glyphs of the font file itself; a map made by reading CID 5 as
    // U+0005 would fail here.
    EXPECT_EQ(Tool("cid_map " + ShellQuote(out) + " " + kDejaVuSans + " /F1 5:H,6:e,7:l,9:l,8:o").output, "checked\n");
    EXPECT_EQ(testsupport::Run("pdftotext " + ShellQuote(out) + " -").output, "Hello\n\n\f");
    EXPECT_EQ(EmbeddedColumn(out), "yes");
  }
}

// An Adobe-Japan1 font: CIDs reach Unicode through Adobe-Japan1-UCS2, then DroidSansFallback's glyphs.
TEST(FontEmbedding, AdobeOrderingMapsThroughItsUnicodeCMap) {
  RequireCheckers();
  constexpr const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  ASSERT_TRUE(FileExists(kDroid)) << "font " << kDroid << " is missing (./test.sh installs fonts-droid-fallback)";
  ASSERT_TRUE(FileExists("/usr/share/poppler/cMap/Adobe-Japan1/Adobe-Japan1-UCS2")) << "poppler-data is missing";
  TempDir dir;
  const std::string in = dir.File("japan1.pdf");
  // Adobe-Japan1 CIDs 526, 527, 528 and 3284 are U+3042, U+3044, U+3046 and U+65E5.
  CommandResult made = Tool("type0 " + ShellQuote(in) + " xxxx 526,527,528,3284 0 Identity-H Japan1");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string out = dir.File("out.pdf");
  // The input has no /ToUnicode, so the Unicode values can only come from the CMap that
  // HostFindCMap returns.
  SaveWithHost(in, out, kDroid, -1);
  ASSERT_TRUE(FileExists(out)) << g_host.log;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  EXPECT_EQ(EmbeddedColumn(out), "yes");
  EXPECT_EQ(Tool("cid_map " + ShellQuote(out) + " " + kDroid + " /F1 526:U+3042,527:U+3044,528:U+3046,3284:U+65E5").output,
            "checked\n");
  // Without /ToUnicode pdftotext guesses the text; the rendering shows the glyphs.
  ASSERT_EQ(testsupport::Run("pdftoppm -r 72 -gray -png -singlefile " + ShellQuote(out) + " " + ShellQuote(dir.File("out"))).status, 0);
  // The image is compared with itself because only the second number, the dark pixels, is wanted;
  // the first says nothing here.
  CommandResult pixels = Tool("compare_images " + ShellQuote(dir.File("out.png")) + " " + ShellQuote(dir.File("out.png")));
  int perMille = -1, dark = -1;
  ASSERT_EQ(std::sscanf(pixels.output.c_str(), "%d %d", &perMille, &dark), 2) << pixels.output;
  EXPECT_GT(dark, 100) << "no glyphs rendered";
}

// A font that Tf selects is embedded even where it shows no glyph ("BT /F2 1 Tf ET", an empty
// string); one the content never selects is left as it is. pdffonts lists both fonts of the
// resources, the independent PDF/A lint objects to a selected font without a program.
TEST(FontEmbedding, FontsSelectedWithoutGlyphs) {
  RequireCheckers();
  const std::string lint = CorpusDir() + "/../tools/pdfa_lint.py";
  ASSERT_TRUE(FileExists(lint)) << "the shared PDF/A lint is missing: " << lint;
  TempDir dir;
  ASSERT_EQ(testsupport::Run("mkdir " + ShellQuote(dir.File("fonts")) + " && cp " + kDejaVuSans + " " + ShellQuote(dir.File("fonts"))).status, 0);
  struct Row {
    const char* what;
    // Added after the line in F1. F2 is declared in the resources in every row, so the rows differ
    // only in how the content uses it.
    const char* secondFont;  // content that names /F2 after a line shown in /F1
    const char* embedded;    // pdffonts' emb column of F1 and F2
  };
  // Rendering mode 3 (3 Tr) draws text invisibly, and it still counts as use of the font. Only the
  // row that never names /F2 expects "no" for it.
  const Row rows[] = {
      {"selected, nothing shown", "BT /F2 1 Tf ET\n", "yes yes"},
      {"an empty string shown", "BT /F2 12 Tf 50 600 Td () Tj ET\n", "yes yes"},
      {"shown only as invisible text", "BT /F2 9 Tf 3 Tr 50 600 Td (x) Tj ET\n", "yes yes"},
      {"never selected", "", "yes no"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string page = dir.File("page.txt");
    WriteFileText(page, std::string("%%Font F1 Helvetica\n%%Font F2 Helvetica-Oblique\nBT /F1 24 Tf 50 700 Td (") + kText +
                            ") Tj ET\n" + row.secondFont);
    const std::string in = dir.File("in.pdf");
    ASSERT_EQ(testsupport::Run("mutool create -o " + ShellQuote(in) + " " + ShellQuote(page)).status, 0);
    const std::string out = dir.File("out.pdf");
    CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) + " " +
                                           ShellQuote(out) + " --level PDFA_2B --fonts " + ShellQuote(dir.File("fonts")));
    ASSERT_EQ(saved.status, 0) << saved.output;
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(EmbeddedColumn(out), row.embedded);
    CommandResult linted = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(lint) + " " + ShellQuote(out) + " 2B");
    // Must pass for the last row too, where F2 has no program but is not selected either.
    EXPECT_EQ(linted.status, 0) << linted.output;
    CommandResult text = testsupport::Run("pdftotext " + ShellQuote(out) + " -");
    // Compares only the start of the text, since a row may add more after it, such as the
    // invisible x.
    EXPECT_EQ(text.output.substr(0, std::strlen(kText)), kText) << text.output;
  }
}
