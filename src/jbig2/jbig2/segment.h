// JBIG2 segments: the segment record, the segment header codec with its data-length hole, referred-to
// segments, the region segment information field, and the dispatch of decoding, freeing and
// rendering by segment type.
#pragma once

#include <cstdint>

#include "jbig2/huffman_table.h"

struct VekState;
struct VekImage;
struct VekAdt_List;
struct Jb2File;
struct Jb2DataSink;
struct Jb2Symbol;
struct Jb2Instance;
struct Jb2DataSource;

enum Jb2SegmentType : uint8_t {
  JB2_SYMBOL_DICTIONARY = 0,
  JB2_TEXT_REGION_INTERMEDIATE = 4,
  JB2_TEXT_REGION_IMMEDIATE = 6,
  JB2_TEXT_REGION_IMMEDIATE_LOSSLESS = 7,
  JB2_PATTERN_DICTIONARY = 16,
  JB2_HALFTONE_REGION_INTERMEDIATE = 20,
  JB2_HALFTONE_REGION_IMMEDIATE = 22,
  JB2_HALFTONE_REGION_IMMEDIATE_LOSSLESS = 23,
  JB2_GENERIC_REGION_INTERMEDIATE = 36,
  JB2_GENERIC_REGION_IMMEDIATE = 38,
  JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS = 39,
  JB2_PAGE_INFORMATION = 48,
  JB2_END_OF_PAGE = 49,
  JB2_END_OF_STRIPE = 50,
  JB2_END_OF_FILE = 51,
  JB2_PROFILES = 52,
  JB2_TABLES = 53,
  JB2_EXTENSION = 62,
};

struct Jb2RegionInfo {
  uint32_t width;
  uint32_t height;
  uint32_t x;
  uint32_t y;
  uint8_t combinationOperator;  // 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE
};

struct Jb2PageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
  uint8_t eventuallyLossless;
  uint8_t mightContainRefinements;
  uint8_t defaultPixel;
  uint8_t defaultOperator;  // 0 to 3
  uint8_t requiresAuxiliaryBuffers;
  uint8_t operatorOverridden;
  uint8_t striped;
  int16_t maxStripeSize;
};

// Template, AT pixels and typical prediction: the parameter block of the bitmap coders.
struct Jb2GenericCoding {
  uint8_t templateId;  // 0 to 3
  int8_t atX[4];
  int8_t atY[4];
  uint8_t tpgdon;
};

struct Jb2GenericRegionFields {
  uint8_t mmr;
  Jb2GenericCoding coding;
  const uint8_t* precoded;  // bytes written as they are, or null
  int32_t precodedLength;
};

// A symbol dictionary to write: its symbols (all new, all exported).
struct Jb2SymbolDictToEncode {
  int32_t symbolCount;
  Jb2Symbol* symbols;
};

// A text region to write: its instances.
struct Jb2TextRegionToEncode {
  int32_t instanceCount;
  Jb2Instance* instances;
};

// The fields of the segment's type. Its size is that of the largest member, at least a Jb2HuffTable.
union Jb2SegmentArea {
  Jb2PageInfo pageInfo;
  Jb2GenericRegionFields generic;
  Jb2SymbolDictToEncode encSymDict;
  Jb2TextRegionToEncode encTextRegion;
  uint32_t endOfStripeRow;
  Jb2HuffTable table;
  uint8_t bytes[sizeof(Jb2HuffTable) + 64];
};

struct Jb2Segment {
  uint32_t number;
  uint32_t dataLength;  // 0xFFFFFFFF as read: unknown
  uint32_t pageAssociation;
  int32_t referredCount;
  uint32_t* referredNumbers;  // allocated through the state
  uint8_t* referredRetain;    // one byte (0 or 1) per referred-to segment
  uint8_t type;
  uint8_t retain;
  uint8_t deferredNonRetain;
  Jb2RegionInfo region;
  uint8_t regionBitmapPresent;  // the bitmap belongs to the record and is freed with it
  VekImage* regionBitmap;       // rendered region; for the generic region encoder, the bitmap to encode
  Jb2SegmentArea area;
};

// Writes the header to the file's header sink with a 4-byte hole for the data length.
int jb2EncodeSegmentHeader(Jb2File* file, Jb2Segment* segment);
// Fills the hole with the record's data length, most significant byte first.
int jb2EncodeSegmentHeaderDataLength(Jb2File* file, Jb2Segment* segment);
int jb2DecodeSegmentHeader(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment);

int jb2AddReferencedSegments(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* segments, int32_t n);

// The records read so far by segment number (open addressing, the first record of a number kept),
// so a referred-to segment is found without scanning the records.
struct Jb2SegmentIndex {
  VekState* state;
  uint32_t capacity;  // slots, a power of two, or 0
  uint32_t count;
  Jb2Segment** slots;
};
void jb2InitSegmentIndex(Jb2SegmentIndex* index, VekState* state);
int jb2IndexSegment(Jb2SegmentIndex* index, Jb2Segment* segment);
Jb2Segment* jb2FindSegment(const Jb2SegmentIndex* index, uint32_t number);
void jb2FreeSegmentIndex(Jb2SegmentIndex* index);

// Pointers to the referred-to records in referred-to order, found in `index`; *out is null when
// there are none; the caller frees the array through the state.
int jb2MarshalSegments(Jb2File* file, const Jb2Segment* segment, const Jb2SegmentIndex* index, Jb2Segment*** out);
// The tables of the referred-to tables segments, in order; 2 unless there are exactly `wanted`.
int findUserTables(Jb2HuffTable** slots, int32_t wanted, Jb2Segment* const* referred, int32_t referredCount,
                   VekState* state);

int jb2EncodeRegSegment(Jb2File* file, Jb2DataSink* sink, const Jb2RegionInfo* info);
int jb2DecodeRegSegment(Jb2File* file, Jb2DataSource* source, Jb2RegionInfo* info);

// Frees what the record points to (never the record) and leaves its pointers null.
void jb2FreeSegment(Jb2Segment* segment, VekState* state);
// Decodes the segment's data through its type's decoder; 107 "bad segment type" without one.
int jb2DecodeSegment(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2RenderRegion(Jb2File* file, Jb2Segment* segment);
int jb2RenderRegionIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page);

// The operations of a segment type (its decoder, free, render and render-into-page functions), or
// null when the type has no such operation.
using Jb2DecodeFn = int (*)(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
using Jb2FreeFn = void (*)(Jb2Segment* segment, VekState* state);
using Jb2RenderFn = int (*)(Jb2File* file, Jb2Segment* segment);
using Jb2RenderIntoPageFn = int (*)(Jb2File* file, Jb2Segment* segment, VekImage* page);
Jb2DecodeFn jb2SegmentDecoder(uint8_t type);
Jb2FreeFn jb2SegmentFreer(uint8_t type);
Jb2RenderFn jb2SegmentRenderer(uint8_t type);
Jb2RenderIntoPageFn jb2SegmentPageRenderer(uint8_t type);
