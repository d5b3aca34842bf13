#include "err/vek_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "err/small_pool.h"

namespace {

// Every block of the run's allocator starts with its size, so frees can give the budget back.
struct alignas(16) BlockHeader {
  size_t size;
};
constexpr size_t kHeader = sizeof(BlockHeader);

void* RuntimeMalloc(size_t size) { return std::malloc(size); }
void RuntimeFree(void* block) { std::free(block); }
void* RuntimeCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void* RuntimeRealloc(void* block, size_t size) { return std::realloc(block, size); }

const VekMemFuncs kRuntimeMemFuncs = {RuntimeMalloc, RuntimeFree, RuntimeCalloc, RuntimeRealloc};

bool FitsBudget(const VekState* state, size_t size) {
  return size <= state->budget && state->bytesInUse <= state->budget - size;
}

}  // namespace

void Vek_SetMemoryBudget(VekState* state, size_t bytes) {
  if (state) state->budget = bytes;
}

void* vekMalloc(VekState* state, size_t size) {
  if (!state || size > SIZE_MAX - kHeader || !FitsBudget(state, size)) return nullptr;
  auto* header = static_cast<BlockHeader*>(state->mallocFn(size + kHeader));
  if (!header) return nullptr;
  header->size = size;
  state->bytesInUse += size;
  state->bytesHandedOut += size;
  if (state->bytesInUse > state->bytesPeak) state->bytesPeak = state->bytesInUse;
  return header + 1;
}

void* vekCalloc(VekState* state, size_t count, size_t size) {
  if (!state || (size != 0 && count > (SIZE_MAX - kHeader) / size)) return nullptr;
  size_t total = count * size;
  if (!FitsBudget(state, total)) return nullptr;
  auto* header = static_cast<BlockHeader*>(state->callocFn(1, total + kHeader));
  if (!header) return nullptr;
  header->size = total;
  state->bytesInUse += total;
  state->bytesHandedOut += total;
  if (state->bytesInUse > state->bytesPeak) state->bytesPeak = state->bytesInUse;
  return header + 1;
}

void* vekRealloc(VekState* state, void* block, size_t size) {
  if (!block) return vekMalloc(state, size);
  if (!state || size > SIZE_MAX - kHeader) return nullptr;
  BlockHeader* old = static_cast<BlockHeader*>(block) - 1;
  size_t oldSize = old->size;
  if (size > oldSize && !FitsBudget(state, size - oldSize)) return nullptr;
  auto* header = static_cast<BlockHeader*>(state->reallocFn(old, size + kHeader));
  if (!header) return nullptr;
  header->size = size;
  state->bytesInUse = state->bytesInUse - oldSize + size;
  if (size > oldSize) state->bytesHandedOut += size - oldSize;
  if (state->bytesInUse > state->bytesPeak) state->bytesPeak = state->bytesInUse;
  return header + 1;
}

void vekFree(VekState* state, void* block) {
  if (!state || !block) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  state->bytesInUse -= header->size;
  state->freeFn(header);
}

int vekReport(const VekState* state, const char* sourcePath, const char* functionName, int line, int code,
              const char* message) {
  if (state && state->errState && state->errState->callback)
    state->errState->callback(state->errState->userData, sourcePath, functionName, line, code,
                              message ? message : Vek_GetErrorMessage(code));
  return code;
}

int Vek_AssertFail(const char* sourcePath, const char* functionName, int line, const char* condition) {
  std::fprintf(stderr, "Assert Failure, \"%s\", line %d, %s -- (%s)\n", sourcePath, line, functionName, condition);
  return VEK_ERR_ASSERT;
}

int vekAssertFailed(const VekState* state, const char* sourcePath, const char* functionName, int line,
                    const char* condition) {
  if (!state || !state->errState) return Vek_AssertFail(sourcePath, functionName, line, condition);
  char message[512];
  std::snprintf(message, sizeof message, "(%s) assertion failed", condition);
  return vekReport(state, sourcePath, functionName, line, VEK_ERR_ASSERT, message);
}

void vekIpErrPrinter(void* errState, const char* text) {
  auto* record = static_cast<VekErrState*>(errState);
  if (!record || !record->callback) return;
  record->callback(record->userData, __FILE__, "vekIpErrPrinter()", __LINE__, VEK_ERR_IP_CORE, text);
}

