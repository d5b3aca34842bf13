// Comparing our reading of a document with qpdf's: every object qpdf --show-xref lists, resolved
// by us and written as JSON, against qpdf --json=2 after both are normalised by a Python script.
#pragma once

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"

namespace qpdfview {

inline std::string Hex(const char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Our reading of a value as JSON: integers plain, reals {"r": text}, names {"n": hex},
// strings {"s": hex}, references {"ref": "N G"}, dictionaries {"d": {hex key: value}} and
// streams {"stream": {...}}.
inline void AppendJson(const PDFOBJ& value, std::string& out, bool dropDanglingKeys = true) {
  char buffer[64];
  switch (value.type) {
    case OBJ_NULL: out += "null"; break;
    case OBJ_BOOL: out += value.u.integer ? "true" : "false"; break;
    case OBJ_INT: out += std::to_string(value.u.integer); break;
    case OBJ_REAL: std::snprintf(buffer, sizeof buffer, "{\"r\":\"%.17g\"}", value.u.real); out += buffer; break;
    case OBJ_REF: {
      std::snprintf(buffer, sizeof buffer, "{\"ref\":\"%d %d\"}", value.u.ref.number, value.u.ref.generation);
      out += buffer;
      break;
    }
    case OBJ_NAME: out += "{\"n\":\"" + Hex(value.u.atom->text, std::strlen(value.u.atom->text)) + "\"}"; break;
    case OBJ_STRING: out += "{\"s\":\"" + Hex(value.u.string->bytes, value.u.string->length) + "\"}"; break;
    case OBJ_ARRAY:
      out += "[";
      for (int i = 0; i < value.u.array->count; ++i) {
        if (i) out += ",";
        AppendJson(value.u.array->elements[i], out, dropDanglingKeys);
      }
      out += "]";
      break;
    case OBJ_DICT: {
      out += value.u.dict->stream ? "{\"stream\":{" : "{\"d\":{";
      bool first = true;
      for (int i = 0; i < value.u.dict->slotCount; ++i) {
        const DICTENTRY& slot = value.u.dict->slots[i];
        if (!slot.key) continue;
        if (dropDanglingKeys && slot.value.type == OBJ_REF) {
          // qpdf drops a dictionary key whose value names a missing or free object.
          PDFOBJ target = slot.value;
          if (target.Deref() == OBJ_NULL) continue;
        }
        if (!first) out += ",";
        first = false;
        out += "\"" + Hex(slot.key->text, std::strlen(slot.key->text)) + "\":";
        AppendJson(slot.value, out, dropDanglingKeys);
      }
      out += "}}";
      break;
    }
    default: out += "{\"other\":" + std::to_string(value.type) + "}"; break;
  }
}


// Objects qpdf lists for a file ("N/G: ..." lines of --show-xref); empty when qpdf cannot read it.
inline std::vector<std::pair<int, int>> QpdfObjects(const std::string& path) {
  std::vector<std::pair<int, int>> objects;
  auto listed = testsupport::Run("qpdf --show-xref " + testsupport::ShellQuote(path) + " 2>/dev/null");
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0;
    if (std::sscanf(line.c_str(), "%d/%d:", &number, &generation) == 2) objects.emplace_back(number, generation);
  }
  return objects;
}

// Every listed object resolved by the document, as JSON keyed "N G"; an object whose loading
// throws is {"code": n}.
inline std::string DumpObjects(PDFDOC* doc, const std::vector<std::pair<int, int>>& objects) {
  std::string json = "{";
  bool first = true;
  for (auto [number, generation] : objects) {
    json += std::string(first ? "" : ",") + "\"" + std::to_string(number) + " " + std::to_string(generation) + "\":";
    first = false;
    PDFOBJ value;
    value.SetRef(number, generation, doc);
    const int depth = opp;
    try {
      value.Deref();
      AppendJson(value, json);
    } catch (ZARVOL_RETURN_CODE code) {
      OPSTACK::PopN(opp - depth);
      json += "{\"code\":" + std::to_string(code) + "}";
    }
  }
  return json + "}";
}

// PDFDOC_HIGH, for scripts reading qpdf's text strings: the PDFDocEncoding bytes whose
// characters are not the Latin-1 ones, as Python.
constexpr const char* kPdfDocHighTable = R"PY(PDFDOC_HIGH = {
    0x18: 0x02d8, 0x19: 0x02c7, 0x1a: 0x02c6, 0x1b: 0x02d9, 0x1c: 0x02dd, 0x1d: 0x02db, 0x1e: 0x02da,
    0x1f: 0x02dc, 0x80: 0x2022, 0x81: 0x2020, 0x82: 0x2021, 0x83: 0x2026, 0x84: 0x2014, 0x85: 0x2013,
    0x86: 0x0192, 0x87: 0x2044, 0x88: 0x2039, 0x89: 0x203a, 0x8a: 0x2212, 0x8b: 0x2030, 0x8c: 0x201e,
    0x8d: 0x201c, 0x8e: 0x201d, 0x8f: 0x2018, 0x90: 0x2019, 0x91: 0x201a, 0x92: 0x2122, 0x93: 0xfb01,
    0x94: 0xfb02, 0x95: 0x0141, 0x96: 0x0152, 0x97: 0x0160, 0x98: 0x0178, 0x99: 0x017d, 0x9a: 0x0131,
    0x9b: 0x0142, 0x9c: 0x0153, 0x9d: 0x0161, 0x9e: 0x017e, 0xa0: 0x20ac,
}
)PY";

