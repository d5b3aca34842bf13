// Small PDF files written by the tests: objects with their offsets recorded, classic tables and
// cross-reference streams, incremental updates; values made from C++ data and a compact text of
// them; hex text of bytes; the code a call throws; reading a filter chain to its end; opening a
// document on bytes held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace pdftest {

struct PdfBuilder {
  std::string text;
  std::map<int, int64_t> offsets;  // objects written since the last table
  int64_t lastXref = -1;

  explicit PdfBuilder(const std::string& header = "%PDF-1.4\n") : text(header) {}

  void Obj(int number, const std::string& body, int generation = 0) {
    offsets[number] = static_cast<int64_t>(text.size());
    text += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
  }

  // An uncompressed object stream holding the members in order; returns the (object, stream,
  // index) rows its cross-reference stream needs.
  std::vector<std::vector<int>> ObjStm(int number, const std::vector<std::pair<int, std::string>>& members,
                                       const std::string& extraKeys = "") {
    std::string pairs, bodies;
    std::vector<std::vector<int>> rows;
    for (size_t i = 0; i < members.size(); ++i) {
      pairs += std::to_string(members[i].first) + " " + std::to_string(bodies.size()) + " ";
      bodies += members[i].second + "\n";
      rows.push_back({members[i].first, number, static_cast<int>(i)});
    }
    const std::string data = pairs + bodies;
    Obj(number, "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(pairs.size()) +
                    " /Length " + std::to_string(data.size()) + " " + extraKeys + " >>\nstream\n" + data +
                    "\nendstream");
    return rows;
  }

