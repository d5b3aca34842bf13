// T1PARSER against fontTools' t1Lib on the URW fonts (as files and embedded by mutool create),
// rows on small fonts assembled by t1asm, and hostile programs encrypted here.
#include "fonts/type1_reader.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <set>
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

// What a load leaves behind. A code of 0 is success; after a failure the widths stay empty but the
// steps are still filled in.
struct LoadResult {
  int code = 0;
  std::map<int, int> widths;
  int64_t steps = 0;  // charstring bytes interpreted
};

// With the default null argument no /Encoding key is written, so the program's own encoding has to
// serve. The font descriptor is present but empty.
PDFOBJ FontDict(const PDFOBJ& encoding = PDFOBJ()) {
  PDFOBJ font;
  font.InitDict(4);
  PDFOBJ descriptor;
  descriptor.InitDict(4);
  font.DictPut(Atom(N_FontDescriptor), descriptor);
  if (encoding.type != OBJ_NULL) font.DictPut(Atom(N_Encoding), encoding);
  return font;
}

// Load reports failure by throwing, and ThrownCode turns that into a number the rows can compare.
// Record and parser are new for each call, so the optional reads object is the one thing that can
// carry state from one load to the next.
LoadResult LoadProgram(FILTER* source, const PDFOBJ& font, PDFNAME* buildKey = nullptr, T1READS* reads = nullptr) {
  LoadResult result;
  FONTREC record;
  T1PARSER parser;
  result.code = pdftest::ThrownCode([&] { parser.Load(source, &record, buildKey, font, reads); });
  // Taken before the code is looked at, so that the amount of work can be checked for programs
  // that fail too.
  result.steps = parser.charstringSteps;
  // Widths are collected for the codes up to 255.
  if (result.code == 0) result.widths = fonttest::WidthsOf(record.widths, 255);
  return result;
}

LoadResult LoadBytes(const std::string& program, const PDFOBJ& font = FontDict(), PDFNAME* buildKey = nullptr,
                     T1READS* reads = nullptr) {
  // The stream takes a pointer to writable bytes, hence the copy. It is declared before the stream
  // and so outlives it.
  std::string copy = program;
  MEMSTREAM source(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int64_t>(copy.size()));
  return LoadProgram(&source, font, buildKey, reads);
}

// The program of a .pfb file as PDF embeds it: the data of its ASCII and binary segments.
std::string PfbProgram(const Bytes& pfb) {
  std::string out;
  size_t at = 0;
  // Each segment starts with 0x80, a type (1 for ASCII, 2 for binary) and a four-byte length.
  // Another type, such as the end marker 3, or fewer than 6 bytes left ends the loop.
  while (at + 6 <= pfb.size() && pfb[at] == 0x80 && (pfb[at + 1] == 1 || pfb[at + 1] == 2)) {
    // The length is little-endian: bytes 00 02 00 00 give 512. The top byte is widened before its
    // shift, because a value of 128 or more would not fit a signed int.
    size_t length = pfb[at + 2] | pfb[at + 3] << 8 | pfb[at + 4] << 16 | static_cast<size_t>(pfb[at + 5]) << 24;
    at += 6;
    // A length past the end of the file copies what is there; the next step then moves beyond the
    // end and stops the loop.
    out.append(reinterpret_cast<const char*>(pfb.data() + at), std::min(length, pfb.size() - at));
    at += length;
  }
  return out;
}

// A small font assembled by t1asm from its text; the clear-text and Private parts can be
// replaced row by row.
struct MiniFont {
  // A gets code 65 and B code 66; the other codes name .notdef.
  std::string encoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                         "dup 65 /A put\ndup 66 /B put\nreadonly def\n";
  std::string matrix = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
  // Placed in the Private dictionary ahead of Subrs, so that an entry such as lenIV is known
  // before the first charstring is read.
  std::string privateExtra;
  std::string subrs = "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\nND\n";
  // hsbw takes the side bearing and the width, so A is 600 wide.
  std::string glyphA = "20 600 hsbw\n\tendchar";
  // sbw takes x and y of the side bearing and then of the width, so B is 700 wide.
  std::string glyphB = "0 0 700 0 sbw\n\tendchar";

