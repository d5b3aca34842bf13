// `zarvol save IN OUT XRef CompressObjects ZIPstreams` on the largest files of the qpdf corpus,
// against `qpdf --object-streams=generate` (which compresses unfiltered streams by default): the
// output passes qpdf --check and renders as before, every unfiltered stream that Flate shortens by
// more than 20 bytes is Flate-coded (the XMP packet stays plain), and the stream data is no larger
// than qpdf's. Whole-file sizes are printed: pages and the catalog are never packed into object
// streams by our writer, so a file may come out a little larger than qpdf's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;

constexpr size_t kLargestFiles = 10;

int64_t SizeOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}

TEST(ZipStreamsCli, LargestCorpusFilesAgainstQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  std::vector<std::pair<int64_t, std::string>> files;
  for (const std::string& path : testsupport::QpdfReadableCorpusFiles()) files.push_back({SizeOf(path), path});
  std::sort(files.rbegin(), files.rend());
  ASSERT_GE(files.size(), kLargestFiles);
  files.resize(kLargestFiles);
  testsupport::TempDir dir;
  const std::string checker = testsupport::SourceDir() + "/tests/tools/zip_streams_check.py";
  for (const auto& [size, in] : files) {
    SCOPED_TRACE(in);
    const std::string ours = dir.File("ours.pdf");
    const std::string theirs = dir.File("qpdf.pdf");
    testsupport::CommandResult saved = testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " save " +
                                                        ShellQuote(in) + " " + ShellQuote(ours) +
                                                        " XRef CompressObjects ZIPstreams");
    ASSERT_EQ(saved.status, 0) << saved.output;
    testsupport::Run("qpdf --object-streams=generate " + ShellQuote(in) + " " + ShellQuote(theirs));
    testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(ours));
    EXPECT_EQ(check.status, 0) << check.output;
    testsupport::CommandResult compared =
        testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(checker) + " " + ShellQuote(ours) +
                         " " + ShellQuote(theirs));
    EXPECT_EQ(compared.status, 0) << compared.output;
    const std::string render = "pdftoppm -q -r 20 -gray -f 1 -l 1 -singlefile ";
    testsupport::Run(render + ShellQuote(in) + " " + ShellQuote(dir.File("a")));
    testsupport::Run(render + ShellQuote(ours) + " " + ShellQuote(dir.File("b")));
    EXPECT_EQ(testsupport::Run("cmp " + ShellQuote(dir.File("a.pgm")) + " " + ShellQuote(dir.File("b.pgm"))).status, 0);
    std::printf("%-60s input %9lld  ours %9lld  qpdf %9lld  %s", in.substr(in.rfind('/') + 1).c_str(),
                static_cast<long long>(size), static_cast<long long>(SizeOf(ours)),
                static_cast<long long>(SizeOf(theirs)), compared.output.c_str());
    testsupport::Run("rm -f " + ShellQuote(dir.path()) + "/*.pgm");
  }
}

}  // namespace
