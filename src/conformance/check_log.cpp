#include "conformance/check_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"

namespace {

constexpr size_t kLogLineSize = 1024;

void EmitOnce(MESSAGESINK* sink, const char* prefix, const char* format, va_list arguments) {
  if (!sink) return;
  char text[kLogLineSize];
  // C99 semantics: the text is always terminated, cut to the buffer.
  std::vsnprintf(text, sizeof text, format, arguments);
  text[kLogLineSize - 1] = '\0';
  int added = 0;
  try {
    sink->pool.Intern(text, &added);
  } catch (const std::bad_alloc&) {
    added = 1;
  }
  if (!added || !sink->lineSink) return;
  sink->lineSink(prefix);
  sink->lineSink(text);
  sink->lineSink("'\n");
}

}  // namespace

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

void SetCurrentObject(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ reference = doc->FindReference(value);
  if (reference.type == OBJ_REF) {
    doc->reportPos.objectNumber = reference.u.ref.number;
    doc->reportPos.generation = reference.u.ref.generation;
  } else {
    doc->reportPos.objectNumber = doc->reportPos.generation = 0;
  }
}

void ReportForObject(PDFDOC* doc, int kind, int code, const char* text1, const char* text2, const char* text3,
                     const char* text4, const PDFOBJ& object) {
  SetCurrentObject(doc, object);
  doc->Report(kind, code, text1, text2, text3, text4);
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}
