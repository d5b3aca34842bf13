/*
 * The tests here load font bytes into a TTSTREAM, query it and compare the answers with what
 * Oracle returns for the same font. Most fonts reach the reader through Fill, and ReadTables then
 * runs before any other query; tests that look glyphs up by name call ReadPost as well. Oracle
 * also writes altered fonts to a temporary directory, while byte-level damage is made in memory
 * with the Put and Append helpers at positions found by RecordOf. ExerciseAll and CodeOf turn a
 * thrown ZARVOL_RETURN_CODE into an int, so a damaged font can be judged by one number.
 */
#include "fonts/truetype_reader.h"

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "fonts/truetype_test_support.h"

using namespace truetypetest;

namespace {

// Reads big-endian, so bytes 00 01 00 00 give 65536. The first byte is widened to uint32_t before
// the shift, since shifting a value of 0x80 or more by 24 would not fit a signed int. Nothing
// checks the range: at + 3 must lie inside the vector.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}
// Only the low 16 bits of value are stored, the high byte first; both positions must already
// exist, as this overwrites and does not grow the vector.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}
// The high half goes first: 0xFFFFFF00 is stored as FF FF, then FF 00.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value >> 16);
  Put16(bytes, at + 2, value & 0xFFFF);
}
void Append16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// Position of the directory record of the tag in a plain (not collection) program.
size_t RecordOf(const std::vector<uint8_t>& bytes, const char* tag) {
  // The table count is the 16-bit number at offset 4. Records of 16 bytes follow the 12-byte
  // header, so the third one starts at 12 + 32 = 44. Within a record the tag is at 0, the table's
  // offset at 8 and its length at 12, which is why callers add 8 or 12 to the result.
  int count = bytes[4] << 8 | bytes[5];
  for (int i = 0; i < count; ++i)
    if (std::memcmp(&bytes[12 + 16 * i], tag, 4) == 0) return 12 + 16 * static_cast<size_t>(i);
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with position
  // 0 and patches the start of the file instead.
  ADD_FAILURE() << "no table " << tag;
  return 0;
}

