#include "err/error_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct MessageRow {
  int code;
  const char* expected;
};

TEST(ErrorTable, MessagesByCode) {
  const MessageRow rows[] = {
      {-1, "Undefined error"},
      {-2, "Invalid error code"},
      {0, "No error"},
      {1, "Unable to allocate memory"},
      {37, "Channels required to be equal"},
      {38, "Invalid error code"},
      {99, "Invalid error code"},
      {100, "Out of bounds error"},
      {118, "Unexpected NULL pointer"},
      {122, "Pointer to pIPState was NULL"},
      {123, "Invalid error code"},
      {1006, "PIXR: Invalid colormap"},
      {1007, "Invalid error code"},
      {2003, "Bad file length"},
      {2008, "TIFF strip not filled"},
      {2009, "Invalid error code"},
      {3000, "Pelmar: Invalid error code"},
      {3035, "Pelmar: Illegal glyph block dimensions"},
      {3036, "Invalid error code"},
      {4002, "Strel: Not 2D seperable"},
      {5001, "Not enough points"},
      {6000, "Invalid rectangle count"},
      {6001, "Invalid error code"},
      {7006, "Too much data"},
      {8000, "Invalid error code"},
      {9999, "Invalid error code"},
      {10003, "Vek assert failure"},
      {10006, "Tolva! Internal consistency check failure"},
      {10012, "Jpeg6b : Corrupt input data. "},
      {10016, "Invalid error code"},
      {11000, "Wum: No error"},
      {11003, "Invalid error code"},
      {11023, "Wum: File format/data is corrupted"},
      {11024, "Invalid error code"},
      {13000, "Win32 error"},
      {13999, "Win32 error"},
      {14000, "Invalid error code"},
  };
  for (const MessageRow& row : rows) EXPECT_STREQ(Vek_GetErrorMessage(row.code), row.expected) << row.code;
}

TEST(ErrorTable, RuntimeTextsForTwelveThousands) {
  const int rows[] = {12000, 12002, 12013, 12999};
  for (int code : rows) {
    std::string expected = std::strerror(code - 12000);
    EXPECT_EQ(Vek_GetErrorMessage(code), expected) << code;
  }
}

}  // namespace