// The normalisation both comparisons share: qpdf's JSON and ours into one form, compared by same().
const std::string kQpdfNormaliseScript = std::string(R"PY(
import json, re, sys

)PY") + kPdfDocHighTable + R"PY(
def text_of(data):
    if data[:2] == b'\xfe\xff':
        return data[2:].decode('utf-16-be', 'replace')
    if data[:2] == b'\xff\xfe':
        return data[2:].decode('utf-16-le', 'replace')
    if data[:3] == b'\xef\xbb\xbf':
        return data[3:].decode('utf-8', 'replace')
    return ''.join(chr(PDFDOC_HIGH.get(b, b)) for b in data)

def load_qpdf(path):
    raw = open(path, 'rb').read().decode('utf-8', 'surrogateescape')
    # qpdf writes reals as they were read ("3."), which JSON does not allow.
    raw = re.sub(r'"(?:[^"\\]|\\.)*"|(-?\d+)\.(?!\d)',
                 lambda m: m.group(1) + '.0' if m.group(1) is not None else m.group(0), raw)
    return json.loads(raw)

REF = re.compile(r'^(\d+) (\d+) R$')

def norm_qpdf(v):
    if v is None or isinstance(v, bool):
        return v
    if isinstance(v, (int, float)):
        return ('num', float(v))
    if isinstance(v, str):
        if v.startswith('/'):
            return ('name', v[1:].encode('utf-8', 'surrogateescape'))
        if v.startswith('u:'):
            return ('text', v[2:])
        if v.startswith('b:'):
            return ('bytes', bytes.fromhex(v[2:]))
        m = REF.match(v)
        if m:
            return ('ref', int(m.group(1)), int(m.group(2)))
        return ('?', v)
    if isinstance(v, list):
        return [norm_qpdf(x) for x in v]
    if isinstance(v, dict):
        return {k[1:].encode('utf-8', 'surrogateescape'): norm_qpdf(x) for k, x in v.items() if x is not None}
    return ('?', v)

def norm_ours(v):
    if v is None or isinstance(v, bool):
        return v
    if isinstance(v, int):
        return ('num', float(v))
    if isinstance(v, list):
        return [norm_ours(x) for x in v]
    if 'r' in v:
        return ('num', float(v['r']))
    if 'n' in v:
        return ('name', bytes.fromhex(v['n']))
    if 's' in v:
        return ('bytes', bytes.fromhex(v['s']))
    if 'ref' in v:
        n, g = v['ref'].split()
        return ('ref', int(n), int(g))
    body = v.get('d', v.get('stream'))
    if body is not None:
        return {bytes.fromhex(k): norm_ours(x) for k, x in body.items() if x is not None}
    return ('?', v)

def plain_text(text):
    # qpdf drops a UTF-16 unit it cannot pair where Python's decoder puts U+FFFD (random /ID
    # bytes that happen to start with FE FF read as text).
    return ''.join(c for c in text if c != '\ufffd' and not '\ud800' <= c <= '\udfff')

def same(q, o):
    if isinstance(q, tuple) and q[0] == 'text':
        return isinstance(o, tuple) and o[0] == 'bytes' and plain_text(text_of(o[1])) == plain_text(q[1])
    if isinstance(q, list):
        return isinstance(o, list) and len(q) == len(o) and all(same(a, b) for a, b in zip(q, o))
    if isinstance(q, dict):
        return isinstance(o, dict) and q.keys() == o.keys() and all(same(q[k], o[k]) for k in q)
    return q == o

)PY";

