#include "tc/pixr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

struct SetCounts {
  int aAllocations = 0, aFrees = 0, bAllocations = 0, bFrees = 0;
};
void* MallocA(size_t size, int, void* user) { static_cast<SetCounts*>(user)->aAllocations++; return std::malloc(size); }
void* CallocA(size_t n, size_t size, int, void* user) { static_cast<SetCounts*>(user)->aAllocations++; return std::calloc(n, size); }
void* ReallocA(void* block, size_t size, int, void*) { return std::realloc(block, size); }
void FreeA(void* block, int, void* user) { static_cast<SetCounts*>(user)->aFrees++; std::free(block); }
void* MallocB(size_t size, int, void* user) { static_cast<SetCounts*>(user)->bAllocations++; return std::malloc(size); }
void* CallocB(size_t n, size_t size, int, void* user) { static_cast<SetCounts*>(user)->bAllocations++; return std::calloc(n, size); }
void FreeB(void* block, int, void* user) { static_cast<SetCounts*>(user)->bFrees++; std::free(block); }

// A context (without managers: rasters do not need them) over counting memory sets.
struct Context {
  SetCounts counts;
  IPWState state{};
  explicit Context(uint32_t wideRows = 1) {
    ipwStateInit(&state, MallocA, CallocA, ReallocA, FreeA, &counts, MallocB, CallocB, nullptr, FreeB,
                 &counts, nullptr, nullptr, 0, nullptr, nullptr, sizeof state);
    state.wideRows = wideRows;
  }
};

TEST(Pixr, GeometryFollowsTheAlignmentRule) {
  struct Row {
    int32_t width, height, depth, frame;
    uint32_t wideRows;  // 1: 8-byte alignment, 0: 4-byte
    int expected;
    int32_t bytesPerLine;
    size_t bufferSize;
  };
  const Row rows[] = {
      {1, 1, 1, 32, 0, IPW_OK, 12, 12 * (32 + 64) + 4},
      {1, 1, 1, 32, 1, IPW_OK, 16, 16 * (64 + 64) + 4},
      {33, 5, 1, 0, 0, IPW_OK, 8, 8 * 32 + 4},
      {64, 65, 1, 32, 1, IPW_OK, 16, 16 * (128 + 64) + 4},
      {100, 10, 8, 0, 1, IPW_OK, 104, 104 * 16 + 4},
      {2480, 3508, 1, 32, 1, IPW_OK, 320, size_t(320) * (3520 + 64) + 4},
      {0, 0, 1, 32, 1, IPW_OK, 8, 8 * 64 + 4},
      {INT32_MAX, 1, 16, 32, 1, IPW_ERR_PARAM, 0, 0},
      {-1, 1, 1, 32, 1, IPW_ERR_PARAM, 0, 0},
  };
  for (const Row& row : rows) {
    Context context(row.wideRows);
    int32_t stride = 0;
    size_t size = 0;
    int code = pixrCalcStride(&context.state, row.width, row.height, row.depth, row.frame, &stride, &size);
    EXPECT_EQ(code, row.expected) << row.width << "x" << row.height;
    if (code != IPW_OK) continue;
    EXPECT_EQ(stride, row.bytesPerLine) << row.width << "x" << row.height;
    EXPECT_EQ(size, row.bufferSize) << row.width << "x" << row.height;
  }
  Context context;
  int32_t stride = 0;
  EXPECT_EQ(pixrCalcStride(&context.state, 1, 1, 1, 32, &stride, nullptr), IPW_ERR_NULL_POINTER);
}

