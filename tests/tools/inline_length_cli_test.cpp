// The inline-image length pass of PDF 2.0 through the command line: finding 428 for every
// inline image without /L (pikepdf counts them), /L equal to the data after a PDF20 save (the
// script's own scan), the pages drawn as before, and nothing re-stored where the lengths are
// right, Flate data that holds "EI" included.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "color_pass_support.h"
#include "common/test_support.h"

namespace {

using colorpass::Script;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string Check(const std::string& pdf) {
  return Run(colorpass::Zarvol() + " check " + ShellQuote(pdf) + " --level PDF20 2>/dev/null").output;
}

void SavePdf20(const std::string& in, const std::string& out, const TempDir& dir) {
  colorpass::Save(in, out, "PDF20", colorpass::GhostscriptProfiles(dir), dir.File("err.txt"));
  testsupport::CommandResult check = Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << check.output;
}

// Every page drawn by pdftoppm, as one text of the PPM files' bytes.
std::string Pixels(const std::string& pdf, const TempDir& dir) {
  const std::string prefix = dir.File("px");
  Run("rm -f " + ShellQuote(prefix) + "* && pdftoppm -r 50 " + ShellQuote(pdf) + " " + ShellQuote(prefix));
  return Run("cat " + ShellQuote(prefix) + "*.ppm").output;
}

TEST(InlineImageLengths, GhostscriptImagesCountedAndGivenTheirLengths) {
  for (const char* tool : {"gs", "qpdf", "pdftoppm"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf"), again = dir.File("again.pdf");
  colorpass::Make("gs_inline", in);
  const std::string before = Script("lengths " + ShellQuote(in));
  const int images = Count(before, "L none");
  ASSERT_EQ(images, Count(before, "\n"));
  ASSERT_GE(images, 8);
  // pikepdf's count of the inline images.
  EXPECT_EQ(Count("\n" + Script("inline " + ShellQuote(in)), "\nimage "), images);
  const std::string findings = Check(in);
  EXPECT_EQ(Count(findings, "code 428 "), images) << findings;
  EXPECT_EQ(Count(findings, "code 429 "), 0) << findings;

  SavePdf20(in, out, dir);
  const std::string after = Script("lengths " + ShellQuote(out));
  EXPECT_EQ(Count(after, " ok\n"), images) << after;
  EXPECT_EQ(Pixels(out, dir), Pixels(in, dir));
  const std::string recheck = Check(out);
  EXPECT_EQ(Count(recheck, "code 428 ") + Count(recheck, "code 429 "), 0) << recheck;
  // Right lengths are stored as they are.
  SavePdf20(out, again, dir);
  EXPECT_EQ(Script("rawcontent " + ShellQuote(again)), Script("rawcontent " + ShellQuote(out)));
}

TEST(InlineImageLengths, RowsOfStatedAndFoundLengths) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  struct ROW {
    const char* name;
    const char* finding;  // "code 428 ", "code 429 " or "" for none
    const char* lengths;  // the script's scan after the save
    bool restored;        // the content stream is stored again
  };
  const ROW rows[] = {
      {"no_length", "code 428 ", "L 4 ok\n", true},
      {"right_length", "", "L 4 ok\n", false},
      {"short_length", "code 429 ", "L 4 ok\n", true},
      {"whitespace_before_EI", "", "L 4 ok\n", false},
      // Stored Flate data holding "EI ": a right /L stays, and a missing one is the data's length.
      {"flate_EI_right", "", nullptr, false},
      {"flate_EI_none", "code 428 ", nullptr, true},
  };
  TempDir rightDir;
  Script("lengthrow flate_EI_right " + ShellQuote(rightDir.File("right.pdf")));
  const std::string flateLength = Script("lengths " + ShellQuote(rightDir.File("right.pdf")));
  ASSERT_TRUE(std::regex_match(flateLength, std::regex("L [0-9]+ ok\n"))) << flateLength;
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    Script(std::string("lengthrow ") + row.name + " " + ShellQuote(in));
    const std::string findings = Check(in);
    EXPECT_EQ(Count(findings, "code 428 ") + Count(findings, "code 429 "), *row.finding ? 1 : 0) << findings;
    if (*row.finding) {
      EXPECT_EQ(Count(findings, row.finding), 1) << findings;
    }
    SavePdf20(in, out, dir);
    EXPECT_EQ(Script("lengths " + ShellQuote(out)), row.lengths ? row.lengths : flateLength);
    EXPECT_EQ(Script("rawcontent " + ShellQuote(out)) != Script("rawcontent " + ShellQuote(in)), row.restored);
  }
}

}  // namespace
