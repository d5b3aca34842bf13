// CCITT fax decoding: Group 3 one-dimensional, mixed two-dimensional and Group 4 rows.
#include <cstdlib>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter_ccitt.h"

namespace {

// Run sums stop growing here, well past any row width, so they cannot overflow.
constexpr int kRunCap = 1 << 24;

}  // namespace

// Turns fax codes into packed rows, one for each successful Fill. Bits pass from the source
// through bitBuffer, where Refill keeps at least 12 unread so that an EOL can be tested at once.
// The row decoders paint runs into currentRow and return the column they reached; Fill judges the
// row by that number, where 0 means an empty row and anything but columns a damaged one. A
// complete row becomes the reference for later two-dimensional rows. After each row whole unread
// bytes go back to the source, so bitCount is below 8 between fills.
CCITTFaxDecode::CCITTFaxDecode(FILTER* source, const CCITTFaxParams& params)
    : DECODINGFILTER(source), CCITTFaxParams(params) {
  Init();
}

void CCITTFaxDecode::Init() {
  if (columns < 1 || columns > kCcittMaxColumns) ThrowRangeCheck();
  rowBytes = (columns + 7) / 8;
  referenceRow = static_cast<uint8_t*>(calloc(size_t(rowBytes) + 1, 1));
  currentRow = static_cast<uint8_t*>(calloc(size_t(rowBytes) + 1, 1));
  // The destructor does not run when a constructor throws, so the rows are freed here.
  if (!referenceRow || !currentRow) {
    FreeRows();
    ThrowLimitCheck();
  }
  // The first two-dimensional row is coded against an all-white reference row.
  FillRun(0, columns, 1);
  // A byte of both colours after each row stops the whole-byte scans of find_run.
  currentRow[rowBytes] = 0x55;
  memcpy(referenceRow, currentRow, size_t(rowBytes) + 1);
  start = get = put = currentRow;
  end = currentRow + rowBytes;
  pending = 0;
  savedPut = nullptr;
  eof = 0;
  if (rows < 1) rows = -1;
  initialEolSearch = endOfLine;
  if (endOfLine) encodedByteAlign = 0;
}

CCITTFaxDecode::~CCITTFaxDecode() { FreeRows(); }

void CCITTFaxDecode::FreeRows() {
  // The buffer pointers lead into currentRow and would dangle after the free. Close and the
  // destructor both come here; the nulled rows make the second call harmless.
  if (start == currentRow) start = get = put = end = savedPut = nullptr;
  free(referenceRow);
  free(currentRow);
  referenceRow = currentRow = nullptr;
}

int CCITTFaxDecode::Close() {
  FreeRows();
  pending = 0;
  eof = 1;
  return DECODINGFILTER::Close();
}

void CCITTFaxDecode::GetImageInfo(IMAGEINFO& info) {
  info.width = columns;
  info.height = rows < 1 ? -1 : rows;
  info.bitsPerComponent = 1;
  info.components = 1;
  info.xResolution = 96;
  info.yResolution = 96;
}

void CCITTFaxDecode::FillRun(int from, int to, int colour) {
  if (to > columns) to = columns;
  if (from < 0) from = 0;
  if (from >= to) return;
  const bool setBits = (colour != 0) != (blackIs1 != 0);
  uint8_t* row = currentRow;
  int first = from >> 3;
  int last = (to - 1) >> 3;
  uint8_t firstMask = uint8_t(0xFF >> (from & 7));
  // For pixels 3 to 5 the masks are 0x1F and 0xFC, and their overlap 0x1C covers just those three
  // bits.
  uint8_t lastMask = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    uint8_t mask = firstMask & lastMask;
    row[first] = setBits ? (row[first] | mask) : (row[first] & ~mask);
    return;
  }
  row[first] = setBits ? (row[first] | firstMask) : (row[first] & ~firstMask);
  if (last > first + 1) memset(row + first + 1, setBits ? 0xFF : 0x00, size_t(last - first - 1));
  row[last] = setBits ? (row[last] | lastMask) : (row[last] & ~lastMask);
}

// Keeps at least 12 unread bits. Past the end of the source the decoder makes up 0x0001, which
// reads as an EOL, so that every loop over the bits ends.
void CCITTFaxDecode::Refill() {
  while (bitCount < 12) {
    if (!sourceEnded) {
      int byte = source ? source->GetByte() : -1;
      if (byte >= 0) {
        bitBuffer = (bitBuffer << 8) | uint32_t(byte);
        bitCount += 8;
        continue;
      }
      sourceEnded = true;
    }
    // At most 11 bits are waiting here, so 16 more fit in the 32-bit buffer.
    bitBuffer = (bitBuffer << 16) | 0x0001;
    bitCount += 16;
    syntheticBits += 16;
  }
}

