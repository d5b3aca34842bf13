// The serializer: token writers, values and objects; qpdf reads back what we write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/decode_pipeline.h"
#include "engine/filter.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/return_codes.h"
#include "engine/serializer.h"

using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

using Bytes = std::string;

Bytes Written(PDFOSTREAM& out) {
  return Bytes(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

Bytes RealText(double x) {
  PDFOSTREAM out;
  out.WriteReal(x);
  return Written(out);
}

Bytes LiteralText(const Bytes& bytes) {
  PDFOSTREAM out;
  WriteLiteralString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  return Written(out);
}

Bytes NameText(const char* text) {
  PDFOSTREAM out;
  WriteName(PDFNAME::Intern(text), &out);
  return Written(out);
}

TEST(WriteReal, Table) {
  struct Row {
    double value;
    const char* expected;
  };
  const Row rows[] = {
      {0.5, "0.5"},
      {1.0, "1"},
      {-0.000000001, "0"},
      {1.0 / 3.0, "0.33333333"},
      {2.999999999, "3"},
      {3.14159, "3.14159"},
      {100000.0, "100000"},
      {-2.5, "-2.5"},
      {0.000000004, "0"},
      {0.00000001, "0.00000001"},
      {-0.25, "-0.25"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e10, "10000000000"},
      {-3e9, "-3000000000"},
      {2147483648.5, "2147483648.5"},
      {9.2e18, "9200000000000000000"},
      {3.4e38, "339999999999999996123846586046231871488"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& row : rows) EXPECT_EQ(RealText(row.value), row.expected) << row.value;
}

TEST(WriteLiteralString, Table) {
  struct Row {
    Bytes bytes;
    Bytes expected;
  };
  const Row rows[] = {
      {"", "()"},
      {"plain text", "(plain text)"},
      {"\t(\xC8", "(\\t\\(\xC8)"},
      {"a\nb\rc\\d)e", "(a\\nb\\rc\\\\d\\)e)"},
      {Bytes("\0\x01\x0C\x08\xFF", 5), Bytes("(\0\x01\x0C\x08\xFF)", 7)},
  };
  for (const auto& row : rows) EXPECT_EQ(LiteralText(row.bytes), row.expected) << row.bytes;
}

TEST(WriteName, Table) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"Type", "Type"},
      {"A B", "A#20B"},
      {"a#b", "a#23b"},
      {"(x)/<y>[z]{w}%", "#28x#29#2F#3Cy#3E#5Bz#5D#7Bw#7D#25"},
      {"\x7F\x80\xFF!~", "#7F#80#FF!~"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(NameText(row.text), row.expected) << row.text;
  PDFOSTREAM out;
  WriteName(nullptr, &out);
  EXPECT_EQ(Written(out), "");
}

// Python parses qpdf's own writing of an object back into raw bytes, one hex line per element
// of an array of strings and names.
const char kUnparse[] = R"(
import sys, re
text = sys.stdin.buffer.read()
i = text.index(b'[') + 1
out = []
while True:
    while text[i:i+1] in b' \r\n\t': i += 1
    c = text[i:i+1]
    if c == b']': break
    if c == b'(':
        i += 1; depth = 0; s = bytearray()
        while True:
            ch = text[i]; i += 1
            if ch == 0x5C:
                e = text[i]; i += 1
                m = {0x6E: 10, 0x72: 13, 0x74: 9, 0x62: 8, 0x66: 12}
                if e in m: s.append(m[e])
                elif 0x30 <= e <= 0x37:
                    d = chr(e)
                    while len(d) < 3 and 0x30 <= text[i] <= 0x37: d += chr(text[i]); i += 1
                    s.append(int(d, 8) & 255)
                elif e in (10, 13): pass
                else: s.append(e)
            elif ch == 0x28: depth += 1; s.append(ch)
            elif ch == 0x29:
                if depth == 0: break
                depth -= 1; s.append(ch)
            else: s.append(ch)
        out.append('s ' + s.hex())
    elif c == b'<':
        j = text.index(b'>', i)
        h = re.sub(rb'\s', b'', text[i+1:j]); i = j + 1
        if len(h) % 2: h += b'0'
        out.append('s ' + h.decode().lower())
    elif c == b'/':
        j = i + 1
        while j < len(text) and text[j:j+1] not in b' \r\n\t/[]()<>{}%': j += 1
        raw = text[i+1:j]; i = j
        out.append('n ' + re.sub(rb'#([0-9A-Fa-f]{2})', lambda m: bytes([int(m.group(1), 16)]), raw).hex())
    else: raise SystemExit('unexpected ' + repr(text[i:i+20]))
print('\n'.join(out))
)";

std::string Hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// Random strings and names written by us read back identically through qpdf.
TEST(WriteTokens, QpdfReadsThemBack) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  std::mt19937 rng(11);
  std::vector<Bytes> strings;
  std::vector<Bytes> names;
  for (int i = 0; i < 200; ++i) {
    Bytes s(rng() % 40, '\0');
    for (auto& c : s) c = static_cast<char>(i % 3 == 0 ? "()\\\t\r\n ab"[rng() % 10] : rng() % 256);
    strings.push_back(s);
    Bytes n(1 + rng() % 20, '\0');
    for (auto& c : n) c = static_cast<char>(1 + rng() % 255);
    names.push_back(n);
  }
  PDFOSTREAM body;
  body.WriteString("[");
  for (size_t i = 0; i < strings.size(); ++i) {
    WriteLiteralString(reinterpret_cast<const uint8_t*>(strings[i].data()), strings[i].size(), &body);
    body.PutByte('/');
    WriteName(PDFNAME::Intern(names[i].c_str()), &body);
    body.PutByte(' ');
  }
  body.WriteString("]");
  Bytes pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const Bytes& text) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [] /Count 0 >>");
  object(Written(body));
  size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  testsupport::WriteFileBytes(dir.File("t.pdf"), std::vector<uint8_t>(pdf.begin(), pdf.end()));
  testsupport::WriteFileText(dir.File("unparse.py"), kUnparse);

  auto check = testsupport::Run("qpdf --check " + ShellQuote(dir.File("t.pdf")));
  EXPECT_EQ(check.status, 0) << check.output;
  auto result = testsupport::Run("qpdf --show-object=3 " + ShellQuote(dir.File("t.pdf")) + " | " +
                                 testsupport::kSystemPython + " " + ShellQuote(dir.File("unparse.py")));
  ASSERT_EQ(result.status, 0) << result.output;
  std::string expected;
  for (size_t i = 0; i < strings.size(); ++i) expected += "s " + Hex(strings[i]) + "\nn " + Hex(names[i]) + "\n";
  EXPECT_EQ(result.output, expected);
}

