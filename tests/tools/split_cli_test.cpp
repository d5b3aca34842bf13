// `zarvol split` and the split options end to end: parts judged by qpdf (page count, linearization,
// structure, labels, attachments), pdftotext, pdfinfo and pdftoppm, on Ghostscript-made inputs
// and a hand-made file whose pages inherit their attributes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "zarvol.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
testsupport::CommandResult Shell(const std::string& command) { return testsupport::Run(command); }
std::string Output(const std::string& command) { return testsupport::Run(command).output; }

// Each test calls this first, because the helpers below read the tools' output and mostly ignore
// exit statuses.
void RequireTools() {
  for (const char* tool : {"gs", "qpdf", "pdftotext", "pdfinfo", "pdftoppm"}) {
    ASSERT_TRUE(testsupport::HaveTool(tool)) << tool << " is needed by the split tests (./test.sh installs it)";
  }
}

// A Ghostscript file of `pages` pages reading "Page N", with the given pdfmark prologue.
std::string MakePages(const TempDir& dir, const std::string& stem, int pages, const std::string& prologue = "") {
  const std::string ps = dir.File(stem + ".ps");
  const std::string pdf = dir.File(stem + ".pdf");
  // The PostScript loop pushes the page number, which is stored as n and turned into text in a
  // 3-character string, so this works for up to 999 pages. The prologue runs before the first
  // page, where a pdfmark for the catalog can be placed.
  testsupport::WriteFileText(ps, prologue + "\n/Helvetica findfont 24 scalefont setfont\n1 1 " +
                                     std::to_string(pages) +
                                     " { /n exch def 72 700 moveto (Page ) show n 3 string cvs show showpage } for\n");
  Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(pdf) + " " + ShellQuote(ps));
  return pdf;
}

// The /Nums keys count pages from 0. Pages 1 to 3 are thus labelled i, ii, iii, pages 4 to 6 are
// 10, 11, 12, and from page 7 on the labels are App-A, App-B and so forth.
const char kLabels[] =
    "[{Catalog} <</PageLabels <</Nums [0 <</S /r>> 3 <</S /D /St 10>> 6 <</P (App-) /S /A>>]>> >> /PUT pdfmark";

// Follows the naming scheme of the writer: base "out" and number 2 give out.0002.pdf. The 16 bytes
// suffice for a positive number of ten digits with its dot, ".pdf" and the terminator.
std::string Part(const std::string& base, int number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%04d.pdf", number);
  return base + suffix;
}

// A file that qpdf cannot read prints nothing on standard output, which atoi turns into 0, so the
// caller's comparison fails instead of the test crashing.
int PageCount(const std::string& path) {
  return std::atoi(Output("qpdf --show-npages " + ShellQuote(path) + " 2>/dev/null").c_str());
}

// The part files written for the base, in order.
std::vector<std::string> Parts(const std::string& base) {
  std::vector<std::string> parts;
  // Counting stops at the first missing number, so a gap in the numbering shows up as too few
  // parts.
  for (int n = 1; FileExists(Part(base, n)); ++n) parts.push_back(Part(base, n));
  return parts;
}

// Requires both a zero status and qpdf's own success message for the linearization. The second run
// checks the general structure; qpdf exits with a nonzero status for warnings too, so a part that
// merely needs repair fails here as well.
void ExpectLinearizedAndSound(const std::string& path) {
  const testsupport::CommandResult lin = Shell("qpdf --check-linearization " + ShellQuote(path) + " 2>&1");
  EXPECT_EQ(lin.status, 0) << path << ": " << lin.output;
  EXPECT_NE(lin.output.find("no linearization errors"), std::string::npos) << lin.output;
  const testsupport::CommandResult check = Shell("qpdf --check " + ShellQuote(path) + " 2>&1");
  EXPECT_EQ(check.status, 0) << path << ": " << check.output;
}

// qpdf's label dictionary of each page, one page after another.
std::string Labels(const std::string& path) {
  // The items are sorted so that the order of keys in the file does not matter, and a page without
  // a label prints as []. Pages are joined by semicolons and print adds the final newline, which
  // the expected strings must contain.
  return Output("/usr/bin/python3 -c \"import json,subprocess,sys; j=json.loads(subprocess.run(['qpdf','--json',"
                "'--json-key=pages',sys.argv[1]],capture_output=True).stdout); print(';'.join("
                "str(sorted((p.get('label') or {}).items())) for p in j['pages']))\" " +
                ShellQuote(path));
}

