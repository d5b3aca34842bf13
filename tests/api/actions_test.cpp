// Actions under the profiles: which actions stay, chains through /Next and arrays, cycles and
// hostile nesting, and outlines of any depth. Saved files are read back with qpdf and pikepdf.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/document_fixtures.h"
#include "conformance/actions.h"
#include "conformance/check_driver.h"
#include "engine/pdfobj_helpers.h"

using namespace docfixture;

namespace {

std::vector<std::string>& InfoLines() {
  static std::vector<std::string> lines;
  return lines;
}

// The check's codes for a document whose /OpenAction is the action (object 10), and whether
// the catalogue still holds it afterwards. PDF 2.0 alone has no catalogue action rules (its
// action rules serve the annotations): there the entry is walked as an annotation's would be.
struct Verdict {
  std::vector<int> codes;
  bool kept = false;
};

Verdict OpenActionVerdict(const std::string& name, int profile, const std::string& action) {
  const std::string path = DocumentFile(name, "/OpenAction 10 0 R", {action});
  RecordHooks();
  InstallSubsystemPasses();
  Verdict verdict;
  PDFDOC* doc = OpenDocument(path, profile);
  EXPECT_NE(doc, nullptr);
  if (!doc) return verdict;
  if (profile == kPdf20)
    CheckActionChain(doc, "annotation", doc->catalog, NameObject(Atom(N_OpenAction)));
  else
    RunChecks(doc);
  verdict.kept = doc->catalog.DictGet(Atom(N_OpenAction)).type != OBJ_NULL;
  PDFDOC::Delete(doc);
  OPSTACK::Clear();
  for (const Finding& finding : Findings())
    if (finding.code != 138) verdict.codes.push_back(finding.code);
  return verdict;
}

TEST(Actions, EachProfileKeepsOrRefusesEachActionType) {
  struct Row {
    const char* name;
    int profile;
    const char* action;
    std::vector<int> codes;
    bool kept;
  };
  const std::vector<Row> rows = {
      {"GoTo under PDF/A-2", kPdfA2B, "<< /S /GoTo /D [4 0 R /Fit] >>", {}, true},
      {"URI under PDF/A-2", kPdfA2B, "<< /S /URI /URI (https://example.org/) >>", {}, true},
      {"JavaScript under PDF/A-2", kPdfA2B, "<< /S /JavaScript /JS (app.alert(1)) >>", {127}, false},
      {"Launch under PDF/A-2", kPdfA2B, "<< /S /Launch /F (x.exe) >>", {127}, false},
      {"Hide under PDF/A-2", kPdfA2B, "<< /S /Hide /T (field) >>", {127}, false},
      {"Hide under PDF/A-1", kPdfA1B, "<< /S /Hide /T (field) >>", {}, true},
      {"Named page move", kPdfA2B, "<< /S /Named /N /NextPage >>", {}, true},
      {"Named print", kPdfA2B, "<< /S /Named /N /Print >>", {128}, false},
      {"SetState", kPdfA2B, "<< /S /SetState >>", {129}, false},
      {"NOP", kPdfA2B, "<< /S /NOP >>", {129}, false},
      {"unknown type", kPdfA2B, "<< /S /Foo >>", {130}, false},
      {"no type", kPdfA2B, "<< /D [4 0 R /Fit] >>", {130}, false},
      {"JavaScript under PDF/E", kPdfE1, "<< /S /JavaScript /JS (1) >>", {127}, false},
      {"Launch under PDF/E", kPdfE1, "<< /S /Launch /F (x.exe) >>", {}, true},
      {"unknown type under PDF/E", kPdfE1, "<< /S /Foo >>", {}, true},
      {"GoTo under PDF/X-4", kPdfX4, "<< /S /GoTo /D [4 0 R /Fit] >>", {127}, false},
      {"Launch with platform keys under PDF 2.0", kPdf20, "<< /S /Launch /F (x) /Win << /F (x.exe) >> /Unix (x) >>",
       {437, 439}, true},
      {"Movie under PDF 2.0", kPdf20, "<< /S /Movie /T (m) >>", {430}, false},
      {"JavaScript under PDF 2.0", kPdf20, "<< /S /JavaScript /JS (1) >>", {}, true},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Verdict verdict = OpenActionVerdict("action" + std::to_string(++number) + ".pdf", row.profile, row.action);
    std::vector<int> actionCodes;
    for (int code : verdict.codes)
      if ((code >= 127 && code <= 130) || code == 430 || (code >= 437 && code <= 439)) actionCodes.push_back(code);
    EXPECT_EQ(actionCodes, row.codes);
    EXPECT_EQ(verdict.kept, row.kept);
  }
}

// A saved PDF/A-2b copy of a Ghostscript page whose catalogue the JSON edit changed.
struct ChainRow {
  const char* name;
  std::string openAction;  // JSON members for the catalogue
  std::string objects;     // JSON members of the new objects
  std::vector<int> codes;  // action findings, in order
  std::string openActionAfter;  // pikepdf's view of /OpenAction in the saved file
  std::string infoLine;         // an INFO line the walk logs, when not empty
};

TEST(Actions, ChainsThroughNextAndArraysSaveAsQpdfReadsThem) {
  RequireTools({"gs", "qpdf"});
  const std::string base = GhostscriptFile("actions_base.pdf");
  const std::string gotoPage = "{\"/S\": \"/GoTo\", \"/D\": [0, \"/Fit\"]}";
  const std::vector<ChainRow> rows = {
      {"JavaScript then GoTo", "\"/OpenAction\": \"100 0 R\"",
       "\"obj:100 0 R\": {\"value\": {\"/S\": \"/JavaScript\", \"/JS\": \"u:app.alert(1)\", \"/Next\": \"101 0 R\"}},"
       "\"obj:101 0 R\": {\"value\": " + gotoPage + "}",
       {127}, "/GoTo", ""},
      {"refused cycle", "\"/OpenAction\": \"100 0 R\"",
       "\"obj:100 0 R\": {\"value\": {\"/S\": \"/JavaScript\", \"/JS\": \"u:1\", \"/Next\": \"101 0 R\"}},"
       "\"obj:101 0 R\": {\"value\": {\"/S\": \"/Launch\", \"/F\": \"u:x.exe\", \"/Next\": \"100 0 R\"}}",
       {127, 127}, "None", ""},
      {"kept cycle", "\"/OpenAction\": \"100 0 R\"",
       "\"obj:100 0 R\": {\"value\": {\"/S\": \"/GoTo\", \"/D\": [0, \"/Fit\"], \"/Next\": \"101 0 R\"}},"
       "\"obj:101 0 R\": {\"value\": {\"/S\": \"/URI\", \"/URI\": \"u:https://example.org/\", \"/Next\": \"100 0 R\"}}",
       {}, "/GoTo", ""},
      {"array with a refused action", "\"/OpenAction\": \"100 0 R\"",
       "\"obj:100 0 R\": {\"value\": {\"/S\": \"/GoTo\", \"/D\": [0, \"/Fit\"], \"/Next\": [\"101 0 R\", \"102 0 R\", \"103 0 R\"]}},"
       "\"obj:101 0 R\": {\"value\": " + gotoPage + "},"
       "\"obj:102 0 R\": {\"value\": {\"/S\": \"/Launch\", \"/F\": \"u:x.exe\"}},"
       "\"obj:103 0 R\": {\"value\": {\"/S\": \"/URI\", \"/URI\": \"u:https://example.org/\"}}",
       {127}, "/GoTo", "1 elements null in array"},
      {"refused action whose next is an array", "\"/OpenAction\": \"100 0 R\"",
       "\"obj:100 0 R\": {\"value\": {\"/S\": \"/JavaScript\", \"/JS\": \"u:1\", \"/Next\": [\"101 0 R\", \"102 0 R\"]}},"
       "\"obj:101 0 R\": {\"value\": {\"/S\": \"/URI\", \"/URI\": \"u:https://example.org/\"}},"
       "\"obj:102 0 R\": {\"value\": " + gotoPage + "}",
       {127}, "/URI", ""},
  };
  int number = 0;
  for (const ChainRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string stem = CheckDir() + "/chain" + std::to_string(++number);
    // Destinations name the page by its object: the JSON's 0 stands for the first page.
    std::string objects = row.objects;
    const std::string pageRef = Pike(base, "pdf.pages[0].objgen[0]");
    for (size_t at; (at = objects.find("[0, ")) != std::string::npos;) objects.replace(at, 4, "[\"" + pageRef + " 0 R\", ");
    const std::string input = JsonEdit(base, stem + ".pdf", row.openAction, objects);
    RecordHooks();
    InfoLines().clear();
    g_hooks.lineSink = [](const char* text) {
      InfoLines().push_back(text);
      return 0;
    };
    const int saved = SavePDFAWorker(input.c_str(), (stem + "-out.pdf").c_str(), "", ProfileFlags(kPdfA2B), nullptr);
    std::vector<int> actionCodes;
    for (const Finding& finding : Findings())
      if (finding.code >= 127 && finding.code <= 130) actionCodes.push_back(finding.code);
    // The first check reports; the recheck finds nothing left to refuse.
    EXPECT_EQ(actionCodes, row.codes);
    EXPECT_TRUE(saved == 0 || saved == -1) << saved;
    const std::string out = stem + "-out.pdf";
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    EXPECT_EQ(Pike(out, "pdf.Root.get('/OpenAction', {}).get('/S')"), row.openActionAfter);
    CommandResult json = testsupport::Run("qpdf --json " + ShellQuote(out));
    EXPECT_EQ(json.output.find("/JavaScript"), std::string::npos);
    EXPECT_EQ(json.output.find("/Launch"), std::string::npos);
    if (!row.infoLine.empty()) {
      bool logged = false;
      for (const std::string& line : InfoLines()) logged |= line.find(row.infoLine) != std::string::npos;
      EXPECT_TRUE(logged) << row.infoLine;
    }
  }
  InstallDefaultHostCallbacks();
}

// Hostile chains end and are walked whole: /Next arrays nested thousands deep through
// references, an array holding itself, and an outline thousands of items deep whose deepest
// item runs JavaScript.
TEST(Actions, DeepChainsAndOutlinesEndAndAreWalkedWhole) {
  std::vector<std::string> objects;
  const int chain = 3000;
  for (int i = 0; i < chain; ++i)
    objects.push_back("<< /S /GoTo /D [4 0 R /Fit] /Next [" + std::to_string(11 + i) + " 0 R] >>");
  objects.push_back("<< /S /JavaScript /JS (1) >>");
  const std::string nested = DocumentFile("deep_next.pdf", "/OpenAction 10 0 R", objects);
  const CHECKRESULT deep = CheckCodes(nested, kPdfA2B);
  EXPECT_EQ(deep.Count(127), 1);

  const std::string itself = DocumentFile("self_array.pdf", "/OpenAction 10 0 R",
                                          {"<< /S /GoTo /D [4 0 R /Fit] /Next 11 0 R >>", "[11 0 R 12 0 R]",
                                           "<< /S /JavaScript /JS (1) >>"});
  const CHECKRESULT selfArray = CheckCodes(itself, kPdfA2B);
  EXPECT_EQ(selfArray.Count(127), 1);

  // Outline items 10 .. 10 + depth - 1, each the only child of the one before; the deepest
  // runs JavaScript, and the first item's /Next loops back to itself.
  const int depth = 2000;
  std::vector<std::string> items;
  for (int i = 0; i < depth; ++i) {
    std::string item = "<< /Title (item) ";
    if (i + 1 < depth) item += "/First " + std::to_string(11 + i) + " 0 R ";
    if (i == 0) item += "/Next 10 0 R ";
    if (i + 1 == depth) item += "/A << /S /JavaScript /JS (1) >> ";
    items.push_back(item + ">>");
  }
  items.push_back("<< /Type /Outlines /First 10 0 R >>");
  const std::string outline = DocumentFile("deep_outline.pdf", "/Outlines " + std::to_string(10 + depth) + " 0 R", items);
  const CHECKRESULT walked = CheckCodes(outline, kPdfA2B);
  EXPECT_EQ(walked.Count(127), 1);
}

}  // namespace
