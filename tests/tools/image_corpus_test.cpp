// The image options over every shared corpus file whose pages paint images: no image or mask
// stream grows (pikepdf, image by image), every page renders at 30 dB or better against the input
// at 50 dpi (pdftoppm), and qpdf --check finds the output no worse than the input.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

const char* const kOptions =
    "ColorImages:JPEG:75 ColorImages:Average:150 GrayImages:JPEG:75 GrayImages:Average:150 BWImages:JBIG2:80";

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
std::string Judge() {
  return std::string(testsupport::kSystemPython) + " " +
         ShellQuote(testsupport::SourceDir() + "/tests/tools/image_judge.py");
}

// Inputs that poppler renders wrongly, with the file that shows what they hold. Every bitmap-*
// stream of the corpus codes one and the same picture (its README); poppler's JBIG2 decoder
// refuses the halftone grid and the refinement with typical prediction of these two.
const std::map<std::string, std::string>& ReferenceRenderings() {
  static const std::map<std::string, std::string> references = {
      {"pdfjs/bitmap-halftone-skip-grid-template1.pdf", "pdfjs/bitmap-symbol.pdf"},
      {"pdfjs/bitmap-refine-customat-tpgron.pdf", "pdfjs/bitmap-symbol.pdf"},
  };
  return references;
}

int QpdfRank(int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; }
int QpdfStatus(const std::string& pdf) {
  return testsupport::Run("timeout 120 qpdf --check " + ShellQuote(pdf) + " >/dev/null 2>&1").status;
}

// Corpus paths ("pdfjs/NAME") of the files qpdf reads, one shard of them.
std::vector<std::string> ShardFiles(int shard, int shards) {
  std::vector<std::string> files;
  int index = 0;
  for (const char* folder : {"pdfjs", "qpdf"}) {
    std::istringstream manifest(
        testsupport::Run("cat " + ShellQuote(testsupport::CorpusDir() + "/" + folder + "-manifest.tsv")).output);
    std::string name;
    int status = 0;
    while (manifest >> name >> status) {
      if ((status == 0 || status == 3) && index++ % shards == shard) files.push_back(std::string(folder) + "/" + name);
    }
  }
  return files;
}

void ImageCorpusShard(int shard, int shards) {
  for (const char* tool : {"qpdf", "pdftoppm"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string corpus = testsupport::CorpusDir() + "/";
  std::string list;
  for (const std::string& file : ShardFiles(shard, shards)) list += " " + ShellQuote(corpus + file);
  std::istringstream withImages(testsupport::Run(Judge() + " withimages" + list).output);
  int judged = 0;
  for (std::string path; std::getline(withImages, path);) {
    const std::string name = path.substr(corpus.size());
    SCOPED_TRACE(name);
    const std::string out = dir.File("out.pdf");
    const auto saved = testsupport::Run("timeout 300 " + Zarvol() + " save " + ShellQuote(path) + " " + ShellQuote(out) +
                                        " " + kOptions + " 2>&1");
    ASSERT_LT(saved.status, 124) << "crashed or hung";
    if (saved.status != 0) {
      // Refused as a plain save refuses it (encryption, damage): the options are not the cause.
      const int plain = testsupport::Run("timeout 300 " + Zarvol() + " save " + ShellQuote(path) + " " +
                                         ShellQuote(out) + " >/dev/null 2>&1").status;
      EXPECT_EQ(saved.status, plain) << saved.output;
      continue;
    }
    EXPECT_LE(QpdfRank(QpdfStatus(out)), QpdfRank(QpdfStatus(path)));
    const auto reference = ReferenceRenderings().find(name);
    const std::string compared = reference == ReferenceRenderings().end() ? "" : " " + ShellQuote(corpus + reference->second);
    std::istringstream lines(
        testsupport::Run(Judge() + " corpus " + ShellQuote(path) + " " + ShellQuote(out) + " 50" + compared).output);
    bool sawWorst = false;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("grown ", 0), 0u) << line;
      if (line.rfind("page ", 0) == 0) {
        std::istringstream fields(line.substr(5));
        int page = 0;
        double psnr = 0;
        fields >> page >> psnr;
        EXPECT_GE(psnr, 30.0) << "page " << page;
      }
      if (line.rfind("worst ", 0) == 0 || line == "unrendered") sawWorst = true;
    }
    EXPECT_TRUE(sawWorst) << "no rendering compared";
    testsupport::Run("rm -f " + ShellQuote(out));
    ++judged;
  }
  EXPECT_GT(judged, 0);
}

TEST(ImageCorpus, Shard0) { ImageCorpusShard(0, 8); }
TEST(ImageCorpus, Shard1) { ImageCorpusShard(1, 8); }
TEST(ImageCorpus, Shard2) { ImageCorpusShard(2, 8); }
TEST(ImageCorpus, Shard3) { ImageCorpusShard(3, 8); }
TEST(ImageCorpus, Shard4) { ImageCorpusShard(4, 8); }
TEST(ImageCorpus, Shard5) { ImageCorpusShard(5, 8); }
TEST(ImageCorpus, Shard6) { ImageCorpusShard(6, 8); }
TEST(ImageCorpus, Shard7) { ImageCorpusShard(7, 8); }

}  // namespace
