// The image decoder chain against pdfimages: images made by tiff2pdf, libtiff and our fixture
// script (Flate, LZW, RunLength, ASCII filters, predictors, CCITT, depths 1 to 16, palettes,
// /Decode arrays, soft masks) decode to the pixels pdfimages -png writes; chains that cannot be
// opened give their code and no rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "image/image_decoder.h"
#include "image/row_pipeline.h"
#include "image_test_support.h"

namespace {

using imagetest::ComparePictures;
using imagetest::DecodeToPnm;
using imagetest::ImageStreams;
using imagetest::OpenedPdf;
using imagetest::ReadAll;
using imagetest::WritePnm;
using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

std::string FixtureScript() { return testsupport::SourceDir() + "/tests/image/make_image_pdf.py"; }

void MakeFixture(const std::string& name, const std::string& out, const std::string& extra = "") {
  testsupport::CommandResult made = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(FixtureScript()) +
                                        " " + name + " " + ShellQuote(out) + " " + extra);
  ASSERT_EQ(made.status, 0) << made.output;
}

// Each image of the file against pdfimages -png.
void CompareWithPdfimages(const std::string& pdf, const TempDir& dir, size_t expectedImages) {
  ASSERT_EQ(testsupport::Run("pdfimages -png " + ShellQuote(pdf) + " " + ShellQuote(dir.File("ref"))).status, 0);
  OpenedPdf opened(pdf);
  ASSERT_NE(opened.doc, nullptr);
  std::vector<PDFOBJ> images = ImageStreams(opened.doc);
  ASSERT_EQ(images.size(), expectedImages);
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    char name[32];
    snprintf(name, sizeof name, "ref-%03d.png", int(i));
    std::string ours = dir.File("ours" + std::to_string(i) + ".pnm");
    std::string mode = DecodeToPnm(images[i], ours);
    ASSERT_FALSE(mode.empty()) << "the data is shorter than the image";
    EXPECT_EQ(ComparePictures(dir.File(name), ours, mode), "SAME");
  }
}

