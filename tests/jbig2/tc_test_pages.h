// Pages and contexts for the image-processing core's tests: PBM files made by independent tools,
// read into pixel arrays and copied into framed rasters; contexts over the standard allocator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tc/pixr.h"
#include "tc/tc_object.h"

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

// A context without structuring-element managers (the text compressor does not use them) over the
// standard allocator.
struct PlainContext {
  IPWState state{};
  PlainContext() {
    ipwStateInit(&state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, 0, nullptr, nullptr, sizeof state);
  }
};

// A context whose set B is the standard allocator with its calls counted; allocation number
// refuseAt (1-based, 0 never) fails. Set A is the default.
struct CountedContext {
  struct Counts {
    int allocations = 0;
    int frees = 0;
    int refuseAt = 0;
  };
  Counts counts;
  IPWState state{};
  CountedContext() {
    ipwStateInit(&state, nullptr, nullptr, nullptr, nullptr, nullptr, Malloc, Calloc, nullptr, Free, &counts,
                 nullptr, nullptr, 0, nullptr, nullptr, sizeof state);
  }
  CountedContext(const CountedContext&) = delete;
  CountedContext& operator=(const CountedContext&) = delete;
  static void* Malloc(size_t size, int, void* user) {
    auto* counts = static_cast<Counts*>(user);
    return ++counts->allocations == counts->refuseAt ? nullptr : std::malloc(size);
  }
  static void* Calloc(size_t count, size_t size, int, void* user) {
    auto* counts = static_cast<Counts*>(user);
    return ++counts->allocations == counts->refuseAt ? nullptr : std::calloc(count, size);
  }
  static void Free(void* block, int, void* user) {
    static_cast<Counts*>(user)->frees++;
    std::free(block);
  }
};

// A page compressed in exact mode: the object keeps its classes, the stream is standard memory.
struct Compressed {
  IPWState* context = nullptr;
  TcObject* object = nullptr;
  uint8_t* stream = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
  int code = -1;
  Compressed() = default;
  Compressed(const Compressed&) = delete;
  Compressed& operator=(const Compressed&) = delete;
  ~Compressed() {
    if (object) tcDestroy(context, &object);
    ipwFreeB(context, stream);
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(stream, stream + (code == 0 ? length : 0)); }
};

inline void CompressExact(IPWState* context, const Page& page, int key, Compressed* out, int32_t initialCapacity = 0) {
  out->context = context;
  ASSERT_EQ(tcCreate(context, &out->object), 0);
  PIXR* raster = RasterFromPage(context, page);
  ASSERT_NE(raster, nullptr);
  if (initialCapacity > 0) {
    out->capacity = initialCapacity;
    out->stream = static_cast<uint8_t*>(ipwMallocB(context, size_t(initialCapacity)));
  }
  out->code = tcCompressPage(context, raster, out->object, &out->capacity, 1, 0, key, &out->stream, &out->length);
  pixrDestroy(context, &raster);
}

// A component as an independent labeller (scipy.ndimage.label under the system Python) sees it.
struct Component {
  int32_t left, top, right, bottom;
  int64_t pixels;
  int32_t bottomRight;  // rightmost black column of the bottom row
  bool operator==(const Component& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && pixels == o.pixels &&
           bottomRight == o.bottomRight;
  }
};

struct Labelling {
  std::vector<Component> components;  // ordered by bottom row, then bottomRight
  int32_t distinctShapes = 0;         // components that differ pixel for pixel
};

inline Labelling IndependentLabelling(const std::string& pbmPath, bool eightConnected) {
  static const char* kScript = R"PY(
import sys
import numpy as np
from PIL import Image
from scipy import ndimage
black = np.array(Image.open(sys.argv[1]).convert('L')) == 0
structure = np.ones((3, 3)) if sys.argv[2] == '8' else None
labels, count = ndimage.label(black, structure=structure)
rows = []
shapes = set()
for index, box in enumerate(ndimage.find_objects(labels), start=1):
    mask = labels[box] == index
    top, bottom = box[0].start, box[0].stop - 1
    left, right = box[1].start, box[1].stop - 1
    bottom_right = left + int(np.nonzero(mask[-1])[0].max())
    rows.append((bottom, bottom_right, left, top, right, int(mask.sum())))
    shapes.add((mask.shape, mask.tobytes()))
rows.sort()
print(len(shapes))
for bottom, bottom_right, left, top, right, pixels in rows:
    print(left, top, right, bottom, pixels, bottom_right)
)PY";
  Labelling result;
  std::string scriptPath = pbmPath + ".label.py";
  testsupport::WriteFileText(scriptPath, kScript);
  testsupport::CommandResult run = testsupport::Run(std::string(testsupport::kSystemPython) + " " +
                                                    testsupport::ShellQuote(scriptPath) + " " +
                                                    testsupport::ShellQuote(pbmPath) + (eightConnected ? " 8" : " 4"));
  EXPECT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  lines >> result.distinctShapes;
  Component c{};
  while (lines >> c.left >> c.top >> c.right >> c.bottom >> c.pixels >> c.bottomRight) result.components.push_back(c);
  return result;
}

}  // namespace tctest
