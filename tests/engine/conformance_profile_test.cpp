/*
 * Checks how a numeric conformance code becomes the flags of a CONFORMANCEPROFILE. kRows gives the
 * expected flag set for each code, and kFlags reaches every listed field by member pointer, so one
 * loop can fill and compare them all. Further tests cover the reset for a new document and the
 * step from a stated PDF/A part and level to a code, which is then fed back into SetProfileFlags.
 */
#include "engine/conformance_profile.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FlagField {
  const char* name;
  uint8_t CONFORMANCEPROFILE::*field;
};

#define FLAG(name) {#name, &CONFORMANCEPROFILE::name}
// A field missing from this list is neither preset nor compared. deriveFromXmp is left out because
// its value also depends on bit 3 of the code, so the tests check it separately.
const std::vector<FlagField> kFlags = {
    FLAG(accessibilityOnly), FLAG(pdfA),        FLAG(levelA),         FLAG(pdfA1),       FLAG(pdfA1a),
    FLAG(pdfA23),            FLAG(levelU),      FLAG(levelA23),       FLAG(pdfA3),       FLAG(autoTag),
    FLAG(noTransparency),    FLAG(pdfX1a),      FLAG(pdfX3),          FLAG(pdfX4),       FLAG(pdfX4p),
    FLAG(pdfX5g),            FLAG(pdfX5pg),     FLAG(pdfVT1),         FLAG(pdfVT2),      FLAG(pdfE1),
    FLAG(pdfUA1),            FLAG(pdfX),        FLAG(pdfX4Family),    FLAG(anyConformance), FLAG(pdfEX4AOrUA),
    FLAG(pdfEX4OrA1),        FLAG(printerProfile), FLAG(pdfAOrE),     FLAG(pdfA23OrE),   FLAG(pdfAEOrX),
    FLAG(pdfAEOrX4),         FLAG(reportOnly),  FLAG(checkTags),      FLAG(pdf20),
};
#undef FLAG

using Flags = std::set<std::string>;

const Flags kPdfA1b = {"pdfA", "pdfA1", "noTransparency", "pdfEX4OrA1", "pdfEX4AOrUA", "anyConformance",
                       "pdfAOrE", "pdfAEOrX", "pdfAEOrX4"};
const Flags kPdfA2u = {"pdfA", "pdfA23", "levelU", "pdfEX4AOrUA", "anyConformance", "pdfAOrE", "pdfA23OrE",
                       "pdfAEOrX", "pdfAEOrX4"};
// The same as kPdfA2u without levelU.
const Flags kPdfA2b = {"pdfA", "pdfA23", "pdfEX4AOrUA", "anyConformance", "pdfAOrE", "pdfA23OrE", "pdfAEOrX",
                       "pdfAEOrX4"};
const Flags kPdfA2a = {"pdfA", "levelA", "pdfA23", "levelU", "levelA23", "pdfEX4AOrUA", "anyConformance",
                       "pdfAOrE", "pdfA23OrE", "pdfAEOrX", "pdfAEOrX4", "checkTags"};
const Flags kPdfX12 = {"reportOnly", "noTransparency", "pdfX", "anyConformance", "pdfAEOrX"};
const Flags kPdfX4Family = {"pdfX4Family", "pdfX", "pdfEX4OrA1", "pdfEX4AOrUA", "anyConformance", "pdfAEOrX",
                            "pdfAEOrX4"};

// Takes the set by value, so the shared constants stay unchanged.
Flags With(Flags flags, std::initializer_list<const char*> more) {
  for (const char* name : more) flags.insert(name);
  return flags;
}

struct Row {
  int code;  // code & 0xD7
  Flags flags;
  bool derives;  // deriveFromXmp when bit 3 is clear
  // True where the code brings the highest allowed version down to 4; elsewhere the caller's value
  // stays.
  bool lowersMaxVersion;
  int insertDefaultRgb;
};

const std::vector<Row> kRows = {
    {0x00, kPdfA1b, true, false, 0},
    {0x01, With(kPdfA1b, {"levelA", "pdfA1a", "checkTags"}), true, false, 0},
    {0x02, {"accessibilityOnly", "checkTags"}, false, false, 0},
    {0x03, {"levelA", "levelU", "pdfUA1", "pdfEX4AOrUA", "anyConformance", "checkTags"}, true, false, 0},
    {0x04, kPdfA2u, true, false, 0},
    {0x05, kPdfA2b, true, false, 0},
    {0x06, kPdfA2a, true, false, 0},
    {0x07, {"pdf20"}, true, false, 0},
    {0x12, With(kPdfX12, {"pdfX1a"}), true, true, 0},
    {0x13, With(kPdfX12, {"pdfX3"}), true, true, 1},
    {0x14, With(kPdfA2u, {"pdfA3"}), true, false, 0},
    {0x15, With(kPdfA2b, {"pdfA3"}), true, false, 0},
    {0x16, With(kPdfA2a, {"pdfA3"}), true, false, 0},
    {0x17, With(kPdfX4Family, {"pdfX4"}), true, false, 1},
    {0x42, With(kPdfX4Family, {"pdfX4p"}), true, false, 1},
    {0x43, With(kPdfX4Family, {"pdfX5g"}), true, false, 1},
    {0x47, With(kPdfX4Family, {"pdfX5pg"}), true, false, 1},
    {0x52, With(kPdfX4Family, {"pdfVT1"}), true, false, 1},
    {0x53, With(kPdfX4Family, {"pdfVT2"}), true, false, 1},
    {0x57, {"pdfE1", "pdfEX4OrA1", "pdfEX4AOrUA", "anyConformance", "pdfAOrE", "pdfA23OrE", "pdfAEOrX", "pdfAEOrX4"},
     true, false, 0},
    {0xD7, {}, false, false, 0},  // 0xDF: no profile
    {0x10, {}, false, false, 0},  // not in the table
    {0x80, {}, false, false, 0},
};

