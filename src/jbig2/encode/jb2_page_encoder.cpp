#include "encode/jb2_page_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "adt/vek_list.h"
#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/data_sink.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/segment.h"
#include "tc/ipw_state.h"
#include "tc/pixr.h"
#include "tc/tc_export.h"
#include "tc/tc_matching.h"
#include "tc/tc_object.h"

namespace {

constexpr int32_t kLargestTokenBuffer = 0x6400000;
constexpr int32_t kRasterFrame = 32;

// The symbols and instances of a page found by the text compressor, with their bitmaps.
struct PageSymbols {
  VekState* state;
  std::vector<Jb2Symbol> symbols;
  std::vector<Jb2Instance> instances;
  std::vector<uint32_t*> bitmaps;
  ~PageSymbols() {
    for (uint32_t* bitmap : bitmaps) vekFree(state, bitmap);
  }
};

int AllocSymbolBitmap(void* data, Jb2Symbol* symbol) {
  auto* page = static_cast<PageSymbols*>(data);
  auto* bitmap =
      static_cast<uint32_t*>(vekMalloc(page->state, size_t(symbol->wordsPerRow) * size_t(symbol->height) * 4));
  if (!bitmap) return -1000;
  page->bitmaps.push_back(bitmap);
  symbol->bitmap = bitmap;
  return 0;
}

// Matching mode: classes merged and renumbered, then the stream rewritten in place, the buffer
// growing to the length needed (or by half when that is not larger) while the result is 7.
int MergeAndRemap(IPWState* context, TcObject* object, uint8_t** stream, int32_t* capacity, int32_t* length,
                  int32_t* classes) {
  int32_t mapBytes = 0;
  int code = tcGetClassMapSize(context, object, &mapBytes);
  if (code) return code;
  std::vector<uint8_t> mapMemory(size_t(mapBytes) + sizeof(TcClassMap));
  auto* map = reinterpret_cast<TcClassMap*>(mapMemory.data());
  code = tcBuildClassMap(context, object, map);
  if (!code) code = tcdGetClassCount(context, object, 0, 0, classes);
  while (!code) {
    int32_t needed = 0;
    code = tcRemapStream(context, object, *stream, *length, map, *stream, *capacity, &needed);
    if (code != 7) {
      if (!code) *length = needed;
      break;
    }
    int32_t grown = needed > *capacity ? needed : int32_t(int64_t(*capacity) * 150 / 100);
    if (grown >= kLargestTokenBuffer) break;
    auto* bigger = static_cast<uint8_t*>(ipwCallocB(context, size_t(grown), 1));
    if (!bigger) return 1;
    std::memcpy(bigger, *stream, size_t(*length));
    ipwFreeB(context, *stream);
    *stream = bigger;
    *capacity = grown;
    code = 0;
  }
  return code;
}

// A lossy page keeps the pixels that differ from the source within this share of the source's
// black pixels (the page the instances draw is computed exactly, so the margin below the 2% the
// lossy modes promise is small): the instances that differ most from their class are drawn with
// their own pixels, from a second dictionary.
constexpr double kLossyDifferenceShare = 0.019;
constexpr int kExactingRounds = 4;

int64_t CountRect(const VekImage* image, int64_t left, int64_t top, int64_t width, int64_t height) {
  const int64_t x0 = left > 0 ? left : 0, y0 = top > 0 ? top : 0;
  const int64_t x1 = left + width < image->header.width ? left + width : image->header.width;
  const int64_t y1 = top + height < image->header.height ? top + height : image->header.height;
  if (x1 <= x0 || y1 <= y0) return 0;
  const int64_t firstWord = x0 / 32, lastWord = (x1 - 1) / 32;
  const uint32_t firstMask = ~0u >> (x0 % 32), lastMask = ~0u << (31 - (x1 - 1) % 32);
  int64_t count = 0;
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* row = VekImage_packedRow(image, int32_t(y));
    for (int64_t w = firstWord; w <= lastWord; ++w) {
      uint32_t word = row[w];
      if (w == firstWord) word &= firstMask;
      if (w == lastWord) word &= lastMask;
      count += __builtin_popcount(word);
    }
  }
  return count;
}

