#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

TEST(PdfName, EveryPredefinedSerialIsItsPosition) {
  PDFDOC doc;  // the first document registers the table
  for (int serial = 0; serial < kPredefinedNameCount; ++serial) {
    const char* text = PredefinedNameText(serial);
    ASSERT_NE(text, nullptr) << serial;
    PDFNAME* atom = PDFNAME::Intern(text);
    EXPECT_EQ(atom->serial, serial) << text;
    EXPECT_EQ(atom, Atom(static_cast<PredefinedName>(serial))) << text;
    EXPECT_GE(atom->refs, kPermanentRefs) << text;
  }
  EXPECT_EQ(PredefinedNameText(-1), nullptr);
  EXPECT_EQ(PredefinedNameText(kPredefinedNameCount), nullptr);
}

TEST(PdfName, SerialsNamedInCode) {
  struct Row {
    const char* text;
    int serial;
    PredefinedName constant;
  };
  const std::vector<Row> rows = {
      {"3D", 0, N_3D},           {"BaseEncoding", 50, N_BaseEncoding},
      {"Type", 509, N_Type},     {"R", 395, N_R},
      {"obj", 637, N_obj},       {"stream", 656, N_stream},
      {"'", 642, N_apostrophe},  {"\"", 643, N_quote},
      {"B*", 63, N_B_star},      {"-", 629, N_minus},
      {"VanTrel", 147, N_VanTrel}, {"Vantrel", 148, N_Vantrel},
      {"y", 664, N_y},           {"endobj", 602, N_endobj},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(static_cast<int>(row.constant), row.serial);
    EXPECT_EQ(PDFNAME::Intern(row.text)->serial, row.serial);
    EXPECT_STREQ(PredefinedNameText(row.serial), row.text);
  }
}

TEST(PdfName, FirstDynamicAtomOfAProcessIs666) {
  // A fresh process (the threadsafe style re-runs this test alone) numbers its first new atom 666.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PDFDOC doc;
        PDFNAME* atom = PDFNAME::Intern("FirstDynamicName");
        std::exit(atom->serial == 666 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PdfName, DynamicAtomsLiveWhileReferenced) {
  RegisterPredefinedNames();
  size_t before = NameTableSize();
  PDFNAME* atom = PDFNAME::Intern("DynamicLifetime");
  EXPECT_GE(atom->serial, 666);
  EXPECT_EQ(atom->refs, 0u);
  EXPECT_EQ(PDFNAME::Intern("DynamicLifetime"), atom);
  int64_t serial = atom->serial;
  PDFOBJ a, b;
  a.InitName(atom);
  b.InitName(atom);
  EXPECT_EQ(atom->refs, 2u);
  a.Clear();
  EXPECT_EQ(NameTableSize(), before + 1);
  b.Clear();  // last reference: unlinked and freed
  EXPECT_EQ(NameTableSize(), before);
  PDFNAME* again = PDFNAME::Intern("DynamicLifetime");
  EXPECT_GT(again->serial, serial);  // serials are never reused
  PDFOBJ hold;
  hold.InitName(again);
}

TEST(PdfName, DistinctTextsAreDistinctAtoms) {
  struct Row {
    std::string a, b;
    bool same;
  };
  const std::vector<Row> rows = {
      {"Name", "Name", true},      {"Name", "name", false},  {"\xE9t\xE9", "\xE9t\xE9", true},
      {"\xE9t\xE9", "\xE9t\xC9", false}, {"", "", true},      {"A#20B", "A B", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    PDFOBJ a, b;
    a.InitName(PDFNAME::Intern(row.a.c_str()));
    b.InitName(PDFNAME::Intern(row.b.c_str()));
    EXPECT_EQ(a.u.atom == b.u.atom, row.same);
    EXPECT_EQ(PDFOBJ::Equals(a, b), row.same);
    EXPECT_STREQ(a.u.atom->text, row.a.c_str());
  }
}

TEST(PdfName, PermanentAtomsIgnoreCounting) {
  PDFNAME* r = Atom(N_R);
  uint32_t refs = r->refs;
  {
    std::vector<PDFOBJ> many(1000);
    for (auto& v : many) v.InitName(r);
    EXPECT_EQ(r->refs, refs);
  }
  EXPECT_EQ(r->Release(), refs);
  EXPECT_EQ(r->refs, refs);
  EXPECT_EQ(PDFNAME::Intern("R"), r);
  PDFNAME* null = nullptr;
  ReleaseAtom(null);
}

TEST(PdfName, TableGrowsAndKeepsIdentity) {
  RegisterPredefinedNames();
  size_t before = NameTableSize();
  const int kNames = 200000;
  std::vector<PDFOBJ> values(kNames);
  for (int i = 0; i < kNames; ++i) values[i].InitName(PDFNAME::Intern(("Grow" + std::to_string(i)).c_str()));
  EXPECT_EQ(NameTableSize(), before + kNames);
  for (int i = 0; i < kNames; i += 997) {
    EXPECT_EQ(PDFNAME::Intern(("Grow" + std::to_string(i)).c_str()), values[i].u.atom) << i;
  }
  EXPECT_EQ(Atom(N_stream)->serial, 656);
  EXPECT_EQ(PDFNAME::Intern("stream"), Atom(N_stream));
  values.clear();
  EXPECT_EQ(NameTableSize(), before);
}

}  // namespace
