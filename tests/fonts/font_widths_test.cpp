#include "fonts/font_widths.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdfdoc.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"

namespace {

PDFOBJ Int(int64_t value) {
  PDFOBJ number;
  number.SetInt(value);
  return number;
}

// A PDF-like text of a value made of integers, nulls and arrays.
std::string Text(const PDFOBJ& value) {
  if (value.type == OBJ_NULL) return "null";
  if (value.type == OBJ_INT) return std::to_string(PDFOBJ(value).GetInt());
  if (value.type != OBJ_ARRAY) return "?";
  std::string text = "[";
  for (int i = 0; i < value.Count(); ++i) text += (i ? " " : "") + Text(value.GetAt(i));
  return text + "]";
}

void Use(FONTREC& record, int code) { record.usedCids.At(code >> 3) |= static_cast<uint8_t>(1u << (code & 7)); }

}  // namespace

// /Widths grows to the used range (codes 0 to 255 only); an entry takes the program's width of
// its glyph, and every other code keeps the width text showing reads for it (its entry up to
// /LastChar, else /MissingWidth). Programs that give every glyph one advance give no widths.
TEST(FontWidths, SimpleWidthsCoverTheUsedCodes) {
  struct Case {
    const char* name;
    int64_t firstChar;  // -1: no /Widths
    std::vector<int> widths;  // -1: null
    std::vector<int> used;
    std::vector<std::pair<int, int>> program;
    std::string expected;  // FirstChar LastChar Widths
    int64_t lastChar = -1;  // -1: the array's end
    int missingWidth = -1;  // -1: none
  } cases[] = {
      {"grown both ways", 32, {250, 260, 270}, {30, 36}, {{30, 300}, {36, 360}}, "30 36 [300 0 250 260 270 0 360]"},
      {"program wins inside", 65, {100, 100}, {65}, {{65, 555}}, "65 66 [555 100]"},
      {"an entry the program gives no width stays", 65, {-1, 100}, {}, {}, "65 66 [null 100]"},
      {"no widths array", -1, {}, {66}, {{66, 610}}, "66 66 [610]"},
      {"no use, no array", -1, {}, {}, {{66, 610}}, "none"},
      {"codes below /FirstChar keep /MissingWidth", 70, {500}, {68, 70}, {}, "68 70 [751 751 500]", -1, 751},
      {"entries past /LastChar are no widths", 65, {100, 200, 777}, {67}, {}, "65 67 [100 200 300]", 66, 300},
      {"/FirstChar past 255 gives no code", 30000000, {500}, {72, 73}, {{72, 751}, {73, 600}}, "72 73 [751 600]"},
      {"/FirstChar near the int limit", 2147483647, {500, 500}, {72}, {{72, 751}}, "72 72 [751]"},
      {"placeholder advances are no widths", 65, {513, 238}, {65, 66}, {{65, 1000}, {66, 1000}, {67, 1000}},
       "65 66 [513 238]"},
  };
  for (const Case& c : cases) {
    FONTREC record;
    record.widths.Reset(kNoGlyphWidth);
    for (auto [code, width] : c.program) record.widths.Set(code, width);
    for (int code : c.used) Use(record, code);
    PDFOBJ font;
    font.InitDict(4);
    if (c.firstChar >= 0) {
      PDFOBJ widths;
      widths.InitArray(static_cast<int>(c.widths.size()));
      for (size_t i = 0; i < c.widths.size(); ++i)
        if (c.widths[i] >= 0) widths.SetAt(static_cast<int64_t>(i), Int(c.widths[i]));
      font.DictPut(Atom(N_Widths), widths);
      font.DictPut(Atom(N_FirstChar), Int(c.firstChar));
      font.DictPut(Atom(N_LastChar), Int(c.lastChar >= 0 ? c.lastChar : c.firstChar + static_cast<int64_t>(c.widths.size()) - 1));
    }
    if (c.missingWidth >= 0) {
      PDFOBJ descriptor;
      descriptor.InitDict(2);
      descriptor.DictPut(Atom(N_MissingWidth), Int(c.missingWidth));
      font.DictPut(Atom(N_FontDescriptor), descriptor);
    }
    FixSimpleWidths(&record, &record, font);
    PDFOBJ widths = font.DictGet(Atom(N_Widths));
    std::string got = widths.type == OBJ_NULL ? "none"
                                              : std::to_string(font.DictGetInt(Atom(N_FirstChar), -1)) + " " +
                                                    std::to_string(font.DictGetInt(Atom(N_LastChar), -1)) + " " +
                                                    Text(widths);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// /W groups: runs join across up to three zero CIDs, a lone CID makes a three-number group.
TEST(FontWidths, CIDWidthGroups) {
  struct Case {
    std::vector<int> used;
    std::vector<std::pair<int, int>> program;
    std::string expected;
  } cases[] = {
      {{1, 2, 3}, {{1, 500}, {2, 600}, {3, 700}}, "[1 [500 600 700]]"},
      {{10}, {{10, 432}}, "[10 10 432]"},
      {{1, 4}, {{1, 100}, {2, 200}, {4, 400}}, "[1 [100 200 0 400]]"},
      {{1, 5}, {{1, 100}, {5, 500}}, "[1 1 100 5 5 500]"},
      {{1, 2, 6}, {{1, 100}, {2, 200}, {6, 600}}, "[1 [100 200 0 0 0 600]]"},
      {{1, 2, 7}, {{1, 100}, {2, 200}, {7, 700}}, "[1 [100 200] 7 7 700]"},
      {{3, 9}, {{9, 900}}, "[9 9 900]"},
  };
  for (const Case& c : cases) {
    FONTREC record;
    record.widths.Reset(kNoGlyphWidth);
    for (auto [cid, width] : c.program) record.widths.Set(cid, width);
    for (int cid : c.used) Use(record, cid);
    PDFOBJ font;
    font.InitDict(4);
    FixCIDWidths(&record, &record, font);
    EXPECT_EQ(Text(font.DictGet(Atom(N_W))), c.expected);
    EXPECT_EQ(font.DictGetInt(Atom(N_DW), -1), 0);
  }
}

// A record that takes the dictionary's widths (a program whose CID to glyph relation viewers
// disagree on) leaves /W and /DW as they are.
TEST(FontWidths, DictionaryWidthsKeepW) {
  FONTREC record;
  record.widths.Reset(kNoGlyphWidth);
  record.widths.Set(1, kDictionaryWidth);
  record.widths.Set(2, kDictionaryWidth);
  Use(record, 1);
  Use(record, 2);
  PDFOBJ run;
  run.InitArray(2);
  run.SetAt(0, Int(250));
  run.SetAt(1, Int(260));
  PDFOBJ w;
  w.InitArray(2);
  w.SetAt(0, Int(1));
  w.SetAt(1, run);
  PDFOBJ font;
  font.InitDict(4);
  font.DictPut(Atom(N_W), w);
  FixCIDWidths(&record, &record, font);
  EXPECT_EQ(Text(font.DictGet(Atom(N_W))), "[1 [250 260]]");
  EXPECT_EQ(font.DictGetInt(Atom(N_DW), -1), -1);
}

// A record whose load failed knows no widths: entries stay or become 0, never the code number.
TEST(FontWidths, FailedLoadGivesNoWidths) {
  FONTREC failed;
  Use(failed, 65);
  Use(failed, 70);
  PDFOBJ font;
  font.InitDict(4);
  FixSimpleWidths(&failed, &failed, font);
  EXPECT_EQ(Text(font.DictGet(Atom(N_Widths))), "[0 0 0 0 0 0]");
  FixSimpleWidths(nullptr, &failed, font);  // a missing record changes nothing
  EXPECT_EQ(font.DictGetInt(Atom(N_FirstChar), -1), 65);
}

// The pass empties the list and reaches the descendant of a Type0 font.
TEST(FontWidths, PassOverTheList) {
  PDFDOC* doc = new PDFDOC;
  FONTSTATE& state = FontState(doc);
  PDFOBJ descendant;
  descendant.InitDict(4);
  PDFOBJ subtype;
  subtype.InitName(Atom(N_CIDFontType2));
  descendant.DictPut(Atom(N_Subtype), subtype);
  PDFOBJ type0;
  type0.InitDict(4);
  subtype.InitName(Atom(N_Type0));
  type0.DictPut(Atom(N_Subtype), subtype);
  PDFOBJ descendants;
  descendants.InitArray(1);
  descendants.SetAt(0, descendant);
  type0.DictPut(Atom(N_DescendantFonts), descendants);
  FONTREC* record = new FONTREC;
  record->widths.Reset(kNoGlyphWidth);
  record->widths.Set(7, 777);
  Use(*record, 7);
  state.fonts.Append(descendant, record);
  state.widthsToFix.push_back(type0);
  FixQueuedWidths(doc);
  EXPECT_TRUE(state.widthsToFix.empty());
  EXPECT_EQ(Text(descendant.DictGet(Atom(N_W))), "[7 7 777]");
  PDFDOC::Delete(doc);
}
