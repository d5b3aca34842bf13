#include "tc/pixr.h"

#include <climits>

#include "tc/bit_utils.h"

static constexpr const char* kSourceName = "pixr.cpp";

static int Fail(IPWState* context, int code, long line) {
  ipwReportError(context, kSourceName, line, code);
  return code;
}
#define PIXR_FAIL(code) Fail(context, (code), __LINE__)

static bool CreatableDepth(int32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}
static bool ValidFrame(int32_t frame) { return frame == 0 || frame == kPixrFrame; }

static uint32_t DepthCapability(int32_t depth) {
  switch (depth) {
    case 1: return PIXR_DEPTH_1;
    case 2: return PIXR_DEPTH_2;
    case 4: return PIXR_DEPTH_4;
    case 8: return PIXR_DEPTH_8;
    case 10: return PIXR_DEPTH_10;
    case 12: return PIXR_DEPTH_12;
    case 16: return PIXR_DEPTH_16;
    default: return 0;
  }
}

int pixrCalcStride(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t frame,
                   int32_t* bytesPerLine, size_t* bufferSize) {
  if (!bytesPerLine || !bufferSize) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  int32_t alignment = 0;
  iRowAlignment(context, &alignment);
  if (alignment != 4 && alignment != 8) return PIXR_FAIL(IPW_ERR_INTERNAL);
  if (width < 0 || height < 0 || depth <= 0 || frame < 0) return PIXR_FAIL(IPW_ERR_PARAM);
  const int64_t unitBits = 8 * int64_t{alignment};
  int64_t stride = (int64_t{width} * depth + unitBits - 1) / unitBits * alignment +
                   (2 * int64_t{depth} * frame) / 8;
  // Image sizes come from documents: refuse what the i32 geometry cannot hold.
  if (stride > INT32_MAX) return PIXR_FAIL(IPW_ERR_PARAM);
  int64_t paddedHeight = (int64_t{height} * depth + unitBits - 1) / unitBits * unitBits / depth;
  *bytesPerLine = static_cast<int32_t>(stride);
  *bufferSize = static_cast<size_t>(stride * (paddedHeight + 2 * int64_t{frame}) + 4);
  return IPW_OK;
}

int pixrCalcOffset(IPWState* context, const uint8_t* buffer, int32_t bytesPerLine, int32_t depth,
                   int32_t frame, size_t* offset) {
  if (!offset) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  int32_t alignment = 0;
  iRowAlignment(context, &alignment);
  size_t value = size_t(bytesPerLine) * size_t(frame) + size_t(depth) * size_t(frame) / 8;
  if (alignment == 8 && (reinterpret_cast<uintptr_t>(buffer) + value) % 8 != 0) value += 4;
  *offset = value;
  return IPW_OK;
}

int pixrAllocData(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t frame,
                  int kind, uint8_t** buffer) {
  if (!buffer) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  if ((kind == 0 || kind == 1) && *buffer) return PIXR_FAIL(IPW_ERR_EXPECTED_NULL);
  if (kind == 2 && !*buffer) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  if (kind < 0 || kind > 2) return PIXR_FAIL(IPW_ERR_PARAM);
  if (!ValidFrame(frame) || !CreatableDepth(depth)) return PIXR_FAIL(IPW_ERR_PARAM);
  int32_t stride = 0;
  size_t size = 0;
  int code = pixrCalcStride(context, width, height, depth, frame, &stride, &size);
  if (code != IPW_OK) return PIXR_FAIL(code);
  void* block = nullptr;
  if (kind == 0) block = ipwMallocA(context, size);
  if (kind == 1) block = ipwCallocA(context, 1, size);
  if (kind == 2) block = ipwReallocA(context, *buffer, size);
  if (!block) return PIXR_FAIL(IPW_ERR_NOMEM);
  *buffer = static_cast<uint8_t*>(block);
  return IPW_OK;
}

