// The host's page-structure commands through the tagging driver: each row is a document whose
// pages the host describes, tagged, written and read back by qpdf --json, pikepdf and pdfinfo.
#include "image/tag_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "engine/process_state.h"
#include "image/tag_driver.h"

namespace {

using tagdriver::Image;
using tagdriver::Item;
using tagdriver::Page;
using tagdriver::Text;
using testsupport::ShellQuote;

const std::vector<Item> kSixStrings = {Text("a"), Text("b"), Text("c"), Text("d"), Text("e"), Text("Hello")};

// pdfinfo -struct-text in one line: the elements and texts in tree order, each after a dot per
// level of nesting, joined by "|".
std::string StructText(const std::string& pdf) {
  testsupport::CommandResult run = testsupport::Run("pdfinfo -struct-text " + ShellQuote(pdf) + " 2>&1");
  std::string compact;
  size_t at = 0;
  while (at < run.output.size()) {
    size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    std::string line = run.output.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (!compact.empty()) compact += "|";
    compact += std::string(first / 2, '.') + line.substr(first);
  }
  return compact;
}

struct Row {
  const char* name;
  std::vector<Page> pages;
  std::string tree;        // as structure_oracle.py renders it
  std::string logLine;     // a line the run logs, or empty when it logs no "!!!" line
  std::string structText;  // pdfinfo -struct-text, lines joined by "|", when checked
};

TEST(HostStructure, CommandsReadBackByCheckers) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  const std::vector<Row> rows = {
      {"two fragments of one string in two paragraphs split it",
       {{{5, 2, -6, 5, 3}, kSixStrings}},
       "Document[P=0 P=1]",
       "",
       "Document|.P (block)|..\"He\"|.P (block)|..\"llo\""},
      {"the first fragment in the array takes the first glyphs",
       {{{5, 3, -6, 5, 2}, kSixStrings}},
       "Document[P=0 P=1]",
       "",
       "Document|.P (block)|..\"Hel\"|.P (block)|..\"lo\""},
      {"fragments of one group share one sequence",
       {{{5, 2, 5, 3}, kSixStrings}},
       "Document=P=0",
       "",
       "Document|.P (block)|..\"Hello\""},
      {"a string past the page's last gives no kid",
       {{{0, 1, -6, 7, 1}, {Text("a"), Text("b")}}},
       "Document[P=0 P[]]",
       "!!! origidx: 2, MCID: -1, SPID: -1, TJ: 7, len: 1\n",
       ""},
      {"-7 with an image the content never paints",
       {{{-7, 3}, {Image()}}},
       "Document=Figure[]",
       "",
       ""},
      {"-8 with the unit 0x20AC",
       {{{-7, 0, -8, 0x20AC}, {Image()}}},
       "Document=Figure{Alt=<feff20ac>}=0",
       "",
       ""},
      {"-8 with the units 65 66",
       {{{-7, 0, -8, 65, 66}, {Image()}}},
       "Document=Figure{Alt=(AB)}=0",
       "",
       ""},
      {"two -7 then -8: the text goes to the second Figure",
       {{{-7, 0, -7, 1, -8, 65, 66}, {Image(), Image()}}},
       "Document[Figure=0 Figure{Alt=(AB)}=1]",
       "",
       ""},
      {"-9 gives the layout box",
       {{{-7, 0, -9, 10, 20, 110, 220}, {Image()}}},
       "Document=Figure{A=[10 20 110 220]/Layout}=0",
       "",
       ""},
      {"-9 takes four values whatever their sign, in both readings",
       {{{-9, 1, -2, 3, 4, 0, 1}, {Text("a")}}},
       "Document=P=0",
       "",
       "Document|.P (block)|..\"a\""},
      {"a value above 9999999 keeps the numbering aligned",
       {{{0, 1, -6, 10000000, 1, -6, 1, 1, -6, 2, 1}, {Text("a"), Text("b"), Text("c")}}},
       "Document[P=0 P[] P=1 P=2]",
       "",
       "Document|.P (block)|..\"a\"|.P (block)|.P (block)|..\"b\"|.P (block)|..\"c\""},
      {"-1 to -4 nest Table, TR, TH and TD",
       {{{-1, -2, -3, 0, 1, -4, 1, 1, -2, -4, 2, 1}, {Text("a"), Text("b"), Text("c")}}},
       "Document=Table[TR[TH=P=0 TD=P=1] TR=TD=P=2]",
       "",
       "Document|.Table (block)|..TR|...TH|....P (block)|.....\"a\"|...TD|....P (block)|.....\"b\"|..TR|...TD|....P (block)|.....\"c\""},
      {"the last fragment of each page has its MCID",
       {{{0, 1, -7, 0, -5, 1, 1}, {Text("a"), Image(), Text("b")}}, {{0, 1, -6, 1, 1}, {Text("c"), Text("d")}}},
       "Document[P=0 Figure=1 P=2 P=0 P=1]",
       "",
       "Document|.P (block)|..\"a\"|.Figure|..\"\"|.P (block)|..\"b\"|.P (block)|..\"c\"|.P (block)|..\"d\""},
      {"-8 at the end of the array",
       {{{-7, 0, -8}, {Image()}}},
       "Document=Figure{Alt=()}=0",
       "",
       ""},
      {"-8 whose last unit ends the array",
       {{{-7, 0, -8, 65}, {Image()}}},
       "Document=Figure{Alt=(A)}=0",
       "",
       ""},
      {"-9 with two values left is ignored",
       {{{-7, 0, -9, 1, 2}, {Image()}}},
       "Document=Figure=0",
       "",
       ""},
      {"-9 at the end of the array",
       {{{-7, 0, -9}, {Image()}}},
       "Document=Figure=0",
       "",
       ""},
      {"a null array with a count is empty",
       {{{0, 1, 0, 1}, {Text("a")}, true}},
       "Document[]",
       "",
       ""},
      {"a negative count is empty",
       {{{0, 1}, {Text("a")}, false, -3}},
       "Document[]",
       "",
       ""},
  };
  testsupport::TempDir dir;
  // Each row through the driver's content writer, then end to end through the library's
  // re-tagger over real content: both must give the same tree.
  for (const tagdriver::Tagger tagger : {tagdriver::Tagger::kDriver, tagdriver::Tagger::kLibrary})
  for (Row row : rows) {
    SCOPED_TRACE(std::string(row.name) + (tagger == tagdriver::Tagger::kLibrary ? " (library)" : " (driver)"));
    const std::string output = dir.File("tagged.pdf");
    pdftest::HookRecorder recorder;
    const std::string file = tagger == tagdriver::Tagger::kLibrary ? tagdriver::ContentFile(row.pages)
                                                                    : tagdriver::PagesFile(row.pages.size());
    tagdriver::Result result = tagdriver::TagAndWrite(file, row.pages, output, tagger);
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.stackDepthAfter, 0);
    std::vector<int> calls;
    for (size_t i = 0; i < row.pages.size(); ++i) calls.push_back(int(i));
    calls.push_back(-1);
    EXPECT_EQ(result.calls, calls);
    EXPECT_TRUE(result.endCallHadNullOut);
    if (row.logLine.empty()) {
      EXPECT_EQ(recorder.log.find("!!!"), std::string::npos) << recorder.log;
    } else {
      EXPECT_NE(recorder.log.find(row.logLine), std::string::npos) << recorder.log;
    }
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
    tagdriver::Readback back = tagdriver::ReadBack(output);
    EXPECT_EQ(back.tree, row.tree) << back.raw;
    EXPECT_EQ(back.keys, "ok") << back.raw;
    EXPECT_EQ(back.parents, "ok") << back.raw;
    EXPECT_EQ(back.stringKids, "0") << back.raw;
    if (!row.structText.empty()) {
      EXPECT_EQ(StructText(output), row.structText);
    }
  }
}

