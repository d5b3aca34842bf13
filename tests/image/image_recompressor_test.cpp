// The recompressor through the offer driver: each image of a PDF made by img2pdf is offered at
// its placement, the document written and checked with pdfimages, pdftoppm and qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "image/image_test_support.h"
#include "image_offer_driver.h"

namespace {

using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;

// The columns of one pdfimages -list line that the tests check. The object number shows whether
// two rows mean the same image object.
struct LISTROW {
  int page = 0;
  int width = 0, height = 0;
  std::string color;
  int bpc = 0;
  std::string enc;
  int object = 0;
};

// Errors are discarded, so a failed run gives an empty list. Callers check the row count first or
// use at(0), which throws on an empty list.
std::vector<LISTROW> ImageList(const std::string& pdf) {
  std::vector<LISTROW> rows;
  std::istringstream lines(testsupport::Run("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null").output);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // The first two lines are the column titles and the dashed rule.
    if (++n <= 2) continue;
    std::istringstream fields(line);
    LISTROW row;
    std::string num, type, comp, interp;
    // Extraction goes by position, so the unused columns num, type, comp and interp must be read
    // too. If any field fails to parse, the stream fails and the line is dropped.
    fields >> row.page >> num >> type >> row.width >> row.height >> row.color >> comp >> row.bpc >> row.enc >> interp >>
        row.object;
    if (fields) rows.push_back(row);
  }
  return rows;
}

std::string Script() { return testsupport::SourceDir() + "/tests/image/make_recompress_fixtures.py"; }

// A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
// recorded. Such asserts need a function returning void, as here and in the next two helpers.
void MakeFixture(const std::string& args) {
  auto result = testsupport::Run("/usr/bin/python3 " + ShellQuote(Script()) + " " + args);
  ASSERT_EQ(result.status, 0) << result.output;
}

// extra goes into the command unquoted, so it can hold several arguments.
void Img2pdf(const std::string& in, const std::string& out, const std::string& extra = "") {
  auto result = testsupport::Run("img2pdf " + extra + " -o " + ShellQuote(out) + " " + ShellQuote(in));
  ASSERT_EQ(result.status, 0) << result.output;
}

// Beyond the driver's own result, the output must pass qpdf --check with status 0. qpdf exits with
// 3 for mere warnings, so these fail the test too.
void Offer(const std::string& in, const std::string& out, const std::vector<std::string>& options) {
  ASSERT_EQ(offerdriver::OfferAndWrite(in, out, options), 0);
  auto check = testsupport::Run("qpdf --check " + ShellQuote(out));
  ASSERT_EQ(check.status, 0) << check.output;
}

// A page rendered at the image's own size as PGM or PPM.
imagetest::PNMIMAGE Render(const std::string& pdf, const std::string& base, int w, int h, bool gray) {
  // Scaling to the image's pixel size maps one sample to one pixel when the image fills the page.
  // With -singlefile no page number is added, so the output name is base plus the extension.
  testsupport::Run("pdftoppm " + std::string(gray ? "-gray" : "") + " -singlefile -scale-to-x " + std::to_string(w) +
      " -scale-to-y " + std::to_string(h) + " " + ShellQuote(pdf) + " " + ShellQuote(base));
  return imagetest::ReadPnm(base + (gray ? ".pgm" : ".ppm"));
}

// The picture's luminance as PGM: CIE Y of its sRGB samples, encoded with the gamma 2.2 of the
// gray target.
imagetest::PNMIMAGE Luminance(const std::string& picture, const std::string& out) {
  // lin is a table of the 256 linear values, so only the final gamma is computed per pixel. Pure
  // red has Y = 0.2126, and 255 * 0.2126^(1/2.2) is about 126.
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "c = Image.open(sys.argv[1]).convert('RGB')\n"
      "lin = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in (i / 255 for i in range(256))]\n"
      "g = Image.new('L', c.size)\n"
      "g.putdata([round(255 * (0.2126 * lin[r] + 0.7152 * lin[gg] + 0.0722 * lin[b]) ** (1 / 2.2))"
      " for r, gg, b in c.getdata()])\n"
      "g.save(sys.argv[2])\n";
  testsupport::Run("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(picture) + " " + ShellQuote(out));
  return imagetest::ReadPnm(out);
}

int64_t FileSize(const std::string& path) { return int64_t(testsupport::ReadFileBytes(path).size()); }

class RecompressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"img2pdf", "pdfimages", "pdftoppm", "qpdf", "compare"}) ZARVOL_REQUIRE_TOOL(tool);
  }
  // GoogleTest builds a new fixture object for each test, so names such as out.pdf never meet
  // between tests. Within a test they are overwritten.
  TempDir dir;
};