Bytes ReadChain(FILTER* head) {
  Bytes out;
  char chunk[500];
  for (int64_t n; (n = head->Read(chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  CloseAndDeleteFilter(&head);
  return out;
}

PDFOSTREAM* Filled(const Bytes& bytes) {
  auto* data = new PDFOSTREAM();
  data->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return data;
}

PDFOBJ NameValue(PredefinedName name) {
  PDFOBJ value;
  value.SetName(Atom(name));
  return value;
}

// Compressed or kept by size; what comes back through zlib-flate and through OpenStream.
TEST(FlateCompressStream, Table) {
  ZARVOL_REQUIRE_TOOL("zlib-flate");
  TempDir dir;
  std::mt19937 rng(5);
  Bytes random(1000, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  struct Row {
    const char* name;
    Bytes data;
    int forced;
    bool hadFilter;  // the dictionary had /Filter /LZWDecode and /DecodeParms before
    bool compressed;
    bool keepsParms;
  };
  const Row rows[] = {
      {"1000 zero bytes", Bytes(1000, '\0'), 0, false, true, false},
      {"20 bytes stay raw", Bytes(20, '\0'), 0, false, false, false},
      {"21 zero bytes do not pay", Bytes(21, '\0'), 0, false, false, false},
      {"incompressible", random, 0, false, false, false},
      {"old filter entries go", Bytes(1000, 'a'), 0, true, true, false},
      {"old filter entries go, kept raw", Bytes(5, 'a'), 0, true, false, false},
      {"forced, 5 bytes", "hello", 1, false, true, false},
      {"forced keeps the parameters", Bytes(300, 'b'), 1, true, true, true},
      {"empty", "", 0, false, false, false},
  };
  for (const auto& row : rows) {
    PDFOBJ dict;
    dict.InitDict(4);
    if (row.hadFilter) {
      dict.DictPut(Atom(N_Filter), NameValue(N_LZWDecode));
      PDFOBJ parms;
      parms.InitDict(1);
      PDFOBJ one;
      one.SetInt(1);
      parms.DictPut(Atom(N_EarlyChange), one);
      dict.DictPut(Atom(N_DecodeParms), parms);
    }
    FlateCompressStream(dict, Filled(row.data), row.forced);
    PDFOBJ filter = dict.DictGet(Atom(N_Filter));
    EXPECT_EQ(PDFOBJ::IsName(filter, Atom(N_FlateDecode)), row.compressed) << row.name;
    if (!row.compressed) {
      EXPECT_EQ(filter.type, OBJ_NULL) << row.name;
    }
    EXPECT_EQ(dict.DictGet(Atom(N_DecodeParms)).type != OBJ_NULL, row.keepsParms) << row.name;
    Bytes stored = ReadChain(OpenStream(0, dict));
    EXPECT_EQ(dict.DictGetInt(Atom(N_Length), -1), static_cast<int>(stored.size())) << row.name;
    if (row.compressed) {
      EXPECT_LT(stored.size(), row.data.size() + 20) << row.name;
      testsupport::WriteFileBytes(dir.File("z.bin"), std::vector<uint8_t>(stored.begin(), stored.end()));
      auto result = testsupport::Run("zlib-flate -uncompress < " + ShellQuote(dir.File("z.bin")) + " > " +
                                     ShellQuote(dir.File("out.bin")));
      ASSERT_EQ(result.status, 0) << row.name << result.output;
      auto back = testsupport::ReadFileBytes(dir.File("out.bin"));
      EXPECT_TRUE(Bytes(back.begin(), back.end()) == row.data) << row.name;
    } else {
      EXPECT_TRUE(stored == row.data) << row.name;
    }
    if (!row.keepsParms) {
      EXPECT_TRUE(ReadChain(OpenStream(1, dict)) == row.data) << row.name;
    }
  }
}

// Replacing data twice releases the first data; handing in the dictionary's own source is refused.
TEST(FlateCompressStream, ReplacesAndRefusesItsOwnSource) {
  PDFOBJ dict;
  dict.InitDict(2);
  FlateCompressStream(dict, Filled(Bytes(500, 'x')), 0);
  FlateCompressStream(dict, Filled(Bytes(600, 'y')), 0);
  EXPECT_TRUE(ReadChain(OpenStream(1, dict)) == Bytes(600, 'y'));
  auto* own = static_cast<PDFOSTREAM*>(dict.u.dict->stream->source);
  EXPECT_THROW(FlateCompressStream(dict, own, 1), ZARVOL_RETURN_CODE);
  EXPECT_TRUE(ReadChain(OpenStream(1, dict)) == Bytes(600, 'y'));
}

}  // namespace
