#include "tc/tc_object.h"

#include <cstring>

#include "tc/bit_utils.h"
#include "tc/tc_components.h"
#include "tc/tc_stream.h"

static constexpr const char* kSourceName = "tc_object.cpp";

static constexpr int32_t kSmallNodesPerBlock = 256;
static constexpr int32_t kFeatureNodesPerBlock = 256;
static constexpr int32_t kClassesPerBlock = 128;
// Feature nodes: a next pointer, seven 16-bit bounds and 16-bit flags.
static constexpr size_t kFeatureNodeSize = sizeof(void*) + 8 * sizeof(int16_t);

static size_t SmallNodeSize() { return sizeof(TcRun) > sizeof(TcPending) ? sizeof(TcRun) : sizeof(TcPending); }

int tcCreate(IPWState* context, TcObject** out) {
  if (!out) return IPW_ERR_PARAM;
  auto* object = static_cast<TcObject*>(ipwCallocB(context, 1, sizeof(TcObject)));
  if (!object) {
    IPW_REPORT(context, IPW_ERR_NOMEM);
    return IPW_ERR_NOMEM;
  }
  tcRingInit(&object->ring);
  object->ring.length = sizeof(TcObject);
  object->context = context;
  const size_t heads = size_t(kTcSizeTableSide) * kTcSizeTableSide;
  object->sizeTable = static_cast<TcClass**>(tcBlockAlloc(context, &object->ring, heads * sizeof(TcClass*), true));
  if (!object->sizeTable) {
    ipwFreeB(context, object);
    IPW_REPORT(context, IPW_ERR_NOMEM);
    return IPW_ERR_NOMEM;
  }
  object->pendingHead = TcPending{&object->pendingTail, -1, -2, nullptr};
  object->pendingTail = TcPending{nullptr, 32767, -2, nullptr};
  object->pendingHint = &object->pendingHead;
  object->currentRow = -1;
  object->extraCheck = -1;
  object->key = -1;
  tcPoolInit(&object->smallPool, context, &object->ring, SmallNodeSize(), kSmallNodesPerBlock);
  tcPoolInit(&object->featurePool, context, &object->ring, kFeatureNodeSize, kFeatureNodesPerBlock);
  tcPoolInit(&object->classPool, context, &object->ring, sizeof(TcClass), kClassesPerBlock);
  *out = object;
  return IPW_OK;
}

int tcDestroy(IPWState* context, TcObject** object) {
  if (!object) return IPW_ERR_PARAM;
  TcObject* tc = *object;
  if (!tc) return IPW_OK;
  // Pools, tables and column heads are all blocks of the ring.
  tcRingFreeAll(tc->context, &tc->ring);
  ipwFreeB(tc->context, tc);
  *object = nullptr;
  return IPW_OK;
}

int tcEstimateSize(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth,
                   int32_t framedHeight, int32_t depth, int32_t bytesPerLine, int32_t* size) {
  if (!size) return IPW_ERR_PARAM;
  *size = 0;
  if (depth != 1) {
    IPW_REPORT(context, IPW_ERR_DEPTH);
    return IPW_ERR_DEPTH;
  }
  int64_t black = 0;
  int code = iCountBits(context, frameOrigin, kPixrFrame, kPixrFrame, framedWidth - 2 * kPixrFrame,
                        framedHeight - 2 * kPixrFrame, 1, bytesPerLine, &black);
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  int64_t n = black / 8 + kTcStreamHeaderSize;
  int64_t estimate = n + n / 8;
  *size = estimate > kTcStreamLimit ? kTcStreamLimit : int32_t(estimate);
  return IPW_OK;
}

static int ValidateForCompression(IPWState* context, PIXR* raster) {
  return pixrValidate(context, raster, PIXR_BYTE_ORDER_0, PIXR_DEPTH_1, PIXR_ONE_PLANE, PIXR_FRAME_32);
}

int tcGetBufferSize(IPWState* context, PIXR* raster, int32_t* size) {
  if (!size) return IPW_ERR_PARAM;
  int code = ValidateForCompression(context, raster);
  if (code == IPW_OK) {
    code = tcEstimateSize(context, raster->frameOrigin, raster->width + 2 * raster->frame,
                          raster->height + 2 * raster->frame, raster->depth, raster->bytesPerLine, size);
  }
  if (code != IPW_OK) IPW_REPORT(context, code);
  return code;
}