// n may be at most 12, the number Refill guarantees. Made-up bits are the newest and go last, so
// their count drops only once no real bits remain.
void CCITTFaxDecode::ConsumeBits(int n) {
  bitCount -= n;
  if (syntheticBits > bitCount) syntheticBits = bitCount;
  Refill();
}

bool CCITTFaxDecode::SourceDrained() const { return sourceEnded && bitCount == syntheticBits; }

void CCITTFaxDecode::SkipToEol() {
  while (!AtEol()) ConsumeBits(1);
}

void CCITTFaxDecode::SkipZerosBeforeEol() {
  while (!AtEol() && PeekBits(1) == 0) ConsumeBits(1);
}

// The zeros of an EOL up to its final 1, which is consumed too.
void CCITTFaxDecode::ConsumeEolTail() {
  while (PeekBits(1) == 0) ConsumeBits(1);
  ConsumeBits(1);
}

void CCITTFaxDecode::SkipDamagedRow() {
  if (damagedRowsBeforeError <= 0) ThrowIoError();
  SkipToEol();
  --damagedRowsBeforeError;
}

// A row counts against the budget once, however many faults it has.
void CCITTFaxDecode::DamageRow() {
  if (rowDamaged) return;
  rowDamaged = true;
  SkipDamagedRow();
}

// Pushes back the newest byte first, so the source delivers the older one first again. Fewer than
// 8 bits stay behind.
void CCITTFaxDecode::ReturnUnusedBytes() {
  while (bitCount >= 8) {
    if (syntheticBits >= 8)
      syntheticBits -= 8;  // made up here: nothing to give back
    else
      source->UngetByte(int(bitBuffer & 0xFF));
    bitBuffer >>= 8;
    bitCount -= 8;
  }
  // Bytes given back are read again before the end is seen once more.
  sourceEnded = false;
}

int CCITTFaxDecode::DecodeWhiteRun() {
  int sum = 0;
  for (;;) {
    ccitt::Entry entry;
    if (PeekBits(7) == 0) {
      ConsumeBits(7);
      uint32_t extended = PeekBits(5);
      // Seven zeros are already consumed; a value of 0 or 1 adds four more, and 11 zeros can only
      // belong to an EOL.
      if (extended < 2) {
        ConsumeEolTail();
        return -1;
      }
      entry = ccitt::kExtendedLookup[extended];
    } else {
      entry = ccitt::kWhiteLookup[PeekBits(9)];
    }
    if (!entry.length) {
      DamageRow();
      return -1;
    }
    ConsumeBits(entry.length);
    sum += entry.value;
    // Make-up codes are multiples of 64 and a terminating code below 64 ends the run: 200 is 192
    // plus 8, and 64 is 64 plus 0.
    if (entry.value < 64) return sum;
    if (sum > kRunCap) sum = kRunCap;
  }
}

int CCITTFaxDecode::DecodeBlackRun() {
  int sum = 0;
  for (;;) {
    ccitt::Entry entry;
    if (PeekBits(4) != 0) {
      entry = ccitt::kBlackLookup[PeekBits(8)];
    } else {
      ConsumeBits(4);
      uint32_t bits = PeekBits(9);
      // Four zeros are consumed and a value below 4 means seven more, again the 11 zeros of an
      // EOL.
      if (bits < 4) {
        ConsumeEolTail();
        return -1;
      }
      entry = ccitt::kBlackLongLookup[bits];
    }
    if (!entry.length) {
      DamageRow();
      return -1;
    }
    ConsumeBits(entry.length);
    sum += entry.value;
    if (entry.value < 64) return sum;
    if (sum > kRunCap) sum = kRunCap;
  }
}

int CCITTFaxDecode::decode_run(int colour) { return colour ? DecodeWhiteRun() : DecodeBlackRun(); }

int CCITTFaxDecode::find_run(int from, int colour) const {
  return ccitt::FindBit(referenceRow, rowBytes, columns, (colour != 0) != (blackIs1 != 0), from);
}

int CCITTFaxDecode::DecodeOneDimensional() {
  int a0 = 0;
  int colour = 1;
  for (;;) {
    int run = decode_run(colour);
    if (run < 0) return a0;
    // An overlong run yields columns + 1 instead of columns, so Fill can tell it from a row that
    // ends exactly at the edge.
    int a1 = run > columns - a0 ? columns + 1 : a0 + run;
    FillRun(a0, a1, colour);
    a0 = a1;
    if (a0 >= columns) return a0;
    colour ^= 1;
  }
}

