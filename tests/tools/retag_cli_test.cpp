// `zarvol save ... ReTag` and `... RemoveTags` end to end: a LibreOffice tagged export and a
// pdflatex file made by the test, a form drawn on two pages, a 2,000-page file, and the PDF/UA-1
// files of the veraPDF corpus, each checked by pikepdf (retag_oracle.py), poppler and qpdf.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "zarvol/host_callbacks.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

// Already shell-quoted, so callers splice the result into a command line as it stands.
std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }

// Strips newlines and spaces from the end only and stops at the first other character. A form feed
// stops it, which is why text of "fiya\n\n\f" passes through unchanged in ActualTextAndStrayEmc.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// What retag_oracle.py says of the file.
std::string Oracle(const std::string& command, const std::string& pdf, const std::string& extra = "") {
  // Standard error is merged into the answer, so a Python traceback takes the place of "ok" and
  // shows up in the failed comparison. `extra` goes in unquoted: callers quote the paths in it
  // themselves and can add plain words such as `split`.
  return Trimmed(testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                  ShellQuote(testsupport::SourceDir() + "/tests/tools/retag_oracle.py") + " " +
                                  command + " " + ShellQuote(pdf) + " " + extra + " 2>&1")
                     .output);
}

// `options` is spliced in unquoted so that one string can carry several words; a path inside it
// must be quoted by the caller. Messages on standard error are kept in the output, where tests
// search for warnings. A save that hangs is ended by `timeout` and returns 124.
testsupport::CommandResult Save(const std::string& in, const std::string& out, const std::string& options) {
  return testsupport::Run("timeout 300 " + Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " " +
                          options + " 2>&1");
}

// pdfinfo's "Tagged:" answer.
std::string Tagged(const std::string& pdf) {
  const std::string info = testsupport::Run("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null").output;
  const size_t at = info.find("Tagged:");
  if (at == std::string::npos) return "?";
  // Skips the seven characters of "Tagged:" and the padding after them, then cuts at the line end:
  // "Tagged:          yes" gives "yes". A report without that line has already returned "?", which
  // equals neither "yes" nor "no", so both kinds of expectation fail on it.
  const size_t value = info.find_first_not_of(' ', at + 7);
  return info.substr(value, info.find('\n', value) - value);
}

std::string Text(const std::string& pdf) {
  return testsupport::Run("pdftotext " + ShellQuote(pdf) + " - 2>/dev/null").output;
}

// Every page rendered by pdftoppm at a low resolution; equal renderings give equal bytes.
std::vector<std::vector<uint8_t>> Renderings(const std::string& pdf, const std::string& folder) {
  // The folder is emptied first because callers use the same one for file after file: the last
  // pages of a longer document would otherwise be counted with those of a shorter one.
  testsupport::Run("rm -rf " + ShellQuote(folder) + " && mkdir -p " + ShellQuote(folder) + " && pdftoppm -r 30 " +
                   ShellQuote(pdf) + " " + ShellQuote(folder + "/p") + " 2>/dev/null");
  std::vector<std::vector<uint8_t>> pages;
  // `ls` sorts by name, and pdftoppm pads its page numbers to one width, so name order is page
  // order.
  const std::string list = testsupport::Run("ls " + ShellQuote(folder)).output;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find('\n', at);
    const std::string name = list.substr(at, end - at);
    // With no newline left, `end` is npos: substr has then taken the rest of the list, and moving
    // `at` to the list's size ends the loop.
    at = end == std::string::npos ? list.size() : end + 1;
    if (!name.empty()) pages.push_back(testsupport::ReadFileBytes(folder + "/" + name));
  }
  return pages;
}

// "" when the output shows what the input shows (pdftoppm and pdftotext), else what differs.
std::string ShownDifference(const std::string& in, const std::string& out, const std::string& scratch) {
  std::string differences;
  const auto before = Renderings(in, scratch + "/in");
  const auto after = Renderings(out, scratch + "/out");
  // An input that renders no page counts as a difference. Two empty lists would compare equal and
  // prove nothing about the output.
  if (before.empty() || before != after) differences += "rendering ";
  if (Text(in) != Text(out)) differences += "text ";
  return differences;
}

