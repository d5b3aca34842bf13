// Integer and symbol-ID coders of JBIG2 segments: every integer of a symbol dictionary or text region
// is coded either with a Huffman table (T.88 Annex B) or with the arithmetic IAx procedure (Annex A);
// symbol IDs with IAID or a table of their own code lengths.
#pragma once

#include <cstdint>

#include "jbig2/huffman_table.h"

struct VekState;
struct Jb2BitFile;
struct MqEncoder;
struct MqDecoder;

struct Jb2IntEncoder {
  uint8_t mq;
  Jb2HuffTable hufftable;  // copy over the encoder's own lines
  Jb2HuffLine* lowerLine;
  Jb2HuffLine* upperLine;
  Jb2HuffLine* oobLine;
  int32_t lowerIndex, upperIndex, oobIndex;
  int32_t normalLines;
  int32_t lowestValue;
  int64_t highestValue;
  Jb2BitFile* bits;  // null for an encoder that only counts
  MqEncoder* mqEncoder;
  uint8_t* contexts;  // 512 IAx context bytes, the caller's
  VekState* state;
};

int eiNewEncoder(const Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, Jb2IntEncoder** out);
int eiNewEncoderMQ(MqEncoder* encoder, uint8_t* contexts, VekState* state, Jb2IntEncoder** out);
int eiNewEncoderEither(int huffman, const Jb2HuffTable* table, Jb2BitFile* bits, MqEncoder* encoder,
                       uint8_t* contexts, VekState* state, Jb2IntEncoder** out);
int eiEncode(Jb2IntEncoder* encoder, int32_t value, int oob);
// Adds one to counts[line] for the line that would code the value; counts has one entry per line.
int eiCount(Jb2IntEncoder* encoder, int32_t value, int oob, int32_t* counts);
void eiFreeEncoder(Jb2IntEncoder* encoder);

struct DiDecoder {
  uint8_t mq;
  Jb2HuffTable* table;
  const Jb2HuffLine* lowerLine;
  const Jb2HuffLine* upperLine;
  const Jb2HuffLine* oobLine;
  int32_t normalLines;
  Jb2BitFile* bits;
  MqDecoder* mqDecoder;
  uint8_t* contexts;  // 512 bytes, the caller's
  VekState* state;
};

// The table must be compiled with pointers to its lines as values (the standard tables are).
int diNewDecoder(Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, DiDecoder** out);
int diNewDecoderMQ(MqDecoder* decoder, uint8_t* contexts, VekState* state, DiDecoder** out);
int diNewDecoderEither(int huffman, Jb2HuffTable* table, Jb2BitFile* bits, MqDecoder* decoder, uint8_t* contexts,
                       VekState* state, DiDecoder** out);
int diDecode(DiDecoder* decoder, uint8_t* oob, int32_t* value);
void diFreeDecoder(DiDecoder* decoder);

// Ceiling of log2 n; 0 for 0 and 1. A negative n is a consistency failure (returns 0 and reports).
int32_t ceillog2(int32_t n);

struct SymCoder {
  uint8_t mq;
  VekState* state;
  void** symbols;  // decoder: private copy of the symbol pointers
  MqDecoder* mqDecoder;
  MqEncoder* mqEncoder;
  int32_t count;
  int32_t codeLength;
  uint8_t* contexts;  // 2^(codeLength + 1) bytes
  Jb2HuffTable table;  // Huffman: one line per symbol, range low = symbol index
  Jb2BitFile* bits;
};

int symDecoderArith(void* const* symbols, int32_t count, MqDecoder* decoder, VekState* state, SymCoder** out);
int symDecoderHuffman(void* const* symbols, int32_t count, Jb2BitFile* bits, const int32_t* codeLengths,
                      VekState* state, SymCoder** out);
// *symbol is null for an ID beyond the symbols (the caller reports "bad symbol ID").
int symDecode(SymCoder* decoder, void** symbol);
void symDecoderFree(SymCoder* decoder);
int symEncoderArith(int32_t count, MqEncoder* encoder, VekState* state, SymCoder** out);
int symEncoderHuffman(int32_t count, Jb2BitFile* bits, const int32_t* codeLengths, VekState* state, SymCoder** out);
int symEncode(SymCoder* encoder, int32_t id);
void symEncoderFree(SymCoder* encoder);
