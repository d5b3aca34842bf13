/*
 * Encodes instances into a growable byte buffer and decodes them again. The writers append at
 * object->write and do no bounds check, so tcStreamReserve has to come first. currentRow and lastX
 * hold the position the next step is measured from; the reader keeps the same state in y, x and
 * inRow, set up by tcStreamOpen before tcStreamNext is called repeatedly. tcStreamPutInstance
 * closes a row only when the next one starts, so the last row is left open.
 */
#include "tc/tc_stream.h"

#include <cstring>

static constexpr uint8_t kMagic[4] = {0x34, 0x25, 0x16, 0x07};

int tcStreamReserve(TcObject* object, int32_t bytes) {
  if (object->capacity - object->used >= bytes) return IPW_OK;
  if (!object->callerBuffer || !object->callerCapacity) return IPW_ERR_BUFFER_OVERFLOW;
  // Starting from 1 lets an empty buffer double, and 64 bits keep the doubling from overflowing
  // before the limit test. With capacity 64, used 60 and 100 bytes wanted, it ends at 256.
  int64_t capacity = object->capacity > 0 ? object->capacity : 1;
  while (capacity - object->used < bytes) {
    capacity *= 2;
    if (capacity > kTcStreamLimit) return IPW_ERR_BUFFER_OVERFLOW;
  }
  void* grown = ipwReallocB(object->context, *object->callerBuffer, size_t(capacity));
  if (!grown) return IPW_ERR_BUFFER_OVERFLOW;
  *object->callerBuffer = static_cast<uint8_t*>(grown);
  *object->callerCapacity = static_cast<int32_t>(capacity);
  object->capacity = static_cast<int32_t>(capacity);
  // The block may have moved, so the write position is rebuilt from the count of bytes used.
  object->write = static_cast<uint8_t*>(grown) + object->used;
  return IPW_OK;
}

void tcStreamPutByte(TcObject* object, uint8_t value) {
  *object->write++ = value;
  object->used++;
}

void tcStreamPutHeader(TcObject* object) {
  uint8_t header[kTcStreamHeaderSize] = {};
  std::memcpy(header, kMagic, 4);
  header[4] = uint8_t(kTcStreamVersion & 0xFF);
  header[5] = uint8_t(kTcStreamVersion >> 8);
  header[6] = uint8_t(object->pageWidth & 0xFF);
  header[7] = uint8_t((object->pageWidth >> 8) & 0xFF);
  header[8] = uint8_t(object->pageHeight & 0xFF);
  header[9] = uint8_t((object->pageHeight >> 8) & 0xFF);
  for (uint8_t byte : header) tcStreamPutByte(object, byte);
}

// 300 becomes AC 02, and -5 becomes FB FF. A zero step with zeroFitsOneByte false takes two bytes,
// 80 00, because a single 0 is a terminator.
void tcStreamPutNumber(TcObject* object, int32_t value, bool zeroFitsOneByte) {
  if ((value > 0 || (zeroFitsOneByte && value == 0)) && value < 128) {
    tcStreamPutByte(object, uint8_t(value));
    return;
  }
  tcStreamPutByte(object, uint8_t((value & 0x7F) | 0x80));
  tcStreamPutByte(object, uint8_t((value >> 7) & 0xFF));
}

void tcStreamPutClass(TcObject* object, int32_t classId) {
  if (classId >= 0 && classId < 128) {
    tcStreamPutByte(object, uint8_t(classId));
    return;
  }
  // The four bytes carry 7, 8 and 16 bits, low part first: class 200 becomes C8 01 00 00.
  uint32_t value = uint32_t(classId);
  tcStreamPutByte(object, uint8_t((value & 0x7F) | 0x80));
  tcStreamPutByte(object, uint8_t((value >> 7) & 0xFF));
  uint32_t high = value >> 15;
  tcStreamPutByte(object, uint8_t(high & 0xFF));
  tcStreamPutByte(object, uint8_t((high >> 8) & 0xFF));
}

