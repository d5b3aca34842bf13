#include "tc/tc_export.h"

#include <cstring>

#include "tc/tc_stream.h"

static constexpr const char* kSourceName = "tc_export.cpp";

static int Fail(IPWState* context, int code, long line) {
  ipwReportError(context, kSourceName, line, code);
  return code;
}
#define TC_FAIL(code) Fail(context, (code), __LINE__)

int tcdGetClassCount(IPWState* context, TcObject* object, int kind, int key, int32_t* count) {
  if (!object || !count) return TC_FAIL(IPW_ERR_PARAM);
  if (kind < 0 || kind > 3) return TC_FAIL(IPW_ERR_PARAM);
  if (kind == 0) {
    *count = object->classCount;
    return IPW_OK;
  }
  int32_t total = 0;
  for (const TcClass* cls = object->classHead; cls; cls = cls->listNext) {
    bool counted = kind == 1   ? cls->instanceCount > 1
                   : kind == 2 ? cls->instanceCount == 1 && cls->mark == key
                               : cls->mark == key || cls->instanceCount > 1;
    total += counted;
  }
  *count = total;
  return IPW_OK;
}

int tcAllocClassIndex(IPWState* context, TcObject* object, Jb2Symbol*** index) {
  if (!object || !index) return TC_FAIL(IPW_ERR_PARAM);
  size_t entries = object->classCount > 0 ? size_t(object->classCount) : 1;
  *index = static_cast<Jb2Symbol**>(ipwMallocB(context, entries * sizeof(Jb2Symbol*)));
  if (!*index) return TC_FAIL(IPW_ERR_NOMEM);
  std::memset(*index, 0, entries * sizeof(Jb2Symbol*));
  return IPW_OK;
}

int tcFreeClassIndex(IPWState* context, Jb2Symbol*** index) {
  if (index && *index) {
    ipwFreeB(context, *index);
    *index = nullptr;
  }
  return IPW_OK;
}

int tcGetClassRecords(IPWState* context, Jb2Symbol** index, TcObject* object, Jb2Symbol* symbols,
                      int32_t* count) {
  if (!index || !object || !symbols || !count) return TC_FAIL(IPW_ERR_PARAM);
  if (!object->classHead) return TC_FAIL(IPW_ERR_PARAM);
  int32_t filled = 0;
  for (const TcClass* cls = object->classHead; cls; cls = cls->listNext) {
    if (filled == *count) return TC_FAIL(IPW_ERR_PARAM);
    if (cls->classId < 0 || cls->classId >= object->classCount) return TC_FAIL(IPW_ERR_INTERNAL);
    Jb2Symbol& symbol = symbols[filled++];
    symbol.classId = cls->classId;
    symbol.width = (cls->boxRight - cls->boxLeft) / 2 + 1;
    symbol.height = (cls->boxBottom - cls->boxTop) / 2 + 1;
    symbol.wordsPerRow = (symbol.width + 31) / 32;
    symbol.bitmap = nullptr;
    symbol.reserved = 0;
    index[cls->classId] = &symbol;
  }
  *count = filled;
  return IPW_OK;
}

int tcIndexClassRecords(IPWState* context, Jb2Symbol** index, Jb2Symbol* symbols, int32_t count) {
  if (!index || !symbols) return TC_FAIL(IPW_ERR_PARAM);
  for (int32_t i = 0; i < count; ++i) {
    if (symbols[i].classId < 0) return TC_FAIL(IPW_ERR_PARAM);
    index[symbols[i].classId] = &symbols[i];
  }
  return IPW_OK;
}

static void SetBits(uint32_t* row, int32_t first, int32_t last) {
  int32_t firstWord = first / 32;
  int32_t lastWord = last / 32;
  uint32_t firstMask = 0xFFFFFFFFu >> (first % 32);
  uint32_t lastMask = 0xFFFFFFFFu << (31 - last % 32);
  if (firstWord == lastWord) {
    row[firstWord] |= firstMask & lastMask;
    return;
  }
  row[firstWord] |= firstMask;
  for (int32_t w = firstWord + 1; w < lastWord; ++w) row[w] = 0xFFFFFFFFu;
  row[lastWord] |= lastMask;
}