// Compares every object qpdf lists with ours (argv: qpdf JSON, our JSON, label, "lenient").
const char kCompareObjectsMain[] = R"PY(
whole = load_qpdf(sys.argv[1])
qpdf = whole['qpdf'][1]
ours = json.load(open(sys.argv[2]))
label = sys.argv[3] if len(sys.argv) > 3 else ''
# Lenient: an object we refuse with a return code is no mismatch (qpdf warned about the file).
lenient = len(sys.argv) > 4 and sys.argv[4] == 'lenient'
for key in list(ours.keys()):
    if key != 'trailer' and 'obj:%s R' % key not in qpdf:
        del ours[key]
compared = 0
bad = []
for key, entry in qpdf.items():
    if key == 'trailer':
        continue
    else:
        m = re.match(r'^obj:(\d+) (\d+) R$', key)
        if not m:
            continue
        name = '%s %s' % (m.group(1), m.group(2))
        q = entry['value'] if 'value' in entry else entry['stream']['dict']
    if name not in ours:
        continue
    if lenient and isinstance(ours[name], dict) and 'code' in ours[name]:
        continue
    compared += 1
    if not same(norm_qpdf(q), norm_ours(ours[name])):
        bad.append('%s: qpdf %r, ours %r' % (name, norm_qpdf(q), norm_ours(ours[name])))
print('%s compared %d' % (label, compared))
for line in bad[:10]:
    print(line[:600])
sys.exit(1 if bad else 0)
)PY";

// "" when every object qpdf lists resolves in the document to qpdf's value (and, when ourPages is
// given, qpdf counts as many pages); otherwise the differences. Lenient: objects whose loading
// ended in a return code are left out. The script and the two JSON files go into dir.
inline std::string CompareWithQpdf(PDFDOC* doc, const std::string& path, const testsupport::TempDir& dir,
                                   const std::string& label, int ourPages = -1, bool lenient = false) {
  const std::string ours = dir.File("ours.json"), theirs = dir.File("qpdf.json"), script = dir.File("compare.py");
  auto objects = QpdfObjects(path);
  testsupport::WriteFileText(ours, DumpObjects(doc, objects));
  testsupport::WriteFileText(script, std::string(kQpdfNormaliseScript) + kCompareObjectsMain);
  auto dump = testsupport::Run("qpdf --json=2 --json-key=qpdf " + testsupport::ShellQuote(path) + " > " +
                               testsupport::ShellQuote(theirs) + " 2>/dev/null");
  if (dump.status != 0 && dump.status != 3) return "qpdf --json failed";
  auto compared = testsupport::Run(std::string(testsupport::kSystemPython) + " " + testsupport::ShellQuote(script) +
                                   " " + testsupport::ShellQuote(theirs) + " " + testsupport::ShellQuote(ours) + " " +
                                   testsupport::ShellQuote(label) + (lenient ? " lenient" : ""));
  if (compared.status != 0) return compared.output;
  if (ourPages >= 0) {
    auto counted = testsupport::Run("qpdf --show-npages " + testsupport::ShellQuote(path) + " 2>/dev/null");
    const int theirs = std::atoi(counted.output.c_str());
    if (theirs != ourPages) {
      // --show-npages reports the root's /Count; the pages qpdf's own walk lists decide.
      auto pages = testsupport::Run("qpdf --show-pages " + testsupport::ShellQuote(path) + " 2>/dev/null");
      int walked = 0;
      for (size_t at = pages.output.find("page "); at != std::string::npos; at = pages.output.find("\npage ", at + 1)) ++walked;
      if (walked != ourPages)
        return "pages: qpdf " + std::to_string(theirs) + " (walked " + std::to_string(walked) + "), ours " +
               std::to_string(ourPages);
    }
  }
  return "";
}

// qpdf's page count, or -1 when it cannot tell.
inline int QpdfPageCount(const std::string& path) {
  auto counted = testsupport::Run("qpdf --show-npages " + testsupport::ShellQuote(path) + " 2>/dev/null");
  if (counted.status != 0 && counted.status != 3) return -1;
  return std::atoi(counted.output.c_str());
}

}  // namespace qpdfview
