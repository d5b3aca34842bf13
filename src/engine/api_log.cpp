/*
 * Formats text into 1024-byte stack buffers and hands it to the host by two routes. LogPrintf
 * feeds the log hook, and HexDump builds its lines on it; the INFO and WARNING lines reach a line
 * callback in three calls: prefix, text and closing quote. LogInfo and LogWarning share EmitOnce,
 * which drops repeats through the sink's pool, while LogWarningLine has no pool and repeats.
 */
#include "engine/api_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

constexpr size_t kLineSize = 1024;

// The text cut to kLineSize - 1 bytes, always terminated.
void FormatLine(char (&text)[kLineSize], const char* format, va_list args) {
  vsnprintf(text, sizeof text, format, args);
  text[sizeof text - 1] = 0;
}

// The line once per pool: the text is interned first, so a sink without a callback still
// remembers what it was given.
void EmitOnce(MESSAGESINK* sink, const char* prefix, const char* format, va_list args) {
  if (!sink) return;
  char text[kLineSize];
  FormatLine(text, format, args);
  int added = 0;
  try {
    // The prefix is not interned, so a text first given as INFO is not shown again as WARNING.
    // Texts that differ only past the cut also count as one.
    sink->pool.Intern(text, &added);
  } catch (const std::bad_alloc&) {
    // Without memory to remember the text it counts as new: a repeat may appear, but the message
    // is not lost.
    added = 1;
  }
  if (!added || !sink->lineSink) return;
  sink->lineSink(prefix);
  sink->lineSink(text);
  sink->lineSink("'\n");
}

}  // namespace

int LogPrintf(const char* format, ...) {
  // Counted before the hook test, so g_logLines grows even when no hook takes the line.
  ++g_logLines;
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

void LogInfo(MESSAGESINK* sink, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitOnce(sink, "INFO:    '", format, arguments);
  va_end(arguments);
}

void LogWarning(MESSAGESINK* sink, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitOnce(sink, "WARNING: '", format, arguments);
  va_end(arguments);
}

void HexDump(const uint8_t* bytes, int count, const char* label) {
  for (int start = 0; start < count; start += 16) {
    // Three characters a byte plus a NUL. Each triple's own NUL is overwritten by the next triple,
    // and the last one ends the string.
    char hex[16 * 3 + 1];
    char characters[16 + 1];
    for (int i = 0; i < 16; ++i) {
      if (start + i < count) {
        const uint8_t byte = bytes[start + i];
        std::snprintf(hex + 3 * i, 4, "%02X ", byte);
        characters[i] = (byte < 0x20 || byte == 0xFF) ? '.' : static_cast<char>(byte);
      } else {
        std::memcpy(hex + 3 * i, "   ", 4);
        characters[i] = ' ';
      }
    }
    characters[16] = '\0';
    LogPrintf("%-10.10s: %s |%s|\n", start == 0 && label ? label : "", hex, characters);
  }
}
