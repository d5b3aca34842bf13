// Bytes of the fonts layer; see font_bytes.h.
#include "fonts/font_bytes.h"

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "fonts/codemap.h"
#include "fonts/fonts_limits.h"

std::vector<uint8_t> ReadFilterBytes(FILTER* input, int64_t limit, bool* cut) {
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  bool more = false;
  for (;;) {
    const int64_t room = limit - static_cast<int64_t>(bytes.size());
    if (room <= 0) {
      // Tells an exact fit from a cut: with a limit of 10, a source of 10 bytes gives -1 here and
      // one of 11 gives a byte. That byte is consumed and is not in the result.
      more = input->GetByte() >= 0;
      break;
    }
    const int64_t got = input->Read(block, room < static_cast<int64_t>(sizeof block) ? room : sizeof block);
    if (got <= 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  if (cut) *cut = more;
  return bytes;
}

std::vector<uint8_t> DecodedStreamBytes(const PDFOBJ& stream, int64_t limit, bool* cut) {
  FILTEROWNER input;
  input.filter = OpenStream(1, stream);
  std::vector<uint8_t> bytes = ReadFilterBytes(input.filter, limit, cut);
  CloseAndDeleteFilter(&input.filter);
  return bytes;
}

void CopyFontProgram(PDFOSTREAM* into, FILTER* source) {
  into->CopyFrom(source, kMaxDecodedFontBytes);
  // A program of exactly kMaxDecodedFontBytes passes. With one byte more this throws, when the
  // target already holds the copied part, so the caller must discard it.
  if (source->GetByte() >= 0) ThrowLimitCheck();
}
