// The one serializer of PDF syntax: token writers for strings and names (reals are
// FILTER::WriteReal), values, indirect objects and stream data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/filter_decode.h"

class FILTER;
class PDFDOC;
class PDFOBJ;
class PDFOSTREAM;
struct PDFNAME;

// Value writing is PDFDOC::WriteObjectValue, PDFDOC::CopyStreamData and PDFDOC::DebugPrintObject
// (declared with the document, defined in writer_serializer.cpp).

// The output cipher key of stream data of an output object, from the output side of the security
// handler; method 0 while the output is not encrypted (output_crypt_stub.cpp).
STREAMKEY StreamEncryptionKey(const PDFDOC& doc, int objectNumber);

// Gives the stream dictionary new data from a filled PDFOSTREAM, taking ownership of it:
// Flate-compressed (level 9) with /Filter /FlateDecode when that saves more than 20 bytes, or
// always when forced; otherwise the data as it is, without /Filter and /DecodeParms. A forced
// call keeps /DecodeParms. /Length becomes the data's length; the old stream data is released.
// UNDEFINEDRESULT when zlib refuses to start, or when data is the dictionary's own source.
void FlateCompressStream(const PDFOBJ& dict, PDFOSTREAM* data, int forced);
// The bytes deflated (level 9) into a new PDFOSTREAM; UNDEFINEDRESULT when zlib refuses to start.
PDFOSTREAM* DeflateBytes(const uint8_t* bytes, int64_t n);
// The same with the deflate step given: it must return what DeflateBytes would (a caller that
// keeps earlier results for equal bytes).
using DEFLATESTEP = std::function<PDFOSTREAM*(const uint8_t* bytes, int64_t n)>;
void FlateCompressStream(const PDFOBJ& dict, PDFOSTREAM* data, int forced, const DEFLATESTEP& deflate);

// "(" and the bytes with HT, LF, CR, "(", ")" and backslash escaped by a backslash, then ")".
void WriteLiteralString(const uint8_t* bytes, size_t length, FILTER* out);

// The atom's text with "#", the delimiters and every byte outside 33..126 written as "#XX";
// nothing for a null atom. The caller writes the "/" of a name.
void WriteName(const PDFNAME* atom, FILTER* out);
