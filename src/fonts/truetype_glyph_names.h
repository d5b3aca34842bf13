// The glyph-name knowledge the TrueType reader needs: glyph name to Unicode value and to Mac OS
// Roman code, the 258 standard Macintosh glyph names, the StandardEncoding and MacRomanEncoding
// tables and the code page 1252 to Mac OS Roman code table. The names cover the standard
// Macintosh set and the simple encodings; a name outside them is not known.
#pragma once

// The shared ".notdef" text of the encoding tables.
extern const char* const kGlyphNameNotdef;

// The Unicode value of the name, -1 when unknown or without one (".notdef", "apple").
int TTGlyphNameUnicode(const char* name);
// The Mac OS Roman code of the name (space 32, Euro 219, apple 240), -1 when none.
int TTGlyphNameMacCode(const char* name);
// Standard Macintosh glyph name of a post index 0..257, null outside.
const char* TTMacStandardName(int index);
// Post index of a standard Macintosh glyph name, -1 when it is none.
int TTMacStandardIndex(const char* name);
// Glyph names of the code (its low byte) in StandardEncoding and MacRomanEncoding; kGlyphNameNotdef
// for a code without a glyph.
const char* TTStandardEncodingName(int code);
const char* TTMacRomanEncodingName(int code);
// The Mac OS Roman code (euro at 219) of the character that code page 1252 gives the code, with
// the remapping exceptions of control and unused codes; 254 when Mac OS Roman has none.
int TTWinToMacCode(int code);
