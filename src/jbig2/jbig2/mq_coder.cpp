#include "jbig2/mq_coder.h"

#include "err/vek_state.h"

using namespace mq_table;

namespace {

inline bool Write(MqEncoder* e, uint8_t byte) { return e->byteOut(byte, e->byteOutData); }

bool RenormE(MqEncoder* e) {
  do {
    e->a = uint16_t(e->a << 1);
    e->c <<= 1;
    if (--e->ct == 0 && !mqeByteOut(e)) return false;
  } while (e->a < 0x8000);
  return true;
}

// Takes the next input byte, refilling once when the buffer is used up; false when none is left.
bool NextInput(MqDecoder* d, uint8_t* byte) {
  if (d->next >= d->end) {
    const uint8_t* buffer = nullptr;
    int32_t length = 0;
    if (!d->refill || !d->refill(&buffer, &length, d->refillData) || !buffer || length <= 0) return false;
    d->next = buffer;
    d->end = buffer + length;
  }
  *byte = *d->next++;
  return true;
}

// The byte that follows under the input rules: real data, a marker's 0x7F, or the fill of 1-bits.
uint8_t TakeByte(MqDecoder* d) {
  if (d->inputState == MQ_INPUT_FLOWING) {
    uint8_t byte = 0;
    if (!NextInput(d, &byte)) {
      d->inputState = MQ_INPUT_EXHAUSTED;
    } else if (d->b == 0xFF && byte >= 0xA0) {
      d->inputState = MQ_INPUT_MARKER;
      return 0x7F;
    } else {
      return byte;
    }
  }
  if (d->bytesPastEnd != UINT32_MAX) ++d->bytesPastEnd;
  return d->b == 0xFF ? 0x7F : 0xFF;
}

}  // namespace

void mqeInit(MqEncoder* e, MqByteOut byteOut, void* data, VekState* state) {
  e->a = 0x8000;
  e->c = 0;
  e->ct = 12;
  e->b = 0;
  e->byteOut = byteOut;
  e->byteOutData = data;
  e->state = state;
  e->firstByteDone = 0;
}

bool mqeByteOut(MqEncoder* e) {
  if (!e->firstByteDone) {
    // The pending byte before the first one formed from C is never written.
    e->firstByteDone = 1;
    e->b = uint8_t(e->c >> 19);
    e->c &= 0x7FFFF;
    e->ct = 8;
    return true;
  }
  if (e->b == 0xFF) {
    if (!Write(e, 0xFF)) return false;
    e->b = uint8_t(e->c >> 20);
    e->c &= 0xFFFFF;
    e->ct = 7;
  } else if (e->c < 0x8000000) {
    if (!Write(e, e->b)) return false;
    e->b = uint8_t(e->c >> 19);
    e->c &= 0x7FFFF;
    e->ct = 8;
  } else {
    e->b++;
    if (e->b == 0xFF) {
      e->c &= 0x7FFFFFF;
      if (!Write(e, 0xFF)) return false;
      e->b = uint8_t(e->c >> 20);
      e->c &= 0xFFFFF;
      e->ct = 7;
    } else {
      if (!Write(e, e->b)) return false;
      e->b = uint8_t(e->c >> 19);
      e->c &= 0x7FFFF;
      e->ct = 8;
    }
  }
  return true;
}

bool mqeEncodeFull(MqEncoder* e, uint8_t* context, int decision) {
  int index = IndexOf(*context);
  uint16_t qe = kQe[index];
  int mps = *context >> 7;
  e->a = uint16_t(e->a - qe);
  if ((decision != 0) == (mps != 0)) {
    if (e->a & 0x8000) {
      e->c += qe;
      return true;
    }
    if (e->a < qe)
      e->a = qe;
    else
      e->c += qe;
    *context = uint8_t((*context & kMpsBit) | kNmps[index]);
    return RenormE(e);
  }
  if (e->a < qe)
    e->c += qe;
  else
    e->a = qe;
  *context = uint8_t(kNlps[index] ^ (*context & kMpsBit));
  return RenormE(e);
}

bool mqeFlush(MqEncoder* e) {
  uint32_t t = e->c | 0xFFFF;
  if (t >= e->c + e->a) t -= 0x8000;
  e->c = t << e->ct;
  if (!mqeByteOut(e)) return false;
  uint8_t b1 = e->b;
  e->c <<= e->ct;
  if (!mqeByteOut(e)) return false;
  uint8_t b2 = e->b;
  if (b2 == 0xFF) return Write(e, 0xFF) && Write(e, 0xAC);
  if (b1 == 0xFF && b2 == 0x7F) return Write(e, 0xAC);
  e->c <<= e->ct;
  if (!mqeByteOut(e)) return false;
  if (e->b != 0xff) {
    vekAssertFailed(e->state, __FILE__, "mqeFlush", __LINE__, "encoder->b == 0xff");
    return false;
  }
  return Write(e, 0xFF) && Write(e, 0xAC);
}

void mqdInit(MqDecoder* d, const uint8_t* buffer, int32_t length, MqRefill refill, void* data, VekState* state) {
  d->a = 0x8000;
  d->b = 0;
  d->inputState = MQ_INPUT_FLOWING;
  d->bytesPastEnd = 0;
  d->next = buffer;
  d->end = buffer && length > 0 ? buffer + length : buffer;
  d->refill = refill;
  d->refillData = data;
  d->state = state;
  uint8_t first = 0;
  if (!NextInput(d, &first)) {
    d->inputState = MQ_INPUT_EXHAUSTED;
    first = 0;
  }
  d->c = uint32_t(first) << 16;
  d->b = first;
  mqdByteIn(d);
  d->c <<= 7;
  d->ct -= 7;
}

void mqdByteIn(MqDecoder* d) {
  uint8_t byte = TakeByte(d);
  if (d->b == 0xFF) {
    d->c += uint32_t(byte) << 9;
    d->ct = 7;
  } else {
    d->c += uint32_t(byte) << 8;
    d->ct = 8;
  }
  d->b = byte;
}

void mqdProbeByte(MqDecoder* d) {
  uint8_t byte = TakeByte(d);
  if (d->inputState != MQ_INPUT_FLOWING) {
    d->ct = 8;
    d->b = byte;
    return;
  }
  d->c += d->b == 0xFF ? uint32_t(0x7F - (byte & 0x7F)) << 9 : uint32_t(0xFF - byte) << 8;
  d->b = byte;
}

const uint8_t* mqdEndPosition(MqDecoder* d) {
  if (d->inputState == MQ_INPUT_EXHAUSTED) return nullptr;
  if (d->inputState == MQ_INPUT_MARKER) return d->next;
  if (d->b != 0xFF) return d->next;
  mqdProbeByte(d);
  return d->inputState == MQ_INPUT_MARKER ? d->next : nullptr;
}
