// `zarvol linearize` and the Linearize option end to end, judged by qpdf's own linearization
// check, qpdf --check, pdfinfo and pdftoppm: the corpus and generated files (Ghostscript pages
// with fonts, outlines, threads, inherited resources) in the classic layout, with XRef and with
// XRef CompressObjects; encrypted output; a file over 100 MB.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
int Status(const std::string& command) { return testsupport::Run(command).status; }
std::string Output(const std::string& command) { return testsupport::Run(command).output; }

// The three layouts: classic tables through `zarvol linearize`, the others through the option.
struct LAYOUTROW {
  const char* name;
  const char* options;  // null: `zarvol linearize`
};
const LAYOUTROW kLayouts[] = {{"classic", nullptr}, {"XRef", "XRef"}, {"XRef CompressObjects", "XRef CompressObjects"}};

int Linearize(const std::string& in, const std::string& out, const LAYOUTROW& layout, const std::string& extra = "") {
  std::string command = "timeout 300 " + Zarvol();
  if (layout.options) {
    command += " save " + ShellQuote(in) + " " + ShellQuote(out) + " " + extra + " Linearize " + layout.options;
  } else {
    command += " linearize " + ShellQuote(in) + " " + ShellQuote(out) + " " + extra;
  }
  return Status(command + " >/dev/null 2>&1");
}

// MD5 of every page of the -r 30 gray rendering, in page order; "timeout" when poppler takes too long.
std::string Rendering(const TempDir& dir, const std::string& path, const std::string& stem) {
  const std::string prefix = dir.File(stem);
  if (Status("timeout 30 pdftoppm -r 30 -gray " + ShellQuote(path) + " " + ShellQuote(prefix) + " 2>/dev/null") == 124) {
    testsupport::Run("rm -f " + ShellQuote(prefix) + "-*.pgm");
    return "timeout";
  }
  return Output("cd " + ShellQuote(dir.path()) + " && for f in " + stem + "-*.pgm; do [ -e \"$f\" ] && md5sum < \"$f\"; done; rm -f " +
                stem + "-*.pgm");
}

