/*
 * Reads and writes JBIG2 segment headers and region info, finds segments by number, and passes
 * each segment to the decoder, renderer or freer for its type. A decoded header lists the segments
 * it refers to as numbers; jb2MarshalSegments turns them into pointers through the index, and the
 * type's decoder receives that array. The index is a hash table that borrows the segments, while a
 * segment owns its number and retain arrays and its rendered bitmap. When writing, the data length
 * is left as a marked gap in the header and filled in once it is known.
 */
#include "jbig2/segment.h"

#include <cstring>

#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jbig2/data_sink.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_file.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;

// The size depends on the referring segment's own number, since the numbers it refers to are
// smaller. Segment 256 can refer to at most 255, which fits one byte; segment 257 needs two.
// Reader and writer must both use this.
int ReferredNumberBytes(uint32_t number) { return number <= 256 ? 1 : number <= 65536 ? 2 : 4; }

// Region types below 48 have bit 2 or bit 3 set: 4, 20, 36 and 40 pass, while 0 and 16 (symbol and
// pattern dictionaries) do not. The limit keeps out types such as 52, which has bit 2 set too.
bool IsRegionType(uint8_t type) { return type < 48 && (type & 0x0C); }

void FreeReferred(Jb2Segment* segment, VekState* state) {
  vekFree(state, segment->referredNumbers);
  vekFree(state, segment->referredRetain);
  // Nulling the pointers lets jb2FreeSegment run after a failed header decode has already released
  // them.
  segment->referredNumbers = nullptr;
  segment->referredRetain = nullptr;
}

}  // namespace

int jb2EncodeSegmentHeader(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2EncodeSegmentHeader";
  Jb2DataSink* sink = file->headerSink;
  VekState* state = file->state;
  if (!sink || segment->referredCount < 0) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  int code = dsPutBE(sink, segment->number, 4);
  // The 0x40 flag and the width of the page field written further down must agree: page 300 sets
  // the flag and takes 4 bytes, page 5 takes one.
  bool longPage = int32_t(segment->pageAssociation) > 255;
  uint8_t flags = uint8_t((segment->deferredNonRetain ? 0x80 : 0) | (longPage ? 0x40 : 0) | (segment->type & 0x3F));
  if (!code) code = dsPutc(sink, flags);
  const int32_t count = segment->referredCount;
  auto retainOf = [&](int32_t i) { return segment->referredRetain ? segment->referredRetain[i] & 1 : 0; };
  if (!code && count <= 4) {
    // Short form: the count in the top three bits, this segment's retain bit in bit 0, and those
    // of the referred segments from bit 1 up. Two references with the segment itself and the
    // second one retained give 0x40 + 0x01 + 0x04 = 0x45.
    uint8_t byte = uint8_t(count << 5 | (segment->retain & 1));
    for (int32_t i = 0; i < count; ++i) byte |= uint8_t(retainOf(i) << (i + 1));
    code = dsPutc(sink, byte);
  } else if (!code) {
    // A 7 in the top three bits marks the long form and leaves 29 bits for the count. One retain
    // bit per reference follows, plus one for the segment itself, rounded up to bytes: 8
    // references make 9 bits and take 2 bytes.
    code = dsPutBE(sink, 0xE0000000u | uint32_t(count), 4);
    int32_t retainBytes = (count + 1 + 7) / 8;
    for (int32_t b = 0; b < retainBytes && !code; ++b) {
      uint8_t byte = b == 0 ? (segment->retain & 1) : 0;
      // Reference i uses bit i + 1 of the whole run, because bit 0 is the segment's own. Reference
      // 7 therefore lands in bit 0 of the second byte, and i = -1 in the first byte stands for the
      // bit already set above.
      for (int32_t i = b * 8 - 1; i < b * 8 + 7; ++i)
        if (i >= 0 && i < count) byte |= uint8_t(retainOf(i) << ((i + 1) % 8));
      code = dsPutc(sink, byte);
    }
  }
  const int width = ReferredNumberBytes(segment->number);
  for (int32_t i = 0; i < count && !code; ++i) code = dsPutBE(sink, segment->referredNumbers[i], width);
  if (!code) code = dsPutBE(sink, segment->pageAssociation, longPage ? 4 : 1);
  // Holds 4 bytes open for the data length, which jb2EncodeSegmentHeaderDataLength fills in later.
  if (!code) code = dsMark(sink, 4);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// Call this after jb2EncodeSegmentHeader, which makes the mark, and once dataLength is final. The
// bytes are big-endian, so a length of 0x123 is stored as 00 00 01 23.
int jb2EncodeSegmentHeaderDataLength(Jb2File* file, Jb2Segment* segment) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(segment->dataLength >> (24 - 8 * i));
  int code = dsFillMark(file->headerSink, 4, bytes);
  return code ? VEK_REPORT(file->state, "jb2EncodeSegmentHeaderDataLength", code) : VEK_OK;
}

