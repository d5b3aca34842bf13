// A sample of the shared corpus through `zarvol pdfa` at PDFA_1B, PDFA_2B and PDFA_2U, judged by
// tests/tools/pdfa_sweep.py (the whole corpus is the script's own run): no save crashes or hangs,
// a save that returns 0 writes a file whose check at that level finds nothing, in which qpdf finds
// no error the input does not have, and to which the shared PDF/A lint objects nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;

// Every 31st corpus file (about 60 of 1844); the sanitizer tree takes every eighth of those.
constexpr int kEvery = testsupport::kSanitizerTree ? 31 * 8 : 31;

// Files whose saves once returned 0 while a check of the output failed: values only the lexer
// judges (an integer beyond 32 bits, a name that is no UTF-8), and a page tree that loops. Then
// files whose saves of 0 the lint objected to: fonts selected with no glyph shown, Info and XMP
// dates of one instant at two offsets, a JavaScript action as the page tree, a grey set in an
// appearance and CMYK set under an RGB intent without painting.
const char* const kNamed[] = {"pdfjs/issue3928.pdf",
                              "pdfjs/issue5010.pdf",
                              "qpdf/qpdf_qtest_qpdf_good13.pdf",
                              "pdfjs/Pages-tree-refs.pdf",
                              "pdfjs/basicapi.pdf",
                              "qpdf/qpdf_qtest_qpdf_default-da-q.pdf",
                              "pdfjs/issue18036.pdf",
                              "pdfjs/issue15590.pdf",
                              "pdfjs/doc_actions.pdf",
                              "verapdf/TWG test files/TWG test suite A011-A015-pdfa1-fail-a.pdf"};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

TEST(PdfaSweep, SampledCorpusSavesAgreeWithTheirChecks) {
  for (const char* tool : {"qpdf", "pdftoppm"}) ZARVOL_REQUIRE_TOOL(tool);
  const std::string lint = testsupport::CorpusDir() + "/../tools/pdfa_lint.py";
  const std::string corpus = testsupport::CorpusDir();
  ASSERT_TRUE(testsupport::FileExists(lint)) << "the PDF/A lint is missing at " << lint;
  std::string named;
  for (const char* file : kNamed) {
    ASSERT_TRUE(testsupport::FileExists(corpus + "/" + file)) << file;
    named += " " + ShellQuote(corpus + "/" + file);
  }
  const testsupport::CommandResult sweep = testsupport::Run(
      std::string(testsupport::kSystemPython) + " " +
      ShellQuote(testsupport::SourceDir() + "/tests/tools/pdfa_sweep.py") + " " +
      ShellQuote(testsupport::BinDir() + "/zarvol") + " " + ShellQuote(lint) + " PDFA_1B,PDFA_2B,PDFA_2U --jobs 4 --every " +
      std::to_string(kEvery) + named + " " + ShellQuote(corpus + "/qpdf") + " " + ShellQuote(corpus + "/pdfjs") + " " +
      ShellQuote(corpus + "/verapdf") + " 2>&1");
  ASSERT_EQ(sweep.status, 0) << sweep.output;
  std::istringstream lines(sweep.output);
  int rows = 0, saved = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty() || f[0] != "row") continue;
    ASSERT_EQ(f.size(), 10u) << line;
    ++rows;
    SCOPED_TRACE(f[1] + " at " + f[2]);
    const int save = std::stoi(f[3]);
    // A negative status is a signal; 124 is the sweep's time limit.
    EXPECT_TRUE(save >= 0 && save != 124) << "save status " << save;
    if (save != 0) continue;
    ++saved;
    EXPECT_EQ(f[4], "0") << "the check of the output finds " << f[9];
    // Errors qpdf finds in the output are the input's own (content streams that no filter
    // decodes are kept as they are).
    if (f[5] == "2") {
      EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(f[1]) + " >/dev/null 2>&1").status, 2)
          << "qpdf --check finds errors in the output and none in the input";
    }
    // The output states its identification and breaks no rule the independent lint knows.
    EXPECT_EQ(f[8], "-") << "the PDF/A lint objects: " << f[8];
  }
  EXPECT_GT(rows, 0) << sweep.output;
  std::printf("%d saves, %d returned 0\n%s", rows, saved, sweep.output.substr(sweep.output.find("\nlevel ") + 1).c_str());
}

}  // namespace
