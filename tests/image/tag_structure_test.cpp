// The structure tree builder and the ParentTree writer: kid lists kept off the operand stack, /K
// of none, one and several kids, and the number tree's shape by key count as qpdf --json reads it.
#include "image/tag_structure.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/structure_lookup.h"
#include "image/tag_driver.h"

namespace {

using testsupport::ShellQuote;

// The kids given to one element between its open and close come back as its /K, while values a
// content parser leaves on the operand stack (an open array, a stray "]" that builds one) stay
// there, untouched and untaken.
TEST(StructBuilder, KidsKeptOffTheOperandStack) {
  struct Row {
    const char* name;
    std::vector<int> kids;  // MCIDs given to the element
    std::string k;          // its /K
  };
  const std::vector<Row> rows = {
      {"no kid", {}, "[]"},
      {"one kid is the kid itself", {7}, "7"},
      {"two kids", {0, 1}, "[0 1]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pdftest::OpenedDoc opened(tagdriver::PagesFile(1));
    ASSERT_NE(opened.doc, nullptr);
    PDFDOC* doc = opened.doc;
    PDFOBJ root;
    root.InitDict(2);
    PDFOBJ rootReference;
    doc->NewIndirectObject(rootReference, root);
    BeginStructTree(doc, rootReference);
    OpenStructElem(doc, Atom(N_Document));
    OpenStructElem(doc, Atom(N_P));
    EXPECT_EQ(StructBuilder(doc).elementDepth, 2);
    const int depth = opp;
    OPSTACK::PushArrayMark();
    OPSTACK::PushInt(99);
    for (int mcid : row.kids) StructBuilder(doc).AddKid(IntObject(mcid));
    OPSTACK::MakeArray();  // a "]" in content closes the array it finds
    const PDFOBJ paragraph = StructBuilder(doc).CurrentElement();
    CloseAllStructElems(doc);
    EXPECT_EQ(opp, depth + 1);
    EXPECT_EQ(pdftest::Render(opstack.ptr[opp - 1]), "[99]");
    OPSTACK::PopN(opp - depth);
    EXPECT_EQ(pdftest::Render(Resolved(paragraph).DictGet(Atom(N_K))), row.k);
    EXPECT_EQ(StructBuilder(doc).CurrentElement().type, OBJ_NULL);
    EXPECT_EQ(StructBuilder(doc).elementDepth, -1);
    // The Document's one kid is the paragraph's reference; the root's one kid the Document.
    PDFOBJ document = root.DictGet(Atom(N_K));
    EXPECT_EQ(pdftest::Render(Resolved(document).DictGet(Atom(N_K))), pdftest::Render(paragraph));
    EXPECT_EQ(pdftest::Render(Resolved(paragraph).DictGet(Atom(N_P))), pdftest::Render(document));
  }
}

// Leaves of 64 keys from first, as structure_oracle.py shows them under a node.
std::string Leaves(int first, int count) {
  std::string text;
  for (int start = first; start < first + count; start += 64) {
    const int keys = std::min(64, first + count - start);
    if (!text.empty()) text += " ";
    text += "L" + std::to_string(keys) + "(" + std::to_string(start) + "-" + std::to_string(start + keys - 1) + ")";
  }
  return text;
}

// One key per page (each page's one fragment), written and read back by qpdf --json.
TEST(ParentTree, ShapeByKeyCount) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  struct Row {
    int keys;
    std::string shape;
  };
  const std::vector<Row> rows = {
      {0, "L0"},
      {64, "L64"},
      {65, "N[L64(0-63) L1(64-64)]"},
      {4096, "N[" + Leaves(0, 4096) + "]"},
      {4097, "N[N(0-4095)[" + Leaves(0, 4096) + "] L1(4096-4096)]"},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    std::vector<tagdriver::Page> pages(size_t(std::max(row.keys, 1)));
    for (int i = 0; i < row.keys; ++i) pages[size_t(i)] = tagdriver::Page{{0, 1}, {tagdriver::Text("a")}};
    const std::string output = dir.File("tree.pdf");
    tagdriver::Result result = tagdriver::TagAndWrite(tagdriver::PagesFile(pages.size()), pages, output);
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
    tagdriver::Readback back = tagdriver::ReadBack(output);
    EXPECT_EQ(back.nextKey, std::to_string(row.keys)) << back.raw.substr(0, 2000);
    EXPECT_EQ(back.parentTree, row.shape);
    EXPECT_EQ(back.keys, "ok");
    EXPECT_EQ(back.parents, "ok") << back.parents;
    EXPECT_EQ(back.stringKids, "0");
    // The content checks' number-tree reader finds each key's parent array, and no key beyond.
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(output);
    pdftest::OpenedDoc written(std::string(bytes.begin(), bytes.end()));
    ASSERT_NE(written.doc, nullptr);
    const PDFOBJ parentTree = written.doc->catalog.DictGet(Atom(N_StructTreeRoot)).DictGet(Atom(N_ParentTree));
    for (int key : {0, row.keys / 2, row.keys - 1}) {
      if (key < 0 || key >= row.keys) continue;
      EXPECT_EQ(LookupNumberTree(written.doc, parentTree, key).ResolvedType(), OBJ_ARRAY) << key;
    }
    EXPECT_EQ(LookupNumberTree(written.doc, parentTree, row.keys).type, OBJ_NULL);
  }
}

}  // namespace
