#include "jbig2/memory_sink.h"

#include <cstring>

#include "adt/vek_list.h"
#include "err/vek_state.h"
#include "jbig2/data_sink.h"

namespace {

Jb2MemorySinkState* SinkState(Jb2DataSink* sink) { return static_cast<Jb2MemorySinkState*>(sink->user); }

// Appends a record for the current buffer to the list.
int AppendCurrent(Jb2DataSink* sink) {
  VekState* state = sink->state;
  auto* record = static_cast<Jb2MemoryBuffer*>(vekMalloc(state, sizeof(Jb2MemoryBuffer)));
  if (!record) return VEK_ERR_NOMEM;
  record->buffer = sink->buf;
  record->length = sink->bufpos;
  int code = VekAdt_liAdd(SinkState(sink)->buffers, record, nullptr);
  if (code != VEK_OK) vekFree(state, record);
  return code;
}

}  // namespace

int jb2NewMemoryDataSink(VekState* state, Jb2DataSink** out) {
  const char* name = "jb2NewMemoryDataSink()";
  if (!out) return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
  auto* sink = static_cast<Jb2DataSink*>(vekCalloc(state, 1, sizeof(Jb2DataSink)));
  auto* buffer = static_cast<uint8_t*>(vekMalloc(state, JB2_MEMORY_BUFFER_SIZE));
  auto* sinkState = static_cast<Jb2MemorySinkState*>(vekCalloc(state, 1, sizeof(Jb2MemorySinkState)));
  VekAdt_List* list = nullptr;
  int code = sink && buffer && sinkState ? VekAdt_liNew(&list, state) : VEK_ERR_NOMEM;
  if (code != VEK_OK) {
    vekFree(state, sink);
    vekFree(state, buffer);
    vekFree(state, sinkState);
    return VEK_REPORT(state, name, code);
  }
  sinkState->buffers = list;
  sink->buf = buffer;
  sink->capacity = JB2_MEMORY_BUFFER_SIZE;
  sink->moreData = mdsink_moredata;
  sink->mark = mdsinkMark;
  sink->fillMark = mdsinkFillMark;
  sink->user = sinkState;
  sink->state = state;
  *out = sink;
  return VEK_OK;
}

int mdsink_moredata(Jb2DataSink* sink) {
  VekState* state = sink->state;
  auto* buffer = static_cast<uint8_t*>(vekMalloc(state, JB2_MEMORY_BUFFER_SIZE));
  if (!buffer) return VEK_REPORT(state, "mdsink_moredata()", VEK_ERR_NOMEM);
  int code = AppendCurrent(sink);
  if (code != VEK_OK) {
    vekFree(state, buffer);
    return VEK_REPORT(state, "mdsink_moredata()", code);
  }
  sink->buf = buffer;
  sink->capacity = JB2_MEMORY_BUFFER_SIZE;
  sink->bufpos = 0;
  return VEK_OK;
}

int mdsinkMark(Jb2DataSink* sink) {
  Jb2MemorySinkState* s = SinkState(sink);
  s->markTail = s->buffers->tail;
  s->markOffset = sink->bufpos;
  return VEK_OK;
}

int mdsinkFillMark(Jb2DataSink* sink, int32_t length, const uint8_t* bytes) {
  Jb2MemorySinkState* s = SinkState(sink);
  VekAdt_Node* node = s->markTail ? s->markTail->next : s->buffers->head;
  int32_t offset = s->markOffset;
  // Buffer by buffer from the mark on, each up to its used length; the current one is last.
  while (length > 0) {
    uint8_t* target = node ? static_cast<Jb2MemoryBuffer*>(node->data)->buffer : sink->buf;
    int32_t used = node ? static_cast<Jb2MemoryBuffer*>(node->data)->length : sink->bufpos;
    int32_t step = used - offset < length ? used - offset : length;
    if (step > 0) {
      std::memcpy(target + offset, bytes, size_t(step));
      bytes += step;
      length -= step;
    }
    if (length > 0 && !node) return VEK_REPORT(sink->state, "mdsinkFillMark()", VEK_ERR_BUFFER_OVERFLOW);
    node = node ? node->next : nullptr;
    offset = 0;
  }
  return VEK_OK;
}

int jb2CloseMemoryDataSink(Jb2DataSink* sink, VekAdt_List** buffers) {
  VekState* state = sink->state;
  Jb2MemorySinkState* s = SinkState(sink);
  int code = AppendCurrent(sink);
  if (code != VEK_OK) vekFree(state, sink->buf);
  *buffers = s->buffers;
  vekFree(state, s);
  vekFree(state, sink);
  if (code != VEK_OK) return VEK_REPORT(state, "jb2CloseMemoryDataSink()", code);
  return VEK_OK;
}