// qpdf's linearization check, qpdf --check and pdfinfo's "Optimized: yes" on one output.
void ExpectLinearized(const std::string& out, const std::string& password = "", bool popplerReadsInput = true) {
  const std::string pass = password.empty() ? "" : " --password=" + ShellQuote(password);
  const testsupport::CommandResult lin = testsupport::Run("qpdf --check-linearization" + pass + " " + ShellQuote(out) + " 2>&1");
  EXPECT_EQ(lin.status, 0) << lin.output;
  EXPECT_NE(lin.output.find("no linearization errors"), std::string::npos) << lin.output;
  const testsupport::CommandResult check = testsupport::Run("qpdf --check" + pass + " " + ShellQuote(out) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  // poppler hangs on a few page trees (the input as well); those are judged by qpdf alone.
  if (!popplerReadsInput) return;
  const testsupport::CommandResult info =
      testsupport::Run("timeout 20 pdfinfo" + (password.empty() ? "" : " -upw " + ShellQuote(password)) + " " + ShellQuote(out));
  if (info.status != 124) {
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Optimized: +yes"))) << info.output;
  }
}

// Expects the output to render as the input does, or as qpdf's own copy where poppler reads the
// input otherwise than qpdf.
void ExpectSameRendering(const TempDir& dir, const std::string& in, const std::string& original, const std::string& out) {
  // Nothing to compare with when poppler finds no page in the input (a /Count the output repairs).
  if (original == "timeout" || original.empty()) return;
  const std::string ours = Rendering(dir, out, "out");
  if (ours == original) return;
  const std::string reference = dir.File("qpdf.pdf");
  testsupport::Run("qpdf " + ShellQuote(in) + " " + ShellQuote(reference) + " >/dev/null 2>&1");
  EXPECT_EQ(ours, Rendering(dir, reference, "qpdf"));
}

// Corpus files that end in a return code: encrypted without owner rights (14), no page at all (5,
// which qpdf --linearize refuses as well).
const std::map<std::string, int>& KnownResults() {
  static const std::map<std::string, int> known = {
      {"compare-for-test_qtest_compare_diff-data-enc.pdf", 14},
      {"compare-for-test_qtest_compare_enc1.pdf", 14},
      {"qpdf_qtest_qpdf_c-empty.pdf", 5},
      {"qpdf_qtest_qpdf_empty.pdf", 5},
      {"qpdf_qtest_qpdf_enc-XI-R6,V5,O=master.pdf", 14},
      {"qpdf_qtest_qpdf_filter-on-write-out.pdf", 5},
      {"qpdf_qtest_qpdf_metadata-crypt-filter.pdf", 14},
  };
  return known;
}

// Every corpus file that qpdf reads cleanly, in all three layouts.
void LinearizeCorpusShard(int shard, int shards) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  std::ifstream manifest(testsupport::CorpusDir() + "/qpdf-manifest.tsv");
  std::string name;
  int qpdfStatus = 0;
  int index = 0;
  int checked = 0;
  while (manifest >> name >> qpdfStatus) {
    if (qpdfStatus != 0 || index++ % shards != shard) continue;
    SCOPED_TRACE(name);
    const std::string in = testsupport::CorpusDir() + "/qpdf/" + name;
    const auto known = KnownResults().find(name);
    std::string original;
    // Asked once per file: poppler hangs on a few inputs, and then on their outputs too.
    const bool popplerReadsInput = Status("timeout 10 pdfinfo " + ShellQuote(in) + " >/dev/null 2>&1") != 124;
    if (!popplerReadsInput) original = "timeout";
    for (const LAYOUTROW& layout : kLayouts) {
      SCOPED_TRACE(layout.name);
      const std::string out = dir.File("out.pdf");
      const int status = Linearize(in, out, layout);
      ASSERT_LT(status, 124) << "crashed or hung";
      if (known != KnownResults().end()) {
        EXPECT_EQ(status, known->second);
        EXPECT_FALSE(FileExists(out)) << "a failed save left a file";
        continue;
      }
      ASSERT_EQ(status, 0);
      ExpectLinearized(out, "", popplerReadsInput);
      if (original.empty()) original = Rendering(dir, in, "in");
      ExpectSameRendering(dir, in, original, out);
      testsupport::Run("rm -f " + ShellQuote(out));
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(LinearizeCorpus, Shard0) { LinearizeCorpusShard(0, 8); }
TEST(LinearizeCorpus, Shard1) { LinearizeCorpusShard(1, 8); }
TEST(LinearizeCorpus, Shard2) { LinearizeCorpusShard(2, 8); }
TEST(LinearizeCorpus, Shard3) { LinearizeCorpusShard(3, 8); }
TEST(LinearizeCorpus, Shard4) { LinearizeCorpusShard(4, 8); }
TEST(LinearizeCorpus, Shard5) { LinearizeCorpusShard(5, 8); }
TEST(LinearizeCorpus, Shard6) { LinearizeCorpusShard(6, 8); }
TEST(LinearizeCorpus, Shard7) { LinearizeCorpusShard(7, 8); }

// Eight pages: Helvetica on every page, Courier only on pages 2 and 5 (a shared object of pages
// after the first), three outline items, and an article thread with beads on pages 1, 2 and 5.
const char kEightPages[] =
    "%!PS\n"
    "/pg { /n exch def\n"
    "  /Helvetica findfont 24 scalefont setfont 72 700 moveto (Page ) show n 3 string cvs show\n"
    "  n 2 eq n 5 eq or { /Courier findfont 18 scalefont setfont 72 600 moveto (Pages two and five) show } if\n"
    "  showpage } def\n";
const char kOutlines[] =
    "[ /Title (Chapter 1) /Page 1 /OUT pdfmark\n"
    "[ /Title (Chapter 2) /Page 2 /Count -1 /OUT pdfmark\n"
    "[ /Title (Section 2.1) /Page 3 /OUT pdfmark\n";
const char kThreads[] =
    "[ /Title (Article) /Rect [72 600 300 720] /Page 1 /ARTICLE pdfmark\n"
    "[ /Title (Article) /Rect [72 600 300 720] /Page 2 /ARTICLE pdfmark\n"
    "[ /Title (Article) /Rect [72 600 300 720] /Page 5 /ARTICLE pdfmark\n";
const char kPages[] = "1 1 8 { pg } for\n";

// Moves the first page's /Resources and /MediaBox to the page tree root; pages that use only
// Helvetica then inherit their resources, and every page its media box.
const char kInheritScript[] =
    "import sys, pikepdf\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "root = pdf.Root.Pages\n"
    "first = root.Kids[0]\n"
    "root.Resources = first.Resources\n"
    "root.MediaBox = first.MediaBox\n"
    "for page in root.Kids:\n"
    "    if len(page.Resources.Font.keys()) == 1:\n"
    "        del page['/Resources']\n"
    "    del page['/MediaBox']\n"
    "pdf.save(sys.argv[2])\n";

// Thumbnail images on pages 2 and 5.
const char kThumbScript[] =
    "import sys, pikepdf\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "for i in (1, 4):\n"
    "    t = pikepdf.Stream(pdf, b'\\x80' * 4)\n"
    "    t.Width = 2; t.Height = 2; t.ColorSpace = pikepdf.Name.DeviceGray; t.BitsPerComponent = 8\n"
    "    pdf.pages[i].obj.Thumb = pdf.make_indirect(t)\n"
    "pdf.save(sys.argv[2])\n";

std::string Ghostscript(const TempDir& dir, const std::string& stem, const std::string& program) {
  const std::string ps = dir.File(stem + ".ps");
  const std::string pdf = dir.File(stem + ".pdf");
  testsupport::WriteFileText(ps, program);
  EXPECT_EQ(Status("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(pdf) + " " + ShellQuote(ps) +
                   " >/dev/null 2>&1"),
            0);
  return pdf;
}

TEST(LinearizeCli, GeneratedFiles) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string base = std::string(kEightPages);
  struct Row {
    const char* name;
    std::string program;
  } rows[] = {
      {"one page", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (One page) show showpage\n"},
      {"eight pages with fonts", base + kPages},
      {"outlines", base + kOutlines + kPages},
      {"outlines shown first", "%!PS\n[ /PageMode /UseOutlines /DOCVIEW pdfmark\n" + base + kOutlines + kPages},
      {"threads", base + kThreads + kPages},
  };
  std::vector<std::pair<std::string, std::string>> inputs;
  int n = 0;
  for (const Row& row : rows) inputs.emplace_back(row.name, Ghostscript(dir, "in" + std::to_string(n++), row.program));
  ASSERT_EQ(Status("qpdf --show-object=1 " + ShellQuote(inputs[3].second) + " | grep -q UseOutlines"), 0)
      << "the DOCVIEW pdfmark no longer sets /PageMode";
  ASSERT_EQ(Status("/usr/bin/python3 -c 'import pikepdf'"), 0) << "pikepdf is needed for the inherited-resources file";
  const std::string script = dir.File("inherit.py");
  testsupport::WriteFileText(script, kInheritScript);
  const std::string inherited = dir.File("inherited.pdf");
  ASSERT_EQ(Status("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(inputs[1].second) + " " +
                   ShellQuote(inherited)),
            0);
  ASSERT_EQ(Status("qpdf --show-object=5 " + ShellQuote(inherited) + " | grep -q Resources"), 1)
      << "page 1 should inherit its resources";
  inputs.emplace_back("inherited resources", inherited);
  const std::string thumbScript = dir.File("thumbs.py");
  testsupport::WriteFileText(thumbScript, kThumbScript);
  const std::string thumbs = dir.File("thumbs.pdf");
  ASSERT_EQ(Status("/usr/bin/python3 " + ShellQuote(thumbScript) + " " + ShellQuote(inputs[1].second) + " " +
                   ShellQuote(thumbs)),
            0);
  inputs.emplace_back("thumbnails", thumbs);
  const std::string relinearized = dir.File("qpdf-linearized.pdf");
  ASSERT_EQ(Status("qpdf --linearize " + ShellQuote(inputs[1].second) + " " + ShellQuote(relinearized)), 0);
  inputs.emplace_back("linearized by qpdf", relinearized);

  for (const auto& [name, in] : inputs) {
    SCOPED_TRACE(name);
    const std::string original = Rendering(dir, in, "in");
    for (const LAYOUTROW& layout : kLayouts) {
      SCOPED_TRACE(layout.name);
      const std::string out = dir.File("out.pdf");
      ASSERT_EQ(Linearize(in, out, layout), 0);
      ExpectLinearized(out);
      EXPECT_EQ(Rendering(dir, out, "out"), original);
      const std::string shown = Output("qpdf --show-linearization " + ShellQuote(out));
      if (name == std::string("one page")) {
        std::smatch first, total;
        ASSERT_TRUE(std::regex_search(shown, first, std::regex("nshared_first_page: (\\d+)"))) << shown;
        ASSERT_TRUE(std::regex_search(shown, total, std::regex("nshared_total: (\\d+)"))) << shown;
        EXPECT_EQ(first[1].str(), total[1].str()) << "a single page has no shared objects beyond its own";
      } else {
        // Pages 2 and 5 use Helvetica of the first page and the shared Courier; the others only
        // Helvetica, with inherited resources also the font dictionary of the first page.
        const std::regex counts("\n  nshared_objects: (\\d+)");
        std::string perPage;
        for (std::sregex_iterator it(shown.begin(), shown.end(), counts), end; it != end; ++it) perPage += (*it)[1].str();
        // Packed into one object stream, the font dictionary and Helvetica count once.
        const bool packed = layout.options && std::string(layout.options).find("CompressObjects") != std::string::npos;
        const bool inheritedFonts = name == std::string("inherited resources") && !packed;
        EXPECT_EQ(perPage, inheritedFonts ? "02222222" : "02112111") << shown;
      }
      const bool withOutlines = name == std::string("outlines") || name == std::string("outlines shown first");
      EXPECT_EQ(shown.find("Outlines Hint Table") != std::string::npos, withOutlines) << shown;
      testsupport::Run("rm -f " + ShellQuote(out));
    }
  }
}

TEST(LinearizeCli, ReturnCodes) {
  TempDir dir;
  const std::string one = Ghostscript(dir, "one", "%!PS\nshowpage\n");
  const std::string restricted = testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_enc-R3,V2,U=view,O=master.pdf";
  struct Row {
    const char* name;
    std::string in, out, extra;
    int status;
  } rows[] = {
      {"missing input", dir.File("none.pdf"), dir.File("a.pdf"), "", 3},
      {"unwritable output folder", one, dir.File("no/such/folder/a.pdf"), "", 255},
      {"wrong password", restricted, dir.File("a.pdf"), "--password wrong", 1},
      {"user password only", restricted, dir.File("a.pdf"), "--password view", 14},
      {"no pages", testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_empty.pdf", dir.File("a.pdf"), "", 5},
      {"one page", one, dir.File("a.pdf"), "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::Run("rm -f " + ShellQuote(row.out));
    EXPECT_EQ(Linearize(row.in, row.out, kLayouts[0], row.extra), row.status);
    EXPECT_EQ(FileExists(row.out), row.status == 0);
  }
}

TEST(LinearizeCli, EncryptedOutput) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  TempDir dir;
  const std::string in = testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_outlines-with-actions.pdf";
  struct Row {
    const char* security;
    const char* revision;
  } rows[] = {{"Sec128AES", "R = 4"}, {"Sec256 PDF17", "R = 6"}};
  for (const Row& row : rows) {
    for (const LAYOUTROW& layout : kLayouts) {
      if (!layout.options) continue;
      SCOPED_TRACE(std::string(row.security) + " " + layout.name);
      const std::string out = dir.File("out.pdf");
      ASSERT_EQ(Status(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " --password u Linearize " +
                       row.security + " " + layout.options + " >/dev/null 2>&1"),
                0);
      EXPECT_NE(Output("qpdf --show-encryption --password=u " + ShellQuote(out)).find(row.revision), std::string::npos);
      ExpectLinearized(out, "u");
    }
    SCOPED_TRACE(std::string(row.security) + " classic");
    const std::string out = dir.File("classic.pdf");
    ASSERT_EQ(Status(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " --password u Linearize " +
                     row.security + " >/dev/null 2>&1"),
              0);
    ExpectLinearized(out, "u");
  }
}

// The /ID of every trailer of the file, each as the hex of its two strings, one line per trailer
// in file order; "patch" flips one byte of the last trailer's first string in place.
const char kTrailerIds[] =
    "import re, sys\n"
    "data = bytearray(open(sys.argv[1], 'rb').read())\n"
    "def string_at(i):\n"
    "    if data[i:i + 1] == b'<':\n"
    "        end = data.index(b'>', i)\n"
    "        return bytes.fromhex(data[i + 1:end].decode()), i + 1, end + 1\n"
    "    depth, j, out = 0, i, bytearray()\n"
    "    while True:\n"
    "        c = data[j]\n"
    "        if c == 0x5c:\n"
    "            out += data[j:j + 2]; j += 2; continue\n"
    "        if c == 0x28: depth += 1\n"
    "        if c == 0x29: depth -= 1\n"
    "        if depth == 0: return bytes(out[1:]), i + 1, j + 1\n"
    "        out.append(c); j += 1\n"
    "ids = []\n"
    "for m in re.finditer(rb'trailer\\s*<<', data):\n"
    "    at = data.index(b'/ID', m.end())\n"
    "    i = data.index(b'[', at) + 1\n"
    "    while data[i] in b' \\r\\n': i += 1\n"
    "    first, start, i = string_at(i)\n"
    "    while data[i] in b' \\r\\n': i += 1\n"
    "    second, _, _ = string_at(i)\n"
    "    ids.append((first.hex() + ' ' + second.hex(), start))\n"
    "if len(sys.argv) > 2:\n"
    "    start = ids[-1][1]\n"
    "    while data[start] in b'\\\\()': start += 1\n"
    "    data[start] = 0x41 if data[start] != 0x41 else 0x42\n"
    "    open(sys.argv[2], 'wb').write(data)\n"
    "for text, _ in ids: print(text)\n";

// A conforming save with Linearize writes the fixed document through the linearizing writer: qpdf
// finds no linearization error, a check of it finds nothing, exiftool reads the identification,
// both trailers carry one /ID and the pages render as the plain conforming save's do. A linearized
// PDF/A-1 file whose main trailer /ID differs is 48, and its save makes them one again.
TEST(LinearizeCli, ConformingSaves) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  ZARVOL_REQUIRE_TOOL("exiftool");
  TempDir dir;
  const std::string script = dir.File("ids.py");
  testsupport::WriteFileText(script, kTrailerIds);
  auto trailerIds = [&](const std::string& path, const std::string& patched = "") {
    return Output("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(path) +
                  (patched.empty() ? "" : " " + ShellQuote(patched)));
  };
  const std::string generated = Ghostscript(dir, "outlines", std::string(kEightPages) + kOutlines + kPages);
  const std::string corpus = testsupport::CorpusDir() + "/pdfjs/tracemonkey.pdf";
  struct Row {
    const char* name;
    std::string in;
    const char* level;
    const char* part;
    const char* conformance;
    const char* title;
    bool throughSave;  // `zarvol save IN OUT LEVEL Linearize` instead of the pdfa verb
  } rows[] = {
      {"generated, PDF/A-1b", generated, "PDFA_1B", "1", "B", "PDF/A-1b", false},
      {"generated, PDF/A-2b", generated, "PDFA_2B", "2", "B", "PDF/A-2b", false},
      {"corpus, PDF/A-1b", corpus, "PDFA_1B", "1", "B", "PDF/A-1b", false},
      {"corpus, PDF/A-2b", corpus, "PDFA_2B", "2", "B", "PDF/A-2b", false},
      {"corpus, PDF/A-2b through save", corpus, "PDFA_2B", "2", "B", "PDF/A-2b", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.File("lin.pdf");
    const std::string plain = dir.File("plain.pdf");
    const std::string command = row.throughSave ? " save " + ShellQuote(row.in) + " " + ShellQuote(out) + " " + row.level + " Linearize"
                                                : " pdfa " + ShellQuote(row.in) + " " + ShellQuote(out) + " --level " + row.level +
                                                      " --quiet Linearize";
    const testsupport::CommandResult saved = testsupport::Run(Zarvol() + command + " 2>&1 | tail -1");
    EXPECT_NE(saved.output.find(std::string("; result: conforming to ") + row.title + "\n"), std::string::npos)
        << saved.output;
    ASSERT_EQ(Status(Zarvol() + " pdfa " + ShellQuote(row.in) + " " + ShellQuote(plain) + " --level " + row.level +
                     " --quiet >/dev/null 2>&1"),
              0);
    ExpectLinearized(out);
    const testsupport::CommandResult check =
        testsupport::Run(Zarvol() + " check " + ShellQuote(out) + " --level " + row.level + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, std::string("findings: 0; result: conforming to ") + row.title + "\n");
    EXPECT_EQ(Output("exiftool -s3 -XMP-pdfaid:Part -XMP-pdfaid:Conformance " + ShellQuote(out)),
              std::string(row.part) + "\n" + row.conformance + "\n");
    const std::string ids = trailerIds(out);
    const size_t lineEnd = ids.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << ids;
    EXPECT_EQ(ids, ids.substr(0, lineEnd + 1) + ids.substr(0, lineEnd + 1)) << "two trailers, one /ID";
    EXPECT_EQ(Rendering(dir, out, "lin"), Rendering(dir, plain, "plain"));
  }

  const std::string linearized = dir.File("a1b.pdf");
  ASSERT_EQ(Status(Zarvol() + " pdfa " + ShellQuote(generated) + " " + ShellQuote(linearized) +
                   " --level PDFA_1B Linearize >/dev/null 2>&1"),
            0);
  const std::string differing = dir.File("differing.pdf");
  trailerIds(linearized, differing);
  const std::string patchedIds = trailerIds(differing);
  ASSERT_NE(patchedIds.substr(0, patchedIds.find('\n')), patchedIds.substr(patchedIds.find('\n') + 1)) << patchedIds;
  const testsupport::CommandResult check =
      testsupport::Run(Zarvol() + " check " + ShellQuote(differing) + " --level PDFA_1B 2>&1");
  EXPECT_EQ(check.status, 255);
  EXPECT_NE(check.output.find("code 48 (repairable or informational)"), std::string::npos) << check.output;
  const std::string repaired = dir.File("repaired.pdf");
  EXPECT_EQ(Status(Zarvol() + " pdfa " + ShellQuote(differing) + " " + ShellQuote(repaired) +
                   " --level PDFA_1B Linearize >/dev/null 2>&1"),
            0);
  const std::string repairedIds = trailerIds(repaired);
  EXPECT_EQ(repairedIds.substr(0, repairedIds.find('\n') + 1), repairedIds.substr(repairedIds.find('\n') + 1));
  EXPECT_EQ(Status(Zarvol() + " check " + ShellQuote(repaired) + " --level PDFA_1B >/dev/null 2>&1"), 0);
}

// Six noise JPEGs of about 20 MB each in one file: positions pass 100 MB, past the room of
// eight-digit placeholders.
TEST(LinearizeCli, FileOver100MB) {
  ZARVOL_REQUIRE_TOOL("img2pdf");
  ZARVOL_REQUIRE_TOOL("qpdf");
  ASSERT_EQ(Status("/usr/bin/python3 -c 'import PIL'"), 0) << "python3-pil is needed for the noise images";
  TempDir dir;
  const std::string make =
      "import os, sys\n"
      "from PIL import Image\n"
      "for i in range(6):\n"
      "    Image.frombytes('RGB', (3100, 3100), os.urandom(3100 * 3100 * 3)).save(\n"
      "        os.path.join(sys.argv[1], 'n%d.jpg' % i), quality=100)\n";
  const std::string script = dir.File("noise.py");
  testsupport::WriteFileText(script, make);
  ASSERT_EQ(Status("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(dir.path())), 0);
  const std::string in = dir.File("big.pdf");
  std::string images;
  for (int i = 0; i < 6; ++i) images += " " + ShellQuote(dir.File("n" + std::to_string(i) + ".jpg"));
  ASSERT_EQ(Status("img2pdf" + images + " -o " + ShellQuote(in)), 0);
  testsupport::Run("rm -f" + images);
  ASSERT_GT(testsupport::ReadFileBytes(in).size(), 100u * 1000 * 1000);
  for (const LAYOUTROW& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Linearize(in, out, layout), 0);
    const testsupport::CommandResult lin = testsupport::Run("qpdf --check-linearization " + ShellQuote(out) + " 2>&1");
    EXPECT_EQ(lin.status, 0) << lin.output;
    EXPECT_NE(lin.output.find("no linearization errors"), std::string::npos) << lin.output;
    EXPECT_EQ(Output("qpdf --show-npages " + ShellQuote(out)), "6\n");
    testsupport::Run("rm -f " + ShellQuote(out));
  }
}

}  // namespace
