#include "jbig2/huffman_table_design.h"

#include <algorithm>
#include <cstring>

#include "err/vek_state.h"
#include "jbig2/bit_file.h"
#include "jbig2/data_sink.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_file.h"
#include "jbig2/segment.h"
#include "jbig2/segment_writer.h"

namespace {

// A node of the code-length tree; `next` links the list of nodes still to be merged.
struct JhtNode {
  JhtNode* left;
  JhtNode* right;
  int64_t weight;
  int32_t key;  // a leaf's line index; an inner node's smallest key below it
  int32_t depth;
  JhtNode* next;
};

int32_t SpecialLineCount(const Jb2HuffTable& table) {
  return table.lower_valid + table.upper_valid + table.oob_valid;
}

// Room for one entry per line, at least one.
size_t LineSlots(const Jb2HuffTable& table) { return size_t(table.lineCount > 0 ? table.lineCount : 1); }

int32_t BitLength(uint32_t value) {
  int32_t bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

}  // namespace

int jhtAllocTableInfo(const Jb2HuffTable* const* tables, int32_t** lengths, int32_t** counts,
                      Jb2IntEncoder** encoders, int32_t n, VekState* state) {
  static const char* const kName = "jhtAllocTableInfo()";
  for (int32_t i = 0; i < n; ++i) lengths[i] = counts[i] = nullptr, encoders[i] = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    const size_t lines = LineSlots(*tables[i]);
    lengths[i] = static_cast<int32_t*>(vekCalloc(state, lines, sizeof(int32_t)));
    counts[i] = static_cast<int32_t*>(vekCalloc(state, lines, sizeof(int32_t)));
    int code = lengths[i] && counts[i] ? eiNewEncoder(tables[i], nullptr, state, &encoders[i]) : VEK_ERR_NOMEM;
    if (code) {
      jhtFreeTableInfo(lengths, counts, encoders, n, state);
      return VEK_REPORT(state, kName, code);
    }
  }
  return VEK_OK;
}

void jhtFreeTableInfo(int32_t** lengths, int32_t** counts, Jb2IntEncoder** encoders, int32_t n, VekState* state) {
  for (int32_t i = 0; i < n; ++i) {
    vekFree(state, lengths[i]);
    vekFree(state, counts[i]);
    eiFreeEncoder(encoders[i]);
    lengths[i] = counts[i] = nullptr;
    encoders[i] = nullptr;
  }
}

int jhtGetCodeLengths(const int32_t* counts, int32_t* lengths, int32_t n, VekState* state) {
  static const char* const kName = "jhtGetCodeLengths()";
  if (n <= 0) return VEK_OK;
  auto* nodes = static_cast<JhtNode*>(vekCalloc(state, size_t(n) * 2, sizeof(JhtNode)));
  if (!nodes) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  int32_t leaves = 0;
  for (int32_t i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (counts[i] >= 1) nodes[leaves++] = JhtNode{nullptr, nullptr, counts[i], i, 0, nullptr};
  }
  if (leaves == 0) {
    vekFree(state, nodes);
    return VEK_OK;
  }
  // By weight, equal weights by line index (the keys are distinct).
  std::sort(nodes, nodes + leaves, [](const JhtNode& a, const JhtNode& b) {
    return a.weight != b.weight ? a.weight < b.weight : a.key < b.key;
  });
  for (int32_t i = 0; i + 1 < leaves; ++i) nodes[i].next = &nodes[i + 1];
  JhtNode* head = &nodes[0];
  JhtNode* lastInserted = nullptr;
  int32_t used = leaves;
  while (head && head->next) {
    JhtNode* a = head;
    JhtNode* b = head->next;
    head = b->next;
    JhtNode* inner = &nodes[used++];
    *inner = JhtNode{a, b, a->weight + b->weight, std::min(a->key, b->key), 0, nullptr};
    // Sums never decrease: the scan starts after the node inserted last, unless that one was taken off.
    JhtNode* previous = nullptr;
    JhtNode* current = head;
    if (lastInserted && lastInserted != a && lastInserted != b) {
      previous = lastInserted;
      current = lastInserted->next;
    }
    while (current && !(current->weight > inner->weight ||
                        (current->weight == inner->weight && current->key > inner->key))) {
      previous = current;
      current = current->next;
    }
    inner->next = current;
    if (previous)
      previous->next = inner;
    else
      head = inner;
    lastInserted = inner;
  }
  // Parents come after their children in the array: walking it backwards sets every depth from the root.
  int code = VEK_OK;
  for (int32_t i = used - 1; i >= leaves && !code; --i) {
    JhtNode* h = &nodes[i];
    if (!h->left || !h->right) {
      code = vekAssertFailed(state, __FILE__, kName, __LINE__, "h != (htree *)NULL");
      break;
    }
    h->left->depth = h->right->depth = h->depth + 1;
  }
  for (int32_t i = 0; i < leaves && !code; ++i) lengths[nodes[i].key] = nodes[i].depth ? nodes[i].depth : 1;
  vekFree(state, nodes);
  return code;
}

