// Jb2DataSink: a window of the owner's memory that the library writes bytes into, with callbacks
// for a new window when it is full and for a hole (a segment's data length) filled in later.
#pragma once

#include <cstdint>

struct VekState;
struct MqEncoder;

struct Jb2DataSink {
  uint8_t* buf;       // current window, owned by the sink's owner
  int32_t capacity;   // bytes in buf
  int32_t bufpos;     // next byte to write; 0 <= bufpos <= capacity
  int32_t count;      // bytes written since the last dsResetCount
  int (*moreData)(Jb2DataSink* sink);  // installs a window with room; 0 or a code
  int (*mark)(Jb2DataSink* sink);      // remembers the current position as the hole
  int (*fillMark)(Jb2DataSink* sink, int32_t length, const uint8_t* bytes);  // fills the hole
  void* user;
  VekState* state;
};

int _dsPutc(Jb2DataSink* sink, uint8_t byte);

// Writes one byte in place, asking for a new window when the current one is full.
inline int dsPutc(Jb2DataSink* sink, uint8_t byte) {
  if (sink->bufpos < sink->capacity) {
    sink->buf[sink->bufpos++] = byte;
    sink->count++;
    return 0;
  }
  return _dsPutc(sink, byte);
}

// `bytes` (1 to 4) bytes of value, most significant first.
int dsPutBE(Jb2DataSink* sink, uint32_t value, int bytes);

// *written is the number of bytes accepted (length on success).
int dsWrite(Jb2DataSink* sink, int32_t length, const uint8_t* bytes, int32_t* written);
// Marks the hole and reserves n bytes after it (across windows if need be); not counted.
int dsMark(Jb2DataSink* sink, int32_t n);
int dsFillMark(Jb2DataSink* sink, int32_t n, const uint8_t* bytes);
Jb2DataSink* dsResetCount(Jb2DataSink* sink);
void dsAddCount(Jb2DataSink* sink, int32_t n);
int32_t dsGetCount(const Jb2DataSink* sink);

// The MQ encoder's byte output over a sink.
bool byte_out(uint8_t byte, void* sink);
void dsStartMQEncoder(Jb2DataSink* sink, MqEncoder* encoder);
// Flushes the encoder into the sink; 2001 when that fails.
int dsFinalVekEncode_MQEncoder(Jb2DataSink* sink, MqEncoder* encoder);
