/*
 * Tests the code map, the character maps and their cache, the font list, the scoped owners and a
 * string comparison, mostly through tables of rows. The small builders make bare objects that
 * serve as keys and values. Expected results are literal or come from a slow reference, a hash map
 * or a backward linear search, that the fast structure must agree with. Where a key was stored
 * more than once, a lookup must give the newest entry.
 */
#include "fonts/codemap.h"

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter.h"
#include "engine/pdfname.h"

namespace {

PDFOBJ Name(const std::string& text) {
  PDFOBJ o;
  o.InitName(PDFNAME::Intern(text.c_str()));
  return o;
}
PDFOBJ Str(const std::string& bytes) {
  PDFOBJ o;
  o.InitString(bytes.data(), bytes.size());
  return o;
}
PDFOBJ Ref(int number, int generation = 0) {
  PDFOBJ o;
  o.SetRef(number, generation, nullptr);
  return o;
}
// Each call makes a separate dictionary, and the lookups below expect a new one to match no stored
// key, so dictionaries as keys go by identity, not contents.
PDFOBJ Dict() {
  PDFOBJ o;
  o.InitDict(1);
  return o;
}

TEST(CodeMap, EdgeRows) {
  struct Op {
    int key;
    int value;
  };
  struct Row {
    const char* name;
    // False leaves the map without storage, and then Get gives the key back unchanged, even
    // outside 0 to 0xFFFF: -7 reads as -7.
    bool reset;
    std::vector<Op> sets;
    bool freed;  // freed after the sets, then set again: the map starts afresh
    std::vector<Op> setsAfterFree;
    std::vector<Op> gets;  // key, expected value
  };
  // The probes sit close to the keys that were set: 0x1235 shares the high byte of 0x1234, 0x1334
  // shares its low byte and 0x34 is that low byte alone. Keys out of range must not wrap: setting
  // 0x10000 leaves key 0 at the default.
  const std::vector<Row> rows = {
      {"new map reads the default", true, {}, false, {}, {{0x41, -1}, {0x1234, -1}, {0, -1}, {0xFFFF, -1}}},
      {"a set key and its neighbour", true, {{0x1234, 7}}, false, {}, {{0x1234, 7}, {0x1235, -1}, {0x1334, -1}, {0x34, -1}}},
      {"keys above 0xFFFF are dropped", true, {{0x10000, 5}, {-1, 6}, {0x7FFFFFFF, 8}}, false, {},
       {{0x10000, -1}, {0, -1}, {-1, -1}, {0xFFFF, -1}}},
      {"one-byte keys", true, {{0, 10}, {255, 11}}, false, {}, {{0, 10}, {255, 11}, {256, -1}}},
      {"the last key", true, {{0xFFFF, 3}}, false, {}, {{0xFFFF, 3}, {0xFF00, -1}}},
      {"no storage is the identity", false, {}, false, {}, {{0x41, 0x41}, {0x1234, 0x1234}, {0x10000, 0x10000}, {-7, -7}}},
      {"freed: the identity", true, {{0x41, 2}, {0x1234, 7}}, true, {}, {{0x41, 0x41}, {0x1234, 0x1234}}},
      {"set after a free", true, {{0x41, 2}, {0x1234, 7}}, true, {{0x1234, 9}, {0x42, 4}},
       {{0x1234, 9}, {0x42, 4}, {0x41, -1}, {0x1235, -1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CODEMAP map;
    if (row.reset) map.Reset(-1);
    for (const Op& op : row.sets) map.Set(op.key, op.value);
    if (row.freed) map.Free();
    // Set on a freed map brings storage back by itself, with -1 as the default. The 2 stored at
    // 0x41 before the free must not reappear.
    for (const Op& op : row.setsAfterFree) map.Set(op.key, op.value);
    for (const Op& op : row.gets) EXPECT_EQ(map.Get(op.key), op.value) << std::hex << op.key;
  }
}

TEST(CodeMap, PagesFollowTheOrderOfFirstUse) {
  CODEMAP map;
  map.Reset(0);
  map.Set(0x0100, 1);
  map.Set(0x0200, 2);
  map.Set(0x0150, 3);
  // Slots 256 to 511 hold, for each high byte, where its page of 256 values starts, and pages are
  // handed out from 512 on. High byte 1 gets 512 and high byte 2 gets 768; 0x0150 falls in the
  // page of 0x0100, so the next free page stays at 1024.
  EXPECT_EQ(map.storage.ptr[256 + 1], 512);
  EXPECT_EQ(map.storage.ptr[256 + 2], 768);
  EXPECT_EQ(map.nextPage, 1024);
  EXPECT_EQ(map.Get(0x0150), 3);
}

TEST(CodeMap, RandomSetsAgreeWithAHashMap) {
  std::mt19937 random(2024);
  for (int defaultValue : {-1, 0, 123456789}) {
    SCOPED_TRACE(defaultValue);
    CODEMAP map;
    map.Reset(defaultValue);
    std::unordered_map<uint32_t, int> reference;
    for (int i = 0; i < 100000; ++i) {
      int key;
      switch (random() % 4) {
        case 0: key = static_cast<int>(random() % 256); break;
        case 1: key = static_cast<int>(random() % 0x10000); break;
        case 2: key = static_cast<int>(0x10000 + random() % 0x100000); break;
        default: key = -static_cast<int>(random() % 1000) - 1; break;
      }
      int value = static_cast<int>(random());
      if (random() % 2) {
        map.Set(key, value);
        // As unsigned, a negative key becomes huge (-1 is 0xFFFFFFFF), so one comparison covers
        // both kinds of key the map ignores. The reference never holds them, and the default is
        // expected for them.
        if (static_cast<uint32_t>(key) <= 0xFFFF) reference[static_cast<uint32_t>(key)] = value;
      } else {
        auto found = reference.find(static_cast<uint32_t>(key));
        ASSERT_EQ(map.Get(key), found == reference.end() ? defaultValue : found->second) << key;
      }
    }
    // A full map takes 512 slots plus 255 pages of 256, which is 65792; the factor 2 leaves room
    // for storage that grows ahead of need.
    EXPECT_LE(map.storage.maxidx, 65792u * 2);
  }
}

TEST(CMap, UnicodePackingRows) {
  struct Row {
    std::vector<uint8_t> bytes;
    // Two bytes are stored as their own value. Four or six bytes whose high bytes are all 0 are
    // packed with the length on top: 00 66 00 69 gives 0x04006669. Other texts of even length, up
    // to 14 bytes, go to the pool, and the number holds a flag, the length from bit 23 up and the
    // offset below it, 0 here as the pool is still empty.
    int32_t stored;  // -1: the code keeps its old value
    int poolGrowth;
  };
  const int32_t pooled4 = kPooledUnicode | 4 << 23;
  const std::vector<Row> rows = {
      {{0x00, 0x41}, 0x0041, 0},
      {{0xFF, 0xFD}, 0xFFFD, 0},
      {{0x00, 0x66, 0x00, 0x69}, 0x04006669, 0},
      {{0x00, 0x66, 0x00, 0x66, 0x00, 0x69}, 0x06666669, 0},
      {{0xD8, 0x3D, 0xDE, 0x00}, pooled4, 4},
      {{0x00, 0x66, 0x01, 0x69}, pooled4, 4},
      {{0x00, 0x66, 0x00, 0x66, 0x01, 0x69}, kPooledUnicode | 6 << 23, 6},
      {std::vector<uint8_t>(14, 0x30), kPooledUnicode | 14 << 23, 14},
      {{0x00, 0x66, 0x00}, -1, 0},
      {{}, -1, 0},
      {std::vector<uint8_t>(16, 0x30), -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    CMAP cmap;
    cmap.SetUnicode(0x10, reinterpret_cast<const uint8_t*>("\x00\x01"), 2);  // a first pooled-free value
    int poolBefore = cmap.poolLength;
    cmap.SetUnicode(0x41, row.bytes.data(), static_cast<int>(row.bytes.size()));
    int32_t value = cmap.codeMap.Get(0x41);
    EXPECT_EQ(value, row.stored);
    EXPECT_EQ(cmap.poolLength - poolBefore, row.poolGrowth);
    if (row.stored >= 0) {
      uint8_t back[14];
      int length = cmap.UnicodeBytes(value, back);
      EXPECT_EQ(std::vector<uint8_t>(back, back + length), row.bytes);
    }
  }
}

TEST(CMap, PoolStopsBeforeItsOffsetsOverflow) {
  CMAP cmap;
  std::vector<uint8_t> text(14, 0x31);
  int last = -1;
  for (int code = 0; code < 0x10000; ++code) {
    text[13] = static_cast<uint8_t>(code);
    // One pass of 14 bytes for 65536 codes offers only 917504 bytes. Ten repeats offer 9175040,
    // more than the 8388608 offsets that fit in the 23 bits below the length, so the limit comes
    // before the codes run out. This counts on a repeated set adding its text again.
    for (int repeat = 0; repeat < 10; ++repeat) cmap.SetUnicode(code, text.data(), 14);
    if (cmap.codeMap.Get(code) != -1) last = code;
  }
  EXPECT_LE(cmap.poolLength, kMaxUnicodePool);
  // At most 13 bytes may be left over, so a text is refused only when it really does not fit.
  EXPECT_GT(cmap.poolLength, kMaxUnicodePool - 14);
  // Every stored value still decodes to its own text.
  for (int code = 0; code <= last; code += 997) {
    uint8_t back[14];
    ASSERT_EQ(cmap.UnicodeBytes(cmap.codeMap.Get(code), back), 14);
    EXPECT_EQ(back[13], static_cast<uint8_t>(code));
  }
  EXPECT_LT(last, 0xFFFF);
  EXPECT_EQ(cmap.codeMap.Get(0xFFFF), -1);
}

TEST(CMap, CopyFromTakesTheBase) {
  CMAP base;
  base.codeMap.Set(0x0102, 33);
  // This text goes to the pool, so reading it back through the copy shows that the pool was copied
  // along with the code map.
  base.SetUnicode(0x20, reinterpret_cast<const uint8_t*>("\xD8\x3D\xDE\x00"), 4);
  base.rangeCount = 1;
  base.ranges[0] = {{0x00, 0x00}, {0xFF, 0xFF}, 2};
  base.minCodeLength = base.maxCodeLength = 2;
  base.wMode = 1;
  CMAP derived;
  derived.writtenStream = Ref(9);
  derived.usedCodes = new GROWARRAY<uint8_t>;
  derived.CopyFrom(base);
  EXPECT_EQ(derived.codeMap.Get(0x0102), 33);
  EXPECT_EQ(derived.codeMap.Get(0x0103), -1);
  uint8_t back[14];
  EXPECT_EQ(derived.UnicodeBytes(derived.codeMap.Get(0x20), back), 4);
  EXPECT_EQ(back[0], 0xD8);
  EXPECT_EQ(derived.rangeCount, 1);
  EXPECT_EQ(derived.ranges[0].byteCount, 2);
  EXPECT_EQ(derived.minCodeLength, 2);
  EXPECT_EQ(derived.wMode, 1);
  EXPECT_EQ(derived.writtenStream.type, OBJ_NULL);
  EXPECT_NE(derived.usedCodes, nullptr);  // not copied, kept
  // Later sets on the copy leave the base alone.
  derived.codeMap.Set(0x0102, 44);
  EXPECT_EQ(base.codeMap.Get(0x0102), 33);
}

// A cache of n entries with keys of every kind, some equal, checked against a linear reference.
TEST(CMapCache, FindAgreesWithALinearSearch) {
  struct Row {
    int entries;
    bool indexAfterFind;
    uint32_t indexSize;
  };
  // With 15 entries no index is built; with 16 the lookups build one. Its size is a power of two
  // with slack over the count: 200 entries get 512 slots, not 256.
  const std::vector<Row> rows = {{15, false, 0}, {16, true, 32}, {40, true, 64}, {200, true, 512}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entries);
    CMAPCACHE cache;
    std::vector<PDFOBJ> keys;
    std::vector<CMAP*> added;
    std::vector<PDFOBJ> dicts;
    for (int i = 0; i < row.entries; ++i) {
      PDFOBJ key;
      switch (i % 4) {
        case 0: key = Name("CMap" + std::to_string(i % 12)); break;  // names repeat
        // Here i is 1, 5, 9 and so on, so the generation is 1 each time and the number comes round
        // after 36 steps: i = 1 and i = 37 both give object 2.
        case 1: key = Ref(i % 9 + 1, i % 2); break;                     // references repeat
        case 2: dicts.push_back(Dict()); key = dicts.back(); break;
        default: key = Str("s" + std::to_string(i % 5)); break;        // strings hash alike
      }
      CMAP* cmap = new CMAP;
      cache.Add(key, cmap);
      keys.push_back(key);
      added.push_back(cmap);
    }
    // A null map must be dropped without taking an entry, hence the unchanged count below.
    cache.Add(Name("ignored"), nullptr);
    EXPECT_EQ(cache.count, row.entries);
    std::vector<PDFOBJ> probes = keys;
    probes.push_back(Name("absent"));
    probes.push_back(Ref(999));
    probes.push_back(Dict());
    probes.push_back(Str("absent"));
    for (int pass = 0; pass < 2; ++pass) {
      for (const PDFOBJ& probe : probes) {
        CMAP* expected = nullptr;
        for (int i = row.entries - 1; i >= 0 && !expected; --i)
          if (PDFOBJ::Equals(keys[i], probe)) expected = added[i];
        EXPECT_EQ(cache.Find(probe), expected) << probe.DebugText() << " pass " << pass;
      }
      EXPECT_EQ(cache.index.Built(), row.indexAfterFind);
      if (row.indexAfterFind) {
        EXPECT_EQ(cache.index.Size(), row.indexSize);
      }
    }
    // Entries added after the index was built are found through it, newest first.
    CMAP* newest = new CMAP;
    cache.Add(keys[0], newest);
    EXPECT_EQ(cache.Find(keys[0]), newest);
  }
}

TEST(FontList, FindsTheNewestRecordOfAFont) {
  FONTLIST fonts;
  PDFOBJ first = Dict(), second = Dict();
  FONTREC* a = new FONTREC;
  FONTREC* b = new FONTREC;
  FONTREC* c = new FONTREC;
  c->cidSet = new CIDSETREC;
  fonts.Append(first, a);
  fonts.Append(second, b);
  fonts.Append(first, c);
  const std::vector<std::pair<PDFOBJ, FONTREC*>> rows = {{first, c}, {second, b}, {Dict(), nullptr}, {Ref(3), nullptr}};
  for (const auto& row : rows) EXPECT_EQ(fonts.Find(row.first), row.second);
  EXPECT_EQ(fonts.count, 3);
  // Widths of a record start as the identity until a loader resets them.
  EXPECT_EQ(a->widths.Get(65), 65);
  a->widths.Reset(kNoGlyphWidth);
  EXPECT_EQ(a->widths.Get(65), kNoGlyphWidth);
}

// From 16 entries on the lookup goes through an index: the newest record of a repeated key is
// still the one found, growth keeps every key, and Clear empties the index with the list.
TEST(FontList, IndexedLookupFindsTheNewestRecord) {
  FONTLIST fonts;
  std::vector<PDFOBJ> keys;
  std::vector<FONTREC*> newest;
  for (int i = 0; i < 40; ++i) {
    keys.push_back(i % 2 ? Dict() : Ref(i + 1));
    newest.push_back(new FONTREC);
    fonts.Append(keys.back(), newest.back());
  }
  for (int i = 0; i < 40; i += 3) {
    newest[i] = new FONTREC;
    fonts.Append(keys[i], newest[i]);
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(fonts.Find(keys[i]), newest[i]) << i;
  EXPECT_EQ(fonts.Find(Dict()), nullptr);
  EXPECT_EQ(fonts.Find(Ref(99)), nullptr);
  fonts.Clear();
  EXPECT_EQ(fonts.count, 0);
  EXPECT_EQ(fonts.Find(keys[0]), nullptr);
  FONTREC* again = new FONTREC;
  fonts.Append(keys[0], again);
  EXPECT_EQ(fonts.Find(keys[0]), again);
}

TEST(ScopedOwners, DeleteWhatTheyHold) {
  {
    FILTEROWNER owner;
    owner.filter = new MEMSTREAM(nullptr, 64);
    CMAPOWNER cmapOwner;
    cmapOwner.cmap = new CMAP;
    cmapOwner.cmap->usedCodes = new GROWARRAY<uint8_t>;
    // Writing slot 100 makes the array take storage of its own, so there are three levels to
    // release: the map, the array and its slots.
    cmapOwner.cmap->usedCodes->At(100) = 1;
  }
  FILTEROWNER empty;  // holding nothing is fine
  SUCCEED();          // the sanitizer tree reports a leak otherwise
}

TEST(IsNotString, Rows) {
  struct Row {
    PDFOBJ value;
    const char* text;
    // 0 means a string with exactly these bytes, 1 means anything else. The length counts too: the
    // five bytes of Ado, a zero and e do not match "Ado", and a null object does not match an
    // empty text.
    int expected;
  };
  const std::vector<Row> rows = {
      {Str("Adobe"), "Adobe", 0},  {Str("Adobe!"), "Adobe", 1},           {Str("Adob"), "Adobe", 1},
      {Name("Adobe"), "Adobe", 1}, {Str(std::string("Ado\0e", 5)), "Ado", 1}, {Str(""), "", 0},
      {PDFOBJ(), "", 1},           {Ref(4), "Adobe", 1},
  };
  for (const Row& row : rows) EXPECT_EQ(IsNotString(row.value, row.text), row.expected) << row.value.DebugText();
}

}  // namespace
