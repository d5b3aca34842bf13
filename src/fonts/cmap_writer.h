// The font-side streams a save adds: subset encoding CMaps ("SubsetOf-"), the Adobe-Identity-UCS
// and UCMap ToUnicode maps, and /CIDSet streams; and the used-CID records they rest on.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;
class CMAP;
struct CIDSETREC;
struct FONTREC;

// Entries of one begin...end section of a written CMap.
constexpr int kCMapSectionEntries = 100;

// Queues a Type0 font whose encoding CMap is to be subset on save (each font once).
void QueueCMapSubset(PDFDOC* doc, const PDFOBJ& type0Font);
// The reference of a CID CMap stream named prefix + the /BaseFont of the font's first descendant,
// written from the CMAP's used codes; written once per CMAP. A missing /Supplement is written as 0.
PDFOBJ WriteCidCMap(PDFDOC* doc, const char* prefix, CMAP* cmap, const PDFOBJ& type0Font);
// The pass over the subsetting queue: embedded encoding CMaps become their subsets, and under
// PDF/A-1a a Type0 font without /ToUnicode gets an Adobe-Identity-UCS map when the host has the
// Adobe CID-to-Unicode CMap of its collection.
void SubsetCMapsAndAddToUnicode(PDFDOC* doc);
// The reference of a "UCMap" ToUnicode stream of a simple font for the codes marked in the record;
// the Unicode of each code comes from the font's /Encoding, or from the given 256 values.
PDFOBJ WriteUCMapToUnicode(PDFDOC* doc, const FONTREC* record, const PDFOBJ& simpleFont,
                           const int32_t* unicodeOfCode = nullptr);
// A new /CIDSet for the font: CID 0 and every CID of the record's count whose glyph is not 0.
void WriteCIDSet(PDFDOC* doc, CIDSETREC* record, const PDFOBJ& font);
// WriteCIDSet for every font whose record found used CIDs missing from its /CIDSet.
void WriteAllCIDSets(PDFDOC* doc);
