// The glyph list: every name of the Adobe Glyph List and of the ITC Zapf Dingbats list (a1 to
// a204), the 258 standard Macintosh names first in their 'post' order, with two compiled FNV-1a
// hash tables, glyph name to Unicode value and glyph name to Mac OS Roman code, and the encoding
// tables. The tables come
// from scripts/gen_glyph_names.py (glyph_names_table.inc).
#pragma once

#include <cstdint>

// The shared ".notdef" text of the glyph list and the encoding tables; compare the pointer.
extern const char* const kGlyphNameNotdef;

// Names in the glyph list.
int GlyphListCount();
// The name at the index, null outside the list.
const char* GlyphListName(int index);
// The index of the name in the list, -1 when absent.
int GlyphListIndex(const char* name);
// Glyph list index of the code's glyph (its low byte) in a simple encoding table: 0 Standard,
// 1 MacRoman, 2 WinAnsi, 3 MacExpert, 4 the Symbol font's own (simple_encodings.h names them);
// 0 (".notdef") for none.
int EncodingTableGlyphIndex(int table, int code);

// The name's Unicode value (one UTF-16 unit), -1 when the name is not in the list or has no value
// (".notdef", ".null", "nonmarkingreturn", "apple"). uniXXXX names are not decoded (see
// GlyphNameUnicodes). For a name whose value is a sequence of characters, its first character.
int GlyphNameToUnicode(const char* name);
// The characters a glyph name stands for when a shown code is drawn or extracted: the glyph
// list's value, else the "uniXXXX" (one or more groups of four hex digits) and "uXXXX" to
// "uXXXXXX" forms of the Adobe Glyph List naming rules, read as viewers read them (hex digits
// in either case); surrogates and values past U+10FFFF are no characters. The count (0 for a
// name that stands for none).
constexpr int kMaxGlyphNameUnicodes = 8;
int GlyphNameUnicodes(const char* name, int32_t out[kMaxGlyphNameUnicodes]);
// The name's code in the Mac OS Roman character set (space 32, Euro 219, apple 240), -1 when none.
int GlyphNameToMacCode(const char* name);
// Standard Macintosh glyph name of a 'post' index 0..257, null outside.
const char* MacStandardGlyphName(int index);
// 'post' index of a standard Macintosh glyph name, -1 when it is none.
int MacStandardGlyphIndex(const char* name);
