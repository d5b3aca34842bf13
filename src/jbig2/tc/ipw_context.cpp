// The state's image-processing contexts: made by the image-processing core with memory functions
// that forward to the state's allocator, so their memory counts against the run's budget.
#include "err/vek_state.h"
#include "tc/ipw_state.h"

namespace {

void* ThunkMalloc(size_t size, int, void* state) { return vekMalloc(static_cast<VekState*>(state), size); }
void* ThunkCalloc(size_t count, size_t size, int, void* state) {
  return vekCalloc(static_cast<VekState*>(state), count, size);
}
void* ThunkRealloc(void* block, size_t size, int, void* state) {
  return vekRealloc(static_cast<VekState*>(state), block, size);
}
void ThunkFree(void* block, int, void* state) { vekFree(static_cast<VekState*>(state), block); }

}  // namespace

int Vek_InitIPWState(VekState* state) {
  if (!state) return VEK_ERR_PARAM;
  if (state->ipwState) return VEK_OK;
  IPWState* context = nullptr;
  int code = ipwStateCreate(ThunkMalloc, ThunkCalloc, ThunkRealloc, ThunkFree, state, ThunkMalloc, ThunkCalloc,
                            ThunkRealloc, ThunkFree, state, vekIpErrPrinter, state->errState, 0, nullptr, nullptr,
                            &context);
  if (code != VEK_OK) return VEK_REPORT(state, "Vek_InitIPWState()", code);
  state->ipwState = context;
  return VEK_OK;
}

int Vek_InitIPState(VekState* state) {
  if (!state) return VEK_ERR_PARAM;
  if (state->ipState) return VEK_OK;
  size_t size = 0;
  ipwStateSize(&size);
  auto* context = static_cast<IPWState*>(vekMalloc(state, size));
  if (!context) return VEK_REPORT(state, "Vek_InitIPState()", VEK_ERR_NOMEM);
  int code = ipwStateInit(context, ThunkMalloc, ThunkCalloc, ThunkRealloc, ThunkFree, state, ThunkMalloc, ThunkCalloc,
                          ThunkRealloc, ThunkFree, state, vekIpErrPrinter, state->errState, 0, nullptr, nullptr, size);
  if (code != VEK_OK) {
    vekFree(state, context);
    return VEK_REPORT(state, "Vek_InitIPState()", code);
  }
  state->ipState = context;
  return VEK_OK;
}

void vekFreeIPWState(VekState* state) {
  if (!state || !state->ipwState) return;
  // A failed destroy keeps the context; it is dropped from the state all the same.
  ipwStateDestroy(&state->ipwState);
  state->ipwState = nullptr;
}