  // The CharStrings dictionary is declared with 3 entries, for .notdef, A and B. Rows can change
  // the charstrings of A and B; .notdef keeps its width of 250.
  std::string Text() const {
    return "%!PS-AdobeFont-1.0: Mini 001.000\n11 dict begin\n/FontInfo 3 dict dup begin\n"
           "/FullName (Mini \\(test\\)) readonly def\n/Weight (Regular) readonly def\nend readonly def\n"
           "/FontName /Mini def\n" +
           encoding + "/PaintType 0 def\n/FontType 1 def\n" + matrix +
           "/FontBBox {0 0 1000 1000} readonly def\ncurrentdict end\ncurrentfile eexec\n"
           "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
           "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/MinFeature{16 16}def\n"
           "/password 5839 def\n" +
           privateExtra + subrs + "2 index /CharStrings 3 dict dup begin\n/.notdef {\n\t0 250 hsbw\n\tendchar\n\t} ND\n" +
           "/A {\n\t" + glyphA + "\n\t} ND\n/B {\n\t" + glyphB + "\n\t} ND\nend\nend\nreadonly put\nnoaccess put\n" +
           "dup /FontName get exch definefont pop\nmark currentfile closefile\n";
  }
};

// The font through t1asm: binary (PDF form) or hexadecimal (PFA) eexec part.
std::string Assemble(const MiniFont& font, bool hex = false) {
  // t1asm works on files, so the text and the result pass through a temporary directory. With -a
  // the output is used as it is; with -b it is a .pfb file whose segment headers PfbProgram takes
  // out.
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("font.txt"), font.Text());
  testsupport::CommandResult made = testsupport::Run("t1asm " + std::string(hex ? "-a" : "-b") + " " +
                                                     testsupport::ShellQuote(dir.File("font.txt")) + " " +
                                                     testsupport::ShellQuote(dir.File("font.out")) + " 2>&1");
  // An EXPECT, as the function has to return a string; after a failure the load that follows sees
  // whatever was written.
  EXPECT_EQ(made.status, 0) << made.output;
  Bytes bytes = testsupport::ReadFileBytes(dir.File("font.out"));
  return hex ? std::string(bytes.begin(), bytes.end()) : PfbProgram(bytes);
}

