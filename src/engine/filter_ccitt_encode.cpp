// CCITT fax encoding: Group 3 one-dimensional, mixed two-dimensional and Group 4 rows.
#include <cstdlib>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter_ccitt.h"

// The row being filled is also the filter's write buffer: bytes gather in it until Flush finds a
// full row, codes it and starts over.
CCITTFaxEncode::CCITTFaxEncode(FILTER* target, const CCITTFaxParams& params)
    : ENCODINGFILTER(target), CCITTFaxParams(params) {
  Init();
}

void CCITTFaxEncode::Init() {
  if (columns < 1 || columns > kCcittMaxColumns) ThrowRangeCheck();
  // A last partial byte counts whole: 1728 columns give 216 bytes, 1729 give 217.
  rowBytes = (columns + 7) / 8;
  referenceRow = static_cast<uint8_t*>(malloc(size_t(rowBytes) + 1));
  currentRow = static_cast<uint8_t*>(calloc(size_t(rowBytes) + 1, 1));
  if (!referenceRow || !currentRow) {
    // A constructor that throws gets no destructor call, so the rows are freed here.
    FreeRows();
    ThrowLimitCheck();
  }
  // The first row is coded against an all-white row: 0 bits when blackIs1 is set, 1 bits
  // otherwise.
  memset(referenceRow, blackIs1 ? 0x00 : 0xFF, size_t(rowBytes));
  // The spare byte 01010101 shows both bit values in its first two bits, so a scan for either
  // value meets one just past the row.
  referenceRow[rowBytes] = 0x55;
  currentRow[rowBytes] = 0x55;
  // The current row is the write buffer, with room for exactly one row.
  start = put = currentRow;
  get = end = currentRow + rowBytes;
  writeMode = 1;
  pending = 0;
  savedPut = nullptr;
}

CCITTFaxEncode::~CCITTFaxEncode() {
  // Close passes on what the target throws, and an exception must not leave a destructor.
  try {
    Close();
  } catch (...) {
    // A failing target was already reported by the Close of whoever finished the stream.
  }
  FreeRows();
}

void CCITTFaxEncode::FreeRows() {
  // When Init fails, start still points to the base's buffer and is left alone.
  if (start == currentRow) start = get = put = end = savedPut = nullptr;
  free(referenceRow);
  free(currentRow);
  referenceRow = currentRow = nullptr;
}

void CCITTFaxEncode::PutBit(int bit) { PutCode(uint32_t(bit & 1), 1); }

void CCITTFaxEncode::PutCode(uint32_t code, int length) {
  // The code must have no bits above its length. Fewer than 8 bits wait between calls: 5 waiting
  // and a 13-bit code make 18, so two bytes go out and 2 bits stay.
  accumulator = (accumulator << length) | code;
  pendingBits += length;
  while (pendingBits >= 8) {
    pendingBits -= 8;
    target->PutByte(int((accumulator >> pendingBits) & 0xFF));
  }
  accumulator &= (1u << pendingBits) - 1;
}

void CCITTFaxEncode::PutRun(int colour, int length) {
  const ccitt::Code* terminating = colour ? ccitt::kWhiteTerminating : ccitt::kBlackTerminating;
  const ccitt::Code* makeup = colour ? ccitt::kWhiteMakeup : ccitt::kBlackMakeup;
  while (length >= 2560) {
    PutCode(ccitt::kExtendedMakeup[12].bits, ccitt::kExtendedMakeup[12].length);
    length -= 2560;
  }
  if (length >= 64) {
    int units = length / 64;  // 1 to 39
    // A run of 1800 has 28 units, so it takes the first extended code (1792) and then the
    // terminating code for 8.
    const ccitt::Code& code = units <= 27 ? makeup[units - 1] : ccitt::kExtendedMakeup[units - 28];
    PutCode(code.bits, code.length);
    length -= units * 64;
  }
  // A terminating code ends every run, even with 0 left: a run of 64 is a make-up code and the
  // code for 0.
  PutCode(terminating[length].bits, terminating[length].length);
}

void CCITTFaxEncode::PutEol() { PutCode(ccitt::kEolCode.bits, ccitt::kEolCode.length); }

// Zero bits until the pending count modulo the modulus is the target.
void CCITTFaxEncode::PadZerosUntil(int pendingModulus, int pendingTarget) {
  while (pendingBits % pendingModulus != pendingTarget) PutBit(0);
}

int CCITTFaxEncode::FindChange(int from, int colour) const {
  // Colour 1 is white, which is a 1 bit unless blackIs1 is set.
  return ccitt::FindBit(currentRow, rowBytes, columns, (colour != 0) != (blackIs1 != 0), from);
}

