// `zarvol save IN OUT ConvertToGray` end to end, and the PDF/X-1a repair's CMYK conversion:
// renderings by mutool against Ghostscript's own gray conversion, pikepdf's view of the colour
// operators left, qpdf, pdftotext, and a second conversion that changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "color_pass_support.h"
#include "common/test_support.h"

namespace {

using colorpass::Make;
using colorpass::Script;
using testsupport::ShellQuote;
using testsupport::TempDir;

// Mean gray difference from Ghostscript's conversion, in 1/255.
constexpr double kMeanTolerance = 8;

void RequireCheckers() {
  for (const char* tool : {"gs", "mutool", "qpdf", "pdftotext", "pdfimages", "soffice"}) ZARVOL_REQUIRE_TOOL(tool);
  ASSERT_TRUE(testsupport::FileExists(colorpass::kGsCmykProfile)) << "Ghostscript's ICC profiles are not installed";
}

// A ConvertToGray save (Ghostscript's profiles the host's), checked by qpdf; the exit status.
int SaveGray(const std::string& in, const std::string& out, const TempDir& dir, const std::string& options = "") {
  testsupport::ApartResult saved =
      colorpass::Save(in, out, "ConvertToGray " + options, colorpass::GhostscriptProfiles(dir), dir.File("err.txt"));
  EXPECT_EQ(saved.status, 0) << in << "\n" << saved.out << saved.err;
  testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << out << "\n" << check.output;
  return saved.status;
}

std::string Text(const std::string& pdf) { return testsupport::Run("pdftotext -q " + ShellQuote(pdf) + " -").output; }

TEST(ConvertToGray, GhostscriptAndLibreOfficePagesDrawGray) {
  RequireCheckers();
  // Ghostscript's pages (spot colours, shadings, a form on every page, Type 3 glyphs, an
  // annotation), LibreOffice's (Flate and JPEG images), and the colour-space conversions' own
  // fixtures.
  const char* fixtures[] = {"gs_pages",       "lo_lossless", "lo_jpeg", "indexed_string", "indexed_stream",
                            "separations",    "separations_gs", "meshes", "meshes_cmyk", "inline_rgb"};
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.File("in.pdf"), once = dir.File("once.pdf"), twice = dir.File("twice.pdf");
    Make(name, in);
    const std::string before = Script("operators " + ShellQuote(in));
    ASSERT_EQ(SaveGray(in, once, dir), 0);
    Script("gsgray " + ShellQuote(in) + " " + ShellQuote(dir.File("gs.pdf")));
    std::istringstream fields(Script("compare " + ShellQuote(once) + " " + ShellQuote(dir.File("gs.pdf"))));
    std::string word;
    int spread = -1;
    double mean = -1;
    fields >> word >> spread >> word >> mean;
    std::printf("%s: R, G, B spread %d, largest page mean gray difference from Ghostscript %.3f / 255\n", name, spread,
                mean);
    EXPECT_EQ(spread, 0) << "a page is not neutral";
    EXPECT_GE(mean, 0);
    EXPECT_LE(mean, kMeanTolerance);
    EXPECT_EQ(Script("operators " + ShellQuote(once)), "") << "input had:\n" << before;
    EXPECT_EQ(Text(once), Text(in));
    // A second conversion changes no decoded stream.
    ASSERT_EQ(SaveGray(once, twice, dir), 0);
    EXPECT_EQ(Script("digest " + ShellQuote(twice)), Script("digest " + ShellQuote(once)));
  }
}