// Fills the segment from the header and allocates its two reference arrays. Each failure after the
// allocation frees them before returning, so the caller has nothing to release for them.
int jb2DecodeSegmentHeader(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment) {
  static const char* const kName = "jb2DecodeSegmentHeader";
  VekState* state = file->state;
  uint32_t value = 0;
  int code = dsGetBE(source, 4, &segment->number);
  uint8_t flags = 0, countByte = 0;
  if (!code) code = dsGetc(source, &flags);
  if (!code) code = dsGetc(source, &countByte);
  if (code) return VEK_REPORT(state, kName, code);
  segment->type = flags & 0x3F;
  segment->deferredNonRetain = (flags >> 7) & 1;
  uint32_t count = countByte >> 5;
  uint8_t shortRetain = countByte;
  bool longForm = count == 7;
  if (longForm) {
    if ((code = dsGetBE(source, 3, &value))) return VEK_REPORT(state, kName, code);
    // The low 5 bits of the first byte are the top of a 29-bit count: E0 00 00 05 means five
    // references. Such a count fits int32_t.
    count = (uint32_t(countByte & 0x1F) << 24) | value;
  }
  // At least one element is requested even with no references, so that a null pointer can only
  // mean that memory ran out.
  segment->referredNumbers = static_cast<uint32_t*>(vekMalloc(state, sizeof(uint32_t) * (count ? count : 1)));
  segment->referredRetain = static_cast<uint8_t*>(vekCalloc(state, count ? count : 1, 1));
  if (!segment->referredNumbers || !segment->referredRetain) {
    FreeReferred(segment, state);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  segment->referredCount = int32_t(count);
  if (longForm) {
    uint32_t retainBytes = (count + 1 + 7) / 8;
    for (uint32_t b = 0; b < retainBytes; ++b) {
      uint8_t byte = 0;
      if ((code = dsGetc(source, &byte))) {
        FreeReferred(segment, state);
        return VEK_REPORT(state, kName, code);
      }
      if (b == 0) segment->retain = byte & 1;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        uint32_t i = b * 8 + bit;  // bit position over all retain bits; 0 is this segment's
        // The upper bound drops the padding bits of the last byte, which would otherwise be
        // written past the end of the array.
        if (i >= 1 && i <= count) segment->referredRetain[i - 1] = (byte >> bit) & 1;
      }
    }
  } else {
    segment->retain = shortRetain & 1;
    for (uint32_t i = 0; i < count; ++i) segment->referredRetain[i] = (shortRetain >> (i + 1)) & 1;
  }
  const int width = ReferredNumberBytes(segment->number);
  for (uint32_t i = 0; i < count; ++i) {
    if ((code = dsGetBE(source, width, &value))) {
      FreeReferred(segment, state);
      return VEK_REPORT(state, kName, code);
    }
    // A segment may refer only to lower numbers, not to itself or to later ones. Code that follows
    // references, such as the refinement chain walk, relies on this to come to an end.
    if (value >= segment->number) {
      FreeReferred(segment, state);
      return VEK_REPORT_TEXT(state, kName, kBadData, "bad referenced segment number");
    }
    segment->referredNumbers[i] = value;
  }
  code = dsGetBE(source, (flags & 0x40) ? 4 : 1, &segment->pageAssociation);
  if (!code) code = dsGetBE(source, 4, &segment->dataLength);
  if (code) {
    FreeReferred(segment, state);
    return VEK_REPORT(state, kName, code);
  }
  // A header decode leaves no bitmap, so the first render request does the work and jb2FreeSegment
  // does not take a stale pointer for an image.
  segment->regionBitmapPresent = 0;
  segment->regionBitmap = nullptr;
  return VEK_OK;
}

// Appends the numbers of n segments with their retain bits at 0. Duplicates are not looked for.
int jb2AddReferencedSegments(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* segments, int32_t n) {
  VekState* state = file->state;
  if (n <= 0) return VEK_OK;
  size_t total = size_t(segment->referredCount) + size_t(n);
  auto* numbers = static_cast<uint32_t*>(vekRealloc(state, segment->referredNumbers, total * sizeof(uint32_t)));
  if (!numbers) return VEK_REPORT(state, "jb2AddReferencedSegments", VEK_ERR_NOMEM);
  // Stored at once, because the old block may be gone after the realloc. If the second realloc
  // fails, the segment is still consistent: referredCount is unchanged and the numbers array
  // merely has spare room.
  segment->referredNumbers = numbers;
  auto* retain = static_cast<uint8_t*>(vekRealloc(state, segment->referredRetain, total));
  if (!retain) return VEK_REPORT(state, "jb2AddReferencedSegments", VEK_ERR_NOMEM);
  segment->referredRetain = retain;
  for (int32_t i = 0; i < n; ++i) {
    numbers[segment->referredCount + i] = segments[i]->number;
    retain[segment->referredCount + i] = 0;
  }
  segment->referredCount = int32_t(total);
  return VEK_OK;
}

