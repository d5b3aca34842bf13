// The engine's process-wide state, in one place. The library serves one call at a time per process;
// the exports hold g_exportMutex for the whole call, so nothing here needs its own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/growarray.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "zarvol.h"

class PDFDOC;

// Host hooks. Slots log..pageStructure are null until an export installs a table or the defaults
// (then always callable); the file primitives stay null (POSIX functions) until a table with the
// marker installs them, and then persist across calls. Changed only by InstallHostCallbacks and
// the default installation (api_host_hooks.cpp).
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

// The writer's passes that the later subsystems build, in the writer's order; the PDFDOC
// methods of writer_pending_passes.cpp (and the XMP write-back) run them, and a null slot does
// nothing. The engine never includes the subsystems: the layer above it fills these slots.
struct WRITERPASSES {
  void (*autoTag)(PDFDOC* doc) = nullptr;
  void (*removeTagging)(PDFDOC* doc) = nullptr;
  void (*convertColors)(PDFDOC* doc) = nullptr;
  void (*convertInlineImages)(PDFDOC* doc) = nullptr;
  void (*replaceLZWStreams)(PDFDOC* doc) = nullptr;
  void (*passPageContents)(PDFDOC* doc) = nullptr;
  void (*subsetCMapsAndAddToUnicode)(PDFDOC* doc) = nullptr;
  void (*convertFontsToCID)(PDFDOC* doc) = nullptr;
  void (*subsetTrueTypeFonts)(PDFDOC* doc) = nullptr;
  void (*writeXmpPacket)(PDFDOC* doc) = nullptr;
};
extern WRITERPASSES g_writerPasses;

// Conformance and trace word: profile code in the top byte, 0x10000 forces the identification,
// low 16 bits are trace bits. Stored only by CheckPDFA and the PDF/A save driver.
extern uint32_t modeword;

// Serializes the exports.
extern std::mutex g_exportMutex;

// Name atoms: the chain table, the serial and stamp counters and the permanent atoms. Changed only
// by PDFNAME::Intern, PDFNAME::Release, RegisterPredefinedNames (pdfname.cpp) and the stamp of
// OPSTACK::MakeDict (opstack.cpp).
extern NAMETABLE g_names;

// The operand stack: values in opstack.ptr[0 .. opp - 1], the top at opp - 1; opmarks counts the
// marks among them (the nesting depth of arrays and dictionaries under construction). Changed
// only through OPSTACK (opstack.cpp); other code may read and assign slots below opp.
extern GROWARRAY<PDFOBJ> opstack;
extern int opp;
extern int opmarks;

// Changes of values that exist: a dictionary entry set to a value unequal to its old one or
// removed, an array element replaced, a numbered object given a new value. A reader that keeps
// facts drawn from values (the prepared fonts of text showing) knows them current while the count
// stays. Changed only by PDFDICT::Set and PDFDICT::Remove (pdfobj_dict.cpp), PDFOBJ::SetAt
// (pdfobj_access.cpp) and where an object's value is replaced after it was read
// (PDFDOC::NewIndirectObject, the page split, the font conversion and subset passes, the metadata
// writer); loading an object changes nothing already read and is not counted.
extern uint64_t g_valueEdits;

// LogPrintf calls, with a Log hook installed or not: a reader that keeps what a read gave (the
// content interpreter's kept tokens) tells from it that the read logged nothing. Changed only by
// LogPrintf (api_log.cpp).
extern uint64_t g_logLines;

// Rotating buffers of PDFOBJ::DebugText and the index of the next one (pdfobj_debug.cpp only).
constexpr int kDebugTextBuffers = 8;
constexpr size_t kDebugTextSize = 513;
extern char g_debugText[kDebugTextBuffers][kDebugTextSize];
extern unsigned g_debugTextNext;
