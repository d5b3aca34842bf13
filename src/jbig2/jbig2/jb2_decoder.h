// JBIG2 segment decoders: generic and refinement regions, symbol dictionaries, text regions, pattern
// dictionaries and halftone regions, tables, page information, the end segments and extensions; the
// per-type records they keep in a segment's area, and the decoding of a whole embedded page (page
// stream plus optional globals).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig2/jb2_limits.h"
#include "jbig2/segment.h"

struct VekState;
struct VekImage;
struct MqDecoder;
struct Jb2BitFile;
struct Jb2File;
struct Jb2DataSource;
struct SymCoder;
struct DiDecoder;

// Template, AT pixels and TPGDON: the same block the encoders use.
using Jb2GenParams = Jb2GenericCoding;

struct Jb2GenRegArea {
  uint8_t mmr;
  Jb2GenParams params;
  uint8_t* coded;  // owned
  int32_t codedLength;
};

struct Jb2RefParams {
  uint8_t templateId;  // 0 or 1
  int8_t ratX[2];      // pair 0 in the bitmap being decoded, pair 1 in the reference
  int8_t ratY[2];
  uint8_t tpgron;
};

struct Jb2RefRegArea {
  Jb2RefParams params;
  uint8_t* coded;  // owned
  int32_t codedLength;
  Jb2Segment* reference;  // the refined intermediate region, or null to refine the page
};

struct Jb2Comment {
  int32_t count;
  char** names;
  char** values;
};

struct Jb2ExtensionArea {
  uint32_t extensionType;
  Jb2Comment comment;
};

// The record of a decoded symbol dictionary: the exported symbols (packed images), owned.
struct Jb2SymDictArea {
  int32_t exportedCount;
  VekImage** exported;
  // Contexts kept for a later dictionary (context retained), owned, or null; with their templates.
  uint8_t* genericContexts;
  uint8_t* refinementContexts;
  uint8_t genericTemplate;
  uint8_t refinementTemplate;
  uint8_t refinementKept;
};

// One pattern of a pattern dictionary: packed rows, owned.
struct Jb2Pattern {
  uint32_t* bitmap;
  uint16_t wordsPerRow;
};

// The record of a decoded pattern dictionary: GRAYMAX + 1 patterns of HDPW x HDPH pixels.
struct Jb2HTDictArea {
  int32_t patternCount;
  uint16_t width;   // HDPW
  uint16_t height;  // HDPH
  Jb2Pattern* patterns;
};

// The record of a decoded halftone region: its gray values and how its grid lies on the region.
struct Jb2HTRegArea {
  VekImage* gray;  // HGW x HGH 16-bit values, owned
  int32_t gridX;   // HGX, HGY in 1/256 pixel
  int32_t gridY;
  int32_t vectorX;  // HRX, HRY in 1/256 pixel
  int32_t vectorY;
  uint8_t combinationOperator;  // HCOMBOP: how patterns are drawn into the region
  uint8_t defaultPixel;         // HDEFPIXEL
  Jb2Segment* dictionary;       // the referred pattern dictionary
};

// Everything the instance decoder of text regions (and of aggregate symbols) reads with.
struct Jb2InstanceCoding {
  uint8_t huffman;      // SBHUFF
  uint8_t refine;       // SBREFINE
  uint8_t transposed;
  uint8_t refCorner;    // 0 BOTTOMLEFT, 1 TOPLEFT, 2 BOTTOMRIGHT, 3 TOPRIGHT
  uint8_t logStrips;
  int32_t dsOffset;     // SBDSOFFSET
  uint8_t combinationOperator;  // how instances are drawn into the target
  SymCoder* symbols;
  // Raw symbol IDs of this many bits instead of the symbol coder (aggregate Huffman dictionaries).
  int32_t rawIdBits;
  VekImage* const* rawIdSymbols;
  int32_t rawIdCount;
  DiDecoder *fs, *ds, *dt, *it, *ri, *rdw, *rdh, *rdx, *rdy, *rsize;
  Jb2BitFile* bits;
  Jb2DataSource* source;
  MqDecoder* mq;
  Jb2RefParams refParams;
  uint8_t* refContexts;
  int64_t* decisionsPastEnd;  // shared over the code stream, or null
};

