// The pass that reports uncovered device-colour uses, replayed from the first page pass where that
// pass changed nothing the later pages read: every use is named on its page, in page order, as a
// walk names it (once for a colour set and painted in one place), also where the first pass
// repairs a value on a page, reads a font first on a page or meets a use in a form without
// resources of its own. Progress comes once per page and pass.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "zarvol.h"

namespace {

using FINDING = std::tuple<int, int, int>;  // code, page index, object number

std::vector<FINDING> g_findings;
std::vector<std::pair<int, int>> g_progress;

bool IsColourUseCode(int code) { return (code >= 185 && code <= 234) || (code >= 284 && code <= 288); }

std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Pages drawing the contents given, each with the resources its content names: an image /Im with
// /Interpolate (repaired by the first pass), a form /F without resources of its own, a Type 3
// font /T3 whose glyph paints in DeviceGray and shows text in the page's font /R, one /U3 whose
// glyph paints in the colour it is shown in; and /DefaultGray where asked.
struct PAGE {
  std::string content;
  bool defaultGray = false;
};

std::string Document(const std::vector<PAGE>& pages) {
  pdftest::PdfBuilder pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const int count = static_cast<int>(pages.size());
  const int first = 20;
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(first + 2 * i) + " 0 R ";
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  pdf.Obj(3, Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Interpolate true",
                    "ABC"));
  pdf.Obj(4, Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g 0 0 1 1 re f"));
  pdf.Obj(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 6 0 R >> "
             "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>");
  pdf.Obj(6, Stream("", "1 0 0 0 1 1 d1 0 g 0 0 1 1 re f BT /R 1 Tf (a) Tj ET"));
  pdf.Obj(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.Obj(9, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 11 0 R >> "
             "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>");
  pdf.Obj(11, Stream("", "1 0 0 0 1 1 d1 0 0 1 1 re f"));
  pdf.Obj(7, "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
  for (int i = 0; i < count; ++i) {
    const int page = first + 2 * i;
    const std::string& content = pages[i].content;
    std::string resources;
    if (content.find("/Im") != std::string::npos) resources += "/XObject << /Im 3 0 R >> ";
    if (content.find("/F ") != std::string::npos) resources += "/XObject << /F 4 0 R >> ";
    if (content.find("/T3") != std::string::npos) resources += "/Font << /T3 5 0 R /R 8 0 R >> ";
    if (content.find("/U3") != std::string::npos) resources += "/Font << /U3 9 0 R >> ";
    if (pages[i].defaultGray) resources += "/ColorSpace << /DefaultGray 7 0 R >>";
    pdf.Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << " + resources + " >> >>");
    pdf.Obj(page + 1, Stream("", pages[i].content));
  }
  pdf.Table("/Root 1 0 R /Size " + std::to_string(first + 2 * count));
  return pdf.text;
}

std::vector<FINDING> ColourFindings(const std::string& path) {
  g_findings.clear();
  g_progress.clear();
  HOSTCALLBACKS callbacks = {};
  callbacks.report = [](const REPORTREC* record) {
    if (IsColourUseCode(record->code)) g_findings.emplace_back(record->code, record->pageIndex, record->objectNumber);
    return 0;
  };
  callbacks.progress = [](int current, int total) {
    g_progress.emplace_back(current, total);
    return 0;
  };
  CheckPDFA(&callbacks, path.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B));
  return g_findings;
}

}  // namespace

TEST(PagePassColorUses, ReportedOnEveryPageAsAWalkNamesThem) {
  const std::string gray = "0 g 0 0 1 1 re f";
  const std::string rgb = "1 0 0 rg 0 0 1 1 re f";
  const std::string image = "q 1 0 0 1 0 0 cm /Im Do Q";
  const std::string form = "/F Do";
  const std::string type3 = "BT /T3 1 Tf (a) Tj ET";
  const std::string inherited = "0 0 1 rg BT /U3 1 Tf (a) Tj ET";
  struct Row {
    const char* what;
    std::vector<PAGE> pages;
    std::vector<FINDING> expected;
  };
  const Row rows[] = {
      {"nothing changed: the later pages replayed",
       {{gray + " " + rgb}, {rgb + " " + gray}, {gray}, {rgb}},
       {{194, 0, 0}, {214, 0, 0}, {214, 1, 0}, {194, 1, 0}, {194, 2, 0}, {214, 3, 0}}},
      {"a value repaired on the third page: the pages to it walked again",
       {{gray}, {rgb}, {image + " " + gray}, {gray + " " + rgb}, {gray}},
       {{194, 0, 0}, {214, 1, 0}, {213, 2, 0}, {194, 2, 0}, {194, 3, 0}, {214, 3, 0}, {194, 4, 0}}},
      {"a default gray space on the second page",
       {{gray}, {gray + " " + rgb, true}, {gray}},
       {{194, 0, 0}, {214, 1, 0}, {194, 2, 0}}},
      {"a form without resources of its own",
       {{rgb}, {form}, {gray}, {form + " " + rgb}},
       {{214, 0, 0}, {194, 1, 0}, {194, 2, 0}, {194, 3, 0}, {214, 3, 0}}},
      // A glyph's d1 names the uses inside the glyph; the page's own uses after it stay page uses.
      {"a Type 3 glyph read first on the first page",
       {{type3}, {gray}, {type3 + " " + rgb}, {gray}},
       {{185, 0, 5}, {194, 0, 0}, {194, 1, 0}, {185, 2, 5}, {194, 2, 0}, {214, 2, 0}, {194, 3, 0}}},
      {"one page, a glyph painting in the colour it is shown in", {{inherited}}, {{205, 0, 9}, {214, 0, 0}}},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.File("in.pdf");
    testsupport::WriteFileText(path, Document(row.pages));
    EXPECT_EQ(ColourFindings(path), row.expected);
    // Progress: each pass announces its pages in order, the totals growing by whole passes.
    const int pages = static_cast<int>(row.pages.size());
    ASSERT_FALSE(g_progress.empty());
    int passes = 0;
    for (size_t i = 0; i + 1 < g_progress.size(); ++i) {
      const int announced = g_progress[i].first;
      if (announced % pages == 0) ++passes;
      EXPECT_EQ(announced, static_cast<int>(i)) << "progress call " << i;
      EXPECT_EQ(g_progress[i].second % pages, 0);
    }
    EXPECT_GE(passes, 2);
  }
}
