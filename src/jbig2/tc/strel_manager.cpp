#include "tc/strel_manager.h"

#include <cstdlib>
#include <mutex>

static constexpr const char* kSourceName = "strel_manager.cpp";

// Process-wide state of the core: the shared manager, created by the first strelMgrInit and
// destroyed by the strelMgrTerm that drops its user count to 0. Only those two functions (and the
// release walk they run) change it, always under g_strelMutex. The shared manager lives in
// standard memory because it outlives the context that happened to create it, and contexts may
// carry different memory functions.
static StrelMgr* g_strelGlobal = nullptr;
static std::recursive_mutex g_strelMutex;

StrelMgr* strelGlobalMgr() {
  std::lock_guard<std::recursive_mutex> lock(g_strelMutex);
  return g_strelGlobal;
}

static void FreeManagerMemory(IPWState* context, StrelMgr* manager) {
  if (manager == g_strelGlobal) {
    std::free(manager->slots);
    std::free(manager);
  } else {
    ipwFreeB(context, manager->slots);
    ipwFreeB(context, manager);
  }
}

static int CreateProcessWide() {
  auto* manager = static_cast<StrelMgr*>(std::calloc(1, sizeof(StrelMgr)));
  if (!manager) return IPW_ERR_NOMEM;
  manager->slots = static_cast<StrelSlot*>(std::calloc(kStrelSlotCount, sizeof(StrelSlot)));
  if (!manager->slots) {
    std::free(manager);
    return IPW_ERR_NOMEM;
  }
  manager->link = manager;
  g_strelGlobal = manager;
  return IPW_OK;
}

int strelMgrCreate(IPWState* context, StrelMgr** slot) {
  if (!slot || *slot) return IPW_ERR_PARAM;
  if (!context) return IPW_ERR_NOMEM;
  auto* manager = static_cast<StrelMgr*>(ipwCallocB(context, 1, sizeof(StrelMgr)));
  if (!manager) return IPW_ERR_NOMEM;
  manager->slots = static_cast<StrelSlot*>(ipwCallocB(context, kStrelSlotCount, sizeof(StrelSlot)));
  if (!manager->slots) {
    ipwFreeB(context, manager);
    *slot = nullptr;
    return IPW_ERR_NOMEM;
  }
  std::lock_guard<std::recursive_mutex> lock(g_strelMutex);
  manager->link = g_strelGlobal ? g_strelGlobal : manager;
  *slot = manager;
  return IPW_OK;
}

int strelMgrInit(IPWState* context) {
  if (!context) {
    ipwReportError(nullptr, kSourceName, __LINE__, IPW_ERR_NULL_IPWSTATE);
    return IPW_ERR_NULL_IPWSTATE;
  }
  std::lock_guard<std::recursive_mutex> lock(g_strelMutex);
  int code = IPW_OK;
  if (!g_strelGlobal) {
    code = ipwYieldCheck(context);
    if (code == IPW_OK) code = CreateProcessWide();
    if (code != IPW_OK) {
      IPW_REPORT(context, code);
      return code;
    }
  }
  g_strelGlobal->userCount++;
  StrelMgr* own = nullptr;
  code = ipwYieldCheck(context);
  if (code == IPW_OK) code = strelMgrCreate(context, &own);
  if (code == IPW_OK) code = ipwYieldCheck(context);
  if (code == IPW_OK) code = ipwAttachStrelMgr(context, own);
  if (code != IPW_OK) {
    // Undo this context's share so that the shared manager's count stays the number of holders.
    if (own) FreeManagerMemory(context, own);
    if (--g_strelGlobal->userCount == 0) {
      FreeManagerMemory(context, g_strelGlobal);
      g_strelGlobal = nullptr;
    }
    IPW_REPORT(context, code);
  }
  return code;
}

int strelMgrReleaseAll(IPWState* context, StrelMgr* manager) {
  if (!context) return IPW_ERR_NULL_IPWSTATE;
  if (!manager) {
    IPW_REPORT(context, IPW_ERR_STREL_MGR);
    return IPW_ERR_STREL_MGR;
  }
  std::lock_guard<std::recursive_mutex> lock(g_strelMutex);
  StrelMgr* shared = manager->link ? manager->link : manager;
  // Id 67 is left alone.
  for (int id = 1; id < kStrelSlotCount - 1; ++id) {
    int32_t times = manager->slots[id].useCount;
    for (int32_t n = 0; n < times; ++n) {
      int code = ipwYieldCheck(context);
      if (code == IPW_OK && manager->slots[id].useCount < 1) code = IPW_ERR_INTERNAL;
      if (code != IPW_OK) {
        IPW_REPORT(context, code);
        return code;
      }
      shared->slots[id].useCount--;
      if (manager != shared) manager->slots[id].useCount--;
      if (shared->slots[id].useCount > 0) continue;
      if (manager != shared) manager->slots[id] = StrelSlot{nullptr, 0};
      shared->slots[id].useCount = 0;
      code = ipwYieldCheck(context);
      if (code == IPW_OK) code = strelRelease(context, &shared->slots[id]);
      if (code != IPW_OK) {
        IPW_REPORT(context, code);
        return code;
      }
      break;
    }
  }
  return IPW_OK;
}

int strelRelease(IPWState* context, StrelSlot* slot) {
  if (!slot || !slot->element) return IPW_OK;
  Strel* element = slot->element;
  if (element->rows) {
    for (int32_t row = 0; row < element->rowCount; ++row) ipwFreeB(context, element->rows[row]);
    ipwFreeB(context, element->rows);
    element->rows = nullptr;
  }
  int code = ipwYieldCheck(context);
  if (code == IPW_OK) code = strelFreeData(context, element);
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  ipwFreeB(context, element);
  slot->element = nullptr;
  return IPW_OK;
}

int strelFreeData(IPWState* context, Strel* element) {
  if (!element) {
    IPW_REPORT(context, IPW_ERR_NULL_POINTER);
    return IPW_ERR_NULL_POINTER;
  }
  for (void*& array : element->data) {
    if (!array) continue;
    ipwFreeB(context, array);
    array = nullptr;
  }
  return IPW_OK;
}

int strelMgrDestroy(IPWState* context, StrelMgr** slot) {
  if (!slot || !*slot) return IPW_OK;
  int code = ipwYieldCheck(context);
  if (code == IPW_OK) code = strelMgrReleaseAll(context, *slot);
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    return code;
  }
  FreeManagerMemory(context, *slot);
  *slot = nullptr;
  return IPW_OK;
}

int strelMgrTerm(IPWState* context) {
  if (!context) return IPW_ERR_NULL_IPWSTATE;
  std::lock_guard<std::recursive_mutex> lock(g_strelMutex);
  int code = ipwYieldCheck(context);
  if (code == IPW_OK) code = strelMgrDestroy(context, &context->strelMgr);
  if (code == IPW_OK && !g_strelGlobal) code = IPW_ERR_STREL_MGR;
  if (code == IPW_OK && --g_strelGlobal->userCount == 0) {
    code = ipwYieldCheck(context);
    if (code == IPW_OK) code = strelMgrDestroy(context, &g_strelGlobal);
  }
  if (code != IPW_OK) IPW_REPORT(context, code);
  return code;
}
