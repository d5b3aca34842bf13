#include "jbig2/bit_file.h"

#include "err/vek_state.h"
#include "jbig2/data_sink.h"
#include "jbig2/data_source.h"

namespace {

inline uint32_t LowBits(uint64_t value, int n) { return uint32_t(value & ((uint64_t(1) << n) - 1)); }

int dsink_callback(uint8_t** window, uint32_t* bytesLeft, void* user) {
  auto* sink = static_cast<Jb2DataSink*>(user);
  sink->bufpos = sink->capacity;
  if (!sink->moreData) return VEK_ERR_NULL_POINTER;
  int code = sink->moreData(sink);
  if (code != VEK_OK) return code;
  *window = sink->buf + sink->bufpos;
  *bytesLeft = sink->capacity > sink->bufpos ? uint32_t(sink->capacity - sink->bufpos) : 0;
  return VEK_OK;
}

int dsrc_callback(uint8_t** window, uint32_t* bytesLeft, void* user) {
  auto* source = static_cast<Jb2DataSource*>(user);
  if (!source->refill) return VEK_ERR_NULL_POINTER;
  int code = source->refill(source);
  if (code != VEK_OK) return code;
  *window = source->buffer + source->readIndex;
  *bytesLeft = source->end > source->readIndex ? uint32_t(source->end - source->readIndex) : 0;
  return VEK_OK;
}

// A new window with the cursor at its start; an empty one could never be used.
int getmore(Jb2BitFile* b) {
  if (!b->windowCallback) return VEK_ERR_NULL_POINTER;
  uint8_t* window = nullptr;
  uint32_t left = 0;
  int code = b->windowCallback(&window, &left, b->user);
  if (code != VEK_OK) return code;
  if (!window || left == 0) return VEK_ERR_BAD_LENGTH;
  b->window = b->cursor = window;
  b->bytesLeft = left;
  return VEK_OK;
}

// Stores a full bit buffer: four bytes, or the first k of them when only k are left in the window.
int storebuf(Jb2BitFile* b) {
  if (b->bytesLeft == 0) {
    int code = getmore(b);
    if (code != VEK_OK) return code;
  }
  if (b->bytesLeft >= 4) {
    for (int i = 0; i < 4; ++i) b->cursor[i] = uint8_t(b->bitBuffer >> (24 - 8 * i));
    b->cursor += 4;
    b->bytesLeft -= 4;
    b->bytesProduced += 4;
    b->bitBuffer = 0;
    b->bitCount = 32;
    return VEK_OK;
  }
  uint32_t k = b->bytesLeft;
  for (uint32_t i = 0; i < k; ++i) b->cursor[i] = uint8_t(b->bitBuffer >> (24 - 8 * i));
  b->bitBuffer = uint32_t(uint64_t(b->bitBuffer) << (8 * k));
  b->cursor += k;
  b->bytesProduced += int32_t(k);
  b->bytesLeft = 0;
  b->bitCount = int32_t(8 * k);
  return VEK_OK;
}

int loadbuf(Jb2BitFile* b) {
  if (b->bytesLeft == 0) {
    int code = getmore(b);
    if (code != VEK_OK) return code;
  }
  uint32_t k = b->bytesLeft >= 4 ? 4 : b->bytesLeft;
  uint32_t value = 0;
  for (uint32_t i = 0; i < k; ++i) value = value << 8 | b->cursor[i];
  b->bitBuffer = value;
  b->bitCount = int32_t(8 * k);
  b->cursor += k;
  b->bytesLeft -= k;
  return VEK_OK;
}

// Writing: pads to a byte and stores the pending whole bytes. Reading: gives unread whole bytes back.
int clearCurVek_Int32(Jb2BitFile* b) {
  if (b->write) {
    int used = 32 - b->bitCount;
    int pending = (used + 7) / 8;
    for (int i = 0; i < pending; ++i) {
      if (b->bytesLeft == 0) {
        int code = getmore(b);
        if (code != VEK_OK) return code;
      }
      *b->cursor++ = uint8_t(b->bitBuffer >> (24 - 8 * i));
      b->bytesLeft--;
      b->bytesProduced++;
    }
    b->bitBuffer = 0;
    b->bitCount = 32;
    return VEK_OK;
  }
  uint32_t unreadBytes = uint32_t(b->bitCount / 8);
  b->cursor -= unreadBytes;
  b->bytesLeft += unreadBytes;
  b->bitBuffer = 0;
  b->bitCount = 0;
  return VEK_OK;
}

}  // namespace