// No table is allocated until the first segment is added; jb2FindSegment treats a capacity of 0 as
// empty.
void jb2InitSegmentIndex(Jb2SegmentIndex* index, VekState* state) { *index = Jb2SegmentIndex{state, 0, 0, nullptr}; }

namespace {

// The mask works only if the capacity is a power of two, which holds because it starts at 64 and
// doubles. With 64 slots, number 1 goes to slot 49 and number 2 to slot 34, so neighbouring
// numbers are spread out.
uint32_t SlotOf(uint32_t number, uint32_t capacity) { return (number * 0x9E3779B1u) & (capacity - 1); }

// Probes onward to the next empty slot, wrapping at the end. The search stops only because
// jb2IndexSegment keeps at least half of the table empty.
void PlaceSegment(Jb2Segment** slots, uint32_t capacity, Jb2Segment* segment) {
  uint32_t slot = SlotOf(segment->number, capacity);
  while (slots[slot]) slot = (slot + 1) & (capacity - 1);
  slots[slot] = segment;
}

}  // namespace

// The first segment with a given number wins; a later one is left out and VEK_OK is returned. The
// index stores the pointer only, so the segment must outlive it and keep its number.
int jb2IndexSegment(Jb2SegmentIndex* index, Jb2Segment* segment) {
  if (jb2FindSegment(index, segment->number)) return VEK_OK;
  // Keeps the table at most half full: 64 slots take 32 segments, and the 33rd makes it grow to
  // 128.
  if (uint64_t(index->count + 1) * 2 > index->capacity) {
    const uint32_t grown = index->capacity ? index->capacity * 2 : 64;
    // Doubling a capacity of 2^31 wraps to 0.
    if (grown == 0) return VEK_REPORT(index->state, "jb2IndexSegment", VEK_ERR_NOMEM);
    auto* slots = static_cast<Jb2Segment**>(vekCalloc(index->state, grown, sizeof(Jb2Segment*)));
    if (!slots) return VEK_REPORT(index->state, "jb2IndexSegment", VEK_ERR_NOMEM);
    // A slot depends on the capacity, so entries are placed anew and not copied across. The old
    // table stays in use until the new one is allocated, and a failure leaves the index as it was.
    for (uint32_t i = 0; i < index->capacity; ++i)
      if (index->slots[i]) PlaceSegment(slots, grown, index->slots[i]);
    vekFree(index->state, index->slots);
    index->slots = slots;
    index->capacity = grown;
  }
  PlaceSegment(index->slots, index->capacity, segment);
  ++index->count;
  return VEK_OK;
}

Jb2Segment* jb2FindSegment(const Jb2SegmentIndex* index, uint32_t number) {
  if (!index || !index->capacity) return nullptr;
  // An empty slot ends the search, which is valid because entries are never removed one by one.
  // Deleting a single entry would hide others placed beyond it.
  for (uint32_t slot = SlotOf(number, index->capacity); index->slots[slot]; slot = (slot + 1) & (index->capacity - 1))
    if (index->slots[slot]->number == number) return index->slots[slot];
  return nullptr;
}

void jb2FreeSegmentIndex(Jb2SegmentIndex* index) {
  vekFree(index->state, index->slots);
  index->slots = nullptr;
  index->capacity = index->count = 0;
}

// The array has the order and length of referredNumbers. The caller frees the array but not the
// segments in it. Without references the result is VEK_OK and a null array, so decoders have to
// allow for null.
int jb2MarshalSegments(Jb2File* file, const Jb2Segment* segment, const Jb2SegmentIndex* index, Jb2Segment*** out) {
  static const char* const kName = "jb2MarshalSegments";
  VekState* state = file->state;
  *out = nullptr;
  if (segment->referredCount <= 0) return VEK_OK;
  auto* array = static_cast<Jb2Segment**>(vekCalloc(state, size_t(segment->referredCount), sizeof(Jb2Segment*)));
  if (!array) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  for (int32_t i = 0; i < segment->referredCount; ++i) {
    array[i] = jb2FindSegment(index, segment->referredNumbers[i]);
    // One unknown number fails the whole call; a partly filled array is never returned.
    if (!array[i]) {
      vekFree(state, array);
      return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
    }
  }
  *out = array;
  return VEK_OK;
}

