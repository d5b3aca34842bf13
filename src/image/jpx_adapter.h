// The JPEG 2000 toolkit of the JPX filters: a thin adapter over OpenJPEG that reads and writes raw
// codestreams held in memory, tile by tile. OpenJPEG's messages go to the host log, each line with
// the prefix "%%KDU ! "; its errors are recorded per codec and become IOERROR once the OpenJPEG
// call has returned, never from inside OpenJPEG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct JPXCOMPONENT {
  int dx = 1;  // subsampling on the reference grid
  int dy = 1;
  int precision = 8;
  int isSigned = 0;
  int width = 0;  // samples of the whole image
  int height = 0;
};

// The codestream's image and tile size (its SIZ marker segment).
struct JPXSIZE {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t tileX0 = 0, tileY0 = 0, tileWidth = 0, tileHeight = 0;
  uint32_t tilesAcross = 0, tilesDown = 0;
  std::vector<JPXCOMPONENT> components;
};

// Reads SIZ right after SOC without OpenJPEG; false when the bytes are not a valid start.
bool JpxReadSize(const uint8_t* codestream, size_t size, JPXSIZE& out);

// A decoded tile as OpenJPEG gives it: one plane per component, component after component, each
// sample 1, 2 or 4 bytes by the component's precision (up to 8, 16, above), signed or not.
struct JPXTILE {
  uint32_t index = 0;
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // on the reference grid
  std::vector<uint8_t> data;
  std::vector<size_t> planeOffset;  // byte offset of each component's plane in data
  std::vector<int> planeWidth, planeHeight, sampleSize, isSigned;

  // Sample (x, y) of component c's plane.
  int32_t Sample(int c, int x, int y) const {
    const uint8_t* p = data.data() + planeOffset[c] + (size_t(y) * size_t(planeWidth[c]) + size_t(x)) * size_t(sampleSize[c]);
    switch (sampleSize[c]) {
      case 1: return isSigned[c] ? int32_t(int8_t(*p)) : int32_t(*p);
      case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return isSigned[c] ? int32_t(int16_t(v)) : int32_t(v);
      }
      default: {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
      }
    }
  }
};

struct JpxDecoderImpl;
struct JpxEncoderImpl;

// Decodes a raw codestream held in memory, tile by tile in codestream order.
class JpxCodestreamDecoder {
 public:
  // The codestream is copied. Nothing is decoded before Start.
  JpxCodestreamDecoder(const uint8_t* codestream, size_t size);
  ~JpxCodestreamDecoder();
  JpxCodestreamDecoder(const JpxCodestreamDecoder&) = delete;
  JpxCodestreamDecoder& operator=(const JpxCodestreamDecoder&) = delete;

  // Opens OpenJPEG on the data and reads the main header (strict: a truncated codestream fails).
  // IOERROR when OpenJPEG refuses it.
  void Start();
  // The next decoded tile; false after the last. IOERROR on a decoding error.
  bool NextTile(JPXTILE& tile);

 private:
  JpxDecoderImpl* impl = nullptr;
};

// Settings of a new codestream: 8-bit unsigned components of equal size.
struct JPXENCODEPARAMS {
  int width = 0;
  int height = 0;
  int components = 0;
  int quality = 0;  // 100: reversible and lossless; below: irreversible at a PSNR target
  int tileSize = 0;  // 0: one tile
};

// The PSNR in dB that OpenJPEG's rate allocation aims at for a quality below 100.
double JpxQualityPsnr(int quality);

// Encodes into memory; the caller writes the bytes out after Finish.
class JpxCodestreamEncoder {
 public:
  JpxCodestreamEncoder();
  ~JpxCodestreamEncoder();
  JpxCodestreamEncoder(const JpxCodestreamEncoder&) = delete;
  JpxCodestreamEncoder& operator=(const JpxCodestreamEncoder&) = delete;

  // IOERROR when OpenJPEG refuses the parameters.
  void Start(const JPXENCODEPARAMS& params);
  // Tiles in index order, raster order across the image; planar 8-bit samples, component after
  // component, each plane the tile's width by height.
  void WriteTile(uint32_t index, const uint8_t* planes, size_t size);
  // Ends the codestream; its bytes stay valid until the encoder is destroyed.
  void Finish();
  const std::vector<uint8_t>& Bytes() const;

 private:
  JpxEncoderImpl* impl = nullptr;
};