  // One table over the objects written since the last table (one subsection per run of
  // numbers, object 0 free in the first), a trailer with /Size, /Prev and the extra keys.
  int64_t Table(const std::string& trailerKeys, bool withPrev = true, int size = -1) {
    const int64_t at = static_cast<int64_t>(text.size());
    text += "xref\n";
    std::map<int, int64_t> rows = offsets;
    if (lastXref < 0) rows[0] = -1;
    auto it = rows.begin();
    while (it != rows.end()) {
      auto runEnd = it;
      int count = 0;
      while (runEnd != rows.end() && runEnd->first == it->first + count) {
        ++runEnd;
        ++count;
      }
      text += std::to_string(it->first) + " " + std::to_string(count) + "\n";
      for (auto row = it; row != runEnd; ++row) {
        char line[32];
        if (row->second < 0) {
          std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 65535);
        } else {
          std::snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(row->second), 0);
        }
        text += line;
      }
      it = runEnd;
    }
    int highest = rows.empty() ? 0 : rows.rbegin()->first;
    text += "trailer\n<< /Size " + std::to_string(size >= 0 ? size : highest + 1);
    if (withPrev && lastXref >= 0) text += " /Prev " + std::to_string(lastXref);
    text += " " + trailerKeys + " >>\n";
    Finish(at);
    return at;
  }

  // A cross-reference stream object (uncompressed, /W [1 4 2]) over the objects written since the
  // last section; members lists (object, object stream, index) entries of type 2.
  int64_t XrefStream(int selfNumber, const std::string& dictKeys, const std::vector<std::vector<int>>& members = {},
                     bool withPrev = true) {
    const int64_t at = static_cast<int64_t>(text.size());
    std::map<int, std::vector<uint8_t>> rows;
    auto put = [](std::vector<uint8_t>& row, uint64_t value, int width) {
      for (int i = width - 1; i >= 0; --i) row.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    for (auto [number, offset] : offsets) {
      std::vector<uint8_t> row{1};
      put(row, static_cast<uint64_t>(offset), 4);
      put(row, 0, 2);
      rows[number] = row;
    }
    for (const auto& member : members) {
      std::vector<uint8_t> row{2};
      put(row, static_cast<uint64_t>(member[1]), 4);
      put(row, static_cast<uint64_t>(member[2]), 2);
      rows[member[0]] = row;
    }
    {
      std::vector<uint8_t> row{1};
      put(row, static_cast<uint64_t>(at), 4);
      put(row, 0, 2);
      rows[selfNumber] = row;
    }
    if (lastXref < 0) rows[0] = std::vector<uint8_t>{0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::string index, data;
    auto it = rows.begin();
    while (it != rows.end()) {
      auto runEnd = it;
      int count = 0;
      while (runEnd != rows.end() && runEnd->first == it->first + count) {
        data.append(runEnd->second.begin(), runEnd->second.end());
        ++runEnd;
        ++count;
      }
      index += std::to_string(it->first) + " " + std::to_string(count) + " ";
      it = runEnd;
    }
    int highest = rows.rbegin()->first;
    text += std::to_string(selfNumber) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Size " +
            std::to_string(highest + 1) + " /Length " + std::to_string(data.size());
    if (withPrev && lastXref >= 0) text += " /Prev " + std::to_string(lastXref);
    text += " " + dictKeys + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    Finish(at);
    return at;
  }

  void Finish(int64_t at) {
    text += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    lastXref = at;
    offsets.clear();
  }
};

// Values made from C++ data.
inline PDFOBJ Bool(bool value) {
  PDFOBJ v;
  v.SetBool(value);
  return v;
}

inline PDFOBJ Int(int64_t value) {
  PDFOBJ v;
  v.SetInt(value);
  return v;
}

inline PDFOBJ Real(double value) {
  PDFOBJ v;
  v.SetReal(value);
  return v;
}

inline PDFOBJ Name(PDFNAME* atom) {
  PDFOBJ v;
  v.InitName(atom);
  return v;
}

inline PDFOBJ Name(const char* text) { return Name(PDFNAME::Intern(text)); }

inline PDFOBJ Name(PredefinedName name) { return Name(Atom(name)); }

// How Render writes reals and strings: kCompact as %g and the bytes as they are; kExact (for
// the parser's checks) as r:%.17g and bytes outside 32..126 as \xNN, with a dictionary's stream
// position after it.
enum class RenderStyle { kCompact, kExact };

// A compact text of a value: null, true, 5, 0.5, /Name, (bytes), [a b], <</K v>>, 3 0 R.
inline std::string Render(const PDFOBJ& value, RenderStyle style = RenderStyle::kCompact) {
  const bool exact = style == RenderStyle::kExact;
  char buffer[64];
  switch (value.type) {
    case OBJ_NULL: return "null";
    case OBJ_BOOL: return value.u.integer ? "true" : "false";
    case OBJ_INT: return std::to_string(value.u.integer);
    case OBJ_REAL: std::snprintf(buffer, sizeof buffer, exact ? "r:%.17g" : "%g", value.u.real); return buffer;
    case OBJ_REF:
      std::snprintf(buffer, sizeof buffer, "%d %d R", value.u.ref.number, value.u.ref.generation);
      return buffer;
    case OBJ_KEYWORD: return std::string("kw:") + value.u.atom->text;
    case OBJ_NAME: return std::string("/") + value.u.atom->text;
    case OBJ_STRING: {
      if (!exact) return "(" + std::string(value.u.string->bytes, static_cast<size_t>(value.u.string->length)) + ")";
      std::string out = "(";
      for (int i = 0; i < value.u.string->length; ++i) {
        unsigned char c = static_cast<unsigned char>(value.u.string->bytes[i]);
        if (c >= 32 && c < 127) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        }
      }
      return out + ")";
    }
    case OBJ_ARRAY: {
      std::string out = "[";
      for (int i = 0; i < value.u.array->count; ++i) out += (i ? " " : "") + Render(value.u.array->elements[i], style);
      return out + "]";
    }
    case OBJ_DICT: {
      std::string out = "<<";
      bool first = true;
      for (int i = 0; i < value.u.dict->slotCount; ++i) {
        const DICTENTRY& slot = value.u.dict->slots[i];
        if (!slot.key) continue;
        out += (first ? "/" : " /") + std::string(slot.key->text) + " " + Render(slot.value, style);
        first = false;
      }
      out += ">>";
      if (exact && value.u.dict->stream) out += "stream@" + std::to_string(value.u.dict->stream->position);
      return out;
    }
    case OBJ_MARK: return value.u.mark ? "mark[" : "mark<<";
    case OBJ_MISSING: return "missing";
    default: return "?";
  }
}

