// JP2READER: the one reader of JPEG 2000 (JP2) boxes, used by the JPX decoder, the image import
// and the conformance layer's JPEG 2000 data check, so that all three agree on where a box ends.
//
// A box is LBox (4 bytes), TBox (4 bytes) and, when LBox is 1, XLBox (8 bytes); LBox 0 means the
// box runs to the end of what holds it (the file, or its superbox); LBox 2 to 7 is invalid. Reads
// never leave the data: a box longer than its holder ends where the holder ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class FILTER;

constexpr uint32_t kJp2RawCodestream = 0xFF4FFF51;  // SOC and SIZ markers where LBox would be
constexpr uint32_t kJp2Signature = 0x6A502020;      // "jP  "
constexpr uint32_t kJp2SignatureContent = 0x0D0A870A;
constexpr uint32_t kJp2Header = 0x6A703268;         // "jp2h"
constexpr uint32_t kJp2ImageHeader = 0x69686472;    // "ihdr"
constexpr uint32_t kJp2BitsPerComponent = 0x62706363;  // "bpcc"
constexpr uint32_t kJp2Colour = 0x636F6C72;         // "colr"
constexpr uint32_t kJp2Palette = 0x70636C72;        // "pclr"
constexpr uint32_t kJp2ComponentMap = 0x636D6170;   // "cmap"
constexpr uint32_t kJp2ChannelDefinition = 0x63646566;  // "cdef"
constexpr uint32_t kJp2Resolution = 0x72657320;     // "res "
constexpr uint32_t kJp2CaptureResolution = 0x72657363;  // "resc"
constexpr uint32_t kJp2DisplayResolution = 0x72657364;  // "resd"
constexpr uint32_t kJp2Codestream = 0x6A703263;     // "jp2c"
// A box end that the data's end decides (LBox 0 at the top, or an XLBox beyond 2^63).
constexpr int64_t kJp2ToTheEnd = INT64_MAX;

// One box as the walk meets it. For a raw codestream the walk hands one box of type
// kJp2RawCodestream whose content starts after the 4 marker bytes.
struct JP2BOX {
  uint32_t type = 0;
  int64_t start = 0;         // the header's position
  int64_t contentStart = 0;  // after LBox, TBox and XLBox
  int64_t end = 0;           // kJp2ToTheEnd when the data's end decides
  int depth = 0;             // superboxes around it
};

// Reads big-endian fields and boxes from a source it does not own.
struct JP2READER {
  FILTER* source = nullptr;
  int64_t consumed = 0;  // bytes read or skipped so far

  // n bytes (1 to 8) as a big-endian number; false at the end of the data.
  bool ReadBE(int n, uint64_t* value);
  // Skips to the absolute position; false when the data ends first.
  bool SkipTo(int64_t position);
  // The rest of the box's content from the current position, appended to out. False, with out
  // as far as it got, when more than limit bytes remain (the rest is left unread).
  bool ReadContent(const JP2BOX& box, int64_t limit, std::vector<uint8_t>* out);
};

// Walks the boxes from the reader's position in order. Superboxes ("jp2h", "res ") are entered,
// at most kMaxJp2Nesting deep, and each other box is handed to visit with the reader at its
// content; visit returns false to end the walk. The walk ends at the end of the data, at a header
// that cannot be read or whose length is shorter than itself, and after a box whose end is the
// data's end.
void WalkJp2Boxes(JP2READER& reader, const std::function<bool(const JP2BOX& box)>& visit);
constexpr int kMaxJp2Nesting = 8;
