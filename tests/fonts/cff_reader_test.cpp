// CFFPARSER against fontTools on real programs (URW OpenType, Ghostscript's Type1C, a CID-keyed
// CFF made by fontTools), DICT and charstring rows on small programs built here, hostile
// programs, and the locale independence of the widths.
#include "fonts/cff_reader.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter_decode.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "fonts/fonts_limits.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"
#include "fonts/font_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one load leaves for a test to check. When the load throws, widths stays empty, while steps
// and names still hold what was reached before the throw.
struct LoadResult {
  int code = 0;  // thrown return code, 0 when the load returned
  std::map<int, int> widths;
  std::vector<std::string> names;  // the glyph name of each code 0 to 255 of a simple program
  int64_t steps = 0;  // charstring bytes interpreted
};

// Loads the program with the font dictionary into a fresh FONTREC.
LoadResult LoadCff(const Bytes& program, const PDFOBJ& font, PDFNAME* buildKey = nullptr, PDFDOC* doc = nullptr,
                   int last = 255) {
  LoadResult result;
  // The stream is given a non-const pointer, so it works on a copy. Callers can then load the same
  // const program again, as the locale test does.
  Bytes copy = program;
  MEMSTREAM source(copy.data(), static_cast<int64_t>(copy.size()));
  FONTREC record;
  CFFPARSER parser;
  result.code = pdftest::ThrownCode([&] { parser.Load(&source, &record, doc, buildKey, nullptr, font); });
  // Read whether or not the load threw, so tests can bound the work spent on programs that are
  // refused too.
  result.steps = parser.charstringSteps;
  // A CID-keyed program is asked for codes up to its highest SID, any other up to last. The
  // default 255 covers one-byte codes; the test for CIDs in a name-keyed program passes 300.
  if (result.code == 0) result.widths = fonttest::WidthsOf(record.widths, parser.cidFont ? parser.highestSid : last);
  result.names = record.codeGlyphNames;
  return result;
}

// A null encoding leaves /Encoding out, so the program's own encoding decides. The descriptor is
// there from the start because the tests that rebuild /CharSet and /CIDSet look for the result in
// it.
PDFOBJ FontDict(const PDFOBJ& encoding = PDFOBJ()) {
  PDFOBJ font;
  font.InitDict(4);
  PDFOBJ descriptor;
  descriptor.InitDict(4);
  font.DictPut(Atom(N_FontDescriptor), descriptor);
  if (encoding.type != OBJ_NULL) font.DictPut(Atom(N_Encoding), encoding);
  return font;
}

// Expected widths of a simple program from fontTools' code widths.
void ExpectMatchesReference(const std::string& path, const Bytes& program) {
  // An ASSERT in here returns from this helper only, so a caller looping over fonts records the
  // failure and goes on to the next path.
  fonttest::Reference ref = fonttest::ReferenceWidths("cff", path);
  ASSERT_EQ(ref.status, 0) << ref.output;
  // An empty reference would equal the result of a reader that found no widths at all, so it
  // counts as a failure.
  ASSERT_FALSE(ref.codes.empty()) << path;
  LoadResult loaded = LoadCff(program, FontDict());
  ASSERT_EQ(loaded.code, 0) << path;
  EXPECT_EQ(loaded.widths, ref.codes) << path;
}

// ---- small programs -------------------------------------------------------------------------

