#include "tc/ipw_state.h"

#include <cstdio>
#include <cstdlib>

#include "tc/strel_manager.h"

static constexpr const char* kSourceName = "ipw_state.cpp";

static void* StandardMalloc(size_t size, int, void*) { return std::malloc(size); }
static void* StandardCalloc(size_t count, size_t size, int, void*) { return std::calloc(count, size); }
static void* StandardRealloc(void* block, size_t size, int, void*) { return std::realloc(block, size); }
static void StandardFree(void* block, int, void*) { std::free(block); }

int ipwStateSize(size_t* size) {
  if (size) *size = sizeof(IPWState);
  return IPW_OK;
}

int ipwStateInit(IPWState* context, IpwMallocFn mallocA, IpwCallocFn callocA, IpwReallocFn reallocA,
                 IpwFreeFn freeA, void* userDataA, IpwMallocFn mallocB, IpwCallocFn callocB,
                 IpwReallocFn reallocB, IpwFreeFn freeB, void* userDataB, IpwPrinterFn printer,
                 void* printerData, int32_t yieldInterval, IpwYieldFn yieldProc, void* yieldData,
                 size_t givenSize) {
  if (!context) return IPW_ERR_NULL_IPWSTATE;
  if (givenSize < sizeof(IPWState)) return IPW_ERR_PARAM;
  context->mallocB = mallocB ? mallocB : StandardMalloc;
  context->mallocA = mallocA ? mallocA : StandardMalloc;
  context->callocB = callocB ? callocB : StandardCalloc;
  context->callocA = callocA ? callocA : StandardCalloc;
  context->reallocB = reallocB ? reallocB : StandardRealloc;
  context->reallocA = reallocA ? reallocA : StandardRealloc;
  context->freeB = freeB ? freeB : StandardFree;
  context->freeA = freeA ? freeA : StandardFree;
  context->userDataB = userDataB;
  context->userDataA = userDataA;
  context->strelMgr = nullptr;
  context->printer = printer;
  context->printerData = printerData;
  context->yieldInterval = yieldInterval;
  context->yieldCountdown = yieldInterval;
  context->yieldProc = yieldProc;
  context->yieldData = yieldData;
  context->wideRows = 1;
  context->reserved = 0;
  return IPW_OK;
}

int ipwStateCreate(IpwMallocFn mallocA, IpwCallocFn callocA, IpwReallocFn reallocA, IpwFreeFn freeA,
                   void* userDataA, IpwMallocFn mallocB, IpwCallocFn callocB, IpwReallocFn reallocB,
                   IpwFreeFn freeB, void* userDataB, IpwPrinterFn printer, void* printerData,
                   int32_t yieldInterval, IpwYieldFn yieldProc, void* yieldData, IPWState** out) {
  if (!out || *out) return IPW_ERR_PARAM;
  IpwCallocFn allocate = callocB ? callocB : StandardCalloc;
  auto* context = static_cast<IPWState*>(allocate(1, sizeof(IPWState), 0, userDataB));
  if (!context) return IPW_ERR_NOMEM;
  int code = ipwStateInit(context, mallocA, callocA, reallocA, freeA, userDataA, mallocB, callocB,
                          reallocB, freeB, userDataB, printer, printerData, yieldInterval, yieldProc,
                          yieldData, sizeof(IPWState));
  if (code == IPW_OK) code = ipwYieldCheck(context);
  if (code == IPW_OK) code = strelMgrInit(context);
  if (code != IPW_OK) {
    IPW_REPORT(context, code);
    context->freeB(context, 0, context->userDataB);
    return code;
  }
  *out = context;
  return IPW_OK;
}

int ipwStateDestroy(IPWState** context) {
  if (!context || !*context) return IPW_ERR_NULL_IPWSTATE;
  IPWState* state = *context;
  int code = ipwYieldCheck(state);
  if (code == IPW_OK) code = strelMgrTerm(state);
  if (code != IPW_OK) {
    IPW_REPORT(state, code);
    return code;
  }
  state->freeB(state, 0, state->userDataB);
  *context = nullptr;
  return IPW_OK;
}

int ipwSetStrelMgr(IPWState* context, StrelMgr* manager) {
  if (!context) return IPW_ERR_NULL_IPWSTATE;
  context->strelMgr = manager;
  return IPW_OK;
}

int ipwAttachStrelMgr(IPWState* context, StrelMgr* manager) {
  if (!context) return IPW_ERR_NULL_IPWSTATE;
  int code = ipwYieldCheck(context);
  if (code == IPW_OK) code = ipwSetStrelMgr(context, manager);
  if (code != IPW_OK) IPW_REPORT(context, code);
  return code;
}

int ipwReportError(IPWState* context, const char* sourceFile, long line, long code) {
  if (!context || !context->printer) return IPW_OK;
  char text[200];
  std::snprintf(text, sizeof text, "--ZADave Error-- File:%s Line:%ld Error: %ld\n",
                sourceFile ? sourceFile : "", line, code);
  context->printer(context->printerData, text);
  return IPW_OK;
}

int ipwYieldCheck(IPWState* context) {
  if (!context || !context->yieldProc) return IPW_OK;
  int32_t before = context->yieldCountdown--;
  if (before != 1) return IPW_OK;
  context->yieldCountdown = context->yieldInterval;
  return context->yieldProc(context->yieldData);
}

void* ipwMallocA(IPWState* c, size_t size) { return c->mallocA(size, 0, c->userDataA); }
void* ipwCallocA(IPWState* c, size_t n, size_t size) { return c->callocA(n, size, 0, c->userDataA); }
void* ipwReallocA(IPWState* c, void* block, size_t size) {
  return c->reallocA(block, size, 0, c->userDataA);
}
void ipwFreeA(IPWState* c, void* block) {
  if (block) c->freeA(block, 0, c->userDataA);
}
void* ipwMallocB(IPWState* c, size_t size) { return c->mallocB(size, 0, c->userDataB); }
void* ipwCallocB(IPWState* c, size_t n, size_t size) { return c->callocB(n, size, 0, c->userDataB); }
void* ipwReallocB(IPWState* c, void* block, size_t size) {
  return c->reallocB(block, size, 0, c->userDataB);
}
void ipwFreeB(IPWState* c, void* block) {
  if (block) c->freeB(block, 0, c->userDataB);
}