// The shared tag checker (shared/tools beside the corpus): its exit status and its count line.
testsupport::CommandResult TagAudit(const std::string& pdf) {
  const std::string tool = testsupport::CorpusDir() + "/../tools/tag_audit.py";
  // Status -1 with a message makes the caller's check for status 0 fail and print the path that
  // was tried, instead of passing over the audit in silence.
  if (!testsupport::FileExists(tool)) return testsupport::CommandResult{-1, "tag_audit.py not found at " + tool};
  return testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(tool) + " " + ShellQuote(pdf));
}

// Must return void, since a failed ASSERT_ macro leaves the function with a plain return.
void RequireCheckers() {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm", "pdftotext"}) ZARVOL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(testsupport::FileExists(testsupport::kSystemPython));
}

// The host's --structure file: line N is page N's array; a word that is no integer is skipped.
TEST(StructureFile, LinesAreThePagesArrays) {
  TempDir work;
  const std::string path = work.File("layout.txt");
  // The second line is empty and gives page 1 an array of length 0. On the third, `x` is no number
  // and 99999999999 does not fit in 32 bits, so both drop out and the seven values -7 0 -9 1 2 3 4
  // remain.
  testsupport::WriteFileText(path, "0 3 -6 1 2\n\n-7 0 x 99999999999 -9 1 2 3 4\n");
  HostSettings settings;
  settings.structureFile = path;
  const HOSTCALLBACKS table = MakeHostCallbacks(settings);
  ASSERT_NE(table.pageStructure, nullptr);
  struct Row {
    int page;
    std::vector<int32_t> values;
  };
  // Page 3 lies one past the last line and page -1 before the first; both must answer with a count
  // of 0, like the empty line of page 1.
  const Row rows[] = {{0, {0, 3, -6, 1, 2}}, {1, {}}, {2, {-7, 0, -9, 1, 2, 3, 4}}, {3, {}}, {-1, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    const int32_t* values = nullptr;
    // The row for page -1 also passes a null place for the array, so the callback has to return 0
    // there without writing through the pointer.
    const int count = table.pageStructure(row.page, row.page < 0 ? nullptr : &values);
    ASSERT_EQ(count, int(row.values.size()));
    // The pointer is read only for a positive count, as an empty array may leave it null.
    if (count > 0) {
      EXPECT_EQ(std::vector<int32_t>(values, values + count), row.values);
    }
  }
  // Without a file the table holds no callback at all, which differs from a callback that returns
  // 0 for a page.
  HostSettings none;
  EXPECT_EQ(MakeHostCallbacks(none).pageStructure, nullptr);
}

// A layout file that cannot be read does not stop the save: it returns 0 and reports the problem
// in its output. The page has no content, since the test looks at nothing but the status and the
// message.
TEST(StructureFile, MissingFileIsAWarning) {
  TempDir work;
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>");
  pdf.Table("/Root 1 0 R");
  testsupport::WriteFileText(work.File("in.pdf"), pdf.text);
  const testsupport::CommandResult saved =
      Save(work.File("in.pdf"), work.File("out.pdf"), "ReTag --structure " + ShellQuote(work.File("none.txt")));
  EXPECT_EQ(saved.status, 0);
  EXPECT_NE(saved.output.find("cannot read the structure file"), std::string::npos) << saved.output;
  const std::string help = testsupport::Run(Zarvol() + " save --help").output;
  EXPECT_NE(help.find("--structure FILE"), std::string::npos) << help;
}

// The two tagged-document producers, run once for the whole suite.
class RetagCli : public ::testing::Test {
 protected:
  // Runs both producers before the first test, as they are slow: their time limits are 120 and 300
  // seconds. Their exit codes are not looked at here; SetUp checks before each test that the two
  // PDF files exist.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Three pages forced by \newpage, with ligatures, bold, emphasis and digits. The PDF has no
    // tags, and RemoveTagsKeepsUntaggedContent depends on that.
    const std::string tex =
        "\\documentclass{article}\n\\begin{document}\n"
        "\\section{First}\nAlpha beta gamma delta. The quick brown fox jumps over the lazy dog; ligatures ffi and fl.\n"
        "\\newpage\n\\section{Second}\nSecond page with \\textbf{bold} and \\emph{emphasis}, numbers 12345.\n"
        "\\newpage\n\\section{Third}\nThird page, the end.\n\\end{document}\n";
    testsupport::WriteFileText(dir_->File("doc.tex"), tex);
    // The `cd` matters because pdflatex writes doc.pdf and its side files to the current folder.
    // Nonstop mode keeps it from waiting for an answer when the source has an error.
    testsupport::Run("cd " + ShellQuote(dir_->path()) + " && timeout 120 pdflatex -interaction=nonstopmode doc.tex");
    // One sample each of a heading, styled text, an image with alternative text, a table, a list
    // and a link, so that the export has different kinds of structure to remove or replace.
    const std::string html =
        "<html><body><h1>Heading one</h1><p>First paragraph with some text, and more words here.</p>"
        "<p>Second paragraph: <b>bold</b> and <i>italic</i> words.</p><p><img src=\"dot.png\" alt=\"A dot\"></p>"
        "<table border=\"1\"><tr><th>Head A</th><th>Head B</th></tr><tr><td>Cell 1</td><td>Cell 2</td></tr></table>"
        "<ul><li>Item one</li><li>Item two</li></ul><p><a href=\"https://example.org/\">A link</a></p></body></html>";
    testsupport::WriteFileText(dir_->File("lo.html"), html);
    // Has to come before the conversion, since the page refers to dot.png by relative name and
    // LibreOffice loads it from the same folder.
    testsupport::Run(std::string(testsupport::kSystemPython) +
                     " -c \"from PIL import Image; Image.new('RGB', (40, 30), (200, 30, 30)).save('" +
                     dir_->File("dot.png") + "')\"");
    // A profile of its own inside the temporary folder keeps this run apart from a LibreOffice
    // that is already open under the user's normal profile. The JSON after the filter name
    // switches tagged export on.
    testsupport::Run("cd " + ShellQuote(dir_->path()) +
                     " && timeout 300 soffice -env:UserInstallation=file://" + dir_->path() +
                     "/lo-profile --headless --convert-to "
                     "'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}' "
                     "--outdir " + ShellQuote(dir_->path()) + " lo.html");
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Reset so that no dangling pointer remains, and a repeated run of the suite starts from the
    // same state as the first.
    dir_ = nullptr;
  }
  static std::string Latex() { return dir_->File("doc.pdf"); }
  static std::string LibreOffice() { return dir_->File("lo.pdf"); }

  // The file checks come after the tool checks, and their messages tell which of the two producers
  // gave nothing.
  void SetUp() override {
    RequireCheckers();
    ZARVOL_REQUIRE_TOOL("pdflatex");
    ZARVOL_REQUIRE_TOOL("soffice");
    ASSERT_TRUE(testsupport::FileExists(Latex())) << "pdflatex made no file";
    ASSERT_TRUE(testsupport::FileExists(LibreOffice())) << "LibreOffice made no file";
  }

  // Static because gtest builds a new fixture object for each test, while the two produced files
  // have to outlive them all.
  static TempDir* dir_;
};
TempDir* RetagCli::dir_ = nullptr;

