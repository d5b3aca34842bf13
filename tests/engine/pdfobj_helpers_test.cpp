#include "engine/pdfobj_helpers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf_builder.h"
#include "engine/pdfname.h"

namespace {

using pdftest::Int;
using pdftest::Name;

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

TEST(PdfobjHelpers, IsNotNameRows) {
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

// Page trees of direct dictionaries: leaf, then its ancestors; the entry held at one level.
TEST(PdfobjHelpers, GetInheritedRows) {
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
