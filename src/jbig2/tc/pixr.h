// PIXR: the raster of the image-processing core, a header over a pixel buffer whose rows may carry
// a frame of 32 blank pixels on every side. Rows are read as native 32-bit words; in 1-bit rasters
// pixel 0 of a word is its most significant bit and black is 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tc/ipw_state.h"

struct PixrColormap {
  int32_t count;
  void* entries;  // freed with the colormap (set B)
};

struct PIXR {
  uint16_t planeCount;  // 1, or 3 for a three-plane header that only holds planes[]
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t bytesPerLine;
  int32_t frame;
  int32_t byteOrder;
  int32_t xResolution;
  int32_t yResolution;
  int32_t planeType;
  PixrColormap* colormap;
  uint8_t* buffer;
  uint8_t* frameOrigin;
  PIXR* ringNext;  // headers sharing one buffer form a ring
  PIXR* ringPrev;
  PIXR* planes[3];
};

// Capability bits of pixrValidate.
enum PixrCaps : uint32_t {
  PIXR_DEPTH_1 = 0x1,
  PIXR_DEPTH_2 = 0x2,
  PIXR_DEPTH_4 = 0x4,
  PIXR_DEPTH_8 = 0x8,
  PIXR_DEPTH_10 = 0x10,
  PIXR_DEPTH_12 = 0x20,
  PIXR_DEPTH_16 = 0x40,
  PIXR_ONE_PLANE = 0x80,
  PIXR_THREE_PLANES = 0x100,
  PIXR_BYTE_ORDER_0 = 0x200,
  PIXR_BYTE_ORDER_1 = 0x400,
  PIXR_FRAME_0 = 0x800,
  PIXR_FRAME_32 = 0x1000,
};

constexpr int32_t kPixrFrame = 32;

// kind 0 malloc, 1 zeroed, 2 resize the buffer already in *buffer (set A).
int pixrAllocData(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t frame,
                  int kind, uint8_t** buffer);
// Uses the header in *header or allocates one (set B); the ring links to itself.
int pixrInitHeader(IPWState* context, int32_t width, int32_t height, int32_t depth,
                   int32_t xResolution, int32_t yResolution, int32_t frame, uint8_t* buffer,
                   PIXR** header);
int pixrCreate(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t xResolution,
               int32_t yResolution, int32_t frame, PIXR** out);
int pixrDestroy(IPWState* context, PIXR** raster);

int pixrGetFramedWidth(IPWState* context, PIXR* raster, int32_t* out);
int pixrGetFramedHeight(IPWState* context, PIXR* raster, int32_t* out);
int pixrGetBytesPerLine(IPWState* context, PIXR* raster, int32_t* out);
int pixrGetDepth(IPWState* context, PIXR* raster, int32_t* out);
int pixrGetPixelPtr(IPWState* context, PIXR* raster, uint8_t** out);
int pixrGetFrameOrigin(IPWState* context, PIXR* raster, uint8_t** out);
int pixrGetData(IPWState* context, PIXR* raster, uint8_t** out);

int pixrGetPlaneCount(IPWState* context, PIXR* raster, int32_t* count);
int pixrGetPlane(IPWState* context, PIXR* raster, int32_t index, PIXR** plane);
int pixrSetPlane(IPWState* context, PIXR* raster, int32_t index, PIXR* plane);
int pixrGetFirstPlane(IPWState* context, PIXR* raster, PIXR** plane);
int pixrGetPrimaryPlane(IPWState* context, PIXR* raster, PIXR** plane);

// Stride and buffer size for a raster; 2 when they do not fit the i32 geometry.
int pixrCalcStride(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t frame,
                   int32_t* bytesPerLine, size_t* bufferSize);
int pixrCalcOffset(IPWState* context, const uint8_t* buffer, int32_t bytesPerLine, int32_t depth,
                   int32_t frame, size_t* offset);

int pixrValidate(IPWState* context, PIXR* raster, uint32_t byteOrderMask, uint32_t depthMask,
                 uint32_t planeMask, uint32_t frameMask);
