// GROWARRAY: the engine's auto-growing array. It keeps a block and its capacity, not an element
// count (each owner keeps its own). Indexing below the capacity is a bounds test and an index;
// anything else grows the block (doubling) or throws LIMITCHECK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"

// Highest index a GROWARRAY accepts.
constexpr uint32_t kGrowArrayMaxIndex = 0x3FFFFFFF;
// Largest block a GROWARRAY allocates: a bound in bytes, so a hostile index ends in LIMITCHECK
// instead of a block the system cannot back.
constexpr size_t kGrowArrayMaxBytes = size_t(1) << 31;

// Plain form (Plain = true): elements are raw data, new ones zero-filled, moved with memcpy.
// Object form: elements are constructed, moved on growth and destroyed by Free.
template <class T, bool Plain = std::is_trivial<T>::value>
class GROWARRAY {
 public:
  T* ptr = nullptr;
  uint32_t maxidx = 0;

  GROWARRAY() = default;
  ~GROWARRAY() { Free(); }
  GROWARRAY(const GROWARRAY&) = delete;
  GROWARRAY& operator=(const GROWARRAY&) = delete;

  // The element at index, growing the block when index is at or above the capacity.
  T& At(int64_t index) {
    if (static_cast<uint64_t>(index) < maxidx) return ptr[index];
    return Grow(index);
  }

  // Slow path: make index valid (doubling the capacity, or index + 1 when that is larger) and
  // return its element. An index above kGrowArrayMaxIndex (every negative one included) or a
  // block that cannot be had throws LIMITCHECK after a log line.
  T& Grow(int64_t index) {
    if (static_cast<uint64_t>(index) < maxidx) return ptr[index];
    if (static_cast<uint64_t>(index) > kGrowArrayMaxIndex) {
      LogPrintf("Bogus index: %d, maxidx: %d\n", static_cast<int>(index), static_cast<int>(maxidx));
      ThrowLimitCheck();
    }
    const size_t wanted = static_cast<size_t>(index) + 1;
    size_t capacity = 2 * static_cast<size_t>(maxidx);
    if (capacity < wanted || capacity > kGrowArrayMaxBytes / sizeof(T)) capacity = wanted;
    if (capacity > kGrowArrayMaxBytes / sizeof(T)) OutOfMemory();
    const size_t bytes = capacity * sizeof(T);
    if constexpr (Plain) {
      T* block = static_cast<T*>(std::calloc(capacity, sizeof(T)));
      if (!block) OutOfMemory();
      if (ptr) std::memcpy(static_cast<void*>(block), static_cast<const void*>(ptr), maxidx * sizeof(T));
      std::free(ptr);
      ptr = block;
    } else {
      T* block = static_cast<T*>(::operator new(bytes, std::nothrow));
      if (!block) OutOfMemory();
      for (uint32_t i = 0; i < maxidx; ++i) {
        new (block + i) T(std::move(ptr[i]));
        ptr[i].~T();
      }
      for (size_t i = maxidx; i < capacity; ++i) new (block + i) T();
      ::operator delete(ptr);
      ptr = block;
    }
    maxidx = static_cast<uint32_t>(capacity);
    return ptr[index];
  }

  // Destroy the elements (object form), free the block, leave ptr null and maxidx 0.
  void Free() {
    if (!ptr) return;
    T* block = ptr;
    uint32_t count = maxidx;
    ptr = nullptr;
    maxidx = 0;
    if constexpr (Plain) {
      std::free(block);
    } else {
      for (uint32_t i = 0; i < count; ++i) block[i].~T();
      ::operator delete(block);
    }
  }

 private:
  [[noreturn]] static void OutOfMemory() {
    LogPrintf("Out of memory\n");
    ThrowLimitCheck();
  }
};
