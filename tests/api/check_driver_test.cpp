/*
 * Runs the conformance checks and the PDF/A save in process and compares what they report with
 * expected passes, findings and result codes. Inputs come from Ghostscript or qpdf, or are written
 * out object by object, and outputs are judged by qpdf and other external programs as well as by a
 * second check. The tests share global state: the pass table g_checkPasses, the host hooks g_hooks
 * and the list behind Findings(). RecordHooks therefore comes before a run whose findings are
 * counted, overrides of slots or hooks come after it, and a test that replaces pass slots ends by
 * putting a default table back.
 */
#include "conformance/check_driver.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/drivers.h"
#include "conformance/check_log.h"
#include "conformance/check_passes.h"
#include "conformance/conformance_state.h"
#include "conformance/check_support.h"
#include "document_fixtures.h"

using namespace checktest;
using namespace testsupport;
using testsupport::Run;

namespace {

// The recording lambdas capture nothing, so they can reach the list only through a function or a
// static. The local static also keeps the names from one call to the next until InstallRecorders
// clears them.
std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// Every slot records its name; the annotation slot, run once per page visit, counts page passes.
void InstallRecorders() {
  // The list outlives a row of the test, so without this clear the second row's comparison would
  // start with the names left by the first.
  Trace().clear();
  CHECKPASSES& p = g_checkPasses;
  p.prepareObjectWalk = [](PDFDOC*) { Trace().push_back("PrepareObjectWalk"); };
  p.checkMetadataStream = [](PDFDOC*, int) { Trace().push_back("CheckMetadataStream"); };
  p.readPdfaIdentification = [](PDFDOC*) { Trace().push_back("ReadPdfaIdentification"); };
  p.checkTrailer = [](PDFDOC*) { Trace().push_back("CheckTrailer"); };
  p.checkCatalog = [](PDFDOC*) { Trace().push_back("CheckCatalog"); };
  p.checkUaDocument = [](PDFDOC*) { Trace().push_back("CheckUaDocument"); };
  // The argument becomes part of the recorded name, so an expected entry "CheckAllObjects1" fixes
  // both the place of the pass in the order and that it was called with 1. The identification slot
  // does the same with its recheck argument.
  p.checkAllObjects = [](PDFDOC*, int first) { Trace().push_back("CheckAllObjects" + std::to_string(first)); };
  p.checkOutputIntents = [](PDFDOC*) { Trace().push_back("CheckOutputIntents"); };
  p.checkOutputIntentRefs = [](PDFDOC*) { Trace().push_back("CheckOutputIntentRefs"); };
  p.ensureOutputIntentPdfA = [](PDFDOC*) { Trace().push_back("EnsureOutputIntentPdfA"); };
  p.ensureOutputIntentPdfX = [](PDFDOC*) { Trace().push_back("EnsureOutputIntentPdfX"); };
  p.checkAcroForm = [](PDFDOC*) { Trace().push_back("CheckAcroForm"); };
  p.checkCatalogAF = [](PDFDOC*) { Trace().push_back("CheckCatalogAF"); };
  p.checkTags = [](PDFDOC*) { Trace().push_back("CheckTags"); };
  p.checkIdentification = [](PDFDOC*, int recheck) {
    Trace().push_back("CheckIdentification" + std::to_string(recheck));
  };
  p.checkAnnotations = [](PDFDOC*, const PDFOBJ&) { Trace().push_back("page"); };
}

// One run of the driver: setup is called after InstallRecorders and may therefore replace a
// recorder, and expected is the complete trace, so an extra pass fails the row just as a lacking
// one does.
struct TraceRow {
  const char* name;
  int code;
  void (*setup)();
  std::vector<std::string> expected;
};

TEST(CheckDriver, PassesRunInTheDriversOrder) {
  RequireTools({"gs"});
  const std::string input = GhostscriptFile("trace.pdf");
  const std::vector<std::string> pdfa2b = {
      "PrepareObjectWalk", "CheckMetadataStream", "ReadPdfaIdentification", "CheckTrailer", "CheckCatalog",
      "CheckAllObjects1", "CheckOutputIntents", "page", "CheckAcroForm", "EnsureOutputIntentPdfA",
      "CheckIdentification0"};
  std::vector<std::string> mismatch = pdfa2b;
  // Index 9 is EnsureOutputIntentPdfA, so the pair goes in just before it: the trace becomes page,
  // CheckAcroForm, page, CheckAcroForm, EnsureOutputIntentPdfA, CheckIdentification0. The second
  // page pass thus brings a second form check with it, but no second object walk.
  mismatch.insert(mismatch.begin() + 9, {"page", "CheckAcroForm"});
  const std::vector<TraceRow> rows = {
      {"no colour mismatch: one page pass", 5, [] {}, pdfa2b},
      {"RGB use without an RGB intent: a second page pass", 5,
       [] {
         // This takes the place of the recorder that InstallRecorders put into the slot, so it has
         // to push "page" itself.
         g_checkPasses.checkAnnotations = [](PDFDOC* doc, const PDFOBJ&) {
           Trace().push_back("page");
           // The RGB use is set only while the pass count reads 1, so the trace shows a second
           // pass that was caused by the first one's colours and did not need the use to be
           // reported again.
           if (ConformanceState(doc).pages.pagePasses == 1) doc->colorUsage.rgbUse = 1;
         };
       },
       mismatch},
      {"PDF/UA and tags", 3, [] {},
       {"PrepareObjectWalk", "CheckMetadataStream", "ReadPdfaIdentification", "CheckTrailer", "CheckCatalog",
        "CheckUaDocument", "CheckAllObjects1", "CheckOutputIntents", "page", "CheckAcroForm", "CheckTags",
        "CheckIdentification0"}},
      // Under PDF/X only a page's /Annots reach the annotation check, one by one.
      {"PDF/X-4p: the referenced intents", 0x42, [] {},
       {"PrepareObjectWalk", "CheckMetadataStream", "ReadPdfaIdentification", "CheckTrailer", "CheckCatalog",
        "CheckAllObjects1", "CheckOutputIntentRefs", "CheckAcroForm", "EnsureOutputIntentPdfX",
        "CheckIdentification0"}},
  };
  for (const TraceRow& row : rows) {
    SCOPED_TRACE(row.name);
    RecordHooks();
    InstallRecorders();
    // Must follow InstallRecorders, which fills this slot too and would overwrite a replacement
    // made earlier.
    row.setup();
    // Rows give their code without the 0x08 bit, which is added here: 5 is opened as 0x0D and 0x42
    // as 0x4A.
    PDFDOC* doc = OpenDocument(input, row.code | 0x08);
    ASSERT_NE(doc, nullptr);
    RunChecks(doc);
    EXPECT_EQ(Trace(), row.expected);
    PDFDOC::Delete(doc);
  }
  // The slots still point at the recorders of this test; a default table keeps them from running
  // in later tests of the same process.
  g_checkPasses = CHECKPASSES();
}

// Object streams can only be located through a cross-reference stream, so generating them with
// qpdf forces one into the file. Finding 235 of kind 1 is then expected once for 0x08 and for 0x1B
// (0x13 | 0x08), but not for 0x0D (0x05 | 0x08).
TEST(CheckDriver, CrossReferenceStreamUnderPdfA1) {
  RequireTools({"gs", "qpdf"});
  const std::string plain = GhostscriptFile("xs-source.pdf");
  const std::string streams = CheckDir() + "/xs.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --object-streams=generate --newline-before-endstream " + ShellQuote(plain) + " " + ShellQuote(streams)).status, 0);
  struct Row {
    int code;
    int findings235;
  };
  for (const Row& row : {Row{0x08, 1}, Row{0x05 | 0x08, 0}, Row{0x13 | 0x08, 1}}) {
    SCOPED_TRACE(row.code);
    // The counts are per row: the middle row expects 0 right after a row that recorded a 235, so
    // recording has to start afresh here.
    RecordHooks();
    // The gray text without an output intent is a finding of its own, and Ghostscript's packet
    // states no PDF/A identification (90), so no PDF/A check passes.
    EXPECT_EQ(CheckDocument(streams.c_str(), "", ProfileFlags(row.code)), -1);
    EXPECT_EQ(CountCode(235, 1), row.findings235);
  }
  // The save writes a classic table; the host's sRGB profile gives the intent.
  RecordHooks();
  // Kind 0 asks for the RGB profile; null for the other kinds means the host has none to offer.
  // The hook is set after RecordHooks and before the save, an order to keep.
  g_hooks.getProfile = [](int kind) -> const char* { return kind == 0 ? "/usr/share/color/icc/sRGB.icc" : nullptr; };
  const std::string out = CheckDir() + "/xs-out.pdf";
  // The first check repaired the trailer, so the recheck is clean.
  EXPECT_EQ(SavePDFAWorker(streams.c_str(), out.c_str(), "", ProfileFlags(0x08), nullptr), 0);
  CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << check.output;
  const std::vector<uint8_t> bytes = ReadFileBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  // The newline in front matters: "startxref" also ends in "xref" and stands in files of both
  // forms, while a line holding only "xref" opens a classic table. /XRef, looked for next, is the
  // type name of a cross-reference stream.
  EXPECT_NE(text.find("\nxref\n"), std::string::npos);
  EXPECT_EQ(text.find("/XRef"), std::string::npos);
}

