#include "image/value_utils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter.h"
#include "engine/pdfname.h"
#include "engine/return_codes.h"

namespace {

PDFOBJ Name(const char* text) {
  PDFOBJ o;
  o.InitName(PDFNAME::Intern(text));
  return o;
}
PDFOBJ Str(const char* text) {
  PDFOBJ o;
  o.InitString(text);
  return o;
}
PDFOBJ Int(int value) {
  PDFOBJ o;
  o.SetInt(value);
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

TEST(ValueUtils, IsNotNameRows) {
  struct Row {
    PDFOBJ value;
    PredefinedName atom;
    int expected;
  };
  PDFOBJ unresolvable;
  unresolvable.SetRef(12, 0, nullptr);
  const std::vector<Row> rows = {
      {Name("DeviceGray"), N_DeviceGray, 0}, {Str("DeviceGray"), N_DeviceGray, 1},
      {Name("DeviceRGB"), N_DeviceGray, 1},  {PDFOBJ(), N_DeviceGray, 1},
      {Int(1), N_DeviceGray, 1},             {unresolvable, N_DeviceGray, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsNotName(row.value, Atom(row.atom)), row.expected) << row.value.DebugText();
  }
  EXPECT_EQ(unresolvable.type, OBJ_REF);  // the caller's value is not resolved in place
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

// Page trees of direct dictionaries: leaf, then its ancestors; the entry held at one level.
TEST(ValueUtils, GetInheritedRows) {
  struct Row {
    const char* name;
    int depth;   // ancestors above the leaf
    int holder;  // level holding /Resources (0 the leaf), -1 none
    bool loop;   // the root's /Parent points back at the leaf
    bool found;
  };
  const std::vector<Row> rows = {
      {"on the page", 1, 0, false, true},
      {"on the parent", 1, 1, false, true},
      {"four levels up", 4, 4, false, true},
      {"nowhere", 3, -1, false, false},
      {"nowhere, parents in a loop", 3, -1, true, false},
      {"on the 4096th ancestor", 4096, 4096, false, true},
      {"above the 4096th ancestor", 4097, 4097, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PDFOBJ> levels(row.depth + 1);
    for (PDFOBJ& level : levels) level = Dict();
    for (int i = 0; i < row.depth; ++i) levels[i].DictPut(Atom(N_Parent), levels[i + 1]);
    if (row.loop) levels[row.depth].DictPut(Atom(N_Parent), levels[0]);
    PDFOBJ resources = Str("resources");
    if (row.holder >= 0) levels[row.holder].DictPut(Atom(N_Resources), resources);
    PDFOBJ got = GetInherited(levels[0], Atom(N_Resources));
    if (row.found) {
      EXPECT_TRUE(PDFOBJ::Equals(got, resources));
    } else {
      EXPECT_EQ(got.type, OBJ_NULL);
    }
    // Break the loop so that the bodies are freed.
    if (row.loop) levels[row.depth].DictRemove(Atom(N_Parent));
  }
}

}  // namespace