// Object number of the document, resolved (null when the document has none).
inline PDFOBJ ResolvedObject(PDFDOC* doc, int number, int generation = 0) {
  PDFOBJ value;
  value.SetRef(number, generation, doc);
  value.Deref();
  return value;
}

// The value of object number (generation 0) as this document resolves it.
inline std::string Resolve(PDFDOC* doc, int number, int generation = 0) {
  return Render(ResolvedObject(doc, number, generation));
}

// The code thrown while resolving object number, 0 when it resolved (its text then in value).
inline int ResolveCode(PDFDOC* doc, int number, std::string* value = nullptr) {
  try {
    const std::string text = Resolve(doc, number);
    if (value) *value = text;
  } catch (ZARVOL_RETURN_CODE thrown) {
    OPSTACK::PopN(opp);
    return thrown;
  }
  return 0;
}

// The code a call throws, 0 when it returns.
template <typename F>
int ThrownCode(F&& call) {
  try {
    call();
  } catch (ZARVOL_RETURN_CODE code) {
    return static_cast<int>(code);
  }
  return 0;
}

// Lower-case hex text of the bytes.
inline std::string ToHex(const uint8_t* data, size_t length) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < length; ++k) {
    out.push_back(kDigits[data[k] >> 4]);
    out.push_back(kDigits[data[k] & 15]);
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

struct Decoded {
  std::string bytes;
  int code = 0;
};

// Reads the chain to its end in reads of chunkSize bytes and frees it; a thrown code is kept.
inline Decoded ReadAll(FILTER* head, size_t chunkSize) {
  Decoded result;
  std::vector<char> chunk(chunkSize);
  try {
    for (;;) {
      int64_t n = head->Read(chunk.data(), static_cast<int64_t>(chunkSize));
      result.bytes.append(chunk.data(), static_cast<size_t>(n));
      if (n < static_cast<int64_t>(chunkSize)) break;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    result.code = code;
  }
  try {
    CloseAndDeleteFilter(&head);
  } catch (ZARVOL_RETURN_CODE) {
  }
  return result;
}

// A document opened on a copy of the bytes; the code thrown by the open, 0 when it opened.
struct OpenedDoc {
  std::string bytes;
  PDFDOC* doc = nullptr;
  int code = 0;

  explicit OpenedDoc(const std::string& file, uint32_t mode = 0xDF, const char* password = nullptr) : bytes(file) {
    FILTER* input = new MEMSTREAM(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
    const int depth = opp;
    try {
      doc = PDFDOC::OpenFile(input, password, mode);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
      OPSTACK::PopN(opp - depth);
    }
  }
  ~OpenedDoc() { delete doc; }
  OpenedDoc(const OpenedDoc&) = delete;
  OpenedDoc& operator=(const OpenedDoc&) = delete;
};

// What the host hooks receive while one of these lives: finding codes and log text.
struct HookRecorder {
  std::vector<int> findings;
  std::string log;
  HostHooks saved;

  static HookRecorder*& Current() {
    static HookRecorder* current = nullptr;
    return current;
  }
  static int OnReport(const REPORTREC* record) {
    if (Current()) Current()->findings.push_back(record->code);
    return 0;
  }
  static int OnLog(const char* text) {
    if (Current()) Current()->log += text;
    return 0;
  }
  HookRecorder() : saved(g_hooks) {
    Current() = this;
    g_hooks.report = OnReport;
    g_hooks.log = OnLog;
  }
  ~HookRecorder() {
    g_hooks = saved;
    Current() = nullptr;
  }
  bool Has(int code) const {
    for (int found : findings)
      if (found == code) return true;
    return false;
  }
};

}  // namespace pdftest