// Pages count from 1 within the given file, so for a part this is the position in the part, not in
// the input.
std::string PageText(const std::string& path, int page) {
  return Output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + ShellQuote(path) +
                " - 2>/dev/null");
}

// Returns a hash of the page as a 30 dpi gray image, enough to compare two pages for equality.
// With -singlefile the image name carries no page number, and md5sum reads standard input so that
// no file name enters the result. The image is removed so that a later call cannot pick up an old
// one.
std::string RenderPage(const TempDir& dir, const std::string& path, int page) {
  const std::string prefix = dir.File("render");
  Shell("pdftoppm -r 30 -gray -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
      ShellQuote(path) + " " + ShellQuote(prefix));
  const std::string sum = Output("md5sum < " + ShellQuote(prefix + ".pgm"));
  Shell("rm -f " + ShellQuote(prefix + ".pgm"));
  return sum;
}

TEST(SplitCli, PageListGivesPartsWithTheInputsTextAndLabels) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "labels", 8, kLabels);
  const std::string base = dir.File("part");
  ASSERT_EQ(Shell(Zarvol() + " split " + ShellQuote(in) + " " + ShellQuote(base) + " --pages 2-3,7 2>&1").status, 0);
  const std::vector<std::string> parts = Parts(base);
  // The loop below indexes rows by part number, so a different count has to end the test here.
  ASSERT_EQ(parts.size(), 2u);
  struct Row {
    int pages;
    std::vector<std::string> texts;
    std::string labels;  // qpdf's per-page labels
  };
  // Each part must keep the labels its pages had in the input, not start over. Input page 2 is ii,
  // hence style /r with start 2 in the first part; input page 7 opens the App- range, hence start
  // 1.
  const Row rows[] = {
      {2, {"Page 2", "Page 3"}, "[('/S', '/r'), ('/St', 2)];[('/S', '/r'), ('/St', 3)]\n"},
      {1, {"Page 7"}, "[('/P', 'u:App-'), ('/S', '/A'), ('/St', 1)]\n"},
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(PageCount(parts[i]), rows[i].pages) << parts[i];
    // The index p is the place in the part, while the text names the input page: page 1 of the
    // first part reads "Page 2".
    for (size_t p = 0; p < rows[i].texts.size(); ++p) {
      EXPECT_NE(PageText(parts[i], static_cast<int>(p + 1)).find(rows[i].texts[p]), std::string::npos)
          << parts[i] << " page " << p + 1;
    }
    EXPECT_EQ(Labels(parts[i]), rows[i].labels) << parts[i];
    ExpectLinearizedAndSound(parts[i]);
  }
}

TEST(SplitCli, ListItemsAndRangesOutsideThePages) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "three", 3);
  // The library reads any list; the command line refuses one that is no list of page ranges
  // (exit 64), so those rows go to the export itself.
  struct Row {
    const char* list;
    std::vector<int> pages;  // page count of each part
    bool refused;            // by the command line
  };
  const Row rows[] = {
      {"1-2, 3", {2, 1, 1}, true},      // the blank after the comma is an item of its own: page 1
      {"5-9", {}, false},               // beyond the last page: nothing
      {"0-2", {2}, true},               // 0 is page 1
      {"2-", {2}, false},               // open range to the end
      {"99999999999999999999-", {}, true},  // saturates: beyond the last page
  };
  int index = 0;
  for (const Row& row : rows) {
    // Each row gets its own base, so parts of an earlier row are not counted for a later one.
    const std::string base = dir.File("list" + std::to_string(index++));
    const testsupport::CommandResult result =
        Shell(Zarvol() + " split " + ShellQuote(in) + " " + ShellQuote(base) + " --pages " + ShellQuote(row.list) + " 2>&1");
    EXPECT_EQ(result.status, row.refused ? 64 : 0) << row.list << ": " << result.output;
    // A refused list must leave no part from the command. The library call then writes to the same
    // base, so the page counts below are checked in the same way for both routes.
    if (row.refused) {
      EXPECT_TRUE(Parts(base).empty());
      // The list travels to the library as one argument prefixed with "sl". The string is a named
      // variable because the array holds only a pointer into it.
      const std::string argument = std::string("sl") + row.list;
      const char* arguments[] = {argument.c_str()};
      EXPECT_EQ(SplitPDFExA(in.c_str(), base.c_str(), "", 0, 0, 1, arguments), 0) << row.list;
    }
    const std::vector<std::string> parts = Parts(base);
    ASSERT_EQ(parts.size(), row.pages.size()) << row.list;
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(PageCount(parts[i]), row.pages[i]) << row.list;
  }
}

