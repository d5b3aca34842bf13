// Structuring-element managers: one process-wide manager counted by its users, and one per context.
// No operation of this library stores a structuring element, so the slot tables stay empty; the
// lifecycle and the release walk are complete all the same.
#pragma once

#include <cstdint>

#include "tc/ipw_state.h"

constexpr int kStrelSlotCount = 68;  // slot 0 unused; element ids 1..67

struct Strel {
  int32_t rowCount;
  void** rows;  // rowCount separately allocated row arrays
  void* data[4];
};

struct StrelSlot {
  Strel* element;
  int32_t useCount;
};

struct StrelMgr {
  StrelMgr* link;  // the process-wide manager (itself, for the process-wide one)
  int32_t userCount;  // in the process-wide manager: contexts that hold a manager
  uint32_t zero[3];
  StrelSlot* slots;
};

int strelMgrCreate(IPWState* context, StrelMgr** slot);
int strelMgrInit(IPWState* context);
int strelMgrReleaseAll(IPWState* context, StrelMgr* manager);
int strelRelease(IPWState* context, StrelSlot* slot);
int strelFreeData(IPWState* context, Strel* element);
int strelMgrDestroy(IPWState* context, StrelMgr** slot);
int strelMgrTerm(IPWState* context);

// The process-wide manager, or null when no context exists (for inspection only).
StrelMgr* strelGlobalMgr();
