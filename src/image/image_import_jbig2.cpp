// JB2FILE: a stand-alone JBIG2 file (sequential or random-access, lengths unknown or known)
// rewritten into the embedded form of PDF's JBIG2Decode.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/image_import.h"

namespace {

// Parses a JBIG2 file into a list of segments and writes those of page 0 or 1 back as a bare
// segment sequence. JB2FILE::Parse reads the optional file header and the segment headers, and
// settles where each segment's data lies. Segments hold offsets into the caller's bytes, so that
// buffer must stay alive during the conversion. ConvertJbig2ToEmbedded then makes two passes: one
// finds the page information and the lowest region edge, the other emits headers and data. The
// output vector is touched only after the first pass has accepted the file.
constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr uint32_t kMaxSegmentNumber = 4096;
constexpr uint32_t kMaxDataLength = 0x1000000;

struct SEGMENT {
  int64_t header = 0;        // offset of the header
  int64_t headerLength = 0;  // through the data length field
  int64_t referredStart = 0;
  int64_t referredLength = 0;  // the referred-to segment field
  // In a random-access file this stays 0 until the header list has ended and Parse lays out the
  // data.
  int64_t data = 0;
  int64_t dataLength = 0;
  uint32_t number = 0;
  int type = 0;
  uint32_t page = 0;
  bool unknownLength = false;
};

struct JB2FILE {
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  int64_t at = 0;
  uint8_t flags = 3;
  std::vector<SEGMENT> segments;
  int cutShort = 0;

  // Big-endian; past the end it yields 0xFF bytes and still advances, so callers test Has() where
  // the bytes must exist.
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (at < length ? bytes[at++] : (at++, 0xFF));
    return v;
  }
  bool Has(int64_t n) const { return at + n <= length; }

  // The data length of an immediate generic region with an unknown length, from its data start.
  int64_t FindUnknownLength(int64_t start) const {
    // Steps over the 17-byte region information. The result runs from start through the end marker
    // and the 4-byte row count behind it: with start 0 and a marker at 30 it is 36.
    int64_t p = start + 17;
    if (p >= length) return -1;
    const uint8_t regionFlags = bytes[p++];
    if (regionFlags & 1) {
      for (; p + 1 < length; ++p) {
        if (bytes[p] == 0 && bytes[p + 1] == 0) return p + 2 + 4 - start <= length - start ? p + 2 + 4 - start : -1;
      }
      return -1;
    }
    // The adaptive template bytes (8 for template 0, else 2) are skipped so that their values
    // cannot be taken for the FF AC marker.
    p += ((regionFlags >> 1) & 3) == 0 ? 8 : 2;
    for (; p + 1 < length; ++p) {
      if (bytes[p] == 0xFF && bytes[p + 1] == 0xAC) return p + 2 + 4 - start <= length - start ? p + 2 + 4 - start : -1;
    }
    return -1;
  }

  // One segment header; false at the end of the headers.
  bool ReadSegmentHeader() {
    const int64_t start = at;
    if (!Has(11)) return false;
    SEGMENT s;
    s.header = start;
    s.number = Read(4);
    const uint8_t segmentFlags = uint8_t(Read(1));
    s.type = segmentFlags & 0x3F;
    // Referred-to segments: the short form counts up to 4 in the top 3 bits; 7 is the long form.
    s.referredStart = at;
    uint32_t count = bytes[at] >> 5;
    if (count == 7) {
      if (!Has(4)) return false;
      count = Read(4) & 0x1FFFFFFF;
      if (count > kMaxSegmentNumber) return false;
      // One retention bit per referred segment plus one for this segment, in whole bytes: a count
      // of 7 takes 1 byte, 8 takes 2.
      at += (count + 8) / 8;
    } else {
      if (count > 4) return false;
      at += 1;
    }
    const int referenceSize = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
    at += int64_t(count) * referenceSize;
    s.referredLength = at - s.referredStart;
    if (!Has((segmentFlags & 0x40 ? 4 : 1) + 4)) {
      at = start;
      return false;
    }
    s.page = Read(segmentFlags & 0x40 ? 4 : 1);
    const uint32_t dataLength = Read(4);
    s.headerLength = at - start;
    s.unknownLength = dataLength == kUnknownLength;
    const bool generic = s.type >= 36 && s.type <= 39;
    // kUnknownLength exceeds kMaxDataLength, so an unknown length passes only for the generic
    // region types 36 to 39.
    if (!(s.number < kMaxSegmentNumber && dataLength <= kMaxDataLength) && !(s.unknownLength && generic)) {
      // Parse takes random-access data to start where header reading stopped, so a rejected header
      // gives its bytes back.
      at = start;
      return false;
    }
    s.dataLength = s.unknownLength ? 0 : dataLength;
    if (flags & 1) {
      s.data = at;
      if (s.unknownLength) {
        s.dataLength = FindUnknownLength(at);
        if (s.dataLength < 0) {
          s.dataLength = length - at;
          ++cutShort;
        }
      } else if (s.dataLength > length - at) {
        // A sequential segment running past the end is clipped without counting as cutShort, so
        // the file can still be converted.
        s.dataLength = length - at;
      }
      at += s.dataLength;
    }
    segments.push_back(s);
    return s.type != 51;
  }

