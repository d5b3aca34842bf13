// The font passes on files where a pass could cut what the page walk cannot prove, and on hostile
// fonts: each fixture (mutool create, changed with pikepdf) saved with SubsetFonts and as PDF/A-1b
// and PDF/A-2b through the command line, judged by pdftotext, pdftoppm, pdffonts and pikepdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::CommandResult;
using testsupport::ShellQuote;
using testsupport::TempDir;

constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

#define REQUIRE_FAULT_CHECKERS()                                                                      \
  do {                                                                                                \
    for (const char* tool : {"mutool", "pdftotext", "pdftoppm", "pdffonts"}) ZARVOL_REQUIRE_TOOL(tool);  \
    ASSERT_EQ(testsupport::Run(std::string(testsupport::kSystemPython) + " -c 'import pikepdf, fontTools'").status, 0) \
        << "pikepdf and fontTools are needed by this test (./test.sh installs them)";                 \
    ASSERT_TRUE(testsupport::FileExists(kDroid)) << kDroid << " is missing (./test.sh installs fonts-droid-fallback)"; \
    ASSERT_TRUE(testsupport::FileExists(std::string(kDejaVuDir) + "/DejaVuSans.ttf")) << "DejaVu fonts are missing"; \
  } while (0)

std::string Fixtures() { return testsupport::SourceDir() + "/tests/fonts/font_faults_fixtures.py"; }

