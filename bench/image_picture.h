// A photograph-like test picture for the image codec benchmarks, written as PNM.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/filter.h"

namespace benchpicture {

// Reads a decoder to its end, then closes and deletes it: the bytes it gave.
inline int64_t DrainAndDelete(FILTER* decoder) {
  static uint8_t sink[1 << 16];
  int64_t decoded = 0;
  for (int64_t n; (n = decoder->Read(sink, sizeof sink)) > 0;) decoded += n;
  decoder->Close();
  delete decoder;
  return decoded;
}

// The decoded size against the picture's; a mismatch is reported.
inline bool DecodedWhole(int64_t decoded, size_t expected) {
  if (decoded == int64_t(expected)) return true;
  std::fprintf(stderr, "decoded %lld bytes, expected %zu\n", static_cast<long long>(decoded), expected);
  return false;
}

inline std::vector<uint8_t> Make(int width, int height, int channels) {
  std::vector<uint8_t> samples(size_t(width) * size_t(height) * size_t(channels));
  uint32_t noise = 1;
  size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        double v = 128 + 90 * std::sin((x + 7 * c) / 53.0) * std::cos((y - 5 * c) / 71.0) + ((noise >> 16) % 41) - 20.0;
        samples[at++] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return samples;
}

inline bool WritePnm(const std::string& path, int width, int height, int channels, const std::vector<uint8_t>& samples) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P%d\n%d %d\n255\n", channels == 1 ? 5 : 6, width, height);
  std::fwrite(samples.data(), 1, samples.size(), file);
  return std::fclose(file) == 0;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

}  // namespace benchpicture
