// One JP2 box reader for the JPEG 2000 decoder, the image import and the JPEG 2000 data check:
// files whose boxes use LBox 0 (to the end), LBox 1 (an XLBox) and none (a raw codestream) are
// rows of one table that opj_decompress, `AddImage` (pdfimages -list), the decoder (a PDF 1.4
// save recodes the image, its rendering against poppler's of the JPEG 2000 page) and
// `zarvol check --level PDFA_2B` (no finding 269 to 274) all pass.
#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
std::string Python() { return testsupport::kSystemPython; }

// The first image row of pdfimages -list: "W H color comp bpc enc".
std::string Listed(const std::string& pdf) {
  const auto rows = testsupport::PdfImagesRows(pdf);
  if (rows.empty()) return "";
  const std::vector<std::string>& row = rows[0];
  return row[3] + " " + row[4] + " " + row[5] + " " + row[6] + " " + row[7] + " " + row[8];
}

TEST(Jp2BoxesCli, EveryLengthFormReadsAlike) {
  for (const char* tool : {"opj_compress", "opj_decompress", "pdfimages", "pdftoppm", "qpdf"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string png = dir.File("rgb.png"), ppm = dir.File("rgb.ppm"), jp2 = dir.File("rgb.jp2");
  auto made = testsupport::Run(Python() + " " + ShellQuote(testsupport::SourceDir() + "/tests/image/make_recompress_fixtures.py") +
                               " photo " + ShellQuote(png) + " 160 100 72 && " + Python() + " -c " +
                               ShellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
                               " " + ShellQuote(png) + " " + ShellQuote(ppm) + " && opj_compress -i " + ShellQuote(ppm) +
                               " -o " + ShellQuote(jp2));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string judge = Python() + " " + ShellQuote(testsupport::SourceDir() + "/tests/tools/image_judge.py");
  for (const char* variant : {"plain", "jp2c-lbox0", "jp2c-xlbox", "jp2h-xlbox", "raw"}) {
    SCOPED_TRACE(variant);
    const std::string file = dir.File(std::string(variant) + (std::string(variant) == "raw" ? ".j2k" : ".jp2"));
    made = testsupport::Run(Python() + " " + ShellQuote(testsupport::SourceDir() + "/tests/tools/make_jp2_boxes.py") +
                            " " + variant + " " + ShellQuote(jp2) + " " + ShellQuote(file));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto peer = testsupport::Run("opj_decompress -i " + ShellQuote(file) + " -o " + ShellQuote(dir.File("peer.ppm")));
    ASSERT_EQ(peer.status, 0) << "the file is not valid JPEG 2000: " << peer.output;

    const std::string imported = dir.File("imported.pdf");
    const auto import = testsupport::Run(Zarvol() + " save " + ShellQuote(dir.File("none.pdf")) + " " +
                                         ShellQuote(imported) + " CreateNew " + ShellQuote("AddImage:" + file) + " 2>&1");
    ASSERT_EQ(import.status, 0) << import.output;
    EXPECT_EQ(Listed(imported), "160 100 rgb 3 8 jpx");

    const std::string decoded = dir.File("decoded.pdf");
    const auto save = testsupport::Run(Zarvol() + " save " + ShellQuote(imported) + " " + ShellQuote(decoded) +
                                       " PDF14 --log 2>&1");
    ASSERT_EQ(save.status, 0) << save.output;
    EXPECT_EQ(Listed(decoded), "160 100 rgb 3 8 jpeg") << save.output;
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(decoded) + " >/dev/null 2>&1").status, 0);
    const std::string psnr = testsupport::Run(judge + " psnr " + ShellQuote(imported) + " " + ShellQuote(decoded) +
                                              " 72 | grep worst").output;
    ASSERT_GT(psnr.size(), 6u);
    EXPECT_GE(std::stod(psnr.substr(6)), 30.0);

    const auto check = testsupport::Run(Zarvol() + " check " + ShellQuote(imported) + " --level PDFA_2B 2>&1");
    for (int code = 269; code <= 274; ++code)
      EXPECT_EQ(check.output.find("code " + std::to_string(code) + " "), std::string::npos) << check.output;
  }
}

}  // namespace