TEST(Pixr, CreatedRasterAnswersItsGeometry) {
  struct Row {
    int32_t width, height, depth, frame;
    uint32_t wideRows;
  };
  const Row rows[] = {{1, 1, 1, 32, 1}, {1, 1, 1, 32, 0}, {37, 29, 1, 32, 1}, {100, 7, 8, 0, 1}, {5, 3, 16, 32, 0}};
  for (const Row& row : rows) {
    Context context(row.wideRows);
    PIXR* raster = nullptr;
    ASSERT_EQ(pixrCreate(&context.state, row.width, row.height, row.depth, 300, 300, row.frame, &raster), IPW_OK);
    int32_t framedWidth = 0, framedHeight = 0, stride = 0, depth = 0, expectedStride = 0;
    size_t size = 0;
    uint8_t *pixel = nullptr, *origin = nullptr, *data = nullptr;
    EXPECT_EQ(pixrGetFramedWidth(&context.state, raster, &framedWidth), IPW_OK);
    EXPECT_EQ(pixrGetFramedHeight(&context.state, raster, &framedHeight), IPW_OK);
    EXPECT_EQ(pixrGetBytesPerLine(&context.state, raster, &stride), IPW_OK);
    EXPECT_EQ(pixrGetDepth(&context.state, raster, &depth), IPW_OK);
    EXPECT_EQ(pixrGetPixelPtr(&context.state, raster, &pixel), IPW_OK);
    EXPECT_EQ(pixrGetFrameOrigin(&context.state, raster, &origin), IPW_OK);
    EXPECT_EQ(pixrGetData(&context.state, raster, &data), IPW_OK);
    pixrCalcStride(&context.state, row.width, row.height, row.depth, row.frame, &expectedStride, &size);
    EXPECT_EQ(framedWidth, row.width + 2 * row.frame);
    EXPECT_EQ(framedHeight, row.height + 2 * row.frame);
    EXPECT_EQ(stride, expectedStride);
    EXPECT_EQ(depth, row.depth);
    EXPECT_EQ(pixel - origin, ptrdiff_t(stride) * row.frame + row.depth * row.frame / 8);
    // The frame origin sits at the buffer start or 4 bytes in; the whole frame fits the buffer.
    EXPECT_TRUE(origin == data || origin == data + 4);
    EXPECT_LE(size_t(origin - data) + size_t(stride) * framedHeight, size);
    if (row.wideRows) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(pixel) % 8, 0u);
    }
    EXPECT_EQ(pixrDestroy(&context.state, &raster), IPW_OK);
    EXPECT_EQ(raster, nullptr);
    EXPECT_EQ(context.counts.aAllocations, context.counts.aFrees);
    EXPECT_EQ(context.counts.bAllocations, context.counts.bFrees);
  }
}

TEST(Pixr, CreationRefusesBadFramesAndDepths) {
  struct Row {
    int32_t depth, frame;
    int expected;
  };
  const Row rows[] = {{1, 16, IPW_ERR_PARAM}, {3, 32, IPW_ERR_PARAM}, {0, 0, IPW_ERR_PARAM},
                      {24, 0, IPW_ERR_PARAM}, {32, 32, IPW_OK},       {2, 0, IPW_OK}};
  for (const Row& row : rows) {
    Context context;
    PIXR* raster = nullptr;
    EXPECT_EQ(pixrCreate(&context.state, 10, 10, row.depth, 0, 0, row.frame, &raster), row.expected)
        << row.depth << "/" << row.frame;
    if (row.expected != IPW_OK) {
      EXPECT_EQ(raster, nullptr);
      EXPECT_EQ(context.counts.aAllocations + context.counts.bAllocations, 0);
    }
    pixrDestroy(&context.state, &raster);
  }
}

TEST(Pixr, AllocDataChecksItsSlotAndKind) {
  struct Row {
    int kind;
    bool bufferPresent;
    bool slotPresent;
    int32_t frame, depth;
    int expected;
  };
  const Row rows[] = {
      {0, false, false, 32, 1, IPW_ERR_NULL_POINTER}, {0, true, true, 32, 1, IPW_ERR_EXPECTED_NULL},
      {1, true, true, 32, 1, IPW_ERR_EXPECTED_NULL},  {2, false, true, 32, 1, IPW_ERR_NULL_POINTER},
      {3, false, true, 32, 1, IPW_ERR_PARAM},         {0, false, true, 16, 1, IPW_ERR_PARAM},
      {0, false, true, 32, 3, IPW_ERR_PARAM},         {0, false, true, 32, 1, IPW_OK},
      {1, false, true, 0, 8, IPW_OK},                 {2, true, true, 32, 1, IPW_OK},
  };
  for (const Row& row : rows) {
    Context context;
    uint8_t* buffer = row.bufferPresent ? static_cast<uint8_t*>(std::malloc(16)) : nullptr;
    uint8_t* before = buffer;
    int code = pixrAllocData(&context.state, 20, 20, row.depth, row.frame, row.kind, row.slotPresent ? &buffer : nullptr);
    EXPECT_EQ(code, row.expected) << "kind " << row.kind;
    if (code != IPW_OK) {
      EXPECT_EQ(buffer, before);
    }
    if (code == IPW_OK && row.kind == 1) {
      int32_t stride = 0;
      size_t size = 0;
      pixrCalcStride(&context.state, 20, 20, row.depth, row.frame, &stride, &size);
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 0);
    }
    std::free(buffer);
  }
}