int tcCompressPage(IPWState* context, PIXR* raster, TcObject* object, int32_t* capacity, int exactMode,
                   int extraCheck, int key, uint8_t** buffer, int32_t* length) {
  if (!context || !raster || !object || !capacity || !buffer || !length) {
    IPW_REPORT(context, IPW_ERR_PARAM);
    return IPW_ERR_PARAM;
  }
  int code = ValidateForCompression(context, raster);
  if (code == IPW_OK && (raster->width > kTcMaxPageSide || raster->height > kTcMaxPageSide))
    code = IPW_ERR_PARAM;
  if (code == IPW_OK && object->modeSet && object->exactMode != (exactMode != 0)) code = IPW_ERR_PARAM;
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  bool ownBuffer = false;
  if (!*buffer) {
    code = tcGetBufferSize(context, raster, capacity);
    if (code != IPW_OK) return code;
    *buffer = static_cast<uint8_t*>(ipwMallocB(context, size_t(*capacity)));
    if (!*buffer) {
      IPW_REPORT(context, IPW_ERR_NOMEM);
      return IPW_ERR_NOMEM;
    }
    ownBuffer = true;
  }
  const int32_t framedWidth = raster->width + 2 * raster->frame;
  const int32_t framedHeight = raster->height + 2 * raster->frame;
  if (exactMode) {
    code = tcCompressExact(context, raster->frameOrigin, framedWidth, framedHeight, raster->bytesPerLine,
                           object, key, 0, buffer, capacity, length);
  } else {
    code = tcCompressMatching(context, raster->frameOrigin, framedWidth, framedHeight, raster->bytesPerLine,
                              object, extraCheck, 0, buffer, capacity, length);
  }
  if (code != IPW_OK) {
    if (ownBuffer) {
      ipwFreeB(context, *buffer);
      *buffer = nullptr;
    }
    IPW_REPORT(context, code);
  }
  return code;
}

int tcStartPage(TcObject* object, bool exactMode, int32_t modeValue, int32_t framedWidth,
                int32_t framedHeight, uint8_t** buffer, int32_t* capacity) {
  if (object->modeSet && object->exactMode != exactMode) return IPW_ERR_PARAM;
  const int32_t width = framedWidth - 2 * kPixrFrame;
  const int32_t height = framedHeight - 2 * kPixrFrame;
  if (width < 0 || height < 0 || width > kTcMaxPageSide || height > kTcMaxPageSide) return IPW_ERR_PARAM;
  if (!object->modeSet) {
    object->modeSet = true;
    object->exactMode = exactMode;
    object->key = exactMode ? modeValue : -1;
    object->extraCheck = exactMode ? -1 : modeValue;
  }
  tcDropClassTable(object);
  object->rematch = false;
  object->rematchClass = nullptr;
  object->pageWidth = width;
  object->pageHeight = height;
  object->callerBuffer = buffer;
  object->callerCapacity = capacity;
  object->write = *buffer;
  object->capacity = *capacity;
  object->used = 0;
  object->lastX = 0;
  object->currentRow = -1;
  int code = tcStreamReserve(object, kTcStreamHeaderSize);
  if (code != IPW_OK) return code;
  tcStreamPutHeader(object);
  return IPW_OK;
}

TcClass** tcSizeBucket(TcObject* object, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width >= kTcSizeTableSide || height >= kTcSizeTableSide) return nullptr;
  return &object->sizeTable[width * kTcSizeTableSide + height];
}

int tcTakeClass(TcObject* object, int32_t width, int32_t height, TcClass** out) {
  TcClass* cls = nullptr;
  if (tcPoolTakeAs(&object->classPool, &cls) != IPW_OK) return IPW_ERR_NOMEM;
  *cls = TcClass{};
  cls->width = width;
  cls->height = height;
  cls->boxLeft = 1 - width;
  cls->boxTop = 1 - height;
  cls->boxRight = width - 1;
  cls->boxBottom = height - 1;
  cls->instanceCount = 1;
  cls->mark = object->newClassMark;
  *out = cls;
  return IPW_OK;
}

