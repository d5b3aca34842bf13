// Linearizer: the hint bit packer, deep outlines, position numerators from the content scan,
// shared-object placement, and an output that cannot be read back; every file judged by qpdf.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using testsupport::ShellQuote;

TEST(BitWriter, PacksMostSignificantFirst) {
  struct Row {
    std::vector<std::pair<int, int32_t>> puts;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {{{3, 5}, {5, 1}}, {0xA1}},
      {{{16, 4}}, {0x00, 0x04}},
      {{{32, static_cast<int32_t>(0xDEADBEEFu)}}, {0xDE, 0xAD, 0xBE, 0xEF}},
      {{{1, 1}, {0, 7}, {32, -1}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}},  // 0 bits add nothing
      {{{4, 0x1F}}, {0xF0}},                                   // only the low bits count; padded
      {{{12, 0xABC}, {4, 0xD}}, {0xAB, 0xCD}},
  };
  for (const Row& row : rows) {
    PDFOSTREAM data;
    BITWRITER bits{&data};
    for (const auto& [n, value] : row.puts) BitWriterPut(bits, n, value);
    BitWriterAlign(bits);
    EXPECT_EQ(std::vector<uint8_t>(data.Data(), data.Data() + data.Size()), row.bytes);
  }
}

// Pages 1 to 3: page 1 and page 3 share font 10, pages 2 and 3 share font 11; page 2 names its
// image halfway through its content and font 11 at its start.
std::string ThreePages(const std::string& catalogKeys, const std::vector<std::pair<int, std::string>>& extra) {
  PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F0 10 0 R >> >> >>");
  file.Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /Font << /F1 11 0 R >> "
              "/XObject << /Im0 12 0 R >> >> >>");
  file.Obj(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F0 10 0 R /F1 11 0 R >> >> >>");
  const std::string text1 = "BT /F0 12 Tf 10 10 Td (one) Tj ET";
  std::string text2 = "BT /F1 12 Tf 10 10 Td (two) Tj ET ";
  text2 += std::string(200 - text2.size(), ' ') + "q 20 0 0 20 50 50 cm /Im0 Do Q";
  const std::string text3 = "BT /F0 12 Tf 10 10 Td (three) Tj /F1 12 Tf (3) Tj ET";
  file.Obj(6, "<< /Length " + std::to_string(text1.size()) + " >>\nstream\n" + text1 + "\nendstream");
  file.Obj(7, "<< /Length " + std::to_string(text2.size()) + " >>\nstream\n" + text2 + "\nendstream");
  file.Obj(8, "<< /Length " + std::to_string(text3.size()) + " >>\nstream\n" + text3 + "\nendstream");
  file.Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  file.Obj(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  file.Obj(12, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream");
  for (const auto& [number, body] : extra) file.Obj(number, body);
  file.Table("/Root 1 0 R");
  return file.text;
}

// Linearizes the file into the path: 0, or the code thrown.
int LinearizeTo(const std::string& file, const std::string& path, const std::vector<const char*>& options = {}) {
  OpenedDoc opened(file);
  if (!opened.doc) return opened.code;
  for (const char* option : options) {
    if (std::string(option) == "XRef") opened.doc->options.xrefStream = 1;
    if (std::string(option) == "CompressObjects") opened.doc->options.compressObjects = 1;
  }
  FILTER* out = FILTER::OpenWrite(path.c_str());
  if (!out) return -1;
  try {
    WriteLinearizedDocument(*opened.doc, out);
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

void ExpectCleanLinearization(const std::string& path) {
  const testsupport::CommandResult lin = testsupport::Run("qpdf --check-linearization " + ShellQuote(path));
  EXPECT_EQ(lin.status, 0) << lin.output;
  EXPECT_NE(lin.output.find("no linearization errors"), std::string::npos) << lin.output;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
}

TEST(Linearizer, SharedObjectsAndNumerators) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  const std::string out = dir.File("out.pdf");
  ASSERT_EQ(LinearizeTo(ThreePages("", {}), out), 0);
  ExpectCleanLinearization(out);
  const std::string shown = testsupport::Run("qpdf --show-linearization " + ShellQuote(out)).output;
  // Page 2 (index 1) uses the shared Courier at its very start; page 3 uses the first page's
  // Helvetica and the shared Courier. The image of page 2 is its own, not shared.
  const std::regex page1(R"(Page 1:\n(?:  .*\n)*?  nshared_objects: 1\n    identifier 0: (\d+)\n    numerator 0: (\d+))");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(shown, match, page1)) << shown;
  EXPECT_EQ(match[2].str(), "0");
  const std::regex page2(R"(Page 2:\n(?:  .*\n)*?  nshared_objects: 2\n)");
  EXPECT_TRUE(std::regex_search(shown, page2)) << shown;
  EXPECT_NE(shown.find("nshared_first_page: "), std::string::npos);
  // The page tree keeps no inheritable /MediaBox: each page carries its own.
  const std::string tree = testsupport::Run("qpdf --show-object=$(qpdf --show-object=$(qpdf --show-object=trailer " +
                                            ShellQuote(out) + " | sed 's/.*Root \\([0-9]*\\).*/\\1/') " + ShellQuote(out) +
                                            " | sed 's/.*Pages \\([0-9]*\\).*/\\1/') " + ShellQuote(out))
                               .output;
  EXPECT_NE(tree.find("/Kids"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("/MediaBox"), std::string::npos) << tree;
  EXPECT_EQ(testsupport::Run("qpdf --show-pages " + ShellQuote(out) + " | grep -c '^page'").output, "3\n");
}

std::vector<std::pair<int, std::string>> OutlineChain(int items) {
  constexpr int kFirstItem = 100;
  std::vector<std::pair<int, std::string>> objects;
  objects.emplace_back(20, "<< /Type /Outlines /First " + std::to_string(kFirstItem) + " 0 R /Last " +
                               std::to_string(kFirstItem + items - 1) + " 0 R /Count " + std::to_string(items) + " >>");
  for (int i = 0; i < items; ++i) {
    std::string item = "<< /Title (i) /Parent 20 0 R /Dest [4 0 R /Fit]";
    if (i > 0) item += " /Prev " + std::to_string(kFirstItem + i - 1) + " 0 R";
    if (i + 1 < items) item += " /Next " + std::to_string(kFirstItem + i + 1) + " 0 R";
    objects.emplace_back(kFirstItem + i, item + " >>");
  }
  return objects;
}

// Outlines in their own group and in the first-page section, in every layout.
TEST(Linearizer, Outlines) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  for (const char* mode : {"/Outlines 20 0 R", "/Outlines 20 0 R /PageMode /UseOutlines"}) {
    SCOPED_TRACE(mode);
    for (const std::vector<const char*>& layout :
         std::vector<std::vector<const char*>>{{}, {"XRef"}, {"XRef", "CompressObjects"}}) {
      SCOPED_TRACE(layout.size());
      const std::string out = dir.File("outline.pdf");
      ASSERT_EQ(LinearizeTo(ThreePages(mode, OutlineChain(2000)), out, layout), 0);
      ExpectCleanLinearization(out);
      const std::string shown = testsupport::Run("qpdf --show-linearization " + ShellQuote(out)).output;
      EXPECT_NE(shown.find("Outlines Hint Table"), std::string::npos);
    }
  }
}

// 50,000 outline items in one /Next chain linearize without deep recursion. qpdf 11 itself
// overflows its stack on such a file, so poppler and MuPDF judge it.
TEST(Linearizer, DeepOutlineChain) {
  ZARVOL_REQUIRE_TOOL("pdfinfo");
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  const std::string out = dir.File("deep.pdf");
  ASSERT_EQ(LinearizeTo(ThreePages("/Outlines 20 0 R /PageMode /UseOutlines", OutlineChain(50000)), out), 0);
  EXPECT_TRUE(std::regex_search(testsupport::Run("timeout 60 pdfinfo " + ShellQuote(out)).output,
                                std::regex("Optimized: +yes")));
  EXPECT_EQ(testsupport::Run("timeout 60 mutool show " + ShellQuote(out) + " outline | wc -l").output, "50000\n");
}

// The splice reads back what was written: an output that cannot be read fails with IOERROR.
TEST(Linearizer, OutputMustReadBack) {
  testsupport::TempDir dir;
  const std::string path = dir.File("writeonly.pdf");
  OpenedDoc opened(ThreePages("", {}));
  ASSERT_NE(opened.doc, nullptr);
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(descriptor, 0);
  FILTER* out = new FILTER(descriptor);
  int code = 0;
  try {
    WriteLinearizedDocument(*opened.doc, out);
  } catch (ZARVOL_RETURN_CODE thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, IOERROR);
}

// Without pages there is no first page to lay out.
TEST(Linearizer, NoPages) {
  PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  file.Table("/Root 1 0 R");
  testsupport::TempDir dir;
  EXPECT_EQ(LinearizeTo(file.text, dir.File("none.pdf")), RANGECHECK);
}

}  // namespace
