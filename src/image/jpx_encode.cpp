// JPXEncode: rows collect in a band one tile high; each full band is cut into tiles for
// OpenJPEG, and the finished codestream is written to the target at Close.
#include <algorithm>
#include <cstring>

#include "engine/api_return_codes.h"
#include "image/image_limits.h"
#include "image/jpx_filter.h"

namespace {
constexpr int kTileSize = 256;
}

JPXEncode::JPXEncode(FILTER* target) : ENCODINGFILTER(target) {}

// Finishes an encoder that was not closed; after an earlier Close, eof makes this call return at
// once.
JPXEncode::~JPXEncode() {
  try {
    Close();
  } catch (...) {
    // A failing target was already reported by whoever closed the encoder.
  }
  delete encoder;
  encoder = nullptr;
}

void JPXEncode::Init(int width, int height, int components, int quality) {
  if (width <= 0 || height <= 0 || components < 1 || components > 4) ThrowRangeCheck();
  this->width = width;
  this->height = height;
  this->components = components;
  // Tiles are used once either side reaches 256; a 200 by 100 image is coded as one tile.
  tileSize = width >= kTileSize || height >= kTileSize ? kTileSize : 0;
  bandRows = tileSize ? std::min(tileSize, height) : height;
  rowBytes = width * components;
  const int64_t bandBytes = int64_t(rowBytes) * bandRows;
  // Twice the band, because planes can grow to the same size when the image is a single tile.
  if (2 * bandBytes > ImageMemoryBudget()) ThrowLimitCheck();
  band.assign(size_t(bandBytes), 0);
  JPXENCODEPARAMS params;
  params.width = width;
  params.height = height;
  params.components = components;
  params.quality = quality;
  params.tileSize = tileSize;
  encoder = new JpxCodestreamEncoder;
  try {
    encoder->Start(params);
  } catch (...) {
    // With encoder null and band empty, Flush and Close find nothing to encode.
    delete encoder;
    encoder = nullptr;
    std::vector<uint8_t>().swap(band);
    throw;
  }
  start = put = band.data();
  get = end = band.data() + band.size();
  writeMode = 1;
  pending = 0;
  savedPut = nullptr;
}

// Separates the interleaved band into planes, tile by tile from left to right, so nextTile counts
// in raster order. A width of 600 gives tiles of 256, 256 and 88.
void JPXEncode::EncodeBand(int rows) {
  const int tileWidth = tileSize ? tileSize : width;
  for (int x0 = 0; x0 < width; x0 += tileWidth) {
    const int w = std::min(tileWidth, width - x0);
    planes.resize(size_t(w) * size_t(rows) * size_t(components));
    uint8_t* out = planes.data();
    for (int c = 0; c < components; ++c)
      for (int y = 0; y < rows; ++y) {
        // Points at component c of the tile's first pixel in row y; the loop steps one pixel at a
        // time.
        const uint8_t* in = band.data() + size_t(y) * size_t(rowBytes) + size_t(x0) * size_t(components) + size_t(c);
        for (int x = 0; x < w; ++x) *out++ = in[size_t(x) * size_t(components)];
      }
    encoder->WriteTile(nextTile++, planes.data(), planes.size());
  }
  rowsDone += rows;
}

// Encodes nothing until the band is complete, as OpenJPEG takes whole tiles; until then the rows
// stay and put is not moved. For a height of 600, the last band is complete at 88 rows.
void JPXEncode::Flush() {
  if (!encoder || band.empty()) return;
  const int rows = int((put - start) / rowBytes);
  const int bandLeft = std::min(bandRows, height - rowsDone);
  if (rows >= bandLeft && bandLeft > 0) {
    EncodeBand(bandLeft);
    put = start;
  }
  get = end;
}

int JPXEncode::Close() {
  if (eof) return 0;
  if (encoder && !band.empty()) {
    try {
      // Rows that never came repeat the last whole row.
      while (rowsDone < height) {
        // Rounds down, so a row that was begun but not completed is overwritten by the repeat.
        int rows = int((put - start) / rowBytes);
        const int bandLeft = std::min(bandRows, height - rowsDone);
        for (; rows < bandLeft; ++rows) {
          uint8_t* row = band.data() + size_t(rows) * size_t(rowBytes);
          // When the band has no whole row yet, the source is its last row, which still holds the
          // previous band's data because Flush resets put without clearing.
          if (rows > 0) memcpy(row, row - rowBytes, size_t(rowBytes));
          else memcpy(row, band.data() + size_t(bandRows - 1) * size_t(rowBytes), size_t(rowBytes));
        }
        // Marks the band as full, so Flush encodes it and rowsDone advances, which ends the loop.
        put = start + size_t(bandLeft) * size_t(rowBytes);
        Flush();
      }
      encoder->Finish();
      const std::vector<uint8_t>& bytes = encoder->Bytes();
      // The target receives the codestream in one write, after Finish has succeeded.
      target->Write(bytes.data(), int64_t(bytes.size()));
    } catch (...) {
      delete encoder;
      encoder = nullptr;
      start = get = put = end = nullptr;
      writeMode = 0;
      // Lets a later Close, including the destructor's, return without trying again.
      eof = 1;
      throw;
    }
  }
  delete encoder;
  encoder = nullptr;
  start = get = put = end = nullptr;
  std::vector<uint8_t>().swap(band);
  writeMode = 0;
  eof = 1;
  return FILTER::Close();
}

JPXEncode* NewJPXEncode(FILTER* target, int width, int height, int components, int quality) {
  JPXEncode* encoder = new JPXEncode(target);
  try {
    encoder->Init(width, height, components, quality);
  } catch (...) {
    // Init has left encoder null if its Start threw, so the destructor's Close has no codestream
    // to write.
    delete encoder;
    throw;
  }
  return encoder;
}
