// IPWState: the context of the image-processing core. It carries the caller's two memory-function
// sets (A for raster pixel buffers, B for everything else), an error printer, a cooperative yield
// hook and the context's structuring-element manager. Every function of the core takes it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tc/ipw_codes.h"

struct StrelMgr;

// The reserved argument is always passed as 0; the user data is the set's own.
typedef void* (*IpwMallocFn)(size_t size, int reserved, void* userData);
typedef void* (*IpwCallocFn)(size_t count, size_t size, int reserved, void* userData);
typedef void* (*IpwReallocFn)(void* block, size_t size, int reserved, void* userData);
typedef void (*IpwFreeFn)(void* block, int reserved, void* userData);
typedef void (*IpwPrinterFn)(void* printerData, const char* text);
typedef int (*IpwYieldFn)(void* yieldData);

struct IPWState {
  IpwMallocFn mallocB;
  IpwMallocFn mallocA;
  IpwCallocFn callocB;
  IpwCallocFn callocA;
  IpwReallocFn reallocB;
  IpwReallocFn reallocA;
  IpwFreeFn freeB;
  IpwFreeFn freeA;
  void* userDataB;
  void* userDataA;
  StrelMgr* strelMgr;
  IpwPrinterFn printer;
  void* printerData;
  int32_t yieldInterval;
  int32_t yieldCountdown;
  IpwYieldFn yieldProc;
  void* yieldData;
  uint32_t wideRows;  // 1 allows 8-byte row alignment (see iRowAlignment)
  uint32_t reserved;
};

int ipwStateSize(size_t* size);

// Fills a caller-provided record; null memory functions stand for the standard allocator.
int ipwStateInit(IPWState* context, IpwMallocFn mallocA, IpwCallocFn callocA, IpwReallocFn reallocA,
                 IpwFreeFn freeA, void* userDataA, IpwMallocFn mallocB, IpwCallocFn callocB,
                 IpwReallocFn reallocB, IpwFreeFn freeB, void* userDataB, IpwPrinterFn printer,
                 void* printerData, int32_t yieldInterval, IpwYieldFn yieldProc, void* yieldData,
                 size_t givenSize);

// Allocates a context with set B, initialises it and attaches its structuring-element managers.
// *out must be null on entry (2 otherwise, nothing allocated).
int ipwStateCreate(IpwMallocFn mallocA, IpwCallocFn callocA, IpwReallocFn reallocA, IpwFreeFn freeA,
                   void* userDataA, IpwMallocFn mallocB, IpwCallocFn callocB, IpwReallocFn reallocB,
                   IpwFreeFn freeB, void* userDataB, IpwPrinterFn printer, void* printerData,
                   int32_t yieldInterval, IpwYieldFn yieldProc, void* yieldData, IPWState** out);

// Releases the managers and the record, then clears *context. On failure the context stays.
int ipwStateDestroy(IPWState** context);

int ipwSetStrelMgr(IPWState* context, StrelMgr* manager);
int ipwAttachStrelMgr(IPWState* context, StrelMgr* manager);

// Formats "--ZADave Error-- File:%s Line:%ld Error: %ld\n" into 200 bytes (cut to fit) and hands
// it to the printer. Always 0.
int ipwReportError(IPWState* context, const char* sourceFile, long line, long code);

// The check run before each step: counts down and calls the yield procedure when the countdown
// was 1; its non-zero result is the caller's result.
int ipwYieldCheck(IPWState* context);

// The two memory sets (standard functions already stand in for null entries after init).
void* ipwMallocA(IPWState* context, size_t size);
void* ipwCallocA(IPWState* context, size_t count, size_t size);
void* ipwReallocA(IPWState* context, void* block, size_t size);
void ipwFreeA(IPWState* context, void* block);
void* ipwMallocB(IPWState* context, size_t size);
void* ipwCallocB(IPWState* context, size_t count, size_t size);
void* ipwReallocB(IPWState* context, void* block, size_t size);
void ipwFreeB(IPWState* context, void* block);

// Reports a failure of the calling function with its file's short name and the line.
#define IPW_REPORT(context, code) ipwReportError((context), kSourceName, __LINE__, (code))
