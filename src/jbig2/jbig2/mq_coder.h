// The MQ binary arithmetic coder of ITU-T T.88 Annex E. Records live in caller memory; a context is
// one caller-owned byte: the MPS in bit 7, the probability state index in bits 0 to 6.
#pragma once

#include <cstdint>

struct VekState;

// Delivers one byte; false when it could not be written.
using MqByteOut = bool (*)(uint8_t byte, void* data);
// Supplies the next input buffer; false when no input is left.
using MqRefill = bool (*)(const uint8_t** buffer, int32_t* length, void* data);

struct MqEncoder {
  uint32_t c;
  uint16_t a;
  int32_t ct;
  uint8_t b;  // the pending output byte
  MqByteOut byteOut;
  void* byteOutData;
  VekState* state;
  uint32_t firstByteDone;  // 0 until the first BYTEOUT, which writes nothing
};

enum MqInputState : int32_t {
  MQ_INPUT_MARKER = 0,     // a marker was read: only 1-bits follow
  MQ_INPUT_EXHAUSTED = 1,  // no input left: only 1-bits follow
  MQ_INPUT_FLOWING = 2,
};

struct MqDecoder {
  uint32_t c;
  uint16_t a;
  uint8_t b;  // the last byte taken in
  int32_t ct;
  const uint8_t* next;
  const uint8_t* end;
  MqRefill refill;
  void* refillData;
  VekState* state;
  int32_t inputState;  // MqInputState; moves only from flowing to exhausted or marker
};

void mqeInit(MqEncoder* encoder, MqByteOut byteOut, void* data, VekState* state);
// Codes one decision; false only when a byte could not be written.
bool mqeEncode(MqEncoder* encoder, uint8_t* context, int decision);
// Ends the code stream with the marker 0xFF 0xAC; false when a byte could not be written or the
// encoder's final state is inconsistent (reported as 10003).
bool mqeFlush(MqEncoder* encoder);
bool mqeByteOut(MqEncoder* encoder);

void mqdInit(MqDecoder* decoder, const uint8_t* buffer, int32_t length, MqRefill refill, void* data, VekState* state);
// Decodes one decision. Never fails: past the end of the input, 1-bits are fed.
int mqdDecode(MqDecoder* decoder, uint8_t* context);
void mqdByteIn(MqDecoder* decoder);
// Where the code stream ended (just after its 0xFF 0xAC marker), or null when the input ran out first.
const uint8_t* mqdEndPosition(MqDecoder* decoder);
void mqdProbeByte(MqDecoder* decoder);

// The probability table rows, for tests and for coders that inspect a context's state.
uint16_t mqQe(int index);
