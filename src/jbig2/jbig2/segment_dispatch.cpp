// Decoding, freeing and rendering by segment type. A type without a row has no such operation.
#include "jbig2/segment.h"

namespace {

// Profiles segments are accepted without reading them.
int AcceptProfiles(Jb2File*, Jb2DataSource*, Jb2Segment*, Jb2Segment**) { return 0; }

struct DispatchTables {
  Jb2DecodeFn decode[64] = {};
  Jb2FreeFn free[64] = {};
  Jb2RenderFn render[64] = {};
  Jb2RenderIntoPageFn renderIntoPage[64] = {};
};

DispatchTables BuildTables() {
  DispatchTables t;
  t.decode[JB2_PROFILES] = AcceptProfiles;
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
