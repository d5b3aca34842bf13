// The engine's process-wide state, in one place. The library serves one call at a time per process;
// the exports hold g_exportMutex for the whole call, so nothing here needs its own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "zarvol.h"

// Host hooks. Slots log..pageStructure are null until an export installs a table or the defaults
// (then always callable); the file primitives stay null (POSIX functions) until a table with the
// marker installs them, and then persist across calls. Changed only by InstallHostCallbacks and
// the default installation (host_hooks.cpp).
struct HostHooks {
  int (*log)(const char* text) = nullptr;
  int (*progress)(int current, int total) = nullptr;
  int (*findFontFile)(void* request) = nullptr;
  const char* (*getProfile)(int kind) = nullptr;
  const char* (*findCMapFile)(const char* cmapName) = nullptr;
  int (*lineSink)(const char* text) = nullptr;
  int (*report)(const REPORTREC* record) = nullptr;
  int (*pageStructure)(int pageIndex, void* out) = nullptr;
  int (*read)(int fd, void* buffer, unsigned int count) = nullptr;
  int (*write)(int fd, const void* buffer, unsigned int count) = nullptr;
  int64_t (*seek)(int fd, int64_t offset, int origin) = nullptr;
  int64_t (*length)(int fd) = nullptr;
  int (*open)(const char* utf8Path, int flags, int mode) = nullptr;
  int (*close)(int fd) = nullptr;
};
extern HostHooks g_hooks;

// Conformance and trace word: profile code in the top byte, 0x10000 forces the identification,
// low 16 bits are trace bits. Stored only by CheckPDFA and the PDF/A save driver.
extern uint32_t modeword;

// Serializes the exports.
extern std::mutex g_exportMutex;