int CCITTFaxEncode::FindRefChange(int from, int colour) const {
  return ccitt::FindBit(referenceRow, rowBytes, columns, (colour != 0) != (blackIs1 != 0), from);
}

void CCITTFaxEncode::EncodeOneDimensional() {
  int a0 = 0;
  int colour = 1;
  while (a0 < columns) {
    // Rows start with a white run, so one that begins with black gets a white run of 0 first.
    int a1 = FindChange(a0, colour ^ 1);
    PutRun(colour, a1 - a0);
    a0 = a1;
    colour ^= 1;
  }
}

void CCITTFaxEncode::EncodeTwoDimensional() {
  int a0 = 0;
  int colour = 1;
  // The start counts as a white pixel before the row, so a black reference pixel at column 0 is
  // already a change.
  int b1 = FindRefChange(0, 0);
  while (a0 < columns) {
    const int a1 = FindChange(a0, colour ^ 1);
    int passes = 0;
    while (passes < 8) {
      int b2 = FindRefChange(b1, colour);
      // A pass needs b2 strictly left of a1. Passes are only counted here, as horizontal mode may
      // still replace them.
      if (b2 >= a1) break;
      ++passes;
      b1 = FindRefChange(b2, colour ^ 1);
    }
    const int offset = a1 - b1;
    // Vertical codes reach 3 columns either way. Three to seven passes also give way to horizontal
    // mode when the run is under 64, and eight always do.
    const bool horizontal = offset > 3 || offset < -3 || (passes > 2 && (passes > 7 || a1 - a0 < 64));
    if (horizontal) {
      const int a2 = FindChange(a1, colour);
      PutCode(ccitt::kHorizontalCode.bits, ccitt::kHorizontalCode.length);
      PutRun(colour, a1 - a0);
      PutRun(colour ^ 1, a2 - a1);
      // Two runs were written, so the colour stays the same; a0 had not moved for the dropped
      // passes.
      a0 = a2;
    } else {
      for (int k = 0; k < passes; ++k) PutCode(ccitt::kPassCode.bits, ccitt::kPassCode.length);
      // With a1 = 10 and b1 = 12 the offset is -2, which picks entry 1.
      const ccitt::Code& code = ccitt::kVerticalCodes[offset + 3];
      PutCode(code.bits, code.length);
      a0 = a1;
      colour ^= 1;
    }
    if (a0 >= columns) break;
    // b1 must lie right of a0 and change away from the current colour, so a reference run of the
    // other colour already under a0 is skipped first.
    b1 = FindRefChange(FindRefChange(a0, colour), colour ^ 1);
  }
}

void CCITTFaxEncode::Flush() {
  // Only a full row is coded; after Close the rows are gone and this returns at once.
  if (!currentRow || put - start < rowBytes) return;
  if (endOfLine) {
    if (encodedByteAlign) PadZerosUntil(8, 4);  // the EOL then ends on a byte boundary
    PutEol();
  }
  bool twoDimensional = k < 0;
  if (k > 0) {
    // With k = 4, rows 0, 4 and 8 are one-dimensional and carry tag bit 1; the rows between carry
    // 0.
    twoDimensional = rowsEncoded % k != 0;
    PutBit(twoDimensional ? 0 : 1);
  }
  if (twoDimensional)
    EncodeTwoDimensional();
  else
    EncodeOneDimensional();
  ++rowsEncoded;
  // One-dimensional rows are copied too, since the next row may be coded against them.
  memcpy(referenceRow, currentRow, size_t(rowBytes));
  if (encodedByteAlign) PadZerosUntil(8, endOfLine ? 4 : 0);
  put = start;
  get = end;
}

int CCITTFaxEncode::Close() {
  if (eof) return 0;
  try {
    Flush();
    if (endOfBlock) {
      PadZerosUntil(4, 0);
      // The end mark is two EOLs for k below 0 and six otherwise, each with a tag bit of 1 when k
      // is above 0.
      const int eols = k < 0 ? 2 : 6;
      for (int n = 0; n < eols; ++n) {
        PutEol();
        if (k > 0) PutBit(1);
      }
    }
    // PutCode sends whole bytes only, so without this padding up to 7 last bits would stay behind.
    PadZerosUntil(8, 0);
  } catch (...) {
    FreeRows();
    writeMode = 0;
    // Marking the stream finished keeps the destructor's Close from trying the target again.
    eof = 1;
    throw;
  }
  FreeRows();
  writeMode = 0;
  eof = 1;
  return FILTER::Close();
}
