#include "engine/api_host_hooks.h"

#include "engine/process_state.h"

int DefaultLog(const char*) { return 0; }
int DefaultProgress(int, int) { return 0; }
int DefaultFindFontFile(void*) { return 0; }
const char* DefaultGetProfile(int) { return nullptr; }
const char* DefaultFindCMapFile(const char*) { return nullptr; }
int DefaultLineSink(const char*) { return 0; }
int DefaultReport(const REPORTREC*) { return 0; }
int DefaultPageStructure(int, void*) { return 0; }

bool HostTakesMessages() {
  auto takes = [](auto hook, auto fallback) { return hook && hook != fallback; };
  return takes(g_hooks.log, DefaultLog) || takes(g_hooks.lineSink, DefaultLineSink) ||
         takes(g_hooks.report, DefaultReport);
}

// Both arguments deduce the same Hook type, so a default whose signature differs from its table
// field does not compile.
template <typename Hook>
static Hook OrDefault(Hook hook, Hook fallback) {
  return hook ? hook : fallback;
}

void InstallDefaultHostCallbacks() {
  g_hooks.log = DefaultLog;
  g_hooks.progress = DefaultProgress;
  g_hooks.findFontFile = DefaultFindFontFile;
  g_hooks.getProfile = DefaultGetProfile;
  g_hooks.findCMapFile = DefaultFindCMapFile;
  g_hooks.lineSink = DefaultLineSink;
  g_hooks.report = DefaultReport;
  g_hooks.pageStructure = DefaultPageStructure;
}

void InstallHostCallbacks(const HOSTCALLBACKS* table) {
  if (!table) {
    InstallDefaultHostCallbacks();
    return;
  }
  g_hooks.log = OrDefault(table->log, DefaultLog);
  g_hooks.progress = OrDefault(table->progress, DefaultProgress);
  g_hooks.findFontFile = OrDefault(table->findFontFile, DefaultFindFontFile);
  g_hooks.getProfile = OrDefault(table->getProfile, DefaultGetProfile);
  g_hooks.findCMapFile = OrDefault(table->findCMapFile, DefaultFindCMapFile);
  g_hooks.lineSink = OrDefault(table->lineSink, DefaultLineSink);
  g_hooks.report = OrDefault(table->report, DefaultReport);
  g_hooks.pageStructure = OrDefault(table->pageStructure, DefaultPageStructure);
  // The file words are read only past this test. Nulls are then copied as they are: a null open
  // sends OpenFileUtf8 back to open(2).
  if (table->marker != ZARVOL_FILE_HOOKS_MARKER) return;
  // Word 12 (reserved) is never read.
  g_hooks.read = table->read;
  g_hooks.write = table->write;
  g_hooks.seek = table->seek;
  g_hooks.length = table->length;
  g_hooks.open = table->open;
  g_hooks.close = table->close;
}
