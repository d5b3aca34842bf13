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
  // True when every report carries one code: the reports of a single failure on its way out.
  bool OneChain() const {
    for (const Report& r : reports)
      if (r.code != reports.front().code) return false;
    return !reports.empty();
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
