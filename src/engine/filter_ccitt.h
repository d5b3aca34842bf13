// CCITT Group 3 and Group 4 fax filters. CCITTFaxDecode reads coded data from an owned source
// and delivers packed bilevel rows, one row per Fill; CCITTFaxEncode takes packed rows and writes
// coded data into a target it does not own. Rows are (Columns + 7) / 8 bytes, the leftmost pixel
// in the most significant bit. Inside the codec colour 1 is white and 0 black; the stored bit is
// the colour, inverted when BlackIs1 is set.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/filter.h"

class PDFOBJ;

// Settings from a DecodeParms dictionary.
struct CCITTFaxParams {
  int32_t k = 0;             // < 0 Group 4; 0 one-dimensional; > 0 mixed, a 1-D row every k rows
  int32_t columns = 1728;
  int32_t rows = 0;          // decoder: rows to deliver; below 1 means until the data ends
  int32_t damagedRowsBeforeError = 0;
  uint8_t endOfLine = 0;
  uint8_t uncompressed = 0;  // read and kept; neither class acts on it
  uint8_t encodedByteAlign = 0;
  uint8_t endOfBlock = 1;
  uint8_t blackIs1 = 0;

  // Fills the fields from a DecodeParms dictionary. Integers come as DictGetInt gives them,
  // with the defaults above; EndOfLine, Uncompressed, EncodedByteAlign and BlackIs1 are true
  // only for the boolean true, EndOfBlock unless it is the boolean false. A value that is not a
  // dictionary (null: no DecodeParms) gives all defaults.
  void Read(const PDFOBJ& decodeParms);
};

// Widest row either class accepts; /Columns outside 1 to this is RANGECHECK.
constexpr int32_t kCcittMaxColumns = 1 << 20;

class CCITTFaxDecode : public DECODINGFILTER, public CCITTFaxParams {
 public:
  // Takes ownership of the source, deleted when construction fails. RANGECHECK for Columns
  // outside 1 to kCcittMaxColumns.
  CCITTFaxDecode(FILTER* source, const CCITTFaxParams& params);
  CCITTFaxDecode(FILTER* source, const PDFOBJ& decodeParms);
  ~CCITTFaxDecode() override;
  using FILTER::Read;  // the byte-stream read; CCITTFaxParams::Read reads the parameters

  // Decodes the next row into the buffer, or sets the end of the data. A damaged row beyond
  // the DamagedRowsBeforeError budget throws IOERROR.
  void Fill() override;
  int Close() override;
  // Columns by Rows (-1 when no Rows was given), 1 bit, 1 component, 96 dpi.
  void GetImageInfo(IMAGEINFO& info) override;

  // Paints pixels from..min(to, Columns)-1 of the current row in colour (1 white, 0 black).
  void FillRun(int from, int to, int colour);

 private:
  void Init();
  void FreeRows();
  void Refill();
  void ConsumeBits(int n);
  uint32_t PeekBits(int n) const { return (bitBuffer >> (bitCount - n)) & ((1u << n) - 1); }
  bool AtEol() const { return PeekBits(12) == 1; }
  void SkipToEol();
  void SkipZerosBeforeEol();
  void ConsumeEolTail();
  int DecodeWhiteRun();
  int DecodeBlackRun();
  int decode_run(int colour);
  int find_run(int from, int colour) const;
  void DamageRow();
  void SkipDamagedRow();
  void ReturnUnusedBytes();
  bool SourceDrained() const;
  // One row attempt; returns a0, the painted-up-to position.
  int DecodeOneDimensional();
  int DecodeTwoDimensional();
  void EndOfData();

  uint8_t* referenceRow = nullptr;
  uint8_t* currentRow = nullptr;
  int rowBytes = 0;
  int bitCount = 0;        // unread bits in bitBuffer
  uint32_t bitBuffer = 0;  // unread bits in the low bits, the oldest highest
  int rowsDelivered = 0;
  int emptyRows = 0;
  int initialEolSearch = 0;
  // Newest unread bits that the decoder made up after the source ended; never pushed back.
  int syntheticBits = 0;
  bool sourceEnded = false;
  bool rowDamaged = false;
};

class CCITTFaxEncode : public ENCODINGFILTER, public CCITTFaxParams {
 public:
  // The target is not owned. RANGECHECK for Columns outside 1 to kCcittMaxColumns.
  CCITTFaxEncode(FILTER* target, const CCITTFaxParams& params);
  CCITTFaxEncode(FILTER* target, const PDFOBJ& decodeParms);
  ~CCITTFaxEncode() override;
  using FILTER::Read;

