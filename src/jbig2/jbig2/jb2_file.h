// Jb2File, the context one JBIG2 coding run shares across its segments: the next segment number, the
// sinks segment headers and data go to, and the coding defaults.
#pragma once

#include <cstdint>

struct VekState;
struct Jb2DataSink;

// Coding defaults, one byte each except the last word.
struct Jb2CodingParams {
  uint8_t symDictMQ;            // symbol dictionaries arithmetically coded (else Huffman)
  uint8_t symDictCustomTables;  // symbol dictionaries may use custom Huffman tables
  uint8_t symDictFirstTables;   // take the first standard tables without choosing
  uint8_t symDictTemplate;
  int8_t symDictATX[4];
  int8_t symDictATY[4];
  uint8_t symDictTPGDON;  // must stay 0
  uint8_t textRegionMQ;
  uint8_t textRegionCustomTables;
  uint8_t textRegionFirstTables;
  uint8_t textRegionRefuseOrder;  // refuse to keep the caller's instance order
  uint8_t textRegionNeverTransposed;
  uint8_t reserved[6];
  uint32_t reservedWord;
};

struct Jb2File {
  uint32_t nextSegmentNumber;
  Jb2DataSink* headerSink;  // null when only decoding
  Jb2DataSink* dataSink;    // the header sink again for a sequential file
  VekState* state;
  Jb2CodingParams params;
};

int jb2CreateFile(Jb2DataSink* headerSink, Jb2DataSink* dataSink, VekState* state, Jb2File** out);
void jb2CloseFile(Jb2File* file);
uint32_t jb2NextSegmentNumber(Jb2File* file);
Jb2DataSink* jb2GetHeaderSink(Jb2File* file);
Jb2DataSink* jb2GetDataSink(Jb2File* file);
VekState* jb2GetState(Jb2File* file);
Jb2CodingParams* jb2GetFileDefaults(Jb2File* file);
void jb2SetFileDefaults(Jb2File* file, const Jb2CodingParams* params);