// ReTag with the host's layout: a paragraph per shown string, some split in two.
TEST_F(RetagCli, ReTagWithStructureFile) {
  TempDir work;
  for (const std::string& input : {Latex(), LibreOffice()}) {
    SCOPED_TRACE(input);
    const std::string structure = work.File("layout.txt"), output = work.File("tagged.pdf");
    // The oracle writes a layout for the input to `structure` and answers "pages N".
    // `rfind(prefix, 0)` can match at position 0 only, so this is a test for a prefix: the page
    // count differs between the two inputs and is left open.
    ASSERT_EQ(Oracle("structure", input, ShellQuote(structure) + " split").rfind("pages ", 0), 0u);
    const testsupport::CommandResult saved = Save(input, output, "ReTag --structure " + ShellQuote(structure));
    ASSERT_EQ(saved.status, 0) << saved.output;
    // Status 0 is stricter than "qpdf can read it": a file with warnings gives 3 and fails here.
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
    EXPECT_EQ(Tagged(output), "yes");
    EXPECT_EQ(Oracle("audit", output), "ok");
    EXPECT_EQ(Oracle("structtext", output), "ok");
    // The number after the colon depends on how many strings the input shows, so just the root's
    // type is checked.
    EXPECT_EQ(Oracle("root", output).rfind("/Document:", 0), 0u);
    // The shared checker agrees on the pages' MCIDs.
    const testsupport::CommandResult audit = TagAudit(output);
    EXPECT_EQ(audit.status, 0) << audit.output;
    EXPECT_EQ(ShownDifference(input, output, work.path()), "");
  }
}

