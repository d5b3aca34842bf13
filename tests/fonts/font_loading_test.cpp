/*
 * Checks what font loading reports and leaves behind, first on font dictionaries built in memory,
 * then on a PDF whose embedded font program is cut short. The first test needs no document and
 * only asks for the subset tag and the name text. The second opens the cut file anew for each
 * profile setting, runs CheckCharSet on its first font, and compares the captured findings and
 * message lines, the font's record and its descriptor. Where the program is kept, it also saves
 * the document and compares the result with the input through external tools.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/codemap.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/font_fixtures.h"

using namespace fontfixtures;
using testsupport::ShellQuote;

namespace {

// The callbacks are plain functions with no context argument, so they reach the running test's
// vectors through these pointers. They are set only between SetUp and TearDown; a callback outside
// that span would write through null.
std::vector<std::pair<int, int>>* g_findings = nullptr;  // (kind, code)
std::vector<std::string>* g_lines = nullptr;

int CaptureReport(const REPORTREC* record) {
  g_findings->push_back({record->kind, record->code});
  return 1;
}
int CaptureLine(const char* text) {
  g_lines->push_back(text);
  return 1;
}

class FontLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    g_findings = &findings_;
    g_lines = &lines_;
    g_hooks.report = CaptureReport;
  }
  // The report hook is global and outlives the fixture, so it is cleared along with the vectors it
  // writes to. The line sink needs no reset here because it belongs to a document that DOCOWNER
  // deletes inside the test.
  void TearDown() override {
    g_hooks.report = nullptr;
    g_findings = nullptr;
    g_lines = nullptr;
  }
  std::vector<std::pair<int, int>> findings_;
  std::vector<std::string> lines_;
};

}  // namespace

// A tag is exactly six capital letters and a plus sign with something after it: "ABCDEF+" fails
// for want of a name, "ABCDEFG+Helvetica" for a seventh letter. FontNameText returns the name with
// its tag still on.
TEST(FontLoadingNames, HasSubsetTag) {
  const struct {
    const char* baseFont;
    int tagged;
  } cases[] = {{"ABCDEF+Helvetica", 1}, {"ABCDEF+", 0}, {"ABCDEf+Helvetica", 0},
               {"ABCDE1+Helvetica", 0}, {"ABCDEFG+Helvetica", 0}, {"Helvetica", 0}};
  for (const auto& row : cases) {
    PDFOBJ font;
    font.InitDict(2);
    PDFOBJ name;
    name.InitName(PDFNAME::Intern(row.baseFont));
    font.DictPut(Atom(N_BaseFont), name);
    EXPECT_EQ(HasSubsetTag(font), row.tagged) << row.baseFont;
    EXPECT_STREQ(FontNameText(font), row.baseFont);
  }
  // Without a /BaseFont there is no tag, and the name text falls back to a fixed word instead of
  // null.
  PDFOBJ unnamed;
  unnamed.InitDict(1);
  EXPECT_EQ(HasSubsetTag(unnamed), 0);
  EXPECT_STREQ(FontNameText(unnamed), "NotAName");
}

// A truncated FontFile2: under PDFA_1B finding 31 and the program removed; without a profile an
// INFO line, the program kept, and a plain save keeps the stream (qpdf) and renders as the input
// (pdftoppm). Either way the record stands for no glyph at all.
TEST_F(FontLoading, TruncatedFontFile2) {
  ZARVOL_REQUIRE_TOOL("mutool");
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  testsupport::TempDir dir;
  const std::string input = dir.File("cut.pdf");
  MakeTruncatedFontFile2(dir, input);
  if (HasFatalFailure()) return;

  const struct {
    const char* what;
    int profile;
    std::vector<std::pair<int, int>> findings;
    bool programKept;
  } cases[] = {{"no profile", kProfileNone, {}, true}, {"PDFA_1B", 0x08, {{8, 31}}, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Both rows share one fixture, so what the first row captured must go before the second is
    // counted.
    findings_.clear();
    lines_.clear();
    DOCOWNER owner;
    owner.doc = Open(input);
    ASSERT_NE(owner.doc, nullptr);
    // Set after Open, so lines sent while the file is being opened don't enter the count.
    owner.doc->messages.lineSink = CaptureLine;
    if (row.profile != kProfileNone) owner.doc->SetProfileFlags(row.profile);
    PDFOBJ font = FirstFont(owner.doc);
    ASSERT_EQ(font.type, OBJ_DICT);
    CheckCharSet(owner.doc, font, nullptr, 0);
    CheckCharSet(owner.doc, font, nullptr, 0);  // loaded once: no second finding or line
    EXPECT_EQ(findings_, row.findings);
    EXPECT_EQ(lines_.size(), row.programKept ? 3u : 0u);
    if (!lines_.empty()) EXPECT_NE(lines_[1].find("DejaVuSans"), std::string::npos) << lines_[1];
    // The failed load still leaves a record in the list; 'H' is a code the page shows, yet it has
    // no width.
    FONTREC* record = FontState(owner.doc).fonts.Find(font);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->handled, 0);
    EXPECT_EQ(record->widths.Get('H'), kNoGlyphWidth);
    PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
    descriptor.Deref();
    EXPECT_EQ(descriptor.DictGet(Atom(N_FontFile2)).ResolvedType() != OBJ_NULL, row.programKept);
    if (!row.programKept) continue;

    const std::string saved = dir.File("saved.pdf");
    FILTER* out = FILTER::OpenWrite(saved.c_str());
    ASSERT_NE(out, nullptr);
    owner.doc->WriteDocument(out);
    // The FontFile2 object of the saved file, and its raw bytes as qpdf shows them.
    testsupport::CommandResult shown = Python(
        "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
        "f=list(pdf.pages[0].Resources.Font.items())[0][1]\n"
        "print(f.FontDescriptor.FontFile2.objgen[0])\n",
        ShellQuote(saved));
    ASSERT_EQ(shown.status, 0) << shown.output;
    // Only the first line is the object number; the newline print adds would otherwise split the
    // qpdf command.
    const std::string object = shown.output.substr(0, shown.output.find('\n'));
    testsupport::CommandResult stream = testsupport::Run("qpdf --show-object=" + object + " --raw-stream-data " +
                                                         ShellQuote(saved) + " | wc -c");
    ASSERT_EQ(stream.status, 0) << stream.output;
    // Both counts are of the still encoded stream, so the comparison is of lengths, not of
    // content.
    testsupport::CommandResult original = Python(
        "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
        "f=list(pdf.pages[0].Resources.Font.items())[0][1]\n"
        "print(len(f.FontDescriptor.FontFile2.read_raw_bytes()))\n",
        ShellQuote(input));
    ASSERT_EQ(original.status, 0) << original.output;
    EXPECT_EQ(std::stol(stream.output), std::stol(original.output));
    // The commands are joined by semicolons, so the status is that of cmp, which also fails when
    // either image is absent.
    testsupport::CommandResult pixels = testsupport::Run(
        "pdftoppm -r 50 -gray " + ShellQuote(input) + " " + ShellQuote(dir.File("in")) + " 2>/dev/null; pdftoppm -r 50 -gray " +
        ShellQuote(saved) + " " + ShellQuote(dir.File("out")) + " 2>/dev/null; cmp " + ShellQuote(dir.File("in-1.pgm")) + " " +
        ShellQuote(dir.File("out-1.pgm")));
    EXPECT_EQ(pixels.status, 0) << pixels.output;
  }
}
