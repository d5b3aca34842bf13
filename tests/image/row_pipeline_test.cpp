// IMAGEPIPE: the stage table (each stage builder over one row), the vertical window, the
// nearest-sample stepping, a 16-bit RGB image from img2pdf taken to bilevel with subsampling
// through four stages, and hostile sizes ending in codes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "image/color_cache.h"
#include "image/image_decoder.h"
#include "image/image_state.h"
#include "image/row_pipeline.h"
#include "image_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

PDFOBJ Parsed(const char* text) {
  OPSTACK::Clear();
  PDFDOC doc;
  doc.ParseText(text);
  PDFOBJ value;
  OPSTACK::PopInto(value);
  return value;
}

struct StageCase {
  const char* what;
  const char* image;
  int width, components, bits;
  std::function<void(IMAGEPIPE&)> build;
  Bytes input;
  Bytes expected;
  int stages;
};

TEST(RowPipeline, StageTable) {
  const char* gray = "<< /ColorSpace /DeviceGray >>";
  const char* palette = "<< /ColorSpace [/Indexed /DeviceRGB 15 <00>] >>";
  auto expand = [](IMAGEPIPE& p) { p.AddDepthExpand(); };
  auto decode = [](IMAGEPIPE& p) { p.AddDecodeLookup(); };
  auto scale = [](int method, int width) { return [=](IMAGEPIPE& p) { p.AddScaleRow(method, width); }; };
  const StageCase cases[] = {
      {"1-bit 0xA5", gray, 8, 1, 1, expand, {0xA5}, {255, 0, 255, 0, 0, 255, 0, 255}, 1},
      {"4-bit 7 and 15", gray, 2, 1, 4, expand, {0x7F}, {119, 255}, 1},
      {"2-bit 2 1 3 0", gray, 4, 1, 2, expand, {0x9C}, {170, 85, 255, 0}, 1},
      {"16-bit high bytes", gray, 2, 1, 16, expand, {0x12, 0x34, 0xAB, 0xCD}, {0x12, 0xAB}, 1},
      {"/Decode [1 0]", "<< /ColorSpace /DeviceGray /Decode [1 0] >>", 4, 1, 8, decode, {0, 1, 200, 255},
       {255, 254, 55, 0}, 1},
      {"/Decode [0 1] adds nothing", "<< /ColorSpace /DeviceGray /Decode [0 1.0] >>", 2, 1, 8, decode, {3, 4}, {3, 4}, 0},
      {"threshold", gray, 4, 1, 8, [](IMAGEPIPE& p) { p.AddThreshold(); }, {127, 128, 255, 0}, {0x60}, 1},
      // Lab samples map from the space's /Range onto Little CMS's a and b encoding (-128..127).
      {"Lab default ranges", "<< /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>] >>", 1, 3, 8, decode,
       {255, 0, 255}, {255, 28, 228}, 1},
      {"Lab /Decode of the encoding", "<< /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] /Range [-128 127 -128 127] >>] >>",
       1, 3, 8, decode, {10, 20, 30}, {10, 20, 30}, 0},
      {"palette indexes keep their values", palette, 2, 1, 4, expand, {0x7F}, {7, 15}, 1},
      {"palette /Decode [15 0]", "<< /ColorSpace [/Indexed /DeviceRGB 15 <00>] /Decode [15 0] >>", 2, 1, 4, decode,
       {0x7F}, {8, 0}, 2},
      {"image mask /Decode [1 0]", "<< /ImageMask true /Decode [1 0] >>", 4, 1, 1, decode, {0xA0}, {0, 255, 0, 255}, 2},
      {"linear halving", gray, 4, 1, 8, scale(RESAMPLE_AVERAGE, 2), {0, 100, 200, 50}, {71, 121}, 1},
      {"linear to width 0 is width 1", gray, 4, 1, 8, scale(RESAMPLE_AVERAGE, 0), {0, 100, 200, 50}, {98}, 1},
      {"bicubic at s = 1 copies", gray, 4, 1, 8, scale(RESAMPLE_BICUBIC, 4), {9, 200, 3, 77}, {9, 200, 3, 77}, 1},
      {"linear at s = 1 copies RGB", "<< /ColorSpace /DeviceRGB >>", 2, 3, 8, scale(RESAMPLE_AVERAGE, 2),
       {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 1},
      {"nearest on packed bits", gray, 8, 1, 1, scale(RESAMPLE_SUBSAMPLE, 4), {0xB2}, {0x40}, 1},
      {"nearest on RGB bytes", "<< /ColorSpace /DeviceRGB >>", 4, 3, 8, scale(RESAMPLE_SUBSAMPLE, 2),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {4, 5, 6, 10, 11, 12}, 1},
      {"nearest at 4 bits expands first", gray, 4, 1, 4, scale(RESAMPLE_SUBSAMPLE, 2), {0x12, 0x34}, {34, 68}, 2},
      {"palettes are averaged by the nearest index", palette, 4, 1, 8, scale(RESAMPLE_AVERAGE, 2), {1, 2, 3, 4}, {2, 4}, 1},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.what);
    IMAGEPIPE pipe;
    pipe.Setup(Parsed(c.image), c.width, 1, c.components, c.bits);
    c.build(pipe);
    EXPECT_EQ(pipe.StageCount(), c.stages);
    Bytes row = c.input;
    row.resize(size_t(pipe.SourceRowBytes()) + 8);
    const uint8_t* out = pipe.Run(row.data());
    EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected);
    EXPECT_EQ(pipe.RowBytes(), int64_t(c.expected.size()));
  }
}