// ImagesToGray gives an 8-bit gray image rendering as the input's luminance; JPEG keeps 30 dB.
TEST_F(RecompressorTest, GrayAndJpegOfAnRgbPicture) {
  const std::string png = dir.File("rgb.png"), in = dir.File("in.pdf");
  // The numbers are width, height and dpi. At 72 dpi one pixel covers one point, so the page
  // measures 240 x 160 points.
  MakeFixture("rgb " + ShellQuote(png) + " 240 160 72");
  Img2pdf(png, in);

  const std::string gray = dir.File("gray.pdf");
  Offer(in, gray, {"ImagesToGray"});
  auto rows = ImageList(gray);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].color, "gray");
  EXPECT_EQ(rows[0].bpc, 8);
  auto rendered = Render(gray, dir.File("gray"), 240, 160, true);
  auto expected = Luminance(png, dir.File("lum.pgm"));
  // Must stop the test here, since the loop below indexes both arrays with one counter.
  ASSERT_EQ(rendered.samples.size(), expected.samples.size());
  double sum = 0;
  for (size_t i = 0; i < expected.samples.size(); ++i) sum += std::abs(int(rendered.samples[i]) - int(expected.samples[i]));
  // The image names the CalGray gray target, which poppler draws through a conversion of its own.
  EXPECT_LT(sum / double(expected.samples.size()), 2.5);

  // JPEG beats lossless coding on a photograph's grain, not on smooth shapes.
  const std::string photo = dir.File("photo.png");
  MakeFixture("photo " + ShellQuote(photo) + " 240 160 72");
  // This replaces the PDF of the first half, so the later render of in shows the photo and not the
  // smooth picture.
  Img2pdf(photo, in);
  const std::string jpeg = dir.File("jpeg.pdf");
  Offer(in, jpeg, {"ColorImages:JPEG:85"});
  rows = ImageList(jpeg);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].enc, "jpeg");
  EXPECT_EQ(rows[0].color, "rgb");
  auto before = Render(in, dir.File("before"), 240, 160, false);
  auto after = Render(jpeg, dir.File("after"), 240, 160, false);
  // 30 dB allows a mean squared error of 255^2 / 1000, about 65, or some 8 levels per sample. Psnr
  // returns -1 for arrays of unequal size, so a wrong render size fails as well.
  EXPECT_GE(imagetest::Psnr(before.samples, after.samples), 30.0);
}

// Codecs the output depth cannot take fall back to Flate, losslessly.
TEST_F(RecompressorTest, CodecsThatCannotCarryTheDepthFallBackToFlate) {
  const std::string png = dir.File("rgb.png"), in = dir.File("in.pdf");
  MakeFixture("rgb " + ShellQuote(png) + " 120 80 72");
  Img2pdf(png, in);
  struct Case {
    const char* option;
    const char* color;
    int bpc;
    const char* enc;
  };
  // CCITTFax and JBIG2 code only 1-bit samples, so 8-bit RGB cannot use them; ZIP asks for Flate
  // directly and must give the same listing. pdfimages prints "image" for data without a special
  // image codec.
  const Case cases[] = {
      {"ColorImages:CCITTFax", "rgb", 8, "image"},
      {"ColorImages:JBIG2:100", "rgb", 8, "image"},
      {"ColorImages:ZIP", "rgb", 8, "image"},
  };
  auto before = Render(in, dir.File("before"), 120, 80, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string out = dir.File("out.pdf");
    Offer(in, out, {c.option});
    auto rows = ImageList(out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].color, c.color);
    EXPECT_EQ(rows[0].bpc, c.bpc);
    EXPECT_EQ(rows[0].enc, c.enc);
    auto after = Render(out, dir.File("after"), 120, 80, false);
    // Flate is lossless, so the samples must be equal, not merely close.
    EXPECT_EQ(after.samples, before.samples);
  }
}

