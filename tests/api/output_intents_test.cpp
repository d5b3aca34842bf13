// Output intents: a Ghostscript PDF/A-2 file given a second, PDF/X intent on another profile
// (126, one shared profile after the save, each intent keeping its /S), an intent added from the
// host's profile folder (the profile bytes are the file's), the model rules in process, a CMYK
// query that changes nothing, and PDF/X-4p profile references.
#include "conformance/output_intents.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/color_fixtures.h"
#include "engine/crypt.h"
#include "zarvol.h"

using namespace colortest;

namespace {

// A function-local static keeps one list for the whole test program. Findings pile up over calls,
// so a test clears it before each check or save whose findings it counts.
std::vector<std::pair<int, int>>& Reported() {
  static std::vector<std::pair<int, int>> found;
  return found;
}
// Goes into HOSTCALLBACKS::report as a plain function, which is why it writes to the shared list
// and captures nothing. It copies the two numbers out of the record, so the list does not depend
// on how long the record lives.
int Record(const REPORTREC* record) {
  Reported().push_back({record->code, record->kind});
  return 0;
}
// Matches on the code alone, whatever the kind; each comparison adds 0 or 1.
int CountReported(int code) {
  int count = 0;
  for (const auto& found : Reported()) count += found.first == code;
  return count;
}

// The intents of a file as qpdf's JSON shows them: "S profile-object" per intent, in order.
std::string IntentsOf(const std::string& path) {
  // An entry of /OutputIntents may be a dictionary or a reference such as "20 0 R", whose object
  // qpdf lists under "obj:20 0 R". split()[0] keeps the object number, so an intent on profile "21
  // 0 R" prints as "/GTS_PDFA1 21", and one without a profile ends in "-". Streams have no 'value'
  // in this JSON, hence the isinstance test before /Type is read.
  const std::string script =
      "import json, subprocess, sys\n"
      "d = json.loads(subprocess.check_output(['qpdf', '--json', '--json-key=qpdf', sys.argv[1]]))\n"
      "objs = d['qpdf'][1]\n"
      "root = [v['value'] for k, v in objs.items() if isinstance(v.get('value'), dict) and v['value'].get('/Type') == '/Catalog'][0]\n"
      "for ref in root.get('/OutputIntents', []):\n"
      "    intent = objs['obj:' + ref]['value'] if isinstance(ref, str) else ref\n"
      "    print(intent['/S'], intent.get('/DestOutputProfile', '-').split()[0])\n";
  // EXPECT is used because ASSERT needs a function returning void. After a failure the output
  // still goes back to the caller, whose own comparisons then run on it.
  CommandResult result = testsupport::Run(std::string(kSystemPython) + " -c " + ShellQuote(script) + " " + ShellQuote(path));
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

// Ghostscript's PDF/A-2 output with its sRGB /GTS_PDFA1 intent, given a /GTS_PDFX intent on
// Ghostscript's CMYK profile by a qpdf JSON edit: 126 under PDF/A-2b, and after the save both
// intents name one /DestOutputProfile object, the second keeping /S /GTS_PDFX.
TEST(OutputIntents, SecondIntentOnAnotherProfileSharesTheFirst) {
  RequireProfiles();
  RequireTools({"gs", "qpdf"});
  // The directory under /usr/share/ghostscript carries the version, so a glob finds the file and
  // head keeps one path if several are installed. The newline is cut off next, or it would become
  // part of the quoted file name given to sed.
  CommandResult lib = testsupport::Run("ls /usr/share/ghostscript/*/lib/PDFA_def.ps | head -1");
  const std::string pdfaDef = lib.output.substr(0, lib.output.find('\n'));
  ASSERT_FALSE(pdfaDef.empty()) << "Ghostscript's PDFA_def.ps is needed by this test and is missing";
  TempDir dir;
  const std::string def = dir.File("pdfa_def.ps");
  // The definition file names its profile without a folder. The absolute path makes the result
  // independent of the working directory, and '#' delimits the sed expression because the path
  // contains slashes.
  ASSERT_EQ(testsupport::Run("sed 's#(srgb.icc)#(/usr/share/color/icc/ghostscript/srgb.icc)#' " + ShellQuote(pdfaDef) + " > " +
                ShellQuote(def))
                .status,
            0);
  const std::string gsFile = dir.File("gs.pdf");
  // -dNOSAFER lets the definition file open a profile by absolute path. That file is run before
  // the drawing code, and the page paints in RGB to match the sRGB intent.
  CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=pdfwrite -dPDFA=2 -dPDFACompatibilityPolicy=1 "
                           "-sColorConversionStrategy=RGB -sOutputFile=" + ShellQuote(gsFile) + " " + ShellQuote(def) +
                           " -c '0 0 1 setrgbcolor 72 600 200 50 rectfill showpage'");
  ASSERT_EQ(made.status, 0) << made.output;
  // "/GTS_PDFA1 " is 11 characters with its slash and space, so the prefix test also rejects a
  // longer /S name. If there is no such intent, the two-intent file built below would not test
  // what it claims.
  ASSERT_EQ(IntentsOf(gsFile).substr(0, 11), "/GTS_PDFA1 ") << "Ghostscript wrote no PDF/A intent";
  const std::string patch = dir.File("patch.json");
  // The patch holds just what changes: the catalog with one more reference, the profile stream
  // 9000 and the intent 9001. The high numbers keep clear of the objects Ghostscript wrote for
  // this one page. /N is 4 to agree with the CMYK profile, the stream data must be base64 in
  // qpdf's JSON, and "u:" marks a text string. The append relies on /OutputIntents being a direct
  // array in the catalog.
  const std::string script =
      "import base64, json, subprocess, sys\n"
      "d = json.loads(subprocess.check_output(['qpdf', '--json-output=2', '--json-key=qpdf', sys.argv[1]]))\n"
      "objs = d['qpdf'][1]\n"
      "key = [k for k, v in objs.items() if isinstance(v.get('value'), dict) and v['value'].get('/Type') == '/Catalog'][0]\n"
      "catalog = objs[key]['value']\n"
      "catalog['/OutputIntents'].append('9001 0 R')\n"
      "data = base64.b64encode(open(sys.argv[2], 'rb').read()).decode()\n"
      "patch = {'qpdf': [{'jsonversion': 2, 'pushedinheritedpageresources': False, 'calledgetallpages': False,\n"
      "                   'maxobjectid': 9001},\n"
      "                  {key: {'value': catalog}, 'obj:9000 0 R': {'stream': {'dict': {'/N': 4}, 'data': data}},\n"
      "                   'obj:9001 0 R': {'value': {'/Type': '/OutputIntent', '/S': '/GTS_PDFX',\n"
      "                                              '/OutputConditionIdentifier': 'u:CMYK', '/DestOutputProfile': '9000 0 R'}}}]}\n"
      "json.dump(patch, open(sys.argv[3], 'w'))\n";
  ASSERT_EQ(testsupport::Run(std::string(kSystemPython) + " -c " + ShellQuote(script) + " " + ShellQuote(gsFile) + " " +
                ShellQuote(kGsCmyk) + " " + ShellQuote(patch))
                .status,
            0);
  const std::string dual = dir.File("dual.pdf");
  // PDF/A asks for an end-of-line marker before endstream, so qpdf is told to write one and the
  // edit does not bring in a breach of its own.
  CommandResult edited = testsupport::Run("qpdf --newline-before-endstream " + ShellQuote(gsFile) + " --update-from-json=" +
                             ShellQuote(patch) + " " + ShellQuote(dual));
  ASSERT_EQ(edited.status, 0) << edited.output;

  HOSTCALLBACKS callbacks = {};
  callbacks.report = Record;
  Reported().clear();
  // The check reports and leaves the file as it is, so the result is -1. The save below meets the
  // same 126 once, repairs it and returns 0.
  EXPECT_EQ(CheckPDFA(&callbacks, dual.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), -1);
  EXPECT_EQ(CountReported(126), 1);
  const std::string out = dir.File("out.pdf");
  Reported().clear();
  EXPECT_EQ(SavePDFA(&callbacks, dual.c_str(), out.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), 0);
  EXPECT_EQ(CountReported(126), 1);
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  const std::string intents = IntentsOf(out);
  // Splits the two printed lines. For "/GTS_PDFA1 12" and "/GTS_PDFX 12" the first newline is at
  // 13, the second line starts at 14 and its newline is at 26, so its length is 26 - 13 - 1 = 12.
  const size_t line = intents.find('\n');
  ASSERT_NE(line, std::string::npos) << intents;
  const std::string first = intents.substr(0, line);
  const std::string second = intents.substr(line + 1, intents.find('\n', line + 1) - line - 1);
  EXPECT_EQ(first.substr(0, 11), "/GTS_PDFA1 ") << intents;
  EXPECT_EQ(second.substr(0, 10), "/GTS_PDFX ") << intents;
  // The prefixes are 11 and 10 characters long, so what is left is the object number of each
  // profile. Equal numbers prove one shared object; two streams with equal bytes would fail here.
  EXPECT_EQ(first.substr(11), second.substr(10)) << "the intents name different profiles: " << intents;
  // The saved file must pass the same check with no finding of any code, not merely without 126.
  Reported().clear();
  EXPECT_EQ(CheckPDFA(&callbacks, out.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), 0);
  EXPECT_TRUE(Reported().empty());
}

// DeviceRGB content without an intent, saved as PDF/A-2b by the command line with a profiles
// folder holding sRGB: 125, and the new intent's profile is the folder's file byte for byte.
TEST(OutputIntents, AddedIntentCarriesTheHostProfile) {
  RequireProfiles();
  RequireTools({"qpdf", "cmp"});
  TempDir dir;
  const std::string profiles = dir.File("profiles");
  // The folder is made for this test and holds one file, so the added intent can be compared with
  // exactly that profile.
  ASSERT_EQ(testsupport::Run("mkdir " + ShellQuote(profiles) + " && cp " + ShellQuote(kSrgb) + " " + ShellQuote(profiles)).status, 0);
  PAGESPEC spec;
  spec.content = "1 0 0 rg 0 0 90 90 re f";
  const std::string in = PageFile("rgb-no-intent.pdf", spec);
  const std::string out = dir.File("out.pdf");
  // Standard error is merged into the output, so the search for the finding works whichever stream
  // it is printed on.
  CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) + " " + ShellQuote(out) +
                            " --level PDFA_2B --profiles " + ShellQuote(profiles) + " 2>&1");
  EXPECT_EQ(saved.status, 0) << saved.output;
  // The space after 125 keeps a longer code that begins with these digits from matching.
  EXPECT_NE(saved.output.find("code 125 "), std::string::npos) << saved.output;
  const std::string intents = IntentsOf(out);
  ASSERT_EQ(intents.substr(0, 11), "/GTS_PDFA1 ") << intents;
  // stoi stops at the newline, which leaves the object number of the profile stream to compare
  // with the file.
  const int profile = std::stoi(intents.substr(11));
  EXPECT_TRUE(StreamDataEquals(out, profile, kSrgb));
  CommandResult check = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " check " + ShellQuote(out) + " --level PDFA_2B");
  EXPECT_EQ(check.status, 0) << check.output;
}

