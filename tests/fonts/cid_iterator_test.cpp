/*
 * Feeds byte strings to a CIDITER and compares the CIDs and codes it yields with a table of
 * expected values. Each row picks a CMap kind; the test builds that CMAP, or passes none, then
 * loops on Next and reads lastCode after each step. Rows with mixed ranges also give the CMAP a
 * usedCodes bitmap, which must hold a bit for each expected code afterwards.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/cid_iterator.h"
#include "fonts/codemap.h"

namespace {

enum CMapKind { kNoCMap, kShiftJisLike, kIdentityH, kMappedShiftJisLike };

// One- and two-byte ranges like 90ms-RKSJ: <00>-<80>, <8140>-<9FFC>, <A0>-<DF>.
void AddMixedRanges(CMAP& cmap) {
  const uint8_t oneLow[] = {0x00}, oneHigh[] = {0x80};
  const uint8_t twoLow[] = {0x81, 0x40}, twoHigh[] = {0x9F, 0xFC};
  const uint8_t kanaLow[] = {0xA0}, kanaHigh[] = {0xDF};
  cmap.AddRange(oneLow, oneHigh, 1);
  cmap.AddRange(twoLow, twoHigh, 2);
  cmap.AddRange(kanaLow, kanaHigh, 1);
}

struct Case {
  const char* what;
  CMapKind kind;
  std::string bytes;
  std::vector<int> cids;
  std::vector<int> codes;
};

}  // namespace

TEST(CidIterator, SplitsAndMapsCodes) {
  const std::vector<Case> cases = {
      {"no CMap: a byte per code", kNoCMap, std::string("\x41\x81\x40", 3), {0x41, 0x81, 0x40}, {0x41, 0x81, 0x40}},
      {"mixed code space", kShiftJisLike, std::string("\x41\x81\x40\xA5\x9F\xFC", 6), {0x41, 0x8140, 0xA5, 0x9FFC},
       {0x41, 0x8140, 0xA5, 0x9FFC}},
      {"string ends mid-code: the missing byte reads as 0", kShiftJisLike, std::string("\x41\x81", 2), {0x41, 0x8100},
       {0x41, 0x8100}},
      {"a byte in no range is one byte", kShiftJisLike, std::string("\xE0\x41", 2), {0xE0, 0x41}, {0xE0, 0x41}},
      {"two-byte lead with a trail outside the range stays two bytes", kShiftJisLike, std::string("\x81\x20\x41", 3),
       {0x8120, 0x41}, {0x8120, 0x41}},
      {"Identity-H: two bytes, odd end padded", kIdentityH, std::string("\x00\x41\x01", 3), {0x0041, 0x0100},
       {0x0041, 0x0100}},
      {"mapped codes read their CIDs, unmapped the default", kMappedShiftJisLike, std::string("\x81\x40\x41", 3),
       {633, -1}, {0x8140, 0x41}},
      {"empty string", kShiftJisLike, std::string(), {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    CMAP cmap;
    cmap.codeMap.Free();  // identity unless the case maps codes
    if (row.kind == kIdentityH) {
      const uint8_t low[] = {0x00, 0x00}, high[] = {0xFF, 0xFF};
      cmap.AddRange(low, high, 2);
    } else if (row.kind != kNoCMap) {
      AddMixedRanges(cmap);
      // Giving the CMAP a bitmap turns on the check at the end of the row; the Identity-H row has
      // none.
      cmap.usedCodes = new GROWARRAY<uint8_t>;
    }
    if (row.kind == kMappedShiftJisLike) {
      cmap.codeMap.Reset(-1);
      cmap.codeMap.Set(0x8140, 633);
    }
    CIDITER iterator(reinterpret_cast<const uint8_t*>(row.bytes.data()), static_cast<int>(row.bytes.size()),
                     row.kind == kNoCMap ? nullptr : &cmap);
    std::vector<int> cids, codes;
    // The limit of 16 ends the loop if Next keeps returning true, so a stuck iterator shows up as
    // a mismatch.
    for (int cid = 0; iterator.Next(&cid) && cids.size() < 16;) {
      cids.push_back(cid);
      codes.push_back(iterator.lastCode);
    }
    EXPECT_EQ(cids, row.cids);
    EXPECT_EQ(codes, row.codes);
    if (cmap.usedCodes && !row.codes.empty()) {
      const uint8_t* used = cmap.usedCodes->ptr;
      // One bit per code, 65536 codes in 0x2000 bytes: 0x8140 is bit 0 of byte 0x1028. The empty
      // row is skipped above because it marks nothing.
      for (int code : row.codes) EXPECT_TRUE(used[(code >> 3) & 0x1FFF] & (1 << (code & 7))) << code;
    }
  }
}