// Every reading operation on the program: 0, or the code it ended with.
int ExerciseAll(const std::vector<uint8_t>& bytes) {
  // The first throw skips all later calls, so a nonzero result says nothing about the operations
  // after it. Exceptions of other types are not caught here and reach the test framework.
  TTSTREAM font;
  Fill(font, bytes);
  try {
    font.ReadTables();
    font.ReadPost();
    // One buffer of 65536 entries serves both the 256-code and the 65536-code requests below.
    std::vector<int32_t> codes(65536);
    for (int platform : {3, 1, -1}) font.ReadCmapArray(codes.data(), platform, 256);
    font.ReadCmapArray(codes.data(), 3, 65536);
    for (const char* name : {"A", "Euro", "uni4E00", ".notdef", "zzz.alt"}) {
      // GlyphByName reads flags and also writes them, so they are set afresh before each of the
      // two calls: 0 for ordinary lookup, 2 for symbol mode.
      int flags = 0;
      font.GlyphByName(name, &flags);
      flags = 2;
      font.GlyphByName(name, &flags);
    }
    font.LookupCmap(3, 1, 0x41);
    font.LookupCmap(1, 0, 0x41);
    font.ReadName(0);
    font.ReadName(1);
    font.ReadFsType();
    // The caller owns the returned array. A null result needs no test, because delete[] accepts
    // null.
    delete[] font.ReadGSUBSingles();
    // The cap of 2000 bounds the work for a program whose damaged tables announce a huge glyph
    // count.
    for (int g = 0; g < font.glyphCount && g < 2000; ++g) {
      double advance = 0;
      font.GlyphWidth(g, &advance);
    }
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

// A code thrown by the call, or 0.
template <class CALL>
int CodeOf(CALL call) {
  try {
    call();
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

// The hexadecimal UTF-8 bytes of a name record's text (ASCII units of UTF-16BE, or bytes as they are).
std::string NameHex(const uint8_t* bytes, int length, bool utf16) {
  std::string text;
  if (utf16) {
    // The condition i + 1 < length leaves out an odd last byte instead of reading past the end.
    // Bytes 00 41 become "A" and then the hex "41"; a unit of 0x80 or more becomes "?", hex "3f".
    for (int i = 0; i + 1 < length; i += 2) {
      unsigned unit = bytes[i] << 8 | bytes[i + 1];
      if (unit < 0x80) text.push_back(static_cast<char>(unit));
      else text += "?";
    }
  } else {
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Iterating as unsigned char keeps bytes of 0x80 and above positive; as a signed char they would
  // give negative indexes into digits.
  for (unsigned char c : text) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

}  // namespace

TEST(TtStream, ReadsWithoutASeek) {
  TTSTREAM empty;
  EXPECT_EQ(empty.GetByte(), -1);  // the end of the data, not IOERROR
  TTSTREAM stream;
  stream.WriteString("glyf");
  stream.Seek(0);
  // ReadBE(4) puts the first byte highest: g, l, y, f are 67, 6C, 79, 66.
  EXPECT_EQ(stream.ReadBE(4), 0x676C7966u);
}

// Advances, the Unicode array, the PostScript name and fsType of real fonts against fontTools.
TEST(TrueTypeReader, RealFontsAgreeWithFontTools) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  for (const char* path : {kDejaVuSans, kNotoSansMono, kDroidSansFallback}) {
    SCOPED_TRACE(path);
    TRUETYPE_REQUIRE_FONT(path);
    std::vector<std::string> lines = Oracle("dump " + testsupport::ShellQuote(path));
    TTSTREAM font;
    Fill(font, testsupport::ReadFileBytes(path));
    font.ReadTables();
    font.ReadPost();
    std::vector<int32_t> unicode(65536);
    font.ReadCmapArray(unicode.data(), 3, 65536);
    // Holds the expected glyph for each code up to 0xFFFF; larger codes are dropped because the
    // array under test has no entries for them.
    std::map<int, int> best;
    int advances = 0;
    int composites = 0;  // advances taken from a USE_MY_METRICS component
    int mismatches = 0;
    std::string name6;
    std::string name6Kinds;
    // Each line is a key followed by its values; lines with an unknown key are passed over.
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string key;
      in >> key;
      if (key == "glyphs") {
        int count;
        in >> count;
        EXPECT_EQ(font.glyphCount, count);
      } else if (key == "upem") {
        int upem;
        in >> upem;
        EXPECT_EQ(font.unitsPerEm, upem);
      } else if (key == "fstype") {
        int fsType;
        in >> fsType;
        EXPECT_EQ(font.ReadFsType(), fsType);
      } else if (key == "name6") {
        in >> name6;
      } else if (key == "name6kinds") {
        std::getline(in, name6Kinds);
      } else if (key == "adv") {
        int glyph, expected, hmtx;
        in >> glyph >> expected >> hmtx;
        // Starting at -1 keeps an output that was never written from passing as a zero advance.
        double advance = -1;
        font.GlyphAdvance(glyph, &advance);
        // Every mismatch is counted but only the first four are printed, so a broken reader does
        // not flood the log. The total is checked after the loop.
        if (advance != expected && ++mismatches < 5) ADD_FAILURE() << "glyph " << glyph << ": " << advance << " vs " << expected;
        if (expected != hmtx) ++composites;
        ++advances;
      } else if (key == "cmap") {
        int code, glyph;
        in >> code >> glyph;
        if (code <= 0xFFFF) best[code] = glyph;
      }
    }
    // Guards against an empty or partial listing, with which the mismatch count would stay 0
    // without every glyph having been compared.
    EXPECT_EQ(advances, font.glyphCount);
    std::cout << path << ": " << advances << " advances, " << composites << " through USE_MY_METRICS, " << best.size()
              << " Unicode codes\n";
    EXPECT_EQ(mismatches, 0);
    // The Windows array: codes below 32 hold 0, 160 and 173 the glyphs of 32 and 45.
    int cmapMismatches = 0;
    for (int code = 0; code < 65536; ++code) {
      auto found = best.find(code);
      // From here -1 stands for "no glyph" on both sides. A control code such as 9 that has a
      // glyph in the font is expected as 0, while one without stays -1.
      int expected = found == best.end() ? -1 : found->second;
      if (code < 32 && expected >= 0) expected = 0;
      // The count test comes first because best[32] on a missing key would insert a glyph 0 entry
      // and change later lookups.
      if (code == 160) expected = best.count(32) ? best[32] : -1;
      if (code == 173) expected = best.count(45) ? best[45] : -1;
      int got = unicode[code] < 0 ? -1 : unicode[code];
      if (got == 0 && expected == -1) continue;  // mapped to .notdef: fontTools leaves such codes out
      if (got != expected && ++cmapMismatches < 5) ADD_FAILURE() << "code " << code << ": " << got << " vs " << expected;
    }
    EXPECT_EQ(cmapMismatches, 0);
    // Name ID 6 through either kind of record, as fontTools decodes it.
    for (int selector : {0, 1}) {
      // ReadName returns the length of the text, 0 if there is none, and leaves the stream at its
      // first byte, so the Read below must follow with no other call on the font in between.
      int length = font.ReadName(selector);
      // name6Kinds lists the selectors the font has records for; since they are the single digits
      // 0 and 1, a plain substring search is enough.
      bool present = name6Kinds.find(std::to_string(selector)) != std::string::npos;
      EXPECT_EQ(length > 0, present) << "selector " << selector;
      if (!length) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(length));
      ASSERT_EQ(font.Read(bytes.data(), length), length);
      // Selector 1 yields UTF-16BE text and selector 0 single bytes; in hex, both must match the
      // same name6.
      EXPECT_EQ(NameHex(bytes.data(), length, selector == 1), name6) << "selector " << selector;
    }
  }
}

// A font with only a (1,0) table read for Windows: remapped through Mac OS Roman; with a (3,0)
// record it stays in Mac order.
TEST(TrueTypeReader, MacOnlyCmapRemapsToWindowsCodes) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  testsupport::TempDir dir;
  for (bool symbol : {false, true}) {
    SCOPED_TRACE(symbol ? "with (3,0)" : "only (1,0)");
    std::string path = dir.File(symbol ? "macsym.ttf" : "mac.ttf");
    // Oracle writes the reduced font to path and returns one line per code: the Windows code, its
    // glyph and the Mac code. The file therefore exists only after this call.
    std::vector<std::string> lines = Oracle("maconly " + std::string(kDejaVuSans) + " " + path + (symbol ? " sym" : ""));
    TTSTREAM font;
    Fill(font, testsupport::ReadFileBytes(path));
    font.ReadTables();
    int32_t array[256];
    font.ReadCmapArray(array, 3, 256);
    std::map<int, int> expected;  // Windows code -> glyph where cp1252 and mac_roman agree
    std::map<int, int> macCode;
    for (const std::string& line : lines) {
      std::istringstream in(line);
      int code, glyph, mac;
      in >> code >> glyph >> mac;
      expected[code] = glyph;
      macCode[code] = mac;
    }
    // Without this floor, a short listing would turn most of the comparisons below into checks for
    // -1.
    ASSERT_GT(expected.size(), 150u);
    // Codes outside the format 6 table read as glyph 0.
    auto macGlyph = [&font](int code) { return font.LookupCmap(1, 0, code) < 0 ? 0 : font.LookupCmap(1, 0, code); };
    if (symbol) {
      // In the symbol case there is no remapping: array entry 200 must equal the glyph of Mac code
      // 200.
      for (int code = 32; code < 256; ++code) EXPECT_EQ(array[code], macGlyph(code)) << code;
      continue;
    }
    // The listing covers only characters found in both code pages, so a Windows code absent from
    // it must read as -1, not as glyph 0.
    for (int code = 32; code < 256; ++code) {
      bool byRule = code == 127 || code == 129 || code == 141 || code == 143 || code == 144 || code == 157 ||
                    code == 160 || code == 173;
      if (byRule) continue;  // remapped by rule, below
      auto found = expected.find(code);
      int want = found == expected.end() ? -1 : found->second;
      EXPECT_EQ(array[code], want) << "code " << code;
    }
    struct Row {
      int code;
      int mac;
    };
    // Each row pairs a Windows code with the Mac code whose glyph it must take. Mac code 165 is
    // the bullet, which fills the codes Windows leaves without a printable character; 160 falls
    // back to the space and 173 to the hyphen.
    for (const Row& row : std::vector<Row>{{127, 165}, {129, 165}, {141, 165}, {143, 165}, {144, 165}, {157, 165},
                                           {160, 32}, {173, 45}, {1, 245}, {2, 255}, {3, 0}, {31, 0}}) {
      EXPECT_EQ(array[row.code], macGlyph(row.mac)) << "code " << row.code;
    }
    // The same character has different codes: 128 in cp1252 and 219 in Mac OS Roman, so copying
    // entries straight across would fail here.
    EXPECT_EQ(array[128], macGlyph(219));  // the euro
    EXPECT_EQ(array[138], -1);             // Scaron: not in Mac OS Roman
    EXPECT_EQ(array[142], -1);             // Zcaron
  }
}

// Symbol pages, the bullet and the nonbreaking space of a Windows array; glyph names.
TEST(TrueTypeReader, CodeArrayRowsOnDejaVu) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  testsupport::TempDir dir;
  std::string symbolPath = dir.File("sym.ttf");
  Oracle("cmaps " + std::string(kDejaVuSans) + " " + symbolPath + " 3.0");
  TTSTREAM plain;
  Fill(plain, testsupport::ReadFileBytes(kDejaVuSans));
  plain.ReadTables();
  plain.ReadPost();
  const int glyphA = plain.LookupCmap(3, 1, 'A');
  const int bullet = plain.LookupCmap(3, 1, 0x2022);
  // These two glyphs are the reference for later rows. If either were missing, the rows could
  // agree on "not found" and prove nothing.
  ASSERT_GT(glyphA, 0);
  ASSERT_GT(bullet, 0);

  TTSTREAM symbol;
  Fill(symbol, testsupport::ReadFileBytes(symbolPath));
  symbol.ReadTables();
  int32_t array[256];
  EXPECT_EQ(symbol.ReadCmapArray(array, -1, 256), 1 | 0x100);
  EXPECT_EQ(array[0x41], glyphA);  // code 0x41 takes U+F041
  // A code with neither a direct nor a symbol page entry is marked by a negative number.
  EXPECT_LT(array[0x10], 0);

  // This overwrites all 256 entries left by the symbol font, so the checks on that font have to
  // come before it.
  plain.ReadCmapArray(array, 3, 256);
  // Code 149 is the bullet itself in cp1252; the other six have no printable character there and
  // borrow its glyph.
  for (int code : {127, 129, 141, 143, 144, 149, 157}) EXPECT_EQ(array[code], bullet) << code;
  EXPECT_EQ(array[160], array[32]);
  EXPECT_EQ(array[173], array[45]);
  EXPECT_EQ(array[153], plain.LookupCmap(3, 1, 0x2122));
  EXPECT_EQ(array[0x41], glyphA);

  struct Row {
    const char* name;
    // The value passed in; flagsAfter is what the same variable holds after the call. Bits given
    // by the caller survive: symbol mode passes 2 and gets back 3, which is 2 with bit 1 added.
    int flags;
    int glyph;
    int flagsAfter;
  };
  const int glyphEuro = plain.LookupCmap(3, 1, 0x20AC);
  const std::vector<Row> rows = {
      {"A", 0, glyphA, 0},
      {"Euro", 0, glyphEuro, 0},
      {".notdef", 0, 0, 1},
      {"uni0041", 0, glyphA, 1},  // uniXXXX and uXXXX names give their character's glyph,
      {"u0041", 0, glyphA, 1},    // flagged: the glyph list does not know them
      {"uni00410042", 0, -1, 1},  // a ligature has no single character to look up
      {"A", 2, glyphA, 3},    // symbol mode: post names only, flagged
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int flags = row.flags;
    EXPECT_EQ(plain.GlyphByName(row.name, &flags), row.glyph);
    EXPECT_EQ(flags, row.flagsAfter);
  }
  // A post name the glyph list does not know: found through post, flagged.
  int flags = 0;
  // The second name is tried only if the first returns a negative glyph, so the check holds
  // whichever of the two spellings the font's names support.
  int glyph = plain.GlyphByName("uni2022", &flags);
  if (glyph < 0) glyph = plain.GlyphByName("bullet", &flags);
  EXPECT_EQ(glyph, bullet);
}

