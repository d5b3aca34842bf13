// The plain save runs the page pre-pass over every page; without a profile it must leave every
// page's content as it was and the pages as they render.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/drivers.h"
#include "common/test_support.h"

using namespace testsupport;

namespace {

// Saves the corpus inputs one by one into a fresh temporary directory and gathers each saved pair
// as a tab-joined argument. Where the loop index is a multiple of ten, the first page is also
// rendered before and after, and the two gray images must be equal byte for byte. After the loop a
// single Python run compares the content of all the pairs.
TEST(PlainSavePrePass, ContentBytesAndRenderingKept) {
  ASSERT_TRUE(HaveTool("pdftoppm")) << "pdftoppm is needed by this test and is missing";
  CommandResult probe = testsupport::Run("/usr/bin/python3 -c 'import pikepdf'");
  ASSERT_EQ(probe.status, 0) << "pikepdf is needed by this test and is missing: " << probe.output;
  const std::vector<std::string> inputs = QpdfReadableCorpusFiles();
  ASSERT_FALSE(inputs.empty());
  char pattern[] = "/tmp/zarvol-prepass-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::string pairs;
  int saved = 0;
  int rendered = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string out = dir + "/out" + std::to_string(i) + ".pdf";
    // An input that cannot be saved is passed over, not failed; the totals after the loop keep
    // mass skipping from passing.
    if (SaveDocument(inputs[i].c_str(), out.c_str(), "", nullptr) != 0) continue;
    ++saved;
    pairs += " " + ShellQuote(inputs[i] + "\t" + out);
    // The first page of every tenth file at low resolution, input and output alike.
    if (i % 10 != 0) continue;
    const std::string render = "timeout 20 pdftoppm -q -r 20 -f 1 -l 1 -gray ";
    CommandResult before = testsupport::Run(render + ShellQuote(inputs[i]) + " " + ShellQuote(dir + "/a"));
    CommandResult after = testsupport::Run(render + ShellQuote(out) + " " + ShellQuote(dir + "/b"));
    // If the input itself does not render in 20 seconds there is nothing to compare with.
    if (before.status != 0) continue;
    EXPECT_EQ(after.status, 0) << inputs[i];
    // pdftoppm pads the page number to the width of the page count, hence three names; cmp fails
    // on a missing file.
    CommandResult same = testsupport::Run("cmp -s " + ShellQuote(dir + "/a-1.pgm") + " " + ShellQuote(dir + "/b-1.pgm") +
                                          " || cmp -s " + ShellQuote(dir + "/a-01.pgm") + " " +
                                          ShellQuote(dir + "/b-01.pgm") + " || cmp -s " + ShellQuote(dir + "/a-001.pgm") +
                                          " " + ShellQuote(dir + "/b-001.pgm"));
    EXPECT_EQ(same.status, 0) << inputs[i] << " renders differently";
    // A stale pair left here could satisfy the next comparison.
    testsupport::Run("rm -f " + ShellQuote(dir) + "/a-*.pgm " + ShellQuote(dir) + "/b-*.pgm");
    ++rendered;
  }
  EXPECT_GT(saved, 100);
  EXPECT_GT(rendered, 10);
  CommandResult compared = testsupport::Run("/usr/bin/python3 " + ShellQuote(SourceDir() + "/tests/api/content_identity.py") + pairs);
  EXPECT_EQ(compared.status, 0) << compared.output;
  testsupport::Run("rm -rf " + ShellQuote(dir));
}

}  // namespace
