// Huffman table design for the encoders: counting the values a segment will code per line of its
// candidate tables, code lengths from those counts, the cheapest standard table or a custom one
// fitted to the counts, and the tables segment (type 53) that carries a custom table.
#pragma once

#include <cstdint>

#include "jbig2/huffman_table.h"

struct VekState;
struct Jb2File;
struct Jb2Segment;
struct Jb2IntEncoder;

// A custom table costs the bits it codes plus this per line and this on top.
constexpr int64_t kJhtCustomBitsPerLine = 8;
constexpr int64_t kJhtCustomBitsFixed = 160;

// Per candidate table: code-length and zeroed count arrays of one entry per line, and an integer
// encoder without a bit file for eiCount. On failure everything is freed.
int jhtAllocTableInfo(const Jb2HuffTable* const* tables, int32_t** lengths, int32_t** counts,
                      Jb2IntEncoder** encoders, int32_t n, VekState* state);
void jhtFreeTableInfo(int32_t** lengths, int32_t** counts, Jb2IntEncoder** encoders, int32_t n, VekState* state);

// Huffman code lengths for n lines; lines counted below 1 get 0, a single used line 1.
int jhtGetCodeLengths(const int32_t* counts, int32_t* lengths, int32_t n, VekState* state);
// Bits with the table's own prefixes and with prefixes fitted to the counts (written to lengths).
int jhtCountBits(const Jb2HuffTable* table, const int32_t* counts, int32_t* lengths, int64_t* standardCost,
                 int64_t* customCost, VekState* state);
// The candidate of fewest standard bits (the first on a tie), or, when allowed, a fitted copy that
// is strictly cheaper with the custom table charges. With *custom set, *table is a new table the
// caller frees with jhtFreeTable; otherwise it is the candidate itself.
int jhtDecideTable(const Jb2HuffTable* const* tables, int32_t* const* counts, int32_t* const* lengths,
                   const int64_t* standardCosts, const int64_t* customCosts, int* custom, const Jb2HuffTable** table,
                   int32_t n, int allowCustom, VekState* state);

// Gives the lines the fitted prefix lengths (computed from the counts when lengths is null), drops
// the lookup and assigns the canonical codes.
int jhtTuneTable(Jb2HuffTable* table, const int32_t* counts, const int32_t* lengths, VekState* state);
// jhtTuneTable, then the lookup with each line's address as its value.
int jhtTuneNumericTable(Jb2HuffTable* table, const int32_t* counts, const int32_t* lengths, VekState* state);
// A tuned copy of a standard table on the heap, which the caller owns.
int jhtTuneStandardTable(const Jb2HuffTable* standard, const int32_t* counts, const int32_t* lengths,
                         VekState* state, Jb2HuffTable** out);

// Writes the table in the segment's area as a tables segment; the caller sets the page association.
int jb2EncodeHuffTable(Jb2File* file, Jb2Segment* segment);
// Writes each non-null table as a tables segment with the user's page association and appends its
// number to the user's referred-to list.
int jb2EncodeCustomTables(Jb2File* file, Jb2Segment* user, Jb2HuffTable* const* tables, int32_t n);