// Each row changes one part of the default MiniFont and states the code and widths that follow, so
// a failure points to a single feature.
TEST(Type1Reader, AssembledFontRows) {
  ZARVOL_REQUIRE_TOOL("t1asm");
  const int invalid = INVALIDFONT;
  struct Row {
    const char* name;
    MiniFont font;
    bool hex;
    int code;
    std::map<int, int> widths;
  };
  std::vector<Row> rows;
  // The change parameter is auto because each lambda has a type of its own. It works on a fresh
  // MiniFont, so rows do not influence each other.
  auto add = [&rows](const char* name, auto change, int code, std::map<int, int> widths, bool hex = false) {
    Row row{name, MiniFont(), hex, code, widths};
    change(row.font);
    rows.push_back(row);
  };
  // The width of .notdef is expected under code 0, next to A and B under their own codes.
  const std::map<int, int> plain = {{0, 250}, {65, 600}, {66, 700}};
  add("hsbw and sbw", [](MiniFont&) {}, 0, plain);
  add("hexadecimal eexec part", [](MiniFont&) {}, 0, plain, true);
  // lenIV is the number of random bytes in front of each encrypted charstring, and -1 means that
  // charstrings are not encrypted at all.
  add("lenIV -1: charstrings in the clear", [](MiniFont& f) { f.privateExtra = "/lenIV -1 def\n"; }, 0, plain);
  add("lenIV 0", [](MiniFont& f) { f.privateExtra = "/lenIV 0 def\n"; }, 0, plain);
  // StandardEncoding has A and B at 65 and 66 as well, so the widths do not change.
  add("StandardEncoding", [](MiniFont& f) { f.encoding = "/Encoding StandardEncoding def\n"; }, 0,
      {{0, 250}, {65, 600}, {66, 700}});
  // Code 65 is first A and then B, so it ends with B's 700; nothing is put at 66, and no width
  // appears there.
  add("the same code twice keeps the second name",
      [](MiniFont& f) { f.encoding = "/Encoding 256 array\ndup 65 /A put\ndup 65 /B put\nreadonly def\n"; }, 0,
      {{0, 250}, {65, 700}});
  // Widths are scaled to thousandths by the first matrix entry: 600 * 0.002 * 1000 = 1200.
  add("FontMatrix 0.002 doubles", [](MiniFont& f) { f.matrix = "/FontMatrix [0.002 0 0 0.002 0 0] def\n"; }, 0,
      {{0, 500}, {65, 1200}, {66, 1400}});
  // The load itself succeeds; just the widths are missing.
  add("a negative FontMatrix gives no widths", [](MiniFont& f) { f.matrix = "/FontMatrix [-0.001 0 0 0.001 0 0] def\n"; },
      0, {});
  // 1300 divided by 2 gives 650, so the result of div has to be on the stack when hsbw takes its
  // numbers.
  add("div", [](MiniFont& f) { f.glyphA = "0 1300 2 div hsbw\n\tendchar"; }, 0, {{0, 250}, {65, 650}, {66, 700}});
  // The array is declared with one slot, so index 7 is out of range; unlike a bad encoding code
  // further down, it does not fail the load.
  add("Subrs slot outside the declared count is dropped",
      [](MiniFont& f) { f.subrs = "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\ndup 7 {\n\treturn\n\t} NP\nND\n"; }, 0,
      plain);
  add("Subrs slot defined twice", [](MiniFont& f) { f.subrs = "/Subrs 1 array\ndup 0 { return } NP\ndup 0 { return } NP\nND\n"; },
      0, plain);
  add("hsbw inside a subroutine",
      [](MiniFont& f) {
        // Slot 1 sets the width and returns, while the glyph holds nothing but the call. The width
        // is found just when callsubr is really followed.
        f.subrs = "/Subrs 2 array\ndup 0 {\n\treturn\n\t} NP\ndup 1 {\n\t20 600 hsbw\n\treturn\n\t} NP\nND\n";
        f.glyphA = "1 callsubr\n\tendchar";
      },
      0, plain);
  add("a subroutine calling itself",
      [](MiniFont& f) {
        // The subroutine never reaches its return, so the load must stop it by a limit and report
        // an invalid font.
        f.subrs = "/Subrs 1 array\ndup 0 {\n\t0 callsubr\n\treturn\n\t} NP\nND\n";
        f.glyphA = "0 callsubr\n\tendchar";
      },
      invalid, {});
  // The nesting is just ten levels deep, so what grows here is the total work and not the depth.
  add("subroutines calling each other 4000 times a level", [](MiniFont& f) {
        f.subrs = "/Subrs 10 array\n";
        for (int level = 0; level < 10; ++level) {
          f.subrs += "dup " + std::to_string(level) + " {\n";
          // Levels 0 to 8 each call the next one 4000 times, which would make 4000^9, about
          // 2.6e32, calls at the last level. Level 9 has a return and nothing else.
          for (int k = 0; k < 4000 && level < 9; ++k) f.subrs += "\t" + std::to_string(level + 1) + " callsubr\n";
          f.subrs += "\treturn\n\t} NP\n";
        }
        f.subrs += "ND\n";
        f.glyphA = "0 callsubr\n\tendchar";
      },
      invalid, {});
  // The default font defines slot 0 alone, so slot 5 is empty.
  add("a missing subroutine", [](MiniFont& f) { f.glyphA = "5 callsubr\n\tendchar"; }, invalid, {});
  // The width comes from hsbw or sbw; a glyph that ends without either one is an error and not a
  // width of 0.
  add("a charstring without hsbw", [](MiniFont& f) { f.glyphA = "endchar"; }, invalid, {});
  add("hsbw with one number", [](MiniFont& f) { f.glyphA = "600 hsbw"; }, invalid, {});
  add("sbw with three numbers", [](MiniFont& f) { f.glyphB = "0 700 0 sbw"; }, invalid, {});
  add("div by zero", [](MiniFont& f) { f.glyphA = "0 1300 0 div hsbw"; }, invalid, {});
  add("31 numbers", [](MiniFont& f) {
        f.glyphA.clear();
        // hsbw needs two numbers. With 31 of them waiting, the load must fail rather than pick out
        // two as side bearing and width.
        for (int k = 0; k < 31; ++k) f.glyphA += "1 ";
        f.glyphA += "hsbw";
      }, invalid, {});
  // Codes run from 0 to 255, so this row and the next try a value on each side of the range.
  add("dup -5 /A put", [](MiniFont& f) { f.encoding = "/Encoding 256 array\ndup -5 /A put\nreadonly def\n"; }, invalid, {});
  add("dup 256 /A put", [](MiniFont& f) { f.encoding = "/Encoding 256 array\ndup 256 /A put\nreadonly def\n"; }, invalid,
      {});
  // FontDict adds no /Encoding either, so nothing says which glyph belongs to which code.
  add("no encoding", [](MiniFont& f) { f.encoding = ""; }, invalid, {});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string program = Assemble(row.font, row.hex);
    LoadResult loaded = LoadBytes(program);
    // Holds for failing rows too, which is what bounds the nested subroutines. The count may pass
    // the limit by one.
    EXPECT_LE(loaded.steps, kT1MaxCharstringSteps + 1);
    ASSERT_EQ(loaded.code, row.code);
    EXPECT_EQ(loaded.widths, row.widths);
  }
}

