// Automatic tagging and tag removal over whole documents: the catalog's entries, the annotations,
// pages sharing a content stream, each row's output written and read back by qpdf and pikepdf.
#include "image/tag_document.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

using testsupport::ShellQuote;

// Annotations of every kind the passes treat apart, an old tree and /MarkInfo with /Suspects.
std::string AnnotatedFile(const std::string& markInfo) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo " + markInfo +
                 " /StructTreeRoot << /Type /StructTreeRoot /K << /S /Old /P 1 0 R >> >> >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 4 /Contents 4 0 R /Annots ["
             "5 0 R << /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /StructParent 6 >>"
             " << /Type /Annot /Rect [0 0 1 1] /StructParent 7 >> 6 0 R] /Resources << /Font << /F1 << /Type /Font"
             " /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  const std::string content = "BT /F1 9 Tf 9 9 Td /P <</MCID 0>> BDC (a) Tj EMC ET";
  pdf.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Obj(5, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 5 >>");
  pdf.Obj(6, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /StructParent 8 /AP << /N 7 0 R >> >>");
  pdf.Obj(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /StructParents 9 /Length 0 >>\nstream\n\nendstream");
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// Two pages showing one content stream, the second through an array that also names a missing
// object.
std::string SharedContentFile() {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 << /Type /Font"
             " /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
  pdf.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 99 0 R] >>");
  const std::string content = "BT /F1 9 Tf 9 9 Td (a) Tj ET";
  pdf.Obj(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

std::string NoPagesFile() {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// The host: the same array for every page, and the page indices it was asked for.
std::vector<int32_t> g_array;
std::vector<int> g_asked;
int OnePageLayout(int pageIndex, void* out) {
  g_asked.push_back(pageIndex);
  if (pageIndex < 0 || !out) return 0;
  *static_cast<const int32_t**>(out) = g_array.data();
  return int(g_array.size());
}

enum class Pass { kAutoTag, kAutoTagPdfA1a, kRemove };

struct Row {
  const char* name;
  std::string file;
  Pass pass;
  bool host;
  std::vector<int32_t> array;
  std::string facts;  // retag_oracle.py facts, lines joined by "|"
  std::vector<int> asked;
};

TEST(TagDocument, CatalogAnnotationsAndPages) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  const std::string kAnnotated = AnnotatedFile("<< /Marked true /Suspects false >>");
  const std::vector<Row> rows = {
      {"no host: annotations tagged, no MCID, so no /StructParents on the page", kAnnotated, Pass::kAutoTag, false, {},
       "markinfo /Marked /Suspects|tree Document[Link[objr:Link] Annot[objr:Widget]]|rolemap none|pages -|"
       "annots Link:0 Popup:- -:7 Widget:1|appearances -",
       {}},
      {"the host's paragraph after the annotations", kAnnotated, Pass::kAutoTag, true, {0, 1},
       "markinfo /Marked /Suspects|tree Document[Link[objr:Link] Annot[objr:Widget] P[0]]|rolemap none|pages 2|"
       "annots Link:0 Popup:- -:7 Widget:1|appearances -",
       {0, -1}},
      {"PDF/A-1a maps /Annot to /P", kAnnotated, Pass::kAutoTagPdfA1a, false, {},
       "markinfo /Marked /Suspects|tree Document[Link[objr:Link] Annot[objr:Widget]]|rolemap /Annot>/P|pages -|"
       "annots Link:0 Popup:- -:7 Widget:1|appearances -",
       {}},
      {"removal keeps /Suspects", kAnnotated, Pass::kRemove, false, {},
       "markinfo /Suspects|tree none|rolemap none|pages -|annots Link:- Popup:- -:7 Widget:-|appearances -", {}},
      {"removal drops /MarkInfo holding /Marked alone", AnnotatedFile("<< /Marked true >>"), Pass::kRemove, false, {},
       "markinfo none|tree none|rolemap none|pages -|annots Link:- Popup:- -:7 Widget:-|appearances -", {}},
      {"a stream shared by two pages: each page numbers its own; a missing stream shows nothing", SharedContentFile(), Pass::kAutoTag, true, {0, 1},
       "markinfo /Marked|tree Document[P[0] P[0]]|rolemap none|pages 0 1|annots |appearances ", {0, 1, -1}},
      {"no pages: an empty /Document, the end call all the same", NoPagesFile(), Pass::kAutoTag, true, {0, 1},
       "markinfo /Marked|tree Document[]|rolemap none|pages |annots |appearances ", {-1}},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_array = row.array;
    g_asked.clear();
    const auto savedHook = g_hooks.pageStructure;
    g_hooks.pageStructure = row.host ? OnePageLayout : nullptr;
    const std::string output = dir.File("out.pdf");
    {
      pdftest::OpenedDoc opened(row.file);
      ASSERT_NE(opened.doc, nullptr);
      PDFDOC* doc = opened.doc;
      const int depth = opp;
      if (row.pass == Pass::kAutoTagPdfA1a) doc->profile.pdfA1a = 1;
      if (row.pass == Pass::kRemove) {
        doc->options.removeTags = 1;
        RemoveTagging(doc);
        EXPECT_EQ(doc->options.removeTags, 0);
      } else {
        AutoTag(doc);
      }
      EXPECT_EQ(opp, depth);
      doc->profile.pdfA1a = 0;
      doc->saving = 1;
      FILTER* out = FILTER::OpenWrite(output.c_str());
      ASSERT_NE(out, nullptr);
      doc->WriteDocument(out);
    }
    g_hooks.pageStructure = savedHook;
    EXPECT_EQ(g_asked, row.asked);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(output) + " >/dev/null 2>&1").status, 0);
    const std::string oracle = std::string(testsupport::kSystemPython) + " " +
                               ShellQuote(testsupport::SourceDir() + "/tests/tools/retag_oracle.py");
    std::string facts = testsupport::Run(oracle + " facts " + ShellQuote(output)).output;
    while (!facts.empty() && facts.back() == '\n') facts.pop_back();
    for (char& c : facts) c = c == '\n' ? '|' : c;
    EXPECT_EQ(facts, row.facts);
    if (row.pass != Pass::kRemove) {
      EXPECT_EQ(testsupport::Run(oracle + " audit " + ShellQuote(output)).output, "ok\n");
    }
  }
}

}  // namespace