int CCITTFaxDecode::DecodeTwoDimensional() {
  int colour = 1;
  int a0 = 0;      // painted up to here
  int coding = 0;  // coding position; ahead of a0 after pass modes
  int b1 = find_run(0, 0);
  auto advance = [this](int from, int run) { return run > columns - from ? columns + 1 : from + run; };
  for (;;) {
    const ccitt::Entry entry = ccitt::kModeLookup[PeekBits(7)];
    switch (entry.value) {
      case ccitt::kPass: {
        ConsumeBits(entry.length);
        int b2 = find_run(b1, colour);
        // A pass moves only the coding position. The skipped pixels are painted with the next run,
        // which still starts at a0.
        coding = b2;
        b1 = find_run(b2, colour ^ 1);
        continue;
      }
      case ccitt::kHorizontal: {
        ConsumeBits(entry.length);
        int first = decode_run(colour);
        if (first < 0) return a0;
        int middle = advance(coding, first);
        // Starting at a0 rather than coding also paints what earlier passes skipped.
        FillRun(a0, middle, colour);
        a0 = middle;
        int second = decode_run(colour ^ 1);
        if (second < 0) return a0;
        int after = advance(middle > columns ? columns : middle, second);
        FillRun(middle, after, colour ^ 1);
        a0 = coding = after;
        break;
      }
      case ccitt::kExtension:
        ConsumeBits(10);
        DamageRow();
        return a0;
      case ccitt::kZeros:
        // Of the seven zeros seen, three are dropped; eight more and a 1 in the next 9 bits
        // complete an EOL. An earlier 1 means damage.
        ConsumeBits(3);
        while (PeekBits(9) == 0) ConsumeBits(1);
        if (PeekBits(9) == 1) {
          ConsumeBits(9);
          return a0;
        }
        ConsumeEolTail();
        DamageRow();
        return a0;
      default: {  // vertical
        ConsumeBits(entry.length);
        // With b1 at 10, an entry value of 3 is an offset of -2 and puts a1 at 8. A change left of
        // a0 would run backwards and counts as damage.
        int a1 = b1 + (entry.value - ccitt::kVertical);
        if (a1 < 0 || a1 < a0) {
          DamageRow();
          return a0;
        }
        FillRun(a0, a1, colour);
        colour ^= 1;
        a0 = coding = a1;
        break;
      }
    }
    if (a0 >= columns) return a0;
    // The inner search first reaches the current colour in the reference row. If that row is black
    // from 5 to 9 and a0 is 4 with black next, it finds 5 and the outer one 10; looking for white
    // directly would stop at 4.
    b1 = find_run(find_run(a0, colour), colour ^ 1);
  }
}

void CCITTFaxDecode::EndOfData() {
  ReturnUnusedBytes();
  get = put = start;
  eof = 1;
}

void CCITTFaxDecode::Fill() {
  start = get = put = currentRow;
  pending = 0;
  savedPut = nullptr;
  if (eof || !currentRow) {
    eof = 1;
    return;
  }
  Refill();
  if (initialEolSearch) {
    initialEolSearch = 0;
    SkipToEol();
  }
  if (rows > 0 && rowsDelivered >= rows) {
    EndOfData();
    return;
  }
  for (;;) {
    Refill();
    rowDamaged = false;
    // Nothing of the input left: the end of the data, not rows made of the EOLs made up above.
    if (SourceDrained()) {
      EndOfData();
      return;
    }
    if (endOfLine && emptyRows == 0) {
      SkipZerosBeforeEol();
      // DamageRow either throws or skips to the next EOL, so the 12 bits consumed next are an EOL
      // in both cases.
      if (!AtEol()) DamageRow();
      ConsumeBits(12);
    }
    bool twoDimensional = k < 0;
    if (k >= 0) {
      if (PeekBits(8) == 0) DecodeWhiteRun();  // an EOL before the row
      if (k > 0) {
        // In mixed coding a tag bit precedes each row: 1 for one-dimensional, 0 for
        // two-dimensional.
        twoDimensional = PeekBits(1) == 0;
        ConsumeBits(1);
      }
    }
    const int a0 = twoDimensional ? DecodeTwoDimensional() : DecodeOneDimensional();
    if (a0 == 0) {
      ++emptyRows;
      SkipZerosBeforeEol();
      // The empty row already consumed one EOL, so a second one directly after it ends the data.
      if (AtEol()) {
        ConsumeBits(12);
        EndOfData();
        return;
      }
      continue;
    }
    ++rowsDelivered;
    // A damaged row within the budget is still delivered, with the pixels past a0 left from the
    // previous row, but it does not become the reference.
    if (a0 == columns)
      memcpy(referenceRow, currentRow, size_t(rowBytes));
    else
      DamageRow();
    put = currentRow + rowBytes;
    emptyRows = 0;
    // The source is read in whole bytes, so bitCount & 7 is the unread rest of the current byte:
    // with 13 bits waiting, 5 are dropped.
    if (encodedByteAlign) ConsumeBits(bitCount & 7);
    ReturnUnusedBytes();
    return;
  }
}