int jbfOpen(uint8_t* window, uint32_t length, Jb2WindowCallback callback, void* user, uint8_t write, VekState* state,
            Jb2BitFile** out) {
  const char* name = "jbfOpen()";
  if (!out) return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
  *out = nullptr;
  if (!window || length == 0) {
    if (!callback) return VEK_REPORT(state, name, VEK_ERR_NULL_POINTER);
    int code = callback(&window, &length, user);
    if (code != VEK_OK) return VEK_REPORT(state, name, code);
    if (!window || length == 0) return VEK_REPORT(state, name, VEK_ERR_BAD_LENGTH);
  }
  auto* b = static_cast<Jb2BitFile*>(vekMalloc(state, sizeof(Jb2BitFile)));
  if (!b) return VEK_REPORT(state, name, VEK_ERR_NOMEM);
  *b = Jb2BitFile{window, window, length, 0, write ? 32 : 0, 0, callback, user, state, write, 0};
  *out = b;
  return VEK_OK;
}

int jbfOpenFromDataSink(Jb2DataSink* sink, Jb2BitFile** out) {
  int32_t room = sink->capacity - sink->bufpos;
  int code = jbfOpen(sink->buf ? sink->buf + sink->bufpos : nullptr, room > 0 ? uint32_t(room) : 0, dsink_callback,
                     sink, 1, sink->state, out);
  if (code != VEK_OK) return VEK_REPORT(sink->state, "jbfOpenFromDataSink()", code);
  return VEK_OK;
}

int jbfOpenFromDataSource(Jb2DataSource* source, Jb2BitFile** out) {
  int32_t unread = source->end - source->readIndex;
  int code = jbfOpen(source->buffer ? source->buffer + source->readIndex : nullptr, unread > 0 ? uint32_t(unread) : 0,
                     dsrc_callback, source, 0, source->state, out);
  if (code != VEK_OK) return VEK_REPORT(source->state, "jbfOpenFromDataSource()", code);
  return VEK_OK;
}

int jbfWriteBits(Jb2BitFile* b, uint32_t value, int n) {
  if (n < 0 || n > 32) return VEK_REPORT(b->state, "jbfWriteBits()", VEK_ERR_PARAM);
  uint64_t rest = LowBits(value, n);
  while (b->bitCount < n) {
    int free = b->bitCount;
    if (free > 0) {
      b->bitBuffer |= uint32_t(rest >> (n - free));
      n -= free;
      rest = LowBits(rest, n);
      b->bitCount = 0;
    }
    int code = storebuf(b);
    if (code != VEK_OK) return VEK_REPORT(b->state, "jbfWriteBits()", code);
  }
  b->bitBuffer |= uint32_t(rest << (b->bitCount - n));
  b->bitCount -= n;
  return VEK_OK;
}

int jbfReadBits(Jb2BitFile* b, int n, uint32_t* value) {
  *value = 0;
  if (n < 0 || n > 32) return VEK_REPORT(b->state, "jbfReadBits()", VEK_ERR_PARAM);
  uint64_t result = 0;
  while (b->bitCount < n) {
    result = result << b->bitCount | LowBits(b->bitBuffer, b->bitCount);
    n -= b->bitCount;
    b->bitCount = 0;
    int code = loadbuf(b);
    if (code != VEK_OK) return VEK_REPORT(b->state, "jbfReadBits()", code);
  }
  result = result << n | LowBits(uint64_t(b->bitBuffer) >> (b->bitCount - n), n);
  b->bitCount -= n;
  *value = uint32_t(result);
  return VEK_OK;
}