int jhtCountBits(const Jb2HuffTable* table, const int32_t* counts, int32_t* lengths, int64_t* standardCost,
                 int64_t* customCost, VekState* state) {
  int code = jhtGetCodeLengths(counts, lengths, table->lineCount, state);
  if (code) return VEK_REPORT(state, "jhtCountBits()", code);
  int64_t standard = 0, custom = 0;
  for (int32_t i = 0; i < table->lineCount; ++i) {
    const Jb2HuffLine& line = table->lines[i];
    standard += int64_t(counts[i]) * (line.prefixLength + line.rangeLength);
    custom += int64_t(counts[i]) * (lengths[i] + line.rangeLength);
  }
  *standardCost = standard;
  *customCost = custom;
  return VEK_OK;
}

int jhtDecideTable(const Jb2HuffTable* const* tables, int32_t* const* counts, int32_t* const* lengths,
                   const int64_t* standardCosts, const int64_t* customCosts, int* custom, const Jb2HuffTable** table,
                   int32_t n, int allowCustom, VekState* state) {
  *custom = 0;
  *table = nullptr;
  if (n <= 0) return VEK_OK;
  int32_t best = 0;
  for (int32_t j = 1; j < n; ++j)
    if (standardCosts[j] < standardCosts[best]) best = j;
  int64_t bestCost = standardCosts[best];
  bool fitted = false;
  if (allowCustom) {
    for (int32_t j = 0; j < n; ++j) {
      int64_t cost = customCosts[j] + kJhtCustomBitsPerLine * tables[j]->lineCount + kJhtCustomBitsFixed;
      if (cost < bestCost) {
        bestCost = cost;
        best = j;
        fitted = true;
      }
    }
  }
  if (!fitted) {
    *table = tables[best];
    return VEK_OK;
  }
  Jb2HuffTable* tuned = nullptr;
  int code = jhtTuneStandardTable(tables[best], counts[best], lengths[best], state, &tuned);
  if (code) return VEK_REPORT(state, "jhtDecideTable()", code);
  *custom = 1;
  *table = tuned;
  return VEK_OK;
}

