#include <cstring>
#include <initializer_list>

#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/bit_file.h"
#include "jbig2/data_source.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;
constexpr int32_t kMaxHeight = kJb2MaxSymbolHeight, kMaxWidth = kJb2MaxSymbolWidth;

uint32_t RefinementContextCount(int templateId) { return templateId == 0 ? 8192 : 1024; }

// Everything one dictionary decode holds; freed in one place.
struct SymDictRun {
  VekState* state;
  uint16_t flags;
  bool huffman, refAgg;
  Jb2GenParams generic{};
  Jb2RefParams refinement{};
  uint32_t exportedCount = 0, newCount = 0;
  const Jb2HuffTable* tables[4] = {};  // DH, DW, BMSIZE, AGGINST
  uint8_t* genericContexts = nullptr;
  uint8_t* refinementContexts = nullptr;
  uint8_t* intContexts = nullptr;  // IADH, IADW, IAEX, IAAI, then the aggregate sets
  Jb2BitFile* bits = nullptr;
  MqDecoder mq{};
  DiDecoder *dh = nullptr, *dw = nullptr, *bmsize = nullptr, *aggInst = nullptr, *ex = nullptr;
  Jb2InstanceCoding agg{};
  VekImage** input = nullptr;
  int32_t inputCount = 0;
  VekImage** all = nullptr;  // input then new symbols
  int64_t decodedNew = 0;
  VekImage** exported = nullptr;
  int32_t exportedSoFar = 0;
  SymCoder* ids = nullptr;
  int64_t decisionsPastEnd = 0;  // over the dictionary's one code stream

  ~SymDictRun() {
    vekFree(state, genericContexts);
    vekFree(state, refinementContexts);
    vekFree(state, intContexts);
    if (bits) jbfCloseFromDataSource(bits);
    for (DiDecoder* d : {dh, dw, bmsize, aggInst, ex, agg.fs, agg.ds, agg.dt, agg.it, agg.ri, agg.rdw, agg.rdh, agg.rdx,
                         agg.rdy, agg.rsize})
      if (d) diFreeDecoder(d);
    if (ids) symDecoderFree(ids);
    if (all)
      for (int64_t i = inputCount; i < inputCount + decodedNew; ++i) VekImage_free(all[i]);
    if (exported)
      for (int32_t i = 0; i < exportedSoFar; ++i) VekImage_free(exported[i]);
    vekFree(state, exported);
    vekFree(state, all);
    vekFree(state, input);
  }
};

int Value(DiDecoder* decoder, int32_t* value, bool* oob, VekState* state) {
  uint8_t isOob = 0;
  int code = diDecode(decoder, &isOob, value);
  if (code) return VEK_REPORT(state, "decodeSymbols", code);
  if (oob) *oob = isOob != 0;
  else if (isOob) return VEK_REPORT_TEXT(state, "decodeSymbols", kBadData, "bad OOB");
  return VEK_OK;
}

// A symbol's bitmap stops where the data ran out; the dictionary, which has no blank to leave,
// fails there.
bool PastEnd(SymDictRun& r, int64_t* count) {
  return !r.huffman && r.mq.inputState != MQ_INPUT_FLOWING && (++*count > kJb2ValuesPastEnd || mqdRanOut(&r.mq));
}

// Copies columns first .. first + width - 1 of a packed bitmap into `out`, rows zero-padded.
void copyBitmapColumns(const VekImage* source, int32_t first, VekImage* out) {
  VekBlat_blitPacked(out, source, -first, 0);
}