// Fonts of one document read through kept reads: each load gives what a fresh read of its program
// gives, whatever was read before (another program, the same one under another /Encoding, one that
// failed).
TEST(Type1Reader, KeptReadsGiveWhatAFreshReadGives) {
  ZARVOL_REQUIRE_TOOL("t1asm");
  MiniFont doubled;
  doubled.matrix = "/FontMatrix [0.002 0 0 0.002 0 0] def\n";
  MiniFont missingSubr;
  missingSubr.glyphA = "5 callsubr\n\tendchar";
  MiniFont withoutEncoding;
  withoutEncoding.encoding = "";
  const std::string plain = Assemble(MiniFont());
  const std::string hex = Assemble(MiniFont(), true);
  const std::string twice = Assemble(doubled);
  const std::string failing = Assemble(missingSubr);
  const std::string unencoded = Assemble(withoutEncoding);
  // Half of the bytes, so the program stops before its end.
  std::string cut = plain.substr(0, plain.size() / 2);

  PDFOBJ swapped;
  swapped.InitDict(2);
  PDFOBJ differences;
  differences.InitArray(3);
  // Differences of [65 /B /A] put B at 65 and A at 66, since names after a number take consecutive
  // codes. The widths become 700 and 600.
  differences.SetAt(0, pdftest::Int(65));
  differences.SetAt(1, pdftest::Name("B"));
  differences.SetAt(2, pdftest::Name("A"));
  swapped.DictPut(Atom(N_Differences), differences);
  const PDFOBJ own = FontDict();
  const PDFOBJ other = FontDict(swapped);
  const PDFOBJ standard = FontDict(pdftest::Name(N_WinAnsiEncoding));

  // The rows hold references, so the programs and dictionaries must be named objects that live as
  // long as the table.
  struct Row {
    const char* what;
    const std::string& program;
    const PDFOBJ& font;
  };
  // The order matters: a program comes back after others were read, under another encoding or
  // after a failure, which is where a stale or altered kept read would show.
  const Row rows[] = {
      {"first read", plain, own},
      {"the same program, codes 65 and 66 swapped", plain, other},
      {"the same program, its own encoding again", plain, own},
      {"the same program in hexadecimal", hex, own},
      {"another FontMatrix", twice, own},
      {"a font encoding over a program without one", unencoded, standard},
      {"a program without an encoding", unencoded, own},
      {"a missing subroutine", failing, own},
      {"the missing subroutine again", failing, other},
      {"a program cut in half", cut, own},
      {"the program cut in half again", cut, own},
      {"first program, another encoding", plain, standard},
      {"doubled program again", twice, other},
  };
  // One object for the whole loop; a new one in each round would never meet an earlier read.
  T1READS reads;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without reads this load starts from nothing and serves as the reference for the next one.
    const LoadResult fresh = LoadBytes(row.program, row.font);
    const LoadResult kept = LoadBytes(row.program, row.font, nullptr, &reads);
    EXPECT_EQ(kept.code, fresh.code);
    EXPECT_EQ(kept.widths, fresh.widths);
    // The step count must also agree, so a reused read still reports the charstring work of a full
    // one.
    EXPECT_EQ(kept.steps, fresh.steps);
  }
  // Every program read whole is kept once; the cut one fails before its read ends.
  EXPECT_EQ(reads.entries.size(), 5u);
}