// The mask 0xD7 leaves out bits 0x08 and 0x20, so all four variants of a code must give the same
// flags. For example 0x12 with 0x28 is 0x3A, and 0x3A & 0xD7 is 0x12 again.
TEST(ConformanceProfile, EveryCodeWithBitThreeAndBitFiveVariants) {
  for (const Row& row : kRows) {
    for (int variant : {0x00, 0x08, 0x20, 0x28}) {
      int code = row.code | variant;
      SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
      // Start from a profile with every flag set: the setter must clear what the code does not set.
      for (uint8_t autoTag : {0, 1}) {
        CONFORMANCEPROFILE profile;
        for (const FlagField& flag : kFlags) profile.*flag.field = 1;
        // autoTag is not decided by the code, so both of its values must come through unchanged.
        profile.autoTag = autoTag;
        // 7 is above the lowered value 4, so a changed and an untouched version can be told apart.
        int32_t maxVersion = 7;
        // No row expects 5, so the setter must write this output for every code, even when the
        // result is 0.
        int insertDefaultRgb = 5;
        SetProfileFlags(profile, code, maxVersion, insertDefaultRgb);
        Flags expected = row.flags;
        expected.insert("printerProfile");  // never set or cleared here
        if (autoTag) expected.insert("autoTag");
        for (const FlagField& flag : kFlags)
          EXPECT_EQ(profile.*flag.field, expected.count(flag.name) ? 1 : 0) << flag.name;
        // Bit 3 in the code switches derivation off: 0x00 gives 1, but 0x08 gives 0 with the same
        // flags.
        EXPECT_EQ(profile.deriveFromXmp, row.derives && !(variant & 0x08) ? 1 : 0);
        EXPECT_EQ(maxVersion, row.lowersMaxVersion ? 4 : 7);
        EXPECT_EQ(insertDefaultRgb, row.insertDefaultRgb);
      }
    }
  }
}

TEST(ConformanceProfile, ResetClearsTheProfileAndKeepsTheRest) {
  CONFORMANCEPROFILE profile;
  for (const FlagField& flag : kFlags) profile.*flag.field = 1;
  // Starts at 0 because the reset must turn derivation back on.
  profile.deriveFromXmp = 0;
  profile.ResetForDocument();
  // Some combined flags survive the reset while the single flags are cleared, so after it a set
  // pdfAOrE does not mean that pdfA is set.
  const Flags kept = {"autoTag", "printerProfile", "pdfAOrE", "pdfA23OrE", "pdfAEOrX", "pdfAEOrX4", "checkTags", "pdf20"};
  for (const FlagField& flag : kFlags) EXPECT_EQ(profile.*flag.field, kept.count(flag.name) ? 1 : 0) << flag.name;
  EXPECT_EQ(profile.deriveFromXmp, 1);
}

TEST(ConformanceProfile, StatedPdfAIdentification) {
  struct StatedRow {
    int part;
    char level;
    int code;
  };
  // The codes are decimal here: 22, 20 and 21 are 0x16, 0x14 and 0x15 in kRows. An unknown level
  // of part 2 counts as B, and a part other than 1 to 3 gives -1.
  const std::vector<StatedRow> rows = {
      {1, 'A', 1}, {1, 'B', 0}, {1, 'U', 0}, {2, 'A', 6}, {2, 'U', 4}, {2, 'B', 5}, {2, 'x', 5},
      {3, 'A', 22}, {3, 'U', 20}, {3, 'B', 21}, {4, 'A', -1}, {0, 'B', -1},
  };
  for (const StatedRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.part << row.level);
    EXPECT_EQ(ProfileCodeForStatedPdfA(row.part, row.level), row.code);
    // -1 is no code and must not reach SetProfileFlags.
    if (row.code >= 0) {
      // The re-derived code keeps bit 3 clear, so the profile stays re-derivable.
      CONFORMANCEPROFILE profile;
      int32_t maxVersion = 7;
      int rgb = 0;
      SetProfileFlags(profile, row.code, maxVersion, rgb);
      EXPECT_EQ(profile.deriveFromXmp, 1);
      EXPECT_EQ(profile.pdfA, 1);
    }
  }
}

}  // namespace
