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
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/xref.h"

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

// Reads a binary PGM or PPM of maxval 255: width, height, channels and samples.
struct PNMIMAGE {
  int64_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> samples;
};
inline PNMIMAGE ReadPnm(const std::string& path) {
  PNMIMAGE image;
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
  image.channels = bytes[1] == '5' ? 1 : 3;
  size_t at = 2;
  int64_t fields[3] = {0, 0, 0};
  for (int f = 0; f < 3; ++f) {
    while (at < bytes.size() && isspace(bytes[at])) ++at;
    while (at < bytes.size() && isdigit(bytes[at])) fields[f] = fields[f] * 10 + (bytes[at++] - '0');
  }
  ++at;
  image.width = fields[0];
  image.height = fields[1];
  if (at <= bytes.size()) image.samples.assign(bytes.begin() + int64_t(at), bytes.end());
  return image;
}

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
      "import sys\nfrom PIL import Image\n"
      "def load(p):\n"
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

}  // namespace imagetest
