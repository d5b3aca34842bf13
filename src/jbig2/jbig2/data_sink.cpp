#include "jbig2/data_sink.h"

#include <cstring>

#include "err/vek_state.h"
#include "jbig2/mq_coder.h"

namespace {

// Asks for a new window; a window without room would never let the writer progress.
int NextWindow(Jb2DataSink* sink) {
  if (!sink->moreData) return VEK_ERR_NULL_POINTER;
  int code = sink->moreData(sink);
  if (code != VEK_OK) return code;
  if (!sink->buf || sink->bufpos < 0 || sink->bufpos >= sink->capacity) return VEK_ERR_BAD_LENGTH;
  return VEK_OK;
}

}  // namespace

int _dsPutc(Jb2DataSink* sink, uint8_t byte) {
  int code = NextWindow(sink);
  if (code != VEK_OK) return VEK_REPORT(sink->state, "_dsPutc()", code);
  sink->buf[sink->bufpos++] = byte;
  sink->count++;
  return VEK_OK;
}

int dsPutBE(Jb2DataSink* sink, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    if (int code = dsPutc(sink, uint8_t(value >> (8 * i)))) return code;
  return VEK_OK;
}

int dsWrite(Jb2DataSink* sink, int32_t length, const uint8_t* bytes, int32_t* written) {
  int32_t done = 0;
  int code = VEK_OK;
  while (done < length) {
    if (sink->bufpos >= sink->capacity) {
      code = NextWindow(sink);
      if (code != VEK_OK) break;
    }
    int32_t room = sink->capacity - sink->bufpos;
    int32_t chunk = length - done < room ? length - done : room;
    std::memcpy(sink->buf + sink->bufpos, bytes + done, size_t(chunk));
    sink->bufpos += chunk;
    sink->count += chunk;
    done += chunk;
  }
  if (written) *written = done;
  if (code != VEK_OK) return VEK_REPORT(sink->state, "dsWrite()", code);
  return VEK_OK;
}

int dsMark(Jb2DataSink* sink, int32_t n) {
  if (!sink->mark) return VEK_REPORT(sink->state, "dsMark()", VEK_ERR_NULL_POINTER);
  int code = sink->mark(sink);
  if (code != VEK_OK) return VEK_REPORT(sink->state, "dsMark()", code);
  while (n > 0) {
    if (sink->bufpos >= sink->capacity) {
      code = NextWindow(sink);
      if (code != VEK_OK) return VEK_REPORT(sink->state, "dsMark()", code);
    }
    int32_t room = sink->capacity - sink->bufpos;
    int32_t step = n < room ? n : room;
    sink->bufpos += step;
    n -= step;
  }
  return VEK_OK;
}

int dsFillMark(Jb2DataSink* sink, int32_t n, const uint8_t* bytes) {
  if (!sink->fillMark) return VEK_REPORT(sink->state, "dsFillMark()", VEK_ERR_NULL_POINTER);
  int code = sink->fillMark(sink, n, bytes);
  if (code != VEK_OK) return VEK_REPORT(sink->state, "dsFillMark()", code);
  return VEK_OK;
}

Jb2DataSink* dsResetCount(Jb2DataSink* sink) {
  sink->count = 0;
  return sink;
}

void dsAddCount(Jb2DataSink* sink, int32_t n) { sink->count += n; }

int32_t dsGetCount(const Jb2DataSink* sink) { return sink->count; }

bool byte_out(uint8_t byte, void* data) { return dsPutc(static_cast<Jb2DataSink*>(data), byte) == VEK_OK; }

void dsStartMQEncoder(Jb2DataSink* sink, MqEncoder* encoder) { mqeInit(encoder, byte_out, sink, sink->state); }

int dsFinalVekEncode_MQEncoder(Jb2DataSink* sink, MqEncoder* encoder) {
  if (!mqeFlush(encoder)) return VEK_REPORT(sink->state, "dsFinalVekEncode_MQEncoder()", VEK_ERR_WRITE);
  return VEK_OK;
}