// Many fragments on one page: 100,000 paragraphs under /Document and one paragraph of 70,000
// marked-content kids, both past the 65,535 values one operand-stack array may hold.
TEST(HostStructure, HundredThousandFragmentsOnOnePage) {
  constexpr int kParagraphs = 100000;
  constexpr int kOneParagraph = 70000;
  std::vector<Page> pages(2);
  for (int t = 0; t < kParagraphs; ++t) {
    pages[0].host.insert(pages[0].host.end(), {t, 1, -6});
    pages[0].content.push_back(Text("x"));
  }
  for (int t = 0; t < kOneParagraph; ++t) {
    pages[1].host.insert(pages[1].host.end(), {t, 1});
    pages[1].content.push_back(Text("y"));
  }
  testsupport::TempDir dir;
  const std::string output = dir.File("many.pdf");
  pdftest::HookRecorder recorder;
  tagdriver::Result result = tagdriver::TagAndWrite(tagdriver::PagesFile(2), pages, output);
  ASSERT_EQ(result.code, 0);
  EXPECT_EQ(result.stackDepthAfter, 0);
  EXPECT_EQ(recorder.log.find("!!!"), std::string::npos);
  // pikepdf reads the file (qpdf's parser) and walks every element: the paragraphs' MCIDs in
  // order, the long paragraph's kids, its /Pg, and no /K value that is a string.
  const std::string script =
      "import pikepdf, sys\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "kids = pdf.Root.StructTreeRoot.K.K\n"
      "strings, mcids = 0, []\n"
      "for kid in kids:\n"
      "  k = kid.K\n"
      "  for item in (k if isinstance(k, pikepdf.Array) else [k]):\n"
      "    if isinstance(item, pikepdf.String): strings += 1\n"
      "    else: mcids.append(int(item))\n"
      "last = kids[len(kids) - 1]\n"
      "print(len(kids), len(last.K), mcids == list(range(100000)) + list(range(70000)),\n"
      "      last.Pg.objgen == pdf.pages[1].objgen, strings)\n";
  testsupport::WriteFileText(dir.File("count.py"), script);
  testsupport::CommandResult run = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                                    ShellQuote(dir.File("count.py")) + " " + ShellQuote(output));
  EXPECT_EQ(run.output, "100001 70000 True True 0\n");
}

}  // namespace
