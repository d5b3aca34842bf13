// Jb2BitFile: bit fields, most significant bit first, written over a Jb2DataSink or read over a
// Jb2DataSource. It can be suspended so the caller writes or reads whole bytes there, then resumed.
#pragma once

#include <cstdint>

struct VekState;
struct Jb2DataSink;
struct Jb2DataSource;

// Hands out the next window of the underlying sink or source.
using Jb2WindowCallback = int (*)(uint8_t** window, uint32_t* bytesLeft, void* user);

struct Jb2BitFile {
  uint8_t* window;
  uint8_t* cursor;         // next byte to store into (writing) or load from (reading)
  uint32_t bytesLeft;      // from the cursor to the end of the window
  int32_t bytesProduced;   // writing: bytes stored since open or resume
  int32_t bitCount;        // writing: free bits in the buffer (32 empty); reading: unread bits
  uint32_t bitBuffer;      // writing: pending bits from bit 31 down; reading: unread bits, right-aligned
  Jb2WindowCallback windowCallback;
  void* user;              // the sink or the source
  VekState* state;
  uint8_t write;
  uint8_t suspended;       // the position belongs to the sink or source until jbfResume
};

int jbfOpen(uint8_t* window, uint32_t length, Jb2WindowCallback callback, void* user, uint8_t write, VekState* state,
            Jb2BitFile** out);
int jbfOpenFromDataSink(Jb2DataSink* sink, Jb2BitFile** out);
int jbfOpenFromDataSource(Jb2DataSource* source, Jb2BitFile** out);
// Appends the n low bits of value (0 <= n <= 32), most significant first.
int jbfWriteBits(Jb2BitFile* bits, uint32_t value, int n);
// Reads n bits (0 <= n <= 32); *value is 0 on failure.
int jbfReadBits(Jb2BitFile* bits, int n, uint32_t* value);
// The next 8 bits without consuming them, or -1 when fewer are at hand in this window.
int jbfPeekByte(Jb2BitFile* bits);
// To the next byte boundary: reading drops the rest of a partial byte, writing pads it with 0 bits.
// This is also the byte alignment the decoders use on a read bit file.
int jbfAlign(Jb2BitFile* bits);
int jbfPos(Jb2BitFile* bits, uint8_t** position);
int jbfSuspend(Jb2BitFile* bits);
int jbfResume(Jb2BitFile* bits);
// Closing a suspended bit file leaves the sink or source where the caller's own bytes left it.
int jbfCloseFromDataSink(Jb2BitFile* bits);
int jbfCloseFromDataSource(Jb2BitFile* bits);
