// Helpers for the JBIG2 library's tests: a counting allocator that can fail its Nth call, a report
// recorder for the error callback, and a state made with both.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "err/vek_state.h"

namespace vektest {

struct Report {
  std::string function;
  int code;
  std::string message;
};

struct Recorder {
  std::vector<Report> reports;
  static void Callback(void* userData, const char*, const char* functionName, int, int code, const char* message) {
    static_cast<Recorder*>(userData)->reports.push_back({functionName, code, message ? message : ""});
  }
  // True when the library's reports carry one code: a single failure on its way out. The
  // image-processing core's own lines (code 10002 through vekIpErrPrinter) come along with it.
  bool OneChain() const {
    int code = -1;
    for (const Report& r : reports) {
      if (r.function == "vekIpErrPrinter()") continue;
      if (code != -1 && r.code != code) return false;
      code = r.code;
    }
    return code != -1;
  }
  int CountFunction(const std::string& name) const {
    int n = 0;
    for (const Report& r : reports) n += r.function == name;
    return n;
  }
};

// Counts live blocks and fails call number failAt (1-based; 0 never fails) of any of the four functions.
struct CountingAllocator {
  static inline int calls = 0;
  static inline int failAt = 0;
  static inline long live = 0;
  static void Reset(int failOnCall) {
    calls = 0;
    failAt = failOnCall;
    live = 0;
  }
  static bool Fail() { return ++calls == failAt; }
  static void* Malloc(size_t size) {
    if (Fail()) return nullptr;
    void* p = std::malloc(size);
    if (p) ++live;
    return p;
  }
  static void* Calloc(size_t count, size_t size) {
    if (Fail()) return nullptr;
    void* p = std::calloc(count, size);
    if (p) ++live;
    return p;
  }
  static void* Realloc(void* block, size_t size) {
    if (Fail()) return nullptr;
    void* p = std::realloc(block, size);
    if (p && !block) ++live;
    return p;
  }
  static void Free(void* block) {
    if (block) --live;
    std::free(block);
  }
  static const VekMemFuncs* Funcs() {
    static const VekMemFuncs funcs = {Malloc, Free, Calloc, Realloc};
    return &funcs;
  }
};

// A state with the runtime allocator and a recorder; freed on destruction.
struct StateHolder {
  Recorder recorder;
  VekState* state = nullptr;
  explicit StateHolder(bool withCallback = true) {
    Vek_InitVekState(&state, nullptr, nullptr, &recorder, withCallback ? Recorder::Callback : nullptr, 0, 0);
  }
  ~StateHolder() { Vek_FreeVekState(&state); }
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
};

}  // namespace vektest

#include <random>

#include "adt/vek_list.h"
#include "jbig2/data_sink.h"
#include "jbig2/data_source.h"
#include "jbig2/memory_sink.h"

namespace vektest {

// A data source over a byte vector, refilled in pieces of 1 to maxPiece bytes (seeded); the refill
// copies each piece into its own window so reads past a window are caught by the sanitizers.
struct PieceSource {
  Jb2DataSource source{};
  std::vector<uint8_t> data;
  size_t pos = 0;
  std::mt19937 rng;
  int maxPiece;
  std::vector<std::vector<uint8_t>> windows;  // kept alive: the MQ glue may still point into one
  int endCode = 2000;
  PieceSource(std::vector<uint8_t> bytes, unsigned seed, int maxPieceSize, VekState* state)
      : data(std::move(bytes)), rng(seed), maxPiece(maxPieceSize) {
    source.refill = Refill;
    source.user = this;
    source.state = state;
  }
  static int Refill(Jb2DataSource* s) {
    auto* self = static_cast<PieceSource*>(s->user);
    if (self->pos >= self->data.size()) return self->endCode;
    size_t piece = std::min<size_t>(1 + self->rng() % unsigned(self->maxPiece), self->data.size() - self->pos);
    self->windows.emplace_back(self->data.begin() + long(self->pos), self->data.begin() + long(self->pos + piece));
    self->pos += piece;
    s->buffer = self->windows.back().data();
    s->end = int32_t(piece);
    s->readIndex = 0;
    return 0;
  }
};

// A data sink whose windows are fresh blocks of 1 to maxPiece bytes (seeded); the bytes written are
// gathered window by window. The mark is remembered as (window, offset).
struct PieceSink {
  Jb2DataSink sink{};
  std::vector<std::vector<uint8_t>> windows;
  std::mt19937 rng;
  int maxPiece;
  size_t markWindow = 0;
  int32_t markOffset = 0;
  int failMoreDataAfter = -1;  // fail the Nth more-data call with code 2001 (-1 never)
  int moreDataCalls = 0;
  PieceSink(unsigned seed, int maxPieceSize, VekState* state) : rng(seed), maxPiece(maxPieceSize) {
    sink.moreData = MoreData;
    sink.mark = Mark;
    sink.fillMark = FillMark;
    sink.user = this;
    sink.state = state;
    NewWindow();
  }
  void NewWindow() {
    windows.emplace_back(1 + rng() % unsigned(maxPiece));
    sink.buf = windows.back().data();
    sink.capacity = int32_t(windows.back().size());
    sink.bufpos = 0;
  }
  static int MoreData(Jb2DataSink* s) {
    auto* self = static_cast<PieceSink*>(s->user);
    if (self->moreDataCalls++ == self->failMoreDataAfter) return 2001;
    self->windows.back().resize(size_t(s->bufpos));
    self->NewWindow();
    return 0;
  }
  static int Mark(Jb2DataSink* s) {
    auto* self = static_cast<PieceSink*>(s->user);
    self->markWindow = self->windows.size() - 1;
    self->markOffset = s->bufpos;
    return 0;
  }
  static int FillMark(Jb2DataSink* s, int32_t length, const uint8_t* bytes) {
    auto* self = static_cast<PieceSink*>(s->user);
    size_t w = self->markWindow;
    size_t offset = size_t(self->markOffset);
    for (int32_t i = 0; i < length; ++i) {
      while (offset >= self->windows[w].size()) {
        ++w;
        offset = 0;
      }
      self->windows[w][offset++] = bytes[i];
    }
    return 0;
  }
  // Everything written so far, in order.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < windows.size(); ++i) out.insert(out.end(), windows[i].begin(), windows[i].end());
    out.insert(out.end(), windows.back().begin(), windows.back().begin() + sink.bufpos);
    return out;
  }
};

// Closes a memory sink and gives back everything written to it, freeing its buffers.
inline std::vector<uint8_t> DrainMemorySink(Jb2DataSink* sink, VekState* state) {
  VekAdt_List* buffers = nullptr;
  std::vector<uint8_t> bytes;
  if (jb2CloseMemoryDataSink(sink, &buffers) != 0) return bytes;
  for (VekAdt_Node* node = buffers->head; node; node = node->next) {
    auto* b = static_cast<Jb2MemoryBuffer*>(node->data);
    bytes.insert(bytes.end(), b->buffer, b->buffer + b->length);
    vekFree(state, b->buffer);
    vekFree(state, b);
  }
  VekAdt_liFree(buffers);
  return bytes;
}

}  // namespace vektest