// CR LF after eexec: the white space is skipped, the encrypted part starts after it.
TEST(Type1Reader, WhiteSpaceAfterEexec) {
  ZARVOL_REQUIRE_TOOL("t1asm");
  std::string program = Assemble(MiniFont());
  size_t at = program.find("eexec\n");
  ASSERT_NE(at, std::string::npos);
  for (const char* space : {"\r", " \r", "\t"}) {
    std::string spaced = program;
    // The insertion goes between "eexec" and its line feed, so the three rows give CR LF, space CR
    // LF and tab LF.
    spaced.insert(at + 5, space);
    LoadResult loaded = LoadBytes(spaced);
    ASSERT_EQ(loaded.code, 0);
    // The cipher key runs from byte to byte, so a start one byte off would garble the text; a
    // correct width shows that the right byte was found.
    EXPECT_EQ(loaded.widths[65], 600);
  }
}

// The eexec cipher over 4 bytes and the text (the form hostile rows are written in).
std::string Eexec(const std::string& plain) {
  // The cipher's first four bytes are filler that a reader throws away, so the real text starts at
  // the fifth.
  std::string text = "\x11\x22\x33\x44" + plain, out;
  uint16_t r = 55665;
  for (unsigned char p : text) {
    // The upper byte of the key masks the text. The first key, 55665, is 0xD971, so 0x11 becomes
    // 0x11 ^ 0xD9 = 0xC8. That is no hexadecimal digit, so the part cannot be taken for the
    // hexadecimal form.
    unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845 + 22719);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Programs whose declared counts and lengths do not fit their data, or that end too early, must
// give the stated code without long work.
TEST(Type1Reader, HostileProgramsEndQuickly) {
  // The encoding is already given here, so the rows built on this text are decided by their
  // encrypted part.
  const std::string clear = "/FontName /H def /Encoding StandardEncoding def currentfile eexec\n";
  struct Row {
    const char* name;
    std::string program;
    int code;
  };
  // A code of 0 marks rows where the odd item is skipped or tolerated and the load goes on; the
  // others must fail. The counts of 2e9 stand over a few bytes of data, so they have to be checked
  // before memory or loops are sized by them.
  const std::vector<Row> rows = {
      {"CharStrings count of 2e9", clear + Eexec("/CharStrings 2000000000 dict dup begin /A 5 RD xxxxx ND end closefile"),
       INVALIDFONT},
      {"CharStrings count past the data", clear + Eexec("/CharStrings 60000 dict dup begin end closefile"), INVALIDFONT},
      {"Subrs count of 2e9", clear + Eexec("/Subrs 2000000000 array dup 0 5 RD xxxxx NP closefile"), INVALIDFONT},
      {"RD length of 2e9", clear + Eexec("/CharStrings 1 dict dup begin /A 2000000000 RD xxxx ND end closefile"),
       INVALIDFONT},
      {"RD length past the data", clear + Eexec("/CharStrings 1 dict dup begin /A 500 RD xxxx"), INVALIDFONT},
      {"negative RD length", clear + Eexec("/CharStrings 1 dict dup begin /A -5 RD xxxx ND end closefile"), INVALIDFONT},
      {"more CharStrings than declared",
       clear + Eexec("/CharStrings 1 dict dup begin /A 4 RD xxxx ND /B 4 RD xxxx ND end closefile"), INVALIDFONT},
      {"entry shorter than lenIV is dropped", clear + Eexec("/CharStrings 1 dict dup begin /A 2 RD xx ND end closefile"), 0},
      {"Subrs slot -1 is dropped", clear + Eexec("/Subrs 2 array dup -1 4 RD xxxx NP closefile"), 0},
      {"the end inside the encrypted part", clear + Eexec("/CharStrings 1 dict dup begin"), INVALIDFONT},
      {"the end inside a procedure", clear + Eexec("/RD {string currentfile"), INVALIDFONT},
      {"decrypted bytes above 127", clear + Eexec("\xC0\xC1 def closefile"), INVALIDFONT},
      {"the end inside the clear text procedure", "/Encoding StandardEncoding def /x { 1 2", INVALIDFONT},
      {"a huge integer", clear + Eexec("99999999999999999999 88888888888888888888 36#ZZZZZZZZZZZZZZ closefile"), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadBytes(row.program).code, row.code);
    // A coarse ceiling, wide enough for a slow machine but not for a loop that really runs to a
    // declared count of two billion.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST(Type1Reader, UrwFontsMatchT1Lib) {
  std::vector<std::string> fonts = fonttest::FilesEndingWith(fonttest::kUrwType1Dir, ".t1");
  // Without a minimum an empty directory would pass, as the loop would have nothing to compare.
  ASSERT_GE(fonts.size(), 30u) << "fonts-urw-base35 is not installed (./test.sh installs it)";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    fonttest::Reference ref = fonttest::ReferenceWidths("type1", path);
    ASSERT_EQ(ref.status, 0) << ref.output;
    ASSERT_FALSE(ref.codes.empty());
    Bytes bytes = testsupport::ReadFileBytes(path);
    // These files go in whole, with no segment headers to remove first.
    LoadResult loaded = LoadBytes(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(loaded.code, 0);
    EXPECT_EQ(loaded.widths, ref.codes);
  }
}

// The Type 1 programs embedded in the corpus (FontFile) load; those that t1Lib reads give its
// widths through their own encodings.
TEST(Type1Reader, CorpusProgramsMatchT1Lib) {
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  std::vector<std::string> programs = fonttest::CorpusFontPrograms(dir, {".pfa"});
  ASSERT_GE(programs.size(), 10u);
  // The references are fetched in one call for the whole list and looked up by path afterwards.
  std::map<std::string, fonttest::Reference> refs = fonttest::ReferenceWidthsOf("type1", programs);
  int compared = 0;
  for (const std::string& path : programs) {
    SCOPED_TRACE(path);
    const fonttest::Reference& ref = refs[path];
    Bytes bytes = testsupport::ReadFileBytes(path);
    LoadResult loaded = LoadBytes(std::string(bytes.begin(), bytes.end()));
    // Every one of them loads, those that t1Lib cannot read (no cleartomark part, hsbw only in a
    // subroutine) included.
    ASSERT_EQ(loaded.code, 0);
    EXPECT_GT(loaded.widths.size(), 0u);
    if (!ref.readable) continue;
    EXPECT_EQ(loaded.widths, ref.codes);
    ++compared;
  }
  // Programs that t1Lib cannot read are passed over, so this minimum keeps the test from passing
  // with hardly anything compared.
  EXPECT_GE(compared, 5);
}

// URW fonts in .pfb form (t1binary) embedded by mutool create: the /FontFile read through our own
// document reader, with the dictionary's /Encoding, against t1Lib's hsbw widths and mutool's
// /Widths; the rebuilt /CharSet names exactly the glyphs that got a width.
TEST(Type1Reader, FontsEmbeddedByMutoolMatchT1Lib) {
  ZARVOL_REQUIRE_TOOL("t1binary");
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  for (const char* face : {"NimbusRoman-Regular", "NimbusSans-BoldItalic", "C059-BdIta", "URWGothic-Demi", "StandardSymbolsPS",
                           "NimbusMonoPS-Regular", "Z003-MediumItalic"}) {
    SCOPED_TRACE(face);
    std::string t1 = std::string(fonttest::kUrwType1Dir) + "/" + face + ".t1";
    std::string pfb = dir.File(std::string(face) + ".pfb");
    std::string pdf = dir.File(std::string(face) + ".pdf");
    // This page description makes mutool embed the .pfb file as font F1 and use it for one line of
    // text.
    testsupport::WriteFileText(dir.File("page.txt"), "%%MediaBox 0 0 300 100\n%%Font F1 " + pfb +
                                                        "\nBT /F1 12 Tf 10 50 Td (Hello) Tj ET\n");
    testsupport::CommandResult made =
        testsupport::Run("t1binary " + testsupport::ShellQuote(t1) + " " + testsupport::ShellQuote(pfb) +
                         " && mutool create -o " + testsupport::ShellQuote(pdf) + " " +
                         testsupport::ShellQuote(dir.File("page.txt")) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    fonttest::Reference ref = fonttest::ReferenceWidths("type1", pfb);
    ASSERT_EQ(ref.status, 0) << ref.output;

    Bytes file = testsupport::ReadFileBytes(pdf);
    pdftest::OpenedDoc opened(std::string(file.begin(), file.end()));
    ASSERT_EQ(opened.code, 0);
    PDFOBJ font;
    // The object number of the font is not known, so 1 to 19 are tried until a dictionary of /Type
    // /Font turns up.
    for (int number = 1; number < 20 && font.type == OBJ_NULL; ++number) {
      PDFOBJ value;
      value.SetRef(number, 0, opened.doc);
      if (value.ResolvedType() == OBJ_DICT && PDFOBJ::IsName(value.DictGet(Atom(N_Type)), Atom(N_Font))) font = value;
    }
    ASSERT_NE(font.type, OBJ_NULL);
    PDFOBJ fontFile = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_FontFile));
    ASSERT_TRUE(fontFile.IsStream());
    FILTER* source = OpenStream(1, fontFile);
    // The name passed here makes the load rebuild /CharSet in the font descriptor, which is read
    // back further down, so the load has to come first.
    LoadResult loaded = LoadProgram(source, font, Atom(N_CharSet));
    // LoadProgram returns a code instead of throwing, so the filter is closed before a failed load
    // ends the test.
    CloseAndDeleteFilter(&source);
    ASSERT_EQ(loaded.code, 0);

    // Through the font's /Encoding (WinAnsiEncoding, or the program's own when it has none).
    PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
    // Without a predefined table the program's own encoding applies, and the reference's widths by
    // code can stand as they are.
    const char* const* names = PredefinedEncodingTable(encoding);
    std::map<int, int> expected = ref.codes;
    std::set<std::string> expectedNames;
    if (names) {
      expected.clear();
      for (int code = 0; code < 256; ++code) {
        // With a table, the expected widths are built by name: the glyph that the table gives for
        // a code is looked up in the reference. Names that the font does not have, and .notdef,
        // get no entry.
        auto glyph = ref.glyphs.find(names[code]);
        if (glyph == ref.glyphs.end() || names[code] == kGlyphNameNotdef) continue;
        expected[code] = glyph->second;
        expectedNames.insert(names[code]);
      }
      // .notdef goes under code 0 whatever the encoding says; a negative reference width is left
      // out.
      if (ref.glyphs.count(".notdef") && ref.glyphs[".notdef"] >= 0) expected[0] = ref.glyphs[".notdef"];
    }
    EXPECT_EQ(loaded.widths, expected);

    PDFOBJ widths = font.DictGet(Atom(N_Widths));
    int first = font.DictGetInt(Atom(N_FirstChar), 0);
    int compared = 0;
    for (int i = 0; i < widths.Count(); ++i) {
      int w = widths.GetAt(i).GetIntOr(0);
      if (w == 0) continue;
      // Entry i belongs to code first + i: with a /FirstChar of 32, entry 33 is code 65. A code
      // missing from the map reads as 0 and fails here, since w is not 0.
      EXPECT_EQ(loaded.widths[first + i], w) << "code " << first + i;
      ++compared;
    }
    EXPECT_GT(compared, 30);

    PDFOBJ charSet = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CharSet));
    ASSERT_EQ(charSet.type, OBJ_STRING);
    std::string text(charSet.u.string->bytes, charSet.u.string->length);
    std::set<std::string> listed;
    // Splits the list at the slashes: in "/A/B" the first round takes one character from 1, A, and
    // moves to 2; the second finds no further slash and takes B up to the end.
    for (size_t at = 0; at < text.size();) {
      size_t next = text.find('/', at + 1);
      listed.insert(text.substr(at + 1, (next == std::string::npos ? text.size() : next) - at - 1));
      at = next == std::string::npos ? text.size() : next;
    }
    // The expected names were gathered from a predefined table; without one that set is empty and
    // there is nothing to compare with.
    if (names) {
      EXPECT_EQ(listed, expectedNames);
    }
    EXPECT_EQ(listed.count(".notdef"), 0u);
    EXPECT_FALSE(listed.empty());
  }
}

