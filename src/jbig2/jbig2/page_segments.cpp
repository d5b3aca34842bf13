/*
 * Decodes the Huffman table, page information, end marker and extension segments of a JBIG2
 * stream, and drives the decoding of a whole embedded page. jb2DecodeEmbeddedPage runs
 * DecodeStream over the optional globals and then over the page data, sharing one PageRun. For
 * each segment DecodeStream reads the header, lists and indexes the segment, resolves its
 * references, decodes the body and passes it to Apply, which creates, grows or draws on the page.
 * Segment records stay in the run's list until the end, so later segments can refer to earlier
 * ones, those of the globals included.
 */
#include <cstring>

#include "adt/vek_list.h"
#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/bit_file.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/jb2_limits.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;
constexpr uint32_t kCommentExtension = 0x20000000u;
// Set in the type of an extension that may not be ignored: jb2DecodeExtension then fails unless it
// is the comment type.
constexpr uint32_t kNecessaryExtension = 0x80000000u;

// Reads the lines of a tables segment (T.88 B.2) into `lines`, growing it; counts in *count.
int ReadTableLines(Jb2BitFile* bits, VekState* state, int32_t low, int32_t high, int prefixBits, int rangeBits,
                   bool oob, int64_t maxLines, Jb2HuffLine** lines, int32_t* count, Jb2HuffTable* table) {
  // Capacity starts at 0, so the caller must pass *lines null and *count 0. Whatever the return
  // code, *lines is left for the caller to free.
  int32_t capacity = 0;
  auto add = [&](int32_t rangeLow, uint32_t prefixLength, uint32_t rangeLength) {
    if (*count == capacity) {
      // The limit is tested only when the array is full, so it bounds the memory rather than the
      // exact count. With maxLines 20 the array grows from 16 to 32 lines, and the 33rd line is
      // refused.
      if (*count >= maxLines) return VEK_ERR_BAD_LENGTH;
      int32_t grown = capacity ? capacity * 2 : 16;
      auto* bigger = static_cast<Jb2HuffLine*>(vekRealloc(state, *lines, size_t(grown) * sizeof(Jb2HuffLine)));
      // *lines is replaced only on success, so after a failed growth it still points at the old
      // block and the caller can free it.
      if (!bigger) return VEK_ERR_NOMEM;
      *lines = bigger;
      capacity = grown;
    }
    (*lines)[(*count)++] = Jb2HuffLine{0, rangeLow, uint8_t(prefixLength), uint8_t(rangeLength)};
    return VEK_OK;
  };
  uint32_t prefix = 0, range = 0;
  // Held in 64 bits because a step can be as large as 2^31, which would overflow an int32_t.
  int64_t current = low;
  // Each line covers 2^range values from `current`, and the loop ends once `high` is reached or
  // passed. From 0 to 20 with range lengths 4 and 3, the lines start at 0 and 16, and `current`
  // ends at 24.
  while (current < high) {
    int code = jbfReadBits(bits, prefixBits, &prefix);
    if (!code) code = jbfReadBits(bits, rangeBits, &range);
    if (code) return code;
    // The fields are up to 8 bits wide and can hold 255. The limit is applied before `range` is
    // used as a shift count.
    if (prefix > 31 || range > 31) return kBadData;
    if ((code = add(int32_t(current), prefix, range))) return code;
    current += int64_t(1) << range;
  }
  // The remaining lines have no range field in the data. The lower and upper range lines imply a
  // range length of 32 and are left out when their prefix length is 0.
  int code = jbfReadBits(bits, prefixBits, &prefix);
  if (code) return code;
  if (prefix > 31) return kBadData;
  if (prefix) {
    // Subtracting in 64 bits avoids signed overflow when `low` is the smallest int32_t.
    if ((code = add(int32_t(int64_t(low) - 1), prefix, 32))) return code;
    table->lower_valid = 1;
  }
  if ((code = jbfReadBits(bits, prefixBits, &prefix))) return code;
  if (prefix > 31) return kBadData;
  if (prefix) {
    if ((code = add(high, prefix, 32))) return code;
    table->upper_valid = 1;
  }
  if (oob) {
    if ((code = jbfReadBits(bits, prefixBits, &prefix))) return code;
    if (prefix > 31) return kBadData;
    // Unlike the two range lines, this one is added even with prefix length 0, since the flags
    // byte has already announced it.
    if ((code = add(0, prefix, 0))) return code;
    table->oob_valid = 1;
  }
  return VEK_OK;
}

}  // namespace

