// DCTDecode and DCTEncode against libjpeg-turbo's djpeg and cjpeg, ImageMagick and PIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/process_state.h"
#include "image/codec_test_support.h"
#include "image/dct_filter.h"
#include "image/image_limits.h"
#include "zarvol.h"

using codectest::MakePicture;
using codectest::PICTURE;
using codectest::ReadAll;
using codectest::ReadPnm;
using codectest::WritePnm;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

// Carries the outcome of one decode, so a test can compare a refusal and a success in the same
// way. After a throw, `samples` is still empty, because the assignment from ReadAll never
// completes, and `info` keeps its defaults unless GetImageInfo had already filled it.
struct Decoded {
  IMAGEINFO info;
  std::vector<uint8_t> samples;
  int code = 0;  // the thrown return code, 0 when none
};

// With `infoFirst` false the header is parsed on the first read instead of by GetImageInfo, and
// `info` stays at its defaults. Close runs only on success, while the delete runs on both paths.
// Only ZARVOL_RETURN_CODE is caught; another exception type would leave this helper and fail the
// test.
Decoded Decode(const std::vector<uint8_t>& jpeg, bool infoFirst = true) {
  Decoded d;
  DCTDecode* decoder = NewDCTDecode(codectest::MemoryCopy(jpeg));
  try {
    if (infoFirst) decoder->GetImageInfo(d.info);
    d.samples = ReadAll(decoder);
    decoder->Close();
  } catch (ZARVOL_RETURN_CODE code) {
    d.code = code;
  }
  delete decoder;
  return d;
}

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
// command is therefore recorded, but the caller carries on with whatever files exist.
std::string MustRun(const std::string& command) {
  testsupport::CommandResult r = testsupport::Run(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
  return r.output;
}

// A negative `rows` writes the whole picture; a smaller count than the height leaves Close to
// complete the image. The bytes are copied out only after Close, since the end of the JPEG is not
// there before it.
std::vector<uint8_t> Encode(const PICTURE& p, int quality, double dpi, int rows = -1) {
  PDFOSTREAM out;
  DCTEncode* encoder = NewDCTEncode(&out, p.width, p.height, p.channels, quality, dpi);
  const size_t rowBytes = size_t(p.width) * size_t(p.channels);
  const int count = rows < 0 ? p.height : rows;
  for (int y = 0; y < count; ++y) encoder->Write(p.samples.data() + size_t(y) * rowBytes, int64_t(rowBytes));
  encoder->Close();
  delete encoder;
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

class DctFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZARVOL_REQUIRE_TOOL("djpeg");
    ZARVOL_REQUIRE_TOOL("cjpeg");
    ZARVOL_REQUIRE_TOOL("identify");
    // The budget is a setting that outlives a single decoder, and one test lowers it. Setting it
    // here and again in TearDown keeps the tests independent of their order.
    SetImageMemoryBudget(kImageMemoryBudget);
  }
  void TearDown() override { SetImageMemoryBudget(kImageMemoryBudget); }
  TempDir dir;
};

