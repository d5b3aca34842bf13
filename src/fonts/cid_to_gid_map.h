// The /CIDToGIDMap stream of a CIDFont: reading it pair by pair and the /CIDSet it implies.
#pragma once

#include "engine/filter_decode.h"
#include "engine/pdfobj.h"
#include "fonts/codemap.h"
#include "fonts/truetype_reader.h"

class PDFDOC;

// Reads a decoded CIDToGIDMap: each (CID, glyph) pair to the visitor, in CID order, up to
// kMaxCidToGidEntries pairs; an odd last byte ends it.
template <class VISIT>
void ReadCidToGidMap(const PDFOBJ& map, VISIT visit) {
  FILTEROWNER input;
  input.filter = OpenStream(1, map);
  for (int cid = 0; cid < kMaxCidToGidEntries; ++cid) {
    int high = input.filter->GetByte();
    if (high < 0) break;
    int low = input.filter->GetByte();
    if (low < 0) break;
    visit(cid, high << 8 | low);
  }
  CloseAndDeleteFilter(&input.filter);
}

// Writes a fresh FontDescriptor /CIDSet for a program of glyphCount glyphs: with a /CIDToGIDMap
// stream, CID 0 and every CID mapped to a glyph other than 0 below the count; otherwise the CIDs
// 0 to glyphCount - 1.
void WriteCidSetFromMap(PDFDOC* doc, const PDFOBJ& font, int glyphCount);
