// JBIG2 Huffman tables: lines of (prefix, range), canonical prefix codes and a prefix reader, and the
// fifteen standard tables of ITU-T T.88 Annex B.
#pragma once

#include <cstdint>

struct VekState;
struct Jb2BitFile;

struct Jb2HuffLine {
  uint32_t code;         // prefix code, right-aligned
  int32_t rangeLow;
  uint8_t prefixLength;  // 0: the line has no code
  uint8_t rangeLength;   // offset bits; 32 for the lower and upper range lines
};

// Lines: the normal lines in increasing value order, then the lower-range, upper-range and OOB lines,
// each present as its flag says.
struct Jb2HuffTable {
  uint8_t lower_valid;
  uint8_t upper_valid;
  uint8_t oob_valid;
  int32_t lineCount;
  Jb2HuffLine* lines;
  int32_t shortestPrefix;  // 31 when no line has a code
  uint8_t compiled;
  uint32_t firstCode[32];
  int64_t lastCode[32];    // firstCode - 1 when no line has that length
  void** lookup;           // one value per coded line, by length, then by code
  void** lookupStarts[32];
};

// Canonical codes from the prefix lengths; 2 when the lengths cannot be coded.
int jhtSetCodes(Jb2HuffTable* table, VekState* state);
// Builds the lookup with values[i] for line i (nothing when already built); 1 without memory.
int jhtCompile(Jb2HuffTable* table, void* const* values, VekState* state);
// Reads one prefix and gives its value; *value stays null when no code matches within 31 bits.
int jhtReadCode(Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, void** value);
void jhtFreeLookup(Jb2HuffTable* table, VekState* state);
// Frees lookup, lines and record of a table made on the heap.
void jhtFreeTable(Jb2HuffTable* table, VekState* state);

// Standard table B.n (n from 1 to 15) with codes set and a lookup whose values point to the lines;
// null for other n. Built once, read-only afterwards.
const Jb2HuffTable* jhtStandardTable(int n);
// B.13 with value 1 coded 00 and a lower-range line, for text regions whose strips go down.
const Jb2HuffTable* jhtTableDTSigned();