TEST(RowPipeline, VerticalWindowAnswersOnceItsRowsAreRead) {
  // Column 0, 100, 200, 50 halved: rows 71 and 121, as the horizontal case.
  for (int method : {RESAMPLE_AVERAGE, RESAMPLE_BICUBIC}) {
    SCOPED_TRACE(method);
    IMAGEPIPE pipe;
    pipe.Setup(Parsed("<< /ColorSpace /DeviceGray >>"), 1, 4, 1, 8);
    pipe.SetVertical(method, 2, false);
    const uint8_t column[4] = {0, 100, 200, 50};
    std::vector<int> delivered;
    int64_t k = 0;
    for (int64_t j = 0; j < 4; ++j) {
      pipe.StoreRow(j, &column[j]);
      while (k < 2) {
        const uint8_t* row = pipe.VerticalRow(k);
        if (!row) break;
        delivered.push_back(row[0]);
        ++k;
      }
      if (j == 0) {
        EXPECT_TRUE(delivered.empty()) << "row 0 needs source rows up to 2 (linear) or 3 (bicubic)";
      }
    }
    ASSERT_EQ(delivered.size(), 2u);
    if (method == RESAMPLE_AVERAGE) {
      EXPECT_EQ(delivered, (std::vector<int>{71, 121}));
    }
  }
  // Equal heights copy; a bilevel output thresholds each delivered row.
  IMAGEPIPE pipe;
  pipe.Setup(Parsed("<< /ColorSpace /DeviceGray >>"), 2, 3, 1, 8);
  pipe.SetVertical(RESAMPLE_BICUBIC, 3, true);
  const uint8_t rows[3][2] = {{10, 200}, {130, 127}, {255, 0}};
  const uint8_t bits[3] = {0x40, 0x80, 0x80};
  int64_t k = 0;
  for (int64_t j = 0; j < 3; ++j) {
    pipe.StoreRow(j, rows[j]);
    for (const uint8_t* row; k < 3 && (row = pipe.VerticalRow(k)); ++k) EXPECT_EQ(row[0], bits[k]) << k;
  }
  EXPECT_EQ(k, 3);
}

TEST(RowPipeline, GrayTablesAddUpToTheirIndex) {
  InitGrayTables();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(grayTableR[i] + grayTableG[i] + grayTableB[i], i);
    EXPECT_EQ(grayTableG[i], int(i * 0.59 + 0.295));
    EXPECT_EQ(grayTableR[i], int(i * 0.3 + 0.15));
  }
}

