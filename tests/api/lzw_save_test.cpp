// LZW data in saved files: PIL's LZW put into PDF files by pikepdf (make_lzw_fixtures.py); after
// a plain save qpdf finds no LZWDecode left in any object and the page renders as before; under a
// PDF/A save LZW inline images are rewritten and render as before.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/drivers.h"
#include "conformance/check_support.h"

using namespace checktest;

namespace {

const std::string& Fixtures() {
  static std::string dir;
  if (dir.empty()) {
    dir = CheckDir() + "/lzw";
    testsupport::Run("mkdir -p " + ShellQuote(dir));
    CommandResult made = testsupport::Run(std::string(kSystemPython) + " " +
                                          ShellQuote(SourceDir() + "/tests/conformance/make_lzw_fixtures.py") + " " +
                                          ShellQuote(dir));
    EXPECT_EQ(made.status, 0) << "PIL and pikepdf are needed: " << made.output;
  }
  return dir;
}

// The first page at 72 dpi in gray, as PGM bytes.
std::string Rendering(const std::string& path) {
  const std::string base = path + "-page";
  CommandResult rendered = testsupport::Run("pdftoppm -q -r 72 -gray -f 1 -l 1 " + ShellQuote(path) + " " + ShellQuote(base));
  EXPECT_EQ(rendered.status, 0) << path << ": " << rendered.output;
  const std::vector<uint8_t> bytes = ReadFileBytes(base + "-1.pgm");
  EXPECT_FALSE(bytes.empty()) << path;
  return std::string(bytes.begin(), bytes.end());
}

// Every object as qpdf shows it, stream dictionaries included.
std::string AllObjects(const std::string& path) {
  std::string all;
  const std::string xref = testsupport::Run("qpdf --show-xref " + ShellQuote(path)).output;
  for (size_t at = 0; at < xref.size();) {
    const size_t slash = xref.find('/', at);
    if (slash == std::string::npos) break;
    const std::string number = xref.substr(at, slash - at);
    all += testsupport::Run("qpdf --show-object=" + number + " " + ShellQuote(path)).output + "\n";
    at = xref.find('\n', slash);
    if (at == std::string::npos) break;
    ++at;
  }
  return all;
}

// The file in qpdf's QDF form: content streams decoded, inline images as they are.
std::string ContentOfPage(const std::string& path) {
  return testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(path) + " - 2>/dev/null").output;
}

TEST(LzwSave, PlainSaveLeavesNoLzwStreamAndRendersAsBefore) {
  RequireTools({"qpdf", "pdftoppm"});
  const std::string in = Fixtures() + "/lzw_image.pdf";
  ASSERT_NE(AllObjects(in).find("/LZWDecode"), std::string::npos);
  RecordHooks();
  const std::string out = CheckDir() + "/lzw_image-out.pdf";
  ASSERT_EQ(SaveDocument(in.c_str(), out.c_str(), "", nullptr), 0);
  EXPECT_EQ(CountCode(50, 1), 4);  // the content stream and three images
  CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
  EXPECT_EQ(check.status, 0) << check.output;
  const std::string objects = AllObjects(out);
  EXPECT_EQ(objects.find("LZW"), std::string::npos) << objects;
  EXPECT_NE(objects.find("/DCTDecode"), std::string::npos) << "the JPEG under the LZW layer stays";
  EXPECT_EQ(Rendering(out), Rendering(in));
}

TEST(LzwSave, LzwBehindAnotherFilterStaysAndIsReported) {
  RequireTools({"qpdf", "pdftoppm"});
  const std::string in = Fixtures() + "/lzw_behind.pdf";
  RecordHooks();
  const std::string out = CheckDir() + "/lzw_behind-out.pdf";
  ASSERT_EQ(SaveDocument(in.c_str(), out.c_str(), "", nullptr), 0);
  EXPECT_EQ(CountCode(50, 4), 1);
  EXPECT_EQ(CountCode(50, 1), 0);
  EXPECT_NE(AllObjects(out).find("/LZWDecode"), std::string::npos);
  EXPECT_EQ(Rendering(out), Rendering(in));
}

TEST(LzwSave, PdfaSaveRewritesLzwInlineImages) {
  RequireTools({"qpdf", "pdftoppm"});
  const std::string in = Fixtures() + "/lzw_inline.pdf";
  ASSERT_NE(ContentOfPage(in).find("/LZW"), std::string::npos);
  for (int profile : {0x08, 0x0D}) {
    SCOPED_TRACE(profile);
    RecordHooks();
    const std::string out = CheckDir() + "/lzw_inline-" + std::to_string(profile) + ".pdf";
    SavePDFAWorker(in.c_str(), out.c_str(), "", ProfileFlags(profile), nullptr);
    EXPECT_EQ(CountCode(50, 1), 2);
    EXPECT_EQ(CountCode(50, 4), 0);
    CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string content = ContentOfPage(out);
    EXPECT_EQ(content.find("LZW"), std::string::npos);
    EXPECT_EQ(content.find("/AHx"), std::string::npos);
    EXPECT_NE(content.find("BI /W 16 /H 16"), std::string::npos);
    EXPECT_EQ(Rendering(out), Rendering(in));
  }
  // A plain save leaves inline images as they are.
  const std::string plain = CheckDir() + "/lzw_inline-plain.pdf";
  ASSERT_EQ(SaveDocument(in.c_str(), plain.c_str(), "", nullptr), 0);
  EXPECT_NE(ContentOfPage(plain).find("/LZW"), std::string::npos);
}

}  // namespace
