// The state's image-processing contexts. The context itself (IPWState, its create, init and destroy
// functions) belongs to the image-processing core; until that core is part of the library a state
// cannot carry one, and asking for it fails with "Function is not implemented".
#include "err/vek_state.h"

int Vek_InitIPWState(VekState* state) {
  if (!state) return VEK_ERR_PARAM;
  if (state->ipwState) return VEK_OK;
  return VEK_REPORT(state, "Vek_InitIPWState()", VEK_ERR_NOT_IMPLEMENTED);
}

int Vek_InitIPState(VekState* state) {
  if (!state) return VEK_ERR_PARAM;
  if (state->ipState) return VEK_OK;
  return VEK_REPORT(state, "Vek_InitIPState()", VEK_ERR_NOT_IMPLEMENTED);
}

void vekFreeIPWState(VekState* state) {
  // The core's destroy function releases the context here once the core creates one; no context
  // exists before that, so there is nothing to release.
  if (!state || !state->ipwState) return;
  state->ipwState = nullptr;
}
