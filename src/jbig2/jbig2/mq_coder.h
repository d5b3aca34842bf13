// The MQ binary arithmetic coder of ITU-T T.88 Annex E. Records live in caller memory; a context is
// one caller-owned byte: the MPS in bit 7, the probability state index in bits 0 to 6.
#pragma once

#include <cstdint>

#include "jbig2/jb2_limits.h"

struct VekState;

// Delivers one byte; false when it could not be written.
using MqByteOut = bool (*)(uint8_t byte, void* data);
// Supplies the next input buffer; false when no input is left.
using MqRefill = bool (*)(const uint8_t** buffer, int32_t* length, void* data);

namespace mq_table {

// T.88 Table E.1: Qe, NMPS, and NLPS with SWITCH in bit 7 (the MPS flip of an LPS).
inline constexpr uint16_t kQe[46] = {
    0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
    0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
    0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
    0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001};
inline constexpr uint8_t kNmps[46] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                      33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45};
inline constexpr uint8_t kSwitch = 0x80;
inline constexpr uint8_t kNlps[46] = {
    1 | kSwitch, 6,  9,  12, 29, 33, 6 | kSwitch, 14, 14, 14, 17, 18, 20, 21, 14 | kSwitch, 14,
    15,          16, 17, 18, 19, 19, 20,          21, 22, 23, 24, 25, 26, 27, 28,           29,
    30,          31, 32, 33, 34, 35, 36,          37, 38, 39, 40, 41, 42, 43};

inline constexpr uint8_t kMpsBit = 0x80;

inline constexpr uint8_t kIndexMask = 0x7F;

// A context byte whose index is outside the table is clamped to the last row; contexts start at 0
// and the coder never makes one.
inline int IndexOf(uint8_t context) {
  int index = context & kIndexMask;
  return index < 46 ? index : 45;
}

}  // namespace mq_table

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
  uint32_t bytesPastEnd;  // fill bytes fed after the input ended or met its marker
};

void mqeInit(MqEncoder* encoder, MqByteOut byteOut, void* data, VekState* state);
// Codes one decision, every path of it.
bool mqeEncodeFull(MqEncoder* encoder, uint8_t* context, int decision);
// Codes one decision; false only when a byte could not be written. Inline: the MPS without
// renormalisation, most decisions of a page, returns at once.
inline bool mqeEncode(MqEncoder* e, uint8_t* context, int decision) {
  const uint8_t cx = *context;
  const int index = cx & mq_table::kIndexMask;
  if (index < 46 && (decision != 0) == ((cx >> 7) != 0)) {
    const uint16_t qe = mq_table::kQe[index];
    const uint16_t a = uint16_t(e->a - qe);
    if (a & 0x8000) {
      e->a = a;
      e->c += qe;
      return true;
    }
  }
  return mqeEncodeFull(e, context, decision);
}
// Ends the code stream with the marker 0xFF 0xAC; false when a byte could not be written or the
// encoder's final state is inconsistent (reported as 10003).
bool mqeFlush(MqEncoder* encoder);
bool mqeByteOut(MqEncoder* encoder);

void mqdInit(MqDecoder* decoder, const uint8_t* buffer, int32_t length, MqRefill refill, void* data, VekState* state);
void mqdByteIn(MqDecoder* decoder);

// Decodes one decision. Never fails: past the end of the input, 1-bits are fed. Inline: it is the
// innermost call of every arithmetic decoder, and the MPS path returns without renormalising.
inline int mqdDecode(MqDecoder* d, uint8_t* context) {
  using namespace mq_table;
  const int index = IndexOf(*context);
  const uint16_t qe = kQe[index];
  const int mps = *context >> 7;
  int decision;
  d->a = uint16_t(d->a - qe);
  if ((d->c >> 16) < qe) {
    if (d->a < qe) {
      decision = mps;
      *context = uint8_t((*context & kMpsBit) | kNmps[index]);
    } else {
      decision = 1 - mps;
      *context = uint8_t(kNlps[index] ^ (*context & kMpsBit));
    }
    d->a = qe;
  } else {
    d->c -= uint32_t(qe) << 16;
    if (d->a & 0x8000) return mps;
    if (d->a < qe) {
      decision = 1 - mps;
      *context = uint8_t(kNlps[index] ^ (*context & kMpsBit));
    } else {
      decision = mps;
      *context = uint8_t((*context & kMpsBit) | kNmps[index]);
    }
  }
  do {  // RENORMD
    if (d->ct == 0) mqdByteIn(d);
    d->a = uint16_t(d->a << 1);
    d->c <<= 1;
    d->ct--;
  } while (d->a < 0x8000);
  return decision;
}
// True once the decoder has been fed more fill bytes past the end of its data than a real code
// stream needs.
inline bool mqdRanOut(const MqDecoder* d) { return d->bytesPastEnd > kJb2MqBytesPastEnd; }
// The region decoders' test, made every few decisions: counts them in *pastEnd once the data has
// ended, and is true when the decoder ran out or made too many decisions past the end (1-bits fed
// in a skewed state code many decisions a byte). The region stops there, the rest left blank, and
// the decoder counts as exhausted, so mqdEndPosition reports the shortage (null) even where the
// data ended in a marker.
inline bool mqdRegionRanOut(MqDecoder* d, int64_t* pastEnd, int64_t decisions) {
  if (d->inputState == MQ_INPUT_FLOWING) return false;
  *pastEnd += decisions;
  if (*pastEnd <= kJb2DecisionsPastEnd && !mqdRanOut(d)) return false;
  d->inputState = MQ_INPUT_EXHAUSTED;
  return true;
}
// Where the code stream ended (just after its 0xFF 0xAC marker), or null when the input ran out first.
const uint8_t* mqdEndPosition(MqDecoder* decoder);
void mqdProbeByte(MqDecoder* decoder);

// The decoder's registers held in locals for a tight loop over many decisions: stores into context
// bytes cannot alias them, so they stay in machine registers. Sync() hands them back.
struct MqDecoderRegisters {
  MqDecoder* d;
  uint32_t c;
  uint32_t a;
  int32_t ct;
  explicit MqDecoderRegisters(MqDecoder* decoder) : d(decoder), c(decoder->c), a(decoder->a), ct(decoder->ct) {}
  void Sync() {
    d->c = c;
    d->a = uint16_t(a);
    d->ct = ct;
  }
  // mqdDecode on the registers.
  int Decode(uint8_t* context) {
    using namespace mq_table;
    const uint8_t cx = *context;
    const int index = IndexOf(cx);
    const uint32_t qe = kQe[index];
    const int mps = cx >> 7;
    int decision;
    a -= qe;
    if ((c >> 16) < qe) {
      if (a < qe) {
        decision = mps;
        *context = uint8_t((cx & kMpsBit) | kNmps[index]);
      } else {
        decision = 1 - mps;
        *context = uint8_t(kNlps[index] ^ (cx & kMpsBit));
      }
      a = qe;
    } else {
      c -= qe << 16;
      if (a & 0x8000) return mps;
      if (a < qe) {
        decision = 1 - mps;
        *context = uint8_t(kNlps[index] ^ (cx & kMpsBit));
      } else {
        decision = mps;
        *context = uint8_t((cx & kMpsBit) | kNmps[index]);
      }
    }
    do {
      if (ct == 0) {
        d->c = c;
        d->ct = ct;
        mqdByteIn(d);
        c = d->c;
        ct = d->ct;
      }
      a <<= 1;
      c <<= 1;
      ct--;
    } while (a < 0x8000);
    return decision;
  }
};