TEST_F(RetagCli, RemoveTagsOnLibreOfficeExport) {
  TempDir work;
  // A precondition rather than a result: on an export without tags, every later check could pass
  // though RemoveTags did nothing.
  ASSERT_EQ(Tagged(LibreOffice()), "yes");
  const std::string before = Oracle("marked", LibreOffice());
  // The answer starts with a count, so a leading "0 " would mean there are no sequences to take
  // out. The trailing space in the prefix keeps it from being a bare digit test.
  ASSERT_NE(before.rfind("0 ", 0), 0u) << "the export has MCID sequences: " << before;
  const std::string output = work.File("untagged.pdf");
  const testsupport::CommandResult saved = Save(LibreOffice(), output, "RemoveTags");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(Tagged(output), "no");
  EXPECT_EQ(Oracle("untagged", output), "ok");
  EXPECT_EQ(ShownDifference(LibreOffice(), output, work.path()), "");
}

// An untagged file loses nothing: every content stream keeps its bytes.
TEST_F(RetagCli, RemoveTagsKeepsUntaggedContent) {
  TempDir work;
  const std::string output = work.File("same.pdf");
  ASSERT_EQ(Save(Latex(), output, "RemoveTags").status, 0);
  // Compares what the oracle says of the content streams on both sides, which is stricter than
  // comparing the rendered pages.
  EXPECT_EQ(Oracle("contents", output), Oracle("contents", Latex()));
  EXPECT_EQ(Tagged(output), "no");
}

// Without --structure nothing tells ReTag where paragraphs are. The result still counts as tagged,
// with its content marked as artifacts, and this must hold both for an input without tags and for
// one that brings its own.
TEST_F(RetagCli, ReTagWithoutHostMakesArtifacts) {
  TempDir work;
  for (const std::string& input : {Latex(), LibreOffice()}) {
    SCOPED_TRACE(input);
    const std::string output = work.File("artifacts.pdf");
    ASSERT_EQ(Save(input, output, "ReTag").status, 0);
    EXPECT_EQ(Tagged(output), "yes");
    EXPECT_EQ(Oracle("artifacts", output), "ok");
    EXPECT_EQ(Oracle("audit", output), "ok");
    EXPECT_EQ(ShownDifference(input, output, work.path()), "");
  }
}