// Widths do not depend on the process locale (numbers are read without it).
TEST(Type1Reader, WidthsAreTheSameUnderAGermanLocale) {
  ZARVOL_REQUIRE_TOOL("t1asm");
  MiniFont doubled;
  doubled.matrix = "/FontMatrix [0.002 0 0 0.002 0 0] readonly def\n";
  Bytes urw = testsupport::ReadFileBytes(std::string(fonttest::kUrwType1Dir) + "/NimbusSans-Italic.t1");
  const std::vector<std::string> programs = {Assemble(doubled), std::string(urw.begin(), urw.end())};
  std::vector<LoadResult> inC;
  // The reference loads must run before the locale changes.
  for (const std::string& program : programs) inC.push_back(LoadBytes(program));
  ASSERT_TRUE(fonttest::UseGermanLocale()) << "the de_DE.UTF-8 locale cannot be made (locales, locale-gen)";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  // Shows that the locale is really in force; otherwise the comparison below would prove nothing.
  EXPECT_STREQ(buffer, "1,5");
  for (size_t i = 0; i < programs.size(); ++i) {
    LoadResult inGerman = LoadBytes(programs[i]);
    EXPECT_EQ(inGerman.code, 0);
    EXPECT_EQ(inGerman.widths, inC[i].widths);
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // checks in between are EXPECTs, so a failed one still gets here.
  std::setlocale(LC_ALL, "C");
  // 600 * 0.002 * 1000 = 1200. Reading "0.002" just up to the point would give a matrix of 0 and a
  // different result.
  EXPECT_EQ(inC[0].widths[65], 1200);
  EXPECT_GT(inC[1].widths.size(), 100u);
}

}  // namespace