// The pixels where the page the instances draw (OR over white) differs from the source.
int Difference(VekState* state, const VekImage* source, const std::vector<Jb2Instance>& instances, VekImage** out) {
  const int32_t width = source->header.width, height = source->header.height;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, width, height, out);
  if (code) return code;
  VekImage* page = *out;
  for (const Jb2Instance& instance : instances) {
    const Jb2Symbol* symbol = instance.symbol;
    if (symbol->width <= 0 || symbol->height <= 0) continue;
    VekBlat_blitOp(VekImage_packedRow(page, 0), VekImage_wordsPerRow(page), 0, 0, width, height, symbol->bitmap,
                   symbol->wordsPerRow, symbol->width, symbol->height, instance.left, instance.top, VEK_BLIT_OR,
                   state);
  }
  return VekBlat_blitPackedOp(page, source, 0, 0, VEK_BLIT_XOR);
}

// Exact symbols for the instances that differ most, until the page is within its budget.
struct ExactSymbols {
  VekState* state;
  std::vector<Jb2Symbol> symbols;  // reserved for every instance: pointers into it stay valid
  std::vector<VekImage*> bitmaps;
  std::vector<int32_t> instanceOf;  // the instance each symbol was cut for
  ~ExactSymbols() {
    for (VekImage* bitmap : bitmaps) VekImage_free(bitmap);
  }
};

// The source under an instance, kept within two pixels of its class symbol: the differing pixels
// lie at its edges, the pixels of neighbours further off are drawn by their own instances.
int CutNearSymbol(VekState* state, const VekImage* source, const Jb2Instance& instance, VekImage** out) {
  const Jb2Symbol* symbol = instance.symbol;
  const int32_t width = symbol->width, height = symbol->height;
  constexpr int32_t kReach = 2;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, width, height, out);
  if (code) return code;
  std::vector<uint8_t> near(size_t(width) * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = symbol->bitmap + size_t(y) * size_t(symbol->wordsPerRow);
    for (int32_t x = 0; x < width; ++x) {
      if (!((row[x >> 5] >> (31 - (x & 31))) & 1)) continue;
      for (int32_t ny = std::max(0, y - kReach); ny <= std::min(height - 1, y + kReach); ++ny)
        for (int32_t nx = std::max(0, x - kReach); nx <= std::min(width - 1, x + kReach); ++nx)
          near[size_t(ny) * size_t(width) + size_t(nx)] = 1;
    }
  }
  const int64_t pageWidth = source->header.width, pageHeight = source->header.height;
  for (int32_t y = 0; y < height; ++y) {
    const int64_t pageY = int64_t(instance.top) + y;
    if (pageY < 0 || pageY >= pageHeight) continue;
    const uint32_t* from = VekImage_packedRow(source, int32_t(pageY));
    uint32_t* to = VekImage_packedRow(*out, y);
    for (int32_t x = 0; x < width; ++x) {
      const int64_t pageX = int64_t(instance.left) + x;
      if (near[size_t(y) * size_t(width) + size_t(x)] && pageX >= 0 && pageX < pageWidth &&
          ((from[pageX >> 5] >> (31 - (pageX & 31))) & 1))
        to[x >> 5] |= 0x80000000u >> (x & 31);
    }
  }
  return VEK_OK;
}