// Two routes to the same findings: a file really encrypted by qpdf with a 128-bit AES key, then a
// plain file whose trailer is given an /Encrypt dictionary after opening, so that /P can take
// values qpdf would not write.
TEST(CheckDriver, Pdf20EncryptionFindings) {
  RequireTools({"gs", "qpdf"});
  const std::string plain = GhostscriptFile("enc-source.pdf");
  const std::string aes128 = CheckDir() + "/aes128.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --encrypt u o 128 --use-aes=y -- " + ShellQuote(plain) + " " + ShellQuote(aes128)).status, 0);
  RecordHooks();
  // "o" is the owner password given to qpdf above; with a wrong password the run would not reach
  // the findings counted next.
  EXPECT_EQ(CheckDocument(aes128.c_str(), "o", ProfileFlags(0x07 | 0x08)), -1);
  EXPECT_EQ(CountCode(427, 4), 1);
  EXPECT_EQ(CountCode(446), 0);  // qpdf allows copying and accessibility

  // /P as the dictionary holds it; a missing or mistyped /P allows nothing and ends nothing.
  struct Row {
    const char* permissions;  // null: no /P
    int findings446;
  };
  // 446 is expected where /P has neither 16 (copying) nor 512 (accessibility) set. -20 clears 16
  // but keeps 512, so none; 192 is 128 + 64 and has neither; -532 clears both; 512 or 16 alone is
  // enough. The real 16.2 is expected to behave as 16, while a name in place of the number is
  // expected to behave as a missing entry.
  const std::vector<Row> rows = {{"-20", 0}, {"192", 1}, {"-532", 1}, {"512", 0}, {"16", 0}, {nullptr, 1},
                                 {"/All", 1}, {"16.2", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.permissions ? row.permissions : "(none)");
    RecordHooks();
    PDFDOC* doc = OpenDocument(plain, 0x07 | 0x08);
    ASSERT_NE(doc, nullptr);
    std::string text = "<< /Filter /Standard /V 5 /R 6 ";
    if (row.permissions) text += std::string("/P ") + row.permissions;
    text += " >>";
    // The parsed dictionary is left on the operand stack, from where PopInto takes it. It enters
    // the trailer after OpenDocument and before RunChecks, so the checks see an /Encrypt entry
    // although the file itself was read as a plain one.
    doc->ParseText(text.c_str());
    PDFOBJ encrypt;
    OPSTACK::PopInto(encrypt);
    doc->sections.head->trailer.DictPut(Atom(N_Encrypt), encrypt);
    RunChecks(doc);
    EXPECT_EQ(CountCode(446, 4), row.findings446);
    // The dictionary states /V 5 and /R 6, so unlike the AES-128 file above it must not give 427.
    EXPECT_EQ(CountCode(427), 0);
    PDFDOC::Delete(doc);
  }
}

