// The four simple encodings of PDF as 256 glyph names each. A code without a glyph points to the
// one shared kNotdefGlyph text, so a caller may compare that pointer.
#pragma once

#include "engine/pdfobj.h"

extern const char kNotdefGlyph[];
extern const char* const kStandardEncoding[256];
extern const char* const kMacRomanEncoding[256];
extern const char* const kWinAnsiEncoding[256];
extern const char* const kMacExpertEncoding[256];

// The table of the name MacExpertEncoding, MacRomanEncoding or WinAnsiEncoding (resolved); null
// for any other value.
const char* const* PredefinedEncodingTable(const PDFOBJ& value);