int pixrInitHeader(IPWState* context, int32_t width, int32_t height, int32_t depth,
                   int32_t xResolution, int32_t yResolution, int32_t frame, uint8_t* buffer,
                   PIXR** header) {
  if (!header || !buffer) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  if (!ValidFrame(frame) || !CreatableDepth(depth)) return PIXR_FAIL(IPW_ERR_PARAM);
  PIXR* raster = *header;
  bool allocated = false;
  if (!raster) {
    raster = static_cast<PIXR*>(ipwCallocB(context, 1, sizeof(PIXR)));
    if (!raster) return PIXR_FAIL(IPW_ERR_NOMEM);
    allocated = true;
  }
  size_t size = 0;
  size_t offset = 0;
  int32_t stride = 0;
  int code = pixrCalcStride(context, width, height, depth, frame, &stride, &size);
  if (code == IPW_OK) code = pixrCalcOffset(context, buffer, stride, depth, frame, &offset);
  if (code != IPW_OK) {
    if (allocated) ipwFreeB(context, raster);
    return PIXR_FAIL(code);
  }
  raster->planeCount = 1;
  raster->width = width;
  raster->height = height;
  raster->depth = depth;
  raster->bytesPerLine = stride;
  raster->frame = frame;
  raster->byteOrder = 0;
  raster->xResolution = xResolution;
  raster->yResolution = yResolution;
  raster->planeType = 5;
  raster->colormap = nullptr;
  raster->buffer = buffer;
  raster->frameOrigin = buffer + offset - size_t(depth) * frame / 8 - size_t(frame) * stride;
  raster->ringNext = raster;
  raster->ringPrev = raster;
  *header = raster;
  return IPW_OK;
}

int pixrCreate(IPWState* context, int32_t width, int32_t height, int32_t depth, int32_t xResolution,
               int32_t yResolution, int32_t frame, PIXR** out) {
  if (!out) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  if (!ValidFrame(frame) || !CreatableDepth(depth)) return PIXR_FAIL(IPW_ERR_PARAM);
  uint8_t* buffer = nullptr;
  int code = pixrAllocData(context, width, height, depth, frame, 1, &buffer);
  if (code != IPW_OK) return PIXR_FAIL(code);
  PIXR* raster = nullptr;
  code = pixrInitHeader(context, width, height, depth, xResolution, yResolution, frame, buffer,
                        &raster);
  if (code != IPW_OK) {
    ipwFreeA(context, buffer);
    return PIXR_FAIL(code);
  }
  *out = raster;
  return IPW_OK;
}

int pixrDestroy(IPWState* context, PIXR** raster) {
  if (!raster) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  PIXR* header = *raster;
  if (!header) return IPW_OK;
  if (header->planeCount == 3) {
    for (PIXR*& plane : header->planes) {
      pixrDestroy(context, &plane);
      plane = nullptr;
    }
  } else {
    if (header->ringNext && header->ringNext != header) {
      header->ringPrev->ringNext = header->ringNext;
      header->ringNext->ringPrev = header->ringPrev;
    } else {
      ipwFreeA(context, header->buffer);
    }
    if (header->colormap) {
      ipwFreeB(context, header->colormap->entries);
      ipwFreeB(context, header->colormap);
    }
  }
  ipwFreeB(context, header);
  *raster = nullptr;
  return IPW_OK;
}

static int PrimaryIndex(const PIXR* raster) {
  const PIXR* first = raster->planes[0];
  return first && (first->planeType == 1 || first->planeType == 2) ? 1 : 0;
}

int pixrValidate(IPWState* context, PIXR* raster, uint32_t byteOrderMask, uint32_t depthMask,
                 uint32_t planeMask, uint32_t frameMask) {
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (raster->planeCount == 1) {
    if (!(planeMask & PIXR_ONE_PLANE)) return PIXR_FAIL(IPW_ERR_PIXR_CHANNELS);
  } else if (raster->planeCount == 3) {
    if (!(planeMask & PIXR_THREE_PLANES)) return PIXR_FAIL(IPW_ERR_PIXR_CHANNELS);
    raster = raster->planes[PrimaryIndex(raster)];
    if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  } else {
    return PIXR_FAIL(IPW_ERR_PIXR_CHANNELS);
  }
  uint32_t depthBit = DepthCapability(raster->depth);
  if (!depthBit || !(depthMask & depthBit)) return PIXR_FAIL(IPW_ERR_PIXR_DEPTH);
  uint32_t frameBit = raster->frame == 0            ? uint32_t{PIXR_FRAME_0}
                      : raster->frame == kPixrFrame ? uint32_t{PIXR_FRAME_32}
                                                    : 0u;
  if (!frameBit || !(frameMask & frameBit)) return PIXR_FAIL(IPW_ERR_PIXR_FRAME);
  uint32_t orderBit = raster->byteOrder == 0   ? uint32_t{PIXR_BYTE_ORDER_0}
                      : raster->byteOrder == 1 ? uint32_t{PIXR_BYTE_ORDER_1}
                                               : 0u;
  if (!orderBit || !(byteOrderMask & orderBit)) return PIXR_FAIL(IPW_ERR_PIXR_BYTE_ORDER);
  return IPW_OK;
}

