/*
 * Exercises the PDFOBJ value type: number conversion, element and key access, equality, shared
 * bodies, reference resolving, cloning, debug text, the dictionary index and stream ownership.
 * Small builders make the values, and a typical test walks a table of rows inside SCOPED_TRACE, so
 * a failure names its row. Calls that may throw run in a lambda under ThrownCode, where 0 stands
 * for no throw, and the result is compared only in that case. Bodies and name atoms are reference
 * counted, so several tests depend on who still holds a value at a given line. The reference chain
 * test also passes its data through a global that must be set before resolving starts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdf_builder.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

using pdftest::Bool;
using pdftest::Int;
using pdftest::Name;
using pdftest::Real;
using pdftest::ThrownCode;

// The length is passed on its own, so NUL bytes inside the text survive: the four bytes of
// "a\0b\0" give a string whose Count is 4.
PDFOBJ Str(const std::string& bytes) {
  PDFOBJ o;
  o.InitString(bytes.data(), bytes.size());
  return o;
}
// With the default null document there is nothing to load from, and the tests expect such a
// reference to resolve to null.
PDFOBJ Ref(int number, int generation = 0, PDFDOC* doc = nullptr) {
  PDFOBJ o;
  o.SetRef(number, generation, doc);
  return o;
}
// True makes the mark that prints as "[" and false the one that prints as "<<". Equals treats the
// two kinds as equal.
PDFOBJ Mark(bool array) {
  PDFOBJ o;
  o.SetMark(array);
  return o;
}
// Sets the tag and the payload by hand to get the second integer kind. GetReal and DictGetInt
// accept it, while GetInt refuses it with TYPECHECK.
PDFOBJ Int2(int64_t v) {
  PDFOBJ o;
  o.type = OBJ_INT2;
  o.u.integer = v;
  return o;
}
// The array gets its full length first because SetAt does not grow it: an index equal to the count
// ends in RANGECHECK. Elements share their bodies with the caller's values, so Array({str, str})
// raises the count of str by two.
PDFOBJ Array(std::vector<PDFOBJ> items) {
  PDFOBJ o;
  o.InitArray(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) o.SetAt(i, items[i]);
  return o;
}
// The entry count only sets the starting room. InitDict leaves two spare slots, so three entries
// give five slots. Entries go in by DictPut, so a repeated key would keep its first slot and take
// the last value.
PDFOBJ Dict(std::vector<std::pair<const char*, PDFOBJ>> entries) {
  PDFOBJ o;
  o.InitDict(static_cast<int>(entries.size()));
  for (auto& e : entries) o.DictPut(PDFNAME::Intern(e.first), e.second);
  return o;
}

// Interns text and keeps a reference in keep, so the atom outlives removals.
PDFNAME* Held(std::vector<PDFOBJ>& keep, const std::string& text) {
  // The returned atom is borrowed from keep, which must live as long as the atom is used. Growth
  // of the vector relocates the PDFOBJ values but not the atoms they point to, so earlier results
  // stay valid.
  keep.push_back(Name(text.c_str()));
  return keep.back().u.atom;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Reads the same value in three ways: GetInt throws, GetIntOr falls back to its argument, and
// DictGetInt falls back when the key is absent or its value does not convert.
TEST(PdfObj, GetIntAndDefaults) {
  struct Row {
    const char* what;
    PDFOBJ value;
    int expected;      // when code is 0
    int code;          // GetInt's thrown code
    int withDefault;   // GetIntOr(99)
  };
  std::vector<Row> rows;
  rows.push_back({"int", Int(7), 7, 0, 7});
  rows.push_back({"int min", Int(INT_MIN), INT_MIN, 0, INT_MIN});
  rows.push_back({"int max", Int(INT_MAX), INT_MAX, 0, INT_MAX});
  // 4294967396 is 2^32 + 100, so a plain cut to 32 bits would quietly return 100. The row demands
  // a range error instead.
  rows.push_back({"64-bit length is not cut", Int(4294967396LL), 0, RANGECHECK, 99});
  rows.push_back({"below int", Int(int64_t(INT_MIN) - 1), 0, RANGECHECK, 99});
  rows.push_back({"real 2.5 rounds up", Real(2.5), 3, 0, 3});
  // Halves round towards plus infinity, as floor(x + 0.5) does: 2.5 gives 3, but -2.5 gives
  // floor(-2.0) = -2 and not -3.
  rows.push_back({"real -2.5 rounds up", Real(-2.5), -2, 0, -2});
  rows.push_back({"real just below max", Real(2147483647.4), INT_MAX, 0, INT_MAX});
  // The range applies to the rounded value. 2147483647.4 still rounds to INT_MAX, while
  // 2147483647.5 rounds to 2147483648, one past it.
  rows.push_back({"real rounds past max", Real(2147483647.5), 0, RANGECHECK, 99});
  rows.push_back({"huge real", Real(1e300), 0, RANGECHECK, 99});
  rows.push_back({"nan", Real(kNaN), 0, RANGECHECK, 99});
  rows.push_back({"infinity", Real(-kInf), 0, RANGECHECK, 99});
  rows.push_back({"second integer kind refused", Int2(5), 0, TYPECHECK, 99});
  rows.push_back({"string", Str("12"), 0, TYPECHECK, 99});
  rows.push_back({"null", PDFOBJ(), 0, TYPECHECK, 99});
  rows.push_back({"missing object resolves to null", Ref(12), 0, TYPECHECK, 99});
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each accessor gets its own copy, because resolving a reference can overwrite the receiver
    // with its target and the next check would then no longer see a reference.
    PDFOBJ value = row.value;
    int got = 0;
    EXPECT_EQ(ThrownCode([&] { got = value.GetInt(); }), row.code);
    if (row.code == 0) {
      EXPECT_EQ(got, row.expected);
    }
    PDFOBJ again = row.value;
    EXPECT_EQ(again.GetIntOr(99), row.withDefault);
    PDFOBJ holder = Dict({{"K", row.value}});
    // DictGetInt is wider than GetIntOr: it takes the second integer kind and returns 5 where
    // GetIntOr returns the default 99.
    EXPECT_EQ(holder.DictGetInt(PDFNAME::Intern("K"), 99),
              row.value.type == OBJ_INT2 ? 5 : row.withDefault);
  }
  EXPECT_EQ(Dict({}).DictGetInt(PDFNAME::Intern("Absent"), -4), -4);
}

TEST(PdfObj, GetReal) {
  struct Row {
    PDFOBJ value;
    double expected;
    int code;
  };
  // 2^40 does not fit in 32 bits but is exact as a double, so the results can be compared with
  // plain equality.
  std::vector<Row> rows = {{Int(-3), -3.0, 0}, {Int2(1LL << 40), 1099511627776.0, 0},
                           {Real(0.25), 0.25, 0}, {Name("X"), 0, TYPECHECK},
                           {PDFOBJ(), 0, TYPECHECK}, {Bool(true), 0, TYPECHECK}};
  for (auto& row : rows) {
    SCOPED_TRACE(row.value.DebugText());
    double got = 0;
    EXPECT_EQ(ThrownCode([&] { got = row.value.GetReal(); }), row.code);
    if (!row.code) {
      EXPECT_EQ(got, row.expected);
    }
  }
}

TEST(PdfObj, Count) {
  // Three entries give five slots. Removing B empties its slot without closing the gap, and Count
  // must report the 2 keys left, not the number of slots.
  PDFOBJ withHoles = Dict({{"A", Int(1)}, {"B", Int(2)}, {"C", Int(3)}});
  withHoles.DictRemove(PDFNAME::Intern("B"));
  struct Row {
    const char* what;
    PDFOBJ value;
    int expected;
    int code;
  };
  std::vector<Row> rows = {
      {"null", PDFOBJ(), 0, 0},
      {"array", Array({Int(1), PDFOBJ(), Int(3)}), 3, 0},
      {"string with NUL bytes", Str(std::string("a\0b\0", 4)), 4, 0},
      {"dictionary counts occupied slots", withHoles, 2, 0},
      {"missing reference", Ref(3), 0, 0},
      {"integer", Int(1), 0, TYPECHECK},
      {"name", Name("N"), 0, TYPECHECK},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    int got = -1;
    EXPECT_EQ(ThrownCode([&] { got = row.value.Count(); }), row.code);
    if (!row.code) {
      EXPECT_EQ(got, row.expected);
    }
  }
}

// The rows work on shared values and run in order, so a later row sees what earlier ones wrote,
// and the checks after the loop read the final state. Adding or moving a row can change those
// expected values.
TEST(PdfObj, ElementAccessAndErrors) {
  PDFOBJ array = Array({Int(10), Int(11), Int(12)});
  PDFOBJ dict = Dict({{"A", Int(1)}});
  PDFOBJ integer = Int(5);
  PDFOBJ null;
  struct Row {
    const char* what;
    std::function<void()> op;
    int code;
  };
  std::vector<Row> rows = {
      {"SetAt array in range", [&] { array.SetAt(2, Int(42)); }, 0},
      {"SetAt array past end", [&] { array.SetAt(3, Int(1)); }, RANGECHECK},
      {"SetAt array negative", [&] { array.SetAt(-1, Int(1)); }, RANGECHECK},
      {"SetAt dictionary slot past end", [&] { dict.SetAt(dict.u.dict->slotCount, Int(1)); }, RANGECHECK},
      {"SetAt integer", [&] { integer.SetAt(0, Int(1)); }, TYPECHECK},
      {"Put array numeric key", [&] { array.Put(Int(0), Int(7)); }, 0},
      {"Put array real key rounds", [&] { array.Put(Real(0.4), Int(8)); }, 0},
      {"Put array out of range", [&] { array.Put(Int(9), Int(7)); }, RANGECHECK},
      {"Put array name key", [&] { array.Put(Name("A"), Int(7)); }, TYPECHECK},
      {"Put dictionary name key", [&] { dict.Put(Name("B"), Int(2)); }, 0},
      {"Put dictionary numeric key", [&] { dict.Put(Int(0), Int(2)); }, TYPECHECK},
      {"Put null becomes dictionary", [&] { null.Put(Name("Z"), Int(26)); }, 0},
      {"Put integer receiver", [&] { integer.Put(Name("Z"), Int(26)); }, TYPECHECK},
      {"GetItem array with string key", [&] { array.GetItem(Str("0")); }, TYPECHECK},
      {"DictBody of integer", [&] { integer.DictBody(); }, TYPECHECK},
      {"DictPut on integer", [&] { integer.DictPut(PDFNAME::Intern("A"), Int(1)); }, TYPECHECK},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ThrownCode(row.op), row.code);
  }
  // Element 0 started as 10, became 7 through key 0 and then 8 through key 0.4, which rounds to 0.
  EXPECT_EQ(array.GetAt(0).GetInt(), 8);
  EXPECT_EQ(array.GetAt(2).GetInt(), 42);
  // Reading is more lenient than writing: an index outside the array yields null here, while SetAt
  // with the same index throws.
  EXPECT_EQ(array.GetAt(3).type, OBJ_NULL);
  EXPECT_EQ(array.GetAt(-1).type, OBJ_NULL);
  EXPECT_EQ(array.GetItem(Int(1)).GetInt(), 11);
  EXPECT_EQ(array.GetItem(Int(99)).type, OBJ_NULL);
  EXPECT_EQ(dict.GetItem(Name("B")).GetInt(), 2);
  EXPECT_EQ(dict.GetItem(Int(0)).type, OBJ_NULL);
  EXPECT_EQ(integer.GetAt(0).type, OBJ_NULL);
  ASSERT_EQ(null.type, OBJ_DICT);
  // The first Put on a null value created the dictionary, with three slots.
  EXPECT_EQ(null.u.dict->slotCount, 3);
  EXPECT_EQ(null.DictGet(PDFNAME::Intern("Z")).GetInt(), 26);
}

TEST(PdfObj, BodySizeLimits) {
  // Counts beyond a 2 GiB body end in LIMITCHECK before anything is allocated.
  struct Row {
    const char* what;
    bool dict;
    int count;
    int code;
  };
  const std::vector<Row> rows = {
      {"empty array", false, 0, 0},          {"negative array", false, -1, RANGECHECK},
      {"huge array", false, INT_MAX, LIMITCHECK}, {"array past the byte bound", false, 89478486, LIMITCHECK},
      {"empty dictionary", true, 0, 0},      {"negative dictionary", true, -5, RANGECHECK},
      {"huge dictionary", true, INT_MAX, LIMITCHECK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts as an integer so the last check can show that a refused InitArray or InitDict leaves
    // the receiver as it was: the type is still OBJ_INT after a throw.
    PDFOBJ value = Int(1);
    EXPECT_EQ(ThrownCode([&] { row.dict ? value.InitDict(row.count) : value.InitArray(row.count); }), row.code);
    EXPECT_EQ(value.type, row.code ? OBJ_INT : (row.dict ? OBJ_DICT : OBJ_ARRAY));
  }
}

// DictGetTyped throws UNDEFINED for an absent key and TYPECHECK for a wrong type, except that a
// real asked for as an integer is rounded. DictGetArray differs on the absent key, for which it
// returns null.
TEST(PdfObj, DictGetTypedAndArray) {
  PDFOBJ dict = Dict({{"Real", Real(2.5)}, {"Int", Int(4)}, {"Arr", Array({Int(1)})}, {"Name", Name("N")}});
  struct Row {
    const char* key;
    int type;
    int code;
    int resultType;
  };
  std::vector<Row> rows = {
      {"Int", OBJ_INT, 0, OBJ_INT},       {"Real", OBJ_INT, 0, OBJ_INT},
      {"Real", OBJ_REAL, 0, OBJ_REAL},    {"Name", OBJ_INT, TYPECHECK, 0},
      {"Absent", OBJ_INT, UNDEFINED, 0},  {"Arr", OBJ_ARRAY, 0, OBJ_ARRAY},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.key);
    PDFOBJ got;
    EXPECT_EQ(ThrownCode([&] { got = dict.DictGetTyped(PDFNAME::Intern(row.key), row.type); }), row.code);
    if (!row.code) {
      EXPECT_EQ(got.type, row.resultType);
    }
  }
  // The rounded copy does not change the dictionary.
  EXPECT_EQ(dict.DictGetTyped(PDFNAME::Intern("Real"), OBJ_INT).u.integer, 3);
  EXPECT_EQ(dict.DictGet(PDFNAME::Intern("Real")).type, OBJ_REAL);

  struct ArrayRow {
    const char* key;
    int code;
    int resultType;
  };
  std::vector<ArrayRow> arrayRows = {{"Arr", 0, OBJ_ARRAY}, {"Absent", 0, OBJ_NULL}, {"Int", TYPECHECK, 0}};
  for (auto& row : arrayRows) {
    SCOPED_TRACE(row.key);
    PDFOBJ got;
    EXPECT_EQ(ThrownCode([&] { got = dict.DictGetArray(PDFNAME::Intern(row.key)); }), row.code);
    if (!row.code) {
      EXPECT_EQ(got.type, row.resultType);
    }
  }
  // The real-to-integer conversion keeps the range rule of GetInt, so a value that is too large
  // throws and is not clamped.
  PDFOBJ huge = Dict({{"R", Real(1e300)}});
  EXPECT_EQ(ThrownCode([&] { huge.DictGetTyped(PDFNAME::Intern("R"), OBJ_INT); }), RANGECHECK);
}

// Strings compare by length and bytes, while arrays and dictionaries compare by body, so two
// dictionaries with the same contents are unequal. Numbers of different kinds are unequal too,
// even 1 and 1.0.
TEST(PdfObj, Equals) {
  PDFOBJ dict = Dict({{"A", Int(1)}});
  PDFOBJ sameContents = Dict({{"A", Int(1)}});
  PDFOBJ array = Array({Int(1)});
  // These are made-up addresses that serve as distinct identities. They may be compared but never
  // followed, so the references built on them must not be resolved.
  PDFDOC* docA = reinterpret_cast<PDFDOC*>(0x1000);
  PDFDOC* docB = reinterpret_cast<PDFDOC*>(0x2000);
  struct Row {
    const char* what;
    PDFOBJ a, b;
    bool equal;
  };
  std::vector<Row> rows = {
      {"strings with equal bytes", Str(std::string("x\0y", 3)), Str(std::string("x\0y", 3)), true},
      {"strings of other lengths", Str("ab"), Str("abc"), false},
      {"distinct dictionaries with equal contents", dict, sameContents, false},
      {"one dictionary body", dict, dict, true},
      {"one array body", array, array, true},
      {"marks of different kinds", Mark(true), Mark(false), true},
      {"integer and real", Int(1), Real(1.0), false},
      {"integers", Int(1LL << 40), Int(1LL << 40), true},
      {"second integer kind against integer", Int2(1), Int(1), false},
      {"booleans", Bool(true), Bool(true), true},
      {"booleans differ", Bool(true), Bool(false), false},
      {"references", Ref(4, 0, docA), Ref(4, 0, docA), true},
      {"references of other documents", Ref(4, 0, docA), Ref(4, 0, docB), false},
      {"references of other generations", Ref(4, 0, docA), Ref(4, 1, docA), false},
      {"names", Name("Same"), Name("Same"), true},
      {"reals", Real(0.5), Real(0.5), true},
      {"nulls", PDFOBJ(), PDFOBJ(), true},
  };
  // Both argument orders are tried, since a comparison that switches on the type of one side could
  // give different answers.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PDFOBJ::Equals(row.a, row.b), row.equal);
    EXPECT_EQ(PDFOBJ::Equals(row.b, row.a), row.equal);
  }
}

TEST(PdfObj, CopiesShareBodiesAndReleaseFreesThem) {
  PDFOBJ str = Str("shared");
  EXPECT_EQ(str.u.string->refs, 1u);
  {
    PDFOBJ copy = str;
    EXPECT_EQ(copy.u.string, str.u.string);
    EXPECT_EQ(str.u.string->refs, 2u);
    // A move hands over the existing reference: the source turns null and the count stays at 2.
    PDFOBJ moved = std::move(copy);
    EXPECT_EQ(copy.type, OBJ_NULL);
    EXPECT_EQ(str.u.string->refs, 2u);
  }
  EXPECT_EQ(str.u.string->refs, 1u);
  // Releasing the old body before taking the new one would free it here, as this is the sole
  // reference.
  str = str;  // self-assignment keeps the body
  EXPECT_EQ(str.u.string->refs, 1u);
  // One reference in str and two in the array make 3. The temporary values used to build the array
  // have already given theirs back.
  PDFOBJ array = Array({str, str});
  EXPECT_EQ(str.u.string->refs, 3u);
  array.Clear();
  EXPECT_EQ(array.type, OBJ_NULL);
  EXPECT_EQ(str.u.string->refs, 1u);

  // Interning by itself adds no counted reference, so name and name2 account for exactly 2. The
  // atom's text must not be used elsewhere in the program, or the count would differ.
  PDFNAME* atom = PDFNAME::Intern("CopyCountedAtom");
  PDFOBJ name;
  name.InitName(atom);
  PDFOBJ name2 = name;
  EXPECT_EQ(atom->refs, 2u);
  name2.SetName(atom);  // releases its old reference first
  EXPECT_EQ(atom->refs, 2u);
  // A value assigned an element of itself keeps that element alive.
  PDFOBJ holder = Array({Str("inner")});
  holder = holder.GetAt(0);
  EXPECT_EQ(holder.type, OBJ_STRING);
  EXPECT_STREQ(holder.u.string->bytes, "inner");
}

// A release that called itself for each nested body would need a million stack frames and overflow
// the stack, so the nest has to be taken apart iteratively.
TEST(PdfObj, DeepNestsReleaseWithoutRecursion) {
  struct Row {
    const char* what;
    bool dictionaries;
  };
  const std::vector<Row> rows = {{"arrays", false}, {"dictionaries", true}};
  PDFNAME* key = PDFNAME::Intern("Kids");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PDFOBJ nest;
    for (int depth = 0; depth < 1000000; ++depth) {
      PDFOBJ outer;
      if (row.dictionaries) {
        outer.InitDict(0);
        outer.DictPut(key, nest);
      } else {
        outer.InitArray(1);
        outer.SetAt(0, nest);
      }
      // Storing nest in outer raised its body's count to 2, and this assignment drops the old
      // holder again. Each level is then held by its parent alone, so the single Clear below
      // brings down the whole nest.
      nest = std::move(outer);
    }
    nest.Clear();
    EXPECT_EQ(nest.type, OBJ_NULL);
  }
}

// Test loader: reference n names chain[n].
std::vector<PDFOBJ>* g_chain = nullptr;
// The callback receives nothing but the reference, so the vector reaches it through g_chain, which
// must point to a live vector during DerefWith. The result is borrowed from that vector, and a
// number past its end gives nullptr, meaning a missing object.
const PDFOBJ* ChainTarget(const PDFOBJ& reference) {
  size_t n = static_cast<size_t>(reference.u.ref.number);
  return n < g_chain->size() ? &(*g_chain)[n] : nullptr;
}

TEST(PdfObj, ReferenceChains) {
  struct Row {
    int references;  // references met before the final value
    bool finalMissing;
    int code;
    int type;
  };
  const std::vector<Row> rows = {
      {1, false, 0, OBJ_INT},      {4095, false, 0, OBJ_INT}, {4096, false, SYNTAXERROR, 0},
      {1, true, 0, OBJ_NULL},      {10, true, 0, OBJ_NULL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.references);
    // Index 0 stays unused. With 3 references, value is Ref(1), chain[1] is Ref(2), chain[2] is
    // Ref(3) and chain[3] holds 42. The rows fix the limit: 4095 references resolve, and 4096 end
    // in SYNTAXERROR, which also stops endless loops.
    std::vector<PDFOBJ> chain(row.references + 1);
    // Object i refers to object i + 1; the last one holds 42 (or does not exist).
    for (int i = 1; i < row.references; ++i) chain[i] = Ref(i + 1);
    // Cutting the vector to this size removes the last object, so the final reference points one
    // past the end and resolves to null.
    if (row.finalMissing)
      chain.resize(row.references);
    else
      chain[row.references] = Int(42);
    g_chain = &chain;
    PDFOBJ value = Ref(1);
    int type = -1;
    EXPECT_EQ(ThrownCode([&] { type = value.DerefWith(ChainTarget); }), row.code);
    if (!row.code) {
      EXPECT_EQ(type, row.type);
      EXPECT_EQ(value.type, row.type);
      if (row.type == OBJ_INT) {
        EXPECT_EQ(value.u.integer, 42);
      }
    }
    g_chain = nullptr;
  }
  // Until cross-reference reading exists a reference resolves to null.
  PDFOBJ ref = Ref(5);
  // ResolvedType reports the target's type and leaves the reference in place, whereas Deref
  // replaces the value itself.
  EXPECT_EQ(ref.ResolvedType(), OBJ_NULL);
  EXPECT_EQ(ref.type, OBJ_REF);
  EXPECT_EQ(ref.Deref(), OBJ_NULL);
  EXPECT_EQ(ref.type, OBJ_NULL);
}

// The clone gets a new container body but shares the elements, so changes to its slots do not
// reach the original.
TEST(PdfObj, CloneContainer) {
  PDFOBJ element = Str("e");
  PDFOBJ array = Array({element, Int(2), Int(3)});
  PDFOBJ clone = array.CloneContainer();
  ASSERT_EQ(clone.type, OBJ_ARRAY);
  EXPECT_NE(clone.u.array, array.u.array);
  // An array clone has one element more than its source, here 3 + 1, and the extra one is null.
  // Code that takes the count from a clone must allow for it.
  ASSERT_EQ(clone.u.array->count, 4);
  EXPECT_EQ(clone.GetAt(3).type, OBJ_NULL);
  EXPECT_EQ(clone.GetAt(0).u.string, element.u.string);  // shared, not cloned

  PDFOBJ name = Name("JustAName");
  PDFOBJ nameClone = name.CloneContainer();
  EXPECT_TRUE(PDFOBJ::Equals(name, nameClone));

  std::vector<std::pair<const char*, PDFOBJ>> entries;
  static const char* kKeys[] = {"K0", "K1", "K2", "K3", "K4", "K5", "K6", "K7",
                                "K8", "K9", "K10", "K11", "K12", "K13", "K14", "K15"};
  // Sixteen entries lead to eighteen slots, enough for the dictionary to carry an index, which the
  // clone must have as well.
  for (int i = 0; i < 16; ++i) entries.push_back({kKeys[i], Int(i)});
  PDFOBJ dict = Dict(entries);
  dict.DictRemove(PDFNAME::Intern("K3"));
  PDFOBJ dictClone = dict.CloneContainer();
  ASSERT_EQ(dictClone.type, OBJ_DICT);
  EXPECT_EQ(dictClone.u.dict->slotCount, dict.u.dict->slotCount);
  EXPECT_NE(dictClone.u.dict->index, nullptr);
  // Slot positions are compared one by one, including the empty slot left by K3, because the clone
  // must not close gaps.
  for (int slot = 0; slot < dict.u.dict->slotCount; ++slot) {
    EXPECT_EQ(dictClone.u.dict->slots[slot].key, dict.u.dict->slots[slot].key) << slot;
  }
  for (int i = 0; i < 16; ++i) {
    PDFOBJ got = dictClone.DictGet(PDFNAME::Intern(kKeys[i]));
    if (i == 3)
      EXPECT_EQ(got.type, OBJ_NULL);
    else
      EXPECT_EQ(got.GetInt(), i);
  }
  // New entries fill the freed slot first.
  dictClone.DictPut(PDFNAME::Intern("New"), Int(99));
  EXPECT_EQ(dictClone.u.dict->slots[3].key, PDFNAME::Intern("New"));
  EXPECT_EQ(dict.DictGet(PDFNAME::Intern("New")).type, OBJ_NULL);
}

TEST(PdfObj, NameTextAndSerial) {
  PDFOBJ nullName;
  nullName.InitName(nullptr);
  PDFOBJ keyword;
  keyword.SetKeyword(Atom(N_obj));
  struct Row {
    PDFOBJ value;
    const char* text;
    int64_t serial;
  };
  // A null value and a name without an atom give different texts. The keyword is not a name for
  // NameText, yet NameSerial still returns its atom's serial.
  std::vector<Row> rows = {{Name("R"), "R", 395},     {PDFOBJ(), "NullName", -1}, {Int(3), "NotAName", -1},
                           {nullName, "(nullname)", -1}, {keyword, "NotAName", 637}, {Ref(9), "NullName", -1}};
  for (auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(row.value.NameText(), row.text);
    EXPECT_EQ(row.value.NameSerial(), row.serial);
  }
  EXPECT_TRUE(PDFOBJ::IsName(Name("Type"), Atom(N_Type)));
  EXPECT_FALSE(PDFOBJ::IsName(Str("Type"), Atom(N_Type)));
  EXPECT_FALSE(PDFOBJ::IsName(Name("Types"), Atom(N_Type)));
}

TEST(PdfObj, BigEndianValue) {
  struct Row {
    std::string bytes;
    uint64_t expected;
  };
  // Every byte shifts the earlier ones up by eight bits: 01 00 gives 1 * 256 + 0 = 256. The last
  // row has nine bytes, one more than 64 bits hold, and its leading zeros drop out without harm.
  // Strings with NUL bytes need the explicit length.
  const std::vector<Row> rows = {{"", 0},
                                 {std::string("\x01", 1), 1},
                                 {std::string("\x01\x00", 2), 256},
                                 {"\xFF\xFE", 0xFFFE},
                                 {std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x12", 9), 0x12}};
  for (const auto& row : rows) {
    PDFOBJ s = Str(row.bytes);
    EXPECT_EQ(s.u.string->BigEndianValue(), row.expected) << row.bytes.size();
  }
}

TEST(PdfObj, DebugText) {
  PDFOBJ array = Array({Int(1), Int(2)});
  PDFOBJ dict;
  dict.InitDict(1);
  PDFOBJ keyword;
  keyword.SetKeyword(PDFNAME::Intern("myoperator"));
  PDFOBJ bogus;
  // A tag outside the known types prints as bogus, with the tag and both payload words in hex, so
  // 13 appears as D.
  bogus.type = 13;
  bogus.u.words[0] = 0xAB;
  bogus.u.words[1] = 0xCD;
  PDFOBJ placeholder;
  placeholder.SetPlaceholder(4);
  PDFOBJ badRefs = Str("x");
  badRefs.u.string->refs = 0x01000001;
  struct Row {
    const PDFOBJ* value;
    std::string expected;
  };
  PDFOBJ values[] = {PDFOBJ(),         Bool(true),     Bool(false),       Int(-1234567890123LL),
                     Real(0.5),        Ref(12, 3),     Name("Type"),      Str("a(b)\\c"),
                     Str("\x01\xFF"),  Mark(true),     Mark(false),       Str(std::string(70, 'z'))};
  // The number in parentheses is the body's reference count in hex. Parentheses and backslashes
  // are escaped, unprintable bytes switch the string to hex, and text stops after 64 characters,
  // so 70 z's print as 64. The escaped question marks keep the compiler from reading a trigraph.
  std::vector<Row> rows = {
      {nullptr, "-?\?\?-"},
      {&values[0], "null"},
      {&values[1], "true"},
      {&values[2], "false"},
      {&values[3], "-1234567890123"},
      {&values[4], "0.5"},
      {&values[5], "-ref:12:3-"},
      {&values[6], "/Type(40000000)"},
      {&values[7], "(a\\(b\\)\\\\c)(1)"},
      {&values[8], "<01FF>(1)"},
      {&values[9], "["},
      {&values[10], "<<"},
      {&values[11], "(" + std::string(64, 'z') + ")(1)"},
      {&array, "-array:2(1)-"},
      {&dict, "-dict:3-(1)"},
      {&keyword, "myoperator(1)"},
      {&bogus, "-bogus:D:AB:CD-"},
      {&placeholder, "-missing-"},
      {&badRefs, "(x)(1000001) !!! BAD nrefs !!!"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(PDFOBJ::DebugText(row.value), row.expected);
  }
  // Eight texts stay valid at once.
  const char* texts[8];
  for (int i = 0; i < 8; ++i) texts[i] = values[3].DebugText();
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(texts[i], "-1234567890123");
  for (int i = 0; i < 7; ++i) EXPECT_NE(texts[i], texts[i + 1]);
  // The forged count must be undone before the destructors run, or the release would not reach
  // zero and the string body would leak. The made-up type is reset for the same reason: no
  // destructor should see it.
  badRefs.u.string->refs = 1;
  bogus.type = OBJ_NULL;
}

TEST(PdfObj, DictionaryIndexSize) {
  struct Row {
    int slots;
    uint32_t cells;  // 0: no index
  };
  // The index starts at 16 slots, and its size fits the smallest power of two that is at least
  // twice the slot count: 24 slots need 48, so 64 cells, and 100 need 200, so 256.
  const std::vector<Row> rows = {{15, 0}, {16, 32}, {24, 64}, {100, 256}, {1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slots);
    PDFOBJ dict;
    // InitDict adds two slots to the requested count, so asking for two fewer gives exactly
    // row.slots.
    dict.InitDict(row.slots - 2 < 0 ? 0 : row.slots - 2);
    // A single slot is below what InitDict makes, so the body is created directly. Clear comes
    // first to release the earlier body before its pointer is overwritten.
    if (row.slots < 2) {
      dict.Clear();
      dict.type = OBJ_DICT;
      dict.u.dict = PDFDICT::Create(row.slots);
    }
    dict.DictPut(PDFNAME::Intern("First"), Int(1));
    EXPECT_EQ(dict.u.dict->slotCount, row.slots);
    dict.u.dict->BuildIndex();
    if (row.cells == 0) {
      EXPECT_EQ(dict.u.dict->index, nullptr);
    } else {
      ASSERT_NE(dict.u.dict->index, nullptr);
      // The mask is the cell count less one, which works as a mask because the count is a power of
      // two.
      EXPECT_EQ(dict.u.dict->indexMask + 1, row.cells);
    }
    EXPECT_EQ(dict.DictGet(PDFNAME::Intern("First")).GetInt(), 1);
  }
}

TEST(PdfObj, DictionaryKeepsSlotOrderAndLastValue) {
  // Built key by key from the smallest dictionary: slot order is insertion order, a repeated key
  // keeps its slot, and the block grows geometrically.
  PDFOBJ dict;
  const int kKeys = 5000;
  std::vector<PDFNAME*> atoms;
  std::vector<PDFOBJ> keep;
  for (int i = 0; i < kKeys; ++i) atoms.push_back(Held(keep, "Key" + std::to_string(i)));
  for (int i = 0; i < kKeys; ++i) dict.DictPut(atoms[i], Int(i));
  for (int i = 0; i < kKeys; i += 7) dict.DictPut(atoms[i], Int(-i));
  // Fetched after the last DictPut, since growing can replace the body and would leave an earlier
  // pointer stale.
  PDFDICT* body = dict.u.dict;
  // Growth may overshoot, but for 5000 keys the slot count must stay below 10016, about twice what
  // is needed.
  EXPECT_LT(body->slotCount, 2 * kKeys + 16);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(body->slots[i].key, atoms[i]);
    EXPECT_EQ(dict.DictGet(atoms[i]).u.integer, i % 7 == 0 ? -i : i);
  }
  EXPECT_EQ(dict.Count(), kKeys);
}

TEST(PdfObj, DictionaryRemoveAgainstModel) {
  // Removing and looking up in turn, with and without an index, agrees with a plain model.
  struct Row {
    int keys;
    int firstSlots;
  };
  // With the two extra slots these start at 12, 16 and 2 slots: one stays without an index, one
  // has it from the start, and one grows from below the threshold to far above it.
  const std::vector<Row> rows = {{8, 10}, {16, 14}, {300, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keys);
    PDFOBJ dict;
    dict.InitDict(row.firstSlots);
    std::vector<PDFNAME*> atoms;
    // -1 marks an absent key. It cannot clash with a stored value, because the values are step
    // numbers from 0 up.
    std::vector<int> model(row.keys, -1);
    std::vector<PDFOBJ> keep;
    for (int i = 0; i < row.keys; ++i) atoms.push_back(Held(keep, "Rm" + std::to_string(i)));
    // The fixed seed makes every run repeat the same sequence, and unsigned arithmetic makes its
    // wraparound well defined.
    uint32_t seed = 12345;
    for (int step = 0; step < 20 * row.keys; ++step) {
      seed = seed * 1103515245u + 12345u;
      int k = (seed >> 8) % row.keys;
      if ((seed >> 4) & 1) {
        dict.DictPut(atoms[k], Int(step));
        model[k] = step;
      } else {
        // The key is often absent already, so this also covers removing a key that is not there.
        dict.DictRemove(atoms[k]);
        model[k] = -1;
      }
      int probe = (seed >> 16) % row.keys;
      PDFOBJ got = dict.DictGet(atoms[probe]);
      if (model[probe] < 0)
        ASSERT_EQ(got.type, OBJ_NULL) << step;
      else
        ASSERT_EQ(got.u.integer, model[probe]) << step;
    }
    // The loop above relied on the index as updated step by step. Rebuilding it and checking every
    // key shows that a fresh index gives the same answers.
    dict.u.dict->BuildIndex();
    for (int i = 0; i < row.keys; ++i) {
      PDFOBJ got = dict.DictGet(atoms[i]);
      EXPECT_EQ(got.type == OBJ_NULL ? -1 : got.u.integer, model[i]) << i;
    }
  }
  // The 16th key enters through the index, is removed, and lookups hold before and after a rebuild.
  PDFOBJ dict;
  // Fourteen plus two gives 16 slots, the smallest size with an index, so the last key still fits
  // without growth.
  dict.InitDict(14);
  std::vector<PDFNAME*> atoms;
  std::vector<PDFOBJ> keep;
  for (int i = 0; i < 16; ++i) atoms.push_back(Held(keep, "Sixteen" + std::to_string(i)));
  for (int i = 0; i < 15; ++i) dict.DictPut(atoms[i], Int(i));
  ASSERT_NE(dict.u.dict->index, nullptr);
  dict.DictPut(atoms[15], Int(15));
  EXPECT_EQ(dict.DictGet(atoms[15]).GetInt(), 15);
  dict.DictRemove(atoms[15]);
  // Pass 0 searches the index as the removal left it, where the gap must not hide other keys. Pass
  // 1 searches the rebuilt one.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(dict.DictGet(atoms[15]).type, OBJ_NULL);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(dict.DictGet(atoms[i]).GetInt(), i);
    dict.u.dict->BuildIndex();
  }
}

TEST(PdfObj, StreamInfoOwnsOnlyInMemorySources) {
  struct Row {
    const char* what;
    int64_t position;
    bool sourceOwned;
  };
  // Ownership depends on the sign of the position: -1 marks data in memory, and 0 is already a
  // valid place in the file, so a test for zero would be wrong.
  const std::vector<Row> rows = {{"new data in memory", -1, true}, {"data in the file", 0, false},
                                 {"data further in the file", 1234, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FILTER* source = new FILTER(nullptr, 16);
    PDFOBJ stream;
    stream.InitDict(1);
    stream.u.dict->stream = new STREAMINFO;
    stream.u.dict->stream->source = source;
    stream.u.dict->stream->position = row.position;
    EXPECT_TRUE(stream.IsStream());
    PDFOBJ copy = stream;
    stream.Clear();  // the copy keeps the body and its record
    EXPECT_TRUE(copy.IsStream());
    copy.Clear();    // an owned source goes with the dictionary (a leak or a double free shows under ASan)
    // The dictionary leaves a file-backed source alone, so the test frees it, and only after the
    // last holder of the record is gone.
    if (!row.sourceOwned) delete source;
  }
  PDFOBJ plain;
  plain.InitDict(0);
  EXPECT_FALSE(plain.IsStream());
  EXPECT_FALSE(PDFOBJ().IsStream());
}

}  // namespace
