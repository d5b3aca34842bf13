// Damaged input that other readers recover, made from a corpus file by qpdf --qdf, one edit and
// fix-qdf (make_damaged_fixtures.py): stray tokens in a dictionary and in the trailer, a
// cross-reference stream entry naming a container that is no object stream, and page trees with
// a loop, a wrong /Count, kids that are no pages and a page listed twice. Every writer (plain,
// XRef CompressObjects, linearized, split) must save each with every page, as qpdf --show-npages
// and pdfinfo count them, the text pdftotext shows, and a file qpdf --check passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Output(const std::string& command) { return testsupport::Run(command).output; }

std::string Text(const std::string& path) { return Output("pdftotext " + ShellQuote(path) + " - 2>/dev/null"); }

int QpdfPages(const std::string& path) {
  return std::atoi(Output("qpdf --show-npages " + ShellQuote(path) + " 2>/dev/null").c_str());
}

int PdfinfoPages(const std::string& path) {
  std::smatch match;
  const std::string info = Output("pdfinfo " + ShellQuote(path) + " 2>/dev/null");
  return std::regex_search(info, match, std::regex("Pages: +(\\d+)")) ? std::stoi(match[1].str()) : -1;
}

struct WRITER {
  const char* name;
  const char* verb;       // of the command line
  const char* arguments;  // after the input and the output
};
const WRITER kWriters[] = {{"plain", "save", ""},
                           {"XRef CompressObjects", "save", "XRef CompressObjects"},
                           {"linearized", "linearize", ""},
                           {"split in parts of 4 pages", "split", "--max-pages 4"}};

// The outputs of one writer, in part order; empty when the save did not return 0.
std::vector<std::string> Write(const TempDir& dir, const std::string& in, const WRITER& writer, int index) {
  const bool split = std::string(writer.verb) == "split";
  const std::string out = dir.File("out" + std::to_string(index)) + (split ? "" : ".pdf");
  const testsupport::CommandResult result =
      testsupport::Run("timeout 120 " + ShellQuote(testsupport::BinDir() + "/zarvol") + " " + writer.verb + " " +
                       ShellQuote(in) + " " + ShellQuote(out) + " " + writer.arguments + " 2>&1");
  EXPECT_EQ(result.status, 0) << result.output;
  if (result.status != 0) return {};
  if (!split) return {out};
  std::vector<std::string> outputs;
  for (int part = 1;; ++part) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%04d.pdf", part);
    if (!testsupport::FileExists(out + suffix)) break;
    outputs.push_back(out + suffix);
  }
  return outputs;
}

TEST(DamagedInput, EveryWriterKeepsWhatPeersRecover) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("fix-qdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  ZARVOL_REQUIRE_TOOL("pdftotext");
  TempDir dir;
  const std::string elevenPages = testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_11-pages-with-labels.pdf";
  // Thirty pages with a cross-reference stream, whose page tree root lies plainly in the file.
  const std::string thirtyPages = testsupport::CorpusDir() + "/qpdf/qpdf_qtest_qpdf_good18.pdf";
  const std::string elevenText = Text(elevenPages), thirtyText = Text(thirtyPages);
  ASSERT_EQ(QpdfPages(elevenPages), 11);
  ASSERT_NE(elevenText.find("Original page 11"), std::string::npos);
  ASSERT_EQ(QpdfPages(thirtyPages), 30);
  ASSERT_NE(thirtyText.find("Potato 29"), std::string::npos);
  const std::string firstPage = elevenText.substr(0, elevenText.find('\f') + 1);
  struct Row {
    const char* damage;
    std::string original;
    int pages;
    std::string text;
  };
  const Row rows[] = {
      // The font dictionary is kept, so the text on every page is.
      {"stray-word-in-font", elevenPages, 11, elevenText},
      {"stray-bracket-trailer", elevenPages, 11, elevenText},
      {"stray-bracket-page", elevenPages, 11, elevenText},
      // The page tree root is found by the repair scan (qpdf and poppler find no page here).
      {"xref-entry-no-objstm", thirtyPages, 30, thirtyText},
      {"tree-loop", elevenPages, 11, elevenText},
      {"tree-count", elevenPages, 11, elevenText},
      {"tree-null-kid", elevenPages, 11, elevenText},
      // The page listed again is a page of its own, as qpdf makes it.
      {"tree-page-twice", elevenPages, 12, elevenText + firstPage},
  };
  const std::string script = testsupport::SourceDir() + "/tests/tools/make_damaged_fixtures.py";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage);
    const std::string in = dir.File(std::string(row.damage) + ".pdf");
    const testsupport::CommandResult made = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                                             ShellQuote(script) + " " + ShellQuote(row.original) + " " +
                                                             row.damage + " " + ShellQuote(in) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    // The stray token is no damage to poppler: it shows the text as the original has it.
    if (row.damage == std::string("stray-word-in-font")) EXPECT_EQ(Text(in), row.text);
    int index = 0;
    for (const WRITER& writer : kWriters) {
      SCOPED_TRACE(writer.name);
      const std::vector<std::string> outputs = Write(dir, in, writer, index++);
      ASSERT_FALSE(outputs.empty());
      int qpdfPages = 0, popplerPages = 0;
      std::string text;
      for (const std::string& out : outputs) {
        const testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
        qpdfPages += QpdfPages(out);
        popplerPages += PdfinfoPages(out);
        text += Text(out);
      }
      for (const std::string& out : outputs) std::remove(out.c_str());
      EXPECT_EQ(qpdfPages, row.pages);
      EXPECT_EQ(popplerPages, row.pages);
      EXPECT_EQ(text, row.text);
    }
  }
}

}  // namespace