TEST(Pixr, ValidationChecksPlanesDepthFrameAndByteOrder) {
  enum Variant { kNull, kPlain, kDepth32, kByteOrder1, kByteOrder2, kTwoPlanes, kThreePlanes };
  struct Row {
    Variant variant;
    int32_t depth, frame;
    uint32_t orderMask, depthMask, planeMask, frameMask;
    int expected;
  };
  const uint32_t all[4] = {0x600, 0x7F, 0x180, 0x1800};
  const Row rows[] = {
      {kNull, 1, 32, all[0], all[1], all[2], all[3], IPW_ERR_PIXR_NULL},
      {kPlain, 1, 32, all[0], all[1], all[2], all[3], IPW_OK},
      {kPlain, 1, 32, 0x200, 0x1, 0x80, 0x1000, IPW_OK},
      {kPlain, 1, 32, 0x200, 0x1, 0x100, 0x1000, IPW_ERR_PIXR_CHANNELS},
      {kPlain, 8, 32, 0x200, 0x1, 0x80, 0x1000, IPW_ERR_PIXR_DEPTH},
      {kPlain, 1, 0, 0x200, 0x1, 0x80, 0x1000, IPW_ERR_PIXR_FRAME},
      {kPlain, 16, 0, all[0], all[1], all[2], all[3], IPW_OK},
      {kDepth32, 32, 32, all[0], all[1], all[2], all[3], IPW_ERR_PIXR_DEPTH},
      {kByteOrder1, 1, 32, 0x200, 0x1, 0x80, 0x1000, IPW_ERR_PIXR_BYTE_ORDER},
      {kByteOrder1, 1, 32, 0x400, 0x1, 0x80, 0x1000, IPW_OK},
      {kByteOrder2, 1, 32, all[0], all[1], all[2], all[3], IPW_ERR_PIXR_BYTE_ORDER},
      {kTwoPlanes, 1, 32, all[0], all[1], all[2], all[3], IPW_ERR_PIXR_CHANNELS},
      {kThreePlanes, 8, 0, all[0], all[1], 0x80, all[3], IPW_ERR_PIXR_CHANNELS},
      {kThreePlanes, 8, 0, all[0], all[1], all[2], all[3], IPW_OK},
      {kThreePlanes, 8, 0, all[0], 0x1, all[2], all[3], IPW_ERR_PIXR_DEPTH},
  };
  for (const Row& row : rows) {
    Context context;
    PIXR* raster = nullptr;
    if (row.variant != kNull) {
      ASSERT_EQ(pixrCreate(&context.state, 9, 9, row.depth, 0, 0, row.frame, &raster), IPW_OK);
    }
    PIXR three{};
    PIXR* tested = raster;
    if (row.variant == kByteOrder1) raster->byteOrder = 1;
    if (row.variant == kByteOrder2) raster->byteOrder = 2;
    if (row.variant == kTwoPlanes) raster->planeCount = 2;
    if (row.variant == kThreePlanes) {
      three.planeCount = 3;
      three.planes[0] = raster;
      tested = &three;
    }
    EXPECT_EQ(pixrValidate(&context.state, tested, row.orderMask, row.depthMask, row.planeMask, row.frameMask),
              row.expected)
        << "row variant " << row.variant << " depth " << row.depth;
    if (raster) raster->planeCount = 1;
    pixrDestroy(&context.state, &raster);
  }
}

TEST(Pixr, AccessorsRefuseNullsAndUnsupportedDepths) {
  Context context;
  PIXR* deep = nullptr;
  ASSERT_EQ(pixrCreate(&context.state, 4, 4, 32, 0, 0, 32, &deep), IPW_OK);
  int32_t value = 0;
  uint8_t* pointer = nullptr;
  EXPECT_EQ(pixrGetFramedWidth(&context.state, deep, &value), IPW_ERR_PIXR_DEPTH);
  EXPECT_EQ(pixrGetBytesPerLine(&context.state, deep, &value), IPW_ERR_PIXR_DEPTH);
  EXPECT_EQ(pixrGetPixelPtr(&context.state, deep, &pointer), IPW_ERR_PIXR_DEPTH);
  EXPECT_EQ(pixrGetDepth(&context.state, deep, nullptr), IPW_ERR_NULL_POINTER);
  EXPECT_EQ(pixrGetDepth(&context.state, nullptr, &value), IPW_ERR_PIXR_NULL);
  pixrDestroy(&context.state, &deep);
  PIXR* empty = nullptr;
  EXPECT_EQ(pixrDestroy(&context.state, &empty), IPW_OK);
  EXPECT_EQ(pixrDestroy(&context.state, nullptr), IPW_ERR_NULL_POINTER);
}

