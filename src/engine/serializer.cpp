// The token writers of the serializer.
#include "engine/serializer.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/filter.h"
#include "engine/pdfname.h"

void FILTER::WriteReal(double x) {
  if (!std::isfinite(x)) x = 0;
  bool negative = x < 0;
  if (negative) x = -x;
  x += 5e-9;
  double integral;
  double fraction = std::modf(x, &integral);
  int64_t digits = static_cast<int64_t>(fraction * 100000000.0);
  if (digits > 99999999) digits = 99999999;
  char text[400];
  int length;
  if (integral < 9e18)
    length = snprintf(text, sizeof text, "%s%" PRId64, negative ? "-" : "", static_cast<int64_t>(integral));
  else
    length = snprintf(text, sizeof text, "%s%.0f", negative ? "-" : "", integral);
  if (integral == 0 && digits == 0) length = snprintf(text, sizeof text, "0");
  if (digits) {
    text[length++] = '.';
    for (int64_t place = 10000000; digits; place /= 10) {
      text[length++] = static_cast<char>('0' + digits / place);
      digits %= place;
    }
  }
  Write(text, length);
}

void WriteLiteralString(const uint8_t* bytes, size_t length, FILTER* out) {
  out->PutByte('(');
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = bytes[i];
    int escaped = 0;
    switch (byte) {
      case '\t': escaped = 't'; break;
      case '\n': escaped = 'n'; break;
      case '\r': escaped = 'r'; break;
      case '(':
      case ')':
      case '\\': escaped = byte; break;
      default: break;
    }
    if (escaped) {
      out->PutByte('\\');
      out->PutByte(escaped);
    } else {
      out->PutByte(byte);
    }
  }
  out->PutByte(')');
}

void WriteName(const PDFNAME* atom, FILTER* out) {
  if (!atom || !atom->text) return;
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(atom->text); *p; ++p) {
    unsigned char byte = *p;
    bool plain = byte >= 33 && byte <= 126;
    switch (byte) {
      case '#': case '%': case '(': case ')': case '/': case '<': case '>':
      case '[': case ']': case '{': case '}':
        plain = false;
        break;
      default:
        break;
    }
    if (plain) {
      out->PutByte(byte);
    } else {
      out->PutByte('#');
      out->PutByte(kHex[byte >> 4]);
      out->PutByte(kHex[byte & 15]);
    }
  }
}
