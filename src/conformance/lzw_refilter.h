// LZW removal and stream refiltering: LZW layers of streams and inline images decoded, and under
// ZIPstreams unfiltered streams Flate-compressed.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;

// Most bytes a stream or an inline image is decoded into memory for refiltering; a larger one
// stays as it is.
constexpr int64_t kMaxRefilterBytes = int64_t{1} << 28;
// Most zero bytes an inline image whose data is shorter than its dictionary says is padded with;
// a shorter one is left as it is (a few missing rows are damage, millions are a size that lies).
constexpr int64_t kMaxInlinePadBytes = int64_t{1} << 16;

// The number of /LZWDecode names in the stream's /Filter (a name or the elements of an array).
int CheckLZW(const PDFOBJ& stream);

// Cuts the stream's /Filter after its leading run of decodable filters (ASCII85Decode,
// ASCIIHexDecode, Crypt, FlateDecode, LZWDecode, RunLengthDecode) and gives back the rest: the
// one filter left, an array of them, or null when every filter is decodable (then nothing
// changes). A cut array is a new array, so a /Filter array shared with another stream stays
// whole; a run of none removes /Filter.
PDFOBJ SplitFilterChain(const PDFOBJ& stream);

// The stream's data decoded through its leading decodable filters into memory; the rest of the
// chain stays (/DecodeParms cut to match), or, when nothing is left, the data is Flate-compressed
// where that saves more than 20 bytes. A decoding failure, or data above kMaxRefilterBytes,
// throws with the stream as it was.
void Refilter(const PDFOBJ& stream);

// The LZW layers of a stream (layers from CheckLZW, at least 1) removed by Refilter: finding 50
// kind 1 for each layer removed, kind 4 for each one that stays (damaged data, LZW behind a filter
// that is not decoded, too large), the stream then as it was.
void RemoveLZW(PDFDOC* doc, const PDFOBJ& stream, int layers);

// The writer's pass before a plain, linearized or split save, over the objects the pre-write walk
// reached: LZW streams refiltered, and under ZIPstreams unfiltered streams other than XMP metadata
// Flate-compressed.
void ReplaceLZWStreams(PDFDOC* doc);

// A content stream whose inline images use LZW rewritten with those images' data decoded and
// their filter entry left out; every other byte is copied. Called by the content interpreter
// under PDF/A; an image whose filters are not all decodable keeps its data (finding 50 kind 4),
// and a stream that cannot be read or lexed is left as it was.
void RewriteInlineLZWImages(PDFDOC* doc, const PDFOBJ& stream);