// Bilevel text: JBIG2 is smaller than G4 and renders within 2% of the black pixels; lossless
// JBIG2 and G4 render exactly.
TEST_F(RecompressorTest, BilevelTextWithJbig2AndCcitt) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  const std::string png = dir.File("text.png"), in = dir.File("in.pdf");
  MakeFixture("text " + ShellQuote(png) + " 1275 1650");
  Img2pdf(png, in);
  // The three outputs differ only in the BWImages option. Quality 80 is expected to lose pixels
  // and 99 to lose none, so the pair checks both JBIG2 modes.
  const std::string g4 = dir.File("g4.pdf"), lossy = dir.File("lossy.pdf"), exact = dir.File("exact.pdf");
  Offer(in, g4, {"BWImages:CCITTFax"});
  Offer(in, lossy, {"BWImages:JBIG2:80"});
  Offer(in, exact, {"BWImages:JBIG2:99"});
  EXPECT_EQ(ImageList(g4).at(0).enc, "ccitt");
  EXPECT_EQ(ImageList(lossy).at(0).enc, "jbig2");
  EXPECT_EQ(ImageList(exact).at(0).enc, "jbig2");
  EXPECT_LT(FileSize(lossy), FileSize(g4));

  auto mono = [&](const std::string& pdf, const std::string& base) {
    testsupport::Run("pdftoppm -mono -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base));
    return testsupport::ReadFileBytes(base + ".pbm");
  };
  auto reference = mono(in, dir.File("ref"));
  // Guards the comparisons below: if rendering failed, empty files would match each other and
  // prove nothing.
  ASSERT_GT(reference.size(), 100u);
  int64_t black = 0;
  // A PBM header is short, 13 bytes even for "P4", "1275 1650" and their newlines, so byte 20 lies
  // within the picture. Each byte packs eight pixels with 1 as black, so the bit count is the
  // number of black pixels.
  for (size_t i = 20; i < reference.size(); ++i) black += __builtin_popcount(reference[i]);
  auto differing = [&](const std::vector<uint8_t>& other) {
    int64_t n = 0;
    // -1 marks renders of different sizes. It fails the equality checks with 0 by itself, but the
    // lossy check needs its own lower bound, since -1 is also below 2% of the black pixels.
    if (other.size() != reference.size()) return int64_t(-1);
    for (size_t i = 20; i < reference.size(); ++i) n += __builtin_popcount(uint8_t(reference[i] ^ other[i]));
    return n;
  };
  EXPECT_EQ(differing(mono(g4, dir.File("g4"))), 0);
  EXPECT_EQ(differing(mono(exact, dir.File("exact"))), 0);
  const int64_t lossyDiff = differing(mono(lossy, dir.File("lossy")));
  EXPECT_GE(lossyDiff, 0);
  EXPECT_LT(double(lossyDiff), 0.02 * double(black));
}

// An image drawn on five pages is decided once: its stream equals the one-page result.
TEST_F(RecompressorTest, SharedImageIsReencodedOnce) {
  const std::string png = dir.File("rgb.png"), one = dir.File("one.pdf"), five = dir.File("five.pdf");
  MakeFixture("rgb " + ShellQuote(png) + " 200 120 72");
  Img2pdf(png, one);
  // Naming page 1 five times gives five pages that share one image object.
  auto made = testsupport::Run("qpdf --empty --pages " + ShellQuote(one) + " 1,1,1,1,1 -- " + ShellQuote(five));
  ASSERT_EQ(made.status, 0) << made.output;
  auto inputRows = ImageList(five);
  ASSERT_EQ(inputRows.size(), 5u);
  // Confirms the premise: with separate copies of the image, the test would say nothing about
  // sharing.
  for (const LISTROW& row : inputRows) ASSERT_EQ(row.object, inputRows[0].object);

  const std::string outOne = dir.File("out1.pdf"), outFive = dir.File("out5.pdf");
  Offer(one, outOne, {"ColorImages:JPEG:40"});
  Offer(five, outFive, {"ColorImages:JPEG:40"});
  auto rows = ImageList(outFive);
  ASSERT_EQ(rows.size(), 5u);
  // Fetches the stream still encoded, so the JPEG bytes themselves are compared. A second lossy
  // pass over the shared image would be likely to change them.
  auto raw = [&](const std::string& pdf, int object) {
    return testsupport::Run("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + ShellQuote(pdf)).output;
  };
  // The object number is looked up in each file, as the two documents need not number the image
  // alike.
  const std::string a = raw(outOne, ImageList(outOne).at(0).object);
  const std::string b = raw(outFive, rows[0].object);
  // Two empty outputs would also be equal, so the data must have a plausible size first.
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);
}

