// Debug text to the host's Log hook.
#pragma once

// Formats into 1024 bytes (longer text is cut) and passes it to the Log hook; returns the hook's
// result, or 0 when none is installed. No gate: callers test the trace bits of modeword.
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A WARNING line to the host's LineSink hook ("WARNING: '", the text cut to 1023 bytes, "'\n"),
// for what a call cannot tell through a document's message pool: the option strings.
void LogWarningLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
