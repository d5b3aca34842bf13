// JPEG (DCT) filters over libjpeg. DCTDecode reads a JPEG stream from its owned source chain and
// hands out one scanline per Fill (8 bits, components interleaved as libjpeg delivers them:
// gray, RGB or CMYK). DCTEncode takes whole rows and writes a baseline JPEG into a target it does
// not own. libjpeg's messages go to the host log as "%% DCTDecode error: %s\n".
//
// A libjpeg error never returns into libjpeg: the error exit jumps back to the entry point the
// filter called, the filter ends its codec and throws IOERROR. The decoder's memory is bounded by
// ImageMemoryBudget (image_limits.h).
#pragma once

#include <cstdint>

#include "engine/filter.h"

struct DctDecoderState;
struct DctEncoderState;

class DCTDecode : public DECODINGFILTER {
 public:
  // Owns the source; nothing is read before the first Fill or GetImageInfo.
  explicit DCTDecode(FILTER* source);
  ~DCTDecode() override;

  // The next scanline, or the end of the data after the last. IOERROR when libjpeg fails.
  void Fill() override;
  int Close() override;
  // Frame size, 8 bits, components and the JFIF resolution; reads the header only (no scanline).
  // All zero with 96 dpi when there is no header. IOERROR when libjpeg fails on the header.
  void GetImageInfo(IMAGEINFO& info) override;

 private:
  void ReadHeader();
  void EndCodec();

  DctDecoderState* state = nullptr;
  uint8_t* row = nullptr;
  int rowBytes = 0;
  int started = 0;
};

class DCTEncode : public ENCODINGFILTER {
 public:
  explicit DCTEncode(FILTER* target);
  ~DCTEncode() override;

  // Starts the compressor: CMYK (written as YCCK) for 4 components, RGB for 3, gray for 1
  // (RANGECHECK for other counts and sizes libjpeg cannot hold);
  // quality above 100 is 100, below 0 is 50; a dpi that rounds to non-zero is written as the
  // JFIF density. IOERROR when libjpeg refuses the parameters.
  void Init(int width, int height, int components, int quality, double dpi);
  // Compresses the buffered row once it is whole; a partial row is dropped.
  void Flush() override;
  // Repeats the last row up to the height, finishes the JPEG; the target is not closed.
  int Close() override;

 private:
  void EndCodec();

  DctEncoderState* state = nullptr;
  uint8_t* row = nullptr;
  int rowBytes = 0;
  int height = 0;
  int rowsWritten = 0;
};

// Factories for the image decoder chain and the recompressor. The decoder owns the source
// (deleted when construction fails); the encoder's target is not owned.
DCTDecode* NewDCTDecode(FILTER* source);
DCTEncode* NewDCTEncode(FILTER* target, int width, int height, int components, int quality, double dpi);
