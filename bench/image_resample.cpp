// Decoding and resampling a 300 dpi A4 RGB image (2480 x 3508, Flate) to 150 dpi, linear and
// bicubic, against ImageMagick's convert -resize of the same image as a PNG, in one run. Ours
// reads the image XObject of a PDF through OpenImageData and the row pipeline; convert reads the
// PNG and writes PPM to /dev/null.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "image/image_decoder.h"
#include "image/row_pipeline.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

namespace {

// The PDF, the PNG and the pipeline all take their size from here. Both numbers are even, so half
// size is exactly 1240 x 1754, and both fit the two low bytes that WritePng fills in its header.
const int kWidth = 2480, kHeight = 3508;

// A photograph-like page: smooth gradients with texture and some hard edges.
std::vector<uint8_t> MakeImage() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  uint32_t noise = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
      // The sine gives 27 to 227 and the top four noise bits add 0 to 15, so the sum stays within
      // 27 to 242 and needs no clamping.
      p[0] = uint8_t(127 + 100 * std::sin(x / 40.0) + (noise >> 28));
      // The ramp wraps at 256, which makes a hard edge: at y = 0 the value is 255 at x = 767 and 0
      // at x = 768.
      p[1] = uint8_t((x / 3 + y / 5) % 256);
      // Squares of 200 pixels alternate between 30 and 230, beginning with 30 at the top left.
      p[2] = uint8_t(((x / 200 + y / 200) % 2) ? 230 : 30);
    }
  }
  return rgb;
}

// Returns a zlib stream, the form that both PNG's IDAT and PDF's FlateDecode expect. compressBound
// gives the worst-case size, so the buffer cannot be too small; compress2 then replaces bound with
// the real length, to which the vector is cut.
std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
  uLongf bound = compressBound(uLong(size));
  std::vector<uint8_t> out(bound);
  compress2(out.data(), &bound, data, uLong(size), 6);
  out.resize(bound);
  return out;
}

// Writes length, type, body and CRC, with numbers high byte first: a body of 65536 bytes has the
// length 00 01 00 00. The length covers the body alone, while the CRC covers type and body.
void PutChunk(FILE* f, const char* type, const std::vector<uint8_t>& body) {
  uint8_t length[4] = {uint8_t(body.size() >> 24), uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
  fwrite(length, 1, 4, f);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!body.empty()) crc = crc32(crc, body.data(), uInt(body.size()));  // a null buffer restarts the CRC
  fwrite(type, 1, 4, f);
  fwrite(body.data(), 1, body.size(), f);
  uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  fwrite(c, 1, 4, f);
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> raw;
  raw.reserve(rgb.size() + kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // Each PNG row starts with a filter byte, and 0 means unfiltered. That is why kHeight extra
    // bytes are reserved above.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + int64_t(y) * kWidth * 3, rgb.begin() + int64_t(y + 1) * kWidth * 3);
  }
  FILE* f = fopen(path.c_str(), "wb");
  fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  // Width 2480 is stored as 0, 0, 9, 176, since 9 * 256 + 176 = 2480. After the height come 8 bits
  // per sample, colour type 2 (RGB), and zeros for compression, filter and no interlacing.
  std::vector<uint8_t> header = {0, 0, uint8_t(kWidth >> 8), uint8_t(kWidth), 0, 0, uint8_t(kHeight >> 8), uint8_t(kHeight), 8, 2, 0, 0, 0};
  PutChunk(f, "IHDR", header);
  // libpng's readers refuse very large chunks: the data goes in IDAT chunks of 64 KiB.
  std::vector<uint8_t> z = Deflate(raw.data(), raw.size());
  for (size_t at = 0; at < z.size(); at += 65536)
    PutChunk(f, "IDAT", std::vector<uint8_t>(z.begin() + int64_t(at), z.begin() + int64_t(std::min(z.size(), at + 65536))));
  PutChunk(f, "IEND", {});
  fclose(f);
}