TEST(ImageDecoderChain, FaxImagesDecodeAsPdfimagesDoes) {
  ZARVOL_REQUIRE_TOOL("tiff2pdf");
  ZARVOL_REQUIRE_TOOL("tiffcp");
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  // A bilevel page with lines, a ring and text, as min-is-white TIFF strips.
  std::string draw =
      "from PIL import Image, ImageDraw\n"
      "im = Image.new('1', (1203, 197), 1)\n"
      "d = ImageDraw.Draw(im)\n"
      "for i in range(0, 1200, 13): d.line((i, 0, 1200 - i, 196), fill=0, width=2)\n"
      "d.ellipse((40, 10, 350, 190), outline=0, width=5)\n"
      "d.rectangle((600, 20, 1100, 60), fill=0)\n"
      "d.text((610, 100), 'Zarvol fax test 0123456789', fill=0)\n"
      "im.save('" + dir.File("page.tif") + "', compression='raw')\n";
  testsupport::WriteFileText(dir.File("draw.py"), draw);
  ASSERT_EQ(testsupport::Run(std::string(testsupport::kSystemPython) + " " + dir.File("draw.py")).status, 0);
  struct Case {
    const char* name;
    const char* compression;  // tiffcp -c
  };
  // tiff2pdf writes G4 data as it is but recodes G3 as G4, so the G3 strips (fill bits, one- and
  // two-dimensional) are put in a PDF by the fixture script with /EndOfLine and /EncodedByteAlign.
  const Case cases[] = {{"g4", "g4"}, {"g3_1d", "g3:1d:fill"}, {"g3_2d", "g3:2d:fill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tiff = dir.File(std::string(c.name) + ".tif"), pdf = dir.File(std::string(c.name) + ".pdf");
    ASSERT_EQ(testsupport::Run("tiffcp -r 100000 -c " + std::string(c.compression) + " " + dir.File("page.tif") + " " + tiff).status, 0);
    if (std::string(c.name) == "g4") {
      ASSERT_EQ(testsupport::Run("tiff2pdf -o " + ShellQuote(pdf) + " " + ShellQuote(tiff)).status, 0);
    } else {
      MakeFixture(c.name, pdf, ShellQuote(tiff));
    }
    TempDir out;
    CompareWithPdfimages(pdf, out, 1);
  }
}

TEST(ImageDecoderChain, FiltersDepthsPalettesAndDecodeArraysAsPdfimages) {
  ZARVOL_REQUIRE_TOOL("pdfimages");
  struct Case {
    const char* name;
    size_t images;
  };
  const Case cases[] = {{"flate_gray8", 1},     {"flate_png_rgb8", 1},        {"lzw_gray4", 1},
                        {"lzw_tiff_rgb8", 1},   {"runlength_gray2", 1},       {"ahx_flate_gray1", 1},
                        {"a85_rgb16", 1},       {"indexed4", 1},              {"indexed8_png", 1},
                        {"decode_inverted_gray8", 1}, {"decode_range_gray4", 1}, {"smask_rgb8", 2},
                        {"empty_filter", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string pdf = dir.File("in.pdf");
    MakeFixture(c.name, pdf);
    CompareWithPdfimages(pdf, dir, c.images);
  }
}

TEST(ImageDecoderChain, ChainsThatCannotBeOpenedGiveTheirCodeAndNoRows) {
  struct Case {
    const char* name;
    int status;
  };
  const int dct = kImageCodecs.dct ? IMAGEDATA_OPEN : IMAGEDATA_NO_CODEC;
  const Case cases[] = {
      {"foo_flate", IMAGEDATA_NOT_APPLIED},
      {"lone_foo", IMAGEDATA_NOT_APPLIED},
      {"flate_dct", dct},
      // Samples that a filter after the codec would still change are no samples.
      {"dct_flate", kImageCodecs.dct ? IMAGEDATA_NOT_APPLIED : IMAGEDATA_NO_CODEC},
      {"jbig2", kImageCodecs.jbig2 ? IMAGEDATA_OPEN : IMAGEDATA_NO_CODEC},
      {"jpx", kImageCodecs.jpx ? IMAGEDATA_OPEN : IMAGEDATA_NO_CODEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFixture(c.name, dir.File("in.pdf"));
    OpenedPdf opened(dir.File("in.pdf"));
    ASSERT_NE(opened.doc, nullptr);
    std::vector<PDFOBJ> images = ImageStreams(opened.doc);
    ASSERT_EQ(images.size(), 1u);
    FILTER* data = reinterpret_cast<FILTER*>(1);
    int status = -1;
    try {
      status = OpenImageData(images[0], &data);
    } catch (ZARVOL_RETURN_CODE code) {
      // A codec that is built may fail on the fixture's few bytes; its code is the answer then.
      EXPECT_NE(c.status, IMAGEDATA_NO_CODEC) << "code " << int(code);
      continue;
    }
    EXPECT_EQ(status, c.status);
    if (status != IMAGEDATA_OPEN) {
      EXPECT_EQ(data, nullptr);
    }
    CloseAndDeleteFilter(&data);
  }

  TempDir dir;
  MakeFixture("name_in_array_not_name", dir.File("in.pdf"));
  OpenedPdf opened(dir.File("in.pdf"));
  ASSERT_NE(opened.doc, nullptr);
  FILTER* data = nullptr;
  try {
    OpenImageData(ImageStreams(opened.doc)[0], &data);
    ADD_FAILURE() << "a number in /Filter was taken";
  } catch (ZARVOL_RETURN_CODE code) {
    EXPECT_EQ(code, TYPECHECK);
  }
  EXPECT_EQ(data, nullptr);
  OPSTACK::Clear();
}

PDFOBJ Parsed(const char* text) {
  OPSTACK::Clear();
  PDFDOC doc;
  doc.ParseText(text);
  PDFOBJ value;
  OPSTACK::PopInto(value);
  return value;
}

TEST(ImageDecoderChain, LastFilterNameAndPushImageDecoderAnswers) {
  struct Case {
    const char* dictionary;
    const char* last;  // DebugText of LastFilterName
  };
  const Case cases[] = {
      {"<< /Filter [/FlateDecode /DCTDecode] >>", "/DCTDecode"},
      {"<< /Filter /FlateDecode >>", "/FlateDecode"},
      {"<< /Filter [] >>", "[]"},
      {"<< /Width 3 >>", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    PDFOBJ dict = Parsed(c.dictionary);
    PDFOBJ last = LastFilterName(dict);
    std::string text = last.type == OBJ_ARRAY  ? (last.Count() == 0 ? "[]" : "array")
                       : last.type == OBJ_NAME ? std::string("/") + last.NameText()
                                               : "null";
    EXPECT_EQ(text, c.last);
  }
  // /FlateDecode alone: 1 for index 0 (already in the chain), 0 for index 1.
  PDFOBJ flate = Parsed("/FlateDecode");
  PDFOBJ none;
  FILTER* chain = new MEMSTREAM(nullptr, 4);
  EXPECT_EQ(PushImageDecoder(&chain, flate, none, 0), 1);
  EXPECT_EQ(PushImageDecoder(&chain, flate, none, 1), 0);
  // A CCITT decoder with a DecodeParms dictionary beside an array /Filter gets no parameters:
  // the default 1728 columns.
  PDFOBJ array = Parsed("[/CCITTFaxDecode]");
  PDFOBJ parms = Parsed("<< /Columns 8 /K -1 >>");
  EXPECT_EQ(PushImageDecoder(&chain, array, parms, 0), 0);
  IMAGEINFO info;
  static_cast<DECODINGFILTER*>(chain)->GetImageInfo(info);
  EXPECT_EQ(info.width, 1728);
  EXPECT_EQ(PushImageDecoder(&chain, array, parms, 1), 0);
  CloseAndDeleteFilter(&chain);
  // A number in the array: TYPECHECK.
  PDFOBJ bad = Parsed("[1]");
  chain = new MEMSTREAM(nullptr, 4);
  try {
    PushImageDecoder(&chain, bad, none, 0);
    ADD_FAILURE() << "a number was taken as a filter";
  } catch (ZARVOL_RETURN_CODE code) {
    EXPECT_EQ(code, TYPECHECK);
  }
  CloseAndDeleteFilter(&chain);
}

}  // namespace
