#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdfdoc.h"
#include "fonts/content_state.h"
#include "fonts/font_fixtures.h"
#include "fonts/structure_lookup.h"

using namespace fontfixtures;
using testsupport::ShellQuote;

namespace {

// Number trees as objects of one file (qpdf writes its cross-reference table): 5 is a /Kids
// cycle, 7 a two-level tree holding 5 -> [9 0 R], 10 a leaf with a non-integer key first.
const char* kTrees =
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [4 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /StructTreeRoot /ParentTree 7 0 R >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /StructParents 5 >> endobj\n"
    "5 0 obj << /Kids [6 0 R] >> endobj\n"
    "6 0 obj << /Limits [0 10] /Kids [6 0 R] >> endobj\n"
    "7 0 obj << /Kids [8 0 R] >> endobj\n"
    "8 0 obj << /Limits [0 10] /Nums [1 (one) 5 [9 0 R]] >> endobj\n"
    "9 0 obj << /Type /StructElem >> endobj\n"
    "10 0 obj << /Nums [/x 1 2 (two)] >> endobj\n"
    "trailer << /Root 1 0 R /Size 11 >>\n%%EOF\n";

}  // namespace

TEST(StructureLookup, NumberTreesAndParentTree) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("raw.pdf"), kTrees);
  testsupport::CommandResult fixed =
      testsupport::Run("qpdf --object-streams=disable " + ShellQuote(dir.File("raw.pdf")) + " " + ShellQuote(dir.File("trees.pdf")) +
                       "; test -s " + ShellQuote(dir.File("trees.pdf")));
  ASSERT_EQ(fixed.status, 0) << fixed.output;
  // qpdf renumbers: find the trees through the page and the catalog instead of by number.
  DOCOWNER owner;
  owner.doc = Open(dir.File("trees.pdf"));
  ASSERT_NE(owner.doc, nullptr);
  PDFDOC* doc = owner.doc;
  PDFOBJ root = doc->catalog.DictGet(Atom(N_StructTreeRoot));
  root.Deref();
  PDFOBJ tree = root.DictGet(Atom(N_ParentTree));

  const struct {
    int key;
    int type;
  } rows[] = {{1, OBJ_STRING}, {5, OBJ_ARRAY}, {3, OBJ_NULL}, {11, OBJ_NULL}, {-1, OBJ_NULL}};
  for (const auto& row : rows) {
    PDFOBJ found = LookupNumberTree(doc, tree, row.key);
    EXPECT_EQ(found.ResolvedType(), row.type) << "key " << row.key;
  }

  LoadParentTreeArray(doc, doc->GetPage(0));
  EXPECT_EQ(ContentState(doc).parentTree.type, OBJ_ARRAY);

  // The tree whose kid is its own kid ends with null; qpdf keeps unreferenced objects out, so
  // the cycle is made in memory on a kid of the real tree.
  PDFOBJ top = tree;
  top.Deref();
  PDFOBJ kids = top.DictGet(Atom(N_Kids));
  kids.Deref();
  PDFOBJ kid = kids.GetAt(0);
  PDFOBJ kidDict = kid;
  kidDict.Deref();
  kidDict.DictPut(Atom(N_Kids), kids);  // the kid's /Kids is the array that holds the kid
  EXPECT_EQ(LookupNumberTree(doc, tree, 5).ResolvedType(), OBJ_NULL);

  const struct {
    const char* bytes;
    int length;
    bool nonEmpty;
  } texts[] = {{"x", 1, true}, {"", 0, false}, {"\xFE\xFF", 2, false}, {"\xFE\xFF\x00x", 4, true}};
  for (const auto& row : texts) {
    PDFOBJ dictionary;
    dictionary.InitDict(1);
    PDFOBJ text;
    text.InitString(row.bytes, row.length);
    dictionary.DictPut(Atom(N_ActualText), text);
    EXPECT_EQ(HasNonEmptyTextEntry(Atom(N_ActualText), dictionary), row.nonEmpty) << row.length;
  }
}