// A catalogue pass that reports one finding of a chosen kind shows how the result is formed: kinds
// 1, 3 and 4 each turn it to -1, and kind 0 stands for reporting nothing, which leaves 0.
TEST(CheckDriver, ResultCountsEveryKind) {
  RequireTools({"gs"});
  const std::string input = GhostscriptFile("result.pdf");
  struct Row {
    int kind;
    int result;
  };
  for (const Row& row : {Row{0, 0}, Row{1, -1}, Row{3, -1}, Row{4, -1}}) {
    SCOPED_TRACE(row.kind);
    RecordHooks();
    // Static so that the captureless lambda below can read it. The value is assigned in a separate
    // statement because an initialiser on a static would run for the first row only.
    static int kind;
    kind = row.kind;
    g_checkPasses.checkCatalog = [](PDFDOC* doc) {
      if (kind) doc->Report(kind, 999);
    };
    PDFDOC* doc = OpenDocument(input, 0x05 | 0x08);
    ASSERT_NE(doc, nullptr);
    RunChecks(doc);
    EXPECT_EQ(ConformanceResult(doc), row.result);
    PDFDOC::Delete(doc);
  }
  g_checkPasses = CHECKPASSES();
}

TEST(CheckLog, LinesOnceAndHexDump) {
  static std::string lines;
  lines.clear();
  MESSAGESINK sink;
  sink.lineSink = [](const char* text) {
    lines += text;
    return 0;
  };
  LogInfo(&sink, "same %d", 1);
  // The same text a second time must add nothing: the expected output holds 'same 1' once.
  LogInfo(&sink, "same %d", 1);
  LogWarning(&sink, "RGB & CMYK used");
  EXPECT_EQ(lines, "INFO:    'same 1'\nWARNING: 'RGB & CMYK used'\n");
  lines.clear();
  const std::string longText(3000, 'x');
  LogInfo(&sink, "%s", longText.c_str());
  // The 3000 characters are cut to 1023. With the 10 characters of the prefix, the closing quote
  // and the newline the line is 10 + 1023 + 2 = 1035 long.
  EXPECT_EQ(lines.size(), std::string("INFO:    '").size() + 1023 + 2);

  static std::string log;
  log.clear();
  // The defaults go in first, since installing them after the next statement would replace the log
  // hook set there.
  InstallDefaultHostCallbacks();
  g_hooks.log = [](const char* text) {
    log += text;
    return 0;
  };
  uint8_t bytes[17];
  // Gives 0x41 to 0x50 for the first sixteen bytes and 'A' again for the seventeenth, which is
  // there to force a second line. Byte 3 is then overwritten with 0x01, an unprintable value that
  // must appear as a dot in the text column.
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i == 16 ? 'A' : 0x41 + i);
  bytes[3] = 0x01;
  HexDump(bytes, 17, "label");
  const std::string first = "label     : 41 42 43 01 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  |ABC.EFGHIJKLMNOP|\n";
  // Only the first line carries the label, padded to ten characters. Each of the 15 absent bytes
  // takes three columns, and two more spaces precede the bar, so 15 * 3 + 2 = 47 spaces bring the
  // text column under the one above.
  const std::string second = "          : 41" + std::string(15 * 3 + 2, ' ') + "|A               |\n";
  EXPECT_EQ(log, first + second);
  log.clear();
  // With a length of zero not even the label is written.
  HexDump(bytes, 0, "none");
  EXPECT_EQ(log, "");
  InstallDefaultHostCallbacks();
}

}  // namespace