// Hostile programs end in a result or INVALIDFONT.
TEST(TrueTypeReader, HostileProgramsEnd) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  testsupport::TempDir dir;
  const std::vector<uint8_t> dejavu = testsupport::ReadFileBytes(kDejaVuSans);

  // A composite glyph whose first component is itself, with USE_MY_METRICS.
  std::vector<std::string> loop = Oracle("mymetrics " + std::string(kDejaVuSans) + " " + dir.File("loop.ttf"));
  // The line is indexed just below, so the test must stop here if the listing is empty.
  ASSERT_EQ(loop.size(), 1u);
  int loopGlyph = 0, loopAdvance = 0;
  std::istringstream(loop[0]) >> loopGlyph >> loopAdvance;
  {
    TTSTREAM font;
    Fill(font, testsupport::ReadFileBytes(dir.File("loop.ttf")));
    font.ReadTables();
    double advance = 0;
    // Following USE_MY_METRICS into the first component leads back to the same glyph. The call has
    // to break that cycle and still deliver the advance that Oracle printed.
    font.GlyphAdvance(loopGlyph, &advance);
    EXPECT_EQ(advance, loopAdvance);
  }

  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    // A value of 0 or more must be matched exactly; -1 accepts either 0 or INVALIDFONT, for damage
    // that a reader may survive or reject.
    int code;  // of ExerciseAll
  };
  std::vector<Row> rows;
  // Each edit works on its own copy of the font, so the damage of one row never carries over to
  // the next.
  auto patched = [&](auto edit) {
    std::vector<uint8_t> bytes = dejavu;
    edit(bytes);
    return bytes;
  };
  rows.push_back({"unitsPerEm 0",
                  patched([](std::vector<uint8_t>& b) { Put16(b, Get32(b, RecordOf(b, "head") + 8) + 18, 0); }),
                  INVALIDFONT});
  for (const char* tag : {"head", "hhea", "hmtx", "maxp", "glyf", "loca"}) {
    // Renaming the tag leaves the count, offsets and data as they were; only the search for the
    // table by name fails.
    rows.push_back({tag, patched([tag](std::vector<uint8_t>& b) { std::memcpy(&b[RecordOf(b, tag)], "xxxx", 4); }),
                    INVALIDFONT});
  }
  for (const char* tag : {"cmap", "post", "name", "hmtx", "loca", "glyf", "GSUB", "OS/2", "maxp"}) {
    // Three kinds of damage per table: an offset far past the end, then a length far too large for
    // the file at a correct offset, then a start three bytes before the end, where even a 4-byte
    // read crosses it.
    rows.push_back({tag, patched([tag](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, tag) + 8, 0xFFFFFF00u); }),
                    -1});
    rows.push_back({tag, patched([tag](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, tag) + 12, 0xFFFFFFFFu); }),
                    -1});
    rows.push_back({tag, patched([tag](std::vector<uint8_t>& b) { Put32(b, RecordOf(b, tag) + 8, static_cast<uint32_t>(b.size() - 3)); }),
                    -1});
  }
  // A directory of 65535 records would take 12 + 16 * 65535 = 1,048,572 bytes, so records after
  // the real ones are read from unrelated font data or run off the end.
  rows.push_back({"numTables 65535", patched([](std::vector<uint8_t>& b) { Put16(b, 4, 0xFFFF); }), -1});
  // A cmap of 32,767 format 4 segments, each covering every code.
  rows.push_back({"32767 segments", patched([](std::vector<uint8_t>& b) {
                    while (b.size() % 4) b.push_back(0);
                    // Kept as an index, not a pointer, because the appends below may reallocate
                    // the vector.
                    size_t at = b.size();
                    // The cmap header: version 0, one subtable, platform 3, encoding 1, and the
                    // subtable at offset 12, directly after these 12 bytes.
                    Append16(b, 0);
                    Append16(b, 1);
                    Append16(b, 3);
                    Append16(b, 1);
                    b.insert(b.end(), {0, 0, 0, 12});
                    // The subtable starts with format 4 and a length of 0; its real size, 16 + 8 *
                    // 32767 = 262,152 bytes, does not fit the 16-bit field. The segment count is
                    // stored doubled, as 65534.
                    Append16(b, 4);
                    Append16(b, 0);
                    Append16(b, 0);
                    Append16(b, 65534);
                    Append16(b, 0);
                    Append16(b, 0);
                    Append16(b, 0);
                    // The arrays follow in the order the format requires: end codes, a padding
                    // word, start codes, deltas, range offsets. Each segment spans 0 to 0xFFFF
                    // with delta 1, so code 0x41 gives glyph 66. Visiting every code of every
                    // segment would take about 2.1 billion steps.
                    for (int i = 0; i < 32767; ++i) Append16(b, 0xFFFF);
                    Append16(b, 0);
                    for (int i = 0; i < 32767; ++i) Append16(b, 0);
                    for (int i = 0; i < 32767; ++i) Append16(b, 1);
                    for (int i = 0; i < 32767; ++i) Append16(b, 0);
                    size_t record = RecordOf(b, "cmap");
                    // Only the directory record is redirected to the appended table; the old cmap
                    // bytes stay in the file unused.
                    Put32(b, record + 8, static_cast<uint32_t>(at));
                    Put32(b, record + 12, static_cast<uint32_t>(b.size() - at));
                  }),
                  0});
  // The cuts at 0 and 3 end before the table count, 12 leaves a header without records and 100
  // ends inside the sixth record. The longer ones keep the directory but lose table data.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{100}, size_t{400}, dejavu.size() / 3, dejavu.size() / 2,
                     dejavu.size() - 1000})
    rows.push_back({"cut", std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + static_cast<long>(cut)), -1});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = ExerciseAll(row.bytes);
    if (row.code >= 0) {
      EXPECT_EQ(code, row.code);
    } else {
      EXPECT_TRUE(code == 0 || code == INVALIDFONT) << code;
    }
  }

  // glyf or loca missing: the counts are read, the advance throws.
  std::vector<uint8_t> noGlyf = patched([](std::vector<uint8_t>& b) { std::memcpy(&b[RecordOf(b, "glyf")], "xxxx", 4); });
  TTSTREAM font;
  Fill(font, noGlyf);
  // ExerciseAll cannot tell which call threw. Testing the two calls apart shows that ReadTables
  // accepts the font and that the error comes from the advance.
  EXPECT_EQ(CodeOf([&] { font.ReadTables(); }), 0);
  EXPECT_EQ(CodeOf([&] {
              double advance;
              font.GlyphAdvance(36, &advance);
            }),
            INVALIDFONT);
}

