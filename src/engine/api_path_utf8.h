// Path conversion of the exports ending in W.
#pragma once

#include <cstddef>

constexpr size_t kUtf8PathBufferSize = 780;

// Encodes each UTF-16 unit on its own (1, 2 or 3 bytes; a surrogate pair becomes two three-byte
// sequences, which the file layer joins again) into the buffer with a terminating NUL. Returns 1,
// or 0 as soon as a unit does not fit in 779 bytes of text. A null text converts to "".
int PathToUtf8(const char16_t* text, char (&buffer)[kUtf8PathBufferSize]);
