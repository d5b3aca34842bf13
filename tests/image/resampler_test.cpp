// Linear and bicubic downscaling against ImageMagick's -filter Triangle and -filter Catrom
// -resize (the same pixel-centre convention), and palette images resampled by the nearest index.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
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

// Every output row of the pipeline, rows given in order through the horizontal stage into the
// vertical resampler.
Bytes Resample(IMAGEPIPE& pipe, const Bytes& source) {
  Bytes out;
  int64_t k = 0;
  for (int64_t j = 0; j < pipe.height; ++j) {
    pipe.StoreRow(j, pipe.Run(source.data() + j * pipe.SourceRowBytes()));
    for (const uint8_t* row; k < pipe.outHeight && (row = pipe.VerticalRow(k)); ++k)
      out.insert(out.end(), row, row + pipe.OutputRowBytes());
  }
  EXPECT_EQ(k, pipe.outHeight);
  return out;
}

TEST(Resampler, DownscalingMatchesImageMagick) {
  ZARVOL_REQUIRE_TOOL("convert");
  testsupport::TempDir dir;
  // Smooth areas, hard edges, text and fine lines, in gray and RGB.
  std::string draw =
      "from PIL import Image, ImageDraw\n"
      "import math\n"
      "w, h = 240, 180\n"
      "im = Image.new('RGB', (w, h))\n"
      "px = im.load()\n"
      "for y in range(h):\n"
      "  for x in range(w):\n"
      "    px[x, y] = (int(127 + 120 * math.sin(x / 9.0)), (x * y) % 256 // 2 + 60, int(255 * y / h))\n"
      "d = ImageDraw.Draw(im)\n"
      "d.rectangle((30, 30, 90, 100), fill=(250, 20, 30))\n"
      "d.ellipse((120, 40, 220, 160), outline=(0, 0, 0), width=4)\n"
      "for i in range(0, 240, 7): d.line((i, 150, i + 20, 179), fill=(255, 255, 255))\n"
      "d.text((20, 120), 'Zarvol resampling', fill=(10, 200, 10))\n"
      "im.save('" + dir.File("rgb.ppm") + "')\n"
      "im.convert('L').save('" + dir.File("gray.ppm") + "')\n";
  testsupport::WriteFileText(dir.File("draw.py"), draw);
  ASSERT_EQ(testsupport::Run(std::string(testsupport::kSystemPython) + " " + dir.File("draw.py")).status, 0);
  struct Case {
    const char* file;
    const char* space;
    int method;
    const char* filter;
    int factor;
  };
  const Case cases[] = {
      {"rgb.ppm", "/DeviceRGB", RESAMPLE_AVERAGE, "Triangle", 2}, {"rgb.ppm", "/DeviceRGB", RESAMPLE_AVERAGE, "Triangle", 3},
      {"rgb.ppm", "/DeviceRGB", RESAMPLE_BICUBIC, "Catrom", 2},   {"rgb.ppm", "/DeviceRGB", RESAMPLE_BICUBIC, "Catrom", 3},
      {"gray.ppm", "/DeviceGray", RESAMPLE_AVERAGE, "Triangle", 2}, {"gray.ppm", "/DeviceGray", RESAMPLE_BICUBIC, "Catrom", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.filter + " /" + std::to_string(c.factor));
    imagetest::PNMIMAGE source = imagetest::ReadPnm(dir.File(c.file));
    ASSERT_GT(source.width, 0);
    const int64_t w = source.width / c.factor, h = source.height / c.factor;
    std::string reference = dir.File("reference.pnm");
    ASSERT_EQ(testsupport::Run("convert " + dir.File(c.file) + " -filter " + c.filter + " -resize " +
                               std::to_string(w) + "x" + std::to_string(h) + "! " + reference).status, 0);
    imagetest::PNMIMAGE theirs = imagetest::ReadPnm(reference);
    ASSERT_EQ(theirs.width, w);
    ASSERT_EQ(theirs.channels, source.channels);

    IMAGEPIPE pipe;
    pipe.Setup(Parsed((std::string("<< /ColorSpace ") + c.space + " >>").c_str()), source.width, source.height,
               source.channels, 8);
    pipe.AddScaleRow(c.method, w);
    pipe.SetVertical(c.method, h, false);
    Bytes ours = Resample(pipe, source.samples);
    const double psnr = imagetest::Psnr(ours, theirs.samples);
    EXPECT_GE(psnr, 40.0);
    RecordProperty(std::string(c.filter) + std::to_string(c.factor) + c.space, std::to_string(psnr));
  }
}

TEST(Resampler, PaletteImagesKeepTheirIndexes) {
  // A 4-bit palette image of four indexes in blocks and noise, averaged and bicubic-resampled:
  // every output is one of the four, and it is the sample the nearest stepping picks.
  const int64_t w = 50, h = 30;
  const uint8_t used[4] = {1, 5, 9, 14};
  Bytes indexes(size_t(w * h));
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) indexes[size_t(y * w + x)] = used[(x / 3 + y / 4 + (x * y) % 3) % 4];
  Bytes packed;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; x += 2) packed.push_back(uint8_t(indexes[size_t(y * w + x)] << 4 | indexes[size_t(y * w + x + 1)]));
  for (int method : {RESAMPLE_AVERAGE, RESAMPLE_BICUBIC}) {
    SCOPED_TRACE(method);
    IMAGEPIPE pipe;
    pipe.Setup(Parsed("<< /ColorSpace [/Indexed /DeviceRGB 15 <00>] >>"), w, h, 1, 4);
    pipe.AddScaleRow(method, 17);
    pipe.SetVertical(method, 11, false);
    Bytes out = Resample(pipe, packed);
    ASSERT_EQ(out.size(), size_t(17 * 11));
    for (int64_t k = 0; k < 11; ++k) {
      for (int64_t x = 0; x < 17; ++x) {
        const uint8_t value = out[size_t(k * 17 + x)];
        EXPECT_TRUE(std::set<uint8_t>(used, used + 4).count(value)) << int(value);
        EXPECT_EQ(value, indexes[size_t(NearestSourceIndex(k, h, 11) * w + NearestSourceIndex(x, w, 17))]);
      }
    }
  }
}

}  // namespace