TEST(SplitCli, SplitPagesPartsAreLinearizedAndRenderAsTheInput) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "five", 5, kLabels);
  const std::string base = dir.File("out");
  ASSERT_EQ(Shell(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(base) + " SplitPages:2 2>&1").status, 0);
  const std::vector<std::string> parts = Parts(base);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_FALSE(FileExists(Part(base, 4)));
  const int expected[] = {2, 2, 1};
  // Runs on across the parts while p restarts in each: with parts of 2, 2 and 1 pages, page 1 of
  // the second part is compared with input page 3.
  int inputPage = 1;
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(PageCount(parts[i]), expected[i]);
    ExpectLinearizedAndSound(parts[i]);
    for (int p = 1; p <= expected[i]; ++p, ++inputPage) {
      // Both calls use the same image file in dir. That works because one call finishes, and
      // deletes its image, before the other begins.
      EXPECT_EQ(RenderPage(dir, parts[i], p), RenderPage(dir, in, inputPage)) << parts[i] << " page " << p;
    }
  }
}

// Every part of more than one page stays within the limit; -1 exactly when a one-page part is over.
TEST(SplitCli, SplitSizeKeepsMultiPagePartsWithinTheLimit) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "eight", 8);
  // The limits are derived from the largest one-page part, measured by a real split, so the test
  // does not depend on byte sizes that vary with the Ghostscript version.
  const int64_t onePage = [&] {
    const std::string base = dir.File("single");
    Shell(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(base) + " SplitPages:1 >/dev/null 2>&1");
    int64_t largest = 0;
    for (const std::string& part : Parts(base)) {
      largest = std::max<int64_t>(largest, static_cast<int64_t>(testsupport::ReadFileBytes(part).size()));
    }
    return largest;
  }();
  // Catches a failed measuring run, whose status is not looked at: without parts the largest size
  // stays 0.
  ASSERT_GT(onePage, 0);
  // The first limit lies below the largest single page, to provoke the over-limit result; the
  // others range from exactly one page to far more than one.
  const int64_t limits[] = {onePage / 2, onePage, onePage + 400, onePage * 2, onePage * 4, onePage * 100};
  int index = 0;
  for (int64_t limit : limits) {
    const std::string base = dir.File("size" + std::to_string(index++));
    const testsupport::CommandResult result = Shell(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(base) +
                                                  " SplitSize:" + std::to_string(limit) + " 2>&1");
    bool oneOver = false;
    int pages = 0;
    for (const std::string& part : Parts(base)) {
      const int64_t size = static_cast<int64_t>(testsupport::ReadFileBytes(part).size());
      const int count = PageCount(part);
      pages += count;
      if (count > 1) {
        EXPECT_LE(size, limit) << part;
      }
      // A single page cannot be divided further, so a part of one page may exceed the limit, but
      // the job must then report it.
      if (count == 1 && size > limit) oneOver = true;
      ExpectLinearizedAndSound(part);
    }
    // The parts together must hold as many pages as the input, whichever limit applies.
    EXPECT_EQ(pages, 8) << "limit " << limit;
    // A process cannot exit with -1, so every nonzero status is mapped to it. The comparison works
    // both ways: a failure without an oversized page is an error too.
    EXPECT_EQ(result.status == 0 ? 0 : -1, oneOver ? -1 : 0) << "limit " << limit << ": " << result.output;
    // Without this check a writer that puts each page in its own part would pass all the checks
    // above.
    if (limit >= onePage * 4) {
      EXPECT_LT(Parts(base).size(), 8u) << "limit " << limit;
    }
  }
}

TEST(SplitCli, AttachmentReachesEveryPart) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "three", 3);
  const std::string attachment = dir.File("note.txt");
  testsupport::WriteFileText(attachment, "attached text\n");
  const std::string base = dir.File("att");
  ASSERT_EQ(Shell(Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(base) + " SplitPages:1 " +
                ShellQuote("AttachFile:Data:text/plain:note.txt:" + attachment) + " 2>&1")
                .status,
            0);
  const std::vector<std::string> parts = Parts(base);
  ASSERT_EQ(parts.size(), 3u);
  for (const std::string& part : parts) {
    // Error output is merged in, so a warning from qpdf also breaks the exact comparison.
    EXPECT_EQ(Output("qpdf --show-attachment=note.txt " + ShellQuote(part) + " 2>&1"), "attached text\n") << part;
    ExpectLinearizedAndSound(part);
  }
}