// Validates with every capability and answers the raster whose header holds the geometry.
template <typename T>
static int Resolve(IPWState* context, PIXR* raster, T* out, PIXR** answer) {
  if (!out) return IPW_ERR_NULL_POINTER;
  int code = pixrValidate(context, raster, 0x600, 0x7F, 0x180, 0x1800);
  if (code != IPW_OK) return code;
  *answer = raster->planeCount == 3 ? raster->planes[PrimaryIndex(raster)] : raster;
  return IPW_OK;
}

#define PIXR_ACCESSOR(name, type, expression)                  \
  int name(IPWState* context, PIXR* raster, type* out) {       \
    PIXR* plane = nullptr;                                     \
    int code = Resolve(context, raster, out, &plane);          \
    if (code != IPW_OK) return PIXR_FAIL(code);                \
    *out = (expression);                                       \
    return IPW_OK;                                             \
  }

PIXR_ACCESSOR(pixrGetFramedWidth, int32_t, plane->width + 2 * plane->frame)
PIXR_ACCESSOR(pixrGetFramedHeight, int32_t, plane->height + 2 * plane->frame)
PIXR_ACCESSOR(pixrGetBytesPerLine, int32_t, plane->bytesPerLine)
PIXR_ACCESSOR(pixrGetDepth, int32_t, plane->depth)
PIXR_ACCESSOR(pixrGetPixelPtr, uint8_t*,
              plane->frameOrigin + size_t(plane->bytesPerLine) * plane->frame +
                  size_t(plane->depth) * plane->frame / 8)
PIXR_ACCESSOR(pixrGetFrameOrigin, uint8_t*, plane->frameOrigin)
PIXR_ACCESSOR(pixrGetData, uint8_t*, plane->buffer)

int pixrGetPlaneCount(IPWState* context, PIXR* raster, int32_t* count) {
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (!count) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  *count = raster->planeCount;
  return IPW_OK;
}

int pixrGetPlane(IPWState* context, PIXR* raster, int32_t index, PIXR** plane) {
  if (!plane) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (index < 0 || index >= raster->planeCount) return PIXR_FAIL(IPW_ERR_PARAM);
  *plane = raster->planeCount == 1 ? raster : raster->planes[index];
  return IPW_OK;
}

int pixrSetPlane(IPWState* context, PIXR* raster, int32_t index, PIXR* plane) {
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (raster->planeCount != 3 || index < 0 || index >= 3) return PIXR_FAIL(IPW_ERR_PARAM);
  raster->planes[index] = plane;
  return IPW_OK;
}

int pixrGetFirstPlane(IPWState* context, PIXR* raster, PIXR** plane) {
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (!plane) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  *plane = raster->planeCount == 1 ? raster : raster->planes[PrimaryIndex(raster)];
  return IPW_OK;
}

int pixrGetPrimaryPlane(IPWState* context, PIXR* raster, PIXR** plane) {
  if (!raster) return PIXR_FAIL(IPW_ERR_PIXR_NULL);
  if (!plane) return PIXR_FAIL(IPW_ERR_NULL_POINTER);
  int index = raster->planeCount > 1 ? PrimaryIndex(raster) : raster->planeCount;
  if (raster->planeCount <= 1 || index >= raster->planeCount) return PIXR_FAIL(IPW_ERR_INTERNAL);
  *plane = raster->planes[index];
  return IPW_OK;
}