TEST(ConvertToGray, ColourFreeStreamsStayAndIndexedInlineImagesDecode) {
  RequireCheckers();
  TempDir dir;
  // Page 1 sets no colour: its content stream keeps its bytes, /Filter and /Length; page 2's changes.
  Make("colour_free", dir.File("free.pdf"));
  ASSERT_EQ(SaveGray(dir.File("free.pdf"), dir.File("free_gray.pdf"), dir), 0);
  auto Streams = [&](const std::string& pdf) {
    std::vector<std::string> lines;
    std::istringstream in(Script("rawcontent " + ShellQuote(pdf)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> before = Streams(dir.File("free.pdf")), after = Streams(dir.File("free_gray.pdf"));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);

  // A Flate Indexed inline image keeps /F and /D over a gray palette, and still decodes.
  Make("indexed_inline", dir.File("indexed.pdf"));
  ASSERT_EQ(SaveGray(dir.File("indexed.pdf"), dir.File("indexed_gray.pdf"), dir), 0);
  testsupport::CommandResult draw = testsupport::Run("mutool draw -q -o " + ShellQuote(dir.File("indexed.png")) + " " +
                                        ShellQuote(dir.File("indexed_gray.pdf")) + " 2>&1");
  EXPECT_EQ(draw.status, 0) << draw.output;
  EXPECT_EQ(draw.output.find("error"), std::string::npos) << draw.output;
  const std::string content = Script("pagetext " + ShellQuote(dir.File("indexed_gray.pdf")));
  EXPECT_NE(content.find("/CS [/I/G 2 <"), std::string::npos) << content;
  EXPECT_NE(content.find("/F /Fl /D [0 255] ID "), std::string::npos) << content;
  EXPECT_EQ(Script("operators " + ShellQuote(dir.File("indexed_gray.pdf"))), "");
}

TEST(ConvertToGray, OneImageOnTwentyPagesIsEncodedOnceAsAskedFor) {
  RequireCheckers();
  TempDir dir;
  Make("image_pages", dir.File("pages.pdf"));
  Make("image_page", dir.File("page.pdf"));
  ASSERT_EQ(SaveGray(dir.File("pages.pdf"), dir.File("pages_gray.pdf"), dir, "GrayImages:JPEG:50"), 0);
  ASSERT_EQ(SaveGray(dir.File("page.pdf"), dir.File("page_gray.pdf"), dir, "GrayImages:JPEG:50"), 0);
  // pdfimages: 20 placements of one gray JPEG object.
  std::istringstream list(testsupport::Run("pdfimages -list " + ShellQuote(dir.File("pages_gray.pdf"))).output);
  std::string line;
  int placements = 0;
  std::set<std::string> objects;
  std::getline(list, line);
  std::getline(list, line);
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
    EXPECT_EQ(color, "gray") << line;
    EXPECT_EQ(enc, "jpeg") << line;
    objects.insert(object);
    ++placements;
  }
  EXPECT_EQ(placements, 20);
  EXPECT_EQ(objects.size(), 1u);
  // Encoded once, for its largest placement: the same bytes as the one-page file that draws the
  // picture only at that size (the JPEG's density is the placement's resolution).
  const std::string image = Script("images " + ShellQuote(dir.File("pages_gray.pdf")));
  EXPECT_EQ(image, Script("images " + ShellQuote(dir.File("page_gray.pdf"))));
  EXPECT_EQ(image.rfind("/DCTDecode ", 0), 0u) << image;
}

TEST(ConvertToGray, ContentRewriterRows) {
  RequireCheckers();
  struct ROW {
    const char* name;
    const char* content;  // a regular expression over the pages' decoded content
    bool unchanged;       // the content is the input's
    bool gray;            // no colour operator left in colour
    const char* err;      // a text the command line prints on standard error, or null
    const char* resources;  // a text of the resources' fingerprint, or null
  };
  const ROW rows[] = {
      {"stroke_then_gray", "^[0-9.]+ G 0\\.5 g 0 0 m 100 100 l S", false, true, nullptr, nullptr},
      {"comments", "^[0-9.]+ g % a comment stays\n10 10 50 50 re f$", false, true, nullptr, nullptr},
      {"no_resources", "^[0-9.]+ g 10 10 50 50 re f$", false, true, "Inserting Resources", "/ColorSpace/DefaultGray"},
      {"not_numbers", "^\\(a\\) 0 0 rg", true, false, nullptr, nullptr},
      // 40 saved states: the last "Q" gives back the ICC RGB space of the first "cs".
      {"deep_states", "Q Q [0-9.]+ g 10 10 50 50 re f$", false, true, nullptr, nullptr},
      // Both pages on one resource dictionary keep one number and the pattern name.
      {"pattern_colour", "^/P0 cs [0-9.]+ /Pat scn 10 10 50 50 re f\n--\n/P0 cs [0-9.]+ /Pat scn", false, true, nullptr,
       "/CalGray"},
      {"leftover", "^[0-9.]+ g 10 10 50 50 re f 0\\.5 0\\.5$", false, true, nullptr, nullptr},
      {"hival_300", "", true, false, nullptr, nullptr},
      {"self_drawing", "^/Fm1 Do [0-9.]+ g", false, true, nullptr, nullptr},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    Script(std::string("row ") + row.name + " " + ShellQuote(in));
    testsupport::ApartResult saved =
        colorpass::Save(in, out, "ConvertToGray", colorpass::GhostscriptProfiles(dir), dir.File("err.txt"));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    const std::string content = Script("pagetext " + ShellQuote(out));
    if (row.unchanged) {
      EXPECT_EQ(content, Script("pagetext " + ShellQuote(in)));
    }
    EXPECT_TRUE(std::regex_search(content, std::regex(row.content))) << content;
    const std::string faults = Script("operators " + ShellQuote(out));
    EXPECT_EQ(faults.empty(), row.gray) << faults;
    if (row.err) {
      EXPECT_NE(saved.err.find(row.err), std::string::npos) << saved.err;
    }
    if (row.resources) {
      const std::string resources = Script("fingerprint " + ShellQuote(out));
      EXPECT_NE(resources.find(row.resources), std::string::npos) << resources;
    }
  }
}

TEST(ConvertToGray, PdfX1aRepairConvertsToTheIntentsCmykOnlyWithACmykProfile) {
  RequireCheckers();
  TempDir dir;
  const std::string in = dir.File("in.pdf");
  Make("gs_pages", in);
  // With Ghostscript's CMYK as the host's, the repair's intent carries it: RGB content becomes
  // CMYK, CMYK content stays, images have four components, and the copy checks clean of colour.
  const std::string out = dir.File("x1a.pdf");
  colorpass::Save(in, out, "PDFX_1A", colorpass::GhostscriptProfiles(dir), dir.File("err.txt"));
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  const std::string content = Script("pagetext " + ShellQuote(out));
  EXPECT_EQ(content.find(" rg\n"), std::string::npos) << content;
  EXPECT_NE(content.find("0.100098 0.699219 0.199951 0.0499878 k\n"), std::string::npos) << content;
  EXPECT_TRUE(std::regex_search(content, std::regex("\n[0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+ k\nq\n10 0 0 10 0 0 cm BT")))
      << content;
  const std::string images = testsupport::Run("pdfimages -list " + ShellQuote(out)).output;
  EXPECT_NE(images.find(" cmyk "), std::string::npos) << images;
  EXPECT_EQ(images.find(" rgb "), std::string::npos) << images;
  const std::string check = testsupport::Run(colorpass::Zarvol() + " check " + ShellQuote(out) + " --level PDFX_1A --profiles " +
                                ShellQuote(colorpass::GhostscriptProfiles(dir)) + " 2>&1")
                                .output;
  EXPECT_EQ(check.find("DeviceRGB"), std::string::npos) << check;

  // Without a CMYK profile no intent can be had: the content stays, and the findings stay errors.
  const std::string none = dir.File("none");
  testsupport::Run("mkdir -p " + ShellQuote(none));
  testsupport::ApartResult saved = colorpass::Save(in, dir.File("x1a_none.pdf"), "PDFX_1A", none, dir.File("err.txt"));
  EXPECT_NE(saved.status, 0);
  EXPECT_NE(saved.out.find("DeviceRGB is used, which PDF/X forbids"), std::string::npos) << saved.out;
  EXPECT_EQ(Script("pagetext " + ShellQuote(dir.File("x1a_none.pdf"))), Script("pagetext " + ShellQuote(in)));
}

}  // namespace
