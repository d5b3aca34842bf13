// PDFOBJ::DebugText: short texts of values for trace lines.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

constexpr int kShownStringBytes = 64;

void AppendString(char* out, size_t size, const PDFSTRING* string) {
  bool printable = true;
  for (int32_t i = 0; i < string->length && printable; ++i) {
    unsigned char byte = static_cast<unsigned char>(string->bytes[i]);
    printable = byte >= 32 && byte <= 126;
  }
  int shown = string->length < kShownStringBytes ? string->length : kShownStringBytes;
  size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < size) out[at++] = c;
  };
  static const char kHex[] = "0123456789ABCDEF";
  put(printable ? '(' : '<');
  for (int i = 0; i < shown; ++i) {
    unsigned char byte = static_cast<unsigned char>(string->bytes[i]);
    if (printable) {
      if (byte == '(' || byte == ')' || byte == '\\') put('\\');
      put(static_cast<char>(byte));
    } else {
      put(kHex[byte >> 4]);
      put(kHex[byte & 15]);
    }
  }
  out[at] = 0;
  snprintf(out + at, size - at, "%c(%X)", printable ? ')' : '>', string->refs);
}

}  // namespace

const char* PDFOBJ::DebugText(const PDFOBJ* value) {
  char* out = g_debugText[g_debugTextNext];
  g_debugTextNext = (g_debugTextNext + 1) % kDebugTextBuffers;
  const size_t size = kDebugTextSize;
  if (!value) {
    snprintf(out, size, "-?\?\?-");
    return out;
  }
  uint32_t refs = 0;
  switch (value->type) {
    case OBJ_NULL:
      snprintf(out, size, "null");
      break;
    case OBJ_BOOL:
      snprintf(out, size, "%s", (value->u.words[0] & 1) ? "true" : "false");
      break;
    case OBJ_INT:
    case OBJ_INT2:
      snprintf(out, size, "%" PRId64, value->u.integer);
      break;
    case OBJ_REAL:
      snprintf(out, size, "%g", value->u.real);
      break;
    case OBJ_REF:
      snprintf(out, size, "-ref:%d:%d-", value->u.ref.number, value->u.ref.generation);
      break;
    case OBJ_KEYWORD:
    case OBJ_NAME: {
      const PDFNAME* atom = value->u.atom;
      refs = atom ? atom->refs : 0;
      snprintf(out, size, "%s%s(%X)", value->type == OBJ_NAME ? "/" : "", atom ? atom->text : "", refs);
      break;
    }
    case OBJ_ARRAY:
      refs = value->u.array->refs;
      snprintf(out, size, "-array:%d(%X)-", value->u.array->count, refs);
      break;
    case OBJ_STRING:
      refs = value->u.string->refs;
      AppendString(out, size, value->u.string);
      break;
    case OBJ_DICT:
      refs = value->u.dict->refs;
      snprintf(out, size, "-dict:%d-(%X)", value->u.dict->slotCount, refs);
      break;
    case OBJ_MARK:
      snprintf(out, size, "%s", (value->u.mark & 1) ? "[" : "<<");
      break;
    case OBJ_MISSING:
      snprintf(out, size, "-missing-");
      break;
    default:
      snprintf(out, size, "-bogus:%X:%X:%X-", value->type, value->u.words[0], value->u.words[1]);
      break;
  }
  if (value->type >= OBJ_KEYWORD && value->type <= OBJ_DICT && (refs & 0x0F000000)) {
    size_t used = strlen(out);
    snprintf(out + used, size - used, " !!! BAD nrefs !!!");
  }
  return out;
}
