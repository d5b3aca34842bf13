#include <gtest/gtest.h>

#include <vector>

#include "engine/api_return_codes.h"

namespace {

TEST(ReturnCodes, ThrowersAndNames) {
  struct Row {
    void (*thrower)();
    int code;
    const char* name;
  };
  const std::vector<Row> rows = {
      {ThrowEncrypted, 1, "ENCRYPTED"},          {ThrowInvalidFont, 2, "INVALIDFONT"},
      {ThrowIoError, 3, "IOERROR"},              {ThrowLimitCheck, 4, "LIMITCHECK"},
      {ThrowRangeCheck, 5, "RANGECHECK"},        {ThrowStackOverflow, 6, "STACKOVERFLOW"},
      {ThrowStackUnderflow, 7, "STACKUNDERFLOW"}, {ThrowSyntaxError, 8, "SYNTAXERROR"},
      {ThrowTypeCheck, 9, "TYPECHECK"},          {ThrowUndefined, 10, "UNDEFINED"},
      {ThrowUndefinedResult, 11, "UNDEFINEDRESULT"}, {ThrowAbortOnXfa, 13, "ABORT_ON_XFA"},
      {ThrowAccessRights, 14, "ACCESS_RIGHTS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // 0 is no thrower's code, so a thrower that returns normally fails the comparison below.
    int caught = 0;
    try {
      row.thrower();
    } catch (ZARVOL_RETURN_CODE code) {
      caught = code;
    }
    EXPECT_EQ(caught, row.code);
    EXPECT_STREQ(ReturnCodeName(row.code), row.name);
  }
  struct NameRow {
    int code;
    const char* name;
  };
  // Code 12 has a name but no thrower in the table above; 0, 15 and -1 lie just outside the named
  // range.
  const std::vector<NameRow> names = {{12, "UNMATCHEDMARK"}, {0, "???"}, {15, "???"}, {-1, "???"}};
  for (const auto& row : names) EXPECT_STREQ(ReturnCodeName(row.code), row.name) << row.code;
}

}  // namespace
