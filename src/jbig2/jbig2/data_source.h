// Jb2DataSource: the decoders' byte input, a window on the caller's input refilled by a callback,
// and the glue that feeds an MQ decoder from it.
#pragma once

#include <cstdint>

struct VekState;
struct MqDecoder;

struct Jb2DataSource {
  uint8_t* buffer;   // base of the current window
  int32_t end;       // valid bytes in the window
  int32_t readIndex; // next byte to read
  // Replaces the window (buffer, end, readIndex 0) and returns 0, or a code when no input is left.
  int (*refill)(Jb2DataSource* source);
  void* user;
  VekState* state;
};

int _dsGetc(Jb2DataSource* source, uint8_t* byte);

// Reads one byte in place, refilling when the window is used up.
inline int dsGetc(Jb2DataSource* source, uint8_t* byte) {
  if (source->readIndex < source->end) {
    *byte = source->buffer[source->readIndex++];
    return 0;
  }
  return _dsGetc(source, byte);
}

// Big-endian numbers of the format: from memory, and `bytes` (1 to 4) bytes from a source.
inline uint32_t jb2GetBE32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}
inline uint16_t jb2GetBE16(const uint8_t* bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }
int dsGetBE(Jb2DataSource* source, int bytes, uint32_t* value);

// *count is the number of bytes delivered (length on success).
int dsRead(Jb2DataSource* source, int32_t length, uint8_t* destination, int32_t* count);

// The MQ decoder's refill over a source: the source's next window, from its start.
bool data_in(const uint8_t** buffer, int32_t* length, void* source);
void dsStartMQDecoder(Jb2DataSource* source, MqDecoder* decoder);
// Puts the source just after the code stream's end marker; 118 when the end is unknown.
int dsFinalVekEncode_MQDecoder(Jb2DataSource* source, MqDecoder* decoder);
