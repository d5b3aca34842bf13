// A PBM page as a raster of the text compressor, for the component and matching benchmarks.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tc/ipw_state.h"
#include "tc/pixr.h"

namespace benchraster {

struct Page {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // raw PBM rows
};

inline bool ReadPbm(const std::string& path, Page* page) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char magic[3] = {};
  bool ok = std::fscanf(file, "%2s ", magic) == 1 && std::strcmp(magic, "P4") == 0;
  int c = 0;
  while (ok && (c = std::fgetc(file)) == '#')  // Ghostscript writes a comment line
    while ((c = std::fgetc(file)) != '\n' && c != EOF) {
    }
  if (ok && c != EOF) std::ungetc(c, file);
  ok = ok && std::fscanf(file, "%d %d", &page->width, &page->height) == 2;
  if (ok) std::fgetc(file);
  size_t size = size_t((page->width + 7) / 8) * page->height;
  page->bytes.resize(size);
  ok = ok && std::fread(page->bytes.data(), 1, size, file) == size;
  std::fclose(file);
  return ok;
}

// A context on the default allocators.
inline void InitContext(IPWState* context) {
  *context = IPWState{};
  ipwStateInit(context, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, 0, nullptr, nullptr, sizeof *context);
}

inline PIXR* Raster(IPWState* context, const Page& page) {
  PIXR* raster = nullptr;
  if (pixrCreate(context, page.width, page.height, 1, 11811, 11811, kPixrFrame, &raster) != 0) return nullptr;
  const size_t rowBytes = size_t(page.width + 7) / 8;
  for (int32_t y = 0; y < page.height; ++y) {
    uint8_t* row = raster->frameOrigin + size_t(y + kPixrFrame) * raster->bytesPerLine + 4;
    // Byte i of a PBM row is byte (i XOR 3) of the raster's native little-endian words.
    for (size_t i = 0; i < rowBytes; ++i) row[i ^ 3] = page.bytes[size_t(y) * rowBytes + i];
    if (page.width % 8) row[(rowBytes - 1) ^ 3] &= uint8_t(0xFF << (8 - page.width % 8));
  }
  return raster;
}

}  // namespace benchraster