// The first face of a collection, whatever the number of faces; damaged collection headers.
TEST(TrueTypeReader, CollectionsReadTheirFirstFace) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kNotoSansMono);
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  TRUETYPE_REQUIRE_FONT(kDejaVuSansBold);
  testsupport::TempDir dir;
  std::string path = dir.File("three.ttc");
  Oracle("collection " + path + " " + kNotoSansMono + " " + kDejaVuSans + " " + kDejaVuSansBold);
  const std::vector<uint8_t> collection = testsupport::ReadFileBytes(path);
  // The header holds the face count at 8 and the three face offsets at 12, 16 and 20, so it must
  // reach byte 24 before it is read or patched.
  ASSERT_GT(collection.size(), 24u);
  ASSERT_EQ(Get32(collection, 8), 3u);

  TTSTREAM noto;
  Fill(noto, testsupport::ReadFileBytes(kNotoSansMono));
  noto.ReadTables();
  TTSTREAM first;
  Fill(first, collection);
  first.ReadTables();
  EXPECT_EQ(first.glyphCount, noto.glyphCount);
  EXPECT_EQ(first.unitsPerEm, noto.unitsPerEm);
  double advance = 0, expected = 0;
  // Equal counts alone could be chance; comparing one glyph's advance also shows that table
  // offsets are resolved correctly inside the collection.
  first.GlyphAdvance(40, &advance);
  noto.GlyphAdvance(40, &expected);
  EXPECT_EQ(advance, expected);

  struct Row {
    const char* name;
    uint32_t firstOffset;
  };
  const std::vector<Row> rows = {{"past the end", 0xFFFFFFF0u},
                                 {"at the last bytes", static_cast<uint32_t>(collection.size() - 4)},
                                 {"inside the header", 1},
                                 {"at the second face's tables", Get32(collection, 16) + 40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> bytes = collection;
    Put32(bytes, 12, row.firstOffset);
    // The other two face offsets are ruined in every row as well, so no row can succeed by falling
    // back to another face.
    Put32(bytes, 16, 0xFFFFFFFFu);
    Put32(bytes, 20, 7);
    int code = ExerciseAll(bytes);
    EXPECT_TRUE(code == 0 || code == INVALIDFONT) << code;
  }
}

