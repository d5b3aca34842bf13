// Installing the host's callback table into the process-wide hook slots (g_hooks).
#pragma once

#include "zarvol.h"

// Copies the log ... pageStructure words into their slots, a null word becoming its default. When
// the marker word holds ZARVOL_FILE_HOOKS_MARKER the file primitives are copied too (a null
// primitive then selects the POSIX function); otherwise they stay as the last marked table left
// them. The table is read, never kept.
void InstallHostCallbacks(const HOSTCALLBACKS* table);

// The installation of the exports that take no table: every hook slot gets its default, the file
// primitives are left as they are.
void InstallDefaultHostCallbacks();

// 1 when the host takes log lines, message lines or findings (a slot holds neither null nor its
// default).
bool HostTakesMessages();

// The defaults: each does nothing and returns 0 (or null).
int DefaultLog(const char* text);
int DefaultProgress(int current, int total);
int DefaultFindFontFile(void* request);
const char* DefaultGetProfile(int kind);
const char* DefaultFindCMapFile(const char* cmapName);
int DefaultLineSink(const char* text);
int DefaultReport(const REPORTREC* record);
int DefaultPageStructure(int pageIndex, void* out);
