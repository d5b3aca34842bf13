// The TcStream byte format: a 44-byte little-endian header (magic 34 25 16 07, version, page width
// and height), then rows of instances. A row is its y step from the previous row (the first from
// -1; FF FF for "same row again"), the absolute x of its first instance, then per instance its
// class index followed by 0 (end of row) or the x step to the next one. A 0 where a row would
// start ends the stream. Positions are the right column and bottom row of the instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tc/tc_object.h"

constexpr int32_t kTcStreamHeaderSize = 44;
constexpr int32_t kTcStreamHeaderSizeV1 = 14;
constexpr uint16_t kTcStreamVersion = 2;

// Makes room for `bytes` more bytes, doubling the caller's buffer through realloc B; 7 when the
// buffer cannot grow (limit, failed reallocation, or no caller pointers).
int tcStreamReserve(TcObject* object, int32_t bytes);

// The writers below need room made beforehand.
void tcStreamPutByte(TcObject* object, uint8_t value);
void tcStreamPutHeader(TcObject* object);
// y step, x or x step: one byte for 0 < v < 128 (x: 0..127), else (v & 0x7F) | 0x80 and v >> 7.
void tcStreamPutNumber(TcObject* object, int32_t value, bool zeroFitsOneByte);
// Class index: one byte below 128, else four bytes.
void tcStreamPutClass(TcObject* object, int32_t classId);

// The position of an instance after another on the same row: its x step, or the row started again
// at x when the step would be 0.
void tcStreamPutNextX(TcObject* object, int32_t x);

// Writes one instance of exact mode (right column x, bottom row y), rows in ascending order.
void tcStreamPutInstance(TcObject* object, int32_t x, int32_t y, int32_t classId);

// Reads a stream of version 0 to 2 instance by instance, never past its length.
struct TcStreamReader {
  const uint8_t* data;
  size_t length;
  size_t pos;
  uint16_t version;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t x;  // of the last instance read
  int32_t y;
  bool inRow;
};

// 2 for a short stream, a wrong magic or a version above 2.
int tcStreamOpen(TcStreamReader* reader, const uint8_t* data, size_t length);
// The next instance into x, y and classId; *done set at the end of the stream. 2 when the stream
// ends inside an instance.
int tcStreamNext(TcStreamReader* reader, int32_t* x, int32_t* y, int32_t* classId, bool* done);