int Vek_InitVekErrState(VekErrState** out, const VekMemFuncs* memFuncs, void* userData, VekErrorCallback callback) {
  if (!out || !memFuncs) {
    if (callback)
      callback(userData, __FILE__, "Vek_InitVekErrState", __LINE__, VEK_ERR_NULL_POINTER,
               Vek_GetErrorMessage(VEK_ERR_NULL_POINTER));
    return VEK_ERR_NULL_POINTER;
  }
  auto* record = static_cast<VekErrState*>(memFuncs->mallocFn(sizeof(VekErrState)));
  if (!record) {
    if (callback)
      callback(userData, __FILE__, "Vek_InitVekErrState", __LINE__, VEK_ERR_NOMEM, Vek_GetErrorMessage(VEK_ERR_NOMEM));
    return VEK_ERR_NOMEM;
  }
  record->userData = userData;
  record->callback = callback;
  *out = record;
  return VEK_OK;
}

void Vek_FreeVekErrState(VekErrState** slot, VekState* state) {
  if (!slot || !*slot) return;
  VekErrState* record = *slot;
  *slot = nullptr;
  state->freeFn(record);
}

int Vek_InitVekState(VekState** out, const VekMemFuncs* memFuncs, const VekSmallMemFuncs* smallFuncs,
                     void* userData, VekErrorCallback callback, uint8_t createIPWState, uint8_t createIPState) {
  const char* name = "Vek_InitVekState()";
  auto early = [&](int code) {
    if (callback) callback(userData, __FILE__, name, __LINE__, code, Vek_GetErrorMessage(code));
    return code;
  };
  if (!out) return early(VEK_ERR_NULL_POINTER);
  if (memFuncs && (!memFuncs->mallocFn || !memFuncs->callocFn || !memFuncs->reallocFn || !memFuncs->freeFn))
    return early(VEK_ERR_NULL_POINTER);
  if (smallFuncs && (!smallFuncs->allocate || !smallFuncs->release)) return early(VEK_ERR_NULL_POINTER);
  const VekMemFuncs* inForce = memFuncs ? memFuncs : &kRuntimeMemFuncs;

  auto* state = static_cast<VekState*>(inForce->callocFn(1, sizeof(VekState)));
  if (!state) return early(VEK_ERR_NOMEM);
  state->mallocFn = inForce->mallocFn;
  state->freeFn = inForce->freeFn;
  state->callocFn = inForce->callocFn;
  state->reallocFn = inForce->reallocFn;
  state->budget = VEK_DEFAULT_MEMORY_BUDGET;

  int code = VEK_OK;
  if (callback) code = Vek_InitVekErrState(&state->errState, inForce, userData, callback);
  if (code == VEK_OK) {
    if (smallFuncs) {
      state->poolSet = smallFuncs->poolSet;
      state->allocate = smallFuncs->allocate;
      state->release = smallFuncs->release;
    } else {
      state->flags |= VEK_STATE_OWNS_POOLS;
      state->allocate = vek_mallocSmall;
      state->release = vek_freeSmall;
      VekSmallMem* set = nullptr;
      code = vek_initSmallMem(state, &set);
      state->poolSet = set;
    }
  }
  if (code == VEK_OK && createIPWState) code = Vek_InitIPWState(state);
  if (code == VEK_OK && createIPState) code = Vek_InitIPState(state);
  if (code != VEK_OK) {
    // Report through the callback given: the error record may be what failed.
    early(code);
    Vek_FreeVekState(&state);
    return code;
  }
  *out = state;
  return VEK_OK;
}

int Vek_FreeVekState(VekState** slot) {
  if (!slot || !*slot) return VEK_OK;
  VekState* state = *slot;
  *slot = nullptr;
  if (state->flags & VEK_STATE_OWNS_POOLS) {
    auto* set = static_cast<VekSmallMem*>(state->poolSet);
    vek_termSmallMem(&set);
    state->poolSet = nullptr;
  }
  if (state->ipState) {
    vekFree(state, state->ipState);
    state->ipState = nullptr;
  }
  vekFreeIPWState(state);
  Vek_FreeVekErrState(&state->errState, state);
  state->freeFn(state);
  return VEK_OK;
}