// One refinement or aggregate symbol (T.88 6.5.8.2).
int DecodeAggregate(Jb2File* file, SymDictRun& r, Jb2DataSource* source, VekImage* symbol) {
  static const char* const kName = "decodeSymbols";
  VekState* state = r.state;
  int32_t instances = 0;
  int code = Value(r.aggInst, &instances, nullptr, state);
  if (code) return code;
  if (instances < 0) return VEK_REPORT_TEXT(state, kName, kBadData, "bad number of instances");
  const int32_t known = int32_t(r.inputCount + r.decodedNew);
  if (instances != 1) {
    r.agg.rawIdCount = known;
    return jb2DecodeInstances(file, &r.agg, instances, symbol);
  }
  VekImage* reference = nullptr;
  if (r.huffman) {
    uint32_t id = 0;
    if ((code = jbfReadBits(r.bits, r.agg.rawIdBits, &id))) return VEK_REPORT(state, kName, code);
    if (id < uint32_t(known)) reference = r.all[id];
  } else {
    void* found = nullptr;
    if ((code = symDecode(r.ids, &found))) return VEK_REPORT(state, kName, code);
    reference = static_cast<VekImage*>(found);
  }
  if (!reference) return VEK_REPORT_TEXT(state, kName, kBadData, "bad symbol ID");
  int32_t rdx = 0, rdy = 0;
  if ((code = Value(r.agg.rdx, &rdx, nullptr, state)) || (code = Value(r.agg.rdy, &rdy, nullptr, state))) return code;
  MqDecoder own{};
  MqDecoder* mq = &r.mq;
  uint8_t* bytes = nullptr;
  if (r.huffman) {
    int32_t rsize = 0;
    if ((code = Value(r.agg.rsize, &rsize, nullptr, state))) return code;
    if (rsize < 0) return VEK_REPORT_TEXT(state, kName, kBadData, "bad RSIZE");
    if ((code = jbfSuspend(r.bits))) return VEK_REPORT(state, kName, code);
    bytes = static_cast<uint8_t*>(vekMalloc(state, size_t(rsize ? rsize : 1)));
    if (!bytes) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    int32_t got = 0;
    if (dsRead(source, rsize, bytes, &got) || got != rsize) {
      vekFree(state, bytes);
      return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    }
    mqdInit(&own, bytes, rsize, nullptr, nullptr, state);
    mq = &own;
  }
  if (symbol->header.width > 0 && symbol->header.height > 0)
    code = r.huffman ? jb2DecodeRefTemplate(symbol, reference, rdx, rdy, &r.refinement, r.refinementContexts, mq)
                     : jb2DecodeRefTemplateCounted(symbol, reference, rdx, rdy, &r.refinement, r.refinementContexts,
                                                   mq, &r.decisionsPastEnd);
  if (bytes) {
    vekFree(state, bytes);
    if (!code) code = jbfResume(r.bits);
  }
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// The collective bitmap of a Huffman height class, cut into its symbols.
int CollectiveBitmap(SymDictRun& r, Jb2File* file, Jb2DataSource* source, int64_t classStart, int32_t height,
                     int64_t totalWidth) {
  static const char* const kName = "decodeSymbols";
  VekState* state = r.state;
  int32_t size = 0;
  int code = Value(r.bmsize, &size, nullptr, state);
  if (code) return code;
  if (size < 0) return VEK_REPORT_TEXT(state, kName, kBadData, "bad BMSIZE");
  if ((code = jbfSuspend(r.bits))) return VEK_REPORT_TEXT(state, kName, code, "can't suspend jbitfile");
  VekImage* collective = nullptr;
  if ((code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(totalWidth), height, &collective)))
    return VEK_REPORT(state, kName, code);
  const int32_t words = VekImage_wordsPerRow(collective);
  if (size == 0) {
    const int32_t rowBytes = int32_t((totalWidth + 7) / 8);
    for (int32_t y = 0; y < height && !code; ++y) {
      uint32_t* row = VekImage_packedRow(collective, y);
      for (int32_t i = 0; i < rowBytes; ++i) {
        uint8_t byte = 0;
        if (dsGetc(source, &byte)) {
          code = VEK_ERR_BAD_LENGTH;
          break;
        }
        row[i / 4] |= uint32_t(byte) << (24 - 8 * (i % 4));
      }
      if (totalWidth % 32) row[totalWidth / 32] &= ~(~0u >> (totalWidth % 32));
    }
  } else if (totalWidth > 0) {
    code = jb2MMRDecodeImage(VekImage_packedRow(collective, 0), int32_t(totalWidth), height, words, 0,
                             uint32_t(totalWidth - 1), uint32_t(height - 1), file, source, size);
  } else {
    uint8_t skip[1];
    int32_t got = 0;
    for (int32_t i = 0; i < size && !code; ++i)
      if (dsRead(source, 1, skip, &got) || got != 1) code = VEK_ERR_BAD_LENGTH;
  }
  if (!code) code = jbfResume(r.bits);
  int64_t column = 0;
  for (int64_t i = classStart; i < r.decodedNew && !code; ++i) {
    VekImage* symbol = r.all[r.inputCount + i];
    copyBitmapColumns(collective, int32_t(column), symbol);
    column += symbol->header.width;
  }
  VekImage_free(collective);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// T.88 6.5.5 step 4: the height classes.
int DecodeSymbols(Jb2File* file, SymDictRun& r, Jb2DataSource* source) {
  static const char* const kName = "decodeSymbols";
  VekState* state = r.state;
  int64_t height = 0, pastEnd = 0;
  int code = VEK_OK;
  while (r.decodedNew < int64_t(r.newCount)) {
    if (PastEnd(r, &pastEnd)) return VEK_REPORT_TEXT(state, kName, kBadData, "arithmetic data ran out");
    int32_t dh = 0;
    if ((code = Value(r.dh, &dh, nullptr, state))) return code;
    height += dh;
    if (height < 1 || height > kMaxHeight) return VEK_REPORT_TEXT(state, kName, kBadData, "bad height class height");
    int64_t width = 0, totalWidth = 0;
    const int64_t classStart = r.decodedNew;
    for (;;) {
      if (PastEnd(r, &pastEnd)) return VEK_REPORT_TEXT(state, kName, kBadData, "arithmetic data ran out");
      int32_t dw = 0;
      bool oob = false;
      if ((code = Value(r.dw, &dw, &oob, state))) return code;
      if (oob) break;
      width += dw;
      if (width < 0 || width > kMaxWidth) return VEK_REPORT_TEXT(state, kName, kBadData, "bad symbol width");
      totalWidth += width;
      if (totalWidth > kMaxWidth) return VEK_REPORT_TEXT(state, kName, kBadData, "too wide symbol class");
      if (r.decodedNew >= int64_t(r.newCount)) return VEK_REPORT_TEXT(state, kName, kBadData, "too many symbols");
      VekImage* symbol = nullptr;
      if ((code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(width), int32_t(height), &symbol)))
        return VEK_REPORT(state, kName, code);
      if (r.refAgg) {
        code = DecodeAggregate(file, r, source, symbol);
      } else if (!r.huffman && width > 0) {
        code = jb2ArithDecodeTemplateCounted(symbol, &r.generic, r.genericContexts, &r.mq, nullptr,
                                             &r.decisionsPastEnd);
      }
      if (code) {
        VekImage_free(symbol);
        return VEK_REPORT(state, kName, code);
      }
      // Later aggregates may refer to it; the arithmetic ID coder holds its own copy of the list.
      const int64_t index = r.inputCount + r.decodedNew++;
      r.all[index] = symbol;
      if (r.ids) r.ids->symbols[index] = symbol;
    }
    if (r.huffman && !r.refAgg && (code = CollectiveBitmap(r, file, source, classStart, int32_t(height), totalWidth)))
      return code;
  }
  return VEK_OK;
}