void WritePdf(const std::string& path, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> data = Deflate(rgb.data(), rgb.size());
  // Entry i becomes object i + 1. The image must stay last, because the loop below appends its
  // binary data when i is 4, and OursOnce asks for object 5 by number.
  std::string objects[5] = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length 31 >>\nstream\nq 595 0 0 842 0 0 cm /Im0 Do Q\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " + std::to_string(kHeight) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(data.size()) +
          " >>\nstream\n"};
  FILE* f = fopen(path.c_str(), "wb");
  long offsets[5];
  fputs("%PDF-1.4\n", f);
  for (int i = 0; i < 5; ++i) {
    // The offset is taken before the object's first byte is written, since the cross-reference
    // table must point at "n 0 obj" itself.
    offsets[i] = ftell(f);
    fprintf(f, "%d 0 obj\n%s", i + 1, objects[i].c_str());
    if (i == 4) {
      fwrite(data.data(), 1, data.size(), f);
      fputs("\nendstream", f);
    }
    fputs("\nendobj\n", f);
  }
  long xref = ftell(f);
  // Entries are exactly 20 bytes long, which is why a space stands before each newline. The count
  // 6 is the free entry 0 plus the five objects.
  fputs("xref\n0 6\n0000000000 65535 f \n", f);
  for (long offset : offsets) fprintf(f, "%010ld 00000 n \n", offset);
  fprintf(f, "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", xref);
  fclose(f);
}

// Opens the document, decodes its image and resamples it to half size; returns a checksum.
uint64_t OursOnce(const std::string& pdf, int method) {
  PDFDOC* doc = PDFDOC::OpenFile(FILTER::OpenRead(pdf.c_str()), nullptr, 0xDF);
  PDFOBJ image;
  image.SetRef(5, 0, doc);
  FILTER* data = nullptr;
  if (OpenImageData(image, &data) != IMAGEDATA_OPEN) std::exit(1);
  IMAGEPIPE pipe;
  pipe.Setup(image, kWidth, kHeight, 3, 8);
  pipe.AddScaleRow(method, kWidth / 2);
  pipe.SetVertical(method, kHeight / 2, false);
  uint64_t sum = 0;
  int64_t k = 0;
  for (int64_t j = 0; j < kHeight; ++j) {
    data->Read(pipe.SourceRow(), pipe.SourceRowBytes());
    // Each source row is narrowed before it is stored for the vertical step, so that step works on
    // rows of half width.
    pipe.StoreRow(j, pipe.Run(pipe.SourceRow()));
    // Takes all the output rows that are ready after this source row. A null row ends the inner
    // loop with k unchanged, so the same output row is asked for again after the next source row.
    // One byte of each row goes into the sum, which makes use of the result at little cost.
    for (const uint8_t* row; k < kHeight / 2 && (row = pipe.VerticalRow(k)); ++k) sum += row[k % pipe.OutputRowBytes()];
  }
  // The decoder was opened from an object of this document, so it is closed before the document is
  // deleted.
  CloseAndDeleteFilter(&data);
  PDFDOC::Delete(doc);
  return sum;
}

}  // namespace

int main() {
  const std::string pdf = "/tmp/zarvol_bench_a4.pdf", png = "/tmp/zarvol_bench_a4.png";
  std::vector<uint8_t> rgb = MakeImage();
  WritePdf(pdf, rgb);
  WritePng(png, rgb);
  struct Method {
    int method;
    const char* filter;
  };
  const Method methods[] = {{RESAMPLE_AVERAGE, "Triangle"}, {RESAMPLE_BICUBIC, "Catrom"}};
  for (const Method& m : methods) {
    uint64_t checksum = 0;
    double ours = BestSeconds(3, [&] { checksum = OursOnce(pdf, m.method); });
    // The exclamation mark makes convert use exactly this size instead of fitting the aspect
    // ratio, so both sides produce 1240 x 1754 pixels.
    double theirs = CommandSeconds(3, "convert " + png + " -filter " + m.filter + " -resize " +
                                          std::to_string(kWidth / 2) + "x" + std::to_string(kHeight / 2) +
                                          "! ppm:- > /dev/null");
    // The ratio is convert's time over ours, so a figure above 1 means ours is faster.
    std::printf("A4 300 dpi RGB to 150 dpi, %-8s  zarvol %.3f s  convert %.3f s  ratio %.2f  (checksum %llu)\n",
                m.filter, ours, theirs, theirs / ours, static_cast<unsigned long long>(checksum));
  }
  std::remove(pdf.c_str());
  std::remove(png.c_str());
  return 0;
}
