// The standard Huffman tables B.1 to B.15 of ITU-T T.88 Annex B, and the signed strip-delta table.
#include <mutex>

#include "jbig2/huffman_table.h"

namespace {

struct Row {
  int32_t low;     // first value of the line (for the lower-range line: the value below the lowest)
  uint8_t prefix;  // prefix length
  uint8_t range;   // range length
};

struct StandardTable {
  uint8_t lower, upper, oob;  // the last rows are the special lines, in this order
  int count;
  Row rows[22];
};

// Row order: normal lines by value, then lower-range, upper-range and OOB lines when present.
const StandardTable kStandardTables[16] = {
    // B.1
    {0, 1, 0, 4, {{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, {65808, 3, 32}}},
    // B.2
    {0, 1, 1, 7, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {75, 6, 32}, {0, 6, 0}}},
    // B.3
    {1, 1, 1, 9,
     {{-256, 8, 8}, {0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {-257, 8, 32}, {75, 7, 32}, {0, 6, 0}}},
    // B.4
    {0, 1, 0, 6, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {76, 5, 32}}},
    // B.5
    {1, 1, 0, 8, {{-255, 7, 8}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {-256, 7, 32}, {76, 6, 32}}},
    // B.6
    {1, 1, 0, 14,
     {{-2048, 5, 10}, {-1024, 4, 9}, {-512, 4, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5},
      {0, 2, 7}, {128, 3, 7}, {256, 3, 8}, {512, 4, 9}, {1024, 4, 10}, {-2049, 6, 32}, {2048, 6, 32}}},
    // B.7
    {1, 1, 0, 15,
     {{-1024, 4, 9}, {-512, 3, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5}, {0, 4, 5}, {32, 5, 5},
      {64, 5, 6}, {128, 4, 7}, {256, 3, 8}, {512, 3, 9}, {1024, 3, 10}, {-1025, 5, 32}, {2048, 5, 32}}},
    // B.8
    {1, 1, 1, 21,
     {{-15, 8, 3}, {-7, 9, 1}, {-5, 8, 1}, {-3, 9, 0}, {-2, 7, 0}, {-1, 4, 0}, {0, 2, 1}, {2, 5, 0}, {3, 6, 0},
      {4, 3, 4}, {20, 6, 1}, {22, 4, 4}, {38, 4, 5}, {70, 5, 6}, {134, 5, 7}, {262, 6, 7}, {390, 7, 8},
      {646, 6, 10}, {-16, 9, 32}, {1670, 9, 32}, {0, 2, 0}}},
    // B.9
    {1, 1, 1, 22,
     {{-31, 8, 4}, {-15, 9, 2}, {-11, 8, 2}, {-7, 9, 1}, {-5, 7, 1}, {-3, 4, 1}, {-1, 3, 1}, {1, 3, 1}, {3, 5, 1},
      {5, 6, 1}, {7, 3, 5}, {39, 6, 2}, {43, 4, 5}, {75, 4, 6}, {139, 5, 7}, {267, 5, 8}, {523, 6, 8},
      {779, 7, 9}, {1291, 6, 11}, {-32, 9, 32}, {3339, 9, 32}, {0, 2, 0}}},
    // B.10
    {1, 1, 1, 21,
     {{-21, 7, 4}, {-5, 8, 0}, {-4, 7, 0}, {-3, 5, 0}, {-2, 2, 2}, {2, 5, 0}, {3, 6, 0}, {4, 7, 0}, {5, 8, 0},
      {6, 2, 6}, {70, 5, 5}, {102, 6, 5}, {134, 6, 6}, {198, 6, 7}, {326, 6, 8}, {582, 6, 9}, {1094, 6, 10},
      {2118, 7, 11}, {-22, 8, 32}, {4166, 8, 32}, {0, 2, 0}}},
    // B.11
    {0, 1, 0, 13,
     {{1, 1, 0}, {2, 2, 1}, {4, 4, 0}, {5, 4, 1}, {7, 5, 1}, {9, 5, 2}, {13, 6, 2}, {17, 7, 2}, {21, 7, 3},
      {29, 7, 4}, {45, 7, 5}, {77, 7, 6}, {141, 7, 32}}},
    // B.12
    {0, 1, 0, 13,
     {{1, 1, 0}, {2, 2, 0}, {3, 3, 1}, {5, 5, 0}, {6, 5, 1}, {8, 6, 1}, {10, 7, 0}, {11, 7, 1}, {13, 7, 2},
      {17, 7, 3}, {25, 7, 4}, {41, 8, 5}, {73, 8, 32}}},
    // B.13
    {0, 1, 0, 13,
     {{1, 1, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1}, {17, 6, 2}, {21, 6, 3},
      {29, 6, 4}, {45, 6, 5}, {77, 7, 6}, {141, 7, 32}}},
    // B.14
    {0, 0, 0, 5, {{-2, 3, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 3, 0}}},
    // B.15
    {1, 1, 0, 13,
     {{-24, 7, 4}, {-8, 6, 2}, {-4, 5, 1}, {-2, 4, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 4, 0}, {3, 5, 1},
      {5, 6, 2}, {9, 7, 4}, {-25, 7, 32}, {25, 7, 32}}},
    // B.13 signed: 1 gets 00, values of 0 and below take a lower-range line
    {1, 1, 0, 14,
     {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1}, {17, 6, 2}, {21, 6, 3},
      {29, 6, 4}, {45, 6, 5}, {77, 7, 6}, {0, 2, 32}, {141, 7, 32}}},
};

Jb2HuffLine g_lines[16][22];
Jb2HuffTable g_tables[16];
void* g_values[16][22];
void* g_lookups[16][22];
std::once_flag g_built;

void BuildStandardTables() {
  for (int t = 0; t < 16; ++t) {
    const StandardTable& rows = kStandardTables[t];
    Jb2HuffTable& table = g_tables[t];
    table.lower_valid = rows.lower;
    table.upper_valid = rows.upper;
    table.oob_valid = rows.oob;
    table.lineCount = rows.count;
    table.lines = g_lines[t];
    for (int i = 0; i < rows.count; ++i) {
      g_lines[t][i] = Jb2HuffLine{0, rows.rows[i].low, rows.rows[i].prefix, rows.rows[i].range};
      g_values[t][i] = &g_lines[t][i];
    }
    jhtSetCodes(&table, nullptr);
    // The lookup lives in static storage, so building it allocates nothing.
    int32_t count[32] = {};
    for (int i = 0; i < rows.count; ++i) ++count[g_lines[t][i].prefixLength];
    void** start = g_lookups[t];
    for (int length = 1; length < 32; ++length) {
      table.lookupStarts[length] = start;
      start += count[length];
    }
    for (int i = 0; i < rows.count; ++i) {
      const Jb2HuffLine& line = g_lines[t][i];
      table.lookupStarts[line.prefixLength][line.code - table.firstCode[line.prefixLength]] = g_values[t][i];
    }
    table.lookup = g_lookups[t];
    table.compiled = 1;
  }
}

}  // namespace

const Jb2HuffTable* jhtStandardTable(int n) {
  if (n < 1 || n > 15) return nullptr;
  std::call_once(g_built, BuildStandardTables);
  return &g_tables[n - 1];
}

const Jb2HuffTable* jhtTableDTSigned() {
  std::call_once(g_built, BuildStandardTables);
  return &g_tables[15];
}