// Decodes `count` instances (T.88 6.4.5) and draws each into `target` with the coding's operator.
int jb2DecodeInstances(Jb2File* file, const Jb2InstanceCoding* coding, int64_t count, VekImage* target);

// The last byte of a segment's area tells how the record was filled: the freers of the decoders
// touch only records their decoders filled (encoders keep records of their own in the same area).
constexpr size_t kJb2AreaMark = sizeof(Jb2SegmentArea) - 1;
enum Jb2AreaMark : uint8_t { JB2_AREA_UNSET = 0, JB2_AREA_DECODED = 2 };
static_assert(sizeof(Jb2SymbolDictToEncode) < kJb2AreaMark && sizeof(Jb2TextRegionToEncode) < kJb2AreaMark &&
                  sizeof(Jb2GenericRegionFields) < kJb2AreaMark && sizeof(Jb2HuffTable) < kJb2AreaMark,
              "the area mark overlaps an encoder record");
inline void jb2MarkDecoded(Jb2Segment* segment) { segment->area.bytes[kJb2AreaMark] = JB2_AREA_DECODED; }
inline bool jb2IsDecoded(const Jb2Segment* segment) { return segment->area.bytes[kJb2AreaMark] == JB2_AREA_DECODED; }

// The per-type record in a segment's area.
template <class T>
T* jb2Area(Jb2Segment* segment) {
  static_assert(sizeof(T) < kJb2AreaMark, "record larger than the segment area");
  return reinterpret_cast<T*>(&segment->area);
}

// Generic regions.
int jb2DecodeGenReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2RenderGenReg(Jb2File* file, Jb2Segment* segment);
int jb2RenderGenRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page);
void jb2FreeGenReg(Jb2Segment* segment, VekState* state);
int jb2DecodeABParams(Jb2File* file, Jb2DataSource* source, Jb2GenParams* params, int32_t* headerBytes);
// T.88 6.2 with MMR 0 into a zero-filled caller bitmap; null contexts are allocated for the call.
int jb2ArithDecodeImage(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                        const Jb2GenParams* params, uint8_t* contexts, Jb2File* file, MqDecoder* decoder);
// Pixels whose skip bit is 1 stay 0. When the coded data ran out long before the image did
// (mqdRegionRanOut) the rest of the image stays blank.
int jb2ArithDecodeTemplate(VekImage* image, const Jb2GenParams* params, uint8_t* contexts, MqDecoder* decoder,
                           const VekImage* skip);
// The same with a count of decisions made after the coded data ended, shared by the caller's decodes
// over one code stream.
// Whether `bytes` of MQ data can hold `decisions`: each byte codes at most 2^18 of them (2^15 between
// two shifts of the interval, 8 shifts a byte), and decoding stops kJb2DecisionsPastEnd after the end.
inline bool jb2MqCanCode(uint64_t decisions, uint64_t bytes) {
  return bytes >= (uint64_t(1) << 40) || decisions <= (bytes + 2) * (uint64_t(1) << 18) + kJb2DecisionsPastEnd;
}
int jb2ArithDecodeTemplateCounted(VekImage* image, const Jb2GenParams* params, uint8_t* contexts, MqDecoder* decoder,
                                  const VekImage* skip, int64_t* decisionsPastEnd);
// Reads exactly byteCount bytes and decodes them; all must be consumed.
int jb2MMRDecodeImage(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow, uint32_t firstColumn,
                      uint32_t lastColumn, uint32_t lastRow, Jb2File* file, Jb2DataSource* source, int32_t byteCount);
// *byteCount is reduced by the bytes consumed.
int jb2MMRDecodeImageMemory(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                            uint32_t firstColumn, uint32_t lastColumn, uint32_t lastRow, const uint8_t* bytes,
                            int32_t* byteCount, VekState* state);
// A template's AT pairs valid: 0 or 2 "bad AT params" (reported).
int jb2CheckGenParams(const Jb2GenParams* params, VekState* state);
// The coded bytes after a region segment's header of headerBytes, read into a new block at *coded
// (kept there for jb2FreeRegionData even when the read fails); *codedLength is set once all are read.
// Unreported: 1 without memory, 2003 when the data length is short or the bytes are missing.
int jb2ReadRegionData(Jb2DataSource* source, const Jb2Segment* segment, int32_t headerBytes, VekState* state,
                      uint8_t** coded, int32_t* codedLength);
