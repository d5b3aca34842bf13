// Readers of Netpbm files (ASCII and raw PBM, PGM, PPM) and of five raw formats of the library's
// own ("Q1" to "Q5": big-endian floats, doubles, 32-bit and 16-bit integers, float RGB triples) into
// typed images. Each takes a stream positioned just after the two-character magic.
#pragma once

#include <cstdio>

struct VekState;
struct VekImage;
struct VekImage_Header;

// The comment text kept from one read (every character after each '#', newlines included).
constexpr int VEK_PNM_COMMENT_LIMIT = 8191;

// Returns the new image and its header, or null on malformed or short input.
using VekImageReader = VekImage* (*)(VekState* state, FILE* in, VekImage_Header** header);

VekImage* readBinaryCooked(VekState* state, FILE* in, VekImage_Header** header);  // ASCII PBM, type 5
VekImage* readGrayCooked(VekState* state, FILE* in, VekImage_Header** header);    // ASCII PGM, type 1
VekImage* readRGBCooked(VekState* state, FILE* in, VekImage_Header** header);     // ASCII PPM, type 3
VekImage* readBinary(VekState* state, FILE* in, VekImage_Header** header);        // raw PBM, type 5
VekImage* readGray(VekState* state, FILE* in, VekImage_Header** header);          // raw PGM, type 1
VekImage* readRGB(VekState* state, FILE* in, VekImage_Header** header);           // raw PPM, type 3
VekImage* readRawFloat(VekState* state, FILE* in, VekImage_Header** header);      // "Q1", type 2
VekImage* readRawDouble(VekState* state, FILE* in, VekImage_Header** header);     // "Q2", type 4
VekImage* readRawInt32(VekState* state, FILE* in, VekImage_Header** header);      // "Q3", type 6
VekImage* readRaw16(VekState* state, FILE* in, VekImage_Header** header);         // "Q4", type 8
VekImage* readRawFloatRGB(VekState* state, FILE* in, VekImage_Header** header);   // "Q5", type 9

struct VekImageReaderRow {
  const char* magic;
  int type;
  VekImageReader reader;
};

// The eleven readers by magic ("P1".."P6", "Q1".."Q5").
extern const VekImageReaderRow kVekImageReaders[11];
// The reader for a magic, or null.
VekImageReader VekImage_readerForMagic(const char* magic);