// Each JPEG decodes to the samples djpeg writes (the same library: no difference allowed).
TEST_F(DctFilterTest, DecodeEqualsDjpeg) {
  struct Case {
    const char* name;
    int channels;
    std::string make;  // shell command from in.pnm to out.jpg
  };
  const std::vector<Case> cases = {
      {"quality 90", 3, "cjpeg -quality 90 in.pnm > out.jpg"},
      {"progressive", 3, "cjpeg -progressive in.pnm > out.jpg"},
      {"gray", 1, "cjpeg -quality 60 in.pnm > out.jpg"},
      {"restart markers", 3, "cjpeg -restart 2 -optimize in.pnm > out.jpg"},
      {"4:4:4 arithmetic-free", 3, "cjpeg -sample 1x1 in.pnm > out.jpg"},
      {"ImageMagick 300 dpi", 3, "convert in.pnm -density 300 -units PixelsPerInch out.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither 173 nor 91 is a multiple of 8 or 16, so the right and bottom edges hold partly used
    // blocks, which the decoder has to crop exactly as djpeg does.
    WritePnm(dir.File("in.pnm"), MakePicture(173, 91, c.channels));
    MustRun("cd " + ShellQuote(dir.path()) + " && " + c.make);
    MustRun("djpeg -pnm " + ShellQuote(dir.File("out.jpg")) + " > " + ShellQuote(dir.File("ref.pnm")));
    PICTURE ref = ReadPnm(dir.File("ref.pnm"));
    std::vector<uint8_t> jpeg = ReadFileBytes(dir.File("out.jpg"));
    Decoded d = Decode(jpeg);
    ASSERT_EQ(d.code, 0);
    EXPECT_EQ(d.info.width, 173);
    EXPECT_EQ(d.info.height, 91);
    EXPECT_EQ(d.info.bitsPerComponent, 8);
    EXPECT_EQ(d.info.components, c.channels);
    EXPECT_TRUE(d.samples == ref.samples);
    // Garbage before the start of image is skipped; reading without GetImageInfo first is the same.
    std::vector<uint8_t> garbage = {'x', 0xFF, 0x00, 0xFF, 0xD9, 0xFF};
    // The junk holds FF 00 and FF D9, which look like markers but do not start an image. Its last
    // byte is FF, so the real start reads FF FF D8: a search that consumed bytes in pairs after
    // each FF would step over it.
    garbage.insert(garbage.end(), jpeg.begin(), jpeg.end());
    Decoded g = Decode(garbage, false);
    ASSERT_EQ(g.code, 0);
    EXPECT_TRUE(g.samples == ref.samples);
  }
}

// Adobe CMYK JPEGs (APP14 transform 2, YCCK) come out as CMYK; PIL reads them inverted.
TEST_F(DctFilterTest, AdobeCmykDecodesAsPilReadsIt) {
  WritePnm(dir.File("in.pnm"), MakePicture(64, 40, 3));
  MustRun("convert " + ShellQuote(dir.File("in.pnm")) + " -colorspace CMYK " + ShellQuote(dir.File("c.jpg")));
  std::vector<uint8_t> jpeg = ReadFileBytes(dir.File("c.jpg"));
  // Makes sure that the converter really wrote the Adobe marker; without it the test would pass or
  // fail on a different colour path.
  ASSERT_NE(std::string(jpeg.begin(), jpeg.end()).find("Adobe"), std::string::npos);
  Decoded d = Decode(jpeg);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.info.components, 4);
  MustRun(std::string(testsupport::kSystemPython) +
          " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); assert im.mode == 'CMYK'; "
          "open(sys.argv[2], 'wb').write(im.tobytes())\" " + ShellQuote(dir.File("c.jpg")) + " " +
          ShellQuote(dir.File("pil.raw")));
  std::vector<uint8_t> pil = ReadFileBytes(dir.File("pil.raw"));
  ASSERT_EQ(pil.size(), d.samples.size());
  size_t differing = 0;
  // Ink values run the opposite way in the two outputs: a PIL byte of 255 must meet a decoded 0,
  // and 200 must meet 55. Counting the mismatches gives one figure instead of thousands of
  // failures.
  for (size_t i = 0; i < pil.size(); ++i) differing += pil[i] != uint8_t(255 - d.samples[i]);
  EXPECT_EQ(differing, 0u);
}

// RGB data under an Adobe marker with transform 0 stays RGB even when a JFIF marker says YCbCr.
TEST_F(DctFilterTest, AdobeNoTransformWinsOverJfif) {
  WritePnm(dir.File("in.pnm"), MakePicture(48, 32, 3));
  MustRun("cjpeg -rgb " + ShellQuote(dir.File("in.pnm")) + " > " + ShellQuote(dir.File("rgb.jpg")));
  MustRun("djpeg -pnm " + ShellQuote(dir.File("rgb.jpg")) + " > " + ShellQuote(dir.File("ref.pnm")));
  std::vector<uint8_t> jpeg = ReadFileBytes(dir.File("rgb.jpg"));
  ASSERT_NE(std::string(jpeg.begin(), jpeg.end()).find("Adobe"), std::string::npos);
  const uint8_t jfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  // Goes in at offset 2, directly behind the two-byte start of image, where JFIF requires its
  // segment. The length field 0x0010 counts itself and 14 bytes of payload, so with the marker the
  // array has 18 bytes. The reference picture was made before this insertion.
  jpeg.insert(jpeg.begin() + 2, jfif, jfif + sizeof jfif);
  Decoded d = Decode(jpeg);
  ASSERT_EQ(d.code, 0);
  EXPECT_TRUE(d.samples == ReadPnm(dir.File("ref.pnm")).samples);
}