// T.88 6.5.10: the export flags as runs.
int ExportSymbols(SymDictRun& r) {
  static const char* const kName = "jb2DecodeSymDict";
  VekState* state = r.state;
  const int64_t total = r.inputCount + r.decodedNew;
  int64_t index = 0, pastEnd = 0;
  int flag = 0;
  while (index < total) {
    if (PastEnd(r, &pastEnd)) return VEK_REPORT_TEXT(state, kName, kBadData, "arithmetic data ran out");
    int32_t run = 0;
    int code = Value(r.ex, &run, nullptr, state);
    if (code) return code;
    if (run < 0) return VEK_REPORT_TEXT(state, kName, kBadData, "export bits run length negative");
    if (index + run > total) return VEK_REPORT_TEXT(state, kName, kBadData, "too many symbols exported");
    if (flag) {
      if (int64_t(r.exportedSoFar) + run > int64_t(r.exportedCount))
        return VEK_REPORT_TEXT(state, kName, kBadData, "too many symbols exported");
      for (int64_t i = index; i < index + run; ++i) {
        VekImage* copy = nullptr;
        if (i >= r.inputCount) {
          copy = r.all[i];  // a new symbol moves into the export list
          r.all[i] = nullptr;
        } else if ((code = VekImage_unp_Dup_(r.all[i], 0, &copy))) {
          return VEK_REPORT(state, kName, code);
        }
        r.exported[r.exportedSoFar++] = copy;
      }
    }
    index += run;
    flag ^= 1;
  }
  return VEK_OK;
}

