#include "tc/tc_components.h"
#include "tc/tc_stream.h"

static constexpr const char* kSourceName = "tc_exact.cpp";

// Room for one instance: end of row, y step or FF FF, x, class index.
static constexpr int32_t kExactInstanceRoom = 14;

int tcCompressExact(IPWState* context, const uint8_t* frameOrigin, int32_t framedWidth, int32_t framedHeight,
                    int32_t bytesPerLine, TcObject* object, int key, int reserved, uint8_t** buffer,
                    int32_t* capacity, int32_t* length) {
  int code = IPW_OK;
  if (!context || !frameOrigin || !object || !buffer || !*buffer || !capacity || *capacity <= 0 || !length)
    code = IPW_ERR_PARAM;
  if (code == IPW_OK) code = tcStartPage(object, true, key, framedWidth, framedHeight, buffer, capacity);
  int functionCode = IPW_OK;
  if (code == IPW_OK) {
    code = tcLabelComponents(context, frameOrigin, bytesPerLine, kPixrFrame, kPixrFrame, object->pageWidth,
                             object->pageHeight, 1, 1, 1, object, tcExactComponent, &functionCode);
    if (code == IPW_ERR_CALLBACK) code = functionCode;
  }
  if (code == IPW_OK && object->capacity - object->used < 2) code = IPW_ERR_BUFFER_OVERFLOW;
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  // End of the last row and end of the stream.
  tcStreamPutByte(object, 0);
  tcStreamPutByte(object, 0);
  *length = object->used;
  return IPW_OK;
}

int tcExactComponent(TcLabelledComponent* component) {
  tcCentreRuns(component);
  component->left -= kPixrFrame;
  component->top -= kPixrFrame;
  TcObject* object = component->object;
  TcClass* found = nullptr;
  if (object->key == 0) {
    TcClass** bucket = tcSizeBucket(object, component->width, component->height);
    tcFindIdenticalClass(bucket ? *bucket : object->largeClasses, component, &found);
  }
  return tcExactAddInstance(component->context, object, found, component, 0);
}

static bool SameRuns(const TcRun* a, const TcRun* b) {
  for (; a && b; a = a->next, b = b->next)
    if (a->left != b->left || a->right != b->right) return false;
  return !a && !b;
}

void tcFindIdenticalClass(TcClass* candidates, const TcLabelledComponent* component, TcClass** found) {
  *found = nullptr;
  const int32_t blackMeasure = 2 * component->pixelCount;
  for (TcClass* cls = candidates; cls; cls = cls->sizeNext) {
    if (cls->blackMeasure != blackMeasure || cls->runCount != component->runCount) continue;
    if (cls->width != component->width || cls->height != component->height) continue;
    if (SameRuns(cls->runs, component->runs)) {
      *found = cls;
      return;
    }
  }
}

static int NewClass(TcObject* object, const TcLabelledComponent* component, TcClass** out) {
  TcClass* cls = nullptr;
  if (tcTakeClass(object, component->width, component->height, &cls) != IPW_OK) return IPW_ERR_NOMEM;
  cls->blackMeasure = 2 * component->pixelCount;
  cls->runCount = component->runCount;
  int32_t copied = 0;
  if (tcCopyRuns(object, component->runs, &cls->runs, &copied) != IPW_OK) {
    tcPoolGive(&object->classPool, cls);
    return IPW_ERR_NOMEM;
  }
  cls->classId = object->classCount++;
  tcLinkNewClass(object, cls);
  *out = cls;
  return IPW_OK;
}

int tcExactAddInstance(IPWState* context, TcObject* object, TcClass* found, TcLabelledComponent* component,
                       int shareRuns) {
  int code = tcStreamReserve(object, kExactInstanceRoom);
  if (code != IPW_OK) return code;
  TcClass* cls = found;
  if (cls) {
    cls->instanceCount++;
  } else {
    code = NewClass(object, component, &cls);
    if (code != IPW_OK) return code;
  }
  object->totalInstances++;
  tcStreamPutInstance(object, component->left + component->width - 1, component->top + component->height - 1,
                      cls->classId);
  return IPW_OK;
}
