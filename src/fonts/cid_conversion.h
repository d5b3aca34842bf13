// CID conversion: a simple TrueType font replaced, under its own object number, by a Type0 font
// with a CIDFontType2 descendant, a one-byte "CID-" encoding CMap of the codes shown, a
// CIDToGIDMap and, for a nonsymbolic font without one, a "UCMap" ToUnicode map.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;
class PDFOSTREAM;
class CMAP;
struct FONTREC;

// The pass over the CID-conversion list (the writer's convertFontsToCID slot). Under SubsetFonts
// the simple TrueType fonts the walk showed are loaded first (a plain save loads none while it
// walks). Fonts that content outside the walk may use are left as they are.
void ConvertFontsToCID(PDFDOC* doc);
// Nothing happens for a font that is no longer an indirect object, has no FontDescriptor, or
// whose program did not load.
void ConvertToCID(PDFDOC* doc, const int32_t codeToGlyph[256], const PDFOBJ& font);
// One codespace range <00>..<FF>; each used code of the record (every code without one) to the
// next CID from 1, in code order. The data receives 00 00 and then each CID's glyph (big-endian).
CMAP* BuildConversionCMap(const FONTREC* used, const int32_t codeToGlyph[256], PDFOSTREAM* data);
// Loads the descendant's program and marks the CIDs of the codes the old record used in its
// record, then writes its /W and /DW: the width the old font's dictionary gives each converted
// code, read as text showing reads it (the text keeps its layout), or the program's widths for
// a font without /Widths.
void MarkUsedCodes(PDFDOC* doc, const CMAP* cmap, const FONTREC* old, const PDFOBJ& oldFont,
                   const PDFOBJ& descriptor, const PDFOBJ& descendant);
