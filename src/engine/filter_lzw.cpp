// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit first, with or without
// early change.
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"

namespace {
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kTableSize = 4096;
}  // namespace

LZWDecode::LZWDecode(FILTER* source, int earlyChange)
    : DECODINGFILTER(source), earlyChange(earlyChange ? 1 : 0) {
  Reset();
}

LZWDecode::~LZWDecode() = default;

void LZWDecode::Reset() {
  codeWidth = 9;
  codeLimit = 511;
  nextCode = 258;  // 256 clears the table, 257 ends the data
  previousCode = kClearCode;
  pendingStart = kTableSize;
}

int LZWDecode::ReadCode() {
  while (bitsLeft < codeWidth) {
    int byte = source->GetByte();
    if (byte < 0) return kEndCode;
    bitBuffer = (bitBuffer << 8 | static_cast<uint32_t>(byte)) & 0xFFFFFF;
    bitsLeft += 8;
  }
  bitsLeft -= codeWidth;
  return static_cast<int>(bitBuffer >> bitsLeft) & ((1 << codeWidth) - 1);
}

// Entries only name earlier codes as prefixes, so the walk ends within the table size.
int LZWDecode::Expand(int code) {
  int at = kTableSize;
  while (code >= 258) {
    stringArea[--at] = suffix[code];
    code = prefix[code];
  }
  stringArea[--at] = static_cast<uint8_t>(code);
  return at;
}

void LZWDecode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof) return;
  while (put < end) {
    if (pendingStart < kTableSize) {
      int count = kTableSize - pendingStart;
      if (count > end - put) count = static_cast<int>(end - put);
      memcpy(put, stringArea + pendingStart, static_cast<size_t>(count));
      put += count;
      pendingStart += count;
      continue;
    }
    if (ended) break;
    int code = ReadCode();
    if (code == kEndCode) {
      ended = 1;
      break;
    }
    if (code == kClearCode) {
      Reset();
      code = ReadCode();
      if (code >= kClearCode) {
        ended = 1;
        break;
      }
      *put++ = static_cast<uint8_t>(code);
      firstByte = code;
      previousCode = code;
      continue;
    }
    if (code < kClearCode) {
      *put++ = static_cast<uint8_t>(code);
      firstByte = code;
    } else if (code < nextCode) {
      pendingStart = Expand(code);
      firstByte = stringArea[pendingStart];
    } else if (code == nextCode && previousCode != kClearCode) {
      // The string of the previous code followed by its own first byte, one byte earlier in
      // the area so that the extra byte ends it.
      int at = Expand(previousCode);
      memmove(stringArea + at - 1, stringArea + at, static_cast<size_t>(kTableSize - at));
      stringArea[kTableSize - 1] = stringArea[at - 1];
      pendingStart = at - 1;
      firstByte = stringArea[pendingStart];
    } else {
      ended = 1;
      break;
    }
    if (previousCode != kClearCode && nextCode < kTableSize) {
      prefix[nextCode] = static_cast<uint16_t>(previousCode);
      suffix[nextCode] = static_cast<uint8_t>(firstByte);
      ++nextCode;
      if (codeWidth < 12 && nextCode + earlyChange > codeLimit) {
        ++codeWidth;
        codeLimit = (1 << codeWidth) - 1;
      }
    }
    previousCode = code;
  }
  delivered += put - start;
  if (delivered > kMaxDecodedBytes) ThrowLimitCheck();
  if (put == start) eof = 1;
}