namespace {

// Tests that hand this path to a save first assert that the file exists, so an absent profile is
// named directly instead of showing up as an unexpected result.
constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

// Holds its own copy of the findings, so two checks can be compared although the recorded list is
// shared and reused by the next run.
struct SavedFindings {
  int result = 0;
  std::vector<Finding> findings;
};

SavedFindings CheckFile(const std::string& path, int code) {
  // Comes before the check so that the copy taken below holds the findings of this check and none
  // of an earlier run.
  RecordHooks();
  SavedFindings saved;
  saved.result = CheckDocument(path.c_str(), "", ProfileFlags(code));
  saved.findings = Findings();
  return saved;
}

// PDF/A-2b saves of Ghostscript files: qpdf accepts the output, a second check agrees with the
// save's result, and no repaired finding of the first check comes back in the check of the output.
TEST(PdfaSave, GhostscriptFilesSavedAndRechecked) {
  RequireTools({"gs", "qpdf"});
  // The directory between the two fixed parts of the path differs with the installed Ghostscript,
  // hence the wildcard. The exit status would be that of head, so success is judged by whether a
  // path was printed.
  CommandResult lib = testsupport::Run("ls /usr/share/ghostscript/*/lib/PDFA_def.ps | head -1");
  // Without a newline find gives npos and the whole output is kept; empty output stays empty and
  // is caught by the assertion.
  std::string pdfaDef = lib.output.substr(0, lib.output.find('\n'));
  ASSERT_FALSE(pdfaDef.empty()) << "Ghostscript's PDFA_def.ps is needed by this test and is missing";
  const std::string program = "/Helvetica findfont 20 scalefont setfont 72 700 moveto (PDF/A) show "
                              "0 0 1 setrgbcolor 72 600 200 50 rectfill showpage";
  struct Row {
    const char* name;
    std::string gsOptions;
  };
  const std::vector<Row> rows = {
      {"plain pdfwrite", ""},
      {"PDF/A-2b pdfwrite", "-dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB " + pdfaDef},
      {"PDF 1.4 pdfwrite", "-dCompatibilityLevel=1.4"},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = CheckDir() + "/gs-pdfa" + std::to_string(++number) + ".pdf";
    const std::string output = CheckDir() + "/gs-pdfa-out" + std::to_string(number) + ".pdf";
    CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                          ShellQuote(input) + " " + row.gsOptions + " -c " + ShellQuote(program));
    ASSERT_EQ(made.status, 0) << made.output;
    const SavedFindings first = CheckFile(input, 0x05 | 0x08);
    RecordHooks();
    const int saved = SavePDFAWorker(input.c_str(), output.c_str(), "", ProfileFlags(0x05 | 0x08), nullptr);
    // 0 and -1 both mean that an output was written, with -1 telling that findings remain. Other
    // values end the test, because the steps below need the file.
    ASSERT_TRUE(saved == 0 || saved == -1) << saved;
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
    EXPECT_EQ(check.status, 0) << check.output;
    const SavedFindings second = CheckFile(output, 0x05 | 0x08);
    EXPECT_EQ(second.result, saved);
    for (const Finding& before : first.findings) {
      // Odd kinds, such as 1 and 3, are the ones held to be repaired; a finding of kind 4 may come
      // back in the output without failing the test.
      if (!(before.kind & 1)) continue;
      // A save that does not conform writes no PDF/A identification: its absence (90) stays.
      if (saved != 0 && before.code == 90) continue;
      for (const Finding& after : second.findings)
        EXPECT_FALSE(after.code == before.code && (after.kind & 1)) << "code " << before.code << " was not fixed";
    }
  }
}