// Pages that take /MediaBox, /Rotate and /Resources from their /Pages nodes keep them in the parts.
TEST(SplitCli, InheritedAttributesReachEveryPart) {
  RequireTools();
  TempDir dir;
  const std::string raw = dir.File("raw.pdf");
  const std::string content = "BT /F1 20 Tf 20 20 Td (Inherited) Tj ET";
  // No page object has attributes of its own. Objects 6 and 7 take 200 x 300 from node 3, objects
  // 8 and 9 take 400 x 250 and the rotation from node 4, and all four find the font in the root
  // node 2.
  testsupport::WriteFileText(
      raw, "%PDF-1.4\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
           "3 0 obj << /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /MediaBox [0 0 200 300] >> endobj\n"
           "4 0 obj << /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 /MediaBox [0 0 400 250] /Rotate 90 >> endobj\n"
           "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
           "6 0 obj << /Type /Page /Parent 3 0 R /Contents 10 0 R >> endobj\n"
           "7 0 obj << /Type /Page /Parent 3 0 R /Contents 10 0 R >> endobj\n"
           "8 0 obj << /Type /Page /Parent 4 0 R /Contents 10 0 R >> endobj\n"
           "9 0 obj << /Type /Page /Parent 4 0 R /Contents 10 0 R >> endobj\n"
           "10 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
           "\nendstream endobj\ntrailer << /Root 1 0 R /Size 11 >>\n%%EOF\n");
  const std::string in = dir.File("inherited.pdf");
  // The raw file has no cross-reference table; qpdf rebuilds it and writes a regular file. It may
  // exit with a warning status for that, so the test asks for the file and not for the status.
  Shell("qpdf " + ShellQuote(raw) + " " + ShellQuote(in) + " >/dev/null 2>&1");
  ASSERT_TRUE(FileExists(in));
  // Matches the two neighbouring lines pdfinfo prints for a page and captures its size and its
  // rotation.
  const std::regex sizeLine("Page +[0-9]+ size: +([^\n]*)\nPage +[0-9]+ rot: +([0-9]+)");
  auto Sizes = [&](const std::string& path) {
    const std::string info = Output("pdfinfo -f 1 -l 99 " + ShellQuote(path));
    std::vector<std::string> sizes;
    // The iterator refers to the characters of info, which therefore has to be a named string that
    // outlives the loop.
    for (std::sregex_iterator it(info.begin(), info.end(), sizeLine), end; it != end; ++it) {
      sizes.push_back((*it)[1].str() + " rot " + (*it)[2].str());
    }
    return sizes;
  };
  const std::vector<std::string> expected = Sizes(in);
  ASSERT_EQ(expected.size(), 4u);
  const std::string base = dir.File("inh");
  // Three pages per part cut across the tree: the first part takes pages from both middle nodes,
  // the second just the last page.
  ASSERT_EQ(Shell(Zarvol() + " split " + ShellQuote(in) + " " + ShellQuote(base) + " --max-pages 3 2>&1").status, 0);
  std::vector<std::string> got;
  for (const std::string& part : Parts(base)) {
    for (const std::string& size : Sizes(part)) got.push_back(size);
    // The text can be extracted only if the font /F1 from the root node came along with the page.
    EXPECT_NE(Output("pdftotext " + ShellQuote(part) + " -").find("Inherited"), std::string::npos) << part;
    ExpectLinearizedAndSound(part);
  }
  // Joined in part order, the sizes and rotations must equal the input's, which also proves that
  // no page is lost or moved.
  EXPECT_EQ(got, expected);
}

TEST(SplitCli, FailuresLeaveNoPartBehind) {
  RequireTools();
  TempDir dir;
  const std::string in = MakePages(dir, "two", 2);
  EXPECT_EQ(Shell(Zarvol() + " split " + ShellQuote(dir.File("missing.pdf")) + " " + ShellQuote(dir.File("m")) +
                " >/dev/null 2>&1")
                .status,
            3);
  // The folder does not exist, so not even the first part can be created.
  const std::string base = dir.File("no/such/dir/part");
  EXPECT_NE(Shell(Zarvol() + " split " + ShellQuote(in) + " " + ShellQuote(base) + " >/dev/null 2>&1").status, 0);
  EXPECT_TRUE(Parts(base).empty());
}

}  // namespace
