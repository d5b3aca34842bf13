// The save driver's hand-off of the option edits and the two guards every save runs.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "api/drivers.h"
#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/process_state.h"
#include "engine/opstack.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;

// Checks ApplyDocumentOptions, CheckXfaAbort, CheckOwnerRights and SaveDocument, mostly through
// tables of rows that SCOPED_TRACE labels in failures. The first two tests call the steps directly
// on a document and catch a thrown ZARVOL_RETURN_CODE into an int, where 0 means that nothing was
// thrown. The last test saves from file to file with g_hooks.log replaced by FailingLog. That hook
// receives only the text, so g_failAt and g_failWith steer it as globals and must be set before
// each save.
TEST(SaveDriver, OptionValues) {
  struct Row {
    const char* option;
    int code;           // thrown, 0 for none
    int finding;        // reported, 0 for none
  } rows[] = {
      {"AttachFile:Data:text/plain:x.txt:/no/such/file", IOERROR, 34},
      {"AttachFile:x.txt", IOERROR, 34},  // no path after the three fields
      {"AddImage:/no/such/image.jpg", IOERROR, 34},
      {"MetaAdd:x", UNDEFINED, 0},
      {"MetaRemove:x", UNDEFINED, 0},
      {"MetaReplace:x", UNDEFINED, 0},
      {"MagicCommentary:x", 0, 0},
      {"Unknown", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    pdftest::HookRecorder hooks;
    PDFDOC* doc = NewDocument(nullptr, 0xDF);
    SAVEOPTIONS record;
    const char* options[] = {row.option};
    record.optionCount = 1;
    record.options = options;
    int code = 0;
    try {
      ApplyDocumentOptions(record, doc);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code);
    // Compared both ways: a row with finding 0 also fails if 34 is reported, so MetaAdd:x must
    // throw UNDEFINED without it.
    EXPECT_EQ(hooks.Has(34), row.finding == 34);
    // A failed attachment must leave no /AF in the catalogue, and "MagicCommentary:x" must not
    // count as MagicComment because of its prefix.
    EXPECT_EQ(doc->catalog.DictGet(Atom(N_AF)).type, OBJ_NULL);
    EXPECT_EQ(doc->magicComment, nullptr);
    delete doc;
  }
  // Options are applied in order to one document: the 300-character password is cut to 255, and
  // the bare MagicComment replaces the earlier "abc" with an empty string, not null.
  PDFDOC* doc = NewDocument(nullptr, 0xDF);
  const std::string longPassword = "OwnerPassword:" + std::string(300, 'o');
  const char* options[] = {longPassword.c_str(), "MagicComment:abc", "MagicComment"};
  SAVEOPTIONS record;
  record.optionCount = 3;
  record.options = options;
  ApplyDocumentOptions(record, doc);
  EXPECT_EQ(std::string(doc->ownerPassword), std::string(255, 'o'));
  EXPECT_STREQ(doc->magicComment, "");
  delete doc;
}

TEST(SaveDriver, Guards) {
  struct Row {
    const char* name;
    std::string acroForm;
    int abortOnXfa;
    // Goes into streamCrypt.method, where the rows use a nonzero value for an encrypted document.
    int stringMethod;
    int ownerRights;
    int conformance;
    int xfaAnswer;
    int rightsCode;  // thrown by CheckOwnerRights, 0 for none
  } rows[] = {
      {"no form", "", 1, 0, 0, 0, 0, 0},
      {"XFA refused", "/AcroForm << /XFA (x) >>", 1, 0, 0, 0, 1, 0},
      {"XFA without the option", "/AcroForm << /XFA (x) >>", 0, 0, 0, 0, 0, 0},
      {"null XFA", "/AcroForm << /XFA null >>", 1, 0, 0, 0, 0, 0},
      {"encrypted with owner rights", "", 0, 1, 1, 0, 0, 0},
      {"encrypted without owner rights", "", 0, 2, 0, 0, 0, ACCESS_RIGHTS},
      {"encrypted into a profile", "", 0, 1, 1, 0x1000000, 0, ACCESS_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PdfBuilder file;
    file.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + row.acroForm + " >>");
    file.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    file.Table("/Root 1 0 R");
    OpenedDoc opened(file.text);
    ASSERT_EQ(opened.code, 0);
    pdftest::HookRecorder hooks;
    opened.doc->options.abortOnXfa = row.abortOnXfa;
    opened.doc->options.conformance = row.conformance;
    EXPECT_EQ(CheckXfaAbort(opened.doc), row.xfaAnswer);
    EXPECT_EQ(hooks.Has(394), row.xfaAnswer == 1);
    // Set only after the plain file is open, so parsing never meets the made-up encryption; it
    // goes back to 0 before the document is destroyed at the end of the row.
    opened.doc->streamCrypt.method = row.stringMethod;
    opened.doc->ownerRights = row.ownerRights;
    int code = 0;
    try {
      CheckOwnerRights(opened.doc);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.rightsCode);
    opened.doc->streamCrypt.method = 0;
  }
}

// The log line at which the hook fails, and how.
const char* g_failAt = nullptr;
int g_failWith = 0;  // 0: bad_alloc, else the code thrown

// Matches g_failAt as a prefix, so the logged line may go on after it. The exception leaves from
// inside the log call, which places the failure at that point of the save; with g_failAt null no
// line fails.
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
    // The rows share one output path, so the file of the "saved" row would otherwise make the
    // failing rows look as if they had written one.
    testsupport::Run("rm -f " + testsupport::ShellQuote(out));
    g_failAt = row.failAt;
    g_failWith = row.failWith;
    // SaveDocument lets no exception out: bad_alloc comes back as LIMITCHECK and a thrown code as
    // itself.
    EXPECT_EQ(SaveDocument(in.c_str(), out.c_str(), nullptr, nullptr), row.status);
    EXPECT_EQ(testsupport::FileExists(out), row.status == 0);
    EXPECT_EQ(opp, 0);
    // Nothing of the temporary output is left next to the target.
    EXPECT_EQ(testsupport::Run("ls " + testsupport::ShellQuote(dir.path()) + " | grep -c zv").output, "0\n");
  }
  // The loop uses EXPECT, which goes on after a failed check, so the hook is still put back.
  g_failAt = nullptr;
  g_hooks.log = savedLog;
}

}  // namespace
