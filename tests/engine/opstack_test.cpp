/*
 * Tests the operand stack by pushing values and marks, calling a builder or pop, and comparing the
 * thrown code with the state left behind. The stack is global: opstack holds the values, opp their
 * number and opmarks the open marks, so the fixture clears it around each test and the
 * table-driven loops clear it again per row. PushToken turns short texts into pushes, CodeOf turns
 * a thrown code into a plain int, and DictText makes a built dictionary comparable as one string.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/process_state.h"

namespace {

// Zero stands for "returned normally". An exception of another type, such as one from std::stoi,
// isn't caught here and reaches the test framework.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

// Pushes one token: "<<" and "[" marks, "/Name", "null", "(string)", "R" (a reference), a number.
void PushToken(const std::string& token) {
  if (token == "<<") {
    OPSTACK::PushDictMark();
  } else if (token == "[") {
    OPSTACK::PushArrayMark();
  } else if (token[0] == '/') {
    OPSTACK::PushName(PDFNAME::Intern(token.c_str() + 1));
  } else if (token == "null") {
    OPSTACK::Push(PDFOBJ());
  } else if (token[0] == '(') {
    PDFOBJ s;
    // Drops the parentheses: "(x)" has size 3, so substr(1, 1) gives "x".
    s.InitString(token.substr(1, token.size() - 2).c_str());
    OPSTACK::Push(s);
  } else if (token == "R") {
    PDFOBJ r;
    // With no document behind it, the reference has nothing to resolve to, so tests use it as a
    // missing object that becomes null.
    r.SetRef(7, 0, nullptr);
    OPSTACK::Push(r);
  } else if (token.find('.') != std::string::npos) {
    // The dot alone selects a real, so this check must come after the string case; otherwise
    // "(a.b)" would go to std::stod.
    OPSTACK::PushReal(std::stod(token));
  } else {
    OPSTACK::PushInt(std::stoi(token));
  }
}

// Text of a built dictionary: "slots:K=v,K=v" in slot order (free slots skipped).
std::string DictText(const PDFOBJ& dict) {
  // The count comes from slotCount, not from the entries in use, so the text also shows spare
  // room: two pairs built with extra 3 start with "5:".
  std::string text = std::to_string(dict.u.dict->slotCount) + ":";
  for (int i = 0; i < dict.u.dict->slotCount; ++i) {
    const DICTENTRY& slot = dict.u.dict->slots[i];
    // A replaced key leaves a free slot. For A=1, B=2, A=3 the text is "3:B=2,A=3,": three slots,
    // with the first A gone and the later one in its own place.
    if (!slot.key) continue;
    text += std::string(slot.key->text) + "=" + PDFOBJ::DebugText(&slot.value) + ",";
  }
  return text;
}

class OpStackTest : public ::testing::Test {
 protected:
  void SetUp() override { OPSTACK::Clear(); }
  void TearDown() override { OPSTACK::Clear(); }
};

TEST_F(OpStackTest, MakeDict) {
  struct Row {
    std::vector<std::string> tokens;
    int extra;
    int code;
    int depthAfter;
    std::string dict;  // DictText of the top when code is 0 and a dictionary was built
  };
  // A null value neither replaces nor creates an entry, whichever side of the real value it is on.
  // An odd number of values above the mark gives RANGECHECK, as with a lone /B; an even number
  // with a non-name in a key position gives TYPECHECK. In the failing rows depthAfter equals the
  // token count, because a failed build leaves its operands on the stack.
  const std::vector<Row> rows = {
      {{"<<", "/A", "1", "/A", "2"}, 0, 0, 1, "2:A=2,"},
      {{"<<", "/A", "1", "/A", "null"}, 0, 0, 1, "2:A=1,"},
      {{"<<", "/A", "null", "/A", "1"}, 0, 0, 1, "2:A=1,"},
      {{"<<", "/A", "1", "/B", "2", "/A", "3"}, 0, 0, 1, "3:B=2,A=3,"},
      {{"<<", "/A", "1", "/B", "2"}, 3, 0, 1, "5:A=1,B=2,"},
      {{"<<"}, 0, 0, 1, "0:"},
      {{"9", "<<", "/A", "(x)"}, 0, 0, 2, "1:A=(x)(1),"},
      {{"[", "1", "<<", "/A", "1", "/B"}, 0, RANGECHECK, 6, ""},
      {{"<<", "/A", "1", "/B", "2", "/C", "3", "/D"}, 0, RANGECHECK, 8, ""},
      {{"<<", "(A)", "1"}, 0, TYPECHECK, 3, ""},
      {{"<<", "/A", "1", "2", "3"}, 0, TYPECHECK, 5, ""},
      {{"/A", "1"}, 0, 0, 2, ""},  // no mark: nothing happens
  };
  for (const auto& row : rows) {
    std::string trace;
    for (const auto& t : row.tokens) trace += t + " ";
    SCOPED_TRACE(trace);
    OPSTACK::Clear();
    for (const auto& t : row.tokens) PushToken(t);
    EXPECT_EQ(CodeOf([&] { OPSTACK::MakeDict(row.extra); }), row.code);
    EXPECT_EQ(opp, row.depthAfter);
    if (!row.dict.empty()) {
      // ASSERT rather than EXPECT, since DictText reads u.dict and that member is only meaningful
      // for a dictionary.
      ASSERT_EQ(opstack.ptr[opp - 1].type, OBJ_DICT);
      EXPECT_EQ(DictText(opstack.ptr[opp - 1]), row.dict);
      EXPECT_EQ(opmarks, 0);
    }
  }
}

TEST_F(OpStackTest, MakeDictOfManyPairsIndexesAndKeepsLastValues) {
  // 0x1FFFE values build, with every key repeated once; 0x20000 and more build too (the PDF/A
  // limit is a profile finding, not a limit of reading).
  std::vector<PDFOBJ> keys;
  for (int i = 0; i < 16; ++i) {
    keys.emplace_back();
    keys.back().InitName(PDFNAME::Intern(("P" + std::to_string(i)).c_str()));
  }
  OPSTACK::PushDictMark();
  for (int i = 0; i < 0x1FFFE / 2; ++i) {
    // Keys cycle through 16 names, so 65535 pairs must collapse to 16 entries, each holding the
    // last number pushed with its name.
    OPSTACK::Push(keys[i % 16]);
    OPSTACK::PushInt(i);
  }
  OPSTACK::MakeDict(0);
  ASSERT_EQ(opp, 1);
  PDFOBJ dict = opstack.ptr[0];
  EXPECT_EQ(dict.Count(), 16);
  EXPECT_NE(dict.u.dict->index, nullptr);
  const int last = 0x1FFFE / 2 - 1;
  for (int i = 0; i < 16; ++i) {
    // Finds the largest number up to last (65534) that is congruent to i modulo 16. For i = 0,
    // 65534 % 16 is 14, giving 65520; for i = 15, 65519 % 16 is 15, giving 65519.
    int expected = last - ((last - i) % 16);
    EXPECT_EQ(dict.DictGet(keys[i].u.atom).GetInt(), expected) << i;
  }
  OPSTACK::Clear();
  OPSTACK::PushDictMark();
  for (int i = 0; i < 0x20000 / 2; ++i) {
    OPSTACK::Push(keys[0]);
    OPSTACK::PushInt(i);
  }
  EXPECT_EQ(CodeOf([] { OPSTACK::MakeDict(0); }), 0);
  ASSERT_EQ(opp, 1);
  EXPECT_EQ(opstack.ptr[0].DictGet(keys[0].u.atom).GetInt(), 0x20000 / 2 - 1);
}

TEST_F(OpStackTest, MakeArray) {
  struct Row {
    int values;
    bool mark;
    int code;
  };
  const std::vector<Row> rows = {{0, true, 0}, {3, true, 0}, {65535, true, 0}, {65536, true, 0}, {100000, true, 0}, {4, false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.values);
    OPSTACK::Clear();
    // A sentinel below the mark: it must survive the build, which shows that MakeArray takes
    // nothing from under its mark.
    OPSTACK::PushInt(-1);
    if (row.mark) OPSTACK::PushArrayMark();
    for (int i = 0; i < row.values; ++i) OPSTACK::PushInt(i);
    int before = opp;
    EXPECT_EQ(CodeOf([] { OPSTACK::MakeArray(); }), row.code);
    if (row.code || !row.mark) {
      // Without a mark MakeArray returns normally and changes nothing, so the depth stays at 5:
      // the sentinel and four values.
      EXPECT_EQ(opp, before);
      continue;
    }
    ASSERT_EQ(opp, 2);
    const PDFOBJ& array = opstack.ptr[1];
    ASSERT_EQ(array.type, OBJ_ARRAY);
    ASSERT_EQ(array.u.array->count, row.values);
    // Samples about ten elements of a large array instead of all: 100000 values give a step of
    // 10001. Small arrays have step 1 and are checked in full.
    for (int i = 0; i < row.values; i += 1 + row.values / 10) EXPECT_EQ(array.u.array->elements[i].u.integer, i);
    EXPECT_EQ(opstack.ptr[0].u.integer, -1);
  }
}

TEST_F(OpStackTest, EveryPushIsDepthChecked) {
  // The push that reaches 0x800000 values throws STACKOVERFLOW with the value on the stack.
  struct Row {
    const char* what;
    std::function<void()> push;
  };
  PDFOBJ seven;
  seven.SetInt(7);
  const std::vector<Row> rows = {
      {"Push", [&] { OPSTACK::Push(seven); }},
      {"PushName", [] { OPSTACK::PushName(Atom(N_R)); }},
      {"PushInt", [] { OPSTACK::PushInt(1); }},
      {"PushReal", [] { OPSTACK::PushReal(1.5); }},
      {"PushDictMark", [] { OPSTACK::PushDictMark(); }},
      {"PushArrayMark", [] { OPSTACK::PushArrayMark(); }},
  };
  // Stops one short of the limit, so that the single push of each row is the one that reaches it.
  for (int i = 0; i < kOpStackLimit - 1; ++i) OPSTACK::PushInt(i);
  ASSERT_EQ(opp, kOpStackLimit - 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CodeOf(row.push), STACKOVERFLOW);
    EXPECT_EQ(opp, kOpStackLimit);
    // The failed push left its value in place, so it is removed to bring the next row back to one
    // below the limit. For the mark rows this also lowers opmarks, which is checked after the
    // loop.
    OPSTACK::PopN(1);
  }
  EXPECT_EQ(opmarks, 0);
  OPSTACK::Clear();
  EXPECT_EQ(opp, 0);
  // Clear gives up the storage as well as the values, so the next push starts from an unallocated
  // stack.
  EXPECT_EQ(opstack.ptr, nullptr);
  EXPECT_EQ(opstack.maxidx, 0u);
}

TEST_F(OpStackTest, NestingLimit) {
  struct Row {
    const char* what;
    int marks;
    int code;
  };
  const std::vector<Row> rows = {{"4096 open arrays", 4096, 0},
                                 {"4097 open arrays", 4097, LIMITCHECK},
                                 {"a million open arrays", 1000000, LIMITCHECK}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    OPSTACK::Clear();
    int code = CodeOf([&] {
      // Array and dictionary marks alternate because both count towards one limit. The first throw
      // leaves the loop, so the million row stops at its 4097th push.
      for (int i = 0; i < row.marks; ++i) (i & 1) ? OPSTACK::PushDictMark() : OPSTACK::PushArrayMark();
    });
    EXPECT_EQ(code, row.code);
    // The refused mark isn't counted, so opmarks stays at the limit.
    EXPECT_EQ(opmarks, kMaxNesting < row.marks ? kMaxNesting : row.marks);
  }
  // 4096 levels close into one nest, and a mark may open again afterwards.
  OPSTACK::Clear();
  for (int i = 0; i < kMaxNesting; ++i) OPSTACK::PushArrayMark();
  // Each call closes the innermost mark and leaves one array as the only element of the next level
  // out, ending in a single value.
  for (int i = 0; i < kMaxNesting; ++i) OPSTACK::MakeArray();
  EXPECT_EQ(opp, 1);
  EXPECT_EQ(opmarks, 0);
  EXPECT_EQ(CodeOf([] { OPSTACK::PushArrayMark(); }), 0);
  // Popping marks frees their nesting level.
  OPSTACK::Clear();
  for (int i = 0; i < kMaxNesting; ++i) OPSTACK::PushArrayMark();
  OPSTACK::PopN(1);
  PDFOBJ top;
  OPSTACK::PopInto(top);
  EXPECT_EQ(top.type, OBJ_MARK);
  // PopN and PopInto each removed one mark, leaving 4094, so exactly two more can open below.
  EXPECT_EQ(opmarks, kMaxNesting - 2);
  EXPECT_EQ(CodeOf([] { OPSTACK::PushArrayMark(); OPSTACK::PushDictMark(); }), 0);
}

TEST_F(OpStackTest, PopIntAndResolvedTypeAt) {
  struct Row {
    std::vector<std::string> tokens;
    int code;
    int value;
  };
  const std::vector<Row> rows = {
      {{"5"}, 0, 5},  {{"1", "-17"}, 0, -17}, {{"2.5"}, TYPECHECK, 0},
      {{"/N"}, TYPECHECK, 0}, {{}, STACKUNDERFLOW, 0}, {{"R"}, TYPECHECK, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tokens.empty() ? "empty" : row.tokens.back());
    OPSTACK::Clear();
    for (const auto& t : row.tokens) PushToken(t);
    int value = 0;
    EXPECT_EQ(CodeOf([&] { value = OPSTACK::PopInt(); }), row.code);
    if (!row.code) {
      EXPECT_EQ(value, row.value);
      EXPECT_EQ(opp, static_cast<int>(row.tokens.size()) - 1);
    }
  }
  OPSTACK::Clear();
  PDFOBJ big;
  // Integers are stored wider than int; 2^40 is a valid value that PopInt can't return, hence
  // RANGECHECK rather than TYPECHECK.
  big.SetInt(1LL << 40);
  OPSTACK::Push(big);
  EXPECT_EQ(CodeOf([] { OPSTACK::PopInt(); }), RANGECHECK);

  OPSTACK::Clear();
  PushToken("R");
  PushToken("/N");
  // Positions count from 1 at the top, so with two values 0 and 3 are both outside the stack.
  EXPECT_EQ(OPSTACK::ResolvedTypeAt(1), OBJ_NAME);
  EXPECT_EQ(OPSTACK::ResolvedTypeAt(2), OBJ_NULL);  // a missing object resolves to null
  EXPECT_EQ(opstack.ptr[0].type, OBJ_NULL);          // and the slot holds the resolved value
  EXPECT_EQ(CodeOf([] { OPSTACK::ResolvedTypeAt(3); }), STACKUNDERFLOW);
  EXPECT_EQ(CodeOf([] { OPSTACK::ResolvedTypeAt(0); }), STACKUNDERFLOW);
}

TEST_F(OpStackTest, PushElements) {
  PDFOBJ array;
  array.InitArray(3);
  for (int i = 0; i < 3; ++i) {
    PDFOBJ n;
    n.SetInt(i * 10);
    array.SetAt(i, n);
  }
  PDFOBJ placeholder;
  placeholder.SetPlaceholder(0);
  PDFOBJ reference;
  reference.SetRef(3, 0, nullptr);
  PDFOBJ name;
  name.InitName(Atom(N_Type));
  struct Row {
    const char* what;
    const PDFOBJ* value;
    std::vector<std::string> pushed;  // DebugText of each pushed value
  };
  PDFOBJ null;
  // Only an array is spread out, in order and with no mark. Another value goes on as itself, while
  // null, a placeholder or a reference that resolves to null adds nothing.
  const std::vector<Row> rows = {
      {"array", &array, {"0", "10", "20"}},
      {"null", &null, {}},
      {"placeholder", &placeholder, {}},
      {"name", &name, {"/Type(40000000)"}},
      {"missing reference pushes nothing", &reference, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    OPSTACK::Clear();
    OPSTACK::PushElements(*row.value);
    ASSERT_EQ(opp, static_cast<int>(row.pushed.size()));
    for (int i = 0; i < opp; ++i) EXPECT_EQ(opstack.ptr[i].DebugText(), row.pushed[i]);
  }
}

TEST_F(OpStackTest, PushingASlotOfTheStackWhileItGrows) {
  PDFOBJ s;
  s.InitString("first");
  OPSTACK::Push(s);
  // The argument refers into the stack's own storage, which may move when this push makes it grow.
  // Push must therefore secure the value before the old storage goes.
  for (int i = 0; i < 5000; ++i) OPSTACK::Push(opstack.ptr[0]);
  EXPECT_EQ(opp, 5001);
  // 5001 slots plus the local s share one string.
  EXPECT_EQ(s.u.string->refs, 5002u);
  PDFOBJ top;
  OPSTACK::PopInto(top);
  EXPECT_STREQ(top.u.string->bytes, "first");
  // Asking for more than the stack holds empties it without an error. The references left are s
  // and top.
  OPSTACK::PopN(100000);
  EXPECT_EQ(opp, 0);
  EXPECT_EQ(s.u.string->refs, 2u);
  OPSTACK::PopInto(top);  // empty: unchanged
  EXPECT_EQ(top.type, OBJ_STRING);
}

TEST_F(OpStackTest, RandomSequencesEndInValuesOrCodes) {
  // Hostile token orders: every builder call either succeeds or throws one of its codes, and the
  // stack stays consistent (marks counted, values released; ASan checks the rest).
  const std::vector<std::string> tokens = {"<<", "[", "/A", "/B", "1", "2.5", "null", "(s)", "R"};
  uint32_t seed = 2024;
  for (int round = 0; round < 2000; ++round) {
    OPSTACK::Clear();
    for (int step = 0; step < 64; ++step) {
      // Unsigned arithmetic wraps, and the fixed seed makes each run repeat the same sequences, so
      // a failure can be reproduced.
      seed = seed * 1664525u + 1013904223u;
      // With nine tokens pick runs from 0 to 11: 0 to 8 push, 9 builds an array, 10 a dictionary,
      // and 11 pops, possibly from an empty stack.
      int pick = (seed >> 10) % (tokens.size() + 3);
      int code = CodeOf([&] {
        if (pick < static_cast<int>(tokens.size()))
          PushToken(tokens[pick]);
        else if (pick == static_cast<int>(tokens.size()))
          OPSTACK::MakeArray();
        else if (pick == static_cast<int>(tokens.size()) + 1)
          OPSTACK::MakeDict(1);
        else
          OPSTACK::PopN(1);
      });
      // Sixty-four steps can't reach the depth or nesting limits, so only the builders' two codes
      // are accepted. After a throw the round goes on with whatever the stack still holds.
      ASSERT_TRUE(code == 0 || code == RANGECHECK || code == TYPECHECK) << code;
      int marks = 0;
      for (int i = 0; i < opp; ++i) marks += opstack.ptr[i].type == OBJ_MARK;
      // Recounts the marks by scanning, which catches a push, pop or failed build that lets the
      // running counter drift from the contents.
      ASSERT_EQ(marks, opmarks);
    }
  }
}

}  // namespace