void tcLinkNewClass(TcObject* object, TcClass* cls) {
  cls->listNext = nullptr;
  cls->listPrev = object->classTail;
  if (object->classTail) {
    object->classTail->listNext = cls;
  } else {
    object->classHead = cls;
  }
  object->classTail = cls;

  TcClass** bucket = tcSizeBucket(object, cls->width, cls->height);
  if (bucket) {
    cls->sizePrev = nullptr;
    cls->sizeNext = *bucket;
    if (*bucket) (*bucket)->sizePrev = cls;
    *bucket = cls;
    return;
  }
  // Ascending by height, then width; before the classes of the same size.
  TcClass* before = nullptr;
  TcClass* at = object->largeClasses;
  while (at && (at->height < cls->height || (at->height == cls->height && at->width < cls->width))) {
    before = at;
    at = at->sizeNext;
  }
  cls->sizePrev = before;
  cls->sizeNext = at;
  if (at) at->sizePrev = cls;
  if (before) {
    before->sizeNext = cls;
  } else {
    object->largeClasses = cls;
  }
}

void tcFreeRuns(TcObject* object, TcRun* runs) {
  while (runs) {
    TcRun* next = runs->next;
    tcPoolGive(&object->smallPool, runs);
    runs = next;
  }
}

int tcCopyRuns(TcObject* object, const TcRun* runs, TcRun** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  TcRun** tail = out;
  for (const TcRun* run = runs; run; run = run->next) {
    TcRun* copy = nullptr;
    if (tcPoolTakeAs(&object->smallPool, &copy) != IPW_OK) {
      tcFreeRuns(object, *out);
      *out = nullptr;
      return IPW_ERR_NOMEM;
    }
    copy->left = run->left;
    copy->right = run->right;
    copy->value = run->value;
    copy->next = nullptr;
    *tail = copy;
    tail = &copy->next;
    ++*count;
  }
  return IPW_OK;
}

static void FreeFeatures(TcObject* object, TcFeature* feature) {
  while (feature) {
    TcFeature* next = nullptr;
    // A free feature's first bytes hold the next one's address.
    std::memcpy(&next, static_cast<const void*>(feature), sizeof(TcFeature*));
    tcPoolGive(&object->featurePool, feature);
    feature = next;
  }
}

void tcDeleteClass(TcObject* object, TcClass* cls) {
  tcFreeRuns(object, cls->runs);
  cls->runs = nullptr;
  for (TcFeature*& list : cls->rowFeatures) FreeFeatures(object, list);
  for (TcFeature*& list : cls->columnFeatures) FreeFeatures(object, list);

  TcClass** bucket = tcSizeBucket(object, cls->width, cls->height);
  TcClass** head = bucket ? bucket : &object->largeClasses;
  if (cls->sizePrev) {
    cls->sizePrev->sizeNext = cls->sizeNext;
  } else if (*head == cls) {
    *head = cls->sizeNext;
  }
  if (cls->sizeNext) cls->sizeNext->sizePrev = cls->sizePrev;

  if (cls->listPrev) {
    cls->listPrev->listNext = cls->listNext;
  } else if (object->classHead == cls) {
    object->classHead = cls->listNext;
  }
  if (cls->listNext) {
    cls->listNext->listPrev = cls->listPrev;
  } else if (object->classTail == cls) {
    object->classTail = cls->listPrev;
  }
  if (object->classTable) {
    TcClassTable* table = object->classTable;
    if (cls->classId >= 0 && cls->classId < table->count && table->classes[cls->classId] == cls)
      table->classes[cls->classId] = nullptr;
  }
  tcPoolGive(&object->classPool, cls);
}

void tcDropClassTable(TcObject* object) {
  tcBlockFree(object->context, object->classTable);
  object->classTable = nullptr;
}

TcClassTable* tcClassTable(TcObject* object) {
  if (object->classTable && object->classTable->count == object->classCount) return object->classTable;
  tcDropClassTable(object);
  const int32_t count = object->classCount;
  size_t bytes = sizeof(TcClassTable) + sizeof(TcClass*) * size_t(count > 0 ? count : 1);
  auto* table = static_cast<TcClassTable*>(tcBlockAlloc(object->context, &object->ring, bytes, true));
  if (!table) return nullptr;
  table->count = count;
  table->classes = reinterpret_cast<TcClass**>(table + 1);
  // Indexed by id, so that a deleted class leaves a hole rather than shifting the others.
  for (TcClass* cls = object->classHead; cls; cls = cls->listNext)
    if (cls->classId >= 0 && cls->classId < count) table->classes[cls->classId] = cls;
  object->classTable = table;
  return table;
}