// *within: whether the instances (some now drawn with their own pixels) stay within the budget.
int DrawWithinBudget(VekState* state, const VekImage* source, std::vector<Jb2Instance>& instances,
                     ExactSymbols& exact, bool* within) {
  *within = false;
  const int64_t budget = int64_t(kLossyDifferenceShare * double(CountRect(source, 0, 0, source->header.width,
                                                                          source->header.height)));
  exact.symbols.reserve(instances.size());
  std::vector<uint8_t> isExact(instances.size(), 0);
  for (int round = 0; round < kExactingRounds; ++round) {
    VekImage* difference = nullptr;
    int code = Difference(state, source, instances, &difference);
    if (code) {
      VekImage_free(difference);
      return code;
    }
    const int64_t total = CountRect(difference, 0, 0, difference->header.width, difference->header.height);
    if (total <= budget) {
      VekImage_free(difference);
      *within = true;
      return VEK_OK;
    }
    // The instances that remove the most differing pixels for the area of their own symbol first.
    struct Candidate {
      int64_t count;
      double density;
      size_t instance;
    };
    std::vector<Candidate> worst;
    for (size_t i = 0; i < instances.size(); ++i) {
      if (isExact[i]) continue;
      const Jb2Symbol* symbol = instances[i].symbol;
      const int64_t count = CountRect(difference, instances[i].left, instances[i].top, symbol->width, symbol->height);
      if (count > 0)
        worst.push_back({count, double(count) / (double(symbol->width) * double(symbol->height) + 64), i});
    }
    VekImage_free(difference);
    std::sort(worst.begin(), worst.end(), [](const Candidate& a, const Candidate& b) { return a.density > b.density; });
    int64_t removed = 0;
    for (const Candidate& candidate : worst) {
      if (total - removed <= budget) break;
      const size_t i = candidate.instance;
      Jb2Instance& instance = instances[i];
      VekImage* bitmap = nullptr;
      if ((code = CutNearSymbol(state, source, instance, &bitmap))) return code;
      exact.bitmaps.push_back(bitmap);
      exact.symbols.push_back(Jb2Symbol{bitmap->header.width, bitmap->header.height, VekImage_packedRow(bitmap, 0),
                                        VekImage_wordsPerRow(bitmap), 0, 0});
      exact.instanceOf.push_back(int32_t(i));
      instance.symbol = &exact.symbols.back();
      isExact[i] = 1;
      removed += candidate.count;
    }
  }
  return VEK_OK;
}

// The dictionary encoder reorders the symbols: the instances follow their symbols to their new places.
struct SymbolOrder {
  const Jb2Symbol* base;
  std::vector<size_t> newIndex;
};

int RecordOrder(Jb2Symbol** sorted, int32_t count, void* data) {
  auto* order = static_cast<SymbolOrder*>(data);
  order->newIndex.assign(size_t(count), 0);
  for (int32_t k = 0; k < count; ++k) order->newIndex[size_t(sorted[k] - order->base)] = size_t(k);
  return VEK_OK;
}

// Each symbol of three or more instances becomes the pixel-wise majority of the source under its
// instances: the noise of single prints averages out of the class.
void DrawClassesAsMajority(const VekImage* source, std::vector<Jb2Symbol>& symbols,
                           const std::vector<Jb2Instance>& instances) {
  std::vector<std::vector<size_t>> members(symbols.size());
  for (size_t i = 0; i < instances.size(); ++i) members[size_t(instances[i].symbol - symbols.data())].push_back(i);
  const int64_t pageWidth = source->header.width, pageHeight = source->header.height;
  std::vector<uint16_t> votes;
  for (size_t k = 0; k < symbols.size(); ++k) {
    Jb2Symbol& symbol = symbols[k];
    const size_t n = members[k].size();
    if (n < 3 || n > 0xFFFF || symbol.width <= 0 || symbol.height <= 0) continue;
    votes.assign(size_t(symbol.width) * size_t(symbol.height), 0);
    for (size_t i : members[k]) {
      const Jb2Instance& instance = instances[i];
      for (int32_t y = 0; y < symbol.height; ++y) {
        const int64_t pageY = int64_t(instance.top) + y;
        if (pageY < 0 || pageY >= pageHeight) continue;
        const uint32_t* row = VekImage_packedRow(source, int32_t(pageY));
        for (int32_t x = 0; x < symbol.width; ++x) {
          const int64_t pageX = int64_t(instance.left) + x;
          if (pageX >= 0 && pageX < pageWidth && ((row[pageX >> 5] >> (31 - (pageX & 31))) & 1))
            ++votes[size_t(y) * size_t(symbol.width) + size_t(x)];
        }
      }
    }
    for (int32_t y = 0; y < symbol.height; ++y) {
      uint32_t* row = symbol.bitmap + size_t(y) * size_t(symbol.wordsPerRow);
      for (int32_t w = 0; w < symbol.wordsPerRow; ++w) row[w] = 0;
      for (int32_t x = 0; x < symbol.width; ++x)
        if (2 * size_t(votes[size_t(y) * size_t(symbol.width) + size_t(x)]) > n) row[x >> 5] |= 0x80000000u >> (x & 31);
    }
  }
}

