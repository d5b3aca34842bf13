// The split driver's sequence: passes that change the document in place run once for all parts,
// and the edits' objects stay in every part.
#include <gtest/gtest.h>

#include <string>

#include "api/drivers.h"
#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

using pdftest::PdfBuilder;

int g_passRuns[2];
int g_pageCountSeen = 0;

std::string ThreePages() {
  PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 100] >>");
  for (int i = 3; i <= 5; ++i) file.Obj(i, "<< /Type /Page /Parent 2 0 R >>");
  file.Table("/Root 1 0 R");
  return file.text;
}

TEST(SplitDriver, InPlacePassesRunOnceForAllParts) {
  testsupport::TempDir dir;
  const std::string in = dir.File("in.pdf");
  testsupport::WriteFileText(in, ThreePages());
  const WRITERPASSES saved = g_writerPasses;
  g_passRuns[0] = g_passRuns[1] = 0;
  g_writerPasses.subsetTrueTypeFonts = [](PDFDOC* doc) {
    ++g_passRuns[0];
    g_pageCountSeen = static_cast<int>(doc->GetPage(999999999).u.integer);
  };
  g_writerPasses.passPageContents = [](PDFDOC*) { ++g_passRuns[1]; };
  SAVEOPTIONS record;
  record.subsetFonts = 1;
  const std::string base = dir.File("part");
  const int result = SplitDocument(in.c_str(), base.c_str(), "", 0, 1, nullptr, &record);
  const WRITERPASSES after = g_writerPasses;
  g_writerPasses = saved;
  EXPECT_EQ(result, 0);
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(testsupport::FileExists(base + ".000" + std::to_string(n) + ".pdf")) << n;
  EXPECT_EQ(g_passRuns[0], 1);
  EXPECT_EQ(g_passRuns[1], 1);
  EXPECT_EQ(g_pageCountSeen, 3);  // the whole document, before the part trees
  // The slots are the caller's again.
  EXPECT_NE(after.subsetTrueTypeFonts, nullptr);
  EXPECT_NE(after.passPageContents, nullptr);
}

TEST(SplitDriver, MissingInputAndUnwritablePartsAreCodes) {
  testsupport::TempDir dir;
  EXPECT_EQ(SplitDocument(dir.File("none.pdf").c_str(), dir.File("p").c_str(), "", 0, 0, nullptr, nullptr), 3);
  const std::string in = dir.File("in.pdf");
  testsupport::WriteFileText(in, ThreePages());
  EXPECT_EQ(SplitDocument(in.c_str(), dir.File("missing/dir/p").c_str(), "", 0, 0, nullptr, nullptr), IOERROR);
  // A base path far longer than any fixed buffer names its parts in full.
  const std::string longBase = dir.File(std::string(200, 'b'));
  EXPECT_EQ(SplitDocument(in.c_str(), longBase.c_str(), "", 0, 0, "2", nullptr), 0);
  EXPECT_TRUE(testsupport::FileExists(longBase + ".0001.pdf"));
}

}  // namespace
