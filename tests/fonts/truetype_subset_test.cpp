/*
 * Runs SubsetTrueTypeProgram over installed fonts, patched copies of them and programs generated
 * by scripts, and checks its return value and its output. Each test reads a program into a byte
 * vector, marks the wanted glyphs in a bit set with SetKeyBit and makes the call. Most tests first
 * locate a table through the directory, and some overwrite a few bytes there. Subsets are judged
 * by a Python oracle script or read again through a TTSTREAM, while a refusal is checked by the
 * output vector keeping its old content. A table offset holds just for the program it was read
 * from, so a subset's tables are looked up anew.
 */
#include "fonts/truetype_subset.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "fonts/font_bytes.h"
#include "fonts/truetype_test_support.h"

using namespace truetypetest;

namespace {

constexpr const char* kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// These four are shorthand for big-endian access at a byte offset; the value travels as uint32_t
// even for 16-bit fields, so comparisons use unsigned literals.
uint32_t Get16(const std::vector<uint8_t>& bytes, size_t at) { return Big16At(bytes, at); }
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) { return Big32At(bytes, at); }
// The offset goes straight into pointer arithmetic, so the whole field must lie inside the vector.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { PutBig16(bytes.data() + at, value); }
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { PutBig32(bytes.data() + at, value); }

// The offset of the table's directory record, 0 when absent.
size_t RecordOf(const std::vector<uint8_t>& bytes, const char* tag) {
  // The table count stands at byte 4 and the 16-byte records start at byte 12, so the third record
  // is at 12 + 16 * 2 = 44.
  int count = static_cast<int>(Get16(bytes, 4));
  for (int i = 0; i < count; ++i)
    if (std::memcmp(&bytes[12 + 16 * i], tag, 4) == 0) return 12 + 16 * static_cast<size_t>(i);
  // No record can start at 0, since the header comes first, so 0 is free to mean absent.
  return 0;
}

// Offset of the table's data, 0 when absent.
size_t TableOf(const std::vector<uint8_t>& bytes, const char* tag) {
  // A record holds tag, checksum, offset and length in four bytes each, which puts the data offset
  // at +8.
  int count = static_cast<int>(Get16(bytes, 4));
  for (int i = 0; i < count; ++i)
    if (std::memcmp(&bytes[12 + 16 * i], tag, 4) == 0) return Get32(bytes, 12 + 16 * i + 8);
  return 0;
}

// The glyphs of the characters through the font's (3,1) cmap, as the oracle's list.
std::string GlyphsOf(const std::vector<uint8_t>& program, const std::u32string& text, std::vector<uint8_t>* set) {
  // The stream must be filled and its tables read before a cmap lookup can work.
  TTSTREAM font;
  Fill(font, program);
  font.ReadTables();
  std::string list;
  for (char32_t code : text) {
    int glyph = font.LookupCmap(3, 1, static_cast<int>(code));
    // Glyph 0 is .notdef, so a mapped character gives more than 0. An ASSERT cannot stand here,
    // because it returns without a value and this function returns a string.
    EXPECT_GT(glyph, 0) << "no glyph for U+" << std::hex << static_cast<int>(code);
    SetKeyBit(*set, glyph);
    // Glyphs 36 and 37 give "36,37,"; the last comma stays.
    list += std::to_string(glyph) + ",";
  }
  return list;
}

}  // namespace

