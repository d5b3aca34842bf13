// The one serializer of PDF syntax: token writers for strings and names (reals are
// FILTER::WriteReal), values, indirect objects and stream data.
#pragma once

#include <cstddef>
#include <cstdint>

class FILTER;
struct PDFNAME;

// "(" and the bytes with HT, LF, CR, "(", ")" and backslash escaped by a backslash, then ")".
void WriteLiteralString(const uint8_t* bytes, size_t length, FILTER* out);

// The atom's text with "#", the delimiters and every byte outside 33..126 written as "#XX";
// nothing for a null atom. The caller writes the "/" of a name.
void WriteName(const PDFNAME* atom, FILTER* out);