int jhtTuneTable(Jb2HuffTable* table, const int32_t* counts, const int32_t* lengths, VekState* state) {
  static const char* const kName = "jhtTuneTable()";
  int32_t* computed = nullptr;
  if (!lengths) {
    computed = static_cast<int32_t*>(vekCalloc(state, LineSlots(*table), sizeof(int32_t)));
    if (!computed) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    int code = jhtGetCodeLengths(counts, computed, table->lineCount, state);
    if (code) {
      vekFree(state, computed);
      return VEK_REPORT(state, kName, code);
    }
    lengths = computed;
  }
  int code = VEK_OK;
  for (int32_t i = 0; i < table->lineCount && !code; ++i) {
    if (lengths[i] < 0 || lengths[i] > 31) code = VEK_ERR_PARAM;  // no canonical code of that length
    else table->lines[i].prefixLength = uint8_t(lengths[i]);
  }
  vekFree(state, computed);
  jhtFreeLookup(table, state);
  if (!code) code = jhtSetCodes(table, state);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int jhtTuneNumericTable(Jb2HuffTable* table, const int32_t* counts, const int32_t* lengths, VekState* state) {
  static const char* const kName = "jhtTuneNumericTable()";
  int code = jhtTuneTable(table, counts, lengths, state);
  if (code) return VEK_REPORT(state, kName, code);
  auto* values = static_cast<void**>(vekMalloc(state, sizeof(void*) * LineSlots(*table)));
  if (!values) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  for (int32_t i = 0; i < table->lineCount; ++i) values[i] = &table->lines[i];
  code = jhtCompile(table, values, state);
  vekFree(state, values);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int jhtTuneStandardTable(const Jb2HuffTable* standard, const int32_t* counts, const int32_t* lengths,
                         VekState* state, Jb2HuffTable** out) {
  static const char* const kName = "jhtTuneStandardTable()";
  *out = nullptr;
  auto* copy = static_cast<Jb2HuffTable*>(vekMalloc(state, sizeof(Jb2HuffTable)));
  if (!copy) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  *copy = *standard;
  copy->lookup = nullptr;
  copy->compiled = 0;
  copy->lines = static_cast<Jb2HuffLine*>(vekMalloc(state, LineSlots(*standard) * sizeof(Jb2HuffLine)));
  if (!copy->lines) {
    vekFree(state, copy);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  std::memcpy(copy->lines, standard->lines, size_t(standard->lineCount) * sizeof(Jb2HuffLine));
  int code = jhtTuneNumericTable(copy, counts, lengths, state);
  if (code) {
    jhtFreeTable(copy, state);
    return VEK_REPORT(state, kName, code);
  }
  *out = copy;
  return VEK_OK;
}

namespace {

// The data of a tables segment (T.88 B.2).
int WriteTableData(const Jb2HuffTable& table, Jb2DataSink* sink, VekState* state) {
  static const char* const kName = "jb2EncodeHuffTable()";
  const int32_t ordinary = table.lineCount - SpecialLineCount(table);
  if (ordinary < 0) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  uint32_t largestPrefix = 0, largestRange = 0;
  for (int32_t i = 0; i < table.lineCount; ++i)
    largestPrefix = std::max<uint32_t>(largestPrefix, table.lines[i].prefixLength);
  for (int32_t i = 0; i < ordinary; ++i) largestRange = std::max<uint32_t>(largestRange, table.lines[i].rangeLength);
  const int prefixBits = std::max(1, BitLength(largestPrefix)), rangeBits = std::max(1, BitLength(largestRange));
  const uint8_t flags = uint8_t((table.oob_valid ? 1 : 0) | (prefixBits - 1) << 1 | (rangeBits - 1) << 4);
  uint32_t low = 0, high = 0;
  if (ordinary > 0) {
    low = uint32_t(table.lines[0].rangeLow);
    const Jb2HuffLine& last = table.lines[ordinary - 1];
    high = uint32_t(int64_t(last.rangeLow) + (int64_t(1) << last.rangeLength));
  }
  int code = dsPutc(sink, flags);
  if (!code) code = dsPutBE(sink, low, 4);
  if (!code) code = dsPutBE(sink, high, 4);
  if (code) return VEK_REPORT(state, kName, code);
  Jb2BitFile* bits = nullptr;
  if ((code = jbfOpenFromDataSink(sink, &bits))) return VEK_REPORT(state, kName, code);
  for (int32_t i = 0; i < ordinary && !code; ++i) {
    code = jbfWriteBits(bits, table.lines[i].prefixLength, prefixBits);
    if (!code) code = jbfWriteBits(bits, table.lines[i].rangeLength, rangeBits);
  }
  int32_t special = ordinary;
  const uint8_t lowerPrefix = table.lower_valid ? table.lines[special++].prefixLength : 0;
  const uint8_t upperPrefix = table.upper_valid ? table.lines[special++].prefixLength : 0;
  if (!code) code = jbfWriteBits(bits, lowerPrefix, prefixBits);
  if (!code) code = jbfWriteBits(bits, upperPrefix, prefixBits);
  if (!code && table.oob_valid) code = jbfWriteBits(bits, table.lines[special].prefixLength, prefixBits);
  // jbig2dec refuses a table whose last field ends exactly at the end of the data: a padding byte
  // then follows.
  const int64_t fieldBits = int64_t(ordinary) * (prefixBits + rangeBits) + (table.oob_valid ? 3 : 2) * prefixBits;
  if (!code && fieldBits % 8 == 0) code = jbfWriteBits(bits, 0, 8);
  int closed = jbfCloseFromDataSink(bits);
  if (!code) code = closed;
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

}  // namespace

int jb2EncodeHuffTable(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2EncodeHuffTable()";
  segment->referredCount = 0;
  const Jb2HuffTable table = segment->area.table;
  return jb2WriteSegmentReferring(file, segment, JB2_TABLES, 1, kName, [&](Jb2DataSink* sink) {
    return WriteTableData(table, sink, jb2GetState(file));
  });
}

int jb2EncodeCustomTables(Jb2File* file, Jb2Segment* user, Jb2HuffTable* const* tables, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (!tables[i]) continue;
    Jb2Segment tableSegment{};
    tableSegment.pageAssociation = user->pageAssociation;
    tableSegment.area.table = *tables[i];
    Jb2Segment* written[1] = {&tableSegment};
    int code = jb2EncodeHuffTable(file, &tableSegment);
    if (!code) code = jb2AddReferencedSegments(file, user, written, 1);
    if (code) return VEK_REPORT(jb2GetState(file), "jb2EncodeCustomTables()", code);
  }
  return VEK_OK;
}
