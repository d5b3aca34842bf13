// SubsetFonts end to end through the command line tool: CID conversion and TrueType subsetting
// judged by poppler (pdffonts, pdftotext, pdftoppm), qpdf, mutool and fontTools.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"

using testsupport::BinDir;
using testsupport::CommandResult;
using testsupport::ShellQuote;
using testsupport::SourceDir;
using testsupport::TempDir;

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

#define REQUIRE_SUBSET_CHECKERS()                                                                  \
  do {                                                                                             \
    for (const char* tool : {"mutool", "gs", "qpdf", "pdffonts", "pdftotext", "pdftoppm", "ttx"}) \
      ZARVOL_REQUIRE_TOOL(tool);                                                                   \
    ASSERT_EQ(testsupport::Run(std::string(testsupport::kSystemPython) + " -c 'import pikepdf, fontTools'").status, 0) \
        << "pikepdf and fontTools are needed by this test (./test.sh installs them)";             \
    ASSERT_TRUE(testsupport::FileExists(kDejaVuSans)) << "DejaVuSans is missing (./test.sh installs it)"; \
  } while (0)

std::string Output(const std::string& command) {
  CommandResult result = testsupport::Run(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

void BuildFixtures(const TempDir& dir) {
  Output(std::string(testsupport::kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/api/subset_fonts_fixtures.py") +
         " " + ShellQuote(dir.path()));
}

CommandResult Save(const std::string& in, const std::string& out, const std::string& options) {
  return testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " save " + ShellQuote(in) + " " + ShellQuote(out) + " " + options);
}

// pdftotext of one page (0: all).
std::string Text(const std::string& pdf, int page = 0) {
  const std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return Output("pdftotext" + range + " " + ShellQuote(pdf) + " - 2>/dev/null");
}

// A digest per page of the 72 dpi rendering (annotations included): equal digests, equal pixels.
std::string Pixels(const TempDir& dir, const std::string& pdf, int page = 0) {
  const std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  const std::string stem = dir.File("render");
  Output("pdftoppm -r 72" + range + " " + ShellQuote(pdf) + " " + ShellQuote(stem));
  return Output("for f in " + ShellQuote(stem) + "-*.ppm; do md5sum < \"$f\"; done; rm -f " + ShellQuote(stem) + "-*.ppm");
}

struct FONTLINE {
  std::string type;
  std::string uni;
  std::string object;
};

// The rows of pdffonts: type, uni and output object number (name and encoding vary in width).
std::vector<FONTLINE> Fonts(const std::string& pdf) {
  std::istringstream lines(Output("pdffonts " + ShellQuote(pdf)));
  std::vector<FONTLINE> fonts;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    if (row < 2 || line.size() < 60) continue;
    FONTLINE font;
    font.type = line.find("CID TrueType") != std::string::npos ? "CID TrueType"
                : line.find("TrueType") != std::string::npos ? "TrueType"
                                                              : "other";
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string word; words >> word;) columns.push_back(word);
    // The object column is "N G", or "[none]" for a direct font dictionary.
    const bool direct = columns.back() == "[none]";
    font.uni = columns[columns.size() - (direct ? 2 : 3)];
    font.object = direct ? columns.back() : columns[columns.size() - 2];
    fonts.push_back(font);
  }
  return fonts;
}

int64_t FileSize(const std::string& path) { return static_cast<int64_t>(testsupport::ReadFileBytes(path).size()); }

}  // namespace