int jb2DecodeHuffTable(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodeHuffTable";
  VekState* state = file->state;
  Jb2HuffTable* table = &segment->area.table;
  // Zeroing and marking come before the first check that can fail, so a later jb2FreeHuffTable
  // finds null pointers rather than stale ones.
  std::memset(table, 0, sizeof *table);
  jb2MarkDecoded(segment);
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(state, kName, kBadData, "tables segment referencing another segment");
  uint8_t flags = 0;
  uint32_t low = 0, high = 0;
  if (dsGetc(source, &flags) || dsGetBE(source, 4, &low) || dsGetBE(source, 4, &high))
    return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  // The bounds are signed: 0xFFFFFFF0 is -16 and lies below 5. Requiring low < high also means
  // that a table read successfully has at least one line.
  if (int32_t(low) >= int32_t(high)) return VEK_REPORT_TEXT(state, kName, kBadData, "bad Huffman table");
  // Both widths are stored less one. Flags 0x25 give prefixBits 3, rangeBits 3 and, from bit 0, an
  // out-of-band line.
  const int prefixBits = ((flags >> 1) & 7) + 1, rangeBits = ((flags >> 4) & 7) + 1;
  // Every line takes its prefix and range fields: the data bounds the line count.
  const int64_t dataBits = segment->dataLength == 0xFFFFFFFFu ? 0 : (int64_t(segment->dataLength) - 9) * 8;
  // The 3 stands for the lower, upper and out-of-band lines. A length of 29 leaves 160 bits, so
  // with prefixBits 4 the limit is 43. An unknown length gives 3, which still lets the first 16
  // lines be allocated but no more.
  const int64_t maxLines = dataBits / prefixBits + 3;
  Jb2BitFile* bits = nullptr;
  int code = jbfOpenFromDataSource(source, &bits);
  if (code) return VEK_REPORT(state, kName, code);
  Jb2HuffLine* lines = nullptr;
  int32_t count = 0;
  code = ReadTableLines(bits, state, int32_t(low), int32_t(high), prefixBits, rangeBits, flags & 1, maxLines, &lines,
                        &count, table);
  // Closed before the result is tested, so success and failure both release the reader.
  jbfCloseFromDataSource(bits);
  if (code) {
    vekFree(state, lines);
    // ReadTableLines may already have set validity flags, so the whole table is cleared and not
    // just its lines.
    std::memset(table, 0, sizeof *table);
    return VEK_REPORT(state, kName, code);
  }
  // The table owns the lines from here on, so the later failures clean up through jb2FreeHuffTable
  // and do not free `lines` themselves.
  table->lines = lines;
  table->lineCount = count;
  if ((code = jhtSetCodes(table, state))) {
    jb2FreeHuffTable(segment, state);
    return VEK_REPORT_TEXT(state, kName, code, "bad Huffman table");
  }
  auto* values = static_cast<void**>(vekMalloc(state, sizeof(void*) * size_t(count ? count : 1)));
  if (!values) {
    jb2FreeHuffTable(segment, state);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  // The values are pointers into `lines`, which must therefore have reached its final address. The
  // pointer array itself is needed only during the compile.
  for (int32_t i = 0; i < count; ++i) values[i] = &lines[i];
  code = jhtCompile(table, values, state);
  vekFree(state, values);
  if (code) {
    jb2FreeHuffTable(segment, state);
    return VEK_REPORT_TEXT(state, kName, code, "Huffman table didn't compile");
  }
  return VEK_OK;
}

void jb2FreeHuffTable(Jb2Segment* segment, VekState* state) {
  // Without the mark the area was never zeroed by jb2DecodeHuffTable, and its pointers cannot be
  // relied on.
  if (!jb2IsDecoded(segment)) return;
  Jb2HuffTable* table = &segment->area.table;
  jhtFreeLookup(table, state);
  vekFree(state, table->lines);
  table->lines = nullptr;
  table->lineCount = 0;
}

int jb2DecodePageInfo(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodePageInfo";
  VekState* state = file->state;
  Jb2PageInfo& p = segment->area.pageInfo;
  std::memset(&p, 0, sizeof p);
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(state, kName, kBadData, "page info segment referencing another segment");
  uint8_t flags = 0, stripe[2] = {};
  // The fields take 19 bytes, and the chain stops at the first read that fails. A short segment is
  // thus an error, never a page with some fields left at 0.
  if (dsGetBE(source, 4, &p.width) || dsGetBE(source, 4, &p.height) || dsGetBE(source, 4, &p.xResolution) ||
      dsGetBE(source, 4, &p.yResolution) || dsGetc(source, &flags) || dsGetc(source, &stripe[0]) ||
      dsGetc(source, &stripe[1]))
    return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  if (flags & 0x80) return VEK_REPORT_TEXT(state, kName, kBadData, "reserved flag is 1 in page info segment");
  p.eventuallyLossless = flags & 1;
  p.mightContainRefinements = (flags >> 1) & 1;
  p.defaultPixel = (flags >> 2) & 1;
  p.defaultOperator = (flags >> 3) & 3;
  p.requiresAuxiliaryBuffers = (flags >> 5) & 1;
  p.operatorOverridden = (flags >> 6) & 1;
  p.striped = stripe[0] >> 7;
  // The top bit is the striped flag and the other 15 are the limit: 0x81 0x00 means striped with
  // at most 256 rows. The mask keeps the value within int16_t.
  p.maxStripeSize = p.striped ? int16_t(jb2GetBE16(stripe) & 0x7FFF) : 0;
  return VEK_OK;
}

int jb2DecodeEOPage(Jb2File* file, Jb2DataSource*, Jb2Segment* segment, Jb2Segment**) {
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(file->state, "jb2DecodeEOPage", kBadData, "end of page segment referencing another segment");
  if (segment->dataLength != 0)
    return VEK_REPORT_TEXT(file->state, "jb2DecodeEOPage", kBadData, "end of page segment has data!");
  return VEK_OK;
}

int jb2DecodeEOStripe(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodeEOStripe";
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(file->state, kName, kBadData, "end of stripe segment referencing another segment");
  // This is the last row of the finished stripe. Apply adds 1 to get the first row of the next.
  if (dsGetBE(source, 4, &segment->area.endOfStripeRow)) return VEK_REPORT(file->state, kName, VEK_ERR_BAD_LENGTH);
  return VEK_OK;
}

int jb2DecodeEOFile(Jb2File* file, Jb2DataSource*, Jb2Segment* segment, Jb2Segment**) {
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(file->state, "jb2DecodeEOFile", kBadData, "end of file segment referencing another segment");
  if (segment->dataLength != 0)
    return VEK_REPORT_TEXT(file->state, "jb2DecodeEOFile", kBadData, "end of file segment has data!");
  return VEK_OK;
}

// Reads bytes up to and including a zero byte. On success the caller owns *out and must release it
// with vekFree; on failure *out stays null.
int getString(Jb2File* file, Jb2DataSource* source, char** out) {
  static const char* const kName = "getString";
  VekState* state = file->state;
  *out = nullptr;
  int32_t capacity = 32, used = 0;
  auto* text = static_cast<char*>(vekMalloc(state, size_t(capacity)));
  if (!text) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  for (;;) {
    uint8_t byte = 0;
    if (dsGetc(source, &byte)) {
      vekFree(state, text);
      return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    }
    // Room is made before the byte is stored, so the terminator fits as well. A text of 31
    // characters fills the first block exactly, and one of 32 grows it to 64.
    if (used == capacity) {
      // Doubling stops below 2^30, because 2^31 does not fit the int32_t capacity.
      auto* grown = capacity < 0x40000000 ? static_cast<char*>(vekRealloc(state, text, size_t(capacity) * 2)) : nullptr;
      if (!grown) {
        vekFree(state, text);
        return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
      }
      text = grown;
      capacity *= 2;
    }
    text[used++] = char(byte);
    if (!byte) break;
  }
  *out = text;
  return VEK_OK;
}

void freeASCIIComment(Jb2Segment* segment, VekState* state) {
  Jb2Comment& c = jb2Area<Jb2ExtensionArea>(segment)->comment;
  // `count` covers complete pairs only, so both arrays hold a string at each index visited.
  for (int32_t i = 0; i < c.count; ++i) {
    vekFree(state, c.names[i]);
    vekFree(state, c.values[i]);
  }
  vekFree(state, c.names);
  vekFree(state, c.values);
  // The reset matters because a failed decASCIIComment has already freed the comment when
  // jb2FreeExtensionSegment comes to the same segment. The second pass must find no pairs.
  c = Jb2Comment{};
}

int decASCIIComment(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment) {
  static const char* const kName = "decASCIIComment";
  VekState* state = file->state;
  Jb2Comment& c = jb2Area<Jb2ExtensionArea>(segment)->comment;
  c = Jb2Comment{};
  int32_t capacity = 0;
  for (;;) {
    char* name = nullptr;
    int code = getString(file, source, &name);
    if (code) {
      freeASCIIComment(segment, state);
      return VEK_REPORT(state, kName, code);
    }
    // An empty name ends the list and has no value after it. An empty value is ordinary data and
    // is kept.
    if (!name[0]) {
      vekFree(state, name);
      return VEK_OK;
    }
    char* value = nullptr;
    if ((code = getString(file, source, &value))) {
      // The name is not in the arrays yet, so freeASCIIComment would miss it.
      vekFree(state, name);
      freeASCIIComment(segment, state);
      return VEK_REPORT(state, kName, code);
    }
    if (c.count == capacity) {
      int32_t grown = capacity ? capacity * 2 : 4;
      auto* names = static_cast<char**>(vekRealloc(state, c.names, sizeof(char*) * size_t(grown)));
      // Each successful realloc is stored at once, because the old block is gone. If the second
      // one fails, c.names is already the larger array and freeASCIIComment still releases the
      // right blocks.
      if (names) c.names = names;
      auto* values = names ? static_cast<char**>(vekRealloc(state, c.values, sizeof(char*) * size_t(grown))) : nullptr;
      if (values) c.values = values;
      if (!names || !values) {
        vekFree(state, name);
        vekFree(state, value);
        freeASCIIComment(segment, state);
        return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
      }
      capacity = grown;
    }
    // Ownership of both strings passes to the comment here. `count` rises only after both are
    // stored.
    c.names[c.count] = name;
    c.values[c.count] = value;
    ++c.count;
  }
}

int jb2DecodeExtension(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodeExtension";
  Jb2ExtensionArea* area = jb2Area<Jb2ExtensionArea>(segment);
  // A zero type is not the comment type, so if the read of the type fails, jb2FreeExtensionSegment
  // has nothing to free.
  std::memset(area, 0, sizeof *area);
  jb2MarkDecoded(segment);
  if (dsGetBE(source, 4, &area->extensionType)) return VEK_REPORT(file->state, kName, VEK_ERR_BAD_LENGTH);
  if (area->extensionType == kCommentExtension) {
    int code = decASCIIComment(file, source, segment);
    return code ? VEK_REPORT(file->state, kName, code) : VEK_OK;
  }
  // An extension a decoder may ignore is skipped by its length.
  if (!(area->extensionType & kNecessaryExtension)) return VEK_OK;
  return VEK_REPORT_TEXT(file->state, kName, kBadData, "unrecognised segment type");
}

void jb2FreeExtensionSegment(Jb2Segment* segment, VekState* state) {
  // Only the comment type allocates anything here, so other extensions need no release.
  if (jb2IsDecoded(segment) && jb2Area<Jb2ExtensionArea>(segment)->extensionType == kCommentExtension)
    freeASCIIComment(segment, state);
}

// Decoding of an embedded page.
namespace {

// The refill callback for sources that already hold all their bytes: asking for more means that
// the segment is cut short.
int NoMoreInput(Jb2DataSource*) { return VEK_ERR_READ; }

// Apply draws these types and frees their contents at once. Other types keep their decoded
// contents for later segments to refer to.
bool IsImmediateRegion(uint8_t type) {
  return type == 6 || type == 7 || type == 22 || type == 23 || type == 38 || type == 39 || type == 42 || type == 43;
}

// The state shared by the globals pass and the page pass. The page's header height never exceeds
// `capacity`, the rows really allocated.
struct PageRun {
  VekState* state;
  Jb2File* file;
  VekAdt_List* segments;
  Jb2SegmentIndex index;
  VekImage* page;
  uint8_t defaultPixel;
  bool unknownHeight;
  bool ended;
  // Unknown height: rows allocated (the page's height is the rows in use), the first row of the
  // current stripe and the most rows a stripe may have.
  int32_t capacity;
  // 64 bits wide, since an end row of 0xFFFFFFFF makes the next stripe start at 2^32.
  uint64_t stripeStart;
  uint32_t stripeRows;
};

// Makes the page at least `height` rows tall, new rows in the default colour. The rows grow
// geometrically so a page of many regions is copied a few times, not once for each.
int GrowPage(PageRun& run, uint64_t height) {
  VekImage* page = run.page;
  if (height <= uint64_t(page->header.height)) return VEK_OK;
  if (height > kJb2MaxSide) return VEK_ERR_NOMEM;
  // Within the capacity only the header height changes. With 100 rows allocated, a request for 130
  // allocates 200 and sets the height to 130; a later request for 180 copies nothing.
  if (height > uint64_t(run.capacity)) {
    uint64_t rows = uint64_t(run.capacity) * 2;
    if (rows < height) rows = height;
    if (rows > kJb2MaxSide) rows = kJb2MaxSide;
    VekImage* grown = nullptr;
    int code = VekImage_new(run.state, VEK_IMAGE_PACKED, page->header.width, int32_t(rows), &grown);
    if (code) return code;
    // The fill covers all allocated rows and must come before the copy, or it would wipe the old
    // picture. Spare rows thus have the default colour when a later call brings them into use.
    if (run.defaultPixel) VekBlat_setAllBits(grown);
    const size_t rowBytes = size_t(VekImage_wordsPerRow(page)) * 4;
    for (int32_t y = 0; y < page->header.height; ++y)
      std::memcpy(VekImage_packedRow(grown, y), VekImage_packedRow(page, y), rowBytes);
    VekImage_free(page);
    run.page = page = grown;
    run.capacity = int32_t(rows);
  }
  // A new image starts with its full allocated height, so this line also cuts it back to the rows
  // in use.
  page->header.height = int32_t(height);
  return VEK_OK;
}

int StartPage(PageRun& run, const Jb2PageInfo& info) {
  // The run is shared, so page information in both the globals and the page data is refused too.
  if (run.page) return VEK_REPORT_TEXT(run.state, "jb2DecodeEmbeddedPage", kBadData, "second page information");
  if (!jb2SideFits(info.width) || (!jb2SideFits(info.height) && info.height != 0xFFFFFFFFu))
    return VEK_REPORT(run.state, "jb2DecodeEmbeddedPage", VEK_ERR_NOMEM);
  // Height 0xFFFFFFFF means unknown. The page then starts with 0 rows and capacity 0, and GrowPage
  // makes the first allocation exactly as tall as requested.
  run.unknownHeight = info.height == 0xFFFFFFFFu;
  run.defaultPixel = info.defaultPixel;
  run.stripeStart = 0;
  run.stripeRows = info.striped && info.maxStripeSize > 0 ? uint32_t(info.maxStripeSize) : kJb2LargestStripe;
  int code = VekImage_new(run.state, VEK_IMAGE_PACKED, int32_t(info.width), run.unknownHeight ? 0 : int32_t(info.height),
                          &run.page);
  if (code) return VEK_REPORT(run.state, "jb2DecodeEmbeddedPage", code);
  run.capacity = run.page->header.height;
  if (run.defaultPixel) VekBlat_setAllBits(run.page);
  return VEK_OK;
}

// Acts on a decoded segment: starts the page, grows a striped page, draws immediate regions.
int Apply(PageRun& run, Jb2Segment* segment) {
  static const char* const kName = "jb2DecodeEmbeddedPage";
  const uint8_t type = segment->type;
  if (type == JB2_PAGE_INFORMATION) return StartPage(run, segment->area.pageInfo);
  if (type == JB2_END_OF_PAGE || type == JB2_END_OF_FILE) {
    // Stops the loop in DecodeStream; bytes after the end segment are not looked at.
    run.ended = true;
    return VEK_OK;
  }
  // A page of unknown height grows with its regions, as jbig2dec's does; end rows do not extend it
  // but start the next stripe.
  if (type == JB2_END_OF_STRIPE) {
    if (!run.page) return VEK_REPORT_TEXT(run.state, kName, kBadData, "end of stripe before page information");
    const uint64_t next = uint64_t(segment->area.endOfStripeRow) + 1;
    // The stripe start only moves forward. End row 99 makes it 100, and a later end row of 50
    // leaves it there.
    if (next > run.stripeStart) run.stripeStart = next;
    return VEK_OK;
  }
  if (!IsImmediateRegion(type)) return VEK_OK;
  if (!run.page) return VEK_REPORT_TEXT(run.state, kName, kBadData, "region before page information");
  if (run.unknownHeight) {
    // Rows past the current stripe are clipped: a region cannot make the page taller than its stripe.
    uint64_t bottom = uint64_t(segment->region.y) + segment->region.height;
    const uint64_t stripeEnd = run.stripeStart + run.stripeRows;
    // With a stripe start of 100 and 50 rows allowed, a region at y 120 of height 60 grows the
    // page to 150 and not 180.
    if (bottom > stripeEnd) bottom = stripeEnd;
    // A region that starts at or below the stripe end has its bottom clipped to or above its own
    // top, and must not grow the page.
    if (bottom > uint64_t(segment->region.y)) {
      int code = GrowPage(run, bottom);
      if (code) return VEK_REPORT(run.state, kName, code);
    }
  }
  // A region wholly outside the page draws nothing and is not decoded.
  int code = VEK_OK;
  if (segment->region.x < uint32_t(run.page->header.width) && segment->region.y < uint32_t(run.page->header.height))
    code = jb2RenderRegionIntoPage(run.file, segment, run.page);
  // Frees the region's contents early, drawn or not, to keep memory low. The record stays in the
  // list, so jb2FreeSegment meets it again in the final cleanup.
  jb2FreeSegment(segment, run.state);
  return code ? VEK_REPORT(run.state, kName, code) : VEK_OK;
}

int DecodeStream(PageRun& run, const uint8_t* data, int32_t length) {
  static const char* const kName = "jb2DecodeEmbeddedPage";
  VekState* state = run.state;
  int32_t position = 0;
  while (position < length && !run.ended) {
    // The source sees everything that is left, because the header's size is unknown until it is
    // parsed. readIndex then tells how far to advance.
    Jb2DataSource header{const_cast<uint8_t*>(data + position), length - position, 0, NoMoreInput, nullptr, state};
    auto* segment = static_cast<Jb2Segment*>(vekCalloc(state, 1, sizeof(Jb2Segment)));
    if (!segment) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    int headerCode = jb2DecodeSegmentHeader(run.file, &header, segment);
    if (headerCode) {
      vekFree(state, segment);
      return VEK_REPORT(state, kName, headerCode);
    }
    // Once the segment is listed, the list owns it. Later errors here just return, and
    // jb2DecodeEmbeddedPage frees it.
    int code = VekAdt_liAdd(run.segments, segment, nullptr);
    if (code) {
      jb2FreeSegment(segment, state);
      vekFree(state, segment);
      return VEK_REPORT(state, kName, code);
    }
    if ((code = jb2IndexSegment(&run.index, segment))) return VEK_REPORT(state, kName, code);
    position += header.readIndex;
    const int32_t left = length - position;
    const bool unknown = segment->dataLength == 0xFFFFFFFFu;
    // Checked before the length is cast to int32_t for the body source, so a huge length cannot
    // turn negative.
    if (!unknown && segment->dataLength > uint32_t(left)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    Jb2Segment** referred = nullptr;
    code = jb2MarshalSegments(run.file, segment, &run.index, &referred);
    if (code) return VEK_REPORT(state, kName, code);
    Jb2DataSource body{const_cast<uint8_t*>(data + position), unknown ? left : int32_t(segment->dataLength), 0,
                       NoMoreInput, nullptr, state};
    code = jb2DecodeSegment(run.file, &body, segment, referred);
    // Only the array is released, before the result is tested. The segments it points to belong to
    // the list.
    vekFree(state, referred);
    if (code) return VEK_REPORT(state, kName, code);
    // This matters for a segment of unknown length, whose decoder must have filled in the real
    // one. If it is still 0xFFFFFFFF it exceeds `left` and is refused.
    if (segment->dataLength > uint32_t(left)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    // Advances by the stated length and not by what the decoder consumed, which is how an ignored
    // extension gets skipped.
    position += int32_t(segment->dataLength);
    if ((code = Apply(run, segment))) return code;
  }
  return VEK_OK;
}

}  // namespace

int jb2DecodeEmbeddedPage(VekState* state, const uint8_t* globals, int32_t globalsLength, const uint8_t* data,
                          int32_t length, VekImage** page, int32_t* skipped) {
  static const char* const kName = "jb2DecodeEmbeddedPage";
  *page = nullptr;
  if (skipped) *skipped = 0;
  if (!state || !data || length < 0 || globalsLength < 0) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  // Zeroed, so that the cleanup below can tell which parts were created when setup fails halfway.
  PageRun run{};
  run.state = state;
  jb2InitSegmentIndex(&run.index, state);
  int code = jb2CreateFile(nullptr, nullptr, state, &run.file);
  if (!code) code = VekAdt_liNew(&run.segments, state);
  if (!code && globals) code = DecodeStream(run, globals, globalsLength);
  // An end segment in the globals must not keep the page data from being decoded.
  run.ended = false;
  if (!code) code = DecodeStream(run, data, length);
  if (!code && !run.page) code = VEK_REPORT_TEXT(state, kName, kBadData, "no page information");
  // The cleanup runs on success and failure alike, and only the page outlives it.
  if (run.segments) {
    for (VekAdt_Node* node = run.segments->head; node; node = node->next) {
      auto* segment = static_cast<Jb2Segment*>(node->data);
      jb2FreeSegment(segment, state);
      vekFree(state, segment);
    }
    VekAdt_liFree(run.segments);
  }
  jb2FreeSegmentIndex(&run.index);
  if (run.file) jb2CloseFile(run.file);
  if (code) {
    // A page drawn before the error is dropped: the caller gets a complete page or null.
    VekImage_free(run.page);
    return code;
  }
  *page = run.page;
  return VEK_OK;
}
