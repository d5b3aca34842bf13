// RunLengthDecode: a length byte L of 0 to 127 copies the next L + 1 bytes, 129 to 255 repeats
// the next byte 257 - L times, 128 ends the data.
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"

RunLengthDecode::RunLengthDecode(FILTER* source) : DECODINGFILTER(source) {}

RunLengthDecode::~RunLengthDecode() = default;

void RunLengthDecode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof) return;
  bool ended = false;
  while (put < end) {
    if (runCount > 0) {
      // A literal run cut short by the end of the data delivers the bytes that are there.
      int byte = source->GetByte();
      if (byte < 0) {
        runCount = 0;
        ended = true;
        break;
      }
      *put++ = static_cast<uint8_t>(byte);
      --runCount;
      continue;
    }
    if (runCount < 0) {
      *put++ = static_cast<uint8_t>(repeatByte);
      ++runCount;
      continue;
    }
    int length = source->GetByte();
    if (length < 0 || length == 128) {
      ended = true;
      break;
    }
    if (length < 128) {
      runCount = length + 1;
    } else {
      int byte = source->GetByte();
      if (byte < 0) {
        ended = true;
        break;
      }
      repeatByte = byte;
      runCount = -(257 - length);
    }
  }
  delivered += put - start;
  if (delivered > kMaxDecodedBytes) ThrowLimitCheck();
  if (ended || put == start) eof = 1;
}
