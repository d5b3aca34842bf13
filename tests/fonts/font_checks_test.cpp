/*
 * Tests which findings the font checks report for small PDF files under PDF/A-1b, PDF/A-2b and no
 * profile. External tools make the files in a temporary folder. A table test opens each file, sets
 * its profile, runs CheckResourceFonts on the first page's resources and compares what reached the
 * report hook with the row. The hook and the list it fills are globals, so they are set before the
 * first document opens and reset at the end. The CMap name test needs no document.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/font_checks.h"
#include "fonts/font_fixtures.h"

using namespace fontfixtures;
using testsupport::ShellQuote;

namespace {

// Points at a list local to the running test. CaptureReport writes through it without a null
// check, so it has to be set before the hook is installed.
std::vector<std::pair<int, int>>* g_findings = nullptr;  // (kind, code)

int CaptureReport(const REPORTREC* record) {
  g_findings->push_back({record->kind, record->code});
  return 1;
}

using Findings = std::vector<std::pair<int, int>>;

constexpr int kPdfA1B = 0x08;
constexpr int kPdfA2B = 0x0D;

// The inputs, each made once into the folder.
void MakeInputs(const testsupport::TempDir& dir) {
  // A Ghostscript subset Type 1C font without its /CharSet.
  testsupport::WriteFileText(dir.File("t1.ps"),
                             "/Times-Roman findfont 24 scalefont setfont 20 40 moveto (Hello) show showpage\n");
  // The prepress settings make Ghostscript embed the standard fonts too, so Times-Roman gets a
  // font program in the output.
  testsupport::CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -o " +
                                                     ShellQuote(dir.File("t1.pdf")) + " " + ShellQuote(dir.File("t1.ps")));
  ASSERT_EQ(made.status, 0) << made.output;
  EditFirstFont(dir.File("t1.pdf"), "del d.CharSet", dir.File("charset.pdf"));
  // A fatal assertion in a called helper leaves only that helper, so without this check the next
  // steps would run on a file that was not made.
  if (::testing::Test::HasFatalFailure()) return;
  // A Ghostscript CIDFontType2 without its /CIDToGIDMap.
  made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + ShellQuote(dir.File("cid.pdf")) + " " +
                          ShellQuote(testsupport::CorpusDir() + "/pdfjs/arial_unicode_ab_cidfont.pdf"));
  ASSERT_EQ(made.status, 0) << made.output;
  EditFirstFont(dir.File("cid.pdf"), "del c.CIDToGIDMap", dir.File("cidtogid.pdf"));
  if (::testing::Test::HasFatalFailure()) return;
  // A mutool CJK font: Type0 with /Encoding /UniJIS-UTF16-H.
  testsupport::WriteFileText(dir.File("cjk.txt"),
                             "%%MediaBox 0 0 200 100\n%%CJKFont F1 ja H serif\nBT /F1 24 Tf 20 40 Td <3042> Tj ET\n");
  made = testsupport::Run("mutool create -o " + ShellQuote(dir.File("cjk.pdf")) + " " + ShellQuote(dir.File("cjk.txt")));
  ASSERT_EQ(made.status, 0) << made.output;
  // The same Type0 font as its own descendant.
  EditFirstFont(dir.File("cjk.pdf"), "f.DescendantFonts=pikepdf.Array([f])", dir.File("selfdescendant.pdf"));
  if (::testing::Test::HasFatalFailure()) return;
  // No check follows because this is the last step; the calling test looks for a fatal failure
  // itself.
  MakeTruncatedFontFile2(dir, dir.File("truncated.pdf"));
}

}  // namespace

// The font checks of page 1's resources under PDFA_1B and PDFA_2B.
TEST(FontChecks, FindingsTable) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  MakeInputs(dir);
  if (HasFatalFailure()) return;
  // Unedited files stand beside edited ones as controls: t1.pdf gives nothing under PDF/A-1b while
  // charset.pdf gives (1, 123), so the finding comes from the deleted key.
  const struct {
    const char* file;
    int profile;
    // Must be written in sorted order without repeats, the form the captured list has when
    // compared.
    Findings findings;
  } cases[] = {
      {"charset.pdf", kPdfA1B, {{1, 123}}},
      {"charset.pdf", kPdfA2B, {}},
      {"t1.pdf", kPdfA1B, {}},
      {"cidtogid.pdf", kPdfA1B, {{1, 134}}},
      {"cidtogid.pdf", kPdfA2B, {{1, 134}}},
      {"cid.pdf", kPdfA2B, {}},
      {"cjk.pdf", kPdfA1B, {{9, 20}}},
      {"cjk.pdf", kPdfA2B, {}},
      {"selfdescendant.pdf", kPdfA1B, {{9, 20}}},  // the descendant is not followed: no recursion
      {"truncated.pdf", kPdfA1B, {{8, 31}}},
      {"truncated.pdf", kPdfA2B, {{8, 31}}},
  };
  Findings findings;
  g_findings = &findings;
  g_hooks.report = CaptureReport;
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.file) + (row.profile == kPdfA1B ? " PDFA_1B" : " PDFA_2B"));
    // Cleared before the open, so a report sent while the file opens would count for this row too.
    findings.clear();
    DOCOWNER owner;
    owner.doc = Open(dir.File(row.file));
    ASSERT_NE(owner.doc, nullptr);
    owner.doc->SetProfileFlags(row.profile);
    PDFOBJ resources = owner.doc->GetPage(0).DictGet(Atom(N_Resources));
    CheckResourceFonts(owner.doc, resources);
    CheckResourceFonts(owner.doc, resources);  // a font is checked again but loaded once
    // std::unique drops only neighbouring repeats, hence the sort. If both calls report (1, 134),
    // the list shrinks from two entries to one and matches the row; how often a finding came is
    // therefore not tested.
    std::sort(findings.begin(), findings.end());
    findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
    EXPECT_EQ(findings, row.findings);
    // The check also changes the document: the input had its /CIDToGIDMap deleted, yet afterwards
    // the descendant font must hold /Identity. Both profiles' rows come through here.
    if (std::string(row.file) == "cidtogid.pdf") {
      // Despite its name this holds the /DescendantFonts array; its first element is the CIDFont.
      // Each may be an indirect reference, so each is resolved before use.
      PDFOBJ font = FirstFont(owner.doc).DictGet(Atom(N_DescendantFonts));
      font.Deref();
      PDFOBJ descendant = font.GetAt(0);
      descendant.Deref();
      EXPECT_TRUE(PDFOBJ::IsName(descendant.DictGet(Atom(N_CIDToGIDMap)), Atom(N_Identity)));
    }
  }
  // The list dies with this test, so neither the hook nor the pointer may outlast it.
  g_hooks.report = nullptr;
  g_findings = nullptr;
}

// Near misses matter here: the UTF16 name counts and the UTF32 one does not. Identity-H must give
// 0 although the PDF standard lists it among the predefined CMaps, so callers have to handle it
// separately.
TEST(FontChecks, PredefinedCMapNames) {
  const struct {
    const char* name;
    int predefined;
  } cases[] = {{"83pv-RKSJ-H", 1}, {"UniJIS-UTF16-H", 1}, {"V", 1}, {"UniKS-UTF16-V", 1},
               {"Identity-H", 0}, {"UniJIS-UTF32-H", 0}, {"WinAnsiEncoding", 0}};
  for (const auto& row : cases) {
    PDFOBJ name;
    name.InitName(PDFNAME::Intern(row.name));
    EXPECT_EQ(IsPredefinedCMapName(name), row.predefined) << row.name;
  }
}

namespace {

// A Type 3 font whose glyph procedure shows text in base-14 Helvetica and in the Type 3 font
// itself, which its own resources hold.
const char* kType3 =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R\n"
    "  /Resources << /Font << /T3 5 0 R >> >> >> endobj\n"
    "4 0 obj << /Length 28 >> stream\nBT /T3 10 Tf 10 10 Td (a) Tj ET\nendstream endobj\n"
    "5 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]\n"
    "  /CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000]\n"
    "  /Resources << /Font << /F1 7 0 R /T3 5 0 R >> >> >> endobj\n"
    "6 0 obj << /Length 60 >> stream\n1000 0 d0 BT /F1 1 Tf (x) Tj ET BT /T3 1 Tf (a) Tj ET\nendstream endobj\n"
    "7 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "trailer << /Root 1 0 R /Size 8 >>\n%%EOF\n";

}  // namespace

// The glyph procedures run with the font's resources; the font met again inside is not checked again.
TEST(FontChecks, Type3GlyphProcedures) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("raw.pdf"), kType3);
  // The raw text has no cross-reference table, so qpdf has to rebuild it and exits nonzero for its
  // warnings. The semicolon lets the test for a non-empty output file decide the status instead.
  testsupport::CommandResult fixed = testsupport::Run("qpdf --object-streams=disable " + ShellQuote(dir.File("raw.pdf")) +
                                                      " " + ShellQuote(dir.File("t3.pdf")) + "; test -s " +
                                                      ShellQuote(dir.File("t3.pdf")));
  ASSERT_EQ(fixed.status, 0) << fixed.output;
  const struct {
    int profile;
    Findings findings;
  } cases[] = {{kPdfA1B, {{8, 35}}}, {kProfileNone, {}}};
  Findings findings;
  g_findings = &findings;
  g_hooks.report = CaptureReport;
  // The function called directly below is also the content checks' callback, so resources met
  // while a glyph procedure runs can lead back into it. The font lists itself as /T3 in its own
  // resources, so this run must also come to an end.
  g_contentChecks.checkResources = CheckResourceFonts;
  for (const auto& row : cases) {
    findings.clear();
    DOCOWNER owner;
    owner.doc = Open(dir.File("t3.pdf"));
    ASSERT_NE(owner.doc, nullptr);
    // The row without a profile leaves the document's flags as the open set them, and must give no
    // finding.
    if (row.profile != kProfileNone) owner.doc->SetProfileFlags(row.profile);
    CheckResourceFonts(owner.doc, owner.doc->GetPage(0).DictGet(Atom(N_Resources)));
    std::sort(findings.begin(), findings.end());
    findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
    EXPECT_EQ(findings, row.findings) << "profile " << row.profile;
  }
  // Reset with the others, so that a later test in this process does not run font checks from
  // content by surprise.
  g_contentChecks.checkResources = nullptr;
  g_hooks.report = nullptr;
  g_findings = nullptr;
}