// The resolution from the JFIF density, read without consuming a scanline.
TEST_F(DctFilterTest, ImageInfoResolution) {
  struct Case {
    int unit;
    int x, y;
    double dpiX, dpiY;
  };
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 * 2.54 = 299.72. A zero density,
  // unit 0 (aspect ratio only) and the undefined unit 3 fall back to 96. The 150 by 75 row shows
  // that the two axes are not mixed up.
  const std::vector<Case> cases = {
      {1, 300, 300, 300, 300}, {2, 118, 118, 299.72, 299.72}, {1, 0, 0, 96, 96},
      {0, 72, 72, 96, 96},     {1, 150, 75, 150, 75},         {3, 300, 300, 96, 96},
  };
  WritePnm(dir.File("in.pnm"), MakePicture(16, 8, 1));
  MustRun("cjpeg " + ShellQuote(dir.File("in.pnm")) + " > " + ShellQuote(dir.File("g.jpg")));
  std::vector<uint8_t> base = ReadFileBytes(dir.File("g.jpg"));
  // Confirms the layout that the fixed offsets below depend on: identifier at 6, unit at 13,
  // horizontal density at 14 and vertical density at 16.
  ASSERT_EQ(std::string(base.begin() + 6, base.begin() + 10), "JFIF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit * 100000 + c.x);
    std::vector<uint8_t> jpeg = base;
    jpeg[13] = uint8_t(c.unit);
    // Densities are big-endian 16-bit numbers: 300 is stored as 1, 44.
    jpeg[14] = uint8_t(c.x >> 8), jpeg[15] = uint8_t(c.x);
    jpeg[16] = uint8_t(c.y >> 8), jpeg[17] = uint8_t(c.y);
    Decoded d = Decode(jpeg);
    ASSERT_EQ(d.code, 0);
    EXPECT_NEAR(d.info.xResolution, c.dpiX, 1e-9);
    EXPECT_NEAR(d.info.yResolution, c.dpiY, 1e-9);
    EXPECT_EQ(d.samples.size(), 16u * 8u);
  }
  // ImageMagick's own density of 118 dots per centimetre.
  MustRun("convert " + ShellQuote(dir.File("in.pnm")) + " -density 118 -units PixelsPerCentimeter " +
          ShellQuote(dir.File("cm.jpg")));
  Decoded cm = Decode(ReadFileBytes(dir.File("cm.jpg")));
  ASSERT_EQ(cm.code, 0);
  EXPECT_NEAR(cm.info.xResolution, 299.72, 1e-9);
}

