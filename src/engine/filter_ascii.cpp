// ASCII85Decode and ASCIIHexDecode.
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"

namespace {

// Decodes ASCII text pulled byte by byte from the source into the inherited 256-byte buffer. Each
// Fill restarts the buffer, skips white space and stops when the buffer is full or the data ends,
// by end marker or by end of source. Other characters outside the alphabet raise IOERROR.
bool IsSkippedSpace(int byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

int HexValue(int byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

void PutWord(uint8_t*& out, uint32_t word, int count) {
  for (int i = 0; i < count; ++i) *out++ = static_cast<uint8_t>(word >> (24 - 8 * i));
}

}  // namespace

ASCII85Decode::ASCII85Decode(FILTER* source) : DECODINGFILTER(source) {}

ASCII85Decode::~ASCII85Decode() = default;

void ASCII85Decode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof) return;
  bool ended = false;
  // Room for a whole group: a group never spans two fills.
  while (!ended && end - put >= 4) {
    uint64_t value = 0;
    int digits = 0;
    for (;;) {
      int byte = source->GetByte();
      if (byte < 0 || byte == '~') {
        if (byte == '~' && source->GetByte() != '>') ThrowIoError();
        ended = true;
        break;
      }
      if (IsSkippedSpace(byte)) continue;
      if (byte == 'z') {
        // The shorthand for four zero bytes is valid only between groups.
        if (digits) ThrowIoError();
        PutWord(put, 0, 4);
        break;
      }
      if (byte < '!' || byte > 'u') ThrowIoError();
      value = value * 85 + static_cast<uint64_t>(byte - '!');
      if (++digits == 5) {
        PutWord(put, static_cast<uint32_t>(value), 4);
        break;
      }
    }
    if (ended && digits) {
      if (digits == 1) ThrowIoError();
      uint64_t scale = 1;
      for (int i = digits; i < 5; ++i) scale *= 85;
      // A short group of n digits gives n - 1 bytes. Adding 1 before scaling makes up for the
      // digits left out: "rr" is 81 * 85 + 81 = 6966, and 6967 * 614125 has the top byte 0xFF.
      PutWord(put, static_cast<uint32_t>((value + 1) * scale), digits - 1);
    }
  }
  // Bytes decoded in this call stay readable, as readers empty the buffer before they look at eof.
  if (ended || put == start) eof = 1;
}

ASCIIHexDecode::ASCIIHexDecode(FILTER* source) : DECODINGFILTER(source) {}

ASCIIHexDecode::~ASCIIHexDecode() = default;

void ASCIIHexDecode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof) return;
  int high = -1;
  bool ended = false;
  while (put < end) {
    int byte = source->GetByte();
    if (byte < 0 || byte == '>') {
      // An odd last digit counts as the high half, so "4>" gives 0x40.
      if (high >= 0) *put++ = static_cast<uint8_t>(high << 4);
      ended = true;
      break;
    }
    if (IsSkippedSpace(byte)) continue;
    int digit = HexValue(byte);
    if (digit < 0) ThrowIoError();
    if (high < 0) {
      high = digit;
    } else {
      *put++ = static_cast<uint8_t>(high << 4 | digit);
      high = -1;
    }
  }
  if (ended || put == start) eof = 1;
}