int ChooseTables(SymDictRun& r, Jb2Segment* const* referred, int32_t referredCount) {
  static const char* const kName = "jb2DecodeSymDict";
  VekState* state = r.state;
  const int dhChoice = (r.flags >> 2) & 3, dwChoice = (r.flags >> 4) & 3, bmChoice = (r.flags >> 6) & 1,
            aggChoice = (r.flags >> 7) & 1;
  if (!r.huffman) {
    if (dhChoice || dwChoice || bmChoice || aggChoice)
      return VEK_REPORT_TEXT(state, kName, kBadData, "non-zero Huffman table specifier in non-Huffman symbol dictionary");
    return VEK_OK;
  }
  if (dhChoice == 2) return VEK_REPORT_TEXT(state, kName, kBadData, "bad SDHUFFDH table choice");
  if (dwChoice == 2) return VEK_REPORT_TEXT(state, kName, kBadData, "bad SDHUFFDW table choice");
  const bool user[4] = {dhChoice == 3, dwChoice == 3, bmChoice == 1, aggChoice == 1};
  r.tables[0] = dhChoice == 3 ? nullptr : jhtStandardTable(dhChoice ? 5 : 4);
  r.tables[1] = dwChoice == 3 ? nullptr : jhtStandardTable(dwChoice ? 3 : 2);
  r.tables[2] = bmChoice ? nullptr : jhtStandardTable(1);
  r.tables[3] = aggChoice ? nullptr : jhtStandardTable(1);
  int32_t userCount = 0;
  for (bool u : user) userCount += u;
  Jb2HuffTable* found[4] = {};
  if (userCount && findUserTables(found, userCount, referred, referredCount, state))
    return VEK_REPORT_TEXT(state, kName, VEK_ERR_PARAM, "wrong number of Huffman table segments referenced");
  for (int i = 0, next = 0; i < 4; ++i)
    if (user[i]) r.tables[i] = found[next++];
  if (!r.tables[1]->oob_valid || r.tables[0]->oob_valid || r.tables[2]->oob_valid || r.tables[3]->oob_valid)
    return VEK_REPORT_TEXT(state, kName, kBadData, "wrong OOB capabilities");
  return VEK_OK;
}

// "Context used": the generic and refinement contexts of the last referred dictionary.
int TakeContexts(SymDictRun& r, Jb2Segment* const* referred, int32_t referredCount) {
  static const char* const kName = "jb2DecodeSymDict";
  VekState* state = r.state;
  int32_t last = -1;
  for (int32_t i = referredCount - 1; i >= 0 && last < 0; --i)
    if (referred[i]->type == JB2_SYMBOL_DICTIONARY) last = i;
  if (last < 0) return VEK_REPORT_TEXT(state, kName, kBadData, "contexts used, but no symbol dictionary referenced");
  if (last != referredCount - 1)
    return VEK_REPORT_TEXT(state, kName, kBadData, "non-Huffman symbol dictionary referencing non-symbol dictionary segment");
  const Jb2SymDictArea* kept = jb2Area<Jb2SymDictArea>(referred[last]);
  if (!kept->genericContexts || (r.refAgg && !kept->refinementContexts))
    return VEK_REPORT_TEXT(state, kName, kBadData, "symbol dictionary attempting to use non-retained contexts");
  // Arrays of other templates have other sizes: such a reuse is refused.
  if (kept->genericTemplate != r.generic.templateId || (r.refAgg && kept->refinementTemplate != r.refinement.templateId))
    return VEK_REPORT_TEXT(state, kName, kBadData, "kept contexts of other templates");
  std::memcpy(r.genericContexts, kept->genericContexts, jb2GenericContextCount(r.generic.templateId));
  if (r.refAgg) std::memcpy(r.refinementContexts, kept->refinementContexts, RefinementContextCount(r.refinement.templateId));
  return VEK_OK;
}

