#include "image/value_utils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfname.h"

namespace {

PDFOBJ Str(const char* text) {
  PDFOBJ o;
  o.InitString(text);
  return o;
}
PDFOBJ Dict() {
  PDFOBJ o;
  o.InitDict(2);
  return o;
}

TEST(DblVec, ResizeRows) {
  struct Row {
    std::vector<int> sizes;  // resized in turn
    bool inlineBlock;        // after the last
    bool throws;
  };
  const std::vector<Row> rows = {
      {{16}, true, false},     {{1}, true, false},      {{17}, false, false}, {{16, 17}, false, false},
      {{17, 16}, true, false}, {{17, 0}, false, false}, {{0}, false, false},  {{0x20000000}, false, true},
      {{-1}, false, true},     {{20, 20}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.sizes));
    DBLVEC vector;
    if (row.throws) {
      EXPECT_THROW(vector.Resize(row.sizes.back()), ZARVOL_RETURN_CODE);
      EXPECT_EQ(vector.count, 0);
      continue;
    }
    for (int size : row.sizes) vector.Resize(size);
    int last = row.sizes.back();
    EXPECT_EQ(vector.count, last);
    if (last == 0) {
      EXPECT_EQ(vector.values, nullptr);
    } else {
      EXPECT_EQ(vector.values == vector.inlineValues, row.inlineBlock);
      for (int i = 0; i < last; ++i) vector.values[i] = i;  // the whole block is writable
    }
  }
}

TEST(ValueUtils, PairsReleaseAndClear) {
  PDFOBJPAIR pair;
  pair.first = Dict();
  pair.second = Str("owner");
  pair.Release();
  EXPECT_EQ(pair.first.type, OBJ_NULL);
  EXPECT_EQ(pair.second.type, OBJ_NULL);
  PAIR32 slot;
  slot.pointer = &slot;
  slot.count = 3;
  slot.Init();
  EXPECT_EQ(slot.pointer, nullptr);
  EXPECT_EQ(slot.count, 0);
}

// A record of data in the file leaves its source alone; one of new data deletes its own (the
// sanitizer build sees a leak or a double free).
TEST(ValueUtils, StreamInfoRelease) {
  for (int64_t position : {int64_t(0), int64_t(1234), int64_t(-1)}) {
    SCOPED_TRACE(position);
    FILTER* source = position < 0 ? new PDFOSTREAM : new MEMSTREAM(nullptr, 16);
    auto* record = new STREAMINFO;
    record->source = source;
    record->position = position;
    STREAMINFO::Release(record);
    if (position >= 0) {
      EXPECT_EQ(source->GetByte(), 0) << "the file's stream is still readable";
      delete source;
    }
  }
  STREAMINFO::Release(nullptr);
}

}  // namespace