// Resampling to 150 dpi at a known placement gives the exact size, for each method.
TEST_F(RecompressorTest, ResamplingGivesTheTargetSize) {
  const std::string png = dir.File("rgb.png"), in = dir.File("in.pdf");
  // 601 x 301 pixels at 300 dpi: 150 dpi is trunc(300.5 + 0.5) x trunc(150.5 + 0.5).
  MakeFixture("rgb " + ShellQuote(png) + " 601 301 300");
  Img2pdf(png, in);
  for (const char* method : {"Subsample", "Average", "Bicubic"}) {
    SCOPED_TRACE(method);
    const std::string out = dir.File("out.pdf");
    // A method and a codec need separate strings. Both write to colorImages but to different
    // fields, so neither undoes the other.
    Offer(in, out, {std::string("ColorImages:") + method + ":150", "ColorImages:ZIP"});
    auto rows = ImageList(out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].width, 301);
    EXPECT_EQ(rows[0].height, 151);
    // A limit above the image's resolution leaves it as it is.
    Offer(in, out, {std::string("ColorImages:") + method + ":150:400"});
    EXPECT_EQ(ImageList(out).at(0).width, 601);
  }
  // Bilevel output after Average stays 1 bit.
  const std::string out = dir.File("bw.pdf");
  // The source is RGB, yet the BWImages settings apply because ImagesToBW makes the output
  // bilevel. Averaging yields intermediate values, so the 1-bit depth checked below shows that
  // they were reduced again.
  Offer(in, out, {"ImagesToBW", "BWImages:Average:150", "BWImages:CCITTFax"});
  auto rows = ImageList(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bpc, 1);
  EXPECT_EQ(rows[0].enc, "ccitt");
  EXPECT_EQ(rows[0].width, 301);
}

// 16-bit RGB: narrowed for PDF 1.4, kept for 1.5; ImagesToBW with Subsample takes every stage.
TEST_F(RecompressorTest, SixteenBitImages) {
  const std::string png = dir.File("rgb16.png"), in = dir.File("in.pdf");
  MakeFixture("rgb16 " + ShellQuote(png) + " 64 48");
  Img2pdf(png, in);
  // Makes sure the source really has 16 bits; from an 8-bit source the next check would pass
  // without any narrowing.
  ASSERT_EQ(ImageList(in).at(0).bpc, 16);
  const std::string out = dir.File("out.pdf");
  // No codec or method is given, so the version limit alone must cause the change. 16-bit
  // components came with PDF 1.5.
  Offer(in, out, {"PDF14"});
  EXPECT_EQ(ImageList(out).at(0).bpc, 8);
  // No version limit here: depth, color, size and codec change in one pass from the 16-bit source.
  Offer(in, out, {"ImagesToBW", "BWImages:Subsample:36", "BWImages:JBIG2:100"});
  auto rows = ImageList(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bpc, 1);
  EXPECT_EQ(rows[0].enc, "jbig2");
}

// JPEG 2000 data for PDF 1.4 becomes JPEG quality 80 in a device space; JBIG2 data for PDF 1.3
// becomes G4 and renders exactly as before.
TEST_F(RecompressorTest, JpxAndJbig2SourcesForOlderVersions) {
  ZARVOL_REQUIRE_TOOL("opj_compress");
  const std::string png = dir.File("rgb.png"), ppm = dir.File("rgb.ppm"), jp2 = dir.File("rgb.jp2");
  MakeFixture("rgb " + ShellQuote(png) + " 160 100 72");
  // Converts the PNG to PPM, the input given to opj_compress.
  testsupport::Run("/usr/bin/python3 -c " + ShellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
                   " " + ShellQuote(png) + " " + ShellQuote(ppm));
  ASSERT_EQ(testsupport::Run("opj_compress -i " + ShellQuote(ppm) + " -o " + ShellQuote(jp2)).status, 0);
  const std::string jpxPdf = dir.File("jpx.pdf"), out = dir.File("out.pdf");
  Img2pdf(jp2, jpxPdf);
  // img2pdf must have embedded the JPEG 2000 data as it stands, or the conversion below would
  // start from another codec.
  ASSERT_EQ(ImageList(jpxPdf).at(0).enc, "jpx");
  // JPXDecode came with PDF 1.5, so a limit of 1.4 forces a new codec although no image option
  // asks for one.
  Offer(jpxPdf, out, {"PDF14"});
  auto rows = ImageList(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].enc, "jpeg");
  EXPECT_EQ(rows[0].color, "rgb");
  auto before = Render(jpxPdf, dir.File("before"), 160, 100, false);
  auto after = Render(out, dir.File("after"), 160, 100, false);
  EXPECT_GE(imagetest::Psnr(before.samples, after.samples), 30.0);
  // Nothing asked at PDF 1.5: left as it is.
  Offer(jpxPdf, out, {});
  EXPECT_EQ(ImageList(out).at(0).enc, "jpx");

  const std::string text = dir.File("text.png"), bilevel = dir.File("bilevel.pdf"), jbig2 = dir.File("jbig2.pdf");
  MakeFixture("text " + ShellQuote(text) + " 600 400");
  Img2pdf(text, bilevel);
  // The JBIG2 source is made by the recompressor itself, at quality 100 so that no pixel changes.
  Offer(bilevel, jbig2, {"BWImages:JBIG2:100"});
  ASSERT_EQ(ImageList(jbig2).at(0).enc, "jbig2");
  // JBIG2Decode came with PDF 1.4, so the 1.3 limit rules it out.
  Offer(jbig2, out, {"PDF13"});
  rows = ImageList(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].enc, "ccitt");
  auto mono = [&](const std::string& pdf, const std::string& base) {
    testsupport::Run("pdftoppm -mono -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base));
    return testsupport::ReadFileBytes(base + ".pbm");
  };
  // Compares with the PDF from before the JBIG2 step, so both conversions must have kept every
  // pixel.
  EXPECT_EQ(mono(out, dir.File("g4")), mono(bilevel, dir.File("ref")));
}

