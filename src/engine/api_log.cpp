#include "engine/api_log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/process_state.h"

int LogPrintf(const char* format, ...) {
  if (!g_hooks.log) return 0;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  return g_hooks.log(text);
}

void LogWarningLine(const char* format, ...) {
  if (!g_hooks.lineSink) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  g_hooks.lineSink("WARNING: '");
  g_hooks.lineSink(text);
  g_hooks.lineSink("'\n");
}