  // Codes the buffered row once it is complete; an incomplete row stays buffered.
  void Flush() override;
  // Codes a complete buffered row (an incomplete one is dropped), writes RTC or EOFB when
  // EndOfBlock is set and the last partial byte; neither flushes nor closes the target.
  int Close() override;

 private:
  void Init();
  void FreeRows();
  void PutBit(int bit);
  void PutCode(uint32_t code, int length);
  void PutRun(int colour, int length);
  void PutEol();
  void PadZerosUntil(int pendingModulus, int pendingTarget);
  int FindChange(int from, int colour) const;
  int FindRefChange(int from, int colour) const;
  void EncodeOneDimensional();
  void EncodeTwoDimensional();

  uint8_t* referenceRow = nullptr;
  uint8_t* currentRow = nullptr;
  int rowBytes = 0;
  int pendingBits = 0;   // 0 to 7
  uint32_t accumulator = 0;
  int rowsEncoded = 0;
};

// Factories for the decode chain and the image recompressor. The decoder owns the source (it is
// deleted when construction fails); the encoder's target is not owned.
FILTER* NewCCITTFaxDecode(FILTER* source, const PDFOBJ& decodeParms);
FILTER* NewCCITTFaxEncode(FILTER* target, const PDFOBJ& decodeParms);

// Code tables of both directions (ITU-T T.4, used unchanged by T.6).
namespace ccitt {

struct Code {
  uint16_t bits;   // right-aligned
  uint8_t length;  // 0: no such code
};

// Lookup entry: value (run length or Mode) and the length of the code; length 0 is undefined.
struct Entry {
  int16_t value;
  uint8_t length;
};

enum Mode : int16_t {
  kPass = 0,
  kHorizontal = 1,
  kVertical = 5,  // kVertical + d for a1 = b1 + d, d from -3 to 3
  kExtension = 9,
  kZeros = 10,  // seven zero bits: the start of an EOL
};

extern const Code (&kWhiteTerminating)[64];
extern const Code (&kBlackTerminating)[64];
extern const Code (&kWhiteMakeup)[27];     // 64 to 1728
extern const Code (&kBlackMakeup)[27];
extern const Code (&kExtendedMakeup)[13];  // 1792 to 2560, both colours
extern const Code (&kVerticalCodes)[7];    // a1 - b1 = -3 .. 3
constexpr Code kPassCode = {0x1, 4};
constexpr Code kHorizontalCode = {0x1, 3};
constexpr Code kEolCode = {0x1, 12};

extern const Entry (&kWhiteLookup)[512];     // 9 bits; codes that begin with 7 zeros are not in it
extern const Entry (&kExtendedLookup)[32];   // 5 bits after 7 zeros; 0 and 1 are an EOL
extern const Entry (&kBlackLookup)[256];     // 8 bits, when the first 4 bits are not all zero
extern const Entry (&kBlackLongLookup)[512]; // 9 bits after 4 zeros; below 4 is an EOL
extern const Entry (&kModeLookup)[128];      // 7 bits

// The first position at or after from whose stored bit is `bit` in a row of rowBytes bytes
// followed by a 0x55 byte, or columns when there is none. Uniform bytes are skipped eight at a
// time while whole words fit in the row, then one at a time up to the 0x55 byte, which stops
// the scan.
inline int FindBit(const uint8_t* row, int rowBytes, int columns, int bit, int from) {
  if (from >= columns) return columns;
  if (from < 0) from = 0;
  const uint8_t flip = bit ? 0x00 : 0xFF;  // makes the wanted bits 1
  int index = from >> 3;
  uint32_t bits = uint8_t(row[index] ^ flip) & (0xFFu >> (from & 7));
  if (!bits) {
    ++index;
    const uint64_t skip = bit ? 0 : ~uint64_t(0);
    for (uint64_t word; index + 8 <= rowBytes; index += 8) {
      memcpy(&word, row + index, 8);
      if (word != skip) break;
    }
    while (!(bits = uint8_t(row[index] ^ flip))) ++index;
  }
  const int position = index * 8 + __builtin_clz(bits) - 24;
  return position < columns ? position : columns;
}

}  // namespace ccitt