// A two-page file of Helvetica text; each page shows its own string and draws one form of text.
std::string FormOnTwoPages() {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [5 0 R 7 0 R] /Count 2 >>");
  // One resource dictionary serves both pages and the form itself. As it lists the form under
  // /Fm1, objects 3 and 4 refer to each other, so a walk over the references has to cope with a
  // cycle, though the form does not draw itself.
  pdf.Obj(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Fm1 4 0 R >> >>");
  const std::string form = "BT /F1 14 Tf 0 0 Td (FormText) Tj ET";
  pdf.Obj(4, "<< /Type /XObject /Subtype /Form /BBox [0 0 300 50] /Resources 3 0 R /Length " +
                 std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  const char* texts[] = {"PageOne", "PageTwo"};
  // Page i is object 5 + 2i and its content 6 + 2i: objects 5 and 6 for the first page, 7 and 8
  // for the second. /Kids above names 5 and 7 and has to change along with this.
  for (int i = 0; i < 2; ++i) {
    // The shift to (72, 600) stands between q and Q, so it applies to the form alone.
    const std::string content = "BT /F1 18 Tf 72 700 Td (" + std::string(texts[i]) + ") Tj ET q 1 0 0 1 72 600 cm /Fm1 Do Q";
    pdf.Obj(5 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents " +
                           std::to_string(6 + 2 * i) + " 0 R >>");
    pdf.Obj(6 + 2 * i, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

TEST_F(RetagCli, FormDrawnOnTwoPages) {
  TempDir work;
  const std::string input = work.File("form.pdf"), structure = work.File("layout.txt"), output = work.File("tagged.pdf");
  testsupport::WriteFileText(input, FormOnTwoPages());
  // Without the word `split`, so that the layout is predictable enough to compare word for word
  // below.
  ASSERT_EQ(Oracle("structure", input, ShellQuote(structure)), "pages 2");
  // The form's second drawing counts its string without a paragraph: its tags are the first's.
  std::ifstream layout(structure);
  std::string first, second;
  std::getline(layout, first);
  std::getline(layout, second);
  EXPECT_EQ(first, "0 7 -6 1 8 -6");
  EXPECT_EQ(second, "0 7 -6");
  const testsupport::CommandResult saved = Save(input, output, "ReTag --structure " + ShellQuote(structure));
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(Tagged(output), "yes");
  EXPECT_EQ(Oracle("audit", output), "ok");
  // The text in tree order. "FormText" is drawn on both pages but occurs once, under the first
  // page, so the second drawing added no element of its own.
  EXPECT_EQ(Oracle("treetext", output), "PageOneFormTextPageTwo");
  EXPECT_EQ(ShownDifference(input, output, work.path()), "");
}

// An MCID sequence whose ActualText stays in a /Span, and a stray EMC, in both passes.
TEST_F(RetagCli, ActualTextAndStrayEmc) {
  TempDir work;
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Four cases in one stream: a sequence with both an MCID and ActualText, a /Span with /Lang and
  // no MCID, a string outside any sequence, and at the end an EMC that closes nothing.
  const std::string content =
      "BT /F1 18 Tf 72 700 Td /P <</MCID 0 /ActualText (fi)>> BDC (x) Tj EMC "
      "/Span <</Lang (en)>> BDC (y) Tj EMC (a) Tj EMC ET";
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 << "
             "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  pdf.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Table("/Root 1 0 R");
  const std::string input = work.File("stray.pdf");
  testsupport::WriteFileText(input, pdf.text);
  struct Pass {
    const char* options;
    std::string operators;
  };
  // In both passes the /P becomes a /Span that keeps ActualText and loses its MCID, and the /Lang
  // span stays. ReTag also wraps each of the three strings in an /Artifact, inside the span where
  // there is one. The stray EMC survives at the end: RemoveTags leaves 2 openings and 3 EMCs,
  // ReTag 5 and 6.
  const Pass passes[] = {
      {"RemoveTags", "/Span << /ActualText (fi) >> BDC\nEMC\n/Span << /Lang (en) >> BDC\nEMC\nEMC"},
      {"ReTag",
       "/Span << /ActualText (fi) >> BDC\n/Artifact BMC\nEMC\nEMC\n/Span << /Lang (en) >> BDC\n/Artifact BMC\nEMC\n"
       "EMC\n/Artifact BMC\nEMC\nEMC"},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.options);
    const std::string output = work.File("out.pdf");
    const testsupport::CommandResult saved = Save(input, output, pass.options);
    ASSERT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(Oracle("operators", output), pass.operators);
    EXPECT_EQ(Renderings(output, work.File("out")), Renderings(input, work.File("in")));
    // Poppler applies ActualText only to /Span sequences: the input's /P shows "x", the /Span "fi".
    EXPECT_EQ(Trimmed(Text(output)), "fiya\n\n\f");
  }
}

// 2,000 pages of 40 paragraphs: 80,000 elements under /Document, 2,000 ParentTree keys.
TEST_F(RetagCli, TwoThousandPagesOfFortyParagraphs) {
  constexpr int kPages = 2000, kParagraphs = 40;
  TempDir work;
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 4 + 2i and its content 5 + 2i, so the last page is object 4002 and its
  // content 4003. The loop below must number them the same way.
  for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  pdf.Obj(3, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  std::string layout;
  for (int i = 0; i < kPages; ++i) {
    // With a leading of 11 from y = 760, the fortieth line lies at 760 - 39 * 11 = 331, well
    // inside the page.
    std::string content = "BT /F1 9 Tf 72 760 Td 11 TL\n";
    for (int p = 0; p < kParagraphs; ++p) {
      content += "(Page " + std::to_string(i + 1) + " paragraph " + std::to_string(p + 1) + ") Tj T*\n";
      // Three numbers for each shown string, the first being the string's place on its page,
      // counted from 0. The newline after the inner loop ends the page's line, since the layout
      // file is read as one line per page.
      layout += std::to_string(p) + " 1 -6 ";
    }
    content += "ET";
    layout += "\n";
    pdf.Obj(4 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents " +
                           std::to_string(5 + 2 * i) + " 0 R >>");
    pdf.Obj(5 + 2 * i, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  pdf.Table("/Root 1 0 R");
  const std::string input = work.File("long.pdf"), structure = work.File("layout.txt"), output = work.File("tagged.pdf");
  testsupport::WriteFileText(input, pdf.text);
  testsupport::WriteFileText(structure, layout);
  // A steady clock is not moved by changes of the system time. The duration is printed for
  // information; the one limit on it is the 300 seconds in Save.
  const auto start = std::chrono::steady_clock::now();
  const testsupport::CommandResult saved = Save(input, output, "ReTag --structure " + ShellQuote(structure));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(saved.output.find("LIMITCHECK"), std::string::npos) << saved.output;
  std::printf("2000 x 40 ReTag save: %.2f s\n", seconds);
  EXPECT_EQ(Tagged(output), "yes");
  EXPECT_EQ(Oracle("root", output), "/Document:" + std::to_string(kPages * kParagraphs));
  // The audit's output is compared as printed, so the newline belongs to the expected text, unlike
  // the trimmed answers of Oracle. 80000 is 2,000 pages times 40 paragraphs.
  EXPECT_EQ(TagAudit(output).output, "1 1 80000 80000 0 0 0 80000 80000\n");
  // Compares text alone: ShownDifference would also render 2,000 pages twice.
  EXPECT_EQ(Text(output), Text(input));
}

// The PDF/UA-1 files of the veraPDF corpus, in name order.
std::vector<std::string> UaFiles() {
  // LC_ALL=C sorts by bytes whatever the locale, so a shard number stands for the same files on
  // every machine with the same corpus.
  const std::string list = testsupport::Run("find " + ShellQuote(testsupport::CorpusDir() + "/verapdf/PDF_UA-1") +
                                            " -name '*.pdf' | LC_ALL=C sort")
                               .output;
  std::vector<std::string> files;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find('\n', at);
    const std::string path = list.substr(at, end - at);
    at = end == std::string::npos ? list.size() : end + 1;
    if (!path.empty()) files.push_back(path);
  }
  return files;
}

// qpdf reads it, and opens it with full rights (a save of a restricted file is refused, 14).
bool SavableCorpusFile(const std::string& path) {
  // Status 3 means qpdf read the file with warnings, which is good enough for an input; other
  // codes leave the file out.
  const int qpdf = testsupport::Run("qpdf --check " + ShellQuote(path) + " >/dev/null 2>&1").status;
  if (qpdf != 0 && qpdf != 3) return false;
  const std::string encryption = testsupport::Run("qpdf --show-encryption " + ShellQuote(path) + " 2>&1").output;
  return encryption.find("Supplied password is user password") == std::string::npos;
}

// The TEST lines at the end name the shards by hand. Raising this number without adding lines for
// both options would leave part of the corpus unchecked.
constexpr int kUaShards = 4;

// RemoveTags: untagged and showing the same; untagged input keeps its content bytes. ReTag
// without a host: tagged, every shown string and image an artifact, showing the same.
void UaCorpusShard(const std::string& options, int shard) {
  RequireCheckers();
  const std::vector<std::string> files = UaFiles();
  // Guards against an empty or partial corpus, with which the loop would check few files or none
  // and still pass.
  ASSERT_GT(files.size(), 100u) << "the veraPDF corpus is not at " << testsupport::CorpusDir();
  TempDir work;
  const auto start = std::chrono::steady_clock::now();
  int checked = 0;
  // Takes every fourth file from the shard's own number on: shard 1 gets files 1, 5, 9 and so on.
  // The four shards together cover the list without overlap.
  for (size_t i = size_t(shard); i < files.size(); i += kUaShards) {
    const std::string& input = files[i];
    SCOPED_TRACE(input);
    // Passed over without a failure and not counted, so the total printed at the end shows how
    // many files were really checked.
    if (!SavableCorpusFile(input)) continue;
    const std::string output = work.File("out.pdf");
    const testsupport::CommandResult saved = Save(input, output, options);
    // A failed save ends the whole shard, as there may be no output to look at. The expectations
    // below let the loop go on to the next file.
    ASSERT_EQ(saved.status, 0) << saved.output;
    if (options == "RemoveTags") {
      EXPECT_EQ(Tagged(output), "no");
      EXPECT_EQ(Oracle("untagged", output), "ok");
      // Content bytes can be compared only where the input has no marked sequences: taking
      // sequences out rewrites the stream.
      if (Oracle("marked", input) == "0 0") {
        EXPECT_EQ(Oracle("contents", output), Oracle("contents", input));
      }
    } else {
      EXPECT_EQ(Tagged(output), "yes");
      EXPECT_EQ(Oracle("artifacts", output), "ok");
      EXPECT_EQ(Oracle("root", output).rfind("/Document:", 0), 0u);
    }
    EXPECT_EQ(ShownDifference(input, output, work.path()), "");
    ++checked;
  }
  std::printf("%s shard %d: %d files, %.1f s\n", options.c_str(), shard, checked,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Separate tests rather than one loop, so that a runner can spread the shards over several
// processes and a failure names its shard.
TEST(RetagCorpus, RemoveTagsShard0) { UaCorpusShard("RemoveTags", 0); }
TEST(RetagCorpus, RemoveTagsShard1) { UaCorpusShard("RemoveTags", 1); }
TEST(RetagCorpus, RemoveTagsShard2) { UaCorpusShard("RemoveTags", 2); }
TEST(RetagCorpus, RemoveTagsShard3) { UaCorpusShard("RemoveTags", 3); }
TEST(RetagCorpus, ReTagWithoutHostShard0) { UaCorpusShard("ReTag", 0); }
TEST(RetagCorpus, ReTagWithoutHostShard1) { UaCorpusShard("ReTag", 1); }
TEST(RetagCorpus, ReTagWithoutHostShard2) { UaCorpusShard("ReTag", 2); }
TEST(RetagCorpus, ReTagWithoutHostShard3) { UaCorpusShard("ReTag", 3); }

}  // namespace
