// Debug text to the host's Log hook, and the once-only INFO and WARNING lines of a document's
// message sink.
#pragma once

#include <cstdint>

struct MESSAGESINK;

// Formats into 1024 bytes (longer text is cut) and passes it to the Log hook; returns the hook's
// result, or 0 when none is installed. No gate: callers test the trace bits of modeword.
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A WARNING line to the host's LineSink hook ("WARNING: '", the text cut to 1023 bytes, "'\n"),
// for what a call cannot tell through a document's message pool: the option strings.
void LogWarningLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into 1024 bytes (a longer text is cut) and hands "INFO:    '", the text and "'\n" to
// the sink's line callback, the first time the text is met in the sink's pool.
void LogInfo(MESSAGESINK* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with "WARNING: '".
void LogWarning(MESSAGESINK* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// 16 bytes a line to the log: the label (first line only), the hex column, the character column.
void HexDump(const uint8_t* bytes, int count, const char* label);
