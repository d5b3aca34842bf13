/*
 * Encodes UTF-16 units one at a time into a fixed buffer that is terminated again after each unit,
 * so a 0 return leaves the units that fitted as a shortened string.
 */
#include "engine/api_path_utf8.h"

int PathToUtf8(const char16_t* text, char (&buffer)[kUtf8PathBufferSize]) {
  size_t length = 0;
  buffer[0] = 0;
  if (!text) return 1;
  for (; *text; ++text) {
    unsigned unit = *text;
    size_t size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    // Testing the whole size first keeps a unit from being half written: at length 777 a two-byte
    // unit fits and a three-byte one does not.
    if (length + size >= kUtf8PathBufferSize) return 0;
    if (size == 1) {
      buffer[length++] = static_cast<char>(unit);
    } else if (size == 2) {
      buffer[length++] = static_cast<char>(0xC0 | (unit >> 6));
      buffer[length++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      buffer[length++] = static_cast<char>(0xE0 | (unit >> 12));
      buffer[length++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      buffer[length++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
    buffer[length] = 0;
  }
  return 1;
}
