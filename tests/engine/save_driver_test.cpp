// The plain save driver on every way out: a thrown code or an allocation failure anywhere in the
// save ends in a return code, no output file, and the document and its input released (the
// sanitizer build reports a leak otherwise).
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "common/test_support.h"
#include "engine/drivers.h"
#include "engine/opstack.h"
#include "engine/process_state.h"
#include "engine/return_codes.h"
#include "pdf_builder.h"

namespace {

// The log line at which the hook fails, and how.
const char* g_failAt = nullptr;
int g_failWith = 0;  // 0: bad_alloc, else the code thrown

int FailingLog(const char* text) {
  if (g_failAt && std::strncmp(text, g_failAt, std::strlen(g_failAt)) == 0) {
    if (g_failWith == 0) throw std::bad_alloc();
    Throw(static_cast<ZARVOL_RETURN_CODE>(g_failWith));
  }
  return 0;
}

TEST(SaveDocument, EveryWayOutReleasesAndLeavesNoOutput) {
  testsupport::TempDir dir;
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  pdf.Table("/Root 1 0 R");
  const std::string in = dir.File("in.pdf");
  testsupport::WriteFileText(in, pdf.text);
  struct Row {
    const char* what;
    const char* failAt;
    int failWith;
    int status;
  } rows[] = {
      {"saved", nullptr, 0, 0},
      {"out of memory while preparing the write", "JPEG2000_streams", 0, LIMITCHECK},
      {"a thrown code while preparing the write", "JBIG2_streams", IOERROR, IOERROR},
  };
  auto* const savedLog = g_hooks.log;
  g_hooks.log = FailingLog;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = dir.File("out.pdf");
    testsupport::Run("rm -f " + testsupport::ShellQuote(out));
    g_failAt = row.failAt;
    g_failWith = row.failWith;
    EXPECT_EQ(SaveDocument(in.c_str(), out.c_str(), nullptr, nullptr), row.status);
    EXPECT_EQ(testsupport::FileExists(out), row.status == 0);
    EXPECT_EQ(opp, 0);
    // Nothing of the temporary output is left next to the target.
    EXPECT_EQ(testsupport::Run("ls " + testsupport::ShellQuote(dir.path()) + " | grep -c zv").output, "0\n");
  }
  g_failAt = nullptr;
  g_hooks.log = savedLog;
}

}  // namespace
