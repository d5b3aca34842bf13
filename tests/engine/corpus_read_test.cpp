// Every file of the shared corpus opens without a crash or a hang; for every file qpdf reads, and
// for the copies qpdf writes of it (object streams off and on, linearized, QDF), every object
// qpdf lists resolves to qpdf's value and the page count is qpdf's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "pdf_builder.h"
#include "qpdf_compare.h"

namespace {

using testsupport::ShellQuote;

constexpr int kGroups = 8;

struct CorpusFile {
  std::string name;
  int qpdfStatus;
};

std::vector<CorpusFile> Manifest() {
  std::vector<CorpusFile> files;
  std::ifstream manifest(testsupport::CorpusDir() + "/qpdf-manifest.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    files.push_back({line.substr(0, tab), std::atoi(line.c_str() + tab + 1)});
  }
  return files;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Files qpdf reads with warnings that are refused, with the code: they have no "%PDF-" header.
// The copies qpdf writes of them open.
const std::map<std::string, int>& RefusedFiles() {
  static const std::map<std::string, int> refused = {
      {"qpdf_qtest_qpdf_bad-direct-root.pdf", SYNTAXERROR},
      {"qpdf_qtest_qpdf_fuzz-16214.pdf", SYNTAXERROR},
      {"qpdf_qtest_qpdf_issue-143.pdf", SYNTAXERROR},
  };
  return refused;
}

class CorpusRead : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRead, MatchesQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  const std::vector<CorpusFile> files = Manifest();
  ASSERT_GT(files.size(), 300u) << "corpus manifest missing or short";
  const char* const variants[] = {"", "--object-streams=disable", "--object-streams=generate", "--linearize", "--qdf"};
  testsupport::TempDir dir;
  int compared = 0;
  int refused = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kGroups) {
    const CorpusFile& file = files[i];
    const std::string input = testsupport::CorpusDir() + "/qpdf/" + file.name;
    if (file.qpdfStatus != 0 && file.qpdfStatus != 3) {
      // qpdf cannot read it: we open it or refuse it with a code, nothing else.
      pdftest::OpenedDoc opened(ReadText(input));
      EXPECT_EQ(opp, 0) << file.name;
      continue;
    }
    for (const char* variant : variants) {
      const std::string label = file.name + (*variant ? std::string(" ") + variant : std::string());
      std::string path = input;
      if (*variant) {
        path = dir.File("variant.pdf");
        std::remove(path.c_str());
        auto made = testsupport::Run(std::string("qpdf --password= ") + variant + " " + ShellQuote(input) + " " +
                                     ShellQuote(path) + " 2>&1");
        if ((made.status != 0 && made.status != 3) || !testsupport::FileExists(path)) continue;
        const int check = testsupport::Run("qpdf --check " + ShellQuote(path) + " >/dev/null 2>&1").status;
        if (check != 0 && check != 3) {
          // qpdf cannot read its own copy of this damaged file (its invented keys broke it).
          pdftest::OpenedDoc opened(ReadText(path));
          EXPECT_EQ(opp, 0) << label;
          continue;
        }
      }
      pdftest::OpenedDoc opened(ReadText(path));
      const bool warned = file.qpdfStatus == 3;
      const auto known = RefusedFiles().find(file.name);
      if (!*variant && known != RefusedFiles().end()) {
        EXPECT_EQ(opened.code, known->second) << label;
        ++refused;
        continue;
      }
      EXPECT_EQ(opened.code, 0) << label;
      if (!opened.doc) continue;
      EXPECT_EQ(qpdfview::CompareWithQpdf(opened.doc, path, dir, label, opened.doc->pageCount, warned), "") << label;
      EXPECT_EQ(opp, 0) << label;
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
  std::printf("group %d: %d copies compared with qpdf, %d headerless files refused\n", GetParam(),
              compared, refused);
}

INSTANTIATE_TEST_SUITE_P(FileGroups, CorpusRead, ::testing::Range(0, kGroups));

}  // namespace
