// Helpers of the JPEG and JPEG 2000 filter tests: test pictures, PNM files, whole-stream reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"

namespace codectest {

struct PICTURE {
  int width = 0;
  int height = 0;
  int channels = 0;
  int maxval = 255;
  std::vector<uint8_t> samples;  // interleaved; 16-bit samples big-endian
};

// A smooth picture with some texture, like a photograph: JPEG-friendly and not trivial.
inline PICTURE MakePicture(int width, int height, int channels) {
  PICTURE p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.samples.resize(size_t(width) * size_t(height) * size_t(channels));
  uint32_t noise = 12345;
  size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        double v = 128 + 90 * std::sin((x + 7 * c) / 23.0) * std::cos((y - 5 * c) / 31.0) + ((noise >> 16) % 9) - 4.0;
        p.samples[at++] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return p;
}

inline std::string PnmBytes(const PICTURE& p) {
  char head[64];
  snprintf(head, sizeof head, "P%d\n%d %d\n%d\n", p.channels == 1 ? 5 : 6, p.width, p.height, p.maxval);
  std::string out(head);
  out.append(reinterpret_cast<const char*>(p.samples.data()), p.samples.size());
  return out;
}

inline void WritePnm(const std::string& path, const PICTURE& p) { testsupport::WriteFileText(path, PnmBytes(p)); }

// Reads P5 or P6 (maxval up to 65535); channels 0 when the file is not one.
inline PICTURE ReadPnm(const std::string& path) {
  PICTURE p;
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    std::string t;
    while (at < bytes.size() && !isspace(bytes[at])) t += char(bytes[at++]);
    return t;
  };
  std::string magic = token();
  if (magic != "P5" && magic != "P6") return p;
  p.width = std::stoi(token());
  p.height = std::stoi(token());
  p.maxval = std::stoi(token());
  ++at;
  p.channels = magic == "P5" ? 1 : 3;
  size_t n = size_t(p.width) * size_t(p.height) * size_t(p.channels) * (p.maxval > 255 ? 2 : 1);
  if (at + n > bytes.size()) {
    p.channels = 0;
    return p;
  }
  p.samples.assign(bytes.begin() + long(at), bytes.begin() + long(at + n));
  return p;
}

// Everything a decoder delivers, read through FILTER::Read in odd-sized pieces.
inline std::vector<uint8_t> ReadAll(FILTER* decoder) {
  std::vector<uint8_t> out;
  uint8_t chunk[7001];
  for (;;) {
    int64_t got = decoder->Read(chunk, sizeof chunk);
    out.insert(out.end(), chunk, chunk + got);
    if (got < int64_t(sizeof chunk)) break;
  }
  return out;
}

// A memory stream over a copy of the bytes, owned by the stream (freed with it).
inline FILTER* MemoryCopy(const std::vector<uint8_t>& bytes) {
  FILTER* stream = new FILTER(nullptr, int64_t(bytes.size()));
  if (!bytes.empty()) memcpy(stream->start, bytes.data(), bytes.size());
  return stream;
}

// PSNR in dB of two equally long 8-bit sample arrays.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace codectest
