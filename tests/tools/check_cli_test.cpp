// zarvol check and pdfa: one line per finding, the summary line with the result, the exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"

using namespace testsupport;

namespace {

TEST(CheckCli, FindingLinesSummaryAndExitStatus) {
  ASSERT_TRUE(HaveTool("gs") && HaveTool("qpdf")) << "gs and qpdf are needed by this test and one is missing";
  char pattern[] = "/tmp/zarvol-check-cli-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string plain = dir + "/plain.pdf";
  const std::string streams = dir + "/xs.pdf";
  ASSERT_EQ(testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -sOutputFile=" + ShellQuote(plain) +
                             " -c '/Helvetica findfont 12 scalefont setfont 72 72 moveto (x) show showpage'")
                .status,
            0);
  ASSERT_EQ(testsupport::Run("qpdf --object-streams=generate --newline-before-endstream " + ShellQuote(plain) + " " + ShellQuote(streams)).status,
            0);
  // Ghostscript writes no line end before some "endobj" and "endstream" keywords (137, 138);
  // qpdf's copy has them.
  const std::string clean = dir + "/clean.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --newline-before-endstream " + ShellQuote(plain) + " " + ShellQuote(clean)).status, 0);
  // The same font with a ToUnicode map that leaves x out: nothing then gives x a Unicode value.
  // (Without /Encoding the program's own encoding would still name it x.)
  const std::string unmapped = dir + "/unmapped.pdf";
  CommandResult edited = testsupport::Run(
      std::string(kSystemPython) + " -c " +
      ShellQuote("import pikepdf,sys\np=pikepdf.open(sys.argv[1])\nfonts=p.pages[0].Resources.Font\n"
                 "for k in list(fonts.keys()): fonts[k].ToUnicode=pikepdf.Stream(p,b'/CIDInit /ProcSet findresource "
                 "begin 12 dict begin begincmap /CMapName /A def /CMapType 2 def 1 begincodespacerange <00> <FF> "
                 "endcodespacerange 1 beginbfchar <41> <0041> endbfchar endcmap CMapName currentdict /CMap "
                 "defineresource pop end end')\np.save(sys.argv[2])") +
      " " + ShellQuote(clean) + " " + ShellQuote(unmapped) + " 2>&1");
  ASSERT_EQ(edited.status, 0) << "pikepdf is needed by this test: " << edited.output;
  const std::string zarvol = ShellQuote(BinDir() + "/zarvol");
  struct Row {
    std::string arguments;
    int status;
    std::string out;
    bool lastLineOnly = false;  // the save verb has no --quiet: its summary line is compared
  };
  // A check says "repairable" for what a save repairs. Ghostscript's gray text has no output intent
  // (194, 125), which the save takes from the installed sRGB, and its packet states no PDF/A
  // identification (90), which the save writes.
  const std::string colour =
      "code 194 (repairable or informational) page 1: DeviceGray is used without an output intent or a default "
      "gray space (/DefaultGray) in page content\n"
      "code 125 (repairable or informational): device colour is used without an output intent\n"
      "code 90 (repairable or informational): the XMP metadata states no PDF/A identification\n";
  const std::string summary235 = "findings: 4 (4 repairable or informational); result: not conforming to PDF/A-1b\n";
  const std::vector<Row> rows = {
      {"check " + ShellQuote(streams) + " --level PDFA_1B", 255,
       "code 235 (repairable or informational): a cross-reference stream, which the profile forbids; written as a "
       "cross-reference table\n" +
           colour + summary235},
      {"check " + ShellQuote(streams) + " --level PDFA_1B --quiet", 255, summary235},
      {"check " + ShellQuote(clean) + " --level PDFA_2B", 255,
       colour + "findings: 3 (3 repairable or informational); result: not conforming to PDF/A-2b\n"},
      {"pdfa " + ShellQuote(streams) + " " + ShellQuote(dir + "/out.pdf") + " --level PDFA_1B --quiet", 0,
       "findings: 4 (4 repaired or informational); result: conforming to PDF/A-1b\n"},
      {"check " + ShellQuote(dir + "/out.pdf") + " --level PDFA_1B", 0, "findings: 0; result: conforming to PDF/A-1b\n"},
      {"save " + ShellQuote(streams) + " " + ShellQuote(dir + "/saved.pdf") + " PDFA_1B", 0,
       "findings: 4 (4 repaired or informational); result: conforming to PDF/A-1b\n", true},
      {"check " + ShellQuote(dir + "/out.pdf") + " --level PDFA_NONE", 0, "findings: 0; result: conforming\n"},
      // Helvetica without a ToUnicode map: WinAnsiEncoding gives the shown text its Unicode values.
      {"pdfa " + ShellQuote(clean) + " " + ShellQuote(dir + "/u.pdf") + " --level PDFA_2U --quiet", 0,
       "findings: 3 (3 repaired or informational); result: conforming to PDF/A-2u\n"},
      // With a ToUnicode map that leaves x out the text has none (146), which PDF/A-2u forbids; the
      // summary says so with the exit status.
      {"pdfa " + ShellQuote(unmapped) + " " + ShellQuote(dir + "/u2.pdf") + " --level PDFA_2U --quiet", 255,
       "findings: 5 (3 repaired or informational; 2 violation, not repaired); result: not conforming to PDF/A-2u\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    CommandResult result = testsupport::Run(zarvol + " " + row.arguments + " 2>/dev/null");
    EXPECT_EQ(result.status, row.status);
    std::string out = result.output;
    if (row.lastLineOnly && out.size() > 1) out = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(out, row.out);
  }
  testsupport::Run("rm -rf " + ShellQuote(dir));
}

}  // namespace
