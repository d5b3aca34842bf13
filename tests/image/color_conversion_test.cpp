// Colour spaces, functions, shadings and inline images converted through the colour driver:
// renderings by mutool against Ghostscript's own gray conversion, pikepdf's view of palettes and
// inline images, and a second conversion that changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "color_convert_driver.h"
#include "common/test_support.h"

namespace {

using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

const char kGsCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // ghostscript
// Mean gray difference from Ghostscript's conversion, in 1/255.
constexpr double kMeanTolerance = 8;

std::string Fixtures() {
  return std::string(testsupport::kSystemPython) + " " +
         ShellQuote(testsupport::SourceDir() + "/tests/image/color_fixtures.py");
}

// The script's output; a failing script fails the test.
std::string Script(const std::string& args) {
  testsupport::CommandResult result = Run(Fixtures() + " " + args);
  EXPECT_EQ(result.status, 0) << args << "\n" << result.output;
  return result.output;
}

void Make(const std::string& name, const std::string& out) { Script("make " + name + " " + ShellQuote(out)); }

void Convert(const std::string& in, const std::string& out, const colordriver::SETTINGS& settings) {
  ASSERT_EQ(colordriver::ConvertAndWrite(in, out, settings), 0) << in;
  testsupport::CommandResult check = Run("qpdf --check " + ShellQuote(out));
  ASSERT_EQ(check.status, 0) << check.output;
}

struct MEASURE {
  int spread = -1;
  double mean = -1;
};

// Our output and Ghostscript's gray conversion of the input, both drawn by mutool.
MEASURE AgainstGhostscript(const std::string& in, const std::string& ours, const TempDir& dir) {
  const std::string reference = dir.File("gsgray.pdf");
  Script("gsgray " + ShellQuote(in) + " " + ShellQuote(reference));
  std::istringstream fields(Script("compare " + ShellQuote(ours) + " " + ShellQuote(reference)));
  MEASURE measure;
  std::string word;
  fields >> word >> measure.spread >> word >> measure.mean;
  return measure;
}

// Resource entry -> its dump.
std::map<std::string, std::string> Entries(const std::string& pdf) {
  std::map<std::string, std::string> entries;
  std::istringstream lines(Script("fingerprint " + ShellQuote(pdf)));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, key;
    fields >> page >> key;
    entries[page + " " + key] = line;
  }
  return entries;
}

TEST(ColorConversion, GrayRenderingsAgreeWithGhostscriptAndConvertOnce) {
  ASSERT_TRUE(testsupport::FileExists(kGsCmykProfile)) << "ghostscript's ICC profiles are not installed";
  const char* fixtures[] = {"indexed_string", "indexed_stream", "separations", "separations_gs",
                            "meshes",         "meshes_cmyk",    "inline_rgb"};
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.File("in.pdf"), once = dir.File("once.pdf"), twice = dir.File("twice.pdf");
    Make(name, in);
    colordriver::SETTINGS settings;
    settings.cmykProfile = kGsCmykProfile;
    Convert(in, once, settings);
    const MEASURE measure = AgainstGhostscript(in, once, dir);
    std::printf("%s: largest R, G, B spread %d, mean gray difference from Ghostscript %.3f / 255\n", name,
                measure.spread, measure.mean);
    EXPECT_EQ(measure.spread, 0) << "R, G and B differ";
    EXPECT_GE(measure.mean, 0);
    EXPECT_LE(measure.mean, kMeanTolerance);
    // Nothing converts twice: spaces, functions and meshes stay as the first conversion left them.
    Convert(once, twice, settings);
    EXPECT_EQ(Entries(once), Entries(twice));
    EXPECT_EQ(Script("content " + ShellQuote(once)), Script("content " + ShellQuote(twice)));
  }
}