Bytes Int5(int32_t v) {
  // Operator 29 is followed by a big-endian 32-bit integer, so 500 becomes 29 0 0 1 244. The
  // length is five bytes for every value, which lets BuildCff fix the sizes before it knows the
  // offsets. Shifting the unsigned copy keeps negative values well defined.
  uint32_t u = static_cast<uint32_t>(v);
  return {29, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A charstring or DICT number in the one-byte form (-107 to 107).
uint8_t N(int v) { return static_cast<uint8_t>(v + 139); }

// Builds a CFF INDEX: a two-byte count, the offset size (4 here), count + 1 offsets, then the
// data. An INDEX without elements is only the two zero count bytes, with no offset size and no
// offsets. The count field holds at most 65535 elements.
Bytes Index(const std::vector<Bytes>& elements) {
  if (elements.empty()) return {0, 0};
  Bytes out{static_cast<uint8_t>(elements.size() >> 8), static_cast<uint8_t>(elements.size()), 4};
  // Offsets count from the byte before the data, so the first one is 1. Elements of 1 and 3 bytes
  // give the offsets 1, 2 and 5.
  uint32_t offset = 1;
  auto put = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put(offset);
  // The sum is stored before it is written, so each value put is the end of its element and also
  // the start of the next.
  for (const Bytes& e : elements) put(offset += static_cast<uint32_t>(e.size()));
  for (const Bytes& e : elements) out.insert(out.end(), e.begin(), e.end());
  return out;
}

// The parts from which BuildCff lays out a program. An empty charset, encoding or local subroutine
// list also leaves out the DICT operator that would point to it, so the reader has to fall back on
// its default.
struct CffLayout {
  std::vector<Bytes> charstrings;
  std::vector<int> charsetSids;  // SIDs of glyphs 1, 2, ...; empty: the ISOAdobe charset
  // Placed before the offsets that BuildCff adds. It has to consist of whole operands and
  // operators, or the charset and CharStrings entries after it would be misread.
  Bytes topExtra;                // more Top DICT data
  Bytes privateDict;
  std::vector<Bytes> localSubrs, globalSubrs;
  std::vector<std::string> strings;
  Bytes encoding;  // an Encoding table; empty: the Standard encoding
  // Ends the Private DICT with a Private operator that carries its own size and offset, so
  // following it leads back to the same DICT.
  bool privateNamesItself = false;
};

// Lays the parts out in file order and writes the Top DICT last, because it holds the offsets of
// what follows it. This works without a second pass, as every offset takes five bytes and the Top
// DICT size is known beforehand.
Bytes BuildCff(const CffLayout& layout) {
  std::vector<Bytes> strings;
  for (const std::string& s : layout.strings) strings.emplace_back(s.begin(), s.end());
  Bytes header{1, 0, 4, 4};
  Bytes names = Index({Bytes{'T'}});
  Bytes stringIndex = Index(strings);
  Bytes gsubrs = Index(layout.globalSubrs);
  Bytes charset;
  if (!layout.charsetSids.empty()) {
    // Charset format 0: the format byte, then a two-byte SID for each glyph from 1 on. Glyph 0 is
    // always .notdef and is not listed.
    charset.push_back(0);
    for (int sid : layout.charsetSids) charset.push_back(static_cast<uint8_t>(sid >> 8)), charset.push_back(static_cast<uint8_t>(sid));
  }
  Bytes charstrings = Index(layout.charstrings);
  Bytes privateDict = layout.privateDict;
  // An entry with one offset takes 6 bytes (a five-byte integer and the operator), the Private
  // entry 11 (two integers and the operator). The size has to include the entries appended further
  // down, since it is itself written into them.
  const size_t privateSize = privateDict.size() + (layout.localSubrs.empty() ? 0 : 6) + (layout.privateNamesItself ? 11 : 0);
  // Top DICT size with every offset as a 5-byte integer.
  const size_t topSize = layout.topExtra.size() + (charset.empty() ? 0 : 6) + (layout.encoding.empty() ? 0 : 6) + 6 + 11;
  // The overhead of an INDEX with one element: 2 bytes of count, 1 of offset size and 8 for two
  // offsets.
  const size_t topIndexSize = 2 + 1 + 8 + topSize;
  size_t at = header.size() + names.size() + topIndexSize + stringIndex.size() + gsubrs.size();
  const size_t charsetAt = at;
  at += charset.size();
  const size_t encodingAt = at;
  at += layout.encoding.size();
  const size_t charstringsAt = at;
  at += charstrings.size();
  const size_t privateAt = at;
  // Operator 19 gives the local subroutines' offset from the start of the Private DICT. Their
  // INDEX is written straight after that DICT, so the offset equals its size. Putting anything
  // between the two would break this.
  if (!layout.localSubrs.empty()) privateDict = Cat({privateDict, Int5(static_cast<int32_t>(privateSize)), Bytes{19}});
  if (layout.privateNamesItself) {
    privateDict = Cat({privateDict, Int5(static_cast<int32_t>(privateSize)), Int5(static_cast<int32_t>(privateAt)), Bytes{18}});
  }
  Bytes top = layout.topExtra;
  if (!charset.empty()) top = Cat({top, Int5(static_cast<int32_t>(charsetAt)), Bytes{15}});
  if (!layout.encoding.empty()) top = Cat({top, Int5(static_cast<int32_t>(encodingAt)), Bytes{16}});
  top = Cat({top, Int5(static_cast<int32_t>(charstringsAt)), Bytes{17}});
  top = Cat({top, Int5(static_cast<int32_t>(privateSize)), Int5(static_cast<int32_t>(privateAt)), Bytes{18}});
  Bytes topIndex = Index({top});
  // All offsets were computed from the predicted size. A new Top DICT entry that is not counted in
  // topSize would shift every later part, and this check shows it.
  EXPECT_EQ(topIndex.size(), topIndexSize);
  return Cat({header, names, topIndex, stringIndex, gsubrs, charset, layout.encoding, charstrings, privateDict,
              Index(layout.localSubrs)});
}

// Private DICT with defaultWidthX 100 and nominalWidthX 500.
Bytes WidthDefaults() { return Cat({Int5(100), Bytes{20}, Int5(500), Bytes{21}}); }

// A program of glyphs .notdef, A (SID 34), B (SID 35) whose glyph 1 has the charstring.
CffLayout OneGlyph(const Bytes& charstring) {
  CffLayout layout;
  // .notdef is a bare endchar and B an rmoveto with just its two operands. Neither carries a
  // width, so both take the default 100, and only glyph 1 varies between rows.
  layout.charstrings = {Bytes{14}, charstring, Bytes{N(1), N(2), 21, 14}};
  layout.charsetSids = {34, 35};
  layout.privateDict = WidthDefaults();
  return layout;
}

// A Type 2 charstring has no width operator: an operand beyond what the first stack-clearing
// operator needs is the width, relative to nominalWidthX. Stem operators take pairs, so an odd
// count shows it; rmoveto needs two operands, hmoveto and vmoveto one, endchar none.
TEST(CffReader, CharstringWidthRows) {
  struct Row {
    const char* name;
    Bytes charstring;
    int width;  // of code 65 ("A" in the Standard encoding); FontMatrix 0.001
  };
  // Nominal is 500 and default 100. Bytes 247 0 encode 108, giving 608; 28 0xFF 0x9C is -100,
  // giving 400; the fixed number 10.5 gives 510.5, rounded to 511. For ifelse, 5 is greater than
  // 3, so the second value 2 stays and gives 502. After hintmask with two operands, the 3 before
  // rmoveto still counts and gives 503.
  const std::vector<Row> rows = {
      {"hstem with an odd count takes nominal + first", {N(10), N(20), N(30), 1, 14}, 510},
      {"hstem with an even count takes default", {N(20), N(30), 1, 14}, 100},
      {"vstemhm odd", {N(-7), N(1), N(2), 23, 14}, 493},
      {"rmoveto with two operands takes default", {N(1), N(2), 21, 14}, 100},
      {"rmoveto with three takes nominal + first", {N(40), N(1), N(2), 21, 14}, 540},
      {"hmoveto with two", {N(-40), N(2), 22, 14}, 460},
      {"vmoveto with one takes default", {N(2), 4, 14}, 100},
      {"endchar alone takes default", {14}, 100},
      {"endchar with one operand", {N(60), 14}, 560},
      {"hintmask even leaves the width open, then rmoveto", {N(1), N(2), 19, 0xFF, N(3), N(1), N(2), 21}, 503},
      {"two-byte and 16-bit operands", {247, 0, N(0), 22, 14}, 608},
      {"28 is a signed 16-bit integer", {28, 0xFF, 0x9C, N(0), 22}, 400},
      {"255 is 16.16 fixed, the width rounded", {255, 0, 10, 0x80, 0, N(0), 22}, 511},
      {"ifelse picks by comparison", {N(1), N(2), N(5), N(3), 12, 22, N(0), 22}, 502},
      {"truncated charstring: no width operator, default", {N(1), 247}, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadResult loaded = LoadCff(BuildCff(OneGlyph(row.charstring)), FontDict());
    ASSERT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.widths[65], row.width);
    EXPECT_EQ(loaded.widths[66], 100);  // B: rmoveto with two
    EXPECT_EQ(loaded.widths[0], 100);   // unencoded codes take .notdef
    EXPECT_EQ(loaded.widths.count(67), 0u);  // C is not in the charset
  }
}

// Subroutine numbers are biased: with fewer than 1240 subroutines 107 is added to the operand, so
// -107 calls number 0 and -106 number 1. Operator 10 calls a local subroutine, 29 a global one,
// and 11 returns.
TEST(CffReader, SubroutineRows) {
  struct Row {
    const char* name;
    Bytes charstring;
    std::vector<Bytes> local, global;
    int code;  // 0: loads, else the thrown code
    int width;
  };
  const int invalid = INVALIDFONT;
  // In the first row 7 is still on the stack when the subroutine pushes 5 and runs hmoveto, which
  // needs one operand; the 7 is therefore the width and gives 507. Operand -100 means subroutine 7
  // where there is only one.
  const std::vector<Row> rows = {
      {"local subr gets the caller's operands", {N(7), N(-107), 10}, {{N(5), 22, 11}}, {}, 0, 507},
      {"global subr", {N(8), N(-107), 29}, {}, {{N(5), 22}}, 0, 508},
      {"subr returning before the width", {N(-107), 10, N(9), N(1), 22}, {{11}}, {}, 0, 509},
      {"nested subrs", {N(-107), 10}, {{N(-106), 10}, {N(3), N(1), 22}}, {}, 0, 503},
      {"a self-calling subr ends", {N(-107), 10}, {{N(-107), 10}}, {}, invalid, 0},
      {"mutually calling subrs end", {N(-107), 10}, {{N(-106), 10}, {N(-107), 10}}, {}, invalid, 0},
      {"empty stack at callsubr", {10}, {{11}}, {}, invalid, 0},
      {"subr index outside the INDEX", {N(-100), 10}, {{11}}, {}, invalid, 0},
      {"global subr without a global INDEX", {N(-107), 29}, {}, {}, invalid, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CffLayout layout = OneGlyph(row.charstring);
    layout.localSubrs = row.local;
    layout.globalSubrs = row.global;
    LoadResult loaded = LoadCff(BuildCff(layout), FontDict());
    // Stands before the check of the code, so it holds for the rows that throw as well. One step
    // over the limit is allowed for the byte at which the budget runs out.
    EXPECT_LE(loaded.steps, kCffMaxCharstringSteps + 1);
    ASSERT_EQ(loaded.code, row.code);
    if (row.code == 0) {
      EXPECT_EQ(loaded.widths[65], row.width);
    }
  }
}

// Many subroutine calls per level would take exponential time under the depth limit alone.
TEST(CffReader, WideSubroutineTreeEndsInBoundedTime) {
  // Ten subroutines, each but the last calling the next one 2000 times. The nesting is finite and
  // nothing recurses, so a check for recursion would not end it.
  std::vector<Bytes> subrs(10);
  for (int level = 0; level + 1 < static_cast<int>(subrs.size()); ++level) {
    // With the bias of 107, operand level - 106 selects subroutine level + 1; level 0 calls number
    // 1.
    for (int k = 0; k < 2000; ++k) subrs[level].insert(subrs[level].end(), {N(level - 106), 10});
  }
  subrs.back() = {11};
  CffLayout layout = OneGlyph({N(-107), 10});
  layout.localSubrs = subrs;
  // 2000^9 calls unbounded; the program's step budget ends the load.
  LoadResult loaded = LoadCff(BuildCff(layout), FontDict());
  EXPECT_LE(loaded.steps, kCffMaxCharstringSteps + 1);
  // Running out of budget fails the whole program rather than giving glyph A a default width.
  EXPECT_EQ(loaded.code, INVALIDFONT);
}

TEST(CffReader, DictRows) {
  // Nibbles of a real: 0.002 (0 . 0 0 2 end) and 1.5.
  const Bytes matrix2 = {30, 0x0A, 0x00, 0x2F, N(0), N(0), 30, 0x0A, 0x00, 0x2F, N(0), N(0), 12, 7};
  const Bytes realDefault = {30, 0x1A, 0x5F, 20};
  Bytes longReal{30};
  for (int k = 0; k < 20; ++k) longReal.push_back(0x11);
  // The end nibble is present, so only the length of the 40-digit number can make this row fail.
  longReal.insert(longReal.end(), {0xFF, 20});
  struct Row {
    const char* name;
    Bytes topExtra;
    Bytes privateDict;
    bool privateNamesItself;
    int code;
    int widthA;  // glyph A: hmoveto with 250 + nominal; glyph B: default
    int widthB;
  };
  // A is (250 + 500) * 2 = 1500 and B 100 * 2 = 200 under the doubled matrix. Default 1.5 becomes
  // 1, and with nominal 0 A is 250. Nibble D is reserved, and 0x1B 0x39 spells 1E39. In the last
  // row the Private DICT is empty, so default and nominal are both 0 and the 300 in the Top DICT
  // must not appear.
  const std::vector<Row> rows = {
      {"FontMatrix 0.002 doubles the widths", matrix2, WidthDefaults(), false, 0, 1500, 200},
      {"real 1.5 truncated as defaultWidthX", {}, Cat({realDefault, Int5(0), Bytes{21}}), false, 0, 250, 1},
      {"a Private DICT naming itself ends", {}, WidthDefaults(), true, 0, 750, 100},
      {"a 40-nibble real is a damaged font", {}, Cat({longReal, WidthDefaults()}), false, INVALIDFONT, 0, 0},
      {"a real without its end nibble", {}, Bytes{30, 0x11}, false, INVALIDFONT, 0, 0},
      {"a real that is not a number", {}, Bytes{30, 0x1D, 0xFF, 20}, false, INVALIDFONT, 0, 0},
      {"a real above 1e38", {}, Bytes{30, 0x1B, 0x39, 0xFF, 20}, false, INVALIDFONT, 0, 0},
      {"widths outside a Private DICT are ignored", Cat({Int5(300), Bytes{20}}), {}, false, 0, 250, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // hmoveto needs one operand, so 250 is the width over nominal. It takes the 16-bit form
    // because one-byte numbers end at 107.
    CffLayout layout = OneGlyph({28, 0, 250, N(0), 22});
    layout.topExtra = row.topExtra;
    layout.privateDict = row.privateDict;
    layout.privateNamesItself = row.privateNamesItself;
    LoadResult loaded = LoadCff(BuildCff(layout), FontDict());
    ASSERT_EQ(loaded.code, row.code);
    if (row.code != 0) continue;
    EXPECT_EQ(loaded.widths[65], row.widthA);
    EXPECT_EQ(loaded.widths[66], row.widthB);
  }
}

TEST(CffReader, EncodingRows) {
  PDFOBJ differences;
  differences.InitArray(0);
  // Builds an /Encoding dictionary with /Differences. A null base leaves /BaseEncoding out, so the
  // differences apply over the encoding of the program itself.
  auto differencesDict = [](std::vector<PDFOBJ> items, const char* base) {
    PDFOBJ array;
    array.InitArray(static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) array.SetAt(static_cast<int64_t>(i), items[i]);
    PDFOBJ dict;
    dict.InitDict(2);
    dict.DictPut(Atom(N_Differences), array);
    if (base) dict.DictPut(Atom(N_BaseEncoding), pdftest::Name(base));
    return dict;
  };
  struct Row {
    const char* name;
    Bytes encodingTable;
    PDFOBJ fontEncoding;
    const char* const* namesOfOtherCodes;  // other codes: 100 where this names .notdef, else none;
                                           // null: 100 for every other code
    std::map<int, int> expected;
    std::map<int, std::string> names;  // the glyph names these codes draw ("" for none)
  };
  const int none = kNoGlyphWidth;
  // The charstrings give .notdef 100, A 600, B 700 and "Qglyph" (in the String INDEX) 800.
  const std::vector<Row> rows = {
      {"Standard encoding", {}, PDFOBJ(), SimpleEncodingNames(kStandardEncodingId), {{65, 600}, {66, 700}},
       {{65, "A"}, {66, "B"}, {67, ""}}},
      {"format 0 lists codes of glyphs 1..n", {0, 3, 10, 11, 12}, PDFOBJ(), nullptr, {{10, 600}, {11, 700}, {12, 800}},
       {{10, "A"}, {11, "B"}, {12, "Qglyph"}}},
      {"format 1 ranges", {1, 1, 200, 2}, PDFOBJ(), nullptr, {{200, 600}, {201, 700}, {202, 800}}, {{202, "Qglyph"}}},
      {"format 0 with supplements", {0x80, 1, 10, 1, 20, 0, 34}, PDFOBJ(), nullptr, {{10, 600}, {20, 600}},
       {{20, "A"}}},
      {"an unknown format leaves .notdef", {7}, PDFOBJ(), nullptr, {}, {}},
      {"WinAnsiEncoding by names", {}, pdftest::Name("WinAnsiEncoding"), SimpleEncodingNames(kWinAnsiEncodingId),
       {{65, 600}, {66, 700}}, {{65, "A"}}},
      {"Differences over the program's encoding; a code past 255 is skipped",
       {},
       differencesDict({pdftest::Int(65), pdftest::Name("Qglyph"), pdftest::Name("nosuchglyph"), pdftest::Int(300),
                        pdftest::Name("B")},
                       nullptr),
       SimpleEncodingNames(kStandardEncodingId),
       {{65, 800}, {66, none}, {44, none}},
       {{65, "Qglyph"}, {66, ""}}},
      {"Differences over MacRomanEncoding",
       {},
       differencesDict({pdftest::Int(1), pdftest::Name("A")}, "MacRomanEncoding"),
       SimpleEncodingNames(kMacRomanEncodingId),
       {{1, 600}, {65, 600}, {66, 700}},
       {{1, "A"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CffLayout layout;
    // With nominal 500 the operands are 100, 200 (247 92 is 92 + 108) and 300 (247 192), giving
    // 600, 700 and 800. Distinct widths show which glyph a code reached.
    layout.charstrings = {Bytes{14}, Bytes{N(100), 14}, Bytes{247, 92, 14}, Bytes{247, 192, 14}};
    // SIDs 0 to 390 are the standard strings, so 391 is the first entry of the String INDEX,
    // "Qglyph".
    layout.charsetSids = {34, 35, 391};
    layout.strings = {"Qglyph"};
    layout.privateDict = WidthDefaults();
    layout.encoding = row.encodingTable;
    LoadResult loaded = LoadCff(BuildCff(layout), FontDict(row.fontEncoding));
    ASSERT_EQ(loaded.code, 0);
    // All 256 codes are compared, not only the listed ones, so a width given to a wrong code is
    // found too.
    for (int code = 0; code < 256; ++code) {
      auto found = row.expected.find(code);
      // A code listed in expected overrides this rule. In the Standard encoding code 0 is .notdef
      // and expects 100, while code 67 names C, which the program lacks, and expects no width.
      int expected = !row.namesOfOtherCodes || row.namesOfOtherCodes[code] == kGlyphNameNotdef ? 100 : none;
      if (found != row.expected.end()) expected = found->second;
      // count is asked first because reading a missing key with [] would insert a width of 0,
      // which differs from having none.
      int got = loaded.widths.count(code) ? loaded.widths[code] : none;
      EXPECT_EQ(got, expected) << "code " << code;
    }
    ASSERT_EQ(loaded.names.size(), 256u);
    for (const auto& [code, name] : row.names) EXPECT_EQ(loaded.names[code], name) << "code " << code;
  }
}

TEST(CffReader, DamagedStructureRows) {
  Bytes good = BuildCff(OneGlyph({N(0), N(1), 22}));
  struct Row {
    const char* name;
    Bytes program;
    int code;
  };
  // Each damaged copy differs from the good program in one byte, so its failure can only come from
  // that byte. The header bytes are major version, minor version, header size and offset size.
  Bytes badMajor = good;
  badMajor[0] = 2;
  Bytes bigHeader = good;
  bigHeader[2] = 5;
  Bytes bigOffSize = good;
  bigOffSize[3] = 5;
  Bytes badIndexOffSize = good;
  // The header takes 4 bytes and the INDEX count 2, so the offset size is at index 6.
  badIndexOffSize[4 + 2] = 5;  // Name INDEX offSize
  // An OpenType wrapper with one table: 12 bytes of header and a 16-byte directory entry put the
  // data at 28. The data begins like a CFF header, but its tag is glyf, so the reader has to go by
  // the tag.
  Bytes otto = {'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0, 'g', 'l', 'y', 'f', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 4, 1, 0, 4, 4};
  Bytes ottoCff = Cat({Bytes{'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0, 'C', 'F', 'F', ' ', 0, 0, 0, 0, 0, 0, 0, 28},
                       Int5(static_cast<int32_t>(good.size())), good});
  // Index 24 follows the 12-byte header, tag, checksum and offset, and holds the 29 that Int5 puts
  // in front. Without it the length fills bytes 24 to 27 and the program starts at 28, as the
  // entry says.
  ottoCff.erase(ottoCff.begin() + 24);  // the length is four bytes
  // A bare header loads without a throw, while no data at all is a damaged font. Code that
  // tightens or loosens the header checks has to keep both.
  const std::vector<Row> rows = {
      {"a good program", good, 0},
      {"major version 2", badMajor, INVALIDFONT},
      {"header size 5", bigHeader, INVALIDFONT},
      {"offset size 5", bigOffSize, INVALIDFONT},
      {"INDEX offset size 5", badIndexOffSize, INVALIDFONT},
      {"OpenType without a CFF table", otto, INVALIDFONT},
      {"OpenType with its CFF table", ottoCff, 0},
      {"empty", {}, INVALIDFONT},
      {"header only", {1, 0, 4, 4}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadCff(row.program, FontDict()).code, row.code);
  }
  LoadResult inTable = LoadCff(ottoCff, FontDict());
  // Nominal 500 plus the operand 0, not the default 100, so the charstring was really read from
  // inside the table.
  EXPECT_EQ(inTable.widths[65], 500);
}

// Every cut of a program and INDEX offsets out of order: a return or INVALIDFONT, no overrun.
TEST(CffReader, TruncatedAndDecreasingOffsets) {
  // The glyph gets its width through a local subroutine, whose INDEX is the last part of the file.
  // The longest cuts therefore run through it, and the shorter ones through every part before.
  CffLayout layout = OneGlyph({N(7), N(-107), 10});
  layout.localSubrs = {{N(5), 22}};
  Bytes program = BuildCff(layout);
  for (size_t cut = 0; cut < program.size(); ++cut) {
    Bytes part(program.begin(), program.begin() + static_cast<long>(cut));
    int code = LoadCff(part, FontDict()).code;
    EXPECT_TRUE(code == 0 || code == INVALIDFONT) << cut;
  }
  // CharStrings INDEX offsets 1, 2, then one far past the data and one going back.
  CffLayout three = OneGlyph({N(0), N(1), 22});
  Bytes decreasing = BuildCff(three);
  Bytes charstrings = Index(three.charstrings);
  auto at = std::search(decreasing.begin(), decreasing.end(), charstrings.begin(), charstrings.end());
  ASSERT_NE(at, decreasing.end());
  // Skips the count (2 bytes) and the offset size (1) to reach the first of four offsets,
  // originally 1, 2, 5 and 9.
  size_t offsets = static_cast<size_t>(at - decreasing.begin()) + 3;
  const uint8_t huge[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  std::memcpy(&decreasing[offsets + 8], huge, 4);       // offset[2]
  // Only the last byte of the big-endian offset needs changing, from 9 to 1. Glyph 1 now ends far
  // past the data, and glyph 2 starts there and ends before its start.
  decreasing[offsets + 12 + 3] = 1;                      // offset[3] below offset[2]
  LoadResult loaded = LoadCff(decreasing, FontDict());
  // Bad offsets of single glyphs do not condemn the font: the load returns normally, unlike a bad
  // offset size.
  EXPECT_EQ(loaded.code, 0);
}

// Only /CharSet is checked here; the rebuilt /CIDSet is checked with the CID-keyed programs
// further down.
TEST(CffReader, CharSetAndCidSetAreRebuilt) {
  CffLayout layout;
  layout.charstrings = {Bytes{14}, Bytes{N(100), 14}, Bytes{N(-100), 14}, Bytes{247, 88, 14}};
  layout.charsetSids = {34, 35, 391};
  layout.strings = {"Qglyph"};
  layout.privateDict = WidthDefaults();
  layout.encoding = {0, 3, 65, 66, 67};
  PDFOBJ font = FontDict();
  ASSERT_EQ(LoadCff(BuildCff(layout), font, Atom(N_CharSet)).code, 0);
  // Read from the same font object that was handed to the load, which shows that the entry went
  // into its descriptor.
  PDFOBJ charSet = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CharSet));
  ASSERT_EQ(charSet.type, OBJ_STRING);
  // The names come in glyph order, each with a slash, and .notdef is left out.
  EXPECT_EQ(std::string(charSet.u.string->bytes, charSet.u.string->length), "/A/B/Qglyph");
}

// A name-keyed program under a CIDFontType0 without /CIDToGIDMap: each CID is the glyph of that
// index, not a code through the program's Standard encoding.
TEST(CffReader, NameKeyedProgramUnderCidFontTakesCidsAsGlyphs) {
  CffLayout layout;
  layout.charstrings = {Bytes{14}, Bytes{N(100), 14}, Bytes{N(-100), 14}, Bytes{247, 88, 14}};
  layout.charsetSids = {34, 35, 36};
  layout.privateDict = WidthDefaults();
  PDFOBJ font = FontDict();
  PDFOBJ subtype;
  subtype.InitName(Atom(N_CIDFontType0));
  font.DictPut(Atom(N_Subtype), subtype);
  // Asking up to 300 goes past the one-byte codes, so a width set for a code such as 65 or beyond
  // 255 would show in the map.
  LoadResult loaded = LoadCff(BuildCff(layout), font, nullptr, nullptr, 300);
  ASSERT_EQ(loaded.code, 0);
  // With nominal 500, the operands 100, -100 and 196 (247 88) give 600, 400 and 696. Comparing the
  // whole map also proves that no other CID has a width.
  EXPECT_EQ(loaded.widths, (std::map<int, int>{{0, 100}, {1, 600}, {2, 400}, {3, 696}}));
}

TEST(CffReader, UrwOpenTypeWidthsMatchFontTools) {
  std::vector<std::string> fonts = fonttest::FilesEndingWith(fonttest::kUrwOpenTypeDir, ".otf");
  // Without this count, a missing font directory would leave nothing to loop over and the test
  // would pass.
  ASSERT_GE(fonts.size(), 30u) << "fonts-urw-base35 is not installed (./test.sh installs it)";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    ExpectMatchesReference(path, testsupport::ReadFileBytes(path));
  }
}

// Type1C programs that Ghostscript's pdfwrite embeds (FontFile3), taken out with mutool.
TEST(CffReader, GhostscriptType1CWidthsMatchFontTools) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("text.ps"),
                             "/Times-Roman 24 selectfont 72 700 moveto (Hello, Type1C world! 0123) show\n"
                             "/Helvetica-Bold 24 selectfont 72 650 moveto (Sphinx of black quartz) show\n"
                             "/Courier 24 selectfont 72 600 moveto (judge my vow {}[]) show showpage\n");
  // mutool extract writes into the current directory, hence the cd. The page uses three fonts, so
  // three programs are expected.
  testsupport::CommandResult made = testsupport::Run(
      "cd " + testsupport::ShellQuote(dir.path()) +
      " && gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dEmbedAllFonts=true -dPDFSETTINGS=/prepress "
      "-sOutputFile=gs.pdf text.ps && mutool extract gs.pdf 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<std::string> programs = fonttest::FilesEndingWith(dir.path(), ".cff");
  ASSERT_EQ(programs.size(), 3u) << made.output;
  for (const std::string& path : programs) {
    SCOPED_TRACE(path);
    ExpectMatchesReference(path, testsupport::ReadFileBytes(path));
  }
}

// fontTools makes a CID-keyed CFF whose glyphs alternate between font dictionaries with
// FontMatrix 0.001 and 0.002; a CIDSet is written for it, and read back when the shown CIDs are
// to be compared with it.
TEST(CffReader, CidKeyedWidthsUseEachFontDictMatrix) {
  testsupport::TempDir dir;
  // The arguments are the source font, the output path and the FDSelect format. Glyph i uses font
  // dictionary i % 2 and gets CID 2 * i, so glyph 1 is CID 2 with the matrix 0.002, and odd CIDs
  // have no glyph. The Top DICT matrix is the identity, which leaves the scaling to the font
  // dictionaries.
  testsupport::WriteFileText(dir.File("mkcid.py"), R"(import sys
from fontTools.ttLib import TTFont
from fontTools.cffLib import FDArrayIndex, FontDict, FDSelect
font = TTFont(sys.argv[1])
cff = font['CFF '].cff
top = cff.topDictIndex[0]
names = list(top.charset)
private = top.Private
fdarray = FDArrayIndex()
fdarray.strings = cff.strings
for k, matrix in enumerate([[0.001, 0, 0, 0.001, 0, 0], [0.002, 0, 0, 0.002, 0, 0]]):
    fd = FontDict()
    fd.strings = cff.strings
    fd.Private = private
    fd.FontMatrix = matrix
    fd.FontName = 'FD%d' % k
    fdarray.append(fd)
top.ROS = ('Adobe', 'Identity', 0)
top.CIDCount = len(names)
top.FDArray = fdarray
select = FDSelect()
select.format = int(sys.argv[3])
select.gidArray = [i % 2 for i in range(len(names))]
top.FDSelect = select
top.FontMatrix = [1, 0, 0, 1, 0, 0]
del top.rawDict['Private']
del top.Private
if hasattr(top, 'Encoding'):
    del top.Encoding
cids = ['.notdef'] + ['cid%05d' % (2 * i) for i in range(1, len(names))]
old = top.CharStrings.charStrings
top.CharStrings.charStrings = {cids[i]: old[names[i]] for i in range(len(names))}
top.charset = cids
top.CharStrings.fdSelect = select
top.CharStrings.fdArray = fdarray
with open(sys.argv[2], 'wb') as out:
    cff.compile(out, font)
)");
  // Format 0 stores one font dictionary index per glyph, format 3 stores ranges. The selection is
  // the same, so both must give the same widths.
  for (const char* format : {"0", "3"}) {
    SCOPED_TRACE(std::string("FDSelect format ") + format);
    std::string path = dir.File(std::string("cid") + format + ".cff");
    testsupport::CommandResult made = testsupport::Run(
        std::string(testsupport::kSystemPython) + " " + testsupport::ShellQuote(dir.File("mkcid.py")) + " " +
        std::string(fonttest::kUrwOpenTypeDir) + "/NimbusSans-Regular.otf " + testsupport::ShellQuote(path) + " " +
        format + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    fonttest::Reference ref = fonttest::ReferenceWidths("cff", path);
    ASSERT_EQ(ref.status, 0) << ref.output;
    ASSERT_TRUE(ref.cid);
    ASSERT_GT(ref.codes.size(), 800u);

    // This load gets a document because the rebuilt /CIDSet is a stream reached by reference,
    // whereas /CharSet is a plain string in the descriptor.
    PDFDOC doc;
    PDFOBJ font = FontDict();
    LoadResult loaded = LoadCff(testsupport::ReadFileBytes(path), font, Atom(N_CIDSet), &doc);
    ASSERT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.widths, ref.codes);

    // The CIDSet holds the even CIDs 0 to the highest, most significant bit first.
    PDFOBJ cidSet = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet));
    ASSERT_EQ(cidSet.type, OBJ_REF);
    pdftest::Decoded bits = pdftest::ReadAll(OpenStream(1, cidSet), 4096);
    ASSERT_EQ(bits.code, 0);
    int highest = ref.codes.rbegin()->first;
    // One bit per CID from 0 to the highest: a highest CID of 16 needs 16 / 8 + 1 = 3 bytes.
    ASSERT_EQ(bits.bytes.size(), static_cast<size_t>(highest / 8 + 1));
    for (int cid = 0; cid <= highest; ++cid) {
      // CID 2 is in byte 0, shifted right by 5, which is the bit 0x20.
      bool set = (static_cast<uint8_t>(bits.bytes[cid >> 3]) >> (7 - (cid & 7))) & 1;
      EXPECT_EQ(set, ref.codes.count(cid) == 1) << cid;
    }

    // Loaded again to compare with that /CIDSet: a shown odd CID is missing from it.
    Bytes copy = testsupport::ReadFileBytes(path);
    MEMSTREAM source(copy.data(), static_cast<int64_t>(copy.size()));
    FONTREC record;
    CFFPARSER parser;
    ASSERT_EQ(pdftest::ThrownCode([&] { parser.Load(&source, &record, &doc, nullptr, Atom(N_CIDSet), font); }), 0);
    ASSERT_NE(record.cidSet, nullptr);
    // CID 2 belongs to glyph 1 and is in the set. CID 3 is odd, has no glyph, and is the one
    // counted as missing.
    EXPECT_EQ(record.MarkCID(2), 1);
    EXPECT_EQ(record.MarkCID(3), 0);
    EXPECT_EQ(record.cidSet->missingCount, 1);
  }
}

// The CFF programs embedded in the corpus (FontFile3 Type1C and OpenType; it holds no CID-keyed
// one) that fontTools reads give its widths; none makes us fail where fontTools reads it.
TEST(CffReader, CorpusProgramsMatchFontTools) {
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  std::vector<std::string> programs = fonttest::CorpusFontPrograms(dir, {".cff", ".otf"});
  ASSERT_GE(programs.size(), 40u);
  std::map<std::string, fonttest::Reference> refs = fonttest::ReferenceWidthsOf("cff", programs);
  int compared = 0;
  for (const std::string& path : programs) {
    const fonttest::Reference& ref = refs[path];
    if (!ref.readable) continue;
    SCOPED_TRACE(path);
    LoadResult loaded = LoadCff(testsupport::ReadFileBytes(path), FontDict());
    ASSERT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.widths, ref.codes);
    ++compared;
  }
  // Programs that fontTools cannot read are skipped, so the number found says little. This makes
  // sure that enough were really compared.
  EXPECT_GE(compared, 40);
}

// Widths do not depend on the process locale (reals are read without it).
TEST(CffReader, WidthsAreTheSameUnderAGermanLocale) {
  CffLayout layout = OneGlyph({28, 0, 250, N(0), 22});
  // FontMatrix 0.002 and, below, defaultWidthX 1.5 are reals with fractions. A conversion that
  // follows the locale would stop at the point where a comma is expected.
  layout.topExtra = {30, 0x0A, 0x00, 0x2F, N(0), N(0), 30, 0x0A, 0x00, 0x2F, N(0), N(0), 12, 7};
  layout.privateDict = Cat({Bytes{30, 0x1A, 0x5F, 20}, Int5(500), Bytes{21}});
  const std::vector<Bytes> programs = {
      BuildCff(layout), testsupport::ReadFileBytes(std::string(fonttest::kUrwOpenTypeDir) + "/NimbusRoman-Italic.otf")};
  std::vector<LoadResult> inC;
  // Taken before the switch, since the locale belongs to the whole process and would affect these
  // loads too.
  for (const Bytes& program : programs) inC.push_back(LoadCff(program, FontDict()));
  ASSERT_TRUE(fonttest::UseGermanLocale()) << "the de_DE.UTF-8 locale cannot be made (locales, locale-gen)";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  EXPECT_STREQ(buffer, "1,5");  // the locale is really in force
  // Uses EXPECT rather than ASSERT, so a mismatch does not leave the test before the locale is set
  // back.
  for (size_t i = 0; i < programs.size(); ++i) {
    LoadResult inGerman = LoadCff(programs[i], FontDict());
    EXPECT_EQ(inGerman.code, 0);
    EXPECT_EQ(inGerman.widths, inC[i].widths);
  }
  // Later tests in the same process would otherwise run under the German locale.
  std::setlocale(LC_ALL, "C");
  // (250 + 500) * 2. The comparison in the loop would also pass if both locales gave the same
  // wrong width, so one value is fixed here.
  EXPECT_EQ(inC[0].widths[65], 1500);
}

}  // namespace