// Real programs subset and checked by fontTools: checksums, kept tables, glyph count, glyph data.
TEST(TrueTypeSubset, FontToolsAcceptsSubsets) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  // locFormat is the indexToLocFormat expected in the subset. Format 0 stores half offsets in 16
  // bits and so reaches 2 * 65535 = 131070 bytes of glyph data; format 1 is expected when all
  // glyphs of DejaVuSans are kept.
  struct Case {
    const char* font;
    std::u32string text;
    bool allGlyphs;
    int locFormat;
    bool composites;  // the closure adds components
  } cases[] = {
      {kDejaVuSans, U"Hello", false, 0, false},
      {kDejaVuSans, U"\u00C1\u00E9\u00C5\u00E7\u01C4", false, 0, true},
      {kDejaVuSansMono, U"x=1;", false, 0, false},
      {kDejaVuSans, U"", true, 1, false},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    ASSERT_TRUE(testsupport::FileExists(c.font)) << "font " << c.font << " is missing (./test.sh installs it)";
    std::vector<uint8_t> program = testsupport::ReadFileBytes(c.font);
    std::vector<uint8_t> used;
    std::string list = GlyphsOf(program, c.text, &used);
    // This row's text is empty, so GlyphsOf marked nothing and the glyphs are marked by number
    // instead, from 0 to glyphCount - 1.
    if (c.allGlyphs) {
      TTSTREAM font;
      Fill(font, program);
      font.ReadTables();
      list.clear();
      for (int g = 0; g < font.glyphCount; ++g) {
        SetKeyBit(used, g);
        list += std::to_string(g) + ",";
      }
    }
    std::vector<uint8_t> subset;
    ASSERT_TRUE(SubsetTrueTypeProgram(program.data(), static_cast<int64_t>(program.size()), used, &subset));
    // The size bound has a meaning just for a handful of glyphs; with all of them kept the result
    // is about as large as the source.
    if (!c.allGlyphs) {
      EXPECT_LT(subset.size(), program.size() / 10);
    }
    std::string path = dir.File("subset.ttf");
    testsupport::WriteFileBytes(path, subset);
    testsupport::CommandResult result = testsupport::Run(
        std::string(testsupport::kSystemPython) + " " +
        testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/truetype_subset_oracle.py") + " " +
        testsupport::ShellQuote(c.font) + " " + testsupport::ShellQuote(path) + " '" + list + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("ok\n"), std::string::npos) << c.font << ": " << result.output;
    EXPECT_NE(result.output.find("indexToLocFormat " + std::to_string(c.locFormat)), std::string::npos)
        << result.output;
    size_t kept = result.output.find("kept ");
    ASSERT_NE(kept, std::string::npos) << result.output;
    // "kept " has five characters, and stoi stops at the first character after the digits.
    int keptCount = std::stoi(result.output.substr(kept + 5));
    if (c.composites) {
      // The row's text has 5 characters, and with .notdef that makes 6 glyphs; more than 6 shows
      // that components were added.
      EXPECT_GT(keptCount, static_cast<int>(c.text.size()) + 1) << result.output;
    }
  }
}

// Licence bits that forbid subsetting or outline embedding leave the program as it is.
TEST(TrueTypeSubset, LicenceForbidsSubsetting) {
  ASSERT_TRUE(testsupport::FileExists(kDejaVuSans)) << "font " << kDejaVuSans << " is missing (./test.sh installs it)";
  std::vector<uint8_t> program = testsupport::ReadFileBytes(kDejaVuSans);
  size_t os2 = TableOf(program, "OS/2");
  ASSERT_NE(os2, 0u);
  struct Case {
    // 0x0100 forbids subsetting and 0x0200 allows bitmap embedding alone. 0x0308 joins both with
    // 0x0008, editable embedding, which must not hide them.
    uint32_t fsType;
    bool subset;
  } cases[] = {{0x0000, true}, {0x0004, true}, {0x0100, false}, {0x0200, false}, {0x0308, false}};
  std::vector<uint8_t> used;
  SetKeyBit(used, 36);
  for (const Case& c : cases) {
    // fsType lies 8 bytes into OS/2. The same program is patched in each round, which is fine
    // because the value is overwritten and the table does not move.
    Put16(program, os2 + 8, c.fsType);
    // Three marker bytes: a refusal must leave the output vector alone, neither cleared nor partly
    // filled.
    std::vector<uint8_t> subset{1, 2, 3};
    EXPECT_EQ(SubsetTrueTypeProgram(program.data(), static_cast<int64_t>(program.size()), used, &subset), c.subset)
        << std::hex << c.fsType;
    if (!c.subset) {
      EXPECT_EQ(subset.size(), 3u);
    }
  }
}