int Read32(Jb2DataSource* source, uint32_t* value) {
  uint8_t b[4];
  int32_t got = 0;
  if (dsRead(source, 4, b, &got) || got != 4) return VEK_ERR_BAD_LENGTH;
  *value = jb2GetBE32(b);
  return VEK_OK;
}

int NewDecoder(SymDictRun& r, const Jb2HuffTable* table, int contextSet, DiDecoder** out) {
  return diNewDecoderEither(r.huffman, const_cast<Jb2HuffTable*>(table), r.bits, &r.mq, r.intContexts + 512 * contextSet,
                            r.state, out);
}

}  // namespace

int jb2DecodeSymDict(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred) {
  static const char* const kName = "jb2DecodeSymDict";
  VekState* state = file->state;
  Jb2SymDictArea* area = jb2Area<Jb2SymDictArea>(segment);
  std::memset(area, 0, sizeof *area);
  jb2MarkDecoded(segment);
  SymDictRun r{};
  r.state = state;
  uint8_t b0 = 0, b1 = 0;
  if (dsGetc(source, &b0) || dsGetc(source, &b1)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  r.flags = uint16_t(b0 << 8 | b1);
  r.huffman = r.flags & 1;
  r.refAgg = (r.flags >> 1) & 1;
  const bool contextUsed = (r.flags >> 8) & 1, contextRetained = (r.flags >> 9) & 1;
  r.generic.templateId = (r.flags >> 10) & 3;
  r.refinement.templateId = (r.flags >> 12) & 1;
  const int32_t referredCount = segment->referredCount;
  int code = ChooseTables(r, referred, referredCount);
  if (code) return code;
  if (r.huffman && (contextUsed || contextRetained))
    return VEK_REPORT_TEXT(state, kName, kBadData, "context used or retained in Huffman symbol dictionary");
  int32_t headerBytes = 0;
  if (!r.huffman && (code = jb2DecodeABParams(file, source, &r.generic, &headerBytes))) return VEK_REPORT(state, kName, code);
  if (r.refAgg && (code = jb2DecodeRABParams(file, source, &r.refinement, &headerBytes)))
    return VEK_REPORT(state, kName, code);
  if (Read32(source, &r.exportedCount) || Read32(source, &r.newCount)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  if (r.exportedCount > 0x7FFFFFFFu) return VEK_REPORT_TEXT(state, kName, kBadData, "bad number of exported symbols");
  if (r.newCount > 0x7FFFFFFFu) return VEK_REPORT_TEXT(state, kName, kBadData, "bad number of new symbols");
  if ((code = jb2CollectSymbols(file, referred, referredCount, &r.input, &r.inputCount))) return VEK_REPORT(state, kName, code);
  const int64_t total = int64_t(r.inputCount) + r.newCount;
  if (total > 0x7FFFFFFF) return VEK_REPORT_TEXT(state, kName, kBadData, "bad number of new symbols");
  // Every symbol takes at least one decision or bit, and is exported at most once.
  if (r.exportedCount > total) return VEK_REPORT_TEXT(state, kName, kBadData, "bad number of exported symbols");
  r.all = static_cast<VekImage**>(vekCalloc(state, size_t(total ? total : 1), sizeof(VekImage*)));
  r.exported = static_cast<VekImage**>(vekCalloc(state, size_t(r.exportedCount ? r.exportedCount : 1), sizeof(VekImage*)));
  r.intContexts = static_cast<uint8_t*>(vekCalloc(state, 13 * 512, 1));
  if (!r.all || !r.exported || !r.intContexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  if (r.inputCount) std::memcpy(r.all, r.input, sizeof(VekImage*) * size_t(r.inputCount));
  if (!r.huffman) {
    r.genericContexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(r.generic.templateId), 1));
    if (!r.genericContexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  if (r.refAgg) {
    r.refinementContexts = static_cast<uint8_t*>(vekCalloc(state, RefinementContextCount(r.refinement.templateId), 1));
    if (!r.refinementContexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  if (contextUsed && !r.huffman && (code = TakeContexts(r, referred, referredCount))) return code;
  if (r.huffman) {
    if ((code = jbfOpenFromDataSource(source, &r.bits))) return VEK_REPORT(state, kName, code);
  } else {
    dsStartMQDecoder(source, &r.mq);
  }
  code = NewDecoder(r, r.tables[0], 0, &r.dh);
  if (!code) code = NewDecoder(r, r.tables[1], 1, &r.dw);
  if (!code && r.huffman && !r.refAgg) code = NewDecoder(r, r.tables[2], 12, &r.bmsize);
  if (!code && r.refAgg) code = NewDecoder(r, r.tables[3], 3, &r.aggInst);
  if (!code) code = NewDecoder(r, jhtStandardTable(1), 2, &r.ex);
  if (code) return VEK_REPORT(state, kName, code);
  if (r.refAgg) {
    Jb2InstanceCoding& a = r.agg;
    a.huffman = r.huffman;
    a.refine = 1;
    a.refCorner = 1;
    a.refParams = r.refinement;
    a.refContexts = r.refinementContexts;
    a.bits = r.bits;
    a.source = source;
    a.mq = &r.mq;
    a.rawIdBits = -1;
    a.decisionsPastEnd = r.huffman ? nullptr : &r.decisionsPastEnd;
    const int32_t codeLength = ceillog2(int32_t(total));
    if (r.huffman) {
      a.rawIdBits = codeLength;
      a.rawIdSymbols = r.all;
    } else if ((code = symDecoderArith(reinterpret_cast<void* const*>(r.all), int32_t(total), &r.mq, state, &r.ids))) {
      return VEK_REPORT(state, kName, code);
    }
    a.symbols = r.ids;
    const int fixed[7] = {6, 8, 11, 15, 15, 15, 15};
    DiDecoder** targets[7] = {&a.fs, &a.ds, &a.dt, &a.rdw, &a.rdh, &a.rdx, &a.rdy};
    for (int i = 0; i < 7 && !code; ++i) code = NewDecoder(r, jhtStandardTable(fixed[i]), 4 + i, targets[i]);
    if (!code && r.huffman) code = NewDecoder(r, jhtStandardTable(1), 11, &a.rsize);
    if (!code && !r.huffman) code = NewDecoder(r, nullptr, 11, &a.it);
    if (!code && !r.huffman) code = NewDecoder(r, nullptr, 12, &a.ri);
    if (code) return VEK_REPORT(state, kName, code);
  }
  if ((code = DecodeSymbols(file, r, source))) return VEK_REPORT(state, kName, code);
  if ((code = ExportSymbols(r))) return code;
  area->exportedCount = r.exportedSoFar;
  area->exported = r.exported;
  r.exported = nullptr;
  r.exportedSoFar = 0;
  if (contextRetained) {
    area->genericContexts = r.genericContexts;
    area->refinementContexts = r.refinementContexts;
    area->genericTemplate = r.generic.templateId;
    area->refinementTemplate = r.refinement.templateId;
    r.genericContexts = r.refinementContexts = nullptr;
  }
  return VEK_OK;
}

void jb2FreeSymDict(Jb2Segment* segment, VekState* state) {
  if (!jb2IsDecoded(segment)) return;
  Jb2SymDictArea* area = jb2Area<Jb2SymDictArea>(segment);
  for (int32_t i = 0; i < area->exportedCount; ++i) VekImage_free(area->exported[i]);
  vekFree(state, area->exported);
  vekFree(state, area->genericContexts);
  vekFree(state, area->refinementContexts);
  std::memset(area, 0, sizeof *area);
}