  void Parse() {
    if (length >= 9 && std::memcmp(bytes, kFileId, 8) == 0) {
      at = 8;
      flags = bytes[at++];
      if (!(flags & 2)) at += 4;
    } else {
      // Without the file ID the bytes are read as sequential segments from offset 0.
      flags = 3;
      at = 0;
    }
    while (ReadSegmentHeader()) {
    }
    if (!(flags & 1)) {
      for (SEGMENT& s : segments) {
        s.data = at;
        if (s.unknownLength) {
          s.dataLength = FindUnknownLength(at);
          if (s.dataLength < 0) {
            s.dataLength = length - at;
            ++cutShort;
          }
        }
        if (s.dataLength > length - at) {
          s.dataLength = length - at;
          ++cutShort;
        }
        at += s.dataLength;
      }
    }
  }
};

void PutBE(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t BEAt(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

bool ConvertJbig2ToEmbedded(const uint8_t* data, int64_t length, std::vector<uint8_t>* out, IMAGEINFO* info) {
  JB2FILE file;
  file.bytes = data;
  file.length = length;
  file.Parse();
  if (file.segments.empty()) return false;
  // The page: its information segment must be there, else this is another format.
  SEGMENT* pageInfo = nullptr;
  int64_t bottom = 0;
  for (SEGMENT& s : file.segments) {
    if (s.page > 1) continue;
    if (s.type == 48 && !pageInfo && s.dataLength >= 19) pageInfo = &s;
    // Types 0 and 16 are dictionaries: their low four bits are 0 and they have no position on the
    // page.
    const bool region = s.type < 48 && (s.type & 0x0F) != 0;
    if (region && s.dataLength >= 16) {
      const uint8_t* r = data + s.data;
      const int64_t y = BEAt(r + 12), h = BEAt(r + 4);
      if (y + h > bottom) bottom = y + h;
    }
  }
  if (!pageInfo || file.cutShort) return false;
  std::vector<uint8_t> pageData(data + pageInfo->data, data + pageInfo->data + pageInfo->dataLength);
  const uint32_t width = BEAt(&pageData[0]);
  uint32_t height = BEAt(&pageData[4]);
  if (bottom > 0 && bottom <= 0x7FFFFFFF && uint32_t(bottom) != height) {
    height = uint32_t(bottom);
    pageData[4] = uint8_t(height >> 24);
    pageData[5] = uint8_t(height >> 16);
    pageData[6] = uint8_t(height >> 8);
    pageData[7] = uint8_t(height);
    // Bytes 17 and 18 are the striping field; end-of-stripe segments are not written below.
    pageData[17] = 0;
    pageData[18] = 0;
  }
  if (width < 1 || width > 0x7FFFFFFF || height < 1 || height > 0x7FFFFFFF) return false;
  info->width = int(width);
  info->height = int(height);
  // Pixels per metre to pixels per inch: 11811 becomes about 300.
  info->xResolution = BEAt(&pageData[8]) * 0.0254;
  info->yResolution = BEAt(&pageData[12]) * 0.0254;

  out->clear();
  for (const SEGMENT& s : file.segments) {
    if (s.page > 1) continue;
    if (s.type > 48 && s.type != 53) continue;
    PutBE(*out, s.number, 4);
    // Clears the flag for a 4-byte page number, because the page is written as one byte. The
    // segment number stays as it was, so the copied reference field keeps its entry size.
    out->push_back(uint8_t(data[s.header + 4] & ~0x40));
    out->insert(out->end(), data + s.referredStart, data + s.referredStart + s.referredLength);
    out->push_back(1);
    // The length found by Parse goes out here, so an unknown length becomes a known one.
    PutBE(*out, uint32_t(s.dataLength), 4);
    if (&s == pageInfo) {
      out->insert(out->end(), pageData.begin(), pageData.end());
    } else {
      out->insert(out->end(), data + s.data, data + s.data + s.dataLength);
    }
  }
  return true;
}