// Damaged programs end in a code or a subset with one location per glyph, never a crash or an
// over-read.
TEST(TrueTypeSubset, DamagedProgramsAreContained) {
  ASSERT_TRUE(testsupport::FileExists(kDejaVuSans)) << "font " << kDejaVuSans << " is missing (./test.sh installs it)";
  const std::vector<uint8_t> original = testsupport::ReadFileBytes(kDejaVuSans);
  size_t loca = TableOf(original, "loca");
  size_t maxp = TableOf(original, "maxp");
  size_t head = TableOf(original, "head");
  ASSERT_TRUE(loca && maxp && head);
  // The rows that damage loca write at 4 * g, which is right just for four-byte locations.
  ASSERT_EQ(Get16(original, head + 50), 1u) << "DejaVuSans has long locations";
  // The offsets are measured on the undamaged font and handed in, since a damaged program might no
  // longer give them.
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&, size_t loca, size_t maxp, size_t head);
  } cases[] = {
      {"loca past glyf", [](std::vector<uint8_t>& p, size_t l, size_t, size_t) {
         // This overwrites the upper half of each entry, so the offsets become 0xFFF00000 or more,
         // far past the end of the file.
         for (int g = 30; g < 60; ++g) Put16(p, l + 4 * g, 0xFFF0);
       }},
      {"loca descending", [](std::vector<uint8_t>& p, size_t l, size_t, size_t) {
         // This overwrites the lower half, with 970 for glyph 30 down to 941 for glyph 59.
         for (int g = 30; g < 60; ++g) Put16(p, l + 4 * g + 2, static_cast<uint32_t>(1000 - g));
       }},
      {"glyph count past loca", [](std::vector<uint8_t>& p, size_t, size_t m, size_t) { Put16(p, m + 4, 0xFFFF); }},
      {"short locations claimed", [](std::vector<uint8_t>& p, size_t, size_t, size_t h) { Put16(p, h + 50, 0); }},
      {"cut in glyf", [](std::vector<uint8_t>& p, size_t, size_t, size_t) { p.resize(p.size() * 2 / 3); }},
      {"cut in directory", [](std::vector<uint8_t>& p, size_t, size_t, size_t) { p.resize(40); }},
      {"empty", [](std::vector<uint8_t>& p, size_t, size_t, size_t) { p.clear(); }},
  };
  std::vector<uint8_t> used;
  // Every third glyph up to 798 is marked, which takes in 30, 33 and so on to 57 from the damaged
  // range.
  for (int g = 0; g < 800; g += 3) SetKeyBit(used, g);
  for (const Case& c : cases) {
    std::vector<uint8_t> program = original;
    c.damage(program, loca, maxp, head);
    std::vector<uint8_t> subset;
    // A false return and a thrown return code both count as contained; an exception of another
    // type would leave the loop and fail the test.
    try {
      if (!SubsetTrueTypeProgram(program.data(), static_cast<int64_t>(program.size()), used, &subset)) continue;
    } catch (ZARVOL_RETURN_CODE code) {
      continue;
    }
    TTSTREAM font;
    Fill(font, subset);
    font.ReadTables();
    int64_t perLocation = font.shortLocations ? 2 : 4;
    // loca has one entry more than there are glyphs, to close the last one: 100 glyphs with short
    // locations take 2 * 101 = 202 bytes.
    EXPECT_EQ(font.locaLength, perLocation * (font.glyphCount + 1)) << c.name;
  }
}

