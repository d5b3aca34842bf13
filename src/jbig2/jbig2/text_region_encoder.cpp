#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "err/vek_state.h"
#include "jbig2/bit_file.h"
#include "jbig2/data_sink.h"
#include "jbig2/huffman_table_design.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/jb2_symbols.h"
#include "jbig2/mq_coder.h"
#include "jbig2/segment.h"
#include "jbig2/segment_writer.h"

namespace {

constexpr int kBottomLeft = 0;
constexpr int kTopLeft = 1;

inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Placement {
  const Jb2Instance* instance;
  int32_t index;  // position in the caller's array
  int64_t s, t, size;
};

struct Decisions {
  bool transposed = false;
  int refCorner = kBottomLeft;
  int logStrips = 0;
  int32_t dsOffset = 0;
  int64_t initialStrip = 0;
};

Placement Place(const Jb2Instance* instance, int32_t index, const Decisions& d) {
  const Jb2Symbol* symbol = instance->symbol;
  if (d.transposed) return {instance, index, instance->top, instance->left, symbol->height};
  int64_t t = d.refCorner == kTopLeft ? instance->top : int64_t(instance->top) + symbol->height - 1;
  return {instance, index, instance->left, t, symbol->width};
}

int jb2CostIDS(int64_t d) { return d < -4 ? 12 : d < 0 ? 8 : d < 4 ? 4 : d < 128 ? 8 : 12; }
int jb2CostDT(int64_t d) { return d == 1 ? 1 : d <= 4 ? 3 : d <= 8 ? 5 : 8; }
int jb2CostDFS(int64_t d) { return d >= -32 && d <= 32 ? 8 : 12; }

// Transposed when the busiest row of bottom edges holds fewer instances than the busiest column of
// left edges.
bool decideTransposed(const std::vector<Placement>& bottomLeft, const Jb2RegionInfo& region) {
  std::map<int64_t, int32_t> columns, rows;
  int32_t maxColumn = 0, maxRow = 0;
  for (const Placement& p : bottomLeft) {
    if (p.s >= 0 && p.s < int64_t(region.width)) maxColumn = std::max(maxColumn, ++columns[p.s]);
    if (p.t >= 0 && p.t < int64_t(region.height)) maxRow = std::max(maxRow, ++rows[p.t]);
  }
  return maxRow < maxColumn;
}

// Strip size, S offset and initial strip, by the estimated bits of strip sizes 1, 2, 4 and 8.
void decideStrips(std::vector<Placement> items, bool keepOrder, Decisions* d) {
  int64_t minT = 0;
  for (const Placement& p : items) minT = std::min(minT, p.t);
  if (!keepOrder)
    std::sort(items.begin(), items.end(), [](const Placement& a, const Placement& b) {
      int64_t ba = FloorDiv(a.t, 8), bb = FloorDiv(b.t, 8);
      if (ba != bb) return ba < bb;
      if (a.s != b.s) return a.s < b.s;
      return a.size < b.size;
    });
  int32_t gapCounts[32] = {};  // gaps -17 .. 14
  bool anyGap = false;
  for (size_t i = 1; i < items.size(); ++i) {
    if (FloorDiv(items[i].t, 8) != FloorDiv(items[i - 1].t, 8)) continue;
    int64_t gap = items[i].s - items[i - 1].s - items[i - 1].size;
    if (gap >= -17 && gap <= 14) {
      ++gapCounts[gap + 17];
      anyGap = true;
    }
  }
  int best = 0;
  for (int g = 1; g < 32; ++g)
    if (gapCounts[g] > gapCounts[best]) best = g;
  d->dsOffset = anyGap ? best - 17 + 1 : -16;
  if (keepOrder) {
    d->logStrips = 0;
    d->initialStrip = minT - 1;
    return;
  }
  int64_t cost[4] = {};
  int64_t previousStrip[4], previousFirstS[4] = {};
  for (int l = 0; l < 4; ++l) previousStrip[l] = FloorDiv(minT, int64_t(1) << l);
  size_t begin = 0;
  while (begin < items.size()) {
    size_t end = begin;
    int64_t band = FloorDiv(items[begin].t, 8);
    while (end < items.size() && FloorDiv(items[end].t, 8) == band) ++end;
    for (int l = 0; l < 4; ++l) {
      const int strips = 8 >> l;
      bool used[8] = {};
      int64_t firstS[8] = {}, lastEnd[8] = {};
      for (size_t i = begin; i < end; ++i) {
        const Placement& p = items[i];
        int strip = int(FloorDiv(p.t - band * 8, int64_t(1) << l));
        cost[l] += l;
        if (!used[strip]) {
          used[strip] = true;
          firstS[strip] = p.s;
        } else {
          cost[l] += jb2CostIDS(p.s - lastEnd[strip] - d->dsOffset);
        }
        lastEnd[strip] = p.s + p.size - 1;
      }
      for (int strip = 0; strip < strips; ++strip) {
        if (!used[strip]) continue;
        int64_t index = band * strips + strip;
        cost[l] += jb2CostDT(index - previousStrip[l]) + jb2CostDFS(firstS[strip] - previousFirstS[l]) + 2;
        previousStrip[l] = index;
        previousFirstS[l] = firstS[strip];
      }
    }
    begin = end;
  }
  int bestL = 0;
  for (int l = 1; l < 4; ++l)
    if (cost[l] < cost[bestL]) bestL = l;
  d->logStrips = bestL;
  d->initialStrip = FloorDiv(minT, int64_t(1) << bestL) - 1;
}

void sortInstances(std::vector<Placement>* items, const Decisions& d) {
  const int64_t strip = int64_t(1) << d.logStrips;
  // Not transposed: bottom row band, then left x; transposed: left x band, then top y (t and s of
  // the placement in both cases); ties by the caller's order.
  std::stable_sort(items->begin(), items->end(), [strip](const Placement& a, const Placement& b) {
    int64_t ba = FloorDiv(a.t, strip), bb = FloorDiv(b.t, strip);
    if (ba != bb) return ba < bb;
    if (a.s != b.s) return a.s < b.s;
    return a.index < b.index;
  });
}

// Calls the coding steps in the region's order (T.88 6.4.5): the initial strip, then per instance
// the strip change or S step, CURT and the symbol ID, and the OOB that ends each strip.
template <class Steps>
int WalkInstances(const std::vector<Placement>& sorted, const std::vector<int32_t>& ids, const Decisions& d,
                  Steps& steps) {
  const int64_t strip = int64_t(1) << d.logStrips;
  int64_t stripT = d.initialStrip * strip, firstS = 0, expectedS = 0;
  int code = steps.DT(int32_t(-d.initialStrip));
  for (size_t i = 0; i < sorted.size() && !code; ++i) {
    const Placement& p = sorted[i];
    if (i > 0 && FloorDiv(p.t, strip) == FloorDiv(stripT, strip)) {
      code = steps.DS(int32_t(p.s - expectedS), 0);
    } else {
      if (i > 0) code = steps.DS(0, 1);
      int64_t dt = FloorDiv(p.t - stripT, strip);
      if (!code) code = steps.DT(int32_t(dt));
      if (!code) code = steps.FS(int32_t(p.s - firstS));
      stripT += dt * strip;
      firstS = p.s;
    }
    if (!code && strip > 1) code = steps.CurT(int32_t(p.t - stripT));
    if (!code) code = steps.ID(ids[size_t(p.index)]);
    expectedS = p.s + p.size - 1 + d.dsOffset;
  }
  if (!code && !sorted.empty()) code = steps.DS(0, 1);
  return code;
}

struct RegionCoders {
  uint8_t itContexts[512] = {}, dtContexts[512] = {}, dsContexts[512] = {}, fsContexts[512] = {};
  Jb2IntEncoder* it = nullptr;
  Jb2IntEncoder* dt = nullptr;
  Jb2IntEncoder* ds = nullptr;
  Jb2IntEncoder* fs = nullptr;
  SymCoder* id = nullptr;
  Jb2BitFile* bits = nullptr;  // Huffman: CURT as plain bits
  int logStrips = 0;
  ~RegionCoders() {
    for (Jb2IntEncoder* e : {it, dt, ds, fs}) eiFreeEncoder(e);
    symEncoderFree(id);
  }
  int DT(int32_t value) { return eiEncode(dt, value, 0); }
  int DS(int32_t value, int oob) { return eiEncode(ds, value, oob); }
  int FS(int32_t value) { return eiEncode(fs, value, 0); }
  int CurT(int32_t value) { return bits ? jbfWriteBits(bits, uint32_t(value), logStrips) : eiEncode(it, value, 0); }
  int ID(int32_t value) { return symEncode(id, value); }
};

// The DT, DS and FS tables of a Huffman region: standard or custom (owned) per field.
struct RegionTables {
  const Jb2HuffTable* dt = nullptr;
  const Jb2HuffTable* ds = nullptr;
  const Jb2HuffTable* fs = nullptr;
  int dtSelector = 0, dsSelector = 0, fsSelector = 0;  // 3: custom
  Jb2HuffTable* customFS = nullptr;
  Jb2HuffTable* customDS = nullptr;
  Jb2HuffTable* customDT = nullptr;
  VekState* state = nullptr;
  ~RegionTables() {
    for (Jb2HuffTable* t : {customFS, customDS, customDT}) jhtFreeTable(t, state);
  }
};

// Candidates: DT B.11, B.12, B.13 and the signed table; DS B.8, B.9, B.10; FS B.6, B.7.
constexpr int kCandidates = 9, kDTFirst = 0, kDTSigned = 3, kDSFirst = 4, kFSFirst = 7;

// Counts every value the writer will code in each candidate; from the first negative DT on, DT
// values go only to the signed table.
struct CountSteps {
  Jb2IntEncoder** encoders;
  int32_t** counts;
  bool negativeDT = false;
  int Count(int first, int n, int32_t value, int oob) {
    for (int i = first; i < first + n; ++i)
      if (int code = eiCount(encoders[i], value, oob, counts[i])) return code;
    return VEK_OK;
  }
  int DT(int32_t value) {
    if (value < 0) negativeDT = true;
    return negativeDT ? Count(kDTSigned, 1, value, 0) : Count(kDTFirst, 4, value, 0);
  }
  int DS(int32_t value, int oob) { return Count(kDSFirst, 3, value, oob); }
  int FS(int32_t value) { return Count(kFSFirst, 2, value, 0); }
  int CurT(int32_t) { return VEK_OK; }
  int ID(int32_t) { return VEK_OK; }
};

int decideTables(Jb2File* file, const std::vector<Placement>& sorted, const std::vector<int32_t>& ids,
                 const Decisions& d, RegionTables* tables) {
  static const char* const kName = "decideTables";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  tables->state = state;
  const Jb2HuffTable* candidates[kCandidates] = {jhtStandardTable(11), jhtStandardTable(12), jhtStandardTable(13),
                                                 jhtTableDTSigned(),   jhtStandardTable(8),  jhtStandardTable(9),
                                                 jhtStandardTable(10), jhtStandardTable(6),  jhtStandardTable(7)};
  int32_t* lengths[kCandidates];
  int32_t* counts[kCandidates];
  Jb2IntEncoder* encoders[kCandidates];
  int code = jhtAllocTableInfo(candidates, lengths, counts, encoders, kCandidates, state);
  if (code) return VEK_REPORT(state, kName, code);
  CountSteps steps{encoders, counts};
  code = WalkInstances(sorted, ids, d, steps);
  int64_t standard[kCandidates] = {}, custom[kCandidates] = {};
  for (int i = 0; i < kCandidates && !code; ++i)
    code = jhtCountBits(candidates[i], counts[i], lengths[i], &standard[i], &custom[i], state);
  if (!code && params.textRegionFirstTables) {
    if (steps.negativeDT) code = VEK_ERR_PARAM;
    tables->dt = candidates[kDTFirst];
    tables->ds = candidates[kDSFirst];
    tables->fs = candidates[kFSFirst];
  } else if (!code) {
    struct Field {
      int first, n;
      const Jb2HuffTable** table;
      int* selector;
      Jb2HuffTable** owned;
    };
    const Field fields[3] = {{kDTFirst, 3, &tables->dt, &tables->dtSelector, &tables->customDT},
                             {kDSFirst, 3, &tables->ds, &tables->dsSelector, &tables->customDS},
                             {kFSFirst, 2, &tables->fs, &tables->fsSelector, &tables->customFS}};
    for (const Field& f : fields) {
      int isCustom = 0;
      if (f.first == kDTFirst && steps.negativeDT) {
        // Strips that go up need the signed table, always fitted to the counts.
        code = jhtTuneStandardTable(candidates[kDTSigned], counts[kDTSigned], lengths[kDTSigned], state, f.owned);
        *f.table = *f.owned;
        isCustom = 1;
      } else {
        code = jhtDecideTable(candidates + f.first, counts + f.first, lengths + f.first, standard + f.first,
                              custom + f.first, &isCustom, f.table, f.n, params.textRegionCustomTables, state);
        if (!code && isCustom) *f.owned = const_cast<Jb2HuffTable*>(*f.table);
      }
      if (code) break;
      *f.selector = isCustom ? 3 : int(std::find(candidates + f.first, candidates + f.first + f.n, *f.table) -
                                       (candidates + f.first));
    }
  }
  jhtFreeTableInfo(lengths, counts, encoders, kCandidates, state);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// Code lengths of at most `limit` bits: the counts are halved until the Huffman code fits.
int LimitedCodeLengths(std::vector<int32_t> counts, int32_t* lengths, int32_t limit, VekState* state) {
  if (counts.empty()) return VEK_OK;
  for (;;) {
    int code = jhtGetCodeLengths(counts.data(), lengths, int32_t(counts.size()), state);
    if (code) return code;
    if (*std::max_element(lengths, lengths + counts.size()) <= limit) return VEK_OK;
    for (int32_t& count : counts)
      if (count > 1) count = (count + 1) / 2;
  }
}

struct RunCode {
  uint8_t code;  // 0 to 34
  uint8_t extraBits;
  uint32_t extra;
};

// The symbol code lengths as run codes (T.88 7.4.3.1.7): RUNCODE0-31 a length, RUNCODE32 repeats
// the previous one 3-6 times, RUNCODE33 and RUNCODE34 give 3-10 and 11-138 zeros.
void AppendRuns(const std::vector<int32_t>& lengths, std::vector<RunCode>* runs) {
  for (size_t i = 0; i < lengths.size();) {
    size_t j = i;
    while (j < lengths.size() && lengths[j] == lengths[i]) ++j;
    int64_t n = int64_t(j - i);
    if (lengths[i] == 0) {
      for (; n > 137; n -= 138) runs->push_back({34, 7, 127});
      if (n < 3)
        for (int64_t k = 0; k < n; ++k) runs->push_back({0, 0, 0});
      else if (n < 11)
        runs->push_back({33, 3, uint32_t(n - 3)});
      else
        runs->push_back({34, 7, uint32_t(n - 11)});
    } else {
      runs->push_back({uint8_t(lengths[i]), 0, 0});
      int64_t copies = n - 1;
      for (; copies >= 6; copies -= 6) runs->push_back({32, 2, 3});
      if (copies < 3)
        for (int64_t k = 0; k < copies; ++k) runs->push_back({uint8_t(lengths[i]), 0, 0});
      else
        runs->push_back({32, 2, uint32_t(copies - 3)});
    }
    i = j;
  }
}

// Writes the symbol-ID code table and makes the symbol-ID encoder over it.
int writeIDHuffTable(Jb2BitFile* bits, const std::vector<int32_t>& ids, int32_t symbolCount, VekState* state,
                     SymCoder** out) {
  static const char* const kName = "writeIDHuffTable";
  *out = nullptr;
  std::vector<int32_t> uses(size_t(symbolCount), 0), lengths(size_t(symbolCount), 0);
  std::vector<RunCode> runs;
  std::vector<int32_t> runCounts(35, 0), runLengths(35, 0);
  int code = VEK_OK;
  try {
    for (int32_t id : ids) ++uses[size_t(id)];
    code = LimitedCodeLengths(uses, lengths.data(), 31, state);
    if (!code) AppendRuns(lengths, &runs);
    for (const RunCode& run : runs) ++runCounts[run.code];
    if (!code) code = LimitedCodeLengths(runCounts, runLengths.data(), 15, state);
  } catch (const std::bad_alloc&) {
    code = VEK_ERR_NOMEM;
  }
  if (code) return VEK_REPORT(state, kName, code);
  Jb2HuffLine lines[35];
  for (int k = 0; k < 35; ++k) lines[k] = Jb2HuffLine{0, k, uint8_t(runLengths[size_t(k)]), 0};
  Jb2HuffTable table{};
  table.lines = lines;
  table.lineCount = 35;
  code = jhtSetCodes(&table, state);
  for (int k = 0; k < 35 && !code; ++k) code = jbfWriteBits(bits, lines[k].prefixLength, 4);
  for (size_t i = 0; i < runs.size() && !code; ++i) {
    const Jb2HuffLine& line = lines[runs[i].code];
    code = jbfWriteBits(bits, line.code, line.prefixLength);
    if (!code && runs[i].extraBits) code = jbfWriteBits(bits, runs[i].extra, runs[i].extraBits);
  }
  if (!code) code = jbfAlign(bits);
  if (!code) code = symEncoderHuffman(symbolCount, bits, lengths.data(), state, out);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int WriteRegion(Jb2File* file, Jb2Segment* segment, Jb2DataSink* sink, const std::vector<Placement>& sorted,
                const std::vector<int32_t>& ids, int32_t symbolCount, const Decisions& d, const RegionTables* tables) {
  VekState* state = jb2GetState(file);
  int code = jb2EncodeRegSegment(file, sink, &segment->region);
  uint16_t flags = uint16_t((tables ? 1 : 0) | (d.logStrips & 3) << 2 | (d.refCorner & 3) << 4 |
                            (d.transposed ? 1 : 0) << 6 | (uint16_t(d.dsOffset) & 0x1F) << 10);
  if (!code) code = dsPutc(sink, uint8_t(flags >> 8));
  if (!code) code = dsPutc(sink, uint8_t(flags));
  if (tables) {
    const uint16_t selection =
        uint16_t((tables->fsSelector & 3) | (tables->dsSelector & 3) << 2 | (tables->dtSelector & 3) << 4);
    if (!code) code = dsPutc(sink, uint8_t(selection >> 8));
    if (!code) code = dsPutc(sink, uint8_t(selection));
  }
  if (!code) code = dsPutBE(sink, uint32_t(sorted.size()), 4);
  if (code) return code;
  if (tables) {
    Jb2BitFile* bits = nullptr;
    if ((code = jbfOpenFromDataSink(sink, &bits))) return code;
    {
      RegionCoders c;
      c.bits = bits;
      c.logStrips = d.logStrips;
      code = eiNewEncoder(tables->dt, bits, state, &c.dt);
      if (!code) code = eiNewEncoder(tables->ds, bits, state, &c.ds);
      if (!code) code = eiNewEncoder(tables->fs, bits, state, &c.fs);
      if (!code) code = writeIDHuffTable(bits, ids, symbolCount, state, &c.id);
      if (!code) code = WalkInstances(sorted, ids, d, c);
    }
    int closed = jbfCloseFromDataSink(bits);
    return code ? code : closed;
  }
  MqEncoder mq{};
  dsStartMQEncoder(sink, &mq);
  {
    RegionCoders c;
    code = eiNewEncoderMQ(&mq, c.itContexts, state, &c.it);
    if (!code) code = eiNewEncoderMQ(&mq, c.dtContexts, state, &c.dt);
    if (!code) code = eiNewEncoderMQ(&mq, c.dsContexts, state, &c.ds);
    if (!code) code = eiNewEncoderMQ(&mq, c.fsContexts, state, &c.fs);
    if (!code) code = symEncoderArith(symbolCount, &mq, state, &c.id);
    if (!code) code = WalkInstances(sorted, ids, d, c);
  }
  if (!code) code = dsFinalVekEncode_MQEncoder(sink, &mq);
  return code;
}

}  // namespace

int jb2EncodeSymRegion(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* referred,
                       Jb2SortedInstancesFn callback, void* callbackData, int keepOrder) {
  static const char* const kName = "jb2EncodeSymRegion";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  if (keepOrder && params.textRegionRefuseOrder) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  if (segment->type != JB2_TEXT_REGION_IMMEDIATE && segment->type != JB2_TEXT_REGION_IMMEDIATE_LOSSLESS &&
      segment->type != JB2_TEXT_REGION_INTERMEDIATE)
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  const Jb2TextRegionToEncode& region = segment->area.encTextRegion;
  if (region.instanceCount < 0 || (region.instanceCount > 0 && !region.instances))
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);

  // Symbol IDs: the referred dictionaries' symbols in order. The class-id words are borrowed for the
  // numbering and given back before returning.
  std::vector<std::pair<Jb2Symbol*, int32_t>> saved;
  auto restore = [&]() {
    for (auto& entry : saved) entry.first->classId = entry.second;
  };
  std::vector<int32_t> ids;
  std::vector<Placement> items;
  Decisions d;
  int32_t symbolCount = 0;
  try {
    for (int32_t r = 0; r < segment->referredCount; ++r) {
      if (!referred || !referred[r]) return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
      if (referred[r]->type != JB2_SYMBOL_DICTIONARY) continue;
      const Jb2SymbolDictToEncode& dict = referred[r]->area.encSymDict;
      for (int32_t i = 0; i < dict.symbolCount; ++i) {
        saved.push_back({&dict.symbols[i], dict.symbols[i].classId});
        dict.symbols[i].classId = symbolCount++;
      }
    }
    // A symbol not in the referred dictionaries cannot be coded.
    auto inDictionaries = [&](const Jb2Symbol* symbol) {
      for (auto& entry : saved)
        if (entry.first == symbol) return true;
      return false;
    };
    ids.resize(size_t(region.instanceCount));
    for (int32_t i = 0; i < region.instanceCount; ++i) {
      const Jb2Symbol* symbol = region.instances[i].symbol;
      if (!symbol || (saved.size() < 4096 ? !inDictionaries(symbol) : false)) {
        restore();
        return VEK_REPORT_TEXT(state, kName, VEK_ERR_PARAM, "instance of a symbol outside the dictionaries");
      }
      ids[size_t(i)] = symbol->classId;
      if (ids[size_t(i)] < 0 || ids[size_t(i)] >= symbolCount) {
        restore();
        return VEK_REPORT_TEXT(state, kName, VEK_ERR_PARAM, "instance of a symbol outside the dictionaries");
      }
    }
    restore();
    // Decisions: transposition and reference corner, strips, order.
    if (keepOrder) {
      d.refCorner = kTopLeft;
    } else if (!params.textRegionNeverTransposed) {
      std::vector<Placement> bottomLeft;
      for (int32_t i = 0; i < region.instanceCount; ++i) bottomLeft.push_back(Place(&region.instances[i], i, d));
      if (decideTransposed(bottomLeft, segment->region)) {
        d.transposed = true;
        d.refCorner = kTopLeft;
      }
    }
    for (int32_t i = 0; i < region.instanceCount; ++i) items.push_back(Place(&region.instances[i], i, d));
    decideStrips(items, keepOrder, &d);
    if (!keepOrder) sortInstances(&items, d);
  } catch (const std::bad_alloc&) {
    restore();
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  if (callback) {
    std::vector<Jb2Instance*> pointers;
    for (const Placement& p : items) pointers.push_back(const_cast<Jb2Instance*>(p.instance));
    int code = callback(pointers.data(), int32_t(pointers.size()), callbackData);
    if (code) return VEK_REPORT(state, kName, code);
  }
  if (params.textRegionMQ)
    return jb2WriteSegmentReferring(file, segment, segment->type, 0, kName, [&](Jb2DataSink* sink) {
      return WriteRegion(file, segment, sink, items, ids, symbolCount, d, nullptr);
    });
  RegionTables tables;
  int code = decideTables(file, items, ids, d, &tables);
  // Custom tables in the order the decoder takes them: FS, DS, DT.
  Jb2HuffTable* custom[3] = {tables.customFS, tables.customDS, tables.customDT};
  if (!code) code = jb2EncodeCustomTables(file, segment, custom, 3);
  if (code) return VEK_REPORT(state, kName, code);
  return jb2WriteSegmentReferring(file, segment, segment->type, 0, kName, [&](Jb2DataSink* sink) {
    return WriteRegion(file, segment, sink, items, ids, symbolCount, d, &tables);
  });
}
