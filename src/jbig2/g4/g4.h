// G4 (ITU-T T.6, MMR in JBIG2) encoder and decoder over packed bilevel rows: 32-bit words, leftmost
// pixel in the most significant bit, 1 = black. Both return 0 or a library code and report failures
// through the state's error callback.
#pragma once

#include <cstdint>

struct VekState;

// Codes `height` rows of `width` pixels, each row `wordsPerRow` words after the previous one, into
// `out`. On entry *byteCount is the room in `out`; on success it is the bytes written (it is 0 after
// any failure). With `endOfBlock` the data ends with EOFB. 7 when the room is too small.
int g4Encode(const uint32_t* rows, uint32_t width, uint32_t height, uint32_t wordsPerRow, uint8_t* out,
             uint32_t* byteCount, int endOfBlock, VekState* state);

// Decodes rows 0 .. min(height, lastRow + 1) - 1 of a `width`-pixel image and ORs their black runs
// into `rows`, shifted right by `firstColumn` and cut after `lastColumn`. With `endOfBlock` a
// trailing EOFB is consumed. `consumed` (may be null) receives the bytes used. Data that ends early
// reads as 0 bits; damaged data ends rows early instead of failing.
int g4Decode(uint32_t* rows, uint32_t width, uint32_t height, uint32_t wordsPerRow, uint32_t firstColumn,
             uint32_t lastColumn, uint32_t lastRow, const uint8_t* bytes, uint32_t byteCount, int endOfBlock,
             uint32_t* consumed, VekState* state);