// A composite whose first component has a two-by-two transformation keeps both components; a
// maxp without composite maxima takes the simple ones.
TEST(TrueTypeSubset, CompositeComponentsAndMaxp) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  testsupport::TempDir dir;
  std::string made = dir.File("made.ttf"), source = dir.File("source.ttf"), path = dir.File("subset.ttf");
  testsupport::CommandResult fixture = testsupport::Run(
      std::string(testsupport::kSystemPython) + " " +
      testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/truetype_composite_fixture.py") + " " +
      testsupport::ShellQuote(made));
  ASSERT_EQ(fixture.status, 0) << fixture.output;
  std::vector<uint8_t> program = testsupport::ReadFileBytes(made);
  size_t maxp = TableOf(program, "maxp");
  ASSERT_NE(maxp, 0u);
  // The 32 bits at +6 are maxPoints and maxContours together. They must not be zero, or the
  // comparison at the end would hold for a subset that left the composite maxima empty.
  ASSERT_NE(Get32(program, maxp + 6), 0u);
  // Clears maxCompositePoints and maxCompositeContours, which follow the two simple maxima.
  Put16(program, maxp + 10, 0);
  Put16(program, maxp + 12, 0);
  // The oracle has to compare against the patched program, the same bytes the subsetter is given.
  testsupport::WriteFileBytes(source, program);
  std::vector<uint8_t> used;
  SetKeyBit(used, 2);  // B
  std::vector<uint8_t> subset;
  ASSERT_TRUE(SubsetTrueTypeProgram(program.data(), static_cast<int64_t>(program.size()), used, &subset));
  testsupport::WriteFileBytes(path, subset);
  testsupport::CommandResult result = testsupport::Run(
      std::string(testsupport::kSystemPython) + " " +
      testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/truetype_subset_oracle.py") + " " +
      testsupport::ShellQuote(source) + " " + testsupport::ShellQuote(path) + " 2");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("ok\n"), std::string::npos) << result.output;
  // One glyph was marked, so the other three come from the subsetter. The newline in the pattern
  // keeps a count such as 40 from matching.
  EXPECT_NE(result.output.find("kept 4\n"), std::string::npos) << result.output;  // .notdef, A, B, C
  size_t newMaxp = TableOf(subset, "maxp");
  ASSERT_NE(newMaxp, 0u);
  // The composite pair of the subset must equal the simple pair of the source.
  EXPECT_EQ(Get32(subset, newMaxp + 10), Get32(program, maxp + 6));
}

// A subset that would not draw what viewers draw leaves the program whole: a used glyph whose loca
// entries go down or whose bytes pass the glyf table's end (viewers find the bytes their own way),
// and loca ranges that overlap so that the rebuilt glyf would outgrow the source's.
TEST(TrueTypeSubset, ProgramsASubsetCannotMatchStayWhole) {
  ASSERT_TRUE(testsupport::FileExists(kDejaVuSans)) << "font " << kDejaVuSans << " is missing (./test.sh installs it)";
  const std::vector<uint8_t> original = testsupport::ReadFileBytes(kDejaVuSans);
  const size_t loca = TableOf(original, "loca");
  // The row about the glyf table's end changes the declared length in the directory, so it needs
  // the record and not the data.
  const size_t glyfRecord = RecordOf(original, "glyf");
  ASSERT_TRUE(loca && glyfRecord);
  constexpr int kGlyph = 36;  // A
  const uint32_t start = Get32(original, loca + 4 * kGlyph);
  testsupport::TempDir dir;
  const std::string hostile = dir.File("overlapping.ttf");
  const testsupport::CommandResult made = testsupport::Run(
      std::string(testsupport::kSystemPython) + " " +
      testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/font_faults_fixtures.py") + " overlapping_program " +
      testsupport::ShellQuote(hostile) + " 2000");
  ASSERT_EQ(made.status, 0) << made.output;
  // The first row is the control: glyph 36 of the untouched font can be subset, so the refusals of
  // the next two rows come from their patches.
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    int glyph;
    bool subset;
  } cases[] = {
      {"as it is", original, kGlyph, true},
      {"loca going down", original, kGlyph, false},
      {"glyph past the glyf table", original, kGlyph, false},
      {"overlapping loca ranges", testsupport::ReadFileBytes(hostile), 2, false},
  };
  // Entry 37 is where glyph 36 ends; set to start - 2, it gives the glyph a length of -2.
  Put32(cases[1].program, loca + 4 * (kGlyph + 1), start - 2);
  // The length field is at +12 of the record. With start + 4 the glyph begins inside the table and
  // runs over its declared end, though the bytes are still in the file.
  Put32(cases[2].program, glyfRecord + 12, start + 4);
  for (Case& c : cases) {
    std::vector<uint8_t> used;
    SetKeyBit(used, c.glyph);
    std::vector<uint8_t> subset{1, 2, 3};
    EXPECT_EQ(SubsetTrueTypeProgram(c.program.data(), static_cast<int64_t>(c.program.size()), used, &subset), c.subset)
        << c.name;
    if (!c.subset) {
      EXPECT_EQ(subset.size(), 3u) << c.name;
    }
  }
}