TEST(RowPipeline, NearestSteppingIsTheFormula) {
  for (int64_t n = 1; n <= 60; ++n) {
    for (int64_t m = 1; m <= 60; ++m) {
      NEARESTSTEP step;
      step.Start(n, m);
      for (int64_t x = 0; x < m; ++x, step.Next()) ASSERT_EQ(step.index, (2 * x + 1) * n / (2 * m)) << n << " " << m;
      if (m > n) continue;
      IMAGEPIPE pipe;
      pipe.Setup(Parsed("<< >>"), 1, n, 1, 8);
      pipe.SetVertical(RESAMPLE_SUBSAMPLE, m, false);
      int64_t taken = 0;
      for (int64_t j = 0; j < n; ++j) taken += pipe.TakeRow(j);
      ASSERT_EQ(taken, m) << n << " " << m;
    }
  }
}

TEST(RowPipeline, HostileSizesEndInCodes) {
  struct Case {
    const char* what;
    int64_t width, height;
    int components, bits;
    int64_t budget;
    std::function<void(IMAGEPIPE&)> build;
    ZARVOL_RETURN_CODE code;
  };
  auto none = [](IMAGEPIPE&) {};
  const Case cases[] = {
      {"zero width", 0, 5, 1, 8, kImageMemoryBudget, none, RANGECHECK},
      {"negative height", 5, -1, 1, 8, kImageMemoryBudget, none, RANGECHECK},
      {"depth 3", 5, 5, 1, 3, kImageMemoryBudget, none, RANGECHECK},
      {"33 components", 5, 5, 33, 8, kImageMemoryBudget, none, RANGECHECK},
      {"a row of 64 GiB", int64_t(1) << 31, 1, 32, 8, kImageMemoryBudget, none, LIMITCHECK},
      {"a width past 2^40", (int64_t(1) << 40) + 1, 1, 1, 1, kImageMemoryBudget, none, LIMITCHECK},
      {"stages beyond a host budget", 1 << 20, 1, 3, 16, 8 << 20,
       [](IMAGEPIPE& p) {
         p.AddDepthExpand();
         p.AddScaleRow(RESAMPLE_BICUBIC, 1000);
       },
       LIMITCHECK},
      {"a vertical window of 2^31 rows", 4, int64_t(1) << 31, 1, 8, kImageMemoryBudget,
       [](IMAGEPIPE& p) { p.SetVertical(RESAMPLE_BICUBIC, 1, false); }, LIMITCHECK},
      {"a weight table of 2^31 columns", int64_t(1) << 29, 1, 1, 1, kImageMemoryBudget,
       [](IMAGEPIPE& p) { p.AddScaleRow(RESAMPLE_BICUBIC, int64_t(1) << 28); }, LIMITCHECK},
      {"five channels resampled", 8, 8, 5, 8, kImageMemoryBudget,
       [](IMAGEPIPE& p) { p.AddScaleRow(RESAMPLE_AVERAGE, 4); }, RANGECHECK},
      {"a row stored out of order", 8, 8, 1, 8, kImageMemoryBudget,
       [](IMAGEPIPE& p) {
         p.SetVertical(RESAMPLE_AVERAGE, 4, false);
         uint8_t row[8] = {};
         p.StoreRow(1, row);
       },
       RANGECHECK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IMAGEPIPE pipe;
    try {
      pipe.SetMemoryBudget(c.budget);
      pipe.Setup(Parsed("<< /ColorSpace /DeviceGray >>"), c.width, c.height, c.components, c.bits);
      c.build(pipe);
      ADD_FAILURE() << "no code";
    } catch (ZARVOL_RETURN_CODE code) {
      EXPECT_EQ(code, c.code);
    }
  }
}

// A 16-bit RGB PNG through img2pdf, taken to bilevel at half width and height: the high bytes,
// the colour transform to gray, the threshold and the nearest columns are four stages. The rows
// agree with a reference computed in Python (sRGB luminance encoded for the gamma 2.2 gray
// target, PIL picking the samples) but for pixels whose gray lies within 3 of the threshold.
TEST(RowPipeline, SixteenBitRgbToBilevelSubsampledInFourStages) {
  ZARVOL_REQUIRE_TOOL("img2pdf");
  testsupport::TempDir dir;
  std::string script =
      "import struct, zlib, sys\n"
      "from PIL import Image\n"
      "w, h = 161, 97\n"
      "def px(x, y): return ((x * 409 + y * 97) % 65536, (x * y * 31) % 65536, (y * 677) % 65536)\n"
      "raw = b''.join(b'\\0' + b''.join(struct.pack('>HHH', *px(x, y)) for x in range(w)) for y in range(h))\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 16, 2, 0, 0, 0)) + "
      "chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
      "open(sys.argv[1], 'wb').write(png)\n"
      "im = Image.frombytes('RGB', (w, h), bytes(v >> 8 for y in range(h) for x in range(w) for v in px(x, y)))\n"
      "lin = lambda v: v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4\n"
      "def gray(p):\n"
      "  y = 0.2126 * lin(p[0] / 255) + 0.7152 * lin(p[1] / 255) + 0.0722 * lin(p[2] / 255)\n"
      "  return int(round(255 * y ** (1 / 2.2)))\n"
      "W, H = w // 2, h // 2\n"
      "out = bytearray()\n"
      "for k in range(H):\n"
      "  y = (2 * k + 1) * h // (2 * H)\n"
      "  out += bytes(gray(im.getpixel(((2 * x + 1) * w // (2 * W), y))) for x in range(W))\n"
      "open(sys.argv[2], 'wb').write(out)\n";
  testsupport::WriteFileText(dir.File("make.py"), script);
  ASSERT_EQ(testsupport::Run(std::string(testsupport::kSystemPython) + " " + dir.File("make.py") + " " +
                             dir.File("in.png") + " " + dir.File("gray.raw")).status, 0);
  ASSERT_EQ(testsupport::Run("img2pdf -o " + dir.File("in.pdf") + " " + dir.File("in.png")).status, 0);
  Bytes reference = testsupport::ReadFileBytes(dir.File("gray.raw"));

  imagetest::OpenedPdf opened(dir.File("in.pdf"));
  ASSERT_NE(opened.doc, nullptr);
  std::vector<PDFOBJ> images = imagetest::ImageStreams(opened.doc);
  ASSERT_EQ(images.size(), 1u);
  PDFOBJ image = images[0];
  ASSERT_EQ(image.DictGetInt(Atom(N_BitsPerComponent), 0), 16);
  const int64_t w = image.DictGetInt(Atom(N_Width), 0), h = image.DictGetInt(Atom(N_Height), 0);
  const int64_t outW = w / 2, outH = h / 2;
  FILTER* data = nullptr;
  ASSERT_EQ(OpenImageData(image, &data), IMAGEDATA_OPEN);

  COLORSTATE& state = ImageState(opened.doc).imageColor;
  PDFOBJ rgb;
  rgb.SetName(Atom(N_DeviceRGB));
  ASSERT_NE(state.SetSpace(rgb), nullptr);
  IMAGEPIPE pipe;
  pipe.Setup(image, w, h, 3, 16);
  pipe.AddNarrow16To8();
  pipe.AddDepthExpand();
  pipe.AddDecodeLookup();
  ASSERT_TRUE(pipe.AddColorTransform(&state));
  pipe.AddThreshold();
  pipe.AddScaleRow(RESAMPLE_SUBSAMPLE, outW);
  pipe.SetVertical(RESAMPLE_SUBSAMPLE, outH, false);
  ASSERT_EQ(pipe.StageCount(), 4);
  EXPECT_EQ(pipe.OutputRowBytes(), (outW + 7) / 8);

  int64_t k = 0, compared = 0, differing = 0;
  for (int64_t j = 0; j < h; ++j) {
    ASSERT_EQ(data->Read(pipe.SourceRow(), pipe.SourceRowBytes()), pipe.SourceRowBytes());
    if (!pipe.TakeRow(j)) continue;
    const uint8_t* row = pipe.Run(pipe.SourceRow());
    for (int64_t x = 0; x < outW; ++x) {
      const int ours = (row[x >> 3] >> (7 - (x & 7))) & 1;
      const int gray = reference[size_t(k * outW + x)];
      if (std::abs(gray - 128) <= 3) continue;
      ++compared;
      differing += ours != (gray >= 128);
    }
    ++k;
  }
  CloseAndDeleteFilter(&data);
  EXPECT_EQ(k, outH);
  EXPECT_GT(compared, outW * outH * 9 / 10);
  EXPECT_EQ(differing, 0);
}

}  // namespace