std::string Output(const std::string& command) {
  CommandResult result = testsupport::Run(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

std::string Helper(const std::string& arguments) {
  return Output(std::string(testsupport::kSystemPython) + " " + ShellQuote(Fixtures()) + " " + arguments);
}

// The folders --fonts names: an empty one, Droid's, and Debian's DejaVu folder.
struct FOLDERS {
  std::string empty, droid;
};

// A save as the row asks: "SubsetFonts" through `zarvol save`, a level through `zarvol pdfa`
// with --fonts. The exit status.
int Save(const std::string& in, const std::string& out, const std::string& mode, const std::string& fonts) {
  const std::string zarvol = ShellQuote(testsupport::BinDir() + "/zarvol");
  const std::string command = mode == "SubsetFonts"
                                  ? zarvol + " save " + ShellQuote(in) + " " + ShellQuote(out) + " SubsetFonts"
                                  : zarvol + " pdfa " + ShellQuote(in) + " " + ShellQuote(out) + " --level " + mode +
                                        " --fonts " + ShellQuote(fonts);
  return testsupport::Run("timeout 120 " + command + " >/dev/null 2>&1").status;
}

std::string Text(const std::string& pdf) { return Output("pdftotext " + ShellQuote(pdf) + " - 2>/dev/null"); }

// A digest per page of the 72 dpi rendering: equal digests, equal pixels.
std::string Pixels(const TempDir& dir, const std::string& pdf) {
  const std::string stem = dir.File("render");
  Output("pdftoppm -r 72 " + ShellQuote(pdf) + " " + ShellQuote(stem) + " 2>/dev/null");
  return Output("for f in " + ShellQuote(stem) + "-*.ppm; do md5sum < \"$f\"; done; rm -f " + ShellQuote(stem) + "-*.ppm");
}

int64_t FileSize(const std::string& path) { return static_cast<int64_t>(testsupport::ReadFileBytes(path).size()); }

struct FAULTROW {
  const char* file;
  const char* mode;       // "SubsetFonts", "PDFA_1B", "PDFA_2B"
  const char* fonts;      // --fonts folder: "empty", "droid" or "dejavu"
  const char* fault;      // what went wrong before
  const char* changes;    // null: text and pixels as the input's; else why the profile changes the page
};

const FAULTROW kRows[] = {
    {"inherit.pdf", "SubsetFonts", "empty", "a form drawn again in another font was replayed: its text became .notdef", nullptr},
    {"inherit.pdf", "PDFA_1B", "empty", "the same under PDF/A-1 (the form memo is on under every profile)", nullptr},
    {"inherit.pdf", "PDFA_2B", "empty", "the same under PDF/A-2", nullptr},
    {"smask.pdf", "SubsetFonts", "empty", "a soft-mask group's text was not walked and became .notdef", nullptr},
    {"smask.pdf", "PDFA_1B", "empty", "", "PDF/A-1 removes the soft mask, and with it the group's text"},
    {"smask.pdf", "PDFA_2B", "empty", "the group's text under PDF/A-2", nullptr},
    {"cjk.pdf", "SubsetFonts", "droid", "nothing to subset: a CID font without a program", nullptr},
    {"cjk.pdf", "PDFA_1B", "droid", "the CMap subset kept only page codes: the appearance's CJK text became .notdef", nullptr},
    {"cjk.pdf", "PDFA_2B", "droid", "the appearance walked under every profile", nullptr},
    {"cjk.pdf", "PDFA_1B", "dejavu", "a substitute without any of the font's glyphs was embedded: every glyph .notdef", nullptr},
    {"uni.pdf", "SubsetFonts", "empty", "uniXXXX /Differences names gave no glyph", nullptr},
    {"uni.pdf", "PDFA_1B", "empty", "CID conversion under a profile drew uniXXXX codes as glyph 0 (\"llo\")", nullptr},
    {"uni.pdf", "PDFA_2B", "empty", "the same under PDF/A-2", nullptr},
    {"missingwidth.pdf", "SubsetFonts", "empty", "CID conversion wrote /W ignoring /LastChar and /MissingWidth", nullptr},
    {"missingwidth.pdf", "PDFA_1B", "empty", "", "the profile makes the widths of e, l and o (MissingWidth 900) the program's"},
    {"missingwidth.pdf", "PDFA_2B", "empty", "", "the profile makes the widths of e, l and o (MissingWidth 900) the program's"},
    {"widths.pdf", "SubsetFonts", "empty", "codes below /FirstChar and past /LastChar read three ways", nullptr},
    {"widths.pdf", "PDFA_1B", "empty", "width fixing grew /Widths with widths no reader gave", nullptr},
    {"widths.pdf", "PDFA_2B", "empty", "the same under PDF/A-2", nullptr},
};

// Every row: the save ends in a code, never a crash or a hang, and where nothing says otherwise
// the output extracts and renders as the input.
TEST(FontFaults, SavesKeepEveryGlyph) {
  REQUIRE_FAULT_CHECKERS();
  TempDir dir;
  Helper(ShellQuote(dir.path()));
  const FOLDERS folders{dir.File("empty"), dir.File("droid")};
  Output("mkdir -p " + ShellQuote(folders.empty) + " " + ShellQuote(folders.droid) + " && ln -s " + ShellQuote(kDroid) + " " +
         ShellQuote(folders.droid));
  for (const FAULTROW& row : kRows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.mode + " --fonts " + row.fonts + ": " + row.fault);
    const std::string in = dir.File(row.file);
    const std::string out = dir.File("out.pdf");
    std::remove(out.c_str());
    const std::string fonts = std::string(row.fonts) == "droid" ? folders.droid
                              : std::string(row.fonts) == "dejavu" ? kDejaVuDir
                                                                   : folders.empty;
    const int status = Save(in, out, row.mode, fonts);
    ASSERT_TRUE(status == 0 || status == 255) << "exit status " << status;
    ASSERT_TRUE(testsupport::FileExists(out));
    if (row.changes) continue;
    EXPECT_EQ(Text(out), Text(in));
    EXPECT_EQ(Pixels(dir, out), Pixels(dir, in));
  }
}

// The CJK font with only DejaVu to substitute: not embedded (finding 34), so the save does not
// conform, and the font stays as the input had it.
TEST(FontFaults, SubstituteWithoutTheShownGlyphsIsRefused) {
  REQUIRE_FAULT_CHECKERS();
  TempDir dir;
  Helper(ShellQuote(dir.path()));
  const std::string out = dir.File("out.pdf");
  const CommandResult saved = testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " pdfa " +
                                               ShellQuote(dir.File("cjk.pdf")) + " " + ShellQuote(out) +
                                               " --level PDFA_1B --fonts " + kDejaVuDir + " 2>&1");
  EXPECT_EQ(saved.status, 255) << saved.output;
  EXPECT_NE(saved.output.find("code 34 "), std::string::npos) << saved.output;
  const std::string fonts = Output("pdffonts " + ShellQuote(out));
  EXPECT_NE(fonts.find("Mincho"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
}

// Hostile programs and dictionaries: loca ranges that overlap (every glyph the whole glyf) and a
// /FirstChar of 30,000,000. The rebuilt glyf is no larger than the source's, /Widths keeps at
// most 256 entries, and no output is larger than its input plus a few kilobytes of profile
// additions; each save takes seconds at most.
TEST(FontFaults, HostileFontsStayBounded) {
  REQUIRE_FAULT_CHECKERS();
  TempDir dir;
  Helper(ShellQuote(dir.path()));
  const std::string empty = dir.File("empty");
  Output("mkdir -p " + ShellQuote(empty));
  constexpr int64_t kProfileAdditions = 16384;
  const int64_t sourceGlyf = std::stoll(Helper("glyf_length " + ShellQuote(dir.File("loca.pdf"))));
  ASSERT_GT(sourceGlyf, 0);
  for (const char* mode : {"SubsetFonts", "PDFA_1B", "PDFA_2B"}) {
    SCOPED_TRACE(mode);
    for (const char* file : {"loca.pdf", "firstchar.pdf"}) {
      SCOPED_TRACE(file);
      const std::string in = dir.File(file);
      const std::string out = dir.File("out.pdf");
      std::remove(out.c_str());
      const int status = Save(in, out, mode, empty);
      ASSERT_TRUE(status == 0 || status == 255) << "exit status " << status;
      EXPECT_LE(FileSize(out), FileSize(in) + kProfileAdditions);
      if (std::string(file) == "loca.pdf") {
        EXPECT_LE(std::stoll(Helper("glyf_length " + ShellQuote(out))), sourceGlyf);
      } else {
        EXPECT_LE(std::stoi(Helper("widths_count " + ShellQuote(out))), 256);
      }
    }
  }
}

// Widths the program cannot be taken for: issue1905's embedded Type 1 fonts (Vegur) give every
// glyph an advance of 1000. Its PDF/A-2b output keeps the input's /Widths (the headings keep
// their layout), and the save does not call the file conforming.
TEST(FontFaults, PlaceholderProgramWidthsAreKept) {
  REQUIRE_FAULT_CHECKERS();
  TempDir dir;
  const std::string in = testsupport::CorpusDir() + "/pdfjs/issue1905.pdf";
  ASSERT_TRUE(testsupport::FileExists(in)) << in;
  const std::string out = dir.File("out.pdf");
  const CommandResult saved = testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) +
                                               " " + ShellQuote(out) + " --level PDFA_2B 2>&1");
  EXPECT_EQ(saved.status, 255) << saved.output;
  EXPECT_EQ(Helper("same_widths " + ShellQuote(in) + " " + ShellQuote(out)), "same\n");
}

// --fonts with Debian's DejaVu folder: fontconfig's aliases give DejaVuSans for Helvetica and
// DejaVuSerif for Times-Roman, never the math face.
TEST(FontFaults, FontsFolderRanksByAlias) {
  REQUIRE_FAULT_CHECKERS();
  TempDir dir;
  Helper(ShellQuote(dir.path()));
  const std::string out = dir.File("out.pdf");
  ASSERT_EQ(Save(dir.File("base14.pdf"), out, "PDFA_2B", kDejaVuDir), 0);
  const std::string fonts = Output("pdffonts " + ShellQuote(out));
  std::vector<std::string> names;
  for (size_t at = fonts.find("\n-"); (at = fonts.find('\n', at + 1)) != std::string::npos && at + 1 < fonts.size();)
    names.push_back(fonts.substr(at + 1, fonts.find(' ', at + 1) - at - 1));
  EXPECT_EQ(names, (std::vector<std::string>{"DejaVuSans", "DejaVuSerif"})) << fonts;
}

}  // namespace
