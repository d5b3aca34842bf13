/*
 * Encodes a list of symbols as one JBIG2 symbol dictionary segment, MQ or Huffman coded as the
 * file's parameters say. The entry function sorts the symbols into height classes, and
 * WalkHeightClasses then drives a set of steps over that order: one set counts values to choose
 * the Huffman tables, the other two write data. Counting and writing share the walk, so the tables
 * are judged on the same deltas that are written later. In Huffman mode the tables are chosen
 * first, custom ones are written next, and the dictionary follows.
 */
#include <algorithm>
#include <cstring>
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

constexpr int kBadReference = -2;

// Pairs a symbol with its position in the caller's array. The pointer leads into that array, so
// the array must stay in place while a sorted list is in use.
struct SortItem {
  Jb2Symbol* symbol;
  int32_t index;
};

// Height, then width, then position in the caller's array.
bool jb2CompareSymbolHeight(const SortItem& a, const SortItem& b) {
  if (a.symbol->height != b.symbol->height) return a.symbol->height < b.symbol->height;
  if (a.symbol->width != b.symbol->width) return a.symbol->width < b.symbol->width;
  // std::sort is not stable, so this tie-break is what makes the order of equally sized symbols,
  // and with it their numbering, repeatable.
  return a.index < b.index;
}

// Calls the coding steps in the dictionary's order: per height class its height delta, then per
// symbol its width delta and the symbol, then the OOB that ends the class and ClassEnd(first, end).
template <class Steps>
int WalkHeightClasses(const std::vector<SortItem>& sorted, Steps& steps) {
  // Example with height x width 10x5, 10x8 and 12x4: Height(10), Width(5), Width(3), OOB,
  // ClassEnd(0, 2), Height(2), Width(4), OOB, ClassEnd(2, 3), with a Symbol call after each width
  // that is not OOB. The first nonzero code stops the walk and is returned.
  int code = VEK_OK;
  int32_t classHeight = 0, previousWidth = 0;
  size_t classStart = 0;
  auto endClass = [&](size_t end) {
    int result = steps.Width(0, 1);
    return result ? result : steps.ClassEnd(classStart, end);
  };
  for (size_t i = 0; i < sorted.size() && !code; ++i) {
    Jb2Symbol* symbol = sorted[i].symbol;
    // The test on i opens the first class even for symbols of height 0, which would otherwise
    // match the initial classHeight.
    if (i == 0 || symbol->height != classHeight) {
      if (i > 0) code = endClass(i);
      if (!code) code = steps.Height(symbol->height - classHeight);
      classHeight = symbol->height;
      // The first width of a class is coded in full; the sort keeps the later deltas in the class
      // from being negative.
      previousWidth = 0;
      classStart = i;
    }
    if (!code) code = steps.Width(symbol->width - previousWidth, 0);
    previousWidth = symbol->width;
    if (!code) code = steps.Symbol(symbol);
  }
  // The loop closes a class when the next one starts, so the last one is closed here. An empty
  // dictionary has no class and emits nothing.
  if (!code && !sorted.empty()) code = endClass(sorted.size());
  return code;
}

// The integer encoders of the dictionary; in MQ mode each over its own contexts.
struct DictCoders {
  uint8_t dhContexts[512] = {}, dwContexts[512] = {}, exContexts[512] = {};
  // The destructor frees these encoders, so a DictCoders must not be copied: both copies would
  // free the same pointers.
  Jb2IntEncoder* dh = nullptr;
  Jb2IntEncoder* dw = nullptr;
  Jb2IntEncoder* ex = nullptr;
  Jb2IntEncoder* bmsize = nullptr;
  ~DictCoders() {
    for (Jb2IntEncoder* e : {dh, dw, ex, bmsize}) eiFreeEncoder(e);
  }
};

// The tables of a Huffman dictionary: a standard table or a custom one (owned) per field.
struct DictTables {
  const Jb2HuffTable* dh = nullptr;
  const Jb2HuffTable* dw = nullptr;
  // The selectors go into the segment flags: 0 names the first candidate (B.4 or B.2), 1 the
  // second (B.5 or B.3).
  int dhSelector = 0, dwSelector = 0;  // 3: custom
  Jb2HuffTable* customDH = nullptr;
  Jb2HuffTable* customDW = nullptr;
  // Must be set before a custom table is stored, since the destructor frees the tables through it.
  VekState* state = nullptr;
  ~DictTables() {
    jhtFreeTable(customDH, state);
    jhtFreeTable(customDW, state);
  }
};