// An offer without a placement counts for nothing; placed offers are decided once for the save.
TEST_F(RecompressorTest, OffersWithoutPlacementDecideNothing) {
  const std::string png = dir.File("rgb.png"), in = dir.File("in.pdf");
  MakeFixture("photo " + ShellQuote(png) + " 240 160 72");
  Img2pdf(png, in);
  // Works on the open document without the driver, so that the state between offering and deciding
  // can be seen.
  imagetest::OpenedPdf pdf(in);
  ASSERT_NE(pdf.doc, nullptr);
  auto images = imagetest::ImageStreams(pdf.doc);
  ASSERT_EQ(images.size(), 1u);
  // 3 is the number SetOption stores for JPEG.
  pdf.doc->options.colorImages.compression = 3;
  pdf.doc->options.colorImages.quality = 85;
  // Reads the dictionary anew at each call, so it shows the filter at that moment.
  auto filter = [&] { return std::string(images[0].DictGet(Atom(N_Filter)).NameText()); };
  const std::string original = filter();
  // The false argument marks an offer without a placement, so the run that follows must leave the
  // filter unchanged.
  OptimizeImage(pdf.doc, images[0], false);
  RecompressOfferedImages(pdf.doc);
  EXPECT_EQ(filter(), original);
  pdf.doc->gstate.Reset();
  OptimizeImage(pdf.doc, images[0], true);
  EXPECT_EQ(filter(), original) << "decided only at the end of the walk";
  RecompressOfferedImages(pdf.doc);
  EXPECT_EQ(filter(), "DCTDecode");
  const int length = images[0].DictGetInt(Atom(N_Length), 0);
  // Quality 10 would give a much shorter stream than 85, so an unchanged length shows that the
  // second offer did not lead to another encoding.
  pdf.doc->options.colorImages.quality = 10;
  OptimizeImage(pdf.doc, images[0], true);
  RecompressOfferedImages(pdf.doc);
  EXPECT_EQ(images[0].DictGetInt(Atom(N_Length), 0), length);
}

// Sizes that the data cannot hold leave the image as it is, fast.
TEST_F(RecompressorTest, HostileSizesLeaveTheImageAlone) {
  const std::string in = dir.File("hostile.pdf"), out = dir.File("out.pdf");
  MakeFixture("hostile " + ShellQuote(in));
  // Calls the driver directly, not through Offer, so only its return code is required here and not
  // a clean qpdf --check. The options ask for gray and for averaging to 10 dpi, so both requests
  // must be dropped for this image.
  ASSERT_EQ(offerdriver::OfferAndWrite(in, out, {"ImagesToGray", "GrayImages:Average:10"}), 0);
  // QDF form without object streams leaves the dictionaries as plain text, so a string search can
  // find their entries.
  auto shown = testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " -").output;
  EXPECT_NE(shown.find("/Width 100000"), std::string::npos);
  EXPECT_NE(shown.find("0123456789"), std::string::npos);
}

}  // namespace
