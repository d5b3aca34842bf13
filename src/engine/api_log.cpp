#include "engine/api_log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/process_state.h"

namespace {

constexpr size_t kLineSize = 1024;

// The text cut to kLineSize - 1 bytes, always terminated.
void FormatLine(char (&text)[kLineSize], const char* format, va_list args) {
  vsnprintf(text, sizeof text, format, args);
  text[sizeof text - 1] = 0;
}

}  // namespace

int LogPrintf(const char* format, ...) {
  if (!g_hooks.log) return 0;
  char text[kLineSize];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  return g_hooks.log(text);
}

void LogWarningLine(const char* format, ...) {
  if (!g_hooks.lineSink) return;
  char text[kLineSize];
  va_list args;
  va_start(args, format);
  FormatLine(text, format, args);
  va_end(args);
  g_hooks.lineSink("WARNING: '");
  g_hooks.lineSink(text);
  g_hooks.lineSink("'\n");
}
