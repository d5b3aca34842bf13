// The state of one JBIG2 coding run: memory functions with the run's byte budget, the small-block
// pools, the error record with the caller's callback, and the optional image-processing contexts.
// Everything the library allocates belongs to one state; a state serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "err/error_table.h"

static_assert(sizeof(uint32_t) == 4 && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__),
              "packed rows are exchanged with byte-reversed 32-bit words: a little-endian host is assumed");

struct IPWState;  // the image-processing context, owned by the image-processing core
struct VekState;

struct VekMemFuncs {
  void* (*mallocFn)(size_t size);
  void (*freeFn)(void* block);
  void* (*callocFn)(size_t count, size_t size);
  void* (*reallocFn)(void* block, size_t size);
};

struct VekSmallMemFuncs {
  void* poolSet;
  int (*allocate)(void* poolSet, int poolId, void** block);
  void (*release)(void* poolSet, int poolId, void* block);
};

using VekErrorCallback = void (*)(void* userData, const char* sourcePath, const char* functionName, int line,
                                  int code, const char* message);

struct VekErrState {
  void* userData;
  VekErrorCallback callback;
};

constexpr uint32_t VEK_STATE_OWNS_POOLS = 1u;
constexpr size_t VEK_DEFAULT_MEMORY_BUDGET = size_t(1) << 30;

struct VekState {
  // The memory functions in force. The library allocates only through vekMalloc, vekCalloc,
  // vekRealloc and vekFree below, which keep the budget; never mix those blocks with these.
  void* (*mallocFn)(size_t size);
  void (*freeFn)(void* block);
  void* (*callocFn)(size_t count, size_t size);
  void* (*reallocFn)(void* block, size_t size);
  void* poolSet;
  int (*allocate)(void* poolSet, int poolId, void** block);
  void (*release)(void* poolSet, int poolId, void* block);
  VekErrState* errState;
  IPWState* ipwState;
  IPWState* ipState;  // same layout as the IPWState, kept in state-owned memory
  uint32_t flags;
  // Bytes handed out through vekMalloc/vekCalloc/vekRealloc and the limit for them.
  size_t budget;
  size_t bytesInUse;
  // Since the state was made: the most bytes in use at once, and all bytes handed out.
  size_t bytesPeak;
  size_t bytesHandedOut;
  // Pixels the generic and refinement region decoders have decoded since the state was made: the
  // work a stream made, whatever the machine.
  uint64_t pixelsDecoded;
};

int Vek_InitVekState(VekState** out, const VekMemFuncs* memFuncs, const VekSmallMemFuncs* smallFuncs,
                     void* userData, VekErrorCallback callback, uint8_t createIPWState, uint8_t createIPState);
int Vek_FreeVekState(VekState** slot);
int Vek_InitIPWState(VekState* state);
int Vek_InitIPState(VekState* state);
// Releases the image-processing context of the state, when there is one.
void vekFreeIPWState(VekState* state);
int Vek_InitVekErrState(VekErrState** out, const VekMemFuncs* memFuncs, void* userData, VekErrorCallback callback);
void Vek_FreeVekErrState(VekErrState** slot, VekState* state);

// Changes the run's byte budget; allocations that would pass it fail with VEK_ERR_NOMEM.
void Vek_SetMemoryBudget(VekState* state, size_t bytes);

// The run's allocator. Blocks carry their size so the budget can be kept; release them with vekFree.
void* vekMalloc(VekState* state, size_t size);
void* vekCalloc(VekState* state, size_t count, size_t size);
void* vekRealloc(VekState* state, void* block, size_t size);
void vekFree(VekState* state, void* block);

// The error printer handed to the image-processing core; the record may be null.
void vekIpErrPrinter(void* errState, const char* text);

// Writes a failed consistency check to the standard error stream when there is no error record.
int Vek_AssertFail(const char* sourcePath, const char* functionName, int line, const char* condition);

// Reports a failure once through the state's callback (nothing without a record) and returns the code.
// A null message selects the code's table text.
int vekReport(const VekState* state, const char* sourcePath, const char* functionName, int line, int code,
              const char* message = nullptr);

// A failed consistency check: 10003 with "(condition) assertion failed", reported or written out.
int vekAssertFailed(const VekState* state, const char* sourcePath, const char* functionName, int line,
                    const char* condition);

#define VEK_REPORT(state, name, code) vekReport((state), __FILE__, (name), __LINE__, (code))
#define VEK_REPORT_TEXT(state, name, code, text) vekReport((state), __FILE__, (name), __LINE__, (code), (text))
// Returns 10003 from the enclosing function when the condition fails.
#define VEK_CHECK(state, name, condition)                                       \
  do {                                                                          \
    if (!(condition)) return vekAssertFailed((state), __FILE__, (name), __LINE__, #condition); \
  } while (0)
