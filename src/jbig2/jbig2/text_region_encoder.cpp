#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "err/vek_state.h"
#include "jbig2/data_sink.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"
#include "jbig2/segment.h"
#include "jbig2/segment_writer.h"
#include "tc/tc_export.h"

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

int PutBE32(Jb2DataSink* sink, uint32_t value) {
  for (int i = 3; i >= 0; --i)
    if (int code = dsPutc(sink, uint8_t(value >> (8 * i)))) return code;
  return VEK_OK;
}

struct RegionCoders {
  uint8_t itContexts[512] = {}, dtContexts[512] = {}, dsContexts[512] = {}, fsContexts[512] = {};
  Jb2IntEncoder* it = nullptr;
  Jb2IntEncoder* dt = nullptr;
  Jb2IntEncoder* ds = nullptr;
  Jb2IntEncoder* fs = nullptr;
  SymCoder* id = nullptr;
  ~RegionCoders() {
    for (Jb2IntEncoder* e : {it, dt, ds, fs}) eiFreeEncoder(e);
    symEncoderFree(id);
  }
};

int WriteRegion(Jb2File* file, Jb2Segment* segment, Jb2DataSink* sink, const std::vector<Placement>& sorted,
                const std::vector<int32_t>& ids, int32_t symbolCount, const Decisions& d) {
  VekState* state = jb2GetState(file);
  int code = jb2EncodeRegSegment(file, sink, &segment->region);
  uint16_t flags = uint16_t((d.logStrips & 3) << 2 | (d.refCorner & 3) << 4 | (d.transposed ? 1 : 0) << 6 |
                            (uint16_t(d.dsOffset) & 0x1F) << 10);
  if (!code) code = dsPutc(sink, uint8_t(flags >> 8));
  if (!code) code = dsPutc(sink, uint8_t(flags));
  if (!code) code = PutBE32(sink, uint32_t(sorted.size()));
  if (code) return code;
  MqEncoder mq{};
  dsStartMQEncoder(sink, &mq);
  {
    RegionCoders c;
    code = eiNewEncoderMQ(&mq, c.itContexts, state, &c.it);
    if (!code) code = eiNewEncoderMQ(&mq, c.dtContexts, state, &c.dt);
    if (!code) code = eiNewEncoderMQ(&mq, c.dsContexts, state, &c.ds);
    if (!code) code = eiNewEncoderMQ(&mq, c.fsContexts, state, &c.fs);
    if (!code) code = symEncoderArith(symbolCount, &mq, state, &c.id);
    const int64_t strip = int64_t(1) << d.logStrips;
    int64_t stripT = d.initialStrip * strip, firstS = 0, expectedS = 0;
    if (!code) code = eiEncode(c.dt, int32_t(-d.initialStrip), 0);
    for (size_t i = 0; i < sorted.size() && !code; ++i) {
      const Placement& p = sorted[i];
      if (i > 0 && FloorDiv(p.t, strip) == FloorDiv(stripT, strip)) {
        code = eiEncode(c.ds, int32_t(p.s - expectedS), 0);
      } else {
        if (i > 0) code = eiEncode(c.ds, 0, 1);
        int64_t dt = FloorDiv(p.t - stripT, strip);
        if (!code) code = eiEncode(c.dt, int32_t(dt), 0);
        if (!code) code = eiEncode(c.fs, int32_t(p.s - firstS), 0);
        stripT += dt * strip;
        firstS = p.s;
      }
      if (!code && strip > 1) code = eiEncode(c.it, int32_t(p.t - stripT), 0);
      if (!code) code = symEncode(c.id, ids[size_t(p.index)]);
      expectedS = p.s + p.size - 1 + d.dsOffset;
    }
    if (!code && !sorted.empty()) code = eiEncode(c.ds, 0, 1);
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
  if (!params.textRegionMQ) return VEK_REPORT_TEXT(state, kName, VEK_ERR_NOT_IMPLEMENTED, "Huffman coding is not available");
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
  return jb2WriteSegmentReferring(file, segment, segment->type, 0, kName, [&](Jb2DataSink* sink) {
    return WriteRegion(file, segment, sink, items, ids, symbolCount, d);
  });
}
