// Splitter: part page trees of fan-out 10, page labels rebased to a part, number trees that loop,
// pages outside a part written as null (judged by qpdf), and the page dictionaries refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/splitter.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using pdftest::Render;
using testsupport::ShellQuote;

// A file of `pages` pages (objects 100 on), each with a one-line content; the catalog gets the
// extra keys, and the extra objects are added as they are.
std::string Pages(int pages, const std::string& catalogKeys = "",
                  const std::vector<std::pair<int, std::string>>& extra = {}, const std::string& pageKeys = "") {
  PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(100 + 2 * i) + " 0 R ";
  file.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                  " /MediaBox [0 0 300 300] /Resources << /Font << /F0 3 0 R >> >> >>");
  file.Obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    const std::string text = "BT /F0 12 Tf 10 10 Td (page" + std::to_string(i + 1) + ") Tj ET";
    file.Obj(100 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(101 + 2 * i) + " 0 R " +
                              (i == 4 ? pageKeys : "") + " >>");
    file.Obj(101 + 2 * i, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  for (const auto& [number, body] : extra) file.Obj(number, body);
  file.Table("/Root 1 0 R");
  return file.text;
}

// The shape of a page tree: a node as [kid kid ...] with its /Count, a page as "p".
std::string Shape(const PDFOBJ& node) {
  PDFOBJ resolved = node;
  if (resolved.Deref() != OBJ_DICT) return "?";
  PDFOBJ kids = resolved.DictGet(Atom(N_Kids));
  if (kids.Deref() != OBJ_ARRAY) return "p";
  std::string out = std::to_string(resolved.DictGetInt(Atom(N_Count), -1)) + "[";
  for (int i = 0; i < kids.Count(); ++i) out += (i ? " " : "") + Shape(kids.GetAt(i));
  return out + "]";
}

TEST(Splitter, PartTreesHaveFanOutTen) {
  struct Row {
    int first, last;
    std::string shape;
  };
  const std::string ten = "10[p p p p p p p p p p]";
  const Row rows[] = {
      {1, 7, "7[p p p p p p p]"},
      {3, 27, "25[" + ten + " " + ten + " 5[p p p p p]]"},
      {1, 100, "100[100[" + ten + " " + ten + " " + ten + " " + ten + " " + ten + " " + ten + " " + ten + " " + ten +
                   " " + ten + " " + ten + "]]"},
      {95, 200, "26[" + ten + " " + ten + " 6[p p p p p p]]"},  // last clamped to the page count
  };
  OpenedDoc opened(Pages(120));
  ASSERT_TRUE(opened.doc) << opened.code;
  SPLITTER split;
  CollectPageLabels(*opened.doc, split);
  ASSERT_EQ(split.pageRefs.size(), 120u);
  for (const Row& row : rows) {
    BuildPartPageTree(*opened.doc, split, row.first, row.last);
    EXPECT_EQ(Shape(opened.doc->catalog.DictGet(Atom(N_Pages))), row.shape) << row.first << "-" << row.last;
    const int expected = std::min(row.last, 120) - row.first + 1;
    EXPECT_EQ(opened.doc->pageCount, expected);
    // Each page's /Parent is the node that lists it.
    PDFOBJ page = opened.doc->GetPage(0);
    PDFOBJ parent = page.DictGet(Atom(N_Parent));
    ASSERT_EQ(parent.Deref(), OBJ_DICT);
    EXPECT_EQ(Render(parent.DictGetArray(Atom(N_Kids)).GetAt(0)), Render(split.pageRefs[row.first - 1]));
    // The inherited attributes sit in every page.
    EXPECT_EQ(Render(page.DictGet(Atom(N_MediaBox))), "[0 0 300 300]");
  }
}