TEST(Pixr, HeadersSharingABufferFreeItWithTheLast) {
  Context context;
  PIXR* first = nullptr;
  ASSERT_EQ(pixrCreate(&context.state, 40, 10, 1, 0, 0, 32, &first), IPW_OK);
  PIXR* second = nullptr;
  ASSERT_EQ(pixrInitHeader(&context.state, 40, 10, 1, 0, 0, 32, first->buffer, &second), IPW_OK);
  EXPECT_EQ(second->ringNext, second);
  EXPECT_EQ(second->frameOrigin, first->frameOrigin);
  second->ringNext = first;
  second->ringPrev = first;
  first->ringNext = second;
  first->ringPrev = second;
  EXPECT_EQ(pixrDestroy(&context.state, &first), IPW_OK);
  EXPECT_EQ(context.counts.aFrees, 0);
  EXPECT_EQ(second->ringNext, second);
  EXPECT_EQ(pixrDestroy(&context.state, &second), IPW_OK);
  EXPECT_EQ(context.counts.aFrees, 1);
  EXPECT_EQ(context.counts.bAllocations, context.counts.bFrees);
  uint8_t byte = 0;
  PIXR* header = nullptr;
  EXPECT_EQ(pixrInitHeader(&context.state, 1, 1, 1, 0, 0, 32, nullptr, &header), IPW_ERR_NULL_POINTER);
  EXPECT_EQ(pixrInitHeader(&context.state, 1, 1, 1, 0, 0, 8, &byte, &header), IPW_ERR_PARAM);
  EXPECT_EQ(header, nullptr);
}

TEST(Pixr, PlanesOfOneAndThreePlaneRasters) {
  Context context;
  PIXR* plain = nullptr;
  ASSERT_EQ(pixrCreate(&context.state, 8, 8, 8, 0, 0, 0, &plain), IPW_OK);
  auto* three = static_cast<PIXR*>(ipwCallocB(&context.state, 1, sizeof(PIXR)));
  three->planeCount = 3;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pixrCreate(&context.state, 8 + i, 8, 8, 0, 0, 0, &three->planes[i]), IPW_OK);
  three->planes[0]->planeType = 1;  // plane 1 becomes the primary plane

  struct Row {
    PIXR* raster;
    int32_t index;
    int expected;
    PIXR* plane;
  };
  const Row rows[] = {{plain, 0, IPW_OK, plain},          {plain, 1, IPW_ERR_PARAM, nullptr},
                      {plain, -1, IPW_ERR_PARAM, nullptr}, {three, 2, IPW_OK, three->planes[2]},
                      {three, 3, IPW_ERR_PARAM, nullptr},  {nullptr, 0, IPW_ERR_PIXR_NULL, nullptr}};
  for (const Row& row : rows) {
    PIXR* plane = nullptr;
    EXPECT_EQ(pixrGetPlane(&context.state, row.raster, row.index, &plane), row.expected) << row.index;
    EXPECT_EQ(plane, row.plane);
  }
  int32_t count = 0;
  EXPECT_EQ(pixrGetPlaneCount(&context.state, three, &count), IPW_OK);
  EXPECT_EQ(count, 3);
  PIXR* plane = nullptr;
  EXPECT_EQ(pixrGetPrimaryPlane(&context.state, three, &plane), IPW_OK);
  EXPECT_EQ(plane, three->planes[1]);
  EXPECT_EQ(pixrGetPrimaryPlane(&context.state, plain, &plane), IPW_ERR_INTERNAL);
  EXPECT_EQ(pixrGetFirstPlane(&context.state, plain, &plane), IPW_OK);
  EXPECT_EQ(plane, plain);
  int32_t width = 0;
  EXPECT_EQ(pixrGetFramedWidth(&context.state, three, &width), IPW_OK);
  EXPECT_EQ(width, 9);  // the primary plane answers
  EXPECT_EQ(pixrSetPlane(&context.state, plain, 0, plain), IPW_ERR_PARAM);
  EXPECT_EQ(pixrSetPlane(&context.state, three, 3, plain), IPW_ERR_PARAM);
  EXPECT_EQ(pixrSetPlane(&context.state, three, 0, three->planes[0]), IPW_OK);

  EXPECT_EQ(pixrDestroy(&context.state, &three), IPW_OK);
  EXPECT_EQ(pixrDestroy(&context.state, &plain), IPW_OK);
  EXPECT_EQ(context.counts.aAllocations, context.counts.aFrees);
  EXPECT_EQ(context.counts.bAllocations, context.counts.bFrees);
}

}  // namespace