// Every row becomes a small PDF with its own catalog intents, is checked in process, and is then
// compared in three ways: the intent findings in order, the colour model stored in the document,
// and the intents left in the catalog. Where several intents are left, they must also agree on
// their profile.
TEST(OutputIntents, ModelAndRepairRules) {
  RequireProfiles();
  std::string broken = FileText(kSrgb);
  // Bytes 36 to 39 of an ICC header hold the signature "acsp". Overwriting them makes the profile
  // invalid while its length and every other field stay as they were.
  std::memcpy(&broken[36], "xxxx", 4);
  std::string v4 = FileText(kSrgb);
  // Byte 8 of an ICC header is the major version. The rest of the profile is still the sRGB one,
  // so the version is the sole reason for the row's 178.
  v4[8] = 4;
  // Writes the address as a PDF hex string: the byte order mark FEFF, then four digits per
  // character, so 'A' becomes 0041. The cast to unsigned char keeps a byte above 7F from being
  // sign-extended and printed with more than two digits. Four digits and the terminator fit the
  // buffer of 8.
  const std::string registryUtf16 = std::string("<FEFF") + [] {
    std::string hex;
    char unit[8];
    for (const char* c = kIccRegistryAddress; *c; ++c) {
      std::snprintf(unit, sizeof unit, "00%02X", static_cast<unsigned char>(*c));
      hex += unit;
    }
    return hex;
  }() + ">";
  struct Row {
    const char* name;
    int profile;
    std::string intents;  // the /OutputIntents array
    std::vector<std::pair<int, std::string>> objects;
    std::string content;
    // Tells whether the host offers its two profiles. Without them a repair can use just what the
    // file itself contains.
    bool host;
    std::vector<std::pair<int, int>> findings;  // (code, kind) of the intent codes, in order
    int model;
    int intentCount;
  };
  const std::string srgb = IccStream(FileText(kSrgb), 3);
  const std::string cmyk = IccStream(FileText(kGsCmyk), 4);
  // Objects 20 and 22 are intents, 21 and 23 their profiles. The model is 3 where an RGB intent
  // stands at the end, 4 for a CMYK one and 0 where none is left; the registry intent, which
  // embeds no profile, gives 0x14. In the 126 row the PDF/A intent wins although it comes second
  // in the array. A missing or bad intent has kind 1 when a replacement can be made, and kind 4
  // for 34 and 125 when it cannot. An intent of another standard can be copied even without a host
  // profile.
  const std::vector<Row> rows = {
      {"an RGB intent covers RGB", kPdfA2b, "[20 0 R]", {{20, Intent("GTS_PDFA1", 21)}, {21, srgb}},
       "1 0 0 rg 0 0 9 9 re f", true, {}, 3, 1},
      {"two profiles: 126, the other intent a copy", kPdfA2b, "[20 0 R 22 0 R]",
       {{20, Intent("GTS_PDFX", 23)}, {21, srgb}, {22, Intent("GTS_PDFA1", 21)}, {23, cmyk}}, "0 0 9 9 re S", true,
       {{126, 1}}, 3, 2},
      {"a broken intent profile: 45, a new intent", kPdfA2b, "[20 0 R]",
       {{20, Intent("GTS_PDFA1", 21)}, {21, IccStream(broken, 3)}}, "1 0 0 rg 0 0 9 9 re f", true, {{45, 1}, {125, 1}},
       3, 1},
      {"a broken intent profile and no host profile", kPdfA2b, "[20 0 R]",
       {{20, Intent("GTS_PDFA1", 21)}, {21, IccStream(broken, 3)}}, "1 0 0 rg 0 0 9 9 re f", false,
       {{45, 1}, {34, 4}, {125, 4}}, 0, 0},
      {"an input-class profile is no intent profile", kPdfA2b, "[20 0 R]",
       {{20, Intent("GTS_PDFA1", 21)}, {21, IccStream(FileText(kGsLab), 3)}}, "0 0 9 9 re S", true, {{45, 1}, {125, 1}}, 3,
       1},
      {"version 4 under PDF/A-1: 178", kPdfA1b, "[20 0 R]", {{20, Intent("GTS_PDFA1", 21)}, {21, IccStream(v4, 3)}},
       "0 0 9 9 re S", true, {{178, 1}, {125, 1}}, 3, 1},
      {"no intent and no host profile", kPdfA2b, "[]", {}, "1 0 0 rg 0 0 9 9 re f", false, {{34, 4}, {125, 4}}, 0, 0},
      {"only another standard's intent, on RGB: copied", kPdfA2b, "[20 0 R]", {{20, Intent("GTS_PDFX", 21)}, {21, srgb}},
       "1 0 0 rg 0 0 9 9 re f", false, {{125, 1}}, 3, 2},
      {"PDF/X-1a: a registry intent in UTF-16BE", kPdfX1a, "[20 0 R]",
       {{20, "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (CGATS TR 001) /RegistryName " +
                 registryUtf16 + " >>"}},
       "0 0 0 1 k 0 0 9 9 re f", false, {}, 0x14, 1},
      {"PDF/X-4 without an intent: 346 and a CMYK one", kPdfX4, "[]", {}, "0 0 0 1 k 0 0 9 9 re f", true, {{346, 1}}, 4, 1},
      {"PDF/X-4 with an RGB intent: 345, replaced", kPdfX4, "[20 0 R]", {{20, Intent("GTS_PDFX", 21)}, {21, srgb}},
       "0 0 0 1 k 0 0 9 9 re f", true, {{345, 1}}, 4, 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(row.host ? kSrgb : "", row.host ? kGsCmyk : "");
    PAGESPEC spec;
    spec.content = row.content;
    spec.catalogKeys = "/OutputIntents " + row.intents;
    spec.more = row.objects;
    PDFDOC* doc = Checked(PageFile("intent" + std::to_string(++number) + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    // Other findings on these small files are ignored. Codes 21 and 151 appear in no row, so
    // listing them means that they must not be reported at all.
    const std::vector<int> intentCodes = {21, 34, 45, 125, 126, 151, 178, 345, 346};
    EXPECT_EQ(FindingsWhere([&](int code) {
                return std::find(intentCodes.begin(), intentCodes.end(), code) != intentCodes.end();
              }),
              row.findings);
    EXPECT_EQ(doc->colorUsage.outputIntentModel, row.model);
    PDFOBJ intents = doc->catalog.DictGet(Atom(N_OutputIntents));
    // A missing /OutputIntents and an empty array both count as 0, so the rows that end without an
    // intent accept either form.
    const int count = intents.Deref() == OBJ_ARRAY ? intents.Count() : 0;
    EXPECT_EQ(count, row.intentCount);
    // Starts at 1 because every later intent is compared with the first. With one intent or none
    // there is nothing to compare.
    for (int i = 1; i < count; ++i) {
      EXPECT_TRUE(PDFOBJ::Equals(intents.GetAt(0).DictGet(Atom(N_DestOutputProfile)),
                                 intents.GetAt(i).DictGet(Atom(N_DestOutputProfile))));
    }
    PDFDOC::Delete(doc);
  }
}

// The CMYK question changes nothing: no model, no output profile, no finding, even over a broken
// profile.
TEST(OutputIntents, CmykQueryChangesNothing) {
  RequireProfiles();
  std::string broken = FileText(kSrgb);
  std::memcpy(&broken[36], "xxxx", 4);
  struct Row {
    const char* name;
    std::vector<std::pair<int, std::string>> objects;
    int answer;
  };
  // The first row puts the CMYK intent second, so an answer taken from the first intent alone
  // would be wrong. The second row has no CMYK profile, and its broken one must give neither a
  // finding nor a yes.
  const std::vector<Row> rows = {
      {"CMYK after RGB", {{20, Intent("GTS_PDFA1", 22)}, {21, Intent("GTS_PDFX", 23)}, {22, IccStream(FileText(kSrgb), 3)},
                          {23, IccStream(FileText(kGsCmyk), 4)}}, 1},
      {"broken and RGB", {{20, Intent("GTS_PDFA1", 22)}, {21, Intent("GTS_PDFX", 23)}, {22, IccStream(broken, 3)},
                          {23, IccStream(FileText(kSrgb), 3)}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare();
    PAGESPEC spec;
    spec.catalogKeys = "/OutputIntents [20 0 R 21 0 R]";
    spec.more = row.objects;
    // The document is opened but not checked, since a check would set the model and report on the
    // broken profile itself. The two answers differ, so the two file names do too.
    PDFDOC* doc = OpenDocument(PageFile(std::string("query-") + (row.answer ? "cmyk" : "none") + ".pdf", spec), kPdfA2b);
    ASSERT_NE(doc, nullptr);
    // Drops whatever opening the file reported, so the list shows the query's own findings.
    Findings().clear();
    // 7 is a marker that no row in these tests expects as a model. A query that stored its result,
    // even 0, would be noticed.
    doc->colorUsage.outputIntentModel = 7;
    EXPECT_EQ(AnyIntentHasCmykProfile(doc), row.answer);
    EXPECT_EQ(doc->colorUsage.outputIntentModel, 7);
    EXPECT_EQ(doc->outputProfile.type, OBJ_NULL);
    EXPECT_TRUE(Findings().empty());
    PDFDOC::Delete(doc);
  }
}

// PDF/X-4p intents name their profile by reference: each rule of the reference dictionary, and a
// new reference made from the host's CMYK file when there is no intent.
TEST(OutputIntents, ProfileReferencesOfPdfX4p) {
  RequireProfiles();
  // A complete reference: a name, a checksum of 16 bytes, a device colour space, ICC version 2.1.0
  // and one address. Most rows below spell out the same keys with one of them missing or wrong.
  const std::string good = "/ProfileName (CMYK) /CheckSum <00112233445566778899AABBCCDDEEFF> /ProfileCS (CMYK) "
                           "/ICCVersion <02100000> /URLs [<< /F (http://example.org/p.icc) >>]";
  struct Row {
    const char* name;
    std::string intentKeys;
    std::vector<std::pair<int, int>> findings;
    int model;
  };
  // A faulty reference gives its own code first and then 346 for the new intent. An embedded
  // profile beside a good reference is merely removed, with kind 3, so no 346 follows. A missing
  // colour space has kind 4, yet the new intent is still made. The model is 4 in every row,
  // whether the reference was kept or replaced.
  const std::vector<Row> rows = {
      {"a good reference", "/DestOutputProfileRef << " + good + " >>", {}, 4},
      {"an embedded profile too: removed", "/DestOutputProfile 21 0 R /DestOutputProfileRef << " + good + " >>",
       {{367, 3}}, 4},
      {"no name", "/DestOutputProfileRef << /CheckSum <00112233445566778899AABBCCDDEEFF> /ProfileCS (CMYK) "
                  "/ICCVersion <02100000> /URLs [<< /F (u) >>] >>", {{369, 1}, {346, 1}}, 4},
      {"no addresses", "/DestOutputProfileRef << /ProfileName (x) /CheckSum <00112233445566778899AABBCCDDEEFF> "
                       "/ProfileCS (CMYK) /ICCVersion <02100000> /URLs [] >>", {{370, 1}, {346, 1}}, 4},
      {"an address with embedded data", "/DestOutputProfileRef << /ProfileName (x) /CheckSum <00112233445566778899AABBCCDDEEFF> "
                                        "/ProfileCS (CMYK) /ICCVersion <02100000> /URLs [<< /F (u) /EF << >> >> 7] >>",
       {{375, 1}, {346, 1}}, 4},
      {"a short checksum", "/DestOutputProfileRef << /ProfileName (x) /CheckSum <0011> /ProfileCS (CMYK) "
                           "/ICCVersion <02100000> /URLs [<< /F (u) >>] >>", {{371, 1}, {346, 1}}, 4},
      {"no colour space: an error, not counted", "/DestOutputProfileRef << /ProfileName (x) "
                                                 "/CheckSum <00112233445566778899AABBCCDDEEFF> /ICCVersion <02100000> "
                                                 "/URLs [<< /F (u) >>] >>", {{372, 4}, {346, 1}}, 4},
      {"a colour space of no device", "/DestOutputProfileRef << /ProfileName (x) "
                                      "/CheckSum <00112233445566778899AABBCCDDEEFF> /ProfileCS (Lab ) "
                                      "/ICCVersion <02100000> /URLs [<< /F (u) >>] >>", {{373, 1}, {346, 1}}, 4},
      {"a version with a revision", "/DestOutputProfileRef << /ProfileName (x) "
                                    "/CheckSum <00112233445566778899AABBCCDDEEFF> /ProfileCS (CMYK) "
                                    "/ICCVersion <02100001> /URLs [<< /F (u) >>] >>", {{374, 1}, {346, 1}}, 4},
      {"no reference", "", {{368, 1}, {346, 1}}, 4},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(kSrgb, kGsCmyk);
    PAGESPEC spec;
    spec.content = "0 0 0 1 k 0 0 9 9 re f";
    spec.catalogKeys = "/OutputIntents [20 0 R]";
    // The embedded profile, object 21, is in every file, but the second row alone refers to it.
    spec.more = {{20, "<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier (x) " + row.intentKeys + " >>"},
                 {21, IccStream(FileText(kGsCmyk), 4)}};
    PDFDOC* doc = Checked(PageFile("ref" + std::to_string(++number) + ".pdf", spec), kPdfX4p);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FindingsWhere([](int code) { return code == 346 || (code >= 367 && code <= 375); }), row.findings);
    EXPECT_EQ(doc->colorUsage.outputIntentModel, row.model);
    PDFOBJ intents = doc->catalog.DictGet(Atom(N_OutputIntents));
    ASSERT_EQ(intents.Deref(), OBJ_ARRAY);
    // Looking at the last entry works whether a new intent takes the place of the given one or is
    // put after it.
    PDFOBJ last = intents.GetAt(intents.Count() - 1);
    // An intent of this profile must not embed its profile, so the key has to be gone in the kept
    // and in the new intents alike.
    EXPECT_EQ(last.DictGet(Atom(N_DestOutputProfile)).type, OBJ_NULL);
    PDFOBJ reference = last.DictGet(Atom(N_DestOutputProfileRef));
    ASSERT_EQ(reference.Deref(), OBJ_DICT);
    // Rows without 346 keep the checksum written in the test, which belongs to no real file, so
    // the digest is compared for new references alone. The empty test comes first because back()
    // needs an element.
    if (!row.findings.empty() && row.findings.back().first == 346) {
      // The new reference: the MD5 of the host's file and the address of the build.
      const std::vector<uint8_t> bytes = ReadFileBytes(kGsCmyk);
      MD5CTX md5;
      MD5Init(md5);
      MD5Update(md5, bytes.data(), bytes.size());
      uint8_t digest[16];
      MD5Final(digest, md5);
      PDFOBJ sum = reference.DictGet(Atom(N_CheckSum));
      ASSERT_EQ(sum.Deref(), OBJ_STRING);
      // Both strings are built with a length of 16, since a digest may contain zero bytes and a C
      // string would end at the first of them.
      EXPECT_EQ(std::string(sum.u.string->bytes, 16), std::string(reinterpret_cast<char*>(digest), 16));
      PDFOBJ address = reference.DictGet(Atom(N_URLs)).GetAt(0).DictGet(Atom(N_F));
      ASSERT_EQ(address.Deref(), OBJ_STRING);
      EXPECT_EQ(std::string(address.u.string->bytes), "http://www.color.org");
    }
    PDFDOC::Delete(doc);
  }
}

}  // namespace