void jb2FreeRegionData(VekState* state, uint8_t** coded, int32_t* codedLength);

// Generic refinement regions.
int jb2DecodeGenRefReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2RenderGenRefReg(Jb2File* file, Jb2Segment* segment);
int jb2RenderGenRefRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page);
void jb2FreeGenRefReg(Jb2Segment* segment, VekState* state);
int jb2DecodeRABParams(Jb2File* file, Jb2DataSource* source, Jb2RefParams* params, int32_t* headerBytes);
// Refines into a zero-filled caller bitmap; pixel (x, y) corresponds to (x - dx, y - dy) of the reference.
int jb2ArithDecodeRefinement(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                             uint32_t* reference, int32_t referenceWidth, int32_t referenceHeight,
                             int32_t referenceWordsPerRow, int32_t dx, int32_t dy, const Jb2RefParams* params,
                             uint8_t* contexts, Jb2File* file, MqDecoder* decoder);
int jb2DecodeRefTemplate(VekImage* image, const VekImage* reference, int32_t dx, int32_t dy,
                         const Jb2RefParams* params, uint8_t* contexts, MqDecoder* decoder);
int jb2DecodeRefTemplateCounted(VekImage* image, const VekImage* reference, int32_t dx, int32_t dy,
                                const Jb2RefParams* params, uint8_t* contexts, MqDecoder* decoder,
                                int64_t* decisionsPastEnd);

// Pattern dictionaries and halftone regions. A halftone region keeps its gray values when decoded;
// rendering draws the patterns they select.
int jb2DecodeHTDict(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
void jb2FreeHTDict(Jb2Segment* segment, VekState* state);
int jb2DecodeHTReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
void jb2FreeHTReg(Jb2Segment* segment, VekState* state);
// Decodes the HBPP Gray-coded bit planes of HGW x HGH cells (T.88 C.5) into the segment's gray values;
// `remaining` is the length of the plane data.
int decodePlanes(Jb2File* file, Jb2DataSource* source, uint32_t remaining, uint8_t mmr, uint8_t templateId,
                 uint8_t enableSkip, int32_t bitsPerPixel, uint32_t gridWidth, uint32_t gridHeight,
                 int32_t patternWidth, int32_t patternHeight, Jb2Segment* segment);
int jb2RenderHTReg(Jb2File* file, Jb2Segment* segment);
int jb2RenderHTRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page);

// Tables, page information, end segments and extensions.
int jb2DecodeHuffTable(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
void jb2FreeHuffTable(Jb2Segment* segment, VekState* state);
int jb2DecodePageInfo(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2DecodeEOPage(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2DecodeEOStripe(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2DecodeEOFile(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2DecodeExtension(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
void jb2FreeExtensionSegment(Jb2Segment* segment, VekState* state);
int decASCIIComment(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment);
// A zero-terminated string of any length; the caller frees it through the state.
int getString(Jb2File* file, Jb2DataSource* source, char** out);
void freeASCIIComment(Jb2Segment* segment, VekState* state);

// Symbol dictionaries and text regions.
int jb2DecodeSymDict(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
void jb2FreeSymDict(Jb2Segment* segment, VekState* state);
// A text region's bitmap is built when it is decoded; rendering only combines it.
int jb2DecodeSymReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred);
int jb2RenderSymReg(Jb2File* file, Jb2Segment* segment);
int jb2RenderSymRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page);
// The exported symbols of the referred dictionaries, in reference order; tables segments are passed
// over, another type is 107. The caller frees *symbols through the state.
int jb2CollectSymbols(Jb2File* file, Jb2Segment* const* referred, int32_t referredCount, VekImage*** symbols,
                      int32_t* count);

// Shared with the page renderers: combines a region bitmap into the page at (x, y), clipped to the page.
int jb2CombineIntoPage(Jb2File* file, const VekImage* region, const Jb2RegionInfo* info, VekImage* page,
                       const char* name);

// Decodes the first page of an embedded stream (no file header; page information, regions, end of page)
// after the optional globals stream. *page receives the page bitmap (the caller frees it). Every segment
// type of a page is decoded: *skipped (may be null) receives 0, for callers that still count skips.
int jb2DecodeEmbeddedPage(VekState* state, const uint8_t* globals, int32_t globalsLength, const uint8_t* data,
                          int32_t length, VekImage** page, int32_t* skipped);