// The lexer judges a value only when it reads it, and the recheck of a save reads no object again:
// a value the passes leave as it was counts in the save's result as the check of the output
// counts it. A real with no fraction is written without a point and reads back as an integer; an
// object nothing refers to is not written.
TEST(PdfaSave, LexicalFindingsCountAsTheCheckOfTheOutputSays) {
  RequireTools({"qpdf"});
  ASSERT_TRUE(FileExists(kSrgbProfile)) << kSrgbProfile << " is needed by this test and is missing";
  // 130 bytes after the slash, three over the 127 that the row using it is about.
  const std::string longName = "/" + std::string(130, 'n');
  struct Row {
    const char* name;
    int profile;
    std::string catalogKeys;
    std::vector<std::string> objects;
    int code;  // the finding of the check of the output, 0 for none
  };
  // 2147483647 is the largest signed 32-bit integer and passes, whereas -2147483649 is one below
  // the smallest and gives 163. 3000000000.0 loses its point on writing and so becomes an integer
  // out of that range. #E9 in a name stands for the single byte 0xE9, which begins a multi-byte
  // UTF-8 sequence that nothing here completes.
  const std::vector<Row> rows = {
      {"integer of 32 bits", docfixture::kPdfA2B, "/Extra 10 0 R", {"<< /Value 2147483647 >>"}, 0},
      {"integer beyond 32 bits", docfixture::kPdfA2B, "/Extra 10 0 R", {"<< /Length1 163312838540 >>"}, 163},
      {"integer beyond 32 bits, PDF/A-1b", docfixture::kPdfA1B, "/Extra [-2147483649]", {}, 163},
      {"real written as an integer beyond 32 bits", docfixture::kPdfA2B, "/Extra 3000000000.0", {}, 163},
      {"real below the single-precision range", docfixture::kPdfA2B,
       "/Extra 0.00000000000000000000000000000000000000001", {}, 245},
      {"name that is no UTF-8", docfixture::kPdfA2B, "/Extra 10 0 R", {"<< /Caf#E9 1 >>"}, 236},
      {"name that is no UTF-8, PDF/A-1b", docfixture::kPdfA1B, "/Extra 10 0 R", {"<< /Caf#E9 1 >>"}, 0},
      {"name over 127 bytes", docfixture::kPdfA2B, "/Extra " + longName, {}, 164},
      {"object nothing refers to", docfixture::kPdfA2B, "", {"<< /Length1 163312838540 >>"}, 0},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input =
        docfixture::DocumentFile("lexical" + std::to_string(++number) + ".pdf", row.catalogKeys, row.objects);
    const std::string output = CheckDir() + "/lexical-out" + std::to_string(number) + ".pdf";
    RecordHooks();
    // The output intent the save adds.
    g_hooks.getProfile = [](int kind) -> const char* { return kind == 0 ? kSrgbProfile : nullptr; };
    const int saved = SavePDFAWorker(input.c_str(), output.c_str(), "", ProfileFlags(row.profile), nullptr);
    EXPECT_EQ(saved, row.code ? -1 : 0);
    bool reported = false;
    // These are the findings of the save. The loop has to stay ahead of CheckFile, which starts
    // recording anew.
    for (const Finding& finding : Findings()) reported |= finding.code == row.code;
    EXPECT_EQ(reported, row.code != 0);
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
    EXPECT_EQ(check.status, 0) << check.output;
    const SavedFindings recheck = CheckFile(output, row.profile);
    EXPECT_EQ(recheck.result, saved);
    bool found = false;
    for (const Finding& finding : recheck.findings) found |= finding.code == row.code;
    EXPECT_EQ(found, row.code != 0);
  }
}

