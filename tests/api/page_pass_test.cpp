/*
 * Tests the page rules on small PDFs, from reading one rectangle up to a whole save. The box test
 * runs CheckPages twice on an open document: the first pass must report the expected codes and
 * repair the page, the second must find nothing. Saves go through SavePDFAWorker, and their
 * results are read back with pdfinfo and qpdf. Findings and progress calls land in shared
 * recorders, so RecordHooks comes before the work whose results are counted.
 */
#include "conformance/page_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/drivers.h"
#include "conformance/check_driver.h"
#include "conformance/check_support.h"

using namespace checktest;
using namespace testsupport;

namespace {

// Returns the text after the label with its leading spaces removed, or "" if the label is not
// printed. Spaces between the numbers stay, so an expected value must repeat pdfinfo's column
// spacing.
std::string PdfinfoBox(const std::string& path, const char* box) {
  CommandResult info = testsupport::Run("pdfinfo -box " + ShellQuote(path));
  const size_t at = info.output.find(box);
  if (at == std::string::npos) return "";
  const size_t end = info.output.find('\n', at);
  std::string line = info.output.substr(at + std::string(box).size(), end - at - std::string(box).size());
  line.erase(0, line.find_first_not_of(' '));
  return line;
}

TEST(PageBoxes, ReadRectAndBoxInside) {
  struct Row {
    const char* value;
    bool readable;
    double rect[4];
  };
  // A rectangle given by its corners in reverse, [10 20 0 0], must come back as 0 0 10 20. Three
  // numbers, a name among the numbers, or no array at all are refused.
  const std::vector<Row> rows = {
      {"[0 0 10 20]", true, {0, 0, 10, 20}},  {"[10 20 0 0]", true, {0, 0, 10, 20}},
      {"[0.5 1 2 3]", true, {0.5, 1, 2, 3}},  {"[0 0 10]", false, {}},
      {"[0 0 10 /A]", false, {}},             {"(text)", false, {}},
  };
  PDFDOC doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // Parsing leaves the value on the operand stack. PopInto takes it off again, so no row sees
    // the value of an earlier one.
    doc.ParseText(row.value);
    PDFOBJ value;
    OPSTACK::PopInto(value);
    // -1 occurs in no row, so it shows that a refused value leaves all four numbers untouched.
    double rect[4] = {-1, -1, -1, -1};
    EXPECT_EQ(ReadRect(rect, value), row.readable);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], row.readable ? row.rect[i] : -1);
  }
}

struct BoxRow {
  const char* name;
  const char* keys;
  std::vector<int> codes;
};

// PDF/X page boxes: each row's findings, and the saved file's boxes read by pdfinfo.
TEST(PageBoxes, PdfXBoxesAndRepairs) {
  RequireTools({"pdfinfo", "qpdf"});
  // Exactly one of trim and art box is wanted: neither gives 343 and both give 344. All the
  // containment and type faults share code 393.
  const std::vector<BoxRow> rows = {
      {"trim inside", "/TrimBox [10 10 190 190]", {}},
      {"art box only is valid", "/ArtBox [10 10 190 190]", {}},
      {"no trim, no art", "", {343}},
      {"both", "/TrimBox [10 10 190 190] /ArtBox [10 10 190 190]", {344}},
      {"crop outside media", "/TrimBox [10 10 190 190] /CropBox [0 0 300 300]", {393}},
      {"trim outside bleed", "/TrimBox [10 10 190 190] /BleedBox [20 20 180 180]", {393}},
      {"box of the wrong type", "/TrimBox [10 10 190 /X]", {393}},
  };
  int fileNumber = 0;
  for (const BoxRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = PageFile("box" + std::to_string(++fileNumber) + ".pdf", row.keys);
    RecordHooks();
    PDFDOC* doc = OpenDocument(input, 0x13 | 0x08);
    ASSERT_NE(doc, nullptr);
    CheckPages(doc);
    std::vector<int> codes;
    for (const Finding& finding : Findings()) codes.push_back(finding.code);
    EXPECT_EQ(codes, row.codes);
    // A second pass over the repaired page finds nothing.
    Findings().clear();
    CheckPages(doc);
    EXPECT_TRUE(Findings().empty());
    PDFDOC::Delete(doc);
  }
  // The saved page: the media box is the crop box.
  const std::string input = PageFile("crop.pdf", "/TrimBox [10 10 190 190] /CropBox [0 0 300 300]");
  const std::string out = CheckDir() + "/crop-out.pdf";
  RecordHooks();
  SavePDFAWorker(input.c_str(), out.c_str(), "", ProfileFlags(0x13 | 0x08), nullptr);
  // Once, with kind 1: the repair holds, so the recheck during the save does not report the box
  // again.
  EXPECT_EQ(CountCode(393, 1), 1);
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  // The repair widens the media box to the crop box, 300 by 300, and does not cut the crop box
  // down.
  EXPECT_EQ(PdfinfoBox(out, "MediaBox:"), PdfinfoBox(out, "CropBox:"));
  EXPECT_EQ(PdfinfoBox(out, "MediaBox:"), "0.00     0.00   300.00   300.00");
}

