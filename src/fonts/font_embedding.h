// Font embedding: for each font queued without a usable program, the host's FindFontFile names a
// file (TrueType, a face of a TrueType collection, or Type 1 in PFB form) that is embedded as the
// font's program, with a FontDescriptor made when missing, a CIDToGIDMap for CID-keyed fonts and
// widths taken from the new program. OpenType (CFF) files and restricted licences are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filter.h"
#include "engine/pdfobj.h"

class PDFDOC;

// 1 when fonts wait in the fonts-to-embed list (the check driver's FontsAwaitEmbedding slot).
int FontsQueuedForEmbedding(PDFDOC* doc);
// The pass over the fonts-to-embed list (the EmbedMissingFonts slot); the list is empty afterwards.
void EmbedQueuedFonts(PDFDOC* doc);

// The font is the one that needs a program (a simple font, or the descendant of a Type0 font),
// the queued font the list's entry (the same simple font, or the Type0 font).
void SubstituteFont(PDFDOC* doc, const PDFOBJ& font, const PDFOBJ& queued);
// The ascending distinct single-unit Unicode values of the font's /ToUnicode map into a new
// array (the caller frees it with delete[]); array and count are left as they are without a map.
void ToUnicodeCoverage(PDFDOC* doc, uint16_t** array, size_t* count, const PDFOBJ& font);
// The same for a Type0 font without /ToUnicode: the Adobe CID-to-Unicode values of the CIDs its
// encoding CMap reaches, else the codes of a Unicode CMap (UniJIS-UTF16-H and the like).
void EncodingCoverage(PDFDOC* doc, uint16_t** array, size_t* count, const PDFOBJ& type0Font);
// Embeds the host's file (face: the face of a collection, -1 or out of range for the first).
void InsertFontFile(PDFDOC* doc, const char* path, int face, const PDFOBJ& font, const PDFOBJ& queued);
// Take over the program data.
void EmbedType1(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, int64_t length1, int64_t length2, const PDFOBJ& font);
void EmbedTrueType(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, const PDFOBJ& font, const PDFOBJ& queued);

// The CIDToGIDMap data for a TrueType program serving the CIDFont of the Type0 font: CID to
// Unicode through the Adobe CID-to-Unicode CMap of the collection, else through the Type0 font's
// encoding CMap and /ToUnicode; Unicode to glyph through the program's Windows cmap (and its
// vertical forms when vertical). Null when the program cannot be read, when no CID has a Unicode
// value, or when no CID reaches a glyph: such a font is not embedded.
std::unique_ptr<PDFOSTREAM> BuildCIDToGIDMap(PDFDOC* doc, int vertical, const uint8_t* program, int64_t size,
                                             const PDFOBJ& cidFont, const PDFOBJ& type0Font);

// A new FontDescriptor for a font that has none, set as its /FontDescriptor.
PDFOBJ NewFontDescriptor(PDFDOC* doc, const PDFOBJ& font);
// The data Flate-compressed into the stream dictionary, stored as a new object; an identical
// stream made earlier for this document is shared instead (its reference is given).
PDFOBJ NewSharedFlateStream(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, const PDFOBJ& dict);
