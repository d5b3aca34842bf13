// The lossy symbol modes on real text: clean 300 dpi renders of corpus pages and scan-like copies
// of them (scripts/jbig2_scan_pages.py: skew, blur, Gaussian noise, threshold, fixed seed). At
// qualities 50, 80 and 97 every page decodes with jbig2dec, differs from its source in at most 2% of
// the source's black pixels, and is never larger than its generic region; clean text pages stay at
// least three times smaller than the generic region at quality 80.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "jb2_decode_support.h"

namespace {

using jb2test::Pixels;
using testsupport::ShellQuote;

size_t Differing(const Pixels& a, const Pixels& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.rows.size() && i < b.rows.size(); ++i) n += size_t(__builtin_popcount(a.rows[i] ^ b.rows[i]));
  return n;
}

TEST(LossyPages, StayWithinTwoPercentAndNeverPassTheGenericRegion) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  testsupport::TempDir dir;
  const testsupport::CommandResult made =
      testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                       ShellQuote(testsupport::SourceDir() + "/scripts/jbig2_scan_pages.py") + " " +
                       ShellQuote(testsupport::CorpusDir()) + " " + ShellQuote(dir.path()));
  ASSERT_EQ(made.status, 0) << "the page script needs Debian's python3-pil, python3-numpy and python3-scipy:\n"
                            << made.output;
  std::vector<std::string> stems;
  std::istringstream names(made.output);
  for (std::string line; std::getline(names, line);)
    if (!line.empty()) stems.push_back(line);
  ASSERT_GE(stems.size(), 4u);

  for (const std::string& stem : stems) {
    for (const char* kind : {"clean", "scan"}) {
      SCOPED_TRACE(stem + " " + kind);
      const Pixels source = jb2test::FromPbm(testsupport::ReadFileBytes(dir.File(stem + "-" + kind + ".pbm")));
      ASSERT_GT(source.width, 0);
      const size_t generic = jb2test::Encode(dir, source, "--quality 100").size();
      for (int quality : {50, 80, 97}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const std::vector<uint8_t> stream = jb2test::Encode(dir, source, "--quality " + std::to_string(quality));
        const Pixels decoded = jb2test::Jbig2dec(dir, stream);
        ASSERT_EQ(decoded.width, source.width) << "jbig2dec did not decode the stream";
        ASSERT_EQ(decoded.height, source.height);
        EXPECT_LE(double(Differing(decoded, source)), 0.02 * double(source.Black()));
        EXPECT_LE(stream.size(), generic);
        // Text pages (the paper's): symbols pay off well on clean renders.
        if (quality == 80 && std::string(kind) == "clean" && stem.rfind("tracemonkey", 0) == 0) {
          EXPECT_GE(generic, 3 * stream.size());
        }
      }
    }
  }
}

}  // namespace
