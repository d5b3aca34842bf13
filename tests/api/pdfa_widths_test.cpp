// A PDF/A save makes /Widths agree with the embedded program: checked with pikepdf and fontTools.
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"

using namespace testsupport;


namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets every /Widths entry of F1 to 111.
constexpr const char* kAlterWidths =
    "import pikepdf,sys\n"
    "p=pikepdf.open(sys.argv[1]); f=p.pages[0].Resources.Font.F1\n"
    "f.Widths=pikepdf.Array([111]*len(f.Widths)); p.save(sys.argv[2])\n";

// Prints one line per shown character whose width differs from the program's advance, then "checked".
constexpr const char* kCompareWidths =
    "import pikepdf,sys\n"
    "from fontTools.ttLib import TTFont\n"
    "p=pikepdf.open(sys.argv[1]); f=p.pages[0].Resources.Font.F1\n"
    "fc=int(f.FirstChar); w=[int(x) for x in f.Widths]\n"
    "t=TTFont(sys.argv[2]); cm=t.getBestCmap(); upm=t['head'].unitsPerEm\n"
    "for ch in sorted(set(sys.argv[3])):\n"
    "  want=round(t['hmtx'][cm[ord(ch)]][0]*1000/upm)\n"
    "  if w[ord(ch)-fc]!=want: print(repr(ch), w[ord(ch)-fc], want)\n"
    "print('checked')\n";

}  // namespace

TEST(PdfaWidths, AlteredWidthsTakeTheProgramAdvances) {
  ZARVOL_REQUIRE_TOOL("mutool");
  ASSERT_TRUE(FileExists(kDejaVuSans)) << "font " << kDejaVuSans << " is missing (./test.sh installs it)";
  ASSERT_EQ(testsupport::Run(std::string(kSystemPython) + " -c 'import pikepdf, fontTools'").status, 0)
      << "pikepdf and fontTools are needed (./test.sh installs them)";
  TempDir dir;
  const std::string text = "Hello widths";
  WriteFileText(dir.File("page.txt"), std::string("%%Font F1 ") + kDejaVuSans + "\nBT /F1 24 Tf 50 700 Td (" + text +
                                          ") Tj ET\n");
  WriteFileText(dir.File("alter.py"), kAlterWidths);
  WriteFileText(dir.File("compare.py"), kCompareWidths);
  ASSERT_EQ(testsupport::Run("mutool create -o " + ShellQuote(dir.File("in.pdf")) + " " + ShellQuote(dir.File("page.txt"))).status,
            0);
  CommandResult altered = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(dir.File("alter.py")) + " " +
                              ShellQuote(dir.File("in.pdf")) + " " + ShellQuote(dir.File("alt.pdf")));
  ASSERT_EQ(altered.status, 0) << altered.output;
  CommandResult before = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(dir.File("compare.py")) + " " +
                             ShellQuote(dir.File("alt.pdf")) + " " + kDejaVuSans + " '" + text + "'");
  ASSERT_EQ(before.status, 0) << before.output;
  ASSERT_NE(before.output, "checked\n") << "the fixture's widths were not altered";
  CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(dir.File("alt.pdf")) + " " +
                            ShellQuote(dir.File("out.pdf")) + " --level PDFA_2B");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(dir.File("out.pdf"))).status, 0);
  CommandResult after = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(dir.File("compare.py")) + " " +
                            ShellQuote(dir.File("out.pdf")) + " " + kDejaVuSans + " '" + text + "'");
  EXPECT_EQ(after.output, "checked\n");
}

// A Type0 font over a CIDFontType0 with a name-keyed CFF program (tests/api/cid_cff_fixtures.py),
// its /W right for the glyphs viewers draw. The save must keep /W equal to those glyphs' advances
// (fontTools) and the page must render as the input does (pdftoppm).
struct NameKeyedCidCase {
  const char* kind;  // otf: FontFile3 /OpenType; cff: /CIDFontType0C
  const char* map;   // stream: a permuting /CIDToGIDMap; none: CIDs are glyph indices
};

TEST(PdfaWidths, NameKeyedCidFontKeepsTheDrawnGlyphsWidths) {
  for (const char* tool : {"pdftoppm", "qpdf"})
    if (!HaveTool(tool)) FAIL() << "required checker '" << tool << "' is not installed (./test.sh installs it)";
  ASSERT_EQ(testsupport::Run(std::string(kSystemPython) + " -c 'import pikepdf, fontTools, PIL'").status, 0)
      << "pikepdf, fontTools and PIL are needed (./test.sh installs them)";
  const std::string script = std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/api/cid_cff_fixtures.py");
  // With a map, an OpenType program is drawn through it by poppler and MuPDF alike; a bare CFF
  // is drawn through it by MuPDF only, so its /W stays as it was.
  const NameKeyedCidCase cases[] = {{"otf", "stream"}, {"otf", "none"}, {"cff", "stream"}, {"cff", "none"}};
  for (const NameKeyedCidCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.map);
    TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    CommandResult made = testsupport::Run(script + " make " + ShellQuote(in) + " " + c.kind + " " + c.map);
    ASSERT_EQ(made.status, 0) << made.output;
    CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) + " " +
                                           ShellQuote(out) + " --level PDFA_2B");
    ASSERT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    // Lines "<cid> <width in /W> <advance of the drawn glyph>".
    CommandResult widths = testsupport::Run(script + " widths " + ShellQuote(out));
    ASSERT_EQ(widths.status, 0) << widths.output;
    int lines = 0;
    std::istringstream text(widths.output);
    for (int cid = 0, width = 0, advance = 0; text >> cid >> width >> advance; ++lines)
      EXPECT_EQ(width, advance) << "CID " << cid;
    EXPECT_EQ(lines, 4) << widths.output;
    for (const char* name : {"in", "out"})
      ASSERT_EQ(testsupport::Run("pdftoppm -r 72 -gray -png -singlefile " + ShellQuote(dir.File(std::string(name) + ".pdf")) +
                                 " " + ShellQuote(dir.File(name))).status,
                0);
    CommandResult pixels = testsupport::Run(script + " pixels " + ShellQuote(dir.File("out.png")) + " " +
                                            ShellQuote(dir.File("in.png")));
    int changed = -1, dark = -1;
    ASSERT_EQ(std::sscanf(pixels.output.c_str(), "%d %d", &changed, &dark), 2) << pixels.output;
    EXPECT_GT(dark, 300) << "no glyphs rendered";
    EXPECT_EQ(changed, 0);
  }
}
