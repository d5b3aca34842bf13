#include <algorithm>
#include <cstring>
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

constexpr int kBadReference = -2;

struct SortItem {
  Jb2Symbol* symbol;
  int32_t index;
};

// Height, then width, then position in the caller's array.
bool jb2CompareSymbolHeight(const SortItem& a, const SortItem& b) {
  if (a.symbol->height != b.symbol->height) return a.symbol->height < b.symbol->height;
  if (a.symbol->width != b.symbol->width) return a.symbol->width < b.symbol->width;
  return a.index < b.index;
}

int PutBE32(Jb2DataSink* sink, uint32_t value) {
  for (int i = 3; i >= 0; --i)
    if (int code = dsPutc(sink, uint8_t(value >> (8 * i)))) return code;
  return VEK_OK;
}

// The arithmetic integer encoders of the dictionary, each over its own contexts.
struct DictCoders {
  uint8_t dhContexts[512] = {}, dwContexts[512] = {}, exContexts[512] = {};
  Jb2IntEncoder* dh = nullptr;
  Jb2IntEncoder* dw = nullptr;
  Jb2IntEncoder* ex = nullptr;
  ~DictCoders() {
    eiFreeEncoder(dh);
    eiFreeEncoder(dw);
    eiFreeEncoder(ex);
  }
};

int WriteSymbols(Jb2File* file, Jb2DataSink* sink, const std::vector<SortItem>& sorted, int32_t inputSymbols) {
  static const char* const kName = "jb2EncodeSymDict";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  Jb2GenericCoding coding{};
  coding.templateId = params.symDictTemplate;
  std::memcpy(coding.atX, params.symDictATX, 4);
  std::memcpy(coding.atY, params.symDictATY, 4);
  uint16_t flags = uint16_t((coding.templateId & 3) << 10);
  int code = dsPutc(sink, uint8_t(flags >> 8));
  if (!code) code = dsPutc(sink, uint8_t(flags));
  if (!code) code = jb2EncodeABParams(file, sink, &coding);
  const uint32_t count = uint32_t(sorted.size());
  if (!code) code = PutBE32(sink, count);  // exported: all new symbols
  if (!code) code = PutBE32(sink, count);  // new
  if (code) return VEK_REPORT(state, kName, code);

  auto* contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(coding.templateId), 1));
  if (!contexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  MqEncoder mq{};
  dsStartMQEncoder(sink, &mq);
  {
    DictCoders coders;
    code = eiNewEncoderMQ(&mq, coders.dhContexts, state, &coders.dh);
    if (!code) code = eiNewEncoderMQ(&mq, coders.dwContexts, state, &coders.dw);
    if (!code) code = eiNewEncoderMQ(&mq, coders.exContexts, state, &coders.ex);
    int32_t classHeight = 0, previousWidth = 0;
    for (size_t i = 0; i < sorted.size() && !code; ++i) {
      Jb2Symbol* symbol = sorted[i].symbol;
      if (i == 0 || symbol->height != classHeight) {
        if (i > 0) code = eiEncode(coders.dw, 0, 1);
        if (!code) code = eiEncode(coders.dh, symbol->height - classHeight, 0);
        classHeight = symbol->height;
        previousWidth = 0;
      }
      if (!code) code = eiEncode(coders.dw, symbol->width - previousWidth, 0);
      previousWidth = symbol->width;
      if (!code)
        code = jb2ArithEncodeImage(symbol->bitmap, symbol->width, symbol->height, symbol->wordsPerRow, &coding, contexts,
                                   file, &mq);
    }
    if (!code && !sorted.empty()) code = eiEncode(coders.dw, 0, 1);
    // Export flags: the input symbols are not exported, the new ones are.
    if (!code) code = eiEncode(coders.ex, inputSymbols, 0);
    if (!code) code = eiEncode(coders.ex, int32_t(count), 0);
  }
  vekFree(state, contexts);
  if (!code) code = dsFinalVekEncode_MQEncoder(sink, &mq);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

}  // namespace

int jb2EncodeSymDict(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* referred, Jb2SortedSymbolsFn callback,
                     void* callbackData, int reorder) {
  static const char* const kName = "jb2EncodeSymDict";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  if (!params.symDictMQ) return VEK_REPORT_TEXT(state, kName, VEK_ERR_NOT_IMPLEMENTED, "Huffman coding is not available");
  if (params.symDictTPGDON) return VEK_REPORT_TEXT(state, kName, VEK_ERR_DECOMPRESSION, "symdict can't have TPD on");
  Jb2SymbolDictToEncode& dict = segment->area.encSymDict;
  if (dict.symbolCount < 0 || (dict.symbolCount > 0 && !dict.symbols)) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  int32_t inputSymbols = 0;
  for (int32_t i = 0; i < segment->referredCount; ++i) {
    if (!referred || !referred[i]) return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
    // A record of another type cannot number input symbols: refuse it rather than guess.
    if (referred[i]->type != JB2_SYMBOL_DICTIONARY)
      return VEK_REPORT_TEXT(state, kName, kBadReference, "bad referenced segment type");
    inputSymbols += referred[i]->area.encSymDict.symbolCount;
  }
  std::vector<SortItem> sorted;
  std::vector<Jb2Symbol*> pointers;
  try {
    sorted.reserve(size_t(dict.symbolCount));
    for (int32_t i = 0; i < dict.symbolCount; ++i) sorted.push_back({&dict.symbols[i], i});
    std::sort(sorted.begin(), sorted.end(), jb2CompareSymbolHeight);
    for (const SortItem& item : sorted) pointers.push_back(item.symbol);
  } catch (const std::bad_alloc&) {
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  if (callback) {
    int code = callback(pointers.data(), dict.symbolCount, callbackData);
    if (code) return VEK_REPORT(state, kName, code);
  }
  int code = jb2WriteSegmentReferring(file, segment, JB2_SYMBOL_DICTIONARY, 1, kName, [&](Jb2DataSink* sink) {
    return WriteSymbols(file, sink, sorted, inputSymbols);
  });
  if (code || !reorder) return code;
  std::vector<Jb2Symbol> ordered;
  try {
    ordered.reserve(sorted.size());
    for (const SortItem& item : sorted) ordered.push_back(*item.symbol);
  } catch (const std::bad_alloc&) {
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  std::copy(ordered.begin(), ordered.end(), dict.symbols);
  return VEK_OK;
}