TEST(ColorConversion, IndexedPalettesBecomeCalGrayLookups) {
  for (const char* name : {"indexed_string", "indexed_stream"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Make(name, dir.File("in.pdf"));
    colordriver::SETTINGS settings;
    Convert(dir.File("in.pdf"), dir.File("out.pdf"), settings);
    std::istringstream lines(Script("indexed " + ShellQuote(dir.File("out.pdf"))));
    std::string image, base;
    int hival = 0, length = 0, images = 0;
    while (lines >> image >> base >> hival >> length) {
      ++images;
      EXPECT_EQ(base, "CalGray") << image;
      EXPECT_EQ(length, hival + 1) << image;
    }
    EXPECT_EQ(images, 2);
  }
}

TEST(ColorConversion, CmykAlternatesStayWithoutCmykProfile) {
  struct ROW {
    const char* fixture;
    std::vector<std::string> unchanged;  // entries that stay byte-identical
    std::vector<std::string> converted;
  };
  const ROW rows[] = {
      {"separations", {"0 /ColorSpace/CMYK0", "0 /ColorSpace/CMYK2", "0 /ColorSpace/CMYK4", "0 /ColorSpace/NCMYK"},
       {"0 /ColorSpace/RGB0", "0 /ColorSpace/RGB2", "0 /ColorSpace/RGB4", "0 /ColorSpace/NRGB"}},
      {"meshes_cmyk", {"0 /Shading/Sh4", "0 /Shading/Sh5", "0 /Shading/Sh6", "0 /Shading/Sh7"}, {}},
      {"meshes", {}, {"0 /Shading/Sh4", "0 /Shading/Sh5", "0 /Shading/Sh6", "0 /Shading/Sh7"}},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.fixture);
    TempDir dir;
    Make(row.fixture, dir.File("in.pdf"));
    Convert(dir.File("in.pdf"), dir.File("out.pdf"), colordriver::SETTINGS());
    std::map<std::string, std::string> before = Entries(dir.File("in.pdf")), after = Entries(dir.File("out.pdf"));
    for (const std::string& key : row.unchanged) {
      ASSERT_TRUE(before.count(key)) << key;
      EXPECT_EQ(before[key], after[key]) << key;
    }
    for (const std::string& key : row.converted) EXPECT_NE(before[key], after[key]) << key;
  }
}

TEST(ColorConversion, InlineImages) {
  TempDir dir;
  Make("inline_rgb", dir.File("rgb.pdf"));
  Convert(dir.File("rgb.pdf"), dir.File("rgb_gray.pdf"), colordriver::SETTINGS());
  const std::string before = Script("inline " + ShellQuote(dir.File("rgb.pdf")));
  const std::string after = Script("inline " + ShellQuote(dir.File("rgb_gray.pdf")));
  // Both images become W x H bytes, unfiltered (pikepdf counts the line end before EI too); the
  // tokens after each EI are as they were.
  EXPECT_EQ(after,
            "image 16 12 /DeviceGray 8 193\n"
            "tail Q q 1 0 0 1 3 4 cm Q q 50 0 0 50 80 80 cm INLINE Q\n"
            "image 10 10 /DeviceGray 8 101\n"
            "tail Q\n");
  EXPECT_NE(before.find("tail Q q 1 0 0 1 3 4 cm Q q 50 0 0 50 80 80 cm INLINE Q\n"), std::string::npos) << before;

  // A huge image with 20 bytes of data, and a CMYK image in CMYK mode, stay byte-identical.
  struct ROW {
    const char* fixture;
    bool cmyk;
  };
  for (const ROW& row : {ROW{"inline_huge", false}, ROW{"inline_huge", true}, ROW{"inline_cmyk2", true}}) {
    SCOPED_TRACE(row.fixture);
    const std::string in = dir.File(std::string(row.fixture) + ".pdf"), out = dir.File("kept.pdf");
    Make(row.fixture, in);
    colordriver::SETTINGS settings;
    settings.cmyk = row.cmyk;
    settings.cmykProfile = kGsCmykProfile;
    Convert(in, out, settings);
    EXPECT_EQ(Script("content " + ShellQuote(in)), Script("content " + ShellQuote(out)));
  }
}

}  // namespace
