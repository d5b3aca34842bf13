// PDF text strings and UTF-8: the information dictionary's texts as XMP has them, and back.
#include <cstring>

#include "conformance/xmp_dates.h"
#include "conformance/xmp_processor.h"
#include "engine/lexer.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfobj.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsControl(uint32_t c) { return c < 0x20 && c != 9 && c != 10 && c != 13; }

}  // namespace

// Picks the encoding from the leading bytes and returns null for anything but a string. It also
// edits the PDF string in place: control characters become "?" there as well as in the result.
const char* XMPPROCESSOR::PdfTextToUtf8(PDFOBJ& value) {
  if (value.Deref() != OBJ_STRING) return nullptr;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(value.u.string->bytes);
  const int64_t length = value.u.string->length;
  scratch.Reset();
  // Swaps little-endian text, mark included, so the big-endian branch below reads it: FF FE 41 00
  // becomes FE FF 00 41, which is "A".
  if (length >= 2 && length % 2 == 0 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    for (int64_t i = 0; i + 1 < length; i += 2) {
      const uint8_t low = bytes[i];
      bytes[i] = bytes[i + 1];
      bytes[i + 1] = low;
    }
  }
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    for (int64_t i = 2; i + 1 < length; i += 2) {
      uint32_t unit = static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
      if (IsControl(unit)) {
        bytes[i] = 0;
        bytes[i + 1] = '?';
        unit = '?';
      }
      // A high surrogate is joined with the low one after it, if the string still has two more
      // bytes. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step skips the
      // second unit.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < length) {
        const uint32_t low = static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      // A surrogate without its partner has no character: it reads as U+FFFD, so the text stays
      // UTF-8.
      if (unit >= 0xD800 && unit <= 0xDFFF) unit = kReplacement;
      scratch.AppendCodePoint(unit);
    }
  } else if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // PDF 2.0 allows UTF-8 text strings, marked by their byte-order mark.
    const uint8_t* p = bytes + 3;
    const uint8_t* end = bytes + length;
    while (p < end) {
      // Decoding advances p, so the start is kept for overwriting a control character in the
      // string.
      uint8_t* at = const_cast<uint8_t*>(p);
      int32_t code = DecodeUtf8(p, end);
      if (code < 0) {
        code = static_cast<int32_t>(kReplacement);
        // Stepping over one byte keeps the loop moving on malformed input.
        ++p;
      } else if (IsControl(static_cast<uint32_t>(code))) {
        *at = '?';
        code = '?';
      }
      scratch.AppendCodePoint(static_cast<uint32_t>(code));
    }
  } else {
    // Without a mark, each byte is one character, mapped through DocEncodingUnit.
    for (int64_t i = 0; i < length; ++i) {
      if (IsControl(bytes[i])) bytes[i] = '?';
      scratch.AppendCodePoint(DocEncodingUnit(bytes[i]));
    }
  }
  return Intern(scratch.Terminate());
}

// Plain ASCII is stored byte for byte; a single byte from 0x80 up turns the whole text into
// UTF-16. Null gives an empty string.
void Utf8ToPdfText(PDFOBJ& out, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) {
    // The cast matters where char is signed: 0xC3 would otherwise be negative and pass as ASCII.
    if (static_cast<uint8_t>(text[i]) >= 0x80) {
      out = Utf8ToUtf16Text(text, length);
      return;
    }
  }
  out.InitString(text, length);
}
