// Pages for the image-processing core's tests: PBM files made by independent tools, read into
// pixel arrays and copied into framed rasters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tc/pixr.h"

namespace tctest {

struct Page {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // one byte per pixel, 1 = black
  uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Parses a raw (P4) PBM; an empty page on any error.
inline Page ParsePbm(const std::vector<uint8_t>& bytes) {
  Page page;
  size_t pos = 0;
  auto skipSpace = [&] {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t') {
        ++pos;
      } else {
        break;
      }
    }
  };
  auto number = [&] {
    skipSpace();
    int32_t value = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') value = value * 10 + (bytes[pos++] - '0');
    return value;
  };
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != '4') return page;
  pos = 2;
  int32_t width = number();
  int32_t height = number();
  ++pos;
  size_t rowBytes = (size_t(width) + 7) / 8;
  if (width <= 0 || height <= 0 || bytes.size() < pos + rowBytes * height) return page;
  page.width = width;
  page.height = height;
  page.pixels.resize(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t byte = bytes[pos + size_t(y) * rowBytes + x / 8];
      page.pixels[size_t(y) * width + x] = (byte >> (7 - x % 8)) & 1;
    }
  }
  return page;
}

inline std::vector<uint8_t> EncodePbm(const Page& page) {
  std::string header = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  size_t rowBytes = (size_t(page.width) + 7) / 8;
  for (int32_t y = 0; y < page.height; ++y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int32_t x = 0; x < page.width; ++x)
      if (page.At(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

// Runs a shell command that writes a PBM to `path`, then reads it.
inline Page PageFromCommand(const std::string& command, const std::string& path) {
  testsupport::CommandResult result = testsupport::Run(command + " > " + testsupport::ShellQuote(path));
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return ParsePbm(testsupport::ReadFileBytes(path));
}

// Pixel (x, y) of a 1-bit raster row set as the core expects: native words, pixel 0 in bit 31.
inline void SetPixel(uint8_t* row, int32_t x) {
  uint32_t word;
  std::memcpy(&word, row + (x / 32) * 4, 4);
  word |= 0x80000000u >> (x % 32);
  std::memcpy(row + (x / 32) * 4, &word, 4);
}

inline bool GetPixel(const uint8_t* row, int32_t x) {
  uint32_t word;
  std::memcpy(&word, row + (x / 32) * 4, 4);
  return (word >> (31 - x % 32)) & 1;
}

// A framed 1-bit raster holding the page; null on failure.
inline PIXR* RasterFromPage(IPWState* context, const Page& page) {
  PIXR* raster = nullptr;
  if (pixrCreate(context, page.width, page.height, 1, 11811, 11811, kPixrFrame, &raster) != 0) return nullptr;
  int32_t stride = 0;
  pixrGetBytesPerLine(context, raster, &stride);
  uint8_t* origin = nullptr;
  pixrGetFrameOrigin(context, raster, &origin);
  for (int32_t y = 0; y < page.height; ++y) {
    uint8_t* row = origin + size_t(y + kPixrFrame) * stride;
    for (int32_t x = 0; x < page.width; ++x)
      if (page.At(x, y)) SetPixel(row, x + kPixrFrame);
  }
  return raster;
}

}  // namespace tctest