// Content that names resources and its resource dictionaries, and hex strings in page content,
// under PDF/A-2b (one PDF/A-1b row). Catalogue 1, page tree 2, page content 3, page 4, a second
// page 5 drawing the same content when asked; a calibrated grey space 10, a Type 3 font 11
// without /Resources (glyph 12), a form 13 without /Resources and an image 14.
std::string ResourceStream(const std::string& keys, const std::string& data) {
  // /Length counts the data alone: "0 0 50 50 re f" gives 14, and the newline put before endstream
  // is not part of it.
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(PdfaSave, ContentResourcesAndHexStrings) {
  RequireTools({"qpdf", "pdftoppm"});
  ASSERT_TRUE(FileExists(kSrgbProfile)) << kSrgbProfile << " is needed by this test and is missing";
  // The full set of names that glyph, form and page content may use. Rows place it on the page or
  // on the page tree node, and the Type 3 font and the form have no /Resources of their own, so
  // their content has to find names elsewhere.
  const std::string all = "<< /ColorSpace << /CS0 10 0 R >> /Font << /F1 11 0 R >> /XObject << /X0 13 0 R /Im0 14 0 R >> >>";
  const std::string drawGlyph = "BT /F1 12 Tf 50 50 Td (a) Tj ET";
  // A glyph opened with d1 takes its colour from the text and may not set one, so the rows whose
  // glyph selects /CS0 open with d0 instead.
  const std::string plainGlyph = "1000 0 0 0 750 750 d1 0 0 750 750 re f";
  const std::string plainForm = "0 0 50 50 re f";
  struct Row {
    const char* name;
    std::string pagesKeys, pageKeys, content, glyph, form;
    // Must be listed in sorted order without duplicates, since the found pairs are brought into
    // that form before the comparison. In the rows below a kind 1 finding goes with a save result
    // of 0 and a kind 4 finding with -1.
    std::vector<std::pair<int, int>> findings;  // (code, kind) of 147, 471 and 472 in the check
    int saved;                                  // the save's result
    bool secondPage = false;                    // a page whose resources hold only /X0
    // The two defaulted members come last so that most rows can leave them out; a row that sets
    // the profile has to spell out secondPage as well.
    int profile = docfixture::kPdfA2B;
  };
  const std::vector<Row> rows = {
      {"glyph using a colour space of the page", "", "/Resources " + all, drawGlyph,
       "1000 0 d0 /CS0 cs 0.5 sc 0 0 750 750 re f", plainForm, {{471, 1}}, 0},
      {"glyph using nothing that needs resources", "", "/Resources " + all, drawGlyph, plainGlyph, plainForm, {}, 0},
      {"form using a colour space of the page", "", "/Resources " + all, "/X0 Do", plainGlyph,
       "/CS0 cs 0.5 sc 0 0 50 50 re f", {{471, 1}}, 0},
      {"form using a font of the page", "", "/Resources " + all, "/X0 Do", plainGlyph,
       "BT /F1 12 Tf 10 10 Td (a) Tj ET", {{471, 1}}, 0},
      {"form using an image of the page", "", "/Resources " + all, "/X0 Do", plainGlyph,
       "q 50 0 0 50 0 0 cm /Im0 Do Q", {{471, 1}}, 0},
      {"form using nothing that needs resources", "", "/Resources " + all, "/X0 Do", plainGlyph, plainForm, {}, 0},
      // The pages mean different things by /CS0: no resources can be put on the form.
      {"form drawn by pages of different resources", "", "/Resources " + all, "/X0 Do", plainGlyph,
       "/CS0 cs 0.5 sc 0 0 50 50 re f", {{471, 4}, {472, 4}}, -1, true},
      {"page inheriting its parent's resources", "/Resources " + all, "", "q 50 0 0 50 0 0 cm /Im0 Do Q", plainGlyph,
       plainForm, {{471, 1}}, 0},
      {"name only the parent's resources hold", "/Resources " + all, "/Resources << >>", "q 50 0 0 50 0 0 cm /Im0 Do Q",
       plainGlyph, plainForm, {{472, 4}}, -1},
      {"hex strings of digits", "", "/Resources " + all, "[<41 42> <>] 0 d 0 0 m 100 100 l S", plainGlyph, plainForm, {}, 0},
      {"hex string with another character", "", "/Resources " + all, "[<4!>] 0 d 0 0 m 100 100 l S", plainGlyph,
       plainForm, {{147, 4}}, -1},
      {"hex string with an odd count", "", "/Resources " + all, "[<414>] 0 d 0 0 m 100 100 l S", plainGlyph, plainForm,
       {{147, 4}}, -1},
      {"hex string with another character, PDF/A-1b", "", "/Resources " + all, "[<4!>] 0 d 0 0 m 100 100 l S",
       plainGlyph, plainForm, {{147, 4}}, -1, false, docfixture::kPdfA1B},
      {"glyph using a colour space, PDF/A-1b", "", "/Resources " + all, drawGlyph,
       "1000 0 d0 /CS0 cs 0.5 sc 0 0 750 750 re f", plainForm, {}, 0, false, docfixture::kPdfA1B},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pdftest::PdfBuilder pdf("%PDF-1.7\n");
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // /Kids and /Count must change together when the second page is present. pagesKeys lands on
    // this node, from which a page without /Resources inherits.
    pdf.Obj(2, std::string("<< /Type /Pages /Kids [4 0 R") + (row.secondPage ? " 5 0 R] /Count 2 " : "] /Count 1 ") +
                   row.pagesKeys + " >>");
    pdf.Obj(3, ResourceStream("", row.content));
    pdf.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R " + row.pageKeys + " >>");
    // This page draws the same form but its resources lack /CS0, so the name resolves through page
    // 4 and not through page 5.
    if (row.secondPage)
      pdf.Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R /Resources << /XObject << /X0 13 0 R >> >> >>");
    pdf.Obj(10, "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
    pdf.Obj(11, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs << /a 12 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                "/LastChar 97 /Widths [1000] >>");
    pdf.Obj(12, ResourceStream("", row.glyph));
    pdf.Obj(13, ResourceStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", row.form));
    pdf.Obj(14, ResourceStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                               std::string("\x40", 1)));
    // /Size is one more than the highest object number, 14.
    pdf.Table("/Root 1 0 R /Size 15 /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
    const std::string input = CheckDir() + "/resources" + std::to_string(++number) + ".pdf";
    const std::string output = CheckDir() + "/resources-out" + std::to_string(number) + ".pdf";
    WriteFileText(input, pdf.text);

    const SavedFindings checked = CheckFile(input, row.profile);
    // Keeps 147 and the codes from 471 up, and only where the finding belongs to a page (page is
    // not negative); other findings of these small files are left out of the comparison.
    std::vector<std::pair<int, int>> found;
    for (const Finding& finding : checked.findings)
      if ((finding.code == 147 || finding.code >= 471) && finding.page >= 0) found.push_back({finding.code, finding.kind});
    // unique removes only neighbouring equals, so the sort has to come first. A pair reported more
    // than once, for instance by two pages drawing one form, then counts once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(found, row.findings);

    RecordHooks();
    g_hooks.getProfile = [](int kind) -> const char* { return kind == 0 ? kSrgbProfile : nullptr; };
    const int saved = SavePDFAWorker(input.c_str(), output.c_str(), "", ProfileFlags(row.profile), nullptr);
    EXPECT_EQ(saved, row.saved);
    // Rows that keep an unrepaired finding end here; the output is examined only when the save
    // reports 0.
    if (saved != 0) continue;
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(CheckFile(output, row.profile).result, 0);
    // Every scope that named a resource holds the dictionary it was lent, and draws as before.
    EXPECT_EQ(docfixture::Pike(output, "all('/Resources' in p.obj for p in pdf.pages)"), "True");
    // No output name is given, so pdftoppm writes the image to standard output and the two
    // renderings can be compared as strings. At 20 dpi a page of 200 units is only about 56 pixels
    // wide.
    const std::string render = "pdftoppm -r 20 -gray ";
    EXPECT_EQ(testsupport::Run(render + ShellQuote(input)).output, testsupport::Run(render + ShellQuote(output)).output);
  }
}

// A catalogue whose /Pages holds no page tree (missing, a number, an action in its place) has no
// pages to judge or keep: the check and the save end with TYPECHECK and write nothing. An empty
// tree, and a lone page standing for the tree, are documents: their saves pass qpdf and poppler.
TEST(PdfaSave, DocumentsWithoutPageTreeAreRefused) {
  RequireTools({"qpdf", "pdfinfo"});
  ASSERT_TRUE(FileExists(kSrgbProfile)) << kSrgbProfile << " is needed by this test and is missing";
  const std::string content = "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream";
  // Has no /Parent, so it can be named by /Pages directly. It is written into every file, which
  // makes the empty tree's expected count of 0 show that pages are counted through the tree and
  // not by the page objects present.
  const std::string page = "<< /Type /Page /MediaBox [0 0 200 200] /Contents 3 0 R >>";
  struct Row {
    const char* name;
    std::string pagesKey;     // the catalogue's /Pages entry, "" for none
    std::string object2;      // object 2, "" for none
    int result;               // of the check and the save (TYPECHECK, or what findings leave)
    const char* pages;        // pdfinfo's page count of the output, "" when none is written
  };
  const std::vector<Row> rows = {
      {"a JavaScript action", "/Pages 2 0 R /OpenAction 2 0 R", "<< /S /JavaScript /JS (app.alert\\(1\\)) >>",
       TYPECHECK, ""},
      {"no /Pages", "", "", TYPECHECK, ""},
      {"a number", "/Pages 7", "", TYPECHECK, ""},
      {"a dictionary without /Kids", "/Pages 2 0 R", "<< /Type /Pages /Count 1 >>", TYPECHECK, ""},
      {"an empty tree", "/Pages 2 0 R", "<< /Type /Pages /Kids [] /Count 0 >>", 0, "0"},
      {"a lone page", "/Pages 4 0 R", "", 0, "1"},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pdftest::PdfBuilder pdf;
    pdf.Obj(1, "<< /Type /Catalog " + row.pagesKey + " >>");
    // Rows with an empty object2 get no object 2 at all, not an empty one.
    if (!row.object2.empty()) pdf.Obj(2, row.object2);
    pdf.Obj(3, content);
    pdf.Obj(4, page);
    pdf.Table("/Root 1 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
    const std::string input = CheckDir() + "/pagetree" + std::to_string(++number) + ".pdf";
    const std::string output = CheckDir() + "/pagetree-out" + std::to_string(number) + ".pdf";
    WriteFileText(input, pdf.text);
    // An output left by an earlier run would make the later test that no file was written fail.
    std::remove(output.c_str());

    RecordHooks();
    const int checked = CheckDocument(input.c_str(), "", ProfileFlags(docfixture::kPdfA2B));
    // For the accepted documents the check may still end with findings that the save repairs, so
    // only TYPECHECK is ruled out here; row.result is compared in full with the save.
    if (row.result == TYPECHECK) {
      EXPECT_EQ(checked, TYPECHECK);
    } else {
      EXPECT_NE(checked, TYPECHECK);
    }
    RecordHooks();
    g_hooks.getProfile = [](int kind) -> const char* { return kind == 0 ? kSrgbProfile : nullptr; };
    const int saved = SavePDFAWorker(input.c_str(), output.c_str(), "", ProfileFlags(docfixture::kPdfA2B), nullptr);
    EXPECT_EQ(saved, row.result);
    if (!*row.pages) {
      EXPECT_FALSE(FileExists(output));
      continue;
    }
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(output));
    EXPECT_EQ(check.status, 0) << check.output;
    CommandResult info = testsupport::Run("pdfinfo " + ShellQuote(output) + " | grep '^Pages:'");
    // The leading space and the trailing newline make the number match as a whole: " 1\n" is not
    // found in a line ending in 11.
    EXPECT_NE(info.output.find(std::string(" ") + row.pages + "\n"), std::string::npos) << info.output;
  }
}

}  // namespace