// Damaged JPEGs: refusals end in IOERROR; data that ends early is completed to the full height.
TEST_F(DctFilterTest, DamagedJpegs) {
  WritePnm(dir.File("in.pnm"), MakePicture(80, 64, 3));
  MustRun("cjpeg -quality 80 " + ShellQuote(dir.File("in.pnm")) + " > " + ShellQuote(dir.File("a.jpg")));
  MustRun("cjpeg -progressive " + ShellQuote(dir.File("in.pnm")) + " > " + ShellQuote(dir.File("p.jpg")));
  const std::vector<uint8_t> good = ReadFileBytes(dir.File("a.jpg"));
  const std::vector<uint8_t> progressive = ReadFileBytes(dir.File("p.jpg"));
  // Starts behind the start of image, so a real match is never at 0 and 0 can mean "not found".
  // The final return is written as size_t because both returns of the lambda must deduce the same
  // type.
  auto findMarker = [](const std::vector<uint8_t>& j, uint8_t marker) {
    for (size_t i = 2; i + 1 < j.size(); ++i)
      if (j[i] == 0xFF && j[i + 1] == marker) return i;
    return size_t(0);
  };
  const size_t sof = findMarker(good, 0xC0);
  const size_t dht = findMarker(good, 0xC4);
  const size_t sos = findMarker(good, 0xDA);
  ASSERT_TRUE(sof && dht && sos);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // The expected return code; 0 means that the decode succeeds and must deliver every row.
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, IOERROR});
  cases.push_back({"no start of image", std::vector<uint8_t>(500, 0x41), IOERROR});
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + long(dht)), IOERROR});
  std::vector<uint8_t> zeroWidth = good;
  // After the frame marker come two length bytes, one for precision, two for height and then two
  // for width, at offsets 7 and 8.
  zeroWidth[sof + 7] = zeroWidth[sof + 8] = 0;
  cases.push_back({"zero width", zeroWidth, IOERROR});
  std::vector<uint8_t> twelveBit = good;
  // Baseline frames allow only 8-bit samples, so the marker becomes C1, extended sequential, for
  // which a precision of 12 is legal. The refusal then comes from the sample depth and not from a
  // contradictory header.
  twelveBit[sof + 1] = 0xC1;
  twelveBit[sof + 4] = 12;
  cases.push_back({"12-bit samples", twelveBit, IOERROR});
  std::vector<uint8_t> badTable = good;
  // The 16 code-length counts follow the marker, the length and the table id, at offsets 5 to 20.
  // Setting each to 255 claims 4080 codes, where a table can hold at most 256.
  for (size_t i = dht + 5; i < dht + 21; ++i) badTable[i] = 0xFF;
  cases.push_back({"impossible Huffman table", badTable, IOERROR});
  cases.push_back({"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + long(sos + 200)), 0});
  // Cut inside a marker segment of a later scan: djpeg refuses it too.
  cases.push_back({"progressive cut in a marker", std::vector<uint8_t>(progressive.begin(), progressive.begin() + long(progressive.size() / 2)), IOERROR});
  // Each match overwrites the previous one, leaving the final scan. A scan header takes at most 16
  // bytes, marker included, for four components, so the cut 20 bytes on lies in the coded data and
  // not in a marker segment.
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
  cases.push_back({"progressive cut in the last scan", std::vector<uint8_t>(progressive.begin(), progressive.begin() + long(lastScan + 20)), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.code, c.code);
    if (!c.code) {
      EXPECT_EQ(d.samples.size(), 80u * 64u * 3u);
    }
  }
}

// A failing source chain reaches the caller as its own code, through libjpeg unharmed.
TEST_F(DctFilterTest, SourceFailurePassesThrough) {
  // Serves the first half of the JPEG on the first Fill and throws on the second, so the failure
  // arrives while libjpeg is in the middle of its work. LIMITCHECK is chosen apart from IOERROR,
  // the code of the decoder's own refusals, so a replaced code would show.
  class FailingSource : public FILTER {
   public:
    explicit FailingSource(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    void Fill() override {
      if (served) Throw(LIMITCHECK);
      served = 1;
      // The buffer pointers refer into `data`, which must not be resized while the filter is being
      // read.
      start = get = data.data();
      put = end = data.data() + data.size() / 2;
    }
    std::vector<uint8_t> data;
    int served = 0;
  };
  WritePnm(dir.File("in.pnm"), MakePicture(64, 64, 3));
  MustRun("cjpeg " + ShellQuote(dir.File("in.pnm")) + " > " + ShellQuote(dir.File("a.jpg")));
  FILTER* decoder = NewDCTDecode(new FailingSource(ReadFileBytes(dir.File("a.jpg"))));
  int code = 0;
  try {
    ReadAll(decoder);
  } catch (ZARVOL_RETURN_CODE c) {
    code = c;
  }
  EXPECT_EQ(code, LIMITCHECK);
  // Close is called outside the try block, so it must not throw even though the decode was
  // abandoned halfway.
  decoder->Close();
  delete decoder;
}

// A 24-megapixel progressive JPEG needs about 72 MB of coefficients: it decodes within the
// budget, and a budget below what it needs refuses it with IOERROR.
TEST_F(DctFilterTest, LargeProgressiveWithinBudget) {
  WritePnm(dir.File("big.pnm"), MakePicture(6000, 4000, 3));
  MustRun("cjpeg -progressive -quality 85 " + ShellQuote(dir.File("big.pnm")) + " > " + ShellQuote(dir.File("big.jpg")));
  MustRun("djpeg -pnm " + ShellQuote(dir.File("big.jpg")) + " > " + ShellQuote(dir.File("ref.pnm")));
  std::vector<uint8_t> jpeg = ReadFileBytes(dir.File("big.jpg"));
  Decoded d = Decode(jpeg);
  ASSERT_EQ(d.code, 0);
  EXPECT_TRUE(d.samples == ReadPnm(dir.File("ref.pnm")).samples);
  // With chroma halved both ways there are 1.5 coefficients a pixel of 2 bytes each: 24,000,000 *
  // 3 = 72,000,000 bytes. The new limit is 67,108,864, just below that. TearDown puts the normal
  // budget back.
  SetImageMemoryBudget(int64_t(64) << 20);
  EXPECT_EQ(Decode(jpeg).code, IOERROR);
}

// Encoding: quality as ImageMagick estimates it, PSNR, colour spaces, density and short input.
TEST_F(DctFilterTest, EncodeCheckedByIndependentTools) {
  ZARVOL_REQUIRE_TOOL("compare");
  struct Case {
    const char* name;
    int channels;
    int quality;
    double dpi;
    int expectQuality;
    const char* colorspace;
    double minPsnr;
  };
  // Quality is clamped at 100 from above, and a negative value is expected to give 50. The
  // resolution 299.6 tests rounding, and 0 stands for no resolution to check.
  const std::vector<Case> cases = {
      {"RGB 75", 3, 75, 299.6, 75, "sRGB", 30},
      {"gray 75", 1, 75, 0, 75, "Gray", 30},
      {"CMYK 75", 4, 75, 72, 75, "CMYK", 30},
      {"above 100", 3, 150, 0, 100, "sRGB", 40},
      {"negative", 3, -5, 0, 50, "sRGB", 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PICTURE source = MakePicture(200, 120, c.channels);
    std::vector<uint8_t> jpeg = Encode(source, c.quality, c.dpi);
    testsupport::WriteFileBytes(dir.File("e.jpg"), jpeg);
    std::string info = MustRun("identify -format '%Q %[colorspace] %x %U' " + ShellQuote(dir.File("e.jpg")));
    // The quality is printed first, so stoi reads it and stops at the following space. The
    // tolerance of 1 allows for its being an estimate from the quantization tables.
    EXPECT_NEAR(std::stoi(info), c.expectQuality, 1) << info;
    EXPECT_NE(info.find(c.colorspace), std::string::npos) << info;
    // Only the "RGB 75" row gets here, and its 299.6 has to read back as 300.
    if (c.dpi > 0 && c.channels != 4) {
      EXPECT_NE(info.find(" 300 PixelsPerInch"), std::string::npos) << info;
    }
    // djpeg decodes it without a warning.
    testsupport::CommandResult dj = testsupport::Run("djpeg -pnm " + ShellQuote(dir.File("e.jpg")) + " 2>&1 >/dev/null");
    EXPECT_EQ(dj.status, 0);
    // The redirections are applied from left to right, so the captured text is the error stream
    // alone, while the picture goes to /dev/null.
    EXPECT_EQ(dj.output, "");
    // The CMYK row is measured on a round trip through DCTDecode instead of through a PNM file. An
    // inversion on only one of the two sides would push the PSNR far below the limit.
    if (c.channels == 4) {
      Decoded back = Decode(jpeg);
      ASSERT_EQ(back.code, 0);
      EXPECT_GE(codectest::Psnr(source.samples, back.samples), c.minPsnr);
      continue;
    }
    WritePnm(dir.File("src.pnm"), source);
    testsupport::CommandResult psnr =
        testsupport::Run("compare -metric PSNR " + ShellQuote(dir.File("src.pnm")) + " " + ShellQuote(dir.File("e.jpg")) + " null: 2>&1");
    // compare exits with a non-zero status when the images differ at all, as lossy ones do, so its
    // status is not checked. It prints the metric on the error stream, which is why that stream is
    // captured.
    EXPECT_GE(std::stod(psnr.output), c.minPsnr) << psnr.output;
  }
}

// Closing after fewer rows than the height repeats the last row to the full height.
TEST_F(DctFilterTest, ShortInputRepeatsLastRow) {
  PICTURE source = MakePicture(64, 48, 1);
  // Builds by hand what the encoder should produce: rows 20 to 47 become copies of row 19, the
  // last one written when `rows` is 20. Both encodings must then decode to identical samples.
  for (int y = 20; y < 48; ++y)
    for (int x = 0; x < 64; ++x) source.samples[size_t(y) * 64 + size_t(x)] = source.samples[19 * 64 + size_t(x)];
  testsupport::WriteFileBytes(dir.File("short.jpg"), Encode(source, 100, 0, 20));
  testsupport::WriteFileBytes(dir.File("full.jpg"), Encode(source, 100, 0));
  MustRun("djpeg -pnm " + ShellQuote(dir.File("short.jpg")) + " > " + ShellQuote(dir.File("short.pnm")));
  MustRun("djpeg -pnm " + ShellQuote(dir.File("full.jpg")) + " > " + ShellQuote(dir.File("full.pnm")));
  PICTURE shortOne = ReadPnm(dir.File("short.pnm"));
  EXPECT_EQ(shortOne.height, 48);
  EXPECT_TRUE(shortOne.samples == ReadPnm(dir.File("full.pnm")).samples);
}

// Parameters libjpeg refuses end in the filter's codes, never inside libjpeg.
TEST_F(DctFilterTest, RefusedEncoderParameters) {
  struct Case {
    int width, height, components;
  };
  // 70000 exceeds the 16-bit size fields of a JPEG frame, whose maximum is 65535. The others have
  // no rows or a component count outside the 1, 3 and 4 used for gray, RGB and CMYK.
  for (const Case& c : std::vector<Case>{{70000, 10, 3}, {10, 0, 1}, {10, 10, 2}, {10, 10, 5}}) {
    SCOPED_TRACE(c.width * 1000 + c.components);
    PDFOSTREAM out;
    int code = 0;
    try {
      // If the parameters were accepted, the encoder would be deleted at once and `code` would
      // stay 0, failing the check below.
      delete NewDCTEncode(&out, c.width, c.height, c.components, 75, 0);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, RANGECHECK);
    EXPECT_EQ(out.Size(), 0);
  }
}

}  // namespace

namespace {

// The log hook is a plain function pointer and cannot carry state, so the captured text has to
// live in a global that the test clears first.
std::string g_logged;
int CaptureLog(const char* text) {
  g_logged += text;
  return 0;
}

// libjpeg's messages reach the host log in the filter's own format.
TEST_F(DctFilterTest, MessagesGoToTheLog) {
  int (*saved)(const char*) = g_hooks.log;
  g_hooks.log = CaptureLog;
  g_logged.clear();
  // A start of image and a frame header whose length of 2 covers only the length field itself,
  // leaving no room for precision, size or components. Decode catches the resulting return code,
  // so the line restoring the hook is reached.
  Decoded d = Decode(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02});
  g_hooks.log = saved;
  EXPECT_EQ(d.code, IOERROR);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(g_logged.rfind("% DCTDecode error: ", 0), 0u) << g_logged;
  EXPECT_EQ(g_logged.back(), '\n');
}

}  // namespace
