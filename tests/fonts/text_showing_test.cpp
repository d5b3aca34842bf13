/*
 * Builds one-page PDFs with mutool, alters their font dictionary with pikepdf where a case asks
 * for it, and checks which findings the engine reports when the page's text is shown. Each page
 * goes through CheckResourceFonts and then InterpretPageContents, and the findings and log lines
 * come back through g_hooks into containers local to the test. The hooks and the two global
 * pointers behind them are shared state: a test sets them before it opens a document and clears
 * them at its end. A second test edits a width between two walks of one page to show that the
 * prepared font is refreshed.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_interpreter.h"
#include "fonts/font_checks.h"
#include "fonts/font_fixtures.h"

using namespace fontfixtures;
using testsupport::ShellQuote;

namespace {

// The hook functions take no context argument, so they reach the running test's containers through
// these pointers. The pointers refer to locals, so they must be set whenever a hook is installed
// and cleared before the test returns.
std::map<int, int>* g_codes = nullptr;  // code -> times delivered
std::string* g_log = nullptr;

int CaptureReport(const REPORTREC* record) {
  // A code seen for the first time starts at 0 and becomes 1, so the map holds just the codes that
  // were delivered.
  ++(*g_codes)[record->code];
  return 1;
}
int CaptureLog(const char* text) {
  *g_log += text;
  return 1;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A ToUnicode CMap mapping 'H' to the text and leaving 'e' unmapped.
std::string ToUnicodeOf(const char* hUnicode) {
  // 0x48 is 'H', and hUnicode is pasted in as hex digits, such as FEFF or 0048. The caller places
  // the whole text in a Python b'...' literal, so it must not contain an apostrophe.
  return std::string("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def "
                     "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <48> <") +
         hUnicode + "> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A Type 1 program whose own encoding is the Symbol font's: a is alpha, \200 apple (URW's).
constexpr const char* kUrwSymbol = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";
constexpr const char* kJapan1CMaps = "/usr/share/poppler/cMap/Adobe-Japan1/";

// The Adobe-Japan1 CMaps of poppler-data, as a host gives them.
const char* FindJapan1CMap(const char* name) {
  // Static so that the returned pointer stays valid after the call. The next call overwrites it,
  // so the caller has to use one path before asking for another.
  static std::string path;
  path = std::string(kJapan1CMaps) + name;
  return path.c_str();
}

// One row of the findings table. The page text is made of fontLine and content, and edit is
// applied to the finished PDF, so it can produce font dictionaries that mutool itself would not
// write.
struct Case {
  const char* what;
  std::string fontLine;   // the %%Font line of mutool create
  std::string content;    // the page's content
  std::string edit;       // a pikepdf statement over f, c and d, or empty
  int profile;
  std::map<int, int> codes;  // findings delivered (code -> times); others of the listed codes absent
  int fontsToEmbedLines;
};

}  // namespace

// Page 1 of each file checked (resources, then the content interpreter) under a profile: the
// findings delivered and the "Font to embed:" lines logged.
TEST(TextShowing, FindingsTable) {
  ZARVOL_REQUIRE_TOOL("mutool");
  const std::string helvetica = "%%Font F1 Helvetica\n";
  const std::string dejavu = std::string("%%Font F1 ") + kDejaVu + "\n";
  const std::string text = "BT /F1 24 Tf 20 40 Td (Hello) Tj (Hello) Tj ET\n";
  const std::string he = "BT /F1 24 Tf 20 40 Td (He) Tj ET\n";
  auto toUnicode = [](const char* value) {
    return "f.ToUnicode=pikepdf.Stream(pdf,b'" + ToUnicodeOf(value) + "')";
  };
  // The Symbol program shown without /Encoding (its own encoding draws the codes), widths as
  // the program gives them.
  const std::string symbol = std::string("%%Font F1 ") + kUrwSymbol + "\n";
  const std::string alpha = "BT /F1 24 Tf 20 40 Td (a) Tj ET\n";
  const std::string apple = "BT /F1 24 Tf 20 40 Td (\\200) Tj ET\n";
  // /Widths starts at /FirstChar, so the entry for a code is at code minus FirstChar. The correct
  // width keeps finding 44 out of rows that are about names.
  const std::string alphaWidth = "f.Widths[ord('a')-int(f.FirstChar)]=631";
  const std::string ownAlpha = "del f.Encoding;" + alphaWidth;
  // \200 in the content string is octal for code 128.
  const std::string ownApple = "del f.Encoding;f.Widths[128-int(f.FirstChar)]=790";
  // base is either empty or a keyword argument ending in a comma, like winAnsi below. With
  // winAnsi, "uni0048" and 'H' the Python text is
  // Dictionary(BaseEncoding=...,Differences=[72,pikepdf.Name('/uni0048')]).
  auto differences = [](const char* base, const char* name, int code) {
    return std::string("f.Encoding=pikepdf.Dictionary(") + base + "Differences=[" + std::to_string(code) +
           ",pikepdf.Name('/" + name + "')])";
  };
  // mutool's Japan1 font (no program: 35) shown through Identity-H or an embedded CMap whose
  // collection is Adobe-Japan1 of the supplement given.
  const std::string japan1 = "%%CJKFont F1 ja H serif\n";
  const std::string cid = "BT /F1 24 Tf 20 40 Td <0041> Tj ET\n";
  const std::string identity = "f.Encoding=pikepdf.Name('/Identity-H')";
  // The CMap maps each two-byte code to the CID of the same number, so the supplement in
  // CIDSystemInfo is all that differs between the two rows using it.
  auto japan1CMap = [](int supplement) {
    return "f.Encoding=pikepdf.Stream(pdf,b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
           "/CMapName /Adobe-Japan1-2 def /CMapType 1 def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
           "1 begincidrange <0000> <FFFF> 0 endcidrange endcmap CMapName currentdict /CMap defineresource pop "
           "end end',Type=pikepdf.Name.CMap,CMapName=pikepdf.Name('/Adobe-Japan1-2'),CIDSystemInfo="
           "pikepdf.Dictionary(Registry='Adobe',Ordering='Japan1',Supplement=" +
           std::to_string(supplement) + "))";
  };
  const char* winAnsi = "BaseEncoding=pikepdf.Name.WinAnsiEncoding,";
  // A width off by 3 is a finding and one off by 1 is not. The repeated letters and the second
  // (Hello) still give one finding, so a font's problem is counted once for the page and not once
  // per character shown.
  const std::vector<Case> cases = {
      {"base-14 Helvetica under PDFA_1B: 35 once", helvetica, text, "", 0x08, {{35, 1}}, 1},
      {"base-14 Helvetica without a profile: nothing", helvetica, text, "", kProfileNone, {}, 0},
      {"/Widths of H off by 3: 44", dejavu, text, "f.Widths[ord('H')-int(f.FirstChar)]+=3", 0x08, {{44, 1}}, 0},
      {"/Widths of H off by 1: no 44", dejavu, text, "f.Widths[ord('H')-int(f.FirstChar)]+=1", 0x08, {}, 0},
      {"render mode 7 is still checked", dejavu, "BT 7 Tr /F1 24 Tf 20 40 Td (Hello) Tj ET\n",
       "f.Widths[ord('H')-int(f.FirstChar)]+=3", 0x08, {{44, 1}}, 0},
      {"PDFA_2U: FEFF gives 276, unmapped e gives 146", dejavu, he, toUnicode("FEFF"), 0x0C, {{276, 1}, {146, 1}}, 0},
      {"PDFA_2U: a plain mapping of H alone gives 146 for e", dejavu, he, toUnicode("0048"), 0x0C, {{146, 1}}, 0},
      {"PDFA_2U: without ToUnicode, WinAnsiEncoding names every character", dejavu, he, "", 0x0C, {}, 0},
      {"PDFA_2U: without ToUnicode or /Encoding: 146 (once for the font)", dejavu, he, "del f.Encoding", 0x0C, {{146, 1}}, 0},
      {"PDFA_2U: /Differences with a standard name", dejavu, he,
       "f.Encoding=pikepdf.Dictionary(BaseEncoding=pikepdf.Name.WinAnsiEncoding,Differences=[72,pikepdf.Name('/H')])",
       0x0C, {}, 0},
      {"PDFA_2A: private use without ActualText gives 275", dejavu, "BT /F1 24 Tf 20 40 Td (H) Tj ET\n",
       toUnicode("E000"), 0x0E, {{275, 1}}, 0},
      {"PDFA_2A: private use inside ActualText", dejavu,
       "/Span <</ActualText (x)>> BDC BT /F1 24 Tf 20 40 Td (H) Tj ET EMC\n", toUnicode("E000"), 0x0E, {}, 0},
      // Names that give a shown code its character without /ToUnicode.
      {"PDFA_1A: without /Encoding the program's own alpha, of the Symbol set", symbol, alpha, ownAlpha, 0x09, {}, 0},
      {"PDFUA_1: without /Encoding the program's own alpha", symbol, alpha, ownAlpha, 0x0B, {}, 0},
      {"PDFA_2U: without /Encoding the program's own alpha", symbol, alpha, ownAlpha, 0x0C, {}, 0},
      {"PDFA_1A: the program's own apple is of neither set: 146", symbol, apple, ownApple, 0x09, {{146, 1}}, 0},
      {"PDFA_2U: the program's own apple has no value: 146", symbol, apple, ownApple, 0x0C, {{146, 1}}, 0},
      {"PDFA_1A: /Differences naming alpha, of the Symbol set", symbol, alpha,
       differences("", "alpha", 'a') + ";" + alphaWidth, 0x09, {}, 0},
      {"PDFA_2U: /Differences naming uni0048", dejavu, he, differences(winAnsi, "uni0048", 'H'), 0x0C, {}, 0},
      {"PDFA_1A: /Differences naming uni0048, of neither set: 146", dejavu, he, differences(winAnsi, "uni0048", 'H'),
       0x09, {{146, 1}}, 0},
      {"PDFA_1A: Identity-H over Adobe-Japan1: the collection's map", japan1, cid, identity, 0x09, {{35, 1}}, 1},
      {"PDFA_2U: an embedded Adobe-Japan1 CMap of the font's supplement", japan1, cid, japan1CMap(6), 0x0C,
       {{35, 1}}, 1},
      {"PDFA_2U: an embedded Adobe-Japan1 CMap of an older supplement: 146", japan1, cid, japan1CMap(2), 0x0C,
       {{35, 1}, {146, 1}}, 1},
  };
  // Checked before the loop because many rows need these files, and a missing font would otherwise
  // look like a wrong finding.
  ASSERT_TRUE(testsupport::FileExists(kUrwSymbol)) << "fonts-urw-base35 is missing";
  ASSERT_TRUE(testsupport::FileExists(std::string(kJapan1CMaps) + "Adobe-Japan1-UCS2")) << "poppler-data is missing";
  // Codes outside this list are ignored. 30 is watched although no row expects it, so delivering
  // it fails the row.
  const int listed[] = {35, 44, 146, 275, 276, 30};
  std::map<int, int> codes;
  std::string log;
  g_codes = &codes;
  g_log = &log;
  g_hooks.report = CaptureReport;
  g_hooks.log = CaptureLog;
  g_hooks.findCMapFile = FindJapan1CMap;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    testsupport::TempDir dir;
    testsupport::WriteFileText(dir.File("page.txt"), "%%MediaBox 0 0 200 100\n" + row.fontLine + row.content);
    testsupport::CommandResult made =
        testsupport::Run("mutool create -o " + ShellQuote(dir.File("made.pdf")) + " " + ShellQuote(dir.File("page.txt")));
    ASSERT_EQ(made.status, 0) << made.output;
    std::string file = dir.File("made.pdf");
    if (!row.edit.empty()) {
      EditFirstFont(file, row.edit, dir.File("edited.pdf"));
      // A fatal failure inside EditFirstFont returns from that helper alone, so it has to be asked
      // for here. Leaving by break still runs the lines that clear the hooks.
      if (HasFatalFailure()) break;
      file = dir.File("edited.pdf");
    }
    // Emptied before the document is opened, so whatever is reported while it loads belongs to
    // this row.
    codes.clear();
    log.clear();
    DOCOWNER owner;
    owner.doc = Open(file);
    ASSERT_NE(owner.doc, nullptr);
    if (row.profile != kProfileNone) owner.doc->SetProfileFlags(row.profile);
    // The two steps run in this order with no clearing between them. A finding that both of them
    // delivered would count 2, and the expected 1 therefore also shows that it is not repeated.
    CheckResourceFonts(owner.doc, owner.doc->GetPage(0).DictGet(Atom(N_Resources)));
    EXPECT_EQ(InterpretPageContents(owner.doc, 0), 1);  // the page was run
    std::map<int, int> got;
    // count() is asked first because operator[] would add an entry of 0, and the comparison with
    // the expected map would then fail.
    for (int code : listed)
      if (codes.count(code)) got[code] = codes[code];
    EXPECT_EQ(got, row.codes);
    EXPECT_EQ(Count(log, "Font to embed:"), row.fontsToEmbedLines) << log;
    if (row.fontsToEmbedLines && row.fontLine == helvetica) {
      EXPECT_NE(log.find("Font to embed: Helvetica (Type1)"), std::string::npos) << log;
    }
  }
  // The hooks go first, while the containers they write to still exist.
  g_hooks.report = nullptr;
  g_hooks.log = nullptr;
  g_hooks.findCMapFile = nullptr;
  g_codes = nullptr;
  g_log = nullptr;
}

// The font a check prepares is kept from one walk to the next only while nothing it was read
// from changes: a width edited between two walks of the page is the width the second one reads.
TEST(TextShowing, KeptFontFollowsAnEditedWidth) {
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  // The helper makes its fatal checks in its own scope, and this wrapper ends the test when one of
  // them fails.
  ASSERT_NO_FATAL_FAILURE(MakeMutoolPage(
      dir, std::string("%%MediaBox 0 0 200 100\n%%Font F1 ") + kDejaVu + "\nBT /F1 24 Tf 20 40 Td (Hello) Tj ET\n",
      dir.File("made.pdf")));
  std::map<int, int> codes;
  g_codes = &codes;
  g_hooks.report = CaptureReport;
  DOCOWNER owner;
  owner.doc = Open(dir.File("made.pdf"));
  ASSERT_NE(owner.doc, nullptr);
  owner.doc->SetProfileFlags(0x08);
  const PDFOBJ resources = owner.doc->GetPage(0).DictGet(Atom(N_Resources));
  CheckResourceFonts(owner.doc, resources);
  EXPECT_EQ(InterpretPageContents(owner.doc, 0), 1);
  // The first walk has to be free of finding 44, so that the one expected below can come from the
  // edit alone.
  EXPECT_EQ(codes.count(44), 0u);
  // GetAt(0) on the /Font dictionary takes its first entry, which is F1, the one font on the page.
  PDFOBJ font = Resolved(Resolved(Resolved(resources).DictGet(Atom(N_Font))).GetAt(0));
  PDFOBJ widths = Resolved(font.DictGet(Atom(N_Widths)));
  ASSERT_EQ(widths.type, OBJ_ARRAY);
  // 'H' is 72, so with a /FirstChar of 32 its width would be entry 40.
  const int64_t index = 'H' - Resolved(font.DictGet(Atom(N_FirstChar))).GetIntOr(0);
  // Adds 3, the difference that the table above shows to be a finding. The array of the open
  // document is changed in place; nothing is saved or loaded again.
  widths.SetAt(index, IntObject(Resolved(widths.GetAt(index)).GetIntOr(0) + 3));
  // The content is walked again without another CheckResourceFonts, so the walk itself has to
  // notice that the font it kept is out of date.
  EXPECT_EQ(InterpretPageContents(owner.doc, 0), 1);
  EXPECT_EQ(codes[44], 1);
  // owner is still alive at this point, so its document is deleted with no hook installed.
  g_hooks.report = nullptr;
  g_codes = nullptr;
}
