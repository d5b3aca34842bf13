// The serializer: token writers, values without recursion, stream data, FlateCompressStream.
#include "engine/writer_serializer.h"

#include <sys/random.h>
#include <zlib.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"
#include "engine/security_output.h"
#include "engine/xref.h"

void FILTER::WriteReal(double x) {
  // Fixed notation (PDF has no exponent form) with the fewest digits that read back as x.
  if (!std::isfinite(x) || x == 0) x = 0;
  char text[400];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  if (written.ec != std::errc()) {
    PutByte('0');
    return;
  }
  Write(text, written.ptr - text);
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

}  // namespace

PDFOSTREAM* DeflateBytes(const uint8_t* bytes, int64_t n) {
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

void FlateCompressStream(const PDFOBJ& stream, PDFOSTREAM* data, int forced) {
  FlateCompressStream(stream, data, forced, DeflateBytes);
}

void FlateCompressStream(const PDFOBJ& stream, PDFOSTREAM* data, int forced, const DEFLATESTEP& deflateStep) {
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
      compressed = deflateStep(data->Data(), n);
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

namespace {

// A container being written: the next element or slot to write.
struct WRITEFRAME {
  PDFOBJ container;
  int next = 0;
};

// Stream data is copied in chunks of this size.
constexpr int64_t kCopyChunk = 65536;

bool IsStreamDict(const PDFOBJ& value) { return value.type == OBJ_DICT && value.u.dict->stream; }

// Opens the stored data, which checks /Length against the file and repairs it in memory; with
// count, returns the number of bytes OpenStream(0) gives (the data decrypted), else 0.
int64_t CheckDataLength(const PDFOBJ& stream, bool count) {
  if (!count) {
    CheckStreamLength(stream);
    return 0;
  }
  FILTER* head = OpenStream(0, stream);
  int64_t total = 0;
  try {
    if (count) {
      std::vector<uint8_t> sink(kCopyChunk);
      for (int64_t n; (n = head->Read(sink.data(), kCopyChunk)) > 0;) total += n;
    }
  } catch (...) {
    CloseAndDeleteFilter(&head);
    throw;
  }
  CloseAndDeleteFilter(&head);
  return total;
}

// Bytes written for n plain bytes under an output method: AES adds the IV and 1 to 16 bytes of padding.
int64_t OutputDataLength(int64_t n, int method) { return method == 2 ? 16 + (n / 16 + 1) * 16 : n; }

}  // namespace

int PDFDOC::ReferenceOutputNumber(const PDFOBJ& reference) {
  XREFENTRY* entry = reference.LoadReferenced();
  if (!entry) return -1;
  int32_t index = static_cast<int32_t>(entry->outputIndex);
  if (index >= 0) {
    int number = OutputNumber(index);
    return number >= 1 ? number : -1;
  }
  return !entry->IsLoaded() && entry->Kind() == XREF_HANDED_BACK ? 0 : -1;
}

void PDFDOC::WriteIndirectObject(XREFENTRY* entry, FILTER* out, int flags) {
  int32_t index = static_cast<int32_t>(entry->outputIndex);
  if (index >= 0) {
    if (outputOffsets.size() <= static_cast<size_t>(index)) outputOffsets.resize(static_cast<size_t>(index) + 1, -1);
    outputOffsets[static_cast<size_t>(index)] = out->Tell();
  }
  if (entry->generation >= kFreeGeneration || index < 0) return;
  int number = OutputNumber(index);
  if (number <= 0) return;
  PDFOBJ value;
  value.SetRef(entry->objectNumber, static_cast<int32_t>(entry->generation), this);
  value.Deref();
  out->WriteInt(number);
  out->Write(" 0 obj\n", 7);
  separatorOwed = 0;
  // The encryption dictionary (mark key 2) and the cross-reference stream (15) stay unencrypted.
  bool encryptable = value.type == OBJ_DICT && entry->markKey != 2 && entry->markKey != 15;
  streamCryptObject = encryptable && StreamEncryptionKey(*this, number).method ? number : 0;
  stringCryptObject = encryptable && (outStringCrypt.method == 1 || outStringCrypt.method == 2) ? number : 0;
  debugPrinting = 0;
  WriteObjectValue(value, out, flags);
  // Values written outside an object (the trailer) are never encrypted.
  streamCryptObject = stringCryptObject = 0;
  if (!value.IsStream()) out->PutByte('\n');
  out->WriteString("endobj\n");
}

void PDFDOC::NewIndirectObject(PDFOBJ& reference, const PDFOBJ& value) {
  int32_t number = 0;
  XREFENTRY* entry = NewObjectNumber(number);
  entry->value = value;
  sections.NoteValue(entry);
  ++g_valueEdits;
  reference.SetRef(number, 0, this);
}

int PDFDOC::StreamOutputCrypt(const PDFOBJ& stream) {
  if (streamCryptObject == 0) return 0;
  int method = StreamEncryptionKey(*this, streamCryptObject).method;
  if (method == 0) return 0;
  // Only /Crypt filters without parameters: the data stays as it is stored.
  PDFOBJ dict = stream;
  dict.Deref();
  // Metadata kept in the clear by the input's dictionary stays so.
  if (!outEncryptMetadata && PDFOBJ::IsName(dict.DictGet(Atom(N_Type)), Atom(N_Metadata))) return 0;
  if (dict.DictGet(Atom(N_DecodeParms)).ResolvedType() != OBJ_NULL) return method;
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type == OBJ_NAME) return PDFOBJ::IsName(filter, Atom(N_Crypt)) ? 0 : method;
  if (filter.type != OBJ_ARRAY || filter.Count() == 0) return method;
  for (int i = 0; i < filter.Count(); ++i) {
    if (!PDFOBJ::IsName(filter.GetAt(i), Atom(N_Crypt))) return method;
  }
  return 0;
}

void PDFDOC::WriteObjectValue(const PDFOBJ& value, FILTER* out, int flags) {
  std::vector<WRITEFRAME> stack;
  PDFOBJ pending = value;  // the next value to write; null type with hasPending false: none
  bool hasPending = true;
  // The /Length of the stream dictionary being written, when it must be recomputed (-1: as is).
  std::vector<int64_t> lengthOverride;
  for (;;) {
    if (hasPending) {
      hasPending = false;
      const PDFOBJ& v = pending;
      // A token that begins with a letter or digit needs a blank after a scalar, keyword or name.
      bool needsBlank = v.type < OBJ_NAME || v.type > OBJ_DICT;
      if (separatorOwed && needsBlank) out->PutByte(' ');
      separatorOwed = v.type < OBJ_NAME ? 1 : 0;
      switch (v.type) {
        case OBJ_NULL: out->WriteString("null"); break;
        case OBJ_BOOL: out->WriteString(v.u.integer ? "true" : "false"); break;
        case OBJ_INT: out->WriteInt(v.u.integer); break;
        case OBJ_REAL: out->WriteReal(v.u.real); break;
        case OBJ_REF: {
          if (debugPrinting) {
            out->Printf("%d %d R", v.u.ref.number, v.u.ref.generation);
            break;
          }
          int number = ReferenceOutputNumber(v);
          if (number >= 1) {
            out->WriteInt(number);
            out->Write(" 0 R", 4);
          } else if (number == 0) {
            out->WriteString("null");
          } else {
            out->Printf("null %% %d %d R\n", v.u.ref.number, v.u.ref.generation);
          }
          break;
        }
        case OBJ_KEYWORD:
          WriteName(v.u.atom, out);
          separatorOwed = 1;
          break;
        case OBJ_NAME:
          out->PutByte('/');
          WriteName(v.u.atom, out);
          separatorOwed = 1;
          break;
        case OBJ_STRING: {
          const PDFSTRING* string = v.u.string;
          const uint8_t* bytes = reinterpret_cast<const uint8_t*>(string->bytes);
          size_t length = static_cast<size_t>(string->length);
          std::vector<uint8_t> cipher;
          if (stringCryptObject && !debugPrinting) {
            EncryptOutputString(*this, bytes, length, cipher);
            bytes = cipher.data();
            length = cipher.size();
          }
          if (flags & 2) {
            out->PutByte('<');
            for (size_t i = 0; i < length; ++i) out->Printf("%02X", bytes[i]);
            out->PutByte('>');
          } else {
            WriteLiteralString(bytes, length, out);
          }
          break;
        }
        case OBJ_ARRAY:
          out->PutByte('[');
          stack.push_back(WRITEFRAME{v, 0});
          lengthOverride.push_back(-1);
          break;
        case OBJ_DICT: {
          int64_t length = -1;
          if ((flags & 1) && IsStreamDict(v)) {
            int in = StreamInputCrypt(v);
            int outMethod = StreamOutputCrypt(v);
            // With encryption on either side the length written is that of the bytes copied.
            bool encrypted = in != 0 || outMethod != 0;
            int64_t plain = CheckDataLength(v, encrypted);
            if (encrypted) length = OutputDataLength(plain, outMethod);
          }
          out->WriteString("<<");
          stack.push_back(WRITEFRAME{v, 0});
          lengthOverride.push_back(length);
          break;
        }
        case OBJ_MARK: out->WriteString("null % mark\n"); break;
        case OBJ_MISSING: out->WriteString("null % missing\n"); break;
        default: out->Printf("null %% ? %d\n", v.type); break;
      }
      if (v.type > OBJ_DICT) separatorOwed = 0;
    }
    if (stack.empty()) break;
    WRITEFRAME& top = stack.back();
    const PDFOBJ& container = top.container;
    if (container.type == OBJ_ARRAY) {
      if (top.next < container.u.array->count) {
        pending = container.u.array->elements[top.next++];
        hasPending = true;
        continue;
      }
      out->PutByte(']');
    } else {
      const PDFDICT* dict = container.u.dict;
      while (top.next < dict->slotCount && !dict->slots[top.next].key) ++top.next;
      if (top.next < dict->slotCount) {
        const DICTENTRY& slot = dict->slots[top.next++];
        out->PutByte('/');
        WriteName(slot.key, out);
        separatorOwed = 1;
        if (lengthOverride.back() >= 0 && slot.key == Atom(N_Length)) {
          pending.SetInt(lengthOverride.back());
        } else {
          pending = slot.value;
        }
        hasPending = true;
        continue;
      }
      out->WriteString(">>");
      if ((flags & 1) && IsStreamDict(container)) {
        PDFOBJ stream = container;
        stack.pop_back();
        lengthOverride.pop_back();
        CopyStreamData(stream, out);
        separatorOwed = 0;
        continue;
      }
    }
    stack.pop_back();
    lengthOverride.pop_back();
    separatorOwed = 0;
  }
}

void PDFDOC::CopyStreamData(const PDFOBJ& stream, FILTER* out) {
  out->WriteString("\nstream\n");
  STREAMKEY key;
  if (StreamOutputCrypt(stream)) key = StreamEncryptionKey(*this, streamCryptObject);
  ARC4CTX rc4;
  AESCTX aes;
  if (key.method == 1) rc4.SetKey(key.key, key.keyLength);
  if (key.method == 2) {
    AesSetEncryptKey(key.key, key.keyLength, aes.key);
    // A fresh IV for each stream, written first.
    if (getrandom(aes.chain, 16, 0) != 16) ThrowIoError();
    aes.ivSeen = 1;
    out->Write(aes.chain, 16);
  }
  FILTER* head = OpenStream(0, stream);
  try {
    // One chunk per thread, kept between streams: no allocation and clearing per stream.
    thread_local std::vector<uint8_t> buffer(kCopyChunk + 16);
    uint8_t* chunk = buffer.data();
    for (;;) {
      int64_t n = head->Read(chunk, kCopyChunk);
      bool last = n < kCopyChunk;
      if (key.method == 1) rc4.Crypt(chunk, chunk + n);
      if (key.method == 2) {
        int64_t whole = n & ~int64_t{15};
        if (last) {
          // Padding of p bytes of value p brings the data to the next multiple of 16 above it.
          int pad = static_cast<int>(16 - (n - whole));
          memset(chunk + n, pad, static_cast<size_t>(pad));
          n += pad;
        } else if (whole != n) {
          ThrowIoError();  // a full chunk is a whole number of blocks
        }
        AesCbcEncrypt(aes, chunk, chunk + n);
      }
      out->Write(chunk, n);
      if (last) break;
    }
  } catch (...) {
    CloseAndDeleteFilter(&head);
    throw;
  }
  CloseAndDeleteFilter(&head);
  out->WriteString("\nendstream\n");
}

void PDFDOC::DebugPrintObject(const PDFOBJ& value) {
  if (!(modeword & ZARVOL_TRACE_OBJECT_LOADING)) return;
  PDFOSTREAM text;
  int savedSeparator = separatorOwed;
  debugPrinting = 1;
  separatorOwed = 0;
  try {
    WriteObjectValue(value, &text, 0);
  } catch (...) {
    debugPrinting = 0;
    separatorOwed = savedSeparator;
    throw;
  }
  debugPrinting = 0;
  separatorOwed = savedSeparator;
  // The log takes at most 1024 bytes a line: long texts go in pieces.
  const char* bytes = reinterpret_cast<const char*>(text.Data());
  for (int64_t at = 0; at < text.Size(); at += 1000) {
    int piece = static_cast<int>(text.Size() - at < 1000 ? text.Size() - at : 1000);
    LogPrintf("%.*s", piece, bytes + at);
  }
  LogPrintf("\n");
}
