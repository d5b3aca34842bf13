// JP2 box walk; see jpx_boxes.h. Positions are 64-bit; an XLBox beyond 2^63 counts as "to the
// end". Superboxes other than "jp2h" are skipped whole.
#include "conformance/jpx_boxes.h"

#include "conformance/check_log.h"
#include "engine/filter.h"

namespace {

constexpr uint32_t kBoxSignature = 0x6A502020;        // "jP  "
constexpr uint32_t kSignatureContent = 0x0D0A870A;
constexpr uint32_t kBoxHeader = 0x6A703268;           // "jp2h"
constexpr uint32_t kBoxImageHeader = 0x69686472;      // "ihdr"
constexpr uint32_t kBoxBitsPerComponent = 0x62706363; // "bpcc"
constexpr uint32_t kBoxColour = 0x636F6C72;           // "colr"
constexpr uint32_t kBoxCodestream = 0x6A703263;       // "jp2c"
constexpr int64_t kToTheEnd = INT64_MAX;
// "jp2h" holds no superbox; a file that nests it anyway is followed this deep.
constexpr int kMaxSuperboxNesting = 8;
constexpr int kNoApprox = 256;

bool AcceptedEnumeratedSpace(uint64_t space) {
  switch (space) {
    case 12: case 14: case 16: case 17: case 18: case 20: case 21: case 24:
      return true;
    default:
      return false;
  }
}

// The end of a box that starts at start inside a holder ending at holderEnd, or -1 when the
// box would end before its own header does.
int64_t BoxEnd(int64_t start, uint64_t length, int headerSize, int64_t holderEnd) {
  if (length == 0) return holderEnd;
  if (length < static_cast<uint64_t>(headerSize)) return -1;
  const int64_t end = length > static_cast<uint64_t>(kToTheEnd - start) ? kToTheEnd : start + static_cast<int64_t>(length);
  return end < holderEnd ? end : holderEnd;
}

struct COLOURJUDGE {
  int lowestApprox = kNoApprox;

  void Box(JPXBOXES& found, int method, int approx, bool enumerated, uint64_t space) {
    if (method == 1 && enumerated && AcceptedEnumeratedSpace(space)) {
      ++found.acceptedColourSpecs;
      if (approx < lowestApprox) found.cmyk = space == 12;
    } else if (method == 2 || method == 3) {
      ++found.acceptedColourSpecs;
      if (approx <= lowestApprox) found.cmyk = false;
    }
    if (approx < lowestApprox) lowestApprox = approx;
    if (approx == 1) ++found.approxOneBoxes;
    ++found.colourBoxes;
  }
};

}  // namespace

bool JP2READER::ReadBE(int n, uint64_t* value) {
  uint8_t bytes[8];
  if (n < 1 || n > 8 || source->Read(bytes, n) != n) return false;
  consumed += n;
  uint64_t number = 0;
  for (int i = 0; i < n; ++i) number = number << 8 | bytes[i];
  *value = number;
  return true;
}

bool JP2READER::SkipTo(int64_t position) {
  uint8_t discard[4096];
  while (consumed < position) {
    const int64_t want = position - consumed < static_cast<int64_t>(sizeof discard) ? position - consumed
                                                                                    : static_cast<int64_t>(sizeof discard);
    const int64_t got = source->Read(discard, want);
    if (got <= 0) return false;
    consumed += got;
  }
  return consumed == position;
}

bool JP2READER::ReadBoxHeader(uint64_t* length, uint32_t* type, int* headerSize) {
  uint64_t boxLength = 0;
  uint64_t boxType = 0;
  if (!ReadBE(4, &boxLength) || !ReadBE(4, &boxType)) return false;
  *type = static_cast<uint32_t>(boxType);
  *headerSize = 8;
  if (boxLength == 1) {
    if (!ReadBE(8, &boxLength)) return false;
    *headerSize = 16;
  }
  *length = boxLength;
  return true;
}

JPXBOXES ReadJpxBoxes(FILTER* data, MESSAGESINK* trace) {
  JPXBOXES found;
  JP2READER reader;
  reader.source = data;
  uint64_t length = 0;
  uint32_t type = 0;
  int headerSize = 0;
  // A raw codestream starts with the SOC and SIZ markers where a box length would be.
  if (!reader.ReadBoxHeader(&length, &type, &headerSize)) return found;
  if (headerSize == 8 && length == kRawCodestreamMark) {
    found.rawCodestream = true;
    if (trace) LogInfo(trace, "RAW JPEG2000 stream");
    return found;
  }
  uint64_t content = 0;
  if (type != kBoxSignature || !reader.ReadBE(4, &content) || content != kSignatureContent) return found;
  found.signature = true;

  int64_t holders[kMaxSuperboxNesting + 1];
  int nesting = 0;
  holders[0] = kToTheEnd;
  int64_t next = BoxEnd(0, length, headerSize, kToTheEnd);
  if (next < reader.consumed) return found;
  COLOURJUDGE judge;
  for (;;) {
    while (nesting > 0 && next >= holders[nesting]) --nesting;
    if (next >= holders[nesting] || !reader.SkipTo(next)) break;
    const int64_t start = reader.consumed;
    if (!reader.ReadBoxHeader(&length, &type, &headerSize)) break;
    const int64_t end = BoxEnd(start, length, headerSize, holders[nesting]);
    if (end < reader.consumed || type == kBoxCodestream) break;
    if (type == kBoxHeader && nesting < kMaxSuperboxNesting) {
      holders[++nesting] = end;
      next = reader.consumed;
      continue;
    }
    const int64_t room = end - reader.consumed;
    uint64_t a = 0, b = 0, c = 0, d = 0;
    if (type == kBoxImageHeader && room >= 11) {
      if (!reader.ReadBE(4, &a) || !reader.ReadBE(4, &b) || !reader.ReadBE(2, &c) || !reader.ReadBE(1, &d)) break;
      found.height = static_cast<int>(a & 0x7FFFFFFF);
      found.width = static_cast<int>(b & 0x7FFFFFFF);
      found.components = static_cast<int>(c);
      found.depth = static_cast<int>(d & 0x7F) + 1;
      if (trace)
        LogInfo(trace, "JPX Image: %d*%d*%d*%d", found.width, found.height, found.components, found.depth);
    } else if (type == kBoxBitsPerComponent) {
      found.depth = kJpxPerComponentDepths;
    } else if (type == kBoxColour && room >= 3) {
      if (!reader.ReadBE(1, &a) || !reader.ReadBE(1, &b) || !reader.ReadBE(1, &c)) break;
      const int method = static_cast<int>(a);
      const int approx = static_cast<int>(c);
      if (trace) LogInfo(trace, "JPX color def: %d,%d,%d", method, static_cast<int>(static_cast<int8_t>(b)), approx);
      bool enumerated = false;
      if (method == 1 && room >= 7) {
        if (!reader.ReadBE(4, &d)) break;
        enumerated = true;
        if (trace) LogInfo(trace, "  enumerated color: %d", static_cast<int>(d));
      }
      judge.Box(found, method, approx, enumerated, d);
    }
    next = end;
  }
  return found;
}
