// The token writers of the serializer.
#include "engine/serializer.h"

#include <zlib.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/decode_pipeline.h"
#include "engine/filter.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/return_codes.h"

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

namespace {

// Data of this many bytes or fewer stays as it is: compression cannot pay for the filter entry.
constexpr int64_t kSmallData = 20;

// Deflates the bytes in one pass into a new PDFOSTREAM; UNDEFINEDRESULT when zlib refuses.
PDFOSTREAM* Deflate(const uint8_t* bytes, int64_t n) {
  z_stream* zs = static_cast<z_stream*>(calloc(1, sizeof(z_stream)));
  if (!zs) ThrowUndefinedResult();
  zs->zalloc = ZAlloc;
  zs->zfree = ZFree;
  if (deflateInit2_(zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream))) != Z_OK) {
    deflateEnd(zs);
    free(zs);
    ThrowUndefinedResult();
  }
  auto* out = new PDFOSTREAM();
  try {
    zs->next_in = const_cast<uint8_t*>(bytes);
    zs->avail_in = static_cast<uInt>(n);
    for (;;) {
      if (out->put >= out->get) out->Flush();
      zs->next_out = out->put;
      zs->avail_out = static_cast<uInt>(out->get - out->put);
      int result = deflate(zs, Z_FINISH);
      out->put = zs->next_out;
      if (result == Z_STREAM_END) break;
      if (result != Z_OK && result != Z_BUF_ERROR) ThrowUndefinedResult();
    }
  } catch (...) {
    deflateEnd(zs);
    free(zs);
    delete out;
    throw;
  }
  deflateEnd(zs);
  free(zs);
  return out;
}

}  // namespace

void FlateCompressStream(const PDFOBJ& stream, PDFOSTREAM* data, int forced) {
  PDFOBJ dict = stream;  // shares the body
  PDFDICT* body = nullptr;
  try {
    body = dict.DictBody();
    if (body->stream && body->stream->source == data) ThrowUndefinedResult();
  } catch (...) {
    // The dictionary's own source stays with it; any other data was handed over.
    if (!body || !body->stream || body->stream->source != data) delete data;
    throw;
  }
  int64_t n = data->Tell();
  if (!forced) {
    dict.DictRemove(Atom(N_Filter));
    dict.DictRemove(Atom(N_DecodeParms));
  }
  if (forced || n > kSmallData) {
    PDFOSTREAM* compressed;
    try {
      compressed = Deflate(data->Data(), n);
    } catch (...) {
      delete data;
      throw;
    }
    if (!forced && compressed->Tell() + kSmallData >= n) {
      delete compressed;
    } else {
      delete data;
      data = compressed;
      PDFOBJ filter;
      filter.SetName(Atom(N_FlateDecode));
      dict.DictPut(Atom(N_Filter), filter);
    }
  }
  PDFOBJ length;
  length.SetInt(data->Tell());
  dict.DictPut(Atom(N_Length), length);
  auto* info = new STREAMINFO;
  info->source = data;
  info->position = -1;
  if (body->stream) STREAMINFO::Release(body->stream);
  body->stream = info;
}