// A file writing into a memory sink, and the bytes it wrote.
struct MemoryFile {
  VekState* state;
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  explicit MemoryFile(VekState* s) : state(s) {}
  int Open(uint8_t symbolCoding) {
    int code = jb2NewMemoryDataSink(state, &sink);
    if (!code) code = jb2CreateFile(sink, sink, state, &file);
    if (code) return code;
    Jb2CodingParams* params = jb2GetFileDefaults(file);
    params->symDictMQ = params->textRegionMQ = symbolCoding == JB2_SYMBOLS_MQ ? 1 : 0;
    params->symDictCustomTables = params->textRegionCustomTables = symbolCoding == JB2_SYMBOLS_HUFFMAN ? 1 : 0;
    return VEK_OK;
  }
  // Closes the file and the sink and appends what they hold to `bytes`.
  int Take(std::vector<uint8_t>* bytes) {
    if (file) jb2CloseFile(file);
    file = nullptr;
    if (!sink) return VEK_OK;
    VekAdt_List* buffers = nullptr;
    int code = jb2CloseMemoryDataSink(sink, &buffers);
    sink = nullptr;
    if (code) return code;
    for (VekAdt_Node* node = buffers->head; node; node = node->next) {
      auto* buffer = static_cast<Jb2MemoryBuffer*>(node->data);
      if (bytes) bytes->insert(bytes->end(), buffer->buffer, buffer->buffer + buffer->length);
      vekFree(state, buffer->buffer);
      vekFree(state, buffer);
    }
    VekAdt_liFree(buffers);
    return VEK_OK;
  }
  ~MemoryFile() { Take(nullptr); }
};

int WritePageInfo(Jb2File* file, VekState* state, const VekImage* image, bool lossless, int32_t dpi) {
  Jb2Segment page{};
  page.pageAssociation = 1;
  page.area.pageInfo.width = uint32_t(image->header.width);
  page.area.pageInfo.height = uint32_t(image->header.height);
  const uint32_t perMetre = dpi > 0 ? uint32_t(double(dpi) * 1000 / 25.4 + 0.999) : 0;
  page.area.pageInfo.xResolution = page.area.pageInfo.yResolution = perMetre;
  page.area.pageInfo.eventuallyLossless = lossless ? 1 : 0;
  int code = jb2EncodePageInfo(file, &page);
  jb2FreeSegment(&page, state);
  return code;
}

int WriteEndOfPage(Jb2File* file) {
  Jb2Segment end{};
  end.pageAssociation = 1;
  return jb2EncodeEOPage(file, &end);
}

int WriteGenericRegion(Jb2File* file, VekState* state, const VekImage* image, const Jb2GenericRegionFields& fields,
                       uint8_t type) {
  Jb2Segment region{};
  region.type = type;
  region.pageAssociation = 1;
  region.region = {uint32_t(image->header.width), uint32_t(image->header.height), 0, 0, 0};
  region.regionBitmap = const_cast<VekImage*>(image);
  region.area.generic = fields;
  int code = jb2EncodeGenRegion(file, &region);
  region.regionBitmap = nullptr;
  jb2FreeSegment(&region, state);
  return code;
}

// The page as one generic region.
int EncodeGenericPage(VekState* state, const VekImage* image, const Jb2GenericRegionFields& fields, bool lossless,
                      const Jb2PageEncoding& encoding, std::vector<uint8_t>* bytes) {
  MemoryFile out(state);
  int code = out.Open(encoding.symbolCoding);
  if (!code) code = WritePageInfo(out.file, state, image, lossless, encoding.dpi);
  if (!code)
    code = WriteGenericRegion(out.file, state, image, fields,
                              lossless ? JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS : JB2_GENERIC_REGION_IMMEDIATE);
  if (!code) code = WriteEndOfPage(out.file);
  int taken = out.Take(bytes);
  return code ? code : taken;
}