TEST(Splitter, LabelsAreRebasedToThePart) {
  struct Row {
    const char* labels;  // the input's /PageLabels
    int first, last;
    const char* rebased;
  };
  const Row rows[] = {
      {"<< /Nums [0 << /S /D >>] >>", 5, 8, "<</Nums [0 <</S /D /St 5>>]>>"},
      {"<< /Nums [0 << /S /D >> 6 << /S /r >>] >>", 5, 8, "<</Nums [0 <</S /D /St 5>> 2 <</S /r>>]>>"},
      {"<< /Nums [0 << /P (A-) >> 2 << /S /D /St 3.6 >>] >>", 2, 4, "<</Nums [0 <</P (A-)>> 1 <</S /D /St 4>>]>>"},
      {"<< /Nums [0 << /S /D >> 2 << /S /A >> 9 << /S /r >>] >>", 1, 5, "<</Nums [0 <</S /D>> 2 <</S /A>>]>>"},
      {"<< /Kids [<< /Nums [0 << /S /D /St 10 >>] >> << /Nums [4 << /S /R >>] >>] >>", 4, 6,
       "<</Nums [0 <</S /D /St 13>> 1 <</S /R>>]>>"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(Pages(8, std::string("/PageLabels ") + row.labels));
    ASSERT_TRUE(opened.doc) << opened.code;
    SPLITTER split;
    CollectPageLabels(*opened.doc, split);
    BuildPartPageTree(*opened.doc, split, row.first, row.last);
    RebasePageLabels(*opened.doc, split, row.first, row.last);
    EXPECT_EQ(Render(opened.doc->catalog.DictGet(Atom(N_PageLabels))), row.rebased) << row.labels;
    // The input's labels are untouched for the next part.
    RebasePageLabels(*opened.doc, split, 1, 8);
    PDFOBJ whole = opened.doc->catalog.DictGet(Atom(N_PageLabels));
    EXPECT_EQ(whole.DictGetArray(Atom(N_Nums)).GetAt(0).type, OBJ_INT) << row.labels;
  }
}

TEST(Splitter, NumberTreesThatLoopEnd) {
  // 10's kids are itself and 11, whose kid is 10 again; the /Nums of each are taken once.
  const std::vector<std::pair<int, std::string>> loop = {
      {10, "<< /Kids [10 0 R 11 0 R] /Nums [] >>"},
      {11, "<< /Kids [10 0 R] /Nums [0 << /S /r >>] >>"},
  };
  OpenedDoc opened(Pages(3, "/PageLabels 10 0 R", loop));
  ASSERT_TRUE(opened.doc) << opened.code;
  std::vector<PDFOBJ> pairs;
  PushNumberTree(opened.doc->catalog.DictGet(Atom(N_PageLabels)), pairs);
  ASSERT_EQ(pairs.size(), 2u);
  // A chain deeper than the bound is cut, not followed to the end of the stack.
  PDFOBJ deep;
  deep.InitDict(1);
  PDFOBJ top = deep;
  for (int i = 0; i < 100000; ++i) {
    PDFOBJ child;
    child.InitDict(1);
    PDFOBJ kids;
    kids.InitArray(1);
    kids.SetAt(0, child);
    deep.DictPut(Atom(N_Kids), kids);
    deep = child;
  }
  pairs.clear();
  PushNumberTree(top, pairs);
  EXPECT_TRUE(pairs.empty());
}

TEST(Splitter, BadPageListsAndLabelKeysAreTypeChecks) {
  struct Row {
    const char* name;
    std::function<void(PDFDOC&)> run;
  };
  const std::string directPage =
      [] {
        PdfBuilder file;
        file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        file.Obj(2, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 9 9] >>] /Count 1 >>");
        file.Table("/Root 1 0 R");
        return file.text;
      }();
  // A direct page is made an object of its own by the page tree repair, so it can be split.
  OpenedDoc direct(directPage);
  ASSERT_TRUE(direct.doc);
  SPLITTER split;
  EXPECT_EQ(pdftest::ThrownCode([&] { CollectPageLabels(*direct.doc, split); }), 0);
  ASSERT_EQ(split.pageRefs.size(), 1u);
  EXPECT_EQ(split.pageRefs[0].type, OBJ_REF);

  OpenedDoc labels(Pages(3, "/PageLabels << /Nums [(one) << /S /D >>] >>"));
  ASSERT_TRUE(labels.doc);
  SPLITTER labelSplit;
  CollectPageLabels(*labels.doc, labelSplit);
  BuildPartPageTree(*labels.doc, labelSplit, 1, 2);
  EXPECT_EQ(pdftest::ThrownCode([&] { RebasePageLabels(*labels.doc, labelSplit, 1, 2); }), TYPECHECK);
}

// In a part of pages 5 to 8, page 5's link to page 2 is written as null and page 2 is left out.
TEST(Splitter, PagesOutsideThePartAreWrittenAsNull) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  const std::string annot = "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [102 0 R /Fit] >>]";
  OpenedDoc opened(Pages(8, "", {}, annot));
  ASSERT_TRUE(opened.doc);
  SPLITTER split;
  CollectPageLabels(*opened.doc, split);
  EstimatePageSizes(*opened.doc, split);
  for (int64_t size : split.pageSizes) EXPECT_GT(size, 40);
  EXPECT_GT(split.pageSizes[4], split.pageSizes[5]);  // page 5 carries the annotation
  BuildPartPageTree(*opened.doc, split, 5, 8);
  const std::string out = dir.File("part.pdf");
  FILTER* file = FILTER::OpenWrite(out.c_str());
  ASSERT_TRUE(file);
  WriteLinearizedDocument(*opened.doc, file);
  EXPECT_EQ(testsupport::Run("qpdf --check-linearization " + ShellQuote(out)).status, 0);
  EXPECT_EQ(testsupport::Run("qpdf --show-npages " + ShellQuote(out)).output, "4\n");
  const std::string text = testsupport::Run("qpdf --qdf --stream-data=uncompress " + ShellQuote(out) + " - | grep -a -c 'page2)'").output;
  EXPECT_EQ(text, "0\n");
  const std::string dest = testsupport::Run("qpdf --qdf " + ShellQuote(out) + " - | grep -a -A1 '/Dest'").output;
  EXPECT_NE(dest.find("null"), std::string::npos) << dest;
}

// A page the tree lists twice stays in a part that holds it, whatever the other listing.
TEST(Splitter, PageListedTwiceStaysInThePart) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 50 50] >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  file.Obj(4, "<< /Type /Page /Parent 2 0 R >>");
  file.Table("/Root 1 0 R");
  OpenedDoc opened(file.text);
  ASSERT_TRUE(opened.doc);
  SPLITTER split;
  CollectPageLabels(*opened.doc, split);
  ASSERT_EQ(split.pageRefs.size(), 3u);
  BuildPartPageTree(*opened.doc, split, 1, 2);
  EXPECT_EQ(opened.doc->pageCount, 2);
  const std::string out = dir.File("twice.pdf");
  FILTER* output = FILTER::OpenWrite(out.c_str());
  ASSERT_TRUE(output);
  WriteLinearizedDocument(*opened.doc, output);
  EXPECT_EQ(testsupport::Run("qpdf --show-npages " + ShellQuote(out)).output, "2\n");
  EXPECT_EQ(testsupport::Run("qpdf --check-linearization " + ShellQuote(out)).status, 0);
}

}  // namespace
