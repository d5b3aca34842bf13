// The four simple encodings (StandardEncoding, MacRomanEncoding, WinAnsiEncoding with the unused
// codes filled, MacExpertEncoding), the Symbol font's encoding, and the code tables built from a
// simple font's /Encoding.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/pdfobj.h"

class PDFDOC;
class CMAP;
struct FONTREC;

// kSymbolEncodingId is the Symbol font's own encoding, which no /Encoding name selects.
enum SimpleEncodingId {
  kStandardEncodingId, kMacRomanEncodingId, kWinAnsiEncodingId, kMacExpertEncodingId, kSymbolEncodingId
};

// The glyph name of the code (its low byte) in the table; kGlyphNameNotdef for a code without one.
const char* SimpleEncodingGlyph(SimpleEncodingId table, int code);
// The whole table as 256 glyph names, for readers that walk it; a code without a glyph holds
// kGlyphNameNotdef, so a caller may compare that pointer.
const char* const* SimpleEncodingNames(SimpleEncodingId table);
// The table of the name MacExpertEncoding, MacRomanEncoding or WinAnsiEncoding (resolved); null
// for any other value.
const char* const* PredefinedEncodingTable(const PDFOBJ& value);
// The table a simple font's /Encoding names, itself or as /BaseEncoding; null for none.
const char* const* BaseEncodingTable(const PDFOBJ& encoding);
// Calls visit(code, glyph name) for each name of the encoding dictionary's /Differences; codes
// outside 0..255 are skipped, never wrapped. Nothing for an encoding that is not a dictionary.
void ForEachEncodingDifference(const PDFOBJ& encoding, const std::function<void(int code, const char* glyph)>& visit);
// 1 when the name is given a code by one of the four tables, or is "minus": the standard Latin
// character set.
int IsStandardGlyphName(const char* name);
// 1 when the Symbol font's encoding gives the name a code: its set of named characters.
int IsSymbolGlyphName(const char* name);

// Fills the document's standard name set (glyphNames) once and sets its flag.
void BuildStandardNameSet(PDFDOC* doc);
// The substitute ToUnicode map of a simple font's /Encoding (a name of the three simple encodings
// or a dictionary), owned by the ToUnicode cache; null for anything else.
CMAP* LoadSimpleEncoding(PDFDOC* doc, const PDFOBJ& encoding);
// The map of the Symbol and ZapfDingbats fonts by /BaseFont, owned by the ToUnicode cache; null for
// any other value.
CMAP* LoadSymbolicEncoding(PDFDOC* doc, const PDFOBJ& baseFont);
// The substitute map of a simple font whose /Encoding gives none: the glyph names its program's
// own encoding gives the codes (the record's, read with the program), judged as /Differences
// names are; owned by the ToUnicode cache under the font. Null while no program's names are read.
CMAP* LoadProgramEncoding(PDFDOC* doc, const PDFOBJ& font, const FONTREC* record);
// Unicode values of codes 0 to 255 (-1 without one); /Differences names through
// GlyphNameUnicodes (uniXXXX and uXXXX decoded), two or three Latin-1 units packed.
void EncodingToUnicode(const PDFOBJ& encoding, int32_t out[256]);
// A dictionary on MacRomanEncoding or WinAnsiEncoding whose /Differences names all have values.
bool EncodingHasUnicode(const PDFOBJ& encoding);
// -1 for the codes whose glyph is ".notdef", 0 for the others.
void EncodingNotdefTable(const PDFOBJ& encoding, int32_t out[256]);