// 'vert' single substitutions: a substFormat 2 lookup gives the map, format 1 and an extension
// lookup (DroidSansFallback's) give none.
TEST(TrueTypeReader, VerticalSubstitutions) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  TRUETYPE_REQUIRE_FONT(kDroidSansFallback);
  testsupport::TempDir dir;
  struct Row {
    const char* pairs;
    int format;
  };
  // Format 1 stores a single delta for all glyphs and format 2 a substitute for each. A to B and C
  // to D are equal steps if the glyphs are in sequence, whereas C to E is a different step and
  // needs format 2.
  for (const Row& row : std::vector<Row>{{"A:B,C:E,zero:Z", 2}, {"A:B,C:D", 1}}) {
    SCOPED_TRACE(row.pairs);
    std::string path = dir.File("vert.ttf");
    std::vector<std::string> lines = Oracle("vert " + std::string(kDejaVuSans) + " " + path + " " + row.pairs);
    ASSERT_FALSE(lines.empty());
    // Confirms that the written font has the intended format; otherwise the row would exercise the
    // wrong branch.
    EXPECT_EQ(std::stoi(lines[0]), row.format);
    TTSTREAM font;
    Fill(font, testsupport::ReadFileBytes(path));
    font.ReadTables();
    // The array form of unique_ptr frees the map with delete[], on the early continue as well.
    std::unique_ptr<uint16_t[]> map(font.ReadGSUBSingles());
    if (row.format != 2) {
      EXPECT_EQ(map, nullptr);
      continue;
    }
    ASSERT_NE(map, nullptr);
    std::map<int, int> expected;
    for (size_t i = 1; i < lines.size(); ++i) {
      int glyph, substitute;
      std::istringstream(lines[i]) >> glyph >> substitute;
      expected[glyph] = substitute;
    }
    // The map has an entry for all 65536 glyph numbers, and a glyph without a substitution maps to
    // itself. ASSERT stops at the first wrong entry instead of reporting thousands.
    for (int g = 0; g < 65536; ++g) {
      auto found = expected.find(g);
      ASSERT_EQ(map[g], found == expected.end() ? g : found->second) << g;
    }
  }
  TTSTREAM droid;
  Fill(droid, testsupport::ReadFileBytes(kDroidSansFallback));
  droid.ReadTables();
  // The temporary unique_ptr releases the array if one is returned after all, so a failure here
  // does not leak.
  EXPECT_EQ(std::unique_ptr<uint16_t[]>(droid.ReadGSUBSingles()), nullptr);
}
