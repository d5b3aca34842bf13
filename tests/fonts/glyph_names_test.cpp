// The glyph list and the simple encodings against Python's codecs and fontTools' glyph list.
#include "fonts/glyph_names.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/codemap.h"
#include "fonts/simple_encodings.h"

namespace {

// Lines of "key value" pairs that a Python snippet prints (Debian's python3 with fontTools).
std::map<std::string, long> PythonPairs(const std::string& script) {
  // The script goes to python3 as one quoted shell argument, so its own newlines and quotes reach
  // the interpreter unchanged.
  const testsupport::CommandResult result = testsupport::Run("/usr/bin/python3 -c " + testsupport::ShellQuote(script));
  // This function returns a value, and gtest's ASSERT macros need a void function, so a failed run
  // is recorded here and the caller still gets whatever could be parsed. Callers that then use
  // at() throw on a missing key, which is why several of them assert the map's size first.
  EXPECT_EQ(result.status, 0) << "python3 with fontTools is needed (python3-fonttools): " << result.output;
  std::map<std::string, long> pairs;
  std::istringstream lines(result.output);
  std::string key;
  // Reading stops at the first line that is not a word followed by an integer. A key printed twice
  // keeps its last value.
  long value;
  while (lines >> key >> value) pairs[key] = value;
  return pairs;
}

// Turns PDF syntax into a value by way of the engine's operand stack: the parser pushes what it
// reads, the topmost new entry is copied out, and everything pushed is popped, so the depth is the
// same after the call as before it. Text that pushes nothing gives a default PDFOBJ, and text with
// several values gives the last.
PDFOBJ Parse(PDFDOC& doc, const char* text) {
  const int base = opp;
  doc.ParseText(text);
  // The copy has to be taken before PopN, since the slot it is read from is given up there.
  PDFOBJ value = opp > base ? opstack.ptr[opp - 1] : PDFOBJ();
  OPSTACK::PopN(opp - base);
  return value;
}

// Each code is taken through two lookups, code to glyph name and name to Unicode, so an error in
// either table shows up as a wrong character for that code.
TEST(GlyphNames, WinAnsiMatchesCp1252ButTheFilledCodes) {
  std::map<std::string, long> cp1252 = PythonPairs(
      "for c in range(32, 256):\n"
      "  try: print(c, ord(bytes([c]).decode('cp1252')))\n"
      "  except UnicodeDecodeError: pass\n");
  // Of the 224 codes from 32 to 255, cp1252 leaves five undefined, so a working Python prints 219
  // pairs. A smaller map would make at() throw below.
  ASSERT_GT(cp1252.size(), 200u);
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no cp1252 character and are absent from the Python map,
  // so this table must be consulted first. The other three do decode in cp1252 but to something
  // else: 0xA0 is U+00A0 there, while the encoding names it space, hence 0x20.
  const std::map<int, int> filled = {{0x7F, 0x2022}, {0x81, 0x2022}, {0x8D, 0x2022}, {0x8F, 0x2022},
                                     {0x90, 0x2022}, {0x9D, 0x2022}, {0xA0, 0x20},   {0xAD, 0x2D}};
  for (int code = 0x20; code < 0x100; ++code) {
    const int value = GlyphNameToUnicode(SimpleEncodingGlyph(kWinAnsiEncodingId, code));
    auto fill = filled.find(code);
    if (fill != filled.end()) {
      EXPECT_EQ(value, fill->second) << code;
    } else {
      EXPECT_EQ(value, cp1252.at(std::to_string(code))) << code;
    }
  }
}

// Checks both directions: code to name through the MacRoman encoding table, then name to code
// through the whole glyph list.
TEST(GlyphNames, MacRomanTableAndMacCodesMatchMacRomanCodec) {
  std::map<std::string, long> macRoman = PythonPairs("for c in range(256): print(c, ord(bytes([c]).decode('mac_roman')))\n");
  ASSERT_EQ(macRoman.size(), 256u);
  int withGlyph = 0;
  for (int code = 0; code < 256; ++code) {
    const char* name = SimpleEncodingGlyph(kMacRomanEncodingId, code);
    // The addresses are compared, not the text: an empty code has to return the kGlyphNameNotdef
    // pointer itself. Another copy of the same string would be counted as a glyph.
    if (name == kGlyphNameNotdef) continue;
    // Counted before the two exceptions are skipped, so the total of 208 includes 0xCA and 0xDB.
    ++withGlyph;
    // 0xCA is a second space, 0xDB currency where Mac OS Roman has the euro.
    if (code == 0xCA || code == 0xDB) continue;
    EXPECT_EQ(GlyphNameToUnicode(name), macRoman.at(std::to_string(code))) << code << " " << name;
  }
  EXPECT_EQ(withGlyph, 208);
  EXPECT_STREQ(SimpleEncodingGlyph(kMacRomanEncodingId, 0xCA), "space");
  EXPECT_STREQ(SimpleEncodingGlyph(kMacRomanEncodingId, 0xDB), "currency");
  int macNames = 0;
  for (int index = 0; index < GlyphListCount(); ++index) {
    const char* name = GlyphListName(index);
    const int code = GlyphNameToMacCode(name);
    // A negative code means that the name has no place in the Mac set, which is the case for much
    // of the list.
    if (code < 0) continue;
    ++macNames;
    if (!strcmp(name, "apple")) {
      EXPECT_EQ(code, 0xF0);  // the codec gives U+F8FF; apple has no value here
    } else if (!strcmp(name, "currency")) {
      EXPECT_EQ(code, 0xDB);
    } else if (!strcmp(name, "Omega")) {
      EXPECT_EQ(code, 189);  // the codec gives U+03A9; the telling row is U+2126
    } else {
      EXPECT_EQ(GlyphNameToUnicode(name), macRoman.at(std::to_string(code))) << name;
    }
  }
  // Without this total the loop would also pass if the lookup answered -1 for every name.
  EXPECT_EQ(macNames, 223);
}

TEST(GlyphNames, UnicodeValuesAreTheAdobeGlyphList) {
  // v[0] takes the first character of an entry, so a name that stands for a sequence is compared
  // by its first character. The dingbat names a1 to a204 are built from their index, and an index
  // holding a blank is left out.
  std::map<std::string, long> agl = PythonPairs(
      "import fontTools.agl as a\n"
      "for n, v in a.LEGACY_AGL2UV.items(): print(n, v[0])\n"
      "for i in range(1, 205):\n"
      "  c = a._AGL_ZAPF_DINGBATS[i]\n"
      "  if c != ' ': print('a%d' % i, ord(c))\n");
  // Guards the loop below, which would pass over an empty map without checking anything.
  ASSERT_GT(agl.size(), 4281u + 187u);
  for (const auto& [name, value] : agl) {
    // fontTools has a private use value for apple, but this list gives the name no value.
    if (name == "apple") {
      EXPECT_EQ(GlyphNameToUnicode(name.c_str()), -1);
    } else {
      EXPECT_EQ(GlyphNameToUnicode(name.c_str()), value) << name;
    }
  }
  // Every name of the list is one of these, or one of the three without a value.
  EXPECT_EQ(GlyphListCount(), static_cast<int>(agl.size()) + 3);

  // Fixed values that do not depend on the installed fontTools. They pin the choices that are easy
  // to get wrong, such as Omega being U+2126 and not U+03A9. Names like uni0041 give -1 here
  // because this lookup knows listed names alone; GlyphNameUnicodes is the one that decodes them.
  const struct {
    const char* name;
    int value;
  } rows[] = {
      {"Omega", 0x2126},        {"Delta", 0x2206},         {"mu", 0x00B5},           {"minus", 0x2212},
      {"nbspace", 0x00A0},      {"Euro", 0x20AC},          {"fi", 0xFB01},           {"afii57636", 0x20AA},
      {"radicalex", 0xF8E5},    {"Acutesmall", 0xF7B4},    {"registerserif", 0xF6DA}, {"trademarkserif", 0xF6DB},
      {"A", 65},                {"space", 32},             {"apple", -1},            {".notdef", -1},
      {"uni0041", -1},          {"uni20AC", -1},           {"notaglyphname", -1},    {"a1", 0x2701},
      {"a191", 0x27BE},         {"a100", 0x275E},          {"afii10017", 0x0410},    {"", -1},
  };
  for (const auto& row : rows) EXPECT_EQ(GlyphNameToUnicode(row.name), row.value) << row.name;
  // A null name is valid input and counts as unknown.
  EXPECT_EQ(GlyphNameToUnicode(nullptr), -1);
}

// uniXXXX, uniXXXXYYYY and uXXXX to uXXXXXX names stand for their characters, as fontTools reads
// the Adobe Glyph List naming rules; hex digits of either case, as viewers read them.
TEST(GlyphNames, NumericNamesStandForTheirCharacters) {
  // An empty list means that the name stands for nothing: uniD800 is a surrogate, u110000 lies
  // past U+10FFFF, uni004 and u12 have too few digits, and XYZW is not hexadecimal. ucircumflex
  // starts with u as the numeric names do, yet must be found as an ordinary listed name.
  const struct {
    const char* name;
    std::vector<int32_t> units;
  } rows[] = {
      {"uni0041", {0x41}},     {"uni00410042", {0x41, 0x42}}, {"u1F600", {0x1F600}}, {"u0041", {0x41}},
      {"uni20ac", {0x20AC}},   {"A", {0x41}},                 {"fi", {0xFB01}},      {"uniD800", {}},
      {"u110000", {}},         {"uni004", {}},                {"uniXYZW", {}},       {"u12", {}},
      {"notaglyphname", {}},   {"ucircumflex", {0xFB}},
  };
  std::string names;
  for (const auto& row : rows) {
    int32_t units[kMaxGlyphNameUnicodes];
    const int count = GlyphNameUnicodes(row.name, units);
    // A count of 0 makes an empty vector, which is what the invalid names expect.
    EXPECT_EQ(std::vector<int32_t>(units, units + count), row.units) << row.name;
    if (std::string(row.name) != "uni20ac") names += std::string(" ") + row.name;
  }
  // The same characters from fontTools, for every row but the lower-case one.
  std::map<std::string, long> fontTools = PythonPairs(
      "import fontTools.agl as a\n"
      "for n in '" + names.substr(1) + "'.split(): print(n, sum(ord(c) << (21 * i) for i, c in enumerate(a.toUnicode(n))))\n");
  for (const auto& row : rows) {
    if (std::string(row.name) == "uni20ac") continue;
    // Rebuilds the number that the Python line prints. Each character gets 21 bits, enough for
    // U+10FFFF, so uni00410042 becomes 0x41 + (0x42 << 21) = 138412097. A name without characters
    // sums to 0 on both sides.
    long packed = 0;
    for (size_t i = 0; i < row.units.size(); ++i) packed += static_cast<long>(row.units[i]) << (21 * i);
    EXPECT_EQ(fontTools.at(row.name), packed) << row.name;
  }
}

// The order has 258 names, 0 to 257, and index 258 gives null.
TEST(GlyphNames, MacStandardOrderAndEncodingCounts) {
  EXPECT_STREQ(MacStandardGlyphName(0), ".notdef");
  EXPECT_STREQ(MacStandardGlyphName(3), "space");
  EXPECT_STREQ(MacStandardGlyphName(257), "dcroat");
  EXPECT_EQ(MacStandardGlyphName(258), nullptr);
  // The round trip also shows that no name occurs twice, because a repeated name could give back
  // just one of its two indices.
  for (int index = 0; index < 258; ++index) EXPECT_EQ(MacStandardGlyphIndex(MacStandardGlyphName(index)), index);
  EXPECT_EQ(MacStandardGlyphIndex("Euro"), -1);
  const struct {
    SimpleEncodingId table;
    int count;
  } counts[] = {{kStandardEncodingId, 149}, {kMacRomanEncodingId, 208}, {kWinAnsiEncodingId, 224}, {kMacExpertEncodingId, 165}};
  for (const auto& row : counts) {
    int withGlyph = 0;
    // The comparison yields 0 or 1, so the sum is the number of codes whose entry is not the
    // shared .notdef pointer.
    for (int code = 0; code < 256; ++code) withGlyph += SimpleEncodingGlyph(row.table, code) != kGlyphNameNotdef;
    EXPECT_EQ(withGlyph, row.count) << row.table;
  }
}

// StandardEncoding and MacExpertEncoding against ghostscript's encoding files.
TEST(GlyphNames, StandardAndMacExpertMatchGhostscript) {
  for (const auto& [file, table] : {std::pair<const char*, SimpleEncodingId>{"gs_std_e.ps", kStandardEncodingId},
                                    {"gs_mex_e.ps", kMacExpertEncodingId}}) {
    // The script takes the last matching path in sorted order when several ghostscript versions
    // are installed, strips PostScript comments, skips past the first word "Encoding" and reads
    // the next 256 names. It prints the name before the code, the order in which the loop below
    // reads them.
    const std::string script = std::string(
        "import glob, re\n"
        "p = sorted(glob.glob('/usr/share/ghostscript/*/Resource/Init/") + file + "'))[-1]\n"
        "t = open(p, encoding='latin-1').read()\n"
        "t = re.sub(r'%[^\\n]*', '', t.split('Encoding', 1)[1])\n"
        "names = re.findall(r'/([^\\s/\\[\\]{}]+)', t)[:256]\n"
        "for c, n in enumerate(names): print(n, c)\n";
    const testsupport::CommandResult result = testsupport::Run("/usr/bin/python3 -c " + testsupport::ShellQuote(script));
    ASSERT_EQ(result.status, 0) << "ghostscript's encoding files are needed: " << result.output;
    std::istringstream lines(result.output);
    std::string name;
    int code, rows = 0;
    while (lines >> name >> code) {
      ++rows;
      EXPECT_STREQ(SimpleEncodingGlyph(table, code), name.c_str()) << file << " " << code;
    }
    // A script that found fewer names would leave codes unchecked without any mismatch, so the
    // number of rows is checked as well.
    EXPECT_EQ(rows, 256) << file;
  }
}

// The substitute ToUnicode maps of simple fonts and the tables of EncodingToUnicode.
TEST(SimpleEncodings, EncodingMapsOfSimpleFonts) {
  // One document serves every row, while each row parses its encoding into a new object.
  PDFDOC doc;
  // In value, -1 means that the map exists but has nothing for the code, and -2 that no map is
  // made at all. The row with 300 looks at code 44 because 300 - 256 = 44, which is where the name
  // would land if the code were cut to a byte.
  const struct {
    const char* encoding;
    bool pdfA23;
    int code;
    int value;
  } rows[] = {
      {"<< /Differences [128 /Euro /foo] >>", false, 128, 128},
      {"<< /Differences [128 /Euro /foo] >>", false, 129, -1},
      {"<< /Differences [128 /Euro /foo] >>", true, 129, -1},
      {"<< /Differences [129 /afii10017] >>", true, 129, 0x0410},
      {"<< /Differences [129 /afii10017] >>", false, 129, -1},
      {"<< /Differences [10 /A] >>", false, 10, 63},
      {"<< /Differences [300 /A] >>", false, 44, 44},  // out of range: code 44 keeps StandardEncoding's comma
      {"<< >>", false, 0x41, 0x41},
      {"<< >>", false, 0x80, -1},
      {"<< /BaseEncoding /Foo >>", false, 0x41, -1},
      {"<< /BaseEncoding /WinAnsiEncoding >>", false, 0x80, 0x80},
      {"/WinAnsiEncoding", false, 0x41, 0x41},
      {"/MacRomanEncoding", false, 0x80, 0x80},
      {"/StandardEncoding", false, 0x41, -2},  // no map
  };
  for (const auto& row : rows) {
    // Set before the load because the result depends on it: /afii10017 at code 129 gives 0x0410
    // with the flag and -1 without it.
    doc.profile.pdfA23 = row.pdfA23;
    PDFOBJ encoding = Parse(doc, row.encoding);
    CMAP* cmap = LoadSimpleEncoding(&doc, encoding);
    if (row.value == -2) {
      EXPECT_EQ(cmap, nullptr) << row.encoding;
      continue;
    }
    ASSERT_NE(cmap, nullptr) << row.encoding;
    EXPECT_EQ(cmap->codeMap.Get(row.code), row.value) << row.encoding << " " << row.code;
    // Loading the same encoding object again must return the same CMAP, not a second one.
    EXPECT_EQ(LoadSimpleEncoding(&doc, encoding), cmap);
  }
  doc.profile.pdfA23 = 0;
  PDFOBJ dingbats = Parse(doc, "/ZapfDingbats"), symbol = Parse(doc, "/Symbol"), other = Parse(doc, "/Helvetica");
  CMAP* zapf = LoadSymbolicEncoding(&doc, dingbats);
  ASSERT_NE(zapf, nullptr);
  // Codes 160 and 240 have no entry for ZapfDingbats, whereas Symbol does map 160, so the two
  // fonts cannot share one range of codes.
  EXPECT_EQ(zapf->codeMap.Get(160), -1);
  EXPECT_EQ(zapf->codeMap.Get(240), -1);
  EXPECT_EQ(zapf->codeMap.Get(161), 161);
  EXPECT_EQ(zapf->codeMap.Get(31), -1);
  EXPECT_EQ(LoadSymbolicEncoding(&doc, symbol)->codeMap.Get(160), 160);
  EXPECT_EQ(LoadSymbolicEncoding(&doc, other), nullptr);
  EXPECT_EQ(doc.glyphNamesFlag, 1);

  int32_t values[256];
  // The names after 65 take consecutive codes: /fi is 65, /uni0041 66, /u1F600 67 and /uni00660069
  // 68. The 300 then starts a run outside the 256 codes, so /B is dropped and code 44 keeps its
  // comma.
  EncodingToUnicode(Parse(doc, "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /fi /uni0041 /u1F600 /uni00660069 300 /B] >>"),
                    values);
  EXPECT_EQ(values[65], 0xFB01);
  EXPECT_EQ(values[66], 0x41);        // uniXXXX decoded
  EXPECT_EQ(values[67], -1);          // past one UTF-16 unit
  EXPECT_EQ(values[68], 0x04006669);  // "fi" as two packed units
  EXPECT_EQ(values[0x80], 0x20AC);
  EXPECT_EQ(values[44], 44);
  EncodingToUnicode(Parse(doc, "<< /BaseEncoding /MacExpertEncoding >>"), values);
  EXPECT_EQ(values[0x57], 0xFB01);  // MacExpert's fi, not StandardEncoding's W
  EncodingToUnicode(Parse(doc, "/MacRomanEncoding"), values);
  EXPECT_EQ(values[0xDB], 0xA4);

  // The four cases separate the forms: WinAnsiEncoding counts as the base of a dictionary but not
  // as a plain name, and neither a dictionary without a base nor one based on MacRomanEncoding
  // counts, even with a uniXXXX name in its /Differences.
  EXPECT_FALSE(EncodingHasUnicode(Parse(doc, "/WinAnsiEncoding")));
  EXPECT_TRUE(EncodingHasUnicode(Parse(doc, "<< /BaseEncoding /WinAnsiEncoding >>")));
  EXPECT_FALSE(EncodingHasUnicode(Parse(doc, "<< /Differences [1 /A] >>")));
  EXPECT_FALSE(EncodingHasUnicode(Parse(doc, "<< /BaseEncoding /MacRomanEncoding /Differences [1 /uni0041] >>")));

  // The table holds -1 for a code without a glyph and 0 for the others. 65 is named .notdef, 66 is
  // B, and 0x80 is empty in the StandardEncoding that applies when no base is given.
  EncodingNotdefTable(Parse(doc, "<< /Differences [65 /.notdef /B] >>"), values);
  EXPECT_EQ(values[65], -1);
  EXPECT_EQ(values[66], 0);
  EXPECT_EQ(values[0x20], 0);
  EXPECT_EQ(values[0x80], -1);
  // A value that is neither a name nor a dictionary marks nothing. Entry 0x80 held -1 from the
  // call before, so the 0 also shows that the array is filled anew.
  EncodingNotdefTable(Parse(doc, "12"), values);
  EXPECT_EQ(values[0x80], 0);
}

}  // namespace
