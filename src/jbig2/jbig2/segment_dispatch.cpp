// Decoding, freeing and rendering by segment type. A type without a row has no such operation.
#include "jbig2/segment.h"

#include <initializer_list>

#include "jbig2/jb2_decoder.h"

namespace {

// Profiles segments are accepted without reading them.
int AcceptProfiles(Jb2File*, Jb2DataSource*, Jb2Segment*, Jb2Segment**) { return 0; }

struct DispatchTables {
  Jb2DecodeFn decode[64] = {};
  Jb2FreeFn free[64] = {};
  Jb2RenderFn render[64] = {};
  Jb2RenderIntoPageFn renderIntoPage[64] = {};
};

// The four operations of region types; a null one leaves the type without it.
void SetRegionTypes(DispatchTables& t, std::initializer_list<int> types, Jb2DecodeFn decode, Jb2FreeFn free,
                    Jb2RenderFn render, Jb2RenderIntoPageFn renderIntoPage) {
  for (int type : types) {
    t.decode[type] = decode;
    t.free[type] = free;
    t.render[type] = render;
    t.renderIntoPage[type] = renderIntoPage;
  }
}

DispatchTables BuildTables() {
  DispatchTables t;
  t.decode[JB2_PROFILES] = AcceptProfiles;
  SetRegionTypes(t,
                 {JB2_GENERIC_REGION_INTERMEDIATE, JB2_GENERIC_REGION_IMMEDIATE,
                  JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS},
                 jb2DecodeGenReg, jb2FreeGenReg, jb2RenderGenReg, jb2RenderGenRegIntoPage);
  SetRegionTypes(t, {40, 42, 43}, jb2DecodeGenRefReg, jb2FreeGenRefReg, jb2RenderGenRefReg, jb2RenderGenRefRegIntoPage);
  t.decode[JB2_SYMBOL_DICTIONARY] = jb2DecodeSymDict;
  t.free[JB2_SYMBOL_DICTIONARY] = jb2FreeSymDict;
  SetRegionTypes(t, {4, 6, 7}, jb2DecodeSymReg, nullptr, jb2RenderSymReg, jb2RenderSymRegIntoPage);
  t.decode[JB2_PATTERN_DICTIONARY] = jb2DecodeHTDict;
  t.free[JB2_PATTERN_DICTIONARY] = jb2FreeHTDict;
  SetRegionTypes(t,
                 {JB2_HALFTONE_REGION_INTERMEDIATE, JB2_HALFTONE_REGION_IMMEDIATE,
                  JB2_HALFTONE_REGION_IMMEDIATE_LOSSLESS},
                 jb2DecodeHTReg, jb2FreeHTReg, jb2RenderHTReg, jb2RenderHTRegIntoPage);
  t.decode[JB2_TABLES] = jb2DecodeHuffTable;
  t.free[JB2_TABLES] = jb2FreeHuffTable;
  t.decode[JB2_PAGE_INFORMATION] = jb2DecodePageInfo;
  t.decode[JB2_END_OF_PAGE] = jb2DecodeEOPage;
  t.decode[JB2_END_OF_STRIPE] = jb2DecodeEOStripe;
  t.decode[JB2_END_OF_FILE] = jb2DecodeEOFile;
  t.decode[JB2_EXTENSION] = jb2DecodeExtension;
  t.free[JB2_EXTENSION] = jb2FreeExtensionSegment;
  return t;
}

const DispatchTables& Tables() {
  static const DispatchTables tables = BuildTables();
  return tables;
}

}  // namespace

Jb2DecodeFn jb2SegmentDecoder(uint8_t type) { return Tables().decode[type & 0x3F]; }
Jb2FreeFn jb2SegmentFreer(uint8_t type) { return Tables().free[type & 0x3F]; }
Jb2RenderFn jb2SegmentRenderer(uint8_t type) { return Tables().render[type & 0x3F]; }
Jb2RenderIntoPageFn jb2SegmentPageRenderer(uint8_t type) { return Tables().renderIntoPage[type & 0x3F]; }
