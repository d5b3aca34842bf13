// The JBIG2 filters: JBIG2Decode turns an embedded JBIG2 stream (with its /JBIG2Globals) into image
// rows, JBIG2Encode turns the rows of a bilevel image into an embedded JBIG2 page. Both run the JBIG2
// library with a state of their own and turn every failure of it into IOERROR.
//
// Rows on the PDF side are (width + 7) / 8 bytes, leftmost pixel in the most significant bit, 1 =
// white. The library's page holds 1 = black in 32-bit words whose bytes come in reverse order.
#pragma once

#include <cstdint>

#include "engine/filter.h"

class PDFOBJ;
struct VekState;
struct VekImage;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "row byte i is byte (i XOR 3) of the library's 32-bit words only on a little-endian host");

// The budget of one decode: room for the page the image dictionary declares (four times its
// bitmap), plus a fixed allowance for dictionaries and regions; without a declared size, 256 MB.
constexpr int64_t kJb2DecodeAllowance = int64_t(16) << 20;
constexpr int64_t kJb2DecodeUnknownBudget = int64_t(256) << 20;
// Input streams (image data and globals) longer than this are refused.
constexpr int64_t kJb2MaxInput = int64_t(1) << 30;
int64_t Jb2DecodeBudget(int64_t width, int64_t height);

// The JBIG2 file header (ID string, flags, optional page count), when the data starts with one:
// the bytes it takes, 0 when there is none, -1 when it is truncated or announces the random-access
// organisation (segment headers apart from their data), which an embedded stream cannot hold.
int64_t Jb2FileHeaderLength(const uint8_t* data, int64_t length);

// The library's error callback: "JB2Error at %s.%d(%s) %d (%s)\n" through LogPrintf, silent for
// the end of input (2000) and the image-processing core's printer (10002).
void Jb2ErrorCallback(void* userData, const char* sourcePath, const char* functionName, int line, int code,
                      const char* message);

class JBIG2Decode : public DECODINGFILTER {
 public:
  // Decodes the whole page: the globals' segments (globals may be null; owned), then the source's.
  // width and height are the image dictionary's (0 unknown) and bound the decode's memory.
  // IOERROR on any failure; the source and the globals are deleted when construction fails.
  JBIG2Decode(FILTER* source, FILTER* globals, int64_t width, int64_t height);
  ~JBIG2Decode() override;
  // The next row, or the end of the data after the last.
  void Fill() override;
  int Close() override;
  // The page's width and height, 1 bit, 1 component, 96 dpi.
  void GetImageInfo(IMAGEINFO& info) override;

 private:
  void Release();
  VekState* state = nullptr;
  VekImage* page = nullptr;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  int32_t nextRow = 0;
  int32_t rowBytes = 0;
  uint8_t* row = nullptr;
};

class JBIG2Encode : public ENCODINGFILTER {
 public:
  // A page of width x height; quality (clamped to 0..100) chooses the coding: 100 one generic
  // region, 98 and 99 exact symbols (lossless), below 98 matched symbols (lossy: similar glyphs may
  // share a symbol, within 2% of the black pixels, never more bytes than the generic region).
  // dpi is written as pixels per metre (0: unknown). The target is not owned. RANGECHECK for a
  // size outside 1 to 2^31 - 1, LIMITCHECK when the page cannot be allocated.
  JBIG2Encode(FILTER* target, int64_t width, int64_t height, int quality, int dpi);
  ~JBIG2Encode() override;
  // Takes the buffered row once it is complete; rows past the height are dropped.
  void Flush() override;
  // Takes a complete buffered row and writes the page into the target. IOERROR when the encoding
  // fails: the caller then keeps the image as it was.
  int Close() override;

 private:
  void Release();
  VekState* state = nullptr;
  VekImage* page = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowsReceived = 0;
  int32_t rowBytes = 0;
  uint8_t lastByteMask = 0xFF;
  int quality = 100;
  int dpi = 0;
  uint8_t* row = nullptr;
};

// Entries for the image decoder chain and the recompressor. The decoder owns its source (deleted
// when construction fails) and opens the /JBIG2Globals stream of decodeParms when it is one; the
// encoder's target is not owned.
DECODINGFILTER* NewJBIG2Decode(FILTER* source, const PDFOBJ& decodeParms, int64_t width, int64_t height);
FILTER* NewJBIG2Encode(FILTER* target, int64_t width, int64_t height, int quality, int dpi);
