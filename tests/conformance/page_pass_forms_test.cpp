// The page pass of a save and the forms that several pages draw: without a profile or font
// subsetting a form is walked once per save unless its walk takes the drawing page's resources;
// the drawings are counted on every page either way. Such a plain save walks nothing for a host
// that takes no log lines or findings.
#include "conformance/page_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_checks.h"
#include "fonts/content_state.h"

namespace {

std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Image(int width) {
  return Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                    " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(static_cast<size_t>(width), 'A'));
}

// Three pages drawing "/A Do /B Do /A Do": form A has its own resources (image of width 1), form
// B has none and draws /Im of the page (widths 2, 3, 4).
std::string ThreePages() {
  pdftest::PdfBuilder pdf("%PDF-1.7\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int page = 0; page < 3; ++page) {
    pdf.Obj(3 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R /Resources << /XObject "
                      "<< /A 7 0 R /B 8 0 R /Im " + std::to_string(10 + page) + " 0 R >> >> >>");
  }
  pdf.Obj(6, Stream("", "/A Do /B Do /A Do"));
  pdf.Obj(7, Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 9 0 R >> >>",
                    "/X Do 0 0 m 1 1 l S"));
  pdf.Obj(8, Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/Im Do"));
  pdf.Obj(9, Image(1));
  for (int page = 0; page < 3; ++page) pdf.Obj(10 + page, Image(2 + page));
  pdf.Table("/Root 1 0 R /Size 13");
  return pdf.text;
}

std::vector<int>& Offered() {
  static std::vector<int> widths;
  return widths;
}

void RecordImage(PDFDOC*, const PDFOBJ& image) { Offered().push_back(static_cast<int>(image.DictGetInt(Atom(N_Width), 0))); }

int IgnoreLine(const char*) { return 0; }

TEST(PagePassForms, FormWalkedOncePerSaveUnlessPageBound) {
  struct Case {
    const char* name;
    bool subsetFonts;
    bool hostLogs;
    bool plainSave;  // else a linearized or split copy
    std::vector<int> offered;
  };
  const Case cases[] = {
      {"plain save for a host that logs", false, true, true, {1, 2, 3, 4}},
      {"plain save for a host that takes nothing: no walk", false, false, true, {}},
      {"linearized copy for a host that takes nothing", false, false, false, {1, 2, 3, 4}},
      {"font subsetting: every page walks its forms", true, false, true, {1, 2, 1, 3, 1, 4}},
  };
  const CONTENTCHECKS saved = g_contentChecks;
  const HostHooks savedHooks = g_hooks;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Every message hook, not only the log: a sink an earlier test left would count as a host that takes lines.
    g_hooks.log = row.hostLogs ? IgnoreLine : nullptr;
    g_hooks.lineSink = nullptr;
    g_hooks.report = nullptr;
    g_contentChecks = CONTENTCHECKS();
    g_contentChecks.checkImageXObject = RecordImage;
    Offered().clear();
    pdftest::OpenedDoc opened(ThreePages());
    ASSERT_TRUE(opened.doc);
    opened.doc->options.subsetFonts = row.subsetFonts ? 1 : 0;
    opened.doc->saving = row.plainSave ? 1 : 0;
    PassPageContents(opened.doc);
    const CONTENTSTATE& content = ContentState(opened.doc);
    EXPECT_EQ(Offered(), row.offered);
    // Replays count their drawings: per page A twice and B once, each drawing one image.
    const int drawn = row.offered.empty() ? 0 : 1;
    EXPECT_EQ(content.tally.images, 9 * drawn);
    EXPECT_EQ(content.tally.forms, 9 * drawn);
    EXPECT_EQ(content.tally.strokes, 6 * drawn);
    EXPECT_FALSE(content.formsPerSave);
    EXPECT_TRUE(content.savedForms.empty());
    EXPECT_EQ(opp, 0);
  }
  g_contentChecks = saved;
  g_hooks = savedHooks;
}

}  // namespace