TEST(PagePass, PageKeysByProfile) {
  RequireTools({"qpdf"});
  struct Row {
    const char* name;
    int code;
    const char* keys;
    int finding;
    int kind;
    bool removed;
    const char* key;
  };
  // /Group shows three outcomes: removed with kind 3, reported with kind 4 but kept, and accepted
  // without a finding. A finding of 0 marks the accepted case.
  const std::vector<Row> rows = {
      {"group under PDF/A-1b", 0x00, "/Group << /S /Transparency /CS /DeviceRGB >>", 169, 3, true, "/Group"},
      {"group under PDF/X-3", 0x13, "/TrimBox [0 0 200 200] /Group << /S /Transparency >>", 169, 4, false,
       "/Group"},
      {"group under PDF/A-2b", 0x05, "/Group << /S /Transparency >>", 0, 0, false, "/Group"},
      {"page actions under PDF/A", 0x05, "/AA << >>", 241, 3, true, "/AA"},
      {"presentation steps under PDF/A-2", 0x05, "/PresSteps << >>", 243, 3, true, "/PresSteps"},
      {"separation info under PDF 2.0", 0x07, "/SeparationInfo << >>", 445, 3, true, "/SeparationInfo"},
  };
  int fileNumber = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = PageFile("keys" + std::to_string(++fileNumber) + ".pdf", row.keys);
    const std::string out = CheckDir() + "/keys-out" + std::to_string(fileNumber) + ".pdf";
    RecordHooks();
    SavePDFAWorker(input.c_str(), out.c_str(), "", ProfileFlags(row.code | 0x08), nullptr);
    if (row.finding) {
      // A repaired key is gone in the recheck; a kept one is reported there again.
      EXPECT_EQ(CountCode(row.finding, row.kind), row.removed ? 1 : 2);
    } else {
      EXPECT_EQ(CountCode(169), 0);
    }
    // Without object streams the page dictionary is plain text in the output. The search covers
    // the whole file, so a removed key must not be left anywhere in it.
    CommandResult page = testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " -");
    ASSERT_EQ(page.status, 0) << page.output;
    EXPECT_EQ(page.output.find(row.key) == std::string::npos, row.removed) << page.output;
  }
}

TEST(PagePass, ProgressOncePerPage) {
  const std::string input = PageFile("three.pdf", "", 3);
  RecordHooks();
  PDFDOC* doc = OpenDocument(input, 0x05 | 0x08);
  ASSERT_NE(doc, nullptr);
  CheckPages(doc);
  CheckPages(doc);
  // A second pass goes on counting: pages 0 to 2 of 3, then 3 to 5 of 6. The total grows by the
  // page count with each pass.
  const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3}, {3, 6}, {4, 6}, {5, 6}};
  EXPECT_EQ(ProgressCalls(), expected);
  PDFDOC::Delete(doc);
}

}  // namespace