void tcDrawClassRuns(uint32_t* bitmap, int32_t bytesPerRow, int32_t xOffset, int32_t yOffset, const TcClass* cls) {
  const int32_t wordsPerRow = bytesPerRow / 4;
  const int32_t columns = wordsPerRow * 32;
  int32_t row = cls->height - 1 + yOffset;
  const TcRun* previous = nullptr;
  for (const TcRun* run = cls->runs; run; previous = run, run = run->next) {
    // A run that reaches back to within one pixel of the previous run's left end starts a new row.
    if (previous && run->right >= previous->left - 2) --row;
    if (row < 0) return;
    int32_t first = (run->left - cls->boxLeft) / 2 + xOffset;
    int32_t last = (run->right - cls->boxLeft) / 2 + xOffset;
    if (first < 0) first = 0;
    if (last >= columns) last = columns - 1;
    if (first > last) continue;
    SetBits(bitmap + ptrdiff_t(row) * wordsPerRow, first, last);
  }
}

int tcRenderClasses(IPWState* context, Jb2Symbol** index, TcObject* object, Jb2Symbol* symbols, int32_t count,
                    void* callerData, TcBitmapFn callback) {
  if (!object || object->classCount == 0 || !object->classHead) return TC_FAIL(IPW_ERR_PARAM);
  if (!symbols || !callback) return TC_FAIL(IPW_ERR_PARAM);
  TcClassTable* table = tcClassTable(object);
  if (!table) return TC_FAIL(IPW_ERR_NOMEM);
  for (int32_t i = 0; i < count; ++i) {
    Jb2Symbol* symbol = &symbols[i];
    if (symbol->classId < 0 || symbol->classId >= table->count || !table->classes[symbol->classId])
      return TC_FAIL(IPW_ERR_PARAM);
    TcClass* cls = table->classes[symbol->classId];
    const int32_t bytesPerRow = 4 * symbol->wordsPerRow;
    int code = callback(callerData, symbol);
    if (code != IPW_OK) return TC_FAIL(code);
    if (!symbol->bitmap || bytesPerRow == 0) continue;
    std::memset(symbol->bitmap, 0, size_t(symbol->height) * size_t(bytesPerRow));
    tcDrawClassRuns(symbol->bitmap, bytesPerRow, 0, 0, cls);
    tcDeleteClass(object, cls);
  }
  return IPW_OK;
}

int tcCountInstances(IPWState* context, Jb2Symbol** index, TcObject* object, const uint8_t* stream,
                     size_t length, int32_t* count) {
  if (!object || !stream || !count) return TC_FAIL(IPW_ERR_PARAM);
  TcStreamReader reader;
  int code = tcStreamOpen(&reader, stream, length);
  int32_t total = 0;
  for (bool done = false; code == IPW_OK;) {
    int32_t x = 0, y = 0, classId = 0;
    code = tcStreamNext(&reader, &x, &y, &classId, &done);
    if (code != IPW_OK || done) break;
    ++total;
  }
  if (code != IPW_OK) return TC_FAIL(code);
  *count = total;
  return IPW_OK;
}

int tcGetInstances(IPWState* context, Jb2Symbol** index, Jb2Symbol* symbols, TcObject* object,
                   const uint8_t* stream, size_t length, Jb2Instance* instances, int32_t count) {
  if (!index || !object || !stream || (!instances && count > 0)) return TC_FAIL(IPW_ERR_PARAM);
  TcStreamReader reader;
  int code = tcStreamOpen(&reader, stream, length);
  if (code != IPW_OK) return TC_FAIL(code);
  for (int32_t filled = 0;; ++filled) {
    int32_t x = 0, y = 0, classId = 0;
    bool done = false;
    code = tcStreamNext(&reader, &x, &y, &classId, &done);
    if (code != IPW_OK) return TC_FAIL(code);
    if (done) return IPW_OK;
    if (filled == count) return TC_FAIL(IPW_ERR_PARAM);
    // Every class in the stream must have a record.
    if (classId >= object->classCount || !index[classId]) return TC_FAIL(IPW_ERR_PARAM);
    Jb2Symbol* symbol = index[classId];
    Jb2Instance& instance = instances[filled];
    instance.symbol = symbol;
    instance.left = x - symbol->width + 1;
    instance.top = y - symbol->height + 1;
    instance.reserved = 0;
  }
}