int jbfPeekByte(Jb2BitFile* b) {
  if (b->bitCount < 8) {
    if (b->bytesLeft == 0) return -1;
    b->bitBuffer = LowBits(b->bitBuffer, b->bitCount) << 8 | *b->cursor++;
    b->bytesLeft--;
    b->bitCount += 8;
  }
  return int(LowBits(uint64_t(b->bitBuffer) >> (b->bitCount - 8), 8));
}

int jbfAlign(Jb2BitFile* b) {
  // Free bits (writing) and unread bits (reading) both drop to a multiple of 8.
  b->bitCount -= b->bitCount % 8;
  return VEK_OK;
}

int jbfPos(Jb2BitFile* b, uint8_t** position) {
  if (b->write) {
    int code = clearCurVek_Int32(b);
    if (code != VEK_OK) return VEK_REPORT(b->state, "jbfPos()", code);
    *position = b->cursor;
    return VEK_OK;
  }
  jbfAlign(b);
  *position = b->cursor - b->bitCount / 8;
  return VEK_OK;
}

int jbfSuspend(Jb2BitFile* b) {
  uint8_t* position = nullptr;
  int code = jbfPos(b, &position);
  if (code != VEK_OK) return VEK_REPORT(b->state, "jbfSuspend()", code);
  if (b->write) {
    auto* sink = static_cast<Jb2DataSink*>(b->user);
    sink->bufpos = int32_t(position - sink->buf);
    dsAddCount(sink, b->bytesProduced);
    b->bytesProduced = 0;
  } else {
    auto* source = static_cast<Jb2DataSource*>(b->user);
    source->readIndex = int32_t(position - source->buffer);
  }
  b->suspended = 1;
  return VEK_OK;
}

int jbfResume(Jb2BitFile* b) {
  if (b->write) {
    auto* sink = static_cast<Jb2DataSink*>(b->user);
    b->window = b->cursor = sink->buf + sink->bufpos;
    b->bytesLeft = sink->capacity > sink->bufpos ? uint32_t(sink->capacity - sink->bufpos) : 0;
    b->bytesProduced = 0;
    b->bitCount = 32;
  } else {
    auto* source = static_cast<Jb2DataSource*>(b->user);
    b->window = b->cursor = source->buffer + source->readIndex;
    b->bytesLeft = source->end > source->readIndex ? uint32_t(source->end - source->readIndex) : 0;
    b->bitCount = 0;
  }
  b->bitBuffer = 0;
  b->suspended = 0;
  return VEK_OK;
}

int jbfCloseFromDataSink(Jb2BitFile* b) {
  if (!b) return VEK_OK;
  auto* sink = static_cast<Jb2DataSink*>(b->user);
  VekState* state = b->state;
  if (b->suspended) {
    vekFree(state, b);
    return VEK_OK;
  }
  int code = clearCurVek_Int32(b);
  sink->bufpos = int32_t(b->cursor - sink->buf);
  dsAddCount(sink, b->bytesProduced);
  vekFree(state, b);
  if (code != VEK_OK) return VEK_REPORT(state, "jbfCloseFromDataSink()", code);
  return VEK_OK;
}

int jbfCloseFromDataSource(Jb2BitFile* b) {
  if (!b) return VEK_OK;
  auto* source = static_cast<Jb2DataSource*>(b->user);
  if (!b->suspended) {
    uint8_t* position = nullptr;
    jbfPos(b, &position);
    source->readIndex = int32_t(position - source->buffer);
  }
  vekFree(b->state, b);
  return VEK_OK;
}