void tcStreamPutNextX(TcObject* object, int32_t x) {
  if (x == object->lastX) {
    // An x step of 0 would read as the end of the row: start the same row again.
    tcStreamPutByte(object, 0);
    tcStreamPutByte(object, 0xFF);
    tcStreamPutByte(object, 0xFF);
    tcStreamPutNumber(object, x, true);
  } else {
    tcStreamPutNumber(object, x - object->lastX, false);
  }
}

void tcStreamPutInstance(TcObject* object, int32_t x, int32_t y, int32_t classId) {
  if (y == object->currentRow) {
    tcStreamPutNextX(object, x);
  } else {
    // A currentRow of -1 means no row has been started, so there is none to end.
    if (object->currentRow != -1) tcStreamPutByte(object, 0);
    tcStreamPutNumber(object, y - object->currentRow, false);
    object->currentRow = y;
    tcStreamPutNumber(object, x, true);
  }
  tcStreamPutClass(object, classId);
  object->lastX = x;
}

static uint16_t ReadU16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

int tcStreamOpen(TcStreamReader* reader, const uint8_t* data, size_t length) {
  *reader = TcStreamReader{};
  // The shorter version 1 header is the least that can be valid; the longer one is required only
  // once the version is known.
  if (!data || length < size_t(kTcStreamHeaderSizeV1) || std::memcmp(data, kMagic, 4) != 0)
    return IPW_ERR_PARAM;
  uint16_t version = ReadU16(data + 4);
  if (version > 2) return IPW_ERR_PARAM;
  size_t headerSize = version == 1 ? kTcStreamHeaderSizeV1 : kTcStreamHeaderSize;
  if (length < headerSize) return IPW_ERR_PARAM;
  reader->data = data;
  reader->length = length;
  reader->pos = headerSize;
  reader->version = version;
  if (version != 1) {
    reader->pageWidth = ReadU16(data + 6);
    reader->pageHeight = ReadU16(data + 8);
  }
  reader->y = -1;
  return IPW_OK;
}

namespace {

// Past the end, Take returns 0 and clears ok for good, so a caller may take several bytes and test
// once.
struct ByteSource {
  TcStreamReader* reader;
  bool ok = true;
  uint8_t Take() {
    if (reader->pos >= reader->length) {
      ok = false;
      return 0;
    }
    return reader->data[reader->pos++];
  }
};

}  // namespace

int tcStreamNext(TcStreamReader* reader, int32_t* x, int32_t* y, int32_t* classId, bool* done) {
  *done = false;
  ByteSource in{reader};
  if (reader->inRow) {
    uint8_t first = in.Take();
    if (!in.ok) return IPW_ERR_PARAM;
    if (first == 0) {
      reader->inRow = false;
    } else {
      int32_t step = first;
      // The second byte is sign-extended, so x steps run from -16384 to 16383: FB FF gives 123 -
      // 128 = -5.
      if (first & 0x80) step = (first & 0x7F) | (int32_t(int8_t(in.Take())) * 128);
      reader->x += step;
    }
  }
  if (!reader->inRow) {
    uint8_t first = in.Take();
    if (!in.ok) return IPW_ERR_PARAM;
    if (first == 0) {
      *done = true;
      return IPW_OK;
    }
    int32_t step = first;
    if (first & 0x80) {
      uint8_t second = in.Take();
      // Unlike x steps, y steps are unsigned; FF FF is reserved for restarting the same row.
      step = first == 0xFF && second == 0xFF ? 0 : (first & 0x7F) | (second << 7);
    }
    reader->y += step;
    uint8_t low = in.Take();
    reader->x = low & 0x80 ? (low & 0x7F) | (in.Take() << 7) : low;
    reader->inRow = true;
  }
  uint8_t first = in.Take();
  uint32_t value = first;
  if (first & 0x80) {
    uint32_t b1 = in.Take();
    uint32_t b2 = in.Take();
    uint32_t b3 = in.Take();
    value = (first & 0x7Fu) | (b1 << 7) | ((b2 | (b3 << 8)) << 15);
  }
  // This one test also covers the unchecked second bytes of the steps above, before any output is
  // set.
  if (!in.ok || value > INT32_MAX) return IPW_ERR_PARAM;
  *x = reader->x;
  *y = reader->y;
  *classId = int32_t(value);
  return IPW_OK;
}
