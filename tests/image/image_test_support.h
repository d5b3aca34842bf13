// Helpers of the image tests: documents made by independent tools, their image streams, PNM
// files and the comparison of rows with what PIL reads from a checker's output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/xref.h"
#include "image/image_decoder.h"
#include "image/row_pipeline.h"

namespace imagetest {

// A document opened from a file; deleted with the holder.
struct OpenedPdf {
  PDFDOC* doc = nullptr;
  explicit OpenedPdf(const std::string& path) {
    FILTER* input = FILTER::OpenRead(path.c_str());
    if (input) doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
  }
  ~OpenedPdf() {
    if (doc) PDFDOC::Delete(doc);
  }
  OpenedPdf(const OpenedPdf&) = delete;
  OpenedPdf& operator=(const OpenedPdf&) = delete;
};

// References to the image XObjects of the document, in object-number order (the order in which
// pdfimages meets them in the one-page files of these tests).
inline std::vector<PDFOBJ> ImageStreams(PDFDOC* doc) {
  std::vector<std::pair<int, PDFOBJ>> found;
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      const XREFENTRY& entry = section->entries[i];
      PDFOBJ value;
      value.SetRef(entry.objectNumber, static_cast<int32_t>(entry.generation), doc);
      PDFOBJ resolved = value;
      if (resolved.Deref() != OBJ_DICT || !resolved.IsStream()) continue;
      if (!PDFOBJ::IsName(resolved.DictGet(Atom(N_Subtype)), Atom(N_Image))) continue;
      found.push_back({entry.objectNumber, value});
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PDFOBJ> images;
  for (auto& item : found) images.push_back(item.second);
  return images;
}

// Every byte the chain gives, up to limit.
inline std::vector<uint8_t> ReadAll(FILTER* data, int64_t limit = int64_t(1) << 28) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  int64_t n;
  while ((n = data->Read(chunk, sizeof chunk)) > 0 && int64_t(bytes.size()) < limit) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// Writes 8-bit gray (channels 1) or RGB (3) samples as PGM or PPM, or 1-bit rows (channels 0,
// 1 = white as PDF has it) as PBM.
inline void WritePnm(const std::string& path, int64_t width, int64_t height, int channels,
                     const std::vector<uint8_t>& samples) {
  std::string header = (channels == 0 ? "P4\n" : channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) +
                       " " + std::to_string(height) + "\n" + (channels == 0 ? "" : "255\n");
  std::vector<uint8_t> bytes(header.begin(), header.end());
  if (channels == 0) {
    for (uint8_t b : samples) bytes.push_back(uint8_t(~b));  // PBM: 1 is black
  } else {
    bytes.insert(bytes.end(), samples.begin(), samples.end());
  }
  testsupport::WriteFileBytes(path, bytes);
}

using testsupport::PNMIMAGE;
using testsupport::ReadPnm;

// PSNR of two sample arrays of equal size (infinite when equal).
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Runs PIL over a checker's picture and our PNM: "SAME", or the count of differing pixels and the
// largest difference. mode is the PIL mode both are converted to ("L" or "RGB").
inline std::string ComparePictures(const std::string& checker, const std::string& ours, const std::string& mode) {
  std::string script =
      "import subprocess, sys\nfrom PIL import Image\n"
      "def load(p):\n"
      "  head = open(p, 'rb').read(26)\n"
      "  if head[:4] == b'\\x89PNG' and head[24] == 16:\n"
      "    # PIL folds 16-bit RGB to 8 bits with overflow (65535 reads as 0): netpbm's 16-bit PNM, high bytes\n"
      "    pnm = subprocess.run(['pngtopnm', p], capture_output=True, check=True).stdout\n"
      "    fields, at = [], 2\n"
      "    while len(fields) < 3:\n"
      "      while pnm[at:at + 1].isspace(): at += 1\n"
      "      start = at\n"
      "      while pnm[at:at + 1].isdigit(): at += 1\n"
      "      fields.append(int(pnm[start:at]))\n"
      "    body = pnm[at + 1:][0::2]\n"
      "    return Image.frombytes('RGB' if pnm[1:2] == b'6' else 'L', (fields[0], fields[1]), body).convert(sys.argv[3])\n"
      "  im = Image.open(p)\n"
      "  if im.mode in ('I;16', 'I;16B', 'I'):\n"
      "    im = im.point(lambda v: v / 256).convert('L')\n"
      "  return im.convert(sys.argv[3])\n"
      "a, b = load(sys.argv[1]), load(sys.argv[2])\n"
      "if a.size != b.size: print('SIZE', a.size, b.size); sys.exit(0)\n"
      "pa, pb = a.tobytes(), b.tobytes()\n"
      "diff = [abs(x - y) for x, y in zip(pa, pb) if x != y]\n"
      "print('SAME' if not diff else 'DIFF %d max %d' % (len(diff), max(diff)))\n";
  testsupport::TempDir dir;
  std::string scriptPath = dir.File("compare.py");
  testsupport::WriteFileText(scriptPath, script);
  testsupport::CommandResult result =
      testsupport::Run(std::string(testsupport::kSystemPython) + " " + scriptPath + " " +
                       testsupport::ShellQuote(checker) + " " + testsupport::ShellQuote(ours) + " " + mode);
  std::string out = result.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The palette of an Indexed space's lookup string.
inline std::string PaletteOf(const PDFOBJ& image) {
  PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  space.Deref();
  PDFOBJ lookup = space.GetAt(3);
  lookup.Deref();
  std::string palette;
  if (lookup.type == OBJ_STRING) {
    palette.assign(lookup.u.string->bytes, size_t(lookup.u.string->length));
  } else if (lookup.type == OBJ_DICT && lookup.IsStream()) {
    FILTER* data = OpenStream(1, lookup);
    std::vector<uint8_t> bytes = ReadAll(data, 768);
    CloseAndDeleteFilter(&data);
    palette.assign(bytes.begin(), bytes.end());
  }
  palette.resize(768, '\0');
  return palette;
}

// Decodes the image through OpenImageData and the pipeline's depth and /Decode stages and writes
// it as PBM (1-bit gray without /Decode), PGM or PPM (palettes looked up). Returns the PIL mode,
// or nothing when the data is shorter than the image.
inline std::string DecodeToPnm(const PDFOBJ& image, const std::string& path) {
  FILTER* data = nullptr;
  EXPECT_EQ(OpenImageData(image, &data), IMAGEDATA_OPEN);
  if (!data) return "";
  // The chain is closed however the decoding ends.
  struct Closer {
    FILTER** place;
    ~Closer() { CloseAndDeleteFilter(place); }
  } closer{&data};
  std::vector<uint8_t> bytes = ReadAll(data);
  const int64_t w = image.DictGetInt(Atom(N_Width), 0), h = image.DictGetInt(Atom(N_Height), 0);
  const int bits = image.DictGetInt(Atom(N_BitsPerComponent), 1);
  PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  const bool indexed = space.ResolvedType() == OBJ_ARRAY;
  const int c = PDFOBJ::IsName(space, Atom(N_DeviceRGB)) ? 3 : 1;
  IMAGEPIPE pipe;
  pipe.Setup(image, w, h, c, bits);
  const bool bilevel = bits == 1 && image.DictGet(Atom(N_Decode)).type == OBJ_NULL;
  if (!bilevel) {
    pipe.AddDepthExpand();
    pipe.AddDecodeLookup();
  }
  // Short data is the recompressor's concern, not a decoding to compare.
  if (int64_t(bytes.size()) < pipe.SourceRowBytes() * h) return "";
  bytes.resize(size_t(pipe.SourceRowBytes() * h));
  std::vector<uint8_t> out;
  const std::string palette = indexed ? PaletteOf(image) : "";
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = pipe.Run(bytes.data() + y * pipe.SourceRowBytes());
    const int64_t n = pipe.RowBytes();
    for (int64_t i = 0; i < n; ++i) {
      if (!indexed) {
        out.push_back(row[i]);
        continue;
      }
      for (int k = 0; k < 3; ++k) out.push_back(uint8_t(palette[size_t(row[i]) * 3 + size_t(k)]));
    }
  }
  WritePnm(path, w, h, bilevel ? 0 : indexed ? 3 : c, out);
  return indexed || c == 3 ? "RGB" : "L";
}

}  // namespace imagetest