// The dictionary and text region of the classes the text compressor found in `object`.
// Lossy: *within tells whether the instances stay within the difference budget.
int WriteSymbols(Jb2File* file, VekState* state, const VekImage* image, TcObject* object, const uint8_t* stream,
                 int32_t length, int32_t classes, bool exact, bool* within) {
  IPWState* context = state->ipwState;
  PageSymbols found{state, {}, {}, {}};
  Jb2Symbol** index = nullptr;
  int code = tcAllocClassIndex(context, object, &index);
  found.symbols.resize(size_t(classes));
  int32_t count = classes;
  if (!code) code = tcGetClassRecords(context, index, object, found.symbols.data(), &count);
  if (!code) code = tcRenderClasses(context, index, object, found.symbols.data(), count, &found, AllocSymbolBitmap);
  Jb2Segment dict{};
  dict.pageAssociation = 1;
  dict.area.encSymDict = {count, found.symbols.data()};
  auto getInstances = [&]() {
    int result = tcIndexClassRecords(context, index, found.symbols.data(), count);
    int32_t instances = 0;
    if (!result) result = tcCountInstances(context, index, object, stream, size_t(length), &instances);
    if (!result) {
      found.instances.resize(size_t(instances));
      result = tcGetInstances(context, index, found.symbols.data(), object, stream, size_t(length),
                              found.instances.data(), instances);
    }
    return result;
  };
  if (exact) {
    // The instances follow the dictionary's coding order.
    if (!code) code = jb2EncodeSymDict(file, &dict, nullptr, nullptr, nullptr, 1);
    if (!code) code = getInstances();
  } else {
    // Matched classes are drawn as the majority of their members, then the instances follow their
    // symbols into the dictionary's coding order.
    if (!code) code = getInstances();
    if (!code) DrawClassesAsMajority(image, found.symbols, found.instances);
    SymbolOrder order{found.symbols.data(), {}};
    if (!code) code = jb2EncodeSymDict(file, &dict, nullptr, RecordOrder, &order, 1);
    for (size_t i = 0; !code && i < found.instances.size(); ++i)
      found.instances[i].symbol = &found.symbols[order.newIndex[size_t(found.instances[i].symbol - order.base)]];
  }
  const int32_t instances = int32_t(found.instances.size());
  ExactSymbols own{state, {}, {}, {}};
  Jb2Segment ownDict{};
  if (!code && !exact) code = DrawWithinBudget(state, image, found.instances, own, within);
  if (!code && !own.symbols.empty()) {
    ownDict.pageAssociation = 1;
    ownDict.area.encSymDict = {int32_t(own.symbols.size()), own.symbols.data()};
    SymbolOrder order{own.symbols.data(), {}};
    code = jb2EncodeSymDict(file, &ownDict, nullptr, RecordOrder, &order, 1);
    for (size_t k = 0; !code && k < own.instanceOf.size(); ++k)
      found.instances[size_t(own.instanceOf[k])].symbol = &own.symbols[order.newIndex[k]];
  }
  if (!code) {
    Jb2Segment text{};
    text.type = exact ? JB2_TEXT_REGION_IMMEDIATE_LOSSLESS : JB2_TEXT_REGION_IMMEDIATE;
    text.pageAssociation = 1;
    Jb2Segment* referred[2] = {&dict, &ownDict};
    const int32_t dictionaries = own.symbols.empty() ? 1 : 2;
    code = jb2AddReferencedSegments(file, &text, referred, dictionaries);
    text.region = {uint32_t(image->header.width), uint32_t(image->header.height), 0, 0, 0};
    text.area.encTextRegion = {instances, found.instances.data()};
    if (!code) code = jb2EncodeSymRegion(file, &text, referred, nullptr, nullptr, 0);
    jb2FreeSegment(&text, state);
  }
  jb2FreeSegment(&ownDict, state);
  jb2FreeSegment(&dict, state);
  if (index) tcFreeClassIndex(context, &index);
  return code;
}