// Counts the height deltas in both DH candidates and the width deltas and OOBs in both DW ones.
struct CountSteps {
  Jb2IntEncoder** encoders;  // B.4, B.5, B.2, B.3
  int32_t** counts;
  int Height(int32_t dh) {
    // Both candidates get the same value, so their total costs can be compared afterwards.
    int code = eiCount(encoders[0], dh, 0, counts[0]);
    return code ? code : eiCount(encoders[1], dh, 0, counts[1]);
  }
  int Width(int32_t dw, int oob) {
    int code = eiCount(encoders[2], dw, oob, counts[2]);
    return code ? code : eiCount(encoders[3], dw, oob, counts[3]);
  }
  // The bitmaps cost the same whichever DH and DW tables are used, so they stay out of the
  // comparison.
  int Symbol(Jb2Symbol*) { return VEK_OK; }
  int ClassEnd(size_t, size_t) { return VEK_OK; }
};

// Picks the DH and DW tables (B.4 or B.5, B.2 or B.3, or a custom fit of one of them).
int decideSDTables(Jb2File* file, const std::vector<SortItem>& sorted, DictTables* tables) {
  static const char* const kName = "decideSDTables";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  tables->state = state;
  const Jb2HuffTable* candidates[4] = {jhtStandardTable(4), jhtStandardTable(5), jhtStandardTable(2),
                                       jhtStandardTable(3)};
  // Skips the counting walk. The selectors keep their initial 0, which matches the two tables set
  // here.
  if (params.symDictFirstTables) {
    tables->dh = candidates[0];
    tables->dw = candidates[2];
    return VEK_OK;
  }
  int32_t* lengths[4];
  int32_t* counts[4];
  Jb2IntEncoder* encoders[4];
  int code = jhtAllocTableInfo(candidates, lengths, counts, encoders, 4, state);
  if (code) return VEK_REPORT(state, kName, code);
  CountSteps steps{encoders, counts};
  code = WalkHeightClasses(sorted, steps);
  int64_t standard[4] = {}, custom[4] = {};
  for (int i = 0; i < 4 && !code; ++i)
    code = jhtCountBits(candidates[i], counts[i], lengths[i], &standard[i], &custom[i], state);
  // Ties a field to its pair of candidates: first is the index of the pair in the four-element
  // arrays, 0 for DH and 2 for DW.
  struct Field {
    int first;
    const Jb2HuffTable** table;
    int* selector;
    Jb2HuffTable** owned;
  };
  const Field fields[2] = {{0, &tables->dh, &tables->dhSelector, &tables->customDH},
                           {2, &tables->dw, &tables->dwSelector, &tables->customDW}};
  for (const Field& f : fields) {
    if (code) break;
    int isCustom = 0;
    code = jhtDecideTable(candidates + f.first, counts + f.first, lengths + f.first, standard + f.first,
                          custom + f.first, &isCustom, f.table, 2, params.symDictCustomTables, state);
    if (code) break;
    // A custom table becomes the property of DictTables, whose destructor frees it. A standard
    // table is only pointed to and must not be freed there.
    if (isCustom) {
      *f.owned = const_cast<Jb2HuffTable*>(*f.table);
      *f.selector = 3;
    } else {
      *f.selector = *f.table == candidates[f.first] ? 0 : 1;
    }
  }
  // Reached on success and failure alike once the arrays are allocated, which is why the steps
  // above skip ahead on an error instead of returning.
  jhtFreeTableInfo(lengths, counts, encoders, 4, state);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// ORs a symbol's rows into the collective bitmap with its left edge at bit `offset`.
void jb2ShiftRows(uint32_t* collective, int64_t collectiveWords, const Jb2Symbol& symbol, int64_t offset) {
  const int32_t words = (symbol.width + 31) / 32;
  // Keeps the used bits of a row's last word. Width 37 gives two words and 5 used bits, so the
  // mask is ~0u << 27. A multiple of 32 needs the full mask, because a shift by 32 is undefined.
  const uint32_t lastMask = symbol.width % 32 ? ~0u << (32 - symbol.width % 32) : ~0u;
  const int shift = int(offset % 32);
  for (int32_t y = 0; y < symbol.height; ++y) {
    const uint32_t* source = symbol.bitmap + size_t(y) * size_t(symbol.wordsPerRow);
    uint32_t* row = collective + size_t(y) * size_t(collectiveWords) + size_t(offset / 32);
    for (int32_t k = 0; k < words; ++k) {
      // Rows are merged with OR, so stray bits beyond the symbol's width would show up in its
      // right-hand neighbour.
      const uint32_t value = k == words - 1 ? source[k] & lastMask : source[k];
      row[k] |= value >> shift;
      // The bits pushed out on the right continue in the next word: at offset 40 the shift is 8,
      // and the low 8 bits land at the top of row[k + 1]. Shift 0 is left out because it would
      // shift by 32. The bound protects the end of the row; what it drops is zero padding.
      if (shift && offset / 32 + k + 1 < collectiveWords) row[k + 1] |= value << (32 - shift);
    }
  }
}

// Packed words to row bytes, most significant first.
void memcpy_shuffling(uint8_t* out, const uint32_t* row, int64_t bytes) {
  // Shifting instead of copying memory gives the same bytes on hosts of either byte order. Byte 5,
  // for example, is row[1] >> 16.
  for (int64_t i = 0; i < bytes; ++i) out[i] = uint8_t(row[i / 4] >> (24 - 8 * (i % 4)));
}

// One height class as a collective bitmap: MMR-coded, or the raw rows (BMSIZE 0) when MMR fails,
// in particular when its code would not fit in the raw size.
int writeMMRCollectiveBitmap(Jb2File* file, Jb2DataSink* sink, Jb2BitFile* bits, Jb2IntEncoder* bmsize,
                             const std::vector<SortItem>& sorted, size_t begin, size_t end) {
  static const char* const kName = "writeMMRCollectiveBitmap";
  VekState* state = jb2GetState(file);
  // The symbols of a class share one height, so the first one stands for them all.
  const int32_t height = sorted[begin].symbol->height;
  int64_t total = 0;
  for (size_t i = begin; i < end; ++i) total += sorted[i].symbol->width;
  // A total width of 37 takes 2 words per row in memory but 5 bytes per row in the raw form.
  const int64_t words = (total + 31) / 32, rowBytes = (total + 7) / 8;
  const int64_t rawSize = rowBytes * height;
  if (height < 1 || total > 0x7FFFFFFF || words * height > 0x3FFFFFFF || rawSize > 0x7FFFFFFF)
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  // Must start zeroed, because jb2ShiftRows only ever sets bits.
  auto* collective = static_cast<uint32_t*>(vekCalloc(state, size_t(words * height > 0 ? words * height : 1), 4));
  auto* buffer = static_cast<uint8_t*>(vekMalloc(state, size_t(rawSize > 0 ? rawSize : 1)));
  if (!collective || !buffer) {
    vekFree(state, collective);
    vekFree(state, buffer);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  // Symbols stand side by side without gaps: widths 5, 8 and 4 start at bits 0, 5 and 13.
  int64_t offset = 0;
  for (size_t i = begin; i < end; ++i) {
    jb2ShiftRows(collective, words, *sorted[i].symbol, offset);
    offset += sorted[i].symbol->width;
  }
  // Passes the buffer's capacity in and receives the coded size, so it has to be set again before
  // the raw fallback.
  uint32_t length = uint32_t(rawSize);
  bool mmr = total > 0 &&
             jb2MMREncode(collective, int32_t(total), height, int32_t(words), buffer, &length, 0, state) == VEK_OK;
  if (!mmr) {
    length = uint32_t(rawSize);
    for (int32_t y = 0; y < height; ++y)
      memcpy_shuffling(buffer + size_t(y) * size_t(rowBytes), collective + size_t(y) * size_t(words), rowBytes);
  }
  // Size 0 marks raw rows, whose length follows from the class's total width and height.
  int code = eiEncode(bmsize, mmr ? int32_t(length) : 0, 0);
  // The bitmap bypasses the bit file and goes straight to the sink, so the bit file is suspended
  // around the write to keep codes and bytes in order.
  if (!code) code = jbfSuspend(bits);
  if (!code) {
    int32_t written = 0;
    code = dsWrite(sink, int32_t(length), buffer, &written);
    if (!code && written != int32_t(length)) code = VEK_ERR_WRITE;
    // Resumes even after a failed write, but the earlier error is the one reported.
    int resumed = jbfResume(bits);
    if (!code) code = resumed;
  }
  vekFree(state, collective);
  vekFree(state, buffer);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// The Huffman coding steps: integers into the bit file, a collective bitmap per class.
struct HuffmanSteps {
  Jb2File* file;
  Jb2DataSink* sink;
  Jb2BitFile* bits;
  DictCoders* coders;
  // Has to be the vector being walked, because ClassEnd uses begin and end as indexes into it.
  const std::vector<SortItem>* sorted;
  int Height(int32_t dh) { return eiEncode(coders->dh, dh, 0); }
  int Width(int32_t dw, int oob) { return eiEncode(coders->dw, dw, oob); }
  // Nothing is written per symbol here; ClassEnd codes the bitmaps of the class together.
  int Symbol(Jb2Symbol*) { return VEK_OK; }
  int ClassEnd(size_t begin, size_t end) {
    return writeMMRCollectiveBitmap(file, sink, bits, coders->bmsize, *sorted, begin, end);
  }
};

// The MQ coding steps: integers and each symbol's bitmap on one MQ encoder.
struct ArithSteps {
  Jb2File* file;
  MqEncoder* mq;
  DictCoders* coders;
  const Jb2GenericCoding* coding;
  uint8_t* contexts;
  int Height(int32_t dh) { return eiEncode(coders->dh, dh, 0); }
  int Width(int32_t dw, int oob) { return eiEncode(coders->dw, dw, oob); }
  int Symbol(Jb2Symbol* symbol) {
    // The same contexts serve every symbol, so the statistics learned on one carry over to the
    // next. A reader must therefore decode them in this order.
    return jb2ArithEncodeImage(symbol->bitmap, symbol->width, symbol->height, symbol->wordsPerRow, coding, contexts,
                               file, mq);
  }
  int ClassEnd(size_t, size_t) { return VEK_OK; }
};

// High byte first: 0x0800 goes out as 08 00.
int PutFlags(Jb2DataSink* sink, uint16_t flags) {
  int code = dsPutc(sink, uint8_t(flags >> 8));
  if (!code) code = dsPutc(sink, uint8_t(flags));
  return code;
}

int WriteSymbolsHuffman(Jb2File* file, Jb2DataSink* sink, const std::vector<SortItem>& sorted, int32_t inputSymbols,
                        const DictTables& tables) {
  static const char* const kName = "jb2EncodeSymDict";
  VekState* state = jb2GetState(file);
  // Bit 0 marks Huffman coding, bits 2-3 hold the DH selector and bits 4-5 the DW selector. A
  // custom DH (3) with B.3 for DW (1) gives 1 | 12 | 16 = 0x1D.
  const uint16_t flags = uint16_t(1 | (tables.dhSelector & 3) << 2 | (tables.dwSelector & 3) << 4);
  const uint32_t count = uint32_t(sorted.size());
  int code = PutFlags(sink, flags);
  if (!code) code = dsPutBE(sink, count, 4);  // exported: all new symbols
  if (!code) code = dsPutBE(sink, count, 4);  // new
  if (code) return VEK_REPORT(state, kName, code);
  Jb2BitFile* bits = nullptr;
  // Opened after the header, which is written to the sink as whole bytes.
  if ((code = jbfOpenFromDataSink(sink, &bits))) return VEK_REPORT(state, kName, code);
  {
    // The block ends the encoders' life before the bit file they write to is closed.
    DictCoders coders;
    code = eiNewEncoder(jhtStandardTable(1), bits, state, &coders.bmsize);
    if (!code) code = eiNewEncoder(tables.dw, bits, state, &coders.dw);
    if (!code) code = eiNewEncoder(tables.dh, bits, state, &coders.dh);
    if (!code) code = eiNewEncoder(jhtStandardTable(1), bits, state, &coders.ex);
    HuffmanSteps steps{file, sink, bits, &coders, &sorted};
    if (!code) code = WalkHeightClasses(sorted, steps);
    // Export flags: the input symbols are not exported, the new ones are.
    if (!code) code = eiEncode(coders.ex, inputSymbols, 0);
    // These are run lengths that alternate, starting with symbols not exported: 12 input and 3 new
    // symbols give 12, 3. Without input symbols the leading 0 is still needed to keep the
    // alternation.
    if (!code) code = eiEncode(coders.ex, int32_t(count), 0);
  }
  int closed = jbfCloseFromDataSink(bits);
  if (!code) code = closed;
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int WriteSymbolsArith(Jb2File* file, Jb2DataSink* sink, const std::vector<SortItem>& sorted, int32_t inputSymbols) {
  static const char* const kName = "jb2EncodeSymDict";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  Jb2GenericCoding coding{};
  coding.templateId = params.symDictTemplate;
  std::memcpy(coding.atX, params.symDictATX, 4);
  std::memcpy(coding.atY, params.symDictATY, 4);
  const uint32_t count = uint32_t(sorted.size());
  // Bit 0 stays clear for MQ coding and the template sits in bits 10-11, so template 2 gives
  // 0x0800.
  int code = PutFlags(sink, uint16_t((coding.templateId & 3) << 10));
  if (!code) code = jb2EncodeABParams(file, sink, &coding);
  if (!code) code = dsPutBE(sink, count, 4);  // exported: all new symbols
  if (!code) code = dsPutBE(sink, count, 4);  // new
  if (code) return VEK_REPORT(state, kName, code);

  auto* contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(coding.templateId), 1));
  if (!contexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  MqEncoder mq{};
  // Started after the header so that the coded data follows it in the sink.
  dsStartMQEncoder(sink, &mq);
  {
    DictCoders coders;
    code = eiNewEncoderMQ(&mq, coders.dhContexts, state, &coders.dh);
    if (!code) code = eiNewEncoderMQ(&mq, coders.dwContexts, state, &coders.dw);
    if (!code) code = eiNewEncoderMQ(&mq, coders.exContexts, state, &coders.ex);
    ArithSteps steps{file, &mq, &coders, &coding, contexts};
    if (!code) code = WalkHeightClasses(sorted, steps);
    // Export flags: the input symbols are not exported, the new ones are.
    if (!code) code = eiEncode(coders.ex, inputSymbols, 0);
    if (!code) code = eiEncode(coders.ex, int32_t(count), 0);
  }
  vekFree(state, contexts);
  // Finishes the MQ data, which is needed only when the steps before succeeded.
  if (!code) code = dsFinalVekEncode_MQEncoder(sink, &mq);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

}  // namespace

int jb2EncodeSymDict(Jb2File* file, Jb2Segment* segment, Jb2Segment* const* referred, Jb2SortedSymbolsFn callback,
                     void* callbackData, int reorder) {
  static const char* const kName = "jb2EncodeSymDict";
  VekState* state = jb2GetState(file);
  const Jb2CodingParams& params = *jb2GetFileDefaults(file);
  if (params.symDictMQ && params.symDictTPGDON)
    return VEK_REPORT_TEXT(state, kName, VEK_ERR_DECOMPRESSION, "symdict can't have TPD on");
  Jb2SymbolDictToEncode& dict = segment->area.encSymDict;
  // An empty dictionary is accepted, even with a null symbol array.
  if (dict.symbolCount < 0 || (dict.symbolCount > 0 && !dict.symbols)) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  int32_t inputSymbols = 0;
  for (int32_t i = 0; i < segment->referredCount; ++i) {
    if (!referred || !referred[i]) return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
    // A record of another type cannot number input symbols: refuse it rather than guess.
    if (referred[i]->type != JB2_SYMBOL_DICTIONARY)
      return VEK_REPORT_TEXT(state, kName, kBadReference, "bad referenced segment type");
    // Dictionaries written here export all their new symbols, so symbolCount is also the number
    // each one contributes as input.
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
    // The callback sees the symbols in coded order before the segment is written, and a nonzero
    // result ends the call there.
    int code = callback(pointers.data(), dict.symbolCount, callbackData);
    if (code) return VEK_REPORT(state, kName, code);
  }
  int code = VEK_OK;
  if (params.symDictMQ) {
    code = jb2WriteSegmentReferring(file, segment, JB2_SYMBOL_DICTIONARY, 1, kName, [&](Jb2DataSink* sink) {
      return WriteSymbolsArith(file, sink, sorted, inputSymbols);
    });
  } else {
    DictTables tables;
    code = decideSDTables(file, sorted, &tables);
    Jb2HuffTable* custom[2] = {tables.customDH, tables.customDW};
    // Custom tables are written before the dictionary that uses them, DH ahead of DW. A null entry
    // stands for a field with a standard table.
    if (!code) code = jb2EncodeCustomTables(file, segment, custom, 2);
    if (code) return VEK_REPORT(state, kName, code);
    code = jb2WriteSegmentReferring(file, segment, JB2_SYMBOL_DICTIONARY, 1, kName, [&](Jb2DataSink* sink) {
      return WriteSymbolsHuffman(file, sink, sorted, inputSymbols, tables);
    });
  }
  if (code || !reorder) return code;
  // The sorted items point into dict.symbols, so moving symbols directly would overwrite some not
  // yet read; a full copy avoids that.
  std::vector<Jb2Symbol> ordered;
  try {
    ordered.reserve(sorted.size());
    for (const SortItem& item : sorted) ordered.push_back(*item.symbol);
  } catch (const std::bad_alloc&) {
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  // From here on pointers into the array, including those given to the callback, may lead to a
  // different symbol than before.
  std::copy(ordered.begin(), ordered.end(), dict.symbols);
  return VEK_OK;
}