// Each fixture saved with SubsetFonts reads, renders and checks like its input; the fonts that
// the page walk proves are converted to CID keying and subset.
TEST(SubsetFonts, SavedFilesLookAndReadAlike) {
  REQUIRE_SUBSET_CHECKERS();
  TempDir dir;
  BuildFixtures(dir);
  struct Case {
    const char* file;
    int converted;  // fonts shown as CID TrueType with a ToUnicode map
    bool smaller;
  } cases[] = {
      {"mutool.pdf", 2, true},
      {"ghostscript.pdf", 2, true},  // symbolic fonts without an encoding: Unicode from post names
      {"clip.pdf", 1, true},         // glyphs drawn only in render mode 7
      {"freetext.pdf", 1, true},     // glyphs drawn only by the annotation's appearance
      {"annotations.pdf", 0, false}, // the AcroForm /DR holds the font: left as it is
      {"shared.pdf", 2, true},       // two fonts, one FontFile2: the glyphs of both kept
      {"nosubset.pdf", 1, false},    // fsType 0x0100: converted, the program left whole
      {"direct.pdf", 0, false},      // a direct font stays simple and keeps its whole program
      {"form.pdf", 1, true},         // text inside a form the page draws
      {"undrawn.pdf", 0, false},     // a form never drawn may use any glyph: left as it is
      {"type3.pdf", 0, false},       // Type 3 glyphs show text in the page's font: nothing is subset
      {"cid.pdf", 1, true},          // a CIDFontType2 with an identity CIDToGIDMap: CIDs are glyphs
      {"cidcut.pdf", 1, false},      // its program cut short: the save keeps it as it is
      {"uniname.pdf", 1, true},      // uniXXXX encoding names give their characters' glyphs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = dir.File(c.file);
    const std::string out = dir.File(std::string("subset-") + c.file);
    const std::string plain = dir.File(std::string("plain-") + c.file);
    CommandResult saved = Save(in, out, "SubsetFonts");
    ASSERT_EQ(saved.status, 0) << saved.output;
    ASSERT_EQ(Save(in, plain, "").status, 0);
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(Text(out), Text(in));
    EXPECT_EQ(Pixels(dir, out), Pixels(dir, in));
    if (c.smaller) {
      EXPECT_LT(FileSize(out) * 2, FileSize(plain)) << "subset output not much smaller than a plain save";
    } else {
      EXPECT_GE(FileSize(out) + 1024, FileSize(plain));
    }
    std::vector<FONTLINE> fonts = Fonts(out);
    std::vector<FONTLINE> plainFonts = Fonts(plain);
    ASSERT_EQ(fonts.size(), plainFonts.size());
    int converted = 0;
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].type == "CID TrueType" && fonts[i].uni == "yes") ++converted;
      if (fonts[i].type != "CID TrueType") EXPECT_EQ(fonts[i].type, plainFonts[i].type);
    }
    EXPECT_EQ(converted, c.converted);
  }
}

// The subset program of freetext.pdf: fontTools loads it with every checksum checked, ttx lists
// only the kept tables, the glyphs of the page text and of the appearance (with the components
// of the accented letters) keep their glyf bytes and every other glyph is empty.
TEST(SubsetFonts, ExtractedProgramPassesFontTools) {
  REQUIRE_SUBSET_CHECKERS();
  TempDir dir;
  BuildFixtures(dir);
  const std::string out = dir.File("out.pdf");
  ASSERT_EQ(Save(dir.File("freetext.pdf"), out, "SubsetFonts").status, 0);
  Output("cd " + ShellQuote(dir.path()) + " && mutool extract out.pdf >/dev/null");
  const std::string program = Output("cd " + ShellQuote(dir.path()) + " && ls font-*.ttf");
  ASSERT_FALSE(program.empty());
  const std::string subset = dir.File(program.substr(0, program.find('\n')));
  const std::string glyphs = Output(std::string(testsupport::kSystemPython) +
                                    " -c 'import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
                                    "m = f.getBestCmap(); print(\",\".join(str(f.getGlyphID(m[ord(c)])) for c in sys.argv[2]))' " +
                                    ShellQuote(kDejaVuSans) + " 'HelloQuixotic jumps \xc3\xa9\xc3\x85'");
  CommandResult oracle = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                             ShellQuote(SourceDir() + "/tests/fonts/truetype_subset_oracle.py") + " " +
                             ShellQuote(kDejaVuSans) + " " + ShellQuote(subset) + " " +
                             ShellQuote(glyphs.substr(0, glyphs.find('\n'))));
  ASSERT_EQ(oracle.status, 0) << oracle.output;
  EXPECT_NE(oracle.output.find("ok\n"), std::string::npos) << oracle.output;
  std::string listing = Output("ttx -l " + ShellQuote(subset));
  std::vector<std::string> tags;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 8 && line.compare(0, 4, "    ") == 0 && line[4] != '-' && line.compare(4, 3, "tag") != 0)
      tags.push_back(line.substr(4, 4));
  }
  const std::vector<std::string> kept = {"OS/2", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "prep"};
  EXPECT_EQ(tags, kept) << listing;
}

// SubsetFonts with SplitPages:1: every part reads and renders like its page of the input, and
// each part is far smaller than the input.
TEST(SubsetFonts, SplitPartsExtractLikeTheirPages) {
  REQUIRE_SUBSET_CHECKERS();
  TempDir dir;
  BuildFixtures(dir);
  const std::string in = dir.File("mutool.pdf");
  const std::string base = dir.File("part.pdf");
  CommandResult saved = Save(in, base, "SubsetFonts SplitPages:1");
  ASSERT_EQ(saved.status, 0) << saved.output;
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%04d.pdf", page);
    const std::string part = base + suffix;
    ASSERT_TRUE(testsupport::FileExists(part));
    EXPECT_EQ(Text(part), Text(in, page));
    EXPECT_EQ(Pixels(dir, part), Pixels(dir, in, page));
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(part)).status, 0);
    EXPECT_LT(FileSize(part) * 4, FileSize(in));
  }
}
