// The services every check uses: once-only INFO and WARNING lines, hexadecimal trace dumps, and
// the object number a finding is reported at.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct MESSAGESINK;

// Formats into 1024 bytes (a longer text is cut) and hands "INFO:    '", the text and "'\n" to
// the sink's line callback, the first time the text is met in the sink's pool.
void LogInfo(MESSAGESINK* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with "WARNING: '".
void LogWarning(MESSAGESINK* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// 16 bytes a line to the log: the label (first line only), the hex column, the character column.
void HexDump(const uint8_t* bytes, int count, const char* label);

// The finding position's object number and generation: those of the indirect object holding the
// value, or 0 when none does.
void SetCurrentObject(PDFDOC* doc, const PDFOBJ& value);
// A finding at the object holding the value; the position's object is 0 afterwards.
void ReportForObject(PDFDOC* doc, int kind, int code, const char* text1, const char* text2, const char* text3,
                     const char* text4, const PDFOBJ& object);