// Collects the custom Huffman tables in the order in which they are referred to. The number must
// match exactly: with wanted = 1, a second table segment is as much an error as none. The slots
// point into the segments, which keep ownership.
int findUserTables(Jb2HuffTable** slots, int32_t wanted, Jb2Segment* const* referred, int32_t referredCount,
                   VekState* state) {
  int32_t found = 0;
  for (int32_t i = 0; i < referredCount; ++i) {
    if (referred[i]->type != JB2_TABLES) continue;
    if (found == wanted) return VEK_REPORT(state, "findUserTables", VEK_ERR_PARAM);
    slots[found++] = &referred[i]->area.table;
  }
  return found == wanted ? VEK_OK : VEK_REPORT(state, "findUserTables", VEK_ERR_PARAM);
}

// Writes the 17 bytes that jb2DecodeRegSegment reads: four big-endian words and one flags byte.
int jb2EncodeRegSegment(Jb2File* file, Jb2DataSink* sink, const Jb2RegionInfo* info) {
  int code = dsPutBE(sink, info->width, 4);
  if (!code) code = dsPutBE(sink, info->height, 4);
  if (!code) code = dsPutBE(sink, info->x, 4);
  if (!code) code = dsPutBE(sink, info->y, 4);
  if (!code) code = dsPutc(sink, info->combinationOperator & 7);
  return code ? VEK_REPORT(file->state, "jb2EncodeRegSegment", code) : VEK_OK;
}

int jb2DecodeRegSegment(Jb2File* file, Jb2DataSource* source, Jb2RegionInfo* info) {
  static const char* const kName = "jb2DecodeRegSegment";
  uint8_t bytes[17];
  int32_t got = 0;
  int code = dsRead(source, 17, bytes, &got);
  // A read can come up short without an error code, so the byte count is checked as well.
  if (code || got != 17) return VEK_REPORT(file->state, kName, code ? code : VEK_ERR_BAD_LENGTH);
  auto be = [&](int at) { return jb2GetBE32(bytes + at); };
  info->width = be(0);
  info->height = be(4);
  info->x = be(8);
  info->y = be(12);
  uint8_t flags = bytes[16];
  // The upper five bits must be 0 and the operator must lie between 0 and 4, so 0x04 is accepted
  // while 0x05 and 0x08 are rejected.
  if (flags & 0xF8) return VEK_REPORT_TEXT(file->state, kName, kBadData, "bad region flags");
  if ((flags & 7) > 4) return VEK_REPORT_TEXT(file->state, kName, kBadData, "bad combination operator");
  info->combinationOperator = flags & 7;
  return VEK_OK;
}

void jb2FreeSegment(Jb2Segment* segment, VekState* state) {
  FreeReferred(segment, state);
  // The bitmap is freed here for all region types, so a type's own freer need only release what
  // its area holds.
  if (IsRegionType(segment->type) && segment->regionBitmapPresent && segment->regionBitmap) {
    VekImage_free(segment->regionBitmap);
    segment->regionBitmap = nullptr;
    segment->regionBitmapPresent = 0;
  }
  // The type decides what the area contains, so it must not change between decoding and this call.
  // A type without a freer is skipped.
  if (Jb2FreeFn free = jb2SegmentFreer(segment->type)) free(segment, state);
}

// `referred` is the array from jb2MarshalSegments, and null when the segment has no references.
int jb2DecodeSegment(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred) {
  Jb2DecodeFn decode = jb2SegmentDecoder(segment->type);
  if (!decode) return VEK_REPORT_TEXT(file->state, "jb2DecodeSegment", kBadData, "bad segment type");
  int code = decode(file, source, segment, referred);
  return code ? VEK_REPORT(file->state, "jb2DecodeSegment", code) : VEK_OK;
}

// Renders into the segment's own bitmap, as refinements need for their reference. A type without
// such a renderer is an error here, and a renderer's error code is passed on as it is.
int jb2RenderRegion(Jb2File* file, Jb2Segment* segment) {
  Jb2RenderFn render = jb2SegmentRenderer(segment->type);
  if (!render) return VEK_REPORT_TEXT(file->state, "jb2RenderRegion", kBadData, "bad segment type");
  return render(file, segment);
}

// The counterpart for segments that draw on the page. It has its own lookup, so a type can support
// one way of rendering and not the other.
int jb2RenderRegionIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page) {
  Jb2RenderIntoPageFn render = jb2SegmentPageRenderer(segment->type);
  if (!render) return VEK_REPORT_TEXT(file->state, "jb2RenderRegionIntoPage", kBadData, "bad segment type");
  return render(file, segment, page);
}
