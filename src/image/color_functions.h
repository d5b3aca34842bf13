// PDF functions whose outputs are colour components of the current source space (tint
// transforms, shading functions) converted in place so that they give components of the target:
// Type 0 resampled through the transform, Type 2 by its /C0 and /C1, Type 3 by its parts, Type 4
// by PostScript code appended after its own. The caller makes the source space current
// (COLORSTATE::SetSpace) first.
#pragma once

#include <cstdint>

#include "engine/linearizer.h"
#include "engine/pdfobj.h"

class FILTER;
class PDFDOC;
class PDFOSTREAM;

// True when ConvertFunction can convert the function for the current transform so that its
// outputs are exactly the target's components (a function converted before in this save counts
// as convertible): Type 0 with a /Range of 2 n numbers and a valid depth, Type 2 with /C0 and /C1
// of n numbers, Type 3 with convertible parts, Type 4 whose /Range a built-in formula covers
// (RGB or CMYK to gray, RGB or gray to CMYK). False without a transform.
bool FunctionConvertible(PDFDOC* doc, const PDFOBJ& function);
// Converts the function in place, once per save; FunctionConvertible must hold.
void ConvertFunction(PDFDOC* doc, const PDFOBJ& function);
// Inserts the text before the last "}" of a Type 4 function's code (code without one stays as it
// is); the code becomes the stream's new data.
void AppendCalculatorCode(const PDFOBJ& function, const char* text);

// The decoded data of a stream (OpenStream with its filters), closed and deleted with the holder;
// a failure while closing is dropped (the data read so far stands).
struct DECODEDDATA {
  FILTER* data = nullptr;
  explicit DECODEDDATA(const PDFOBJ& stream);
  ~DECODEDDATA();
  DECODEDDATA(const DECODEDDATA&) = delete;
  DECODEDDATA& operator=(const DECODEDDATA&) = delete;
};

// Samples packed most significant bit first, as sampled functions and mesh shadings hold them:
// the reader over the decoded data and the writer of the converted samples.
struct PACKEDSAMPLES {
  FILTER* source = nullptr;  // not owned
  uint32_t byte = 0;
  int bitsLeft = 0;
  PDFOSTREAM* out = nullptr;  // owned until taken
  BITWRITER writer{nullptr};

  explicit PACKEDSAMPLES(FILTER* data);
  ~PACKEDSAMPLES();
  PACKEDSAMPLES(const PACKEDSAMPLES&) = delete;
  PACKEDSAMPLES& operator=(const PACKEDSAMPLES&) = delete;

  // The next n bits (1 to 32) as an unsigned value, or -1 at the end of the data.
  int64_t ReadBits(int n);
  // Drops the bits left of the current byte: the next read starts on a byte boundary.
  void AlignRead() { bitsLeft = 0; }
  // Writes the low n bits (1 to 32) of the value.
  void WriteBits(int n, uint32_t value);
  // The written data, completed to a whole byte; the caller owns it.
  PDFOSTREAM* Take();
};

// 2^bits - 1 in 32-bit unsigned arithmetic (4294967295 for 32 bits).
uint32_t MaxCode(int bits);
// (min, step) pairs of a /Decode or /Range array over codes of the given depths: the first
// coordinatePairs pairs over coordinateBits, the rest over bits. False when the array is no
// array of at least 2 x pairs numbers.
bool ReadDecodePairs(const PDFOBJ& array, int pairs, int coordinatePairs, int coordinateBits, int bits,
                     double* minimum, double* step);
// The components in the current state's input converted to the target and written as codes of
// the given depth (floor(max x o + 0.5)), Lab components normalised first.
void WriteConvertedComponents(PDFDOC* doc, PACKEDSAMPLES& samples, int bits);