// The page through the text compressor: page information, dictionary and text region (none when
// there are no classes), end of page. *classes receives the class count, *within whether a lossy
// page stays within its difference budget.
int EncodeSymbolPage(VekState* state, const VekImage* image, const Jb2PageEncoding& encoding,
                     std::vector<uint8_t>* bytes, int32_t* classes, bool* within) {
  const int32_t width = image->header.width, height = image->header.height;
  const int quality = encoding.quality;
  const bool exact = quality > 97;
  const int32_t dpi = encoding.dpi > 0 ? encoding.dpi : 300;
  IPWState* context = state->ipwState;
  MemoryFile out(state);
  int code = out.Open(encoding.symbolCoding);
  if (!code) code = WritePageInfo(out.file, state, image, exact, encoding.dpi);
  TcObject* object = nullptr;
  PIXR* raster = nullptr;
  uint8_t* stream = nullptr;
  int32_t capacity = 0, length = 0;
  *classes = 0;
  if (!code) code = tcCreate(context, &object);
  if (!code) code = pixrCreate(context, width, height, 1, dpi, dpi, kRasterFrame, &raster);
  if (!code) {
    int32_t stride = 0;
    uint8_t* origin = nullptr;
    pixrGetBytesPerLine(context, raster, &stride);
    pixrGetFrameOrigin(context, raster, &origin);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(origin + size_t(y + kRasterFrame) * size_t(stride) + 4, VekImage_packedRow(image, y),
                  size_t(VekImage_wordsPerRow(image)) * 4);
    code = tcCompressPage(context, raster, object, &capacity, exact ? 1 : 0, quality >= 50 ? 1 : 0,
                          exact ? quality - 98 : (quality >= 50 ? 1 : 0), &stream, &length);
  }
  if (!code) code = tcdGetClassCount(context, object, 0, 0, classes);
  if (!code && *classes > 0 && !exact) code = MergeAndRemap(context, object, &stream, &capacity, &length, classes);
  *within = true;
  if (!code && *classes > 0)
    code = WriteSymbols(out.file, state, image, object, stream, length, *classes, exact, within);
  if (stream) ipwFreeB(context, stream);
  if (raster) pixrDestroy(context, &raster);
  if (object) tcDestroy(context, &object);
  if (!code) code = WriteEndOfPage(out.file);
  int taken = out.Take(bytes);
  return code ? code : taken;
}

}  // namespace

Jb2GenericRegionFields jb2EncodeFilterGenericFields() {
  Jb2GenericRegionFields fields{};
  fields.coding = {2, {2, -3, 2, -2}, {-1, -1, -2, -2}, 1};
  return fields;
}

int jb2EncodePage(VekState* state, const VekImage* page, const Jb2PageEncoding* encoding, Jb2DataSink* sink) {
  static const char* const kName = "jb2EncodePage";
  if (!state || !page || !encoding || !sink || page->header.type != VEK_IMAGE_PACKED || encoding->quality < 0)
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  const Jb2GenericRegionFields generic = encoding->generic ? *encoding->generic : jb2EncodeFilterGenericFields();
  std::vector<uint8_t> bytes;
  int code = VEK_OK;
  if (encoding->quality == 100) {
    code = EncodeGenericPage(state, page, generic, true, *encoding, &bytes);
  } else {
    code = Vek_InitIPWState(state);
    int32_t classes = 0;
    bool within = true;
    if (!code)
      code = EncodeSymbolPage(state, page, *encoding, &bytes, &classes, &within);
    // Lossy never loses: a page past its budget, or larger than its generic region, is that region.
    if (!code && classes > 0 && encoding->quality < 98) {
      std::vector<uint8_t> asGeneric;
      code = EncodeGenericPage(state, page, generic, false, *encoding, &asGeneric);
      if (!code && (!within || asGeneric.size() < bytes.size())) bytes.swap(asGeneric);
    }
  }
  int32_t written = 0;
  if (!code && bytes.size() > 0x7FFFFFFFu) code = VEK_ERR_NOMEM;
  if (!code) code = dsWrite(sink, int32_t(bytes.size()), bytes.data(), &written);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}
