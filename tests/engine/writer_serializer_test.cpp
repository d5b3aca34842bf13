// The serializer: token writers, values and objects; qpdf reads back what we write.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"

using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

using Bytes = std::string;

// Copies by pointer and length, so zero bytes inside the output survive and the result does not
// depend on the stream, which the helpers below destroy as they return.
Bytes Written(PDFOSTREAM& out) {
  return Bytes(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

Bytes RealText(double x) {
  PDFOSTREAM out;
  out.WriteReal(x);
  return Written(out);
}

// The length travels beside the pointer, so a zero byte in the input is written like the rest
// instead of ending it.
Bytes LiteralText(const Bytes& bytes) {
  PDFOSTREAM out;
  WriteLiteralString(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out);
  return Written(out);
}

// The text is a C string, so a name tested through here cannot contain a zero byte.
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
  // Digits are as many as the double needs and no more: 1.0 / 3.0 takes 16, 0.1 + 0.2 takes 17,
  // and 0.5 takes one. Whole numbers lose the point. Negative zero loses its sign, and NaN and
  // both infinities come out as 0. Large values are spelled out to the last digit, as 3.4e38
  // shows, without an exponent.
  const Row rows[] = {
      {0.5, "0.5"},
      {1.0, "1"},
      {-0.000000001, "-0.000000001"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.999999999, "2.999999999"},
      {3.14159, "3.14159"},
      {100000.0, "100000"},
      {-2.5, "-2.5"},
      {0.000000004, "0.000000004"},
      {0.00048828125, "0.00048828125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-20, "0.00000000000000000001"},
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
  // Every finite value reads back as itself, in fixed notation.
  const double samples[] = {1.0 / 7, -123456.789e-3, 5e-324, 1.7976931348623157e308, 0.015625 * 3, 72.00000000000001};
  // The samples include both ends of the double range, 5e-324 and 1.7976931348623157e308, where
  // fixed notation needs hundreds of digits.
  for (double x : samples) {
    const Bytes text = RealText(x);
    EXPECT_EQ(text.find_first_of("eE"), Bytes::npos) << text;
    // The comparison is exact, with no tolerance, so a text that is off by even the last bit of
    // the double fails.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
  }
}

TEST(WriteLiteralString, Table) {
  struct Row {
    Bytes bytes;
    Bytes expected;
  };
  // Tab, line feed, carriage return, parentheses and backslash get a backslash escape; form feed,
  // backspace, zero and high bytes go out raw. The last row gives explicit lengths, 5 bytes in and
  // 7 out with the two parentheses, because a plain C string would stop at the zero byte.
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
  // A space, a delimiter, '#', '%' and bytes outside '!' to '~' become '#' and two uppercase hex
  // digits, so "A B" gives A#20B. The expected texts have no leading slash: writing it is the
  // caller's job.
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
  // A null name must write nothing, just like the empty name in the table.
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

// Random strings and names written by us read back identically through qpdf.
TEST(WriteTokens, QpdfReadsThemBack) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  // The fixed seed makes each run test the same strings and names, so a failure can be repeated.
  std::mt19937 rng(11);
  std::vector<Bytes> strings;
  std::vector<Bytes> names;
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 39, so empty strings can occur too.
    Bytes s(rng() % 40, '\0');
    // Every third string is drawn from the troublesome characters alone. The literal has nine of
    // them, and index 9 picks its terminating zero byte, which is why the modulus is 10. The other
    // strings use the full byte range.
    for (auto& c : s) c = static_cast<char>(i % 3 == 0 ? "()\\\t\r\n ab"[rng() % 10] : rng() % 256);
    strings.push_back(s);
    // Names have at least one byte and none of them zero, since they reach Intern as C strings and
    // would be cut short there while the expected text kept the whole.
    Bytes n(1 + rng() % 20, '\0');
    for (auto& c : n) c = static_cast<char>(1 + rng() % 255);
    names.push_back(n);
  }
  PDFOSTREAM body;
  body.WriteString("[");
  for (size_t i = 0; i < strings.size(); ++i) {
    WriteLiteralString(reinterpret_cast<const uint8_t*>(strings[i].data()), strings[i].size(), &body);
    // The slash is put here because WriteName writes the name's characters alone.
    body.PutByte('/');
    WriteName(PDFNAME::Intern(names[i].c_str()), &body);
    body.PutByte(' ');
  }
  body.WriteString("]");
  pdftest::PdfBuilder pdf("%PDF-1.4\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // No other object refers to object 3. It is fetched by its number below, so the page tree can
  // stay empty.
  pdf.Obj(3, Written(body));
  pdf.Table("/Root 1 0 R");
  testsupport::WriteFileText(dir.File("t.pdf"), pdf.text);
  testsupport::WriteFileText(dir.File("unparse.py"), kUnparse);

  // Checked on its own first, so a file qpdf finds malformed is told apart from one whose values
  // merely differ.
  auto check = testsupport::Run("qpdf --check " + ShellQuote(dir.File("t.pdf")));
  EXPECT_EQ(check.status, 0) << check.output;
  // A pipeline's status is that of its last command, the script. If qpdf prints no array, the
  // script's search for '[' raises an error, and so that failure shows here as well.
  auto result = testsupport::Run("qpdf --show-object=3 " + ShellQuote(dir.File("t.pdf")) + " | " +
                                 testsupport::kSystemPython + " " + ShellQuote(dir.File("unparse.py")));
  ASSERT_EQ(result.status, 0) << result.output;
  // Must match the script's output byte for byte: "s " or "n ", lowercase hex, newline. An empty
  // string still yields "s " with its trailing space.
  std::string expected;
  for (size_t i = 0; i < strings.size(); ++i)
    expected += "s " + pdftest::ToHex(strings[i]) + "\nn " + pdftest::ToHex(names[i]) + "\n";
  EXPECT_EQ(result.output, expected);
}

// Takes over the filter: it is closed and deleted here, so the caller must not use its pointer
// again. Reading ends at the first count that is zero or negative. The chunk is smaller than some
// of the test data, so several reads are joined.
Bytes ReadChain(FILTER* head) {
  Bytes out;
  char chunk[500];
  for (int64_t n; (n = head->Read(chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  CloseAndDeleteFilter(&head);
  return out;
}

// The stream is allocated on the heap because it is handed to a dictionary that goes on reading
// from it; the tests never delete it themselves.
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
  // Without force, compression has to earn its keep: 1000 zero bytes are compressed, while 21 are
  // kept raw even though zlib would shorten them. The data handed in is plain, so an old
  // /LZWDecode entry must go in either case, or readers would decode bytes that were never encoded
  // that way. A forced call leaves /DecodeParms in place.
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
    // Raw data must have no /Filter at all, so the old entry has to be removed and not just left
    // unreplaced.
    if (!row.compressed) {
      EXPECT_EQ(filter.type, OBJ_NULL) << row.name;
    }
    EXPECT_EQ(dict.DictGet(Atom(N_DecodeParms)).type != OBJ_NULL, row.keepsParms) << row.name;
    // With 0 as first argument OpenStream yields the bytes as stored; with 1, used below, it
    // yields them decoded.
    Bytes stored = ReadChain(OpenStream(0, dict));
    // /Length counts the stored bytes, not the decoded ones. The default -1 makes a missing entry
    // fail, even for empty data.
    EXPECT_EQ(dict.DictGetInt(Atom(N_Length), -1), static_cast<int>(stored.size())) << row.name;
    if (row.compressed) {
      // The allowance of 20 is for forced compression of tiny input: zlib adds a header and a
      // checksum, so 5 bytes grow.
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
    // Decoding through OpenStream is checked where no parameters remain; the row that keeps them
    // is verified by zlib-flate alone.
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
  // By now the dictionary has the filter entry of the first call, which the second must replace
  // along with the data.
  FlateCompressStream(dict, Filled(Bytes(600, 'y')), 0);
  EXPECT_TRUE(ReadChain(OpenStream(1, dict)) == Bytes(600, 'y'));
  // A borrowed pointer: the stream still belongs to the dictionary. Accepting it as new data would
  // mean releasing the very bytes to be read, so the call has to throw and leave the dictionary
  // readable, as the last check proves.
  auto* own = static_cast<PDFOSTREAM*>(dict.u.dict->stream->source);
  EXPECT_THROW(FlateCompressStream(dict, own, 1), ZARVOL_RETURN_CODE);
  EXPECT_TRUE(ReadChain(OpenStream(1, dict)) == Bytes(600, 'y'));
}

// The values of a PDF text, parsed by our own parser.
PDFOBJ Parse(PDFDOC& doc, const char* text) {
  // The parser leaves its values on the global operand stack, whose height is opp. The top one is
  // copied out before everything above the old height is popped, so the stack is left as it was
  // found. Text without a value gives a default PDFOBJ.
  const int base = opp;
  doc.ParseText(text);
  PDFOBJ value = opp > base ? opstack.ptr[opp - 1] : PDFOBJ();
  OPSTACK::PopN(opp - base);
  return value;
}

Bytes ValueText(PDFDOC& doc, const PDFOBJ& value, int flags = 0) {
  PDFOSTREAM out;
  // The owed separator is kept in the document and outlasts a call. Clearing it keeps the end of
  // one text from putting a space before the start of the next.
  doc.separatorOwed = 0;
  doc.WriteObjectValue(value, &out, flags);
  return Written(out);
}

TEST(WriteObjectValue, Table) {
  PDFDOC doc;
  struct Row {
    const char* text;
    int flags;
    const char* expected;
  };
  // A space is written just where two tokens would run together: "/A 1" needs one, "1/B" and
  // "/D(x)" do not. Hex strings come out in literal form, so <41ff> becomes (A\xFF), unless flag 2
  // asks for hex, which is uppercase.
  const Row rows[] = {
      {"<< /A 1 /B /C /D (x) /E [1 2] >>", 0, "<</A 1/B/C/D(x)/E[1 2]>>"},
      {"[1 2.5 -3 true false null /N (s) <41ff> [ ] << >> 12]", 0,
       "[1 2.5 -3 true false null/N(s)(A\xFF)[]<<>>12]"},
      {"[(ab) <00FF>]", 2, "[<6162><00FF>]"},
      {"[/A/B 1/C[/D]]", 0, "[/A/B 1/C[/D]]"},
      {"<< /Nested << /Deeper [ [ 1 ] ] >> /After 0.5 >>", 0, "<</Nested<</Deeper[[1]]>>/After 0.5>>"},
      {"[3.14159 100000.0 -2.5 0.000000004]", 0, "[3.14159 100000 -2.5 0.000000004]"},
      {"[/A#20B /a#23b]", 0, "[/A#20B/a#23b]"},
  };
  for (const auto& row : rows) {
    Bytes expected = row.expected;
    // Caught for each row, so a return code thrown by one text is reported with its name and the
    // remaining rows still run.
    try {
      EXPECT_EQ(ValueText(doc, Parse(doc, row.text), row.flags), expected) << row.text;
    } catch (ZARVOL_RETURN_CODE code) {
      ADD_FAILURE() << row.text << ": " << ReturnCodeName(code);
    }
  }
}

// The array [/K value]: the value written after a name, as a dictionary's values are.
PDFOBJ KeyAndValue(const PDFOBJ& value) {
  PDFOBJ array;
  array.InitArray(2);
  PDFOBJ key;
  key.SetName(PDFNAME::Intern("K"));
  array.SetAt(0, key);
  array.SetAt(1, value);
  return array;
}

// Values no file holds are written as null with a comment, and never run into the token before.
TEST(WriteObjectValue, OddValues) {
  PDFDOC doc;
  struct Row {
    PDFOBJ value;
    const char* expected;
  };
  PDFOBJ mark, missing, keyword, second;
  mark.SetMark(true);
  missing.SetPlaceholder(0);
  keyword.SetKeyword(PDFNAME::Intern("endobj"));
  // The fields are set directly to make a value of a type that the writer has no token for.
  second.type = OBJ_INT2;
  second.u.integer = 5;
  // The newline after each comment is essential: a PDF comment runs to the end of its line and
  // would otherwise swallow the closing bracket. A keyword is written as it stands, without a
  // comment.
  const Row rows[] = {{mark, "[/K null % mark\n]"},
                      {missing, "[/K null % missing\n]"},
                      {keyword, "[/K endobj]"},
                      {second, "[/K null % ? 3\n]"}};
  for (const auto& row : rows) EXPECT_EQ(ValueText(doc, KeyAndValue(row.value)), row.expected);
}

// References by the output number of their entry; objects left out as a null with a comment.
TEST(WriteObjectValue, References) {
  PDFDOC doc;
  // The callers use the result without a null check, so the load must produce an entry even for
  // numbers this empty document has never seen.
  auto entryOf = [&](int number, int generation) {
    PDFOBJ reference;
    reference.SetRef(number, generation, &doc);
    return reference.LoadReferenced();
  };
  entryOf(12, 3)->outputIndex = 40;                      // written as object 40
  entryOf(13, 0)->outputIndex = static_cast<uint32_t>(-1);  // left out of the output
  XREFENTRY* handedBack = entryOf(14, 0);
  // Same output index as entry 13, so the kind alone makes the difference: a handed-back object
  // becomes a bare null without the comment.
  handedBack->outputIndex = static_cast<uint32_t>(-1);
  handedBack->SetKind(XREF_HANDED_BACK);
  struct Row {
    int number, generation;
    const char* expected;
  };
  // Object 12 3 becomes 40 0: both the number and the generation change. The comments, in
  // contrast, name the input number and generation.
  const Row rows[] = {
      {12, 3, "[/K 40 0 R]"},
      {13, 0, "[/K null % 13 0 R\n]"},
      {14, 0, "[/K null]"},
      {15, 0, "[/K null % 15 0 R\n]"},  // never numbered: output index 0 has no output number
      {0, 0, "[/K null % 0 0 R\n]"},
  };
  for (const auto& row : rows) {
    PDFOBJ reference;
    reference.SetRef(row.number, row.generation, &doc);
    EXPECT_EQ(ValueText(doc, KeyAndValue(reference)), row.expected) << row.number;
  }
  PDFOBJ reference;
  reference.SetRef(12, 3, &doc);
  // Debug printing shows references by their input number and generation, whatever output number
  // they have. The flag stays set in the document until it is cleared.
  doc.debugPrinting = 1;
  EXPECT_EQ(ValueText(doc, reference), "12 3 R");
  doc.debugPrinting = 0;
  EXPECT_EQ(ValueText(doc, reference), "40 0 R");
}

// Written under its output number with its offset recorded; free and unnumbered entries are not
// written and keep their input position.
TEST(WriteIndirectObject, Table) {
  PDFDOC doc;
  PDFOBJ dict = Parse(doc, "<< /Type /Test /N 7 >>");
  PDFOBJ number = Parse(doc, "42");
  struct Row {
    const char* name;
    PDFOBJ value;
    uint32_t outputIndex;
    uint32_t generation;
    const char* expected;
  };
  // The second row has generation 2 and is still written as "9 0 obj", since output generations
  // are always 0 here.
  const Row rows[] = {
      {"dictionary", dict, 5, 0, "5 0 obj\n<</Type/Test/N 7>>\nendobj\n"},
      {"number", number, 9, 2, "9 0 obj\n42\nendobj\n"},
      {"not written", dict, static_cast<uint32_t>(-1), 0, ""},
      {"no output number", dict, 0, 0, ""},
      {"free", dict, 6, kFreeGeneration, ""},
  };
  int32_t objectNumber = 100;
  for (const auto& row : rows) {
    // Each row gets a section of one entry with a number of its own, from 101 on, so no row sees
    // what another left behind.
    XREFENTRY* entry = doc.sections.Append(++objectNumber, 1)->entries;
    entry->objectNumber = objectNumber;
    entry->generation = row.generation;
    entry->value = row.value;
    // An arbitrary marker: writing must not overwrite the input position, which is where the
    // object would be read from again.
    entry->position = 777;
    entry->outputIndex = row.outputIndex;
    PDFOSTREAM out;
    // Eight bytes go first, so a correct offset is 8 and cannot be confused with a zero that was
    // never set. The substr(8) below skips them.
    out.WriteString("%header\n");
    doc.WriteIndirectObject(entry, &out, 1);
    EXPECT_EQ(Written(out).substr(8), row.expected) << row.name;
    EXPECT_EQ(entry->position, 777) << row.name;
    // Cast to a signed type, the left-out mark becomes -1 and is skipped. The other indexes must
    // have an offset recorded, even where nothing was written: index 0 and the free entry's 6 also
    // hold 8. A recorded offset alone therefore does not prove that an object is there.
    int32_t index = static_cast<int32_t>(row.outputIndex);
    if (index >= 0) {
      ASSERT_GT(doc.outputOffsets.size(), static_cast<size_t>(index)) << row.name;
      EXPECT_EQ(doc.outputOffsets[index], 8) << row.name;
    }
  }
}

// A new object number for each value; the body is shared, not copied.
TEST(NewIndirectObject, SharesTheBody) {
  PDFDOC doc;
  PDFOBJ first = Parse(doc, "<< /A 1 >>");
  PDFOBJ second = Parse(doc, "[1 2]");
  PDFOBJ firstRef, secondRef;
  doc.NewIndirectObject(firstRef, first);
  doc.NewIndirectObject(secondRef, second);
  ASSERT_EQ(firstRef.type, OBJ_REF);
  EXPECT_EQ(firstRef.u.ref.generation, 0);
  EXPECT_GT(firstRef.u.ref.number, 0);
  EXPECT_GT(secondRef.u.ref.number, firstRef.u.ref.number);
  PDFOBJ two;
  two.SetInt(2);
  // The change is made through the original value and looked up through the reference, so it is
  // visible only if both use one body.
  first.DictPut(PDFNAME::Intern("B"), two);
  EXPECT_EQ(firstRef.DictGetInt(PDFNAME::Intern("B"), 0), 2);
  // Deref replaces the value in place, so it works on a copy and secondRef stays a reference.
  // Equal array pointers then show that nothing was duplicated.
  PDFOBJ resolved = secondRef;
  resolved.Deref();
  EXPECT_EQ(resolved.type, OBJ_ARRAY);
  EXPECT_EQ(resolved.u.array, second.u.array);
}

// A million nested arrays are written without deep recursion.
TEST(WriteObjectValue, DeepNesting) {
  PDFDOC doc;
  const int depth = 1000000;
  PDFOBJ value;
  value.InitArray(0);
  // Built from the inside out: the empty array is level 1 and each pass wraps it once more, so a
  // million levels need one pass fewer.
  for (int i = 1; i < depth; ++i) {
    PDFOBJ outer;
    outer.InitArray(1);
    outer.SetAt(0, value);
    value = outer;
  }
  Bytes text = ValueText(doc, value);
  EXPECT_EQ(text, Bytes(depth, '[') + Bytes(depth, ']'));
}

// A stream in memory and a stream in a file with a wrong /Length: the /Length written is that of
// the data copied.
TEST(WriteObjectValue, StreamData) {
  PDFDOC doc;
  PDFOBJ memory;
  memory.InitDict(2);
  // Five bytes without force stay raw, so the expected text has /Length 5 and no /Filter.
  FlateCompressStream(memory, Filled("hello"), 0);
  EXPECT_EQ(ValueText(doc, memory, 1), "<</Length 5>>\nstream\nhello\nendstream\n");
  // Without flag 1 the dictionary is written alone, and its stream data is left out.
  EXPECT_EQ(ValueText(doc, memory, 0), "<</Length 5>>");

  // The data runs to endstream: ten digits and the newline after them make 11 bytes, not the 3
  // claimed. The writer adds its own newline before endstream, hence the empty line in the
  // expected text.
  Bytes file = "1 0 obj\n<< /Length 3 /Type /Test >>\nstream\n0123456789\nendstream\nendobj\n";
  MEMSTREAM input(reinterpret_cast<uint8_t*>(&file[0]), static_cast<int64_t>(file.size()));
  doc.pdffile = &input;
  doc.currentInput = &input;
  const int base = opp;
  // The tokens 1, 0 and obj are read and dropped first, because ParseObjectBody expects to start
  // at the dictionary.
  for (int i = 0; i < 3; ++i) doc.NextToken();
  OPSTACK::PopN(3);
  doc.ParseObjectBody(1, 0);
  PDFOBJ stream = opstack.ptr[opp - 1];
  OPSTACK::PopN(opp - base);
  EXPECT_EQ(ValueText(doc, stream, 1), "<</Length 11/Type/Test>>\nstream\n0123456789\n\nendstream\n");
  // The input is declared after the document and so is destroyed before it. Clearing the pointers
  // keeps the document from holding on to a dead stream.
  doc.pdffile = nullptr;
  doc.currentInput = nullptr;
}

// The debug printer writes to the log under its trace bit, never to standard output.
TEST(DebugPrintObject, LogsUnderTraceBit) {
  // Static because the hook is a plain function pointer: its lambda cannot capture a local, but it
  // can reach a static. It is therefore cleared at the start of each run.
  static std::string logged;
  logged.clear();
  // The hook and the trace word are global and are put back at the end. The checks between are
  // EXPECT, not ASSERT, so a failed one does not skip that.
  auto savedLog = g_hooks.log;
  auto savedMode = modeword;
  g_hooks.log = [](const char* text) {
    logged += text;
    return 0;
  };
  PDFDOC doc;
  PDFOBJ value = Parse(doc, "<< /Long (" "0123456789012345678901234567890123456789012345678901234567890123456789"
                            "0123456789012345678901234567890123456789012345678901234567890123456789) >>");
  PDFOBJ reference;
  reference.SetRef(4, 2, &doc);
  value.DictPut(PDFNAME::Intern("Ref"), reference);
  PDFOBJ big;
  // 400 copies of a dictionary with a long string make tens of thousands of bytes. The hook
  // appends, so the comparison holds however many pieces the log arrives in.
  big.InitArray(400);
  for (int i = 0; i < 400; ++i) big.SetAt(i, value);
  modeword = 0;
  doc.DebugPrintObject(big);
  EXPECT_EQ(logged, "");
  modeword = 0x2;
  doc.DebugPrintObject(big);
  // The expected text needs debug printing too, since reference 4 2 has no output number and would
  // otherwise be written as null. The printer adds one newline.
  doc.debugPrinting = 1;
  Bytes expected = ValueText(doc, big) + "\n";
  doc.debugPrinting = 0;
  EXPECT_EQ(logged, expected);
  EXPECT_NE(logged.find("/Ref 4 2 R"), std::string::npos);
  g_hooks.log = savedLog;
  modeword = savedMode;
}

// Python compares the objects of two qpdf JSON dumps, stream data included, and prints the
// keys that differ. Reals are written with 8 fraction digits, so numbers may differ by 5e-9.
const char kCompareJson[] = R"(
import json, re, sys
def load(path):
    # qpdf passes number texts through: "0." and "-.5" are made valid JSON first.
    text = open(path).read()
    text = re.sub(r'(?<=[\s\[:,])(-?)\.(\d)', r'\g<1>0.\2', text)
    text = re.sub(r'(\d)\.(?=[\s,\]}])', r'\1.0', text)
    return json.loads(text)['qpdf'][1]
def same(x, y):
    if isinstance(x, (int, float)) and isinstance(y, (int, float)) and not isinstance(x, bool):
        return abs(x - y) <= 1e-8
    if isinstance(x, dict) and isinstance(y, dict):
        return x.keys() == y.keys() and all(same(x[k], y[k]) for k in x)
    if isinstance(x, list) and isinstance(y, list):
        return len(x) == len(y) and all(same(p, q) for p, q in zip(x, y))
    return x == y
a = load(sys.argv[1])
b = load(sys.argv[2])
a.pop('trailer', None); b.pop('trailer', None)
# The catalog the reader numbered itself (the input's was direct) is only in the copy.
for key in sys.argv[3:]:
    b.pop(key, None)
bad = sorted(k for k in set(a) | set(b) if not same(a.get(k), b.get(k)))
print(len(a), 'objects;', len(bad), 'differ:', ' '.join(bad[:10]))
)";

// Object numbers of the objects qpdf lists.
std::vector<int> QpdfObjectNumbers(const std::string& path) {
  // Lines that do not start with "number/generation:" are passed over. Only neighbouring
  // duplicates are dropped, and WriteCopy searches the list by bisection, so both rely on qpdf
  // listing the numbers in ascending order.
  std::vector<int> numbers;
  auto result = testsupport::Run("qpdf --show-xref " + ShellQuote(path) + " 2>/dev/null");
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0;
    if (sscanf(line.c_str(), "%d/%d:", &number, &generation) == 2 && (numbers.empty() || numbers.back() != number))
      numbers.push_back(number);
  }
  return numbers;
}

// The two flags keep apart a file that the reader refused (opened is false) and one that it read
// but that failed afterwards (opened is true, written is false). Only the latter counts against
// the serializer.
struct RoundTrip {
  int objects = 0;
  bool opened = false;  // our reader opened the file
  bool written = false;
  std::string error;
  int addedRoot = 0;  // number the reader gave a direct catalog, 0 when it was indirect
};

// Every object of the file, read by our reader and written by us under its own number, with a
// classic cross-reference table of the recorded offsets and the file's /Root, /Info and /ID.
RoundTrip WriteCopy(const std::string& input, const std::string& output) {
  RoundTrip result;
  std::vector<int> numbers = QpdfObjectNumbers(input);
  if (numbers.empty()) {
    result.error = "no objects";
    return result;
  }
  // The stack height is kept because a return code thrown in the middle of parsing can leave
  // operands behind.
  const int depth = opp;
  PDFDOC* doc = nullptr;
  PDFOSTREAM out;
  try {
    doc = PDFDOC::OpenFile(FILTER::OpenRead(input.c_str()), nullptr, 0xDF);
    result.opened = true;
    const PDFOBJ root = doc->TrailerGet(Atom(N_Root));
    // A root number qpdf did not list was given by the reader to a direct catalog. It must be
    // written as well, or /Root would point at nothing. Sorting again keeps the highest number
    // last, which the table size depends on.
    if (root.type == OBJ_REF && !std::binary_search(numbers.begin(), numbers.end(), root.u.ref.number)) {
      result.addedRoot = root.u.ref.number;
      numbers.push_back(root.u.ref.number);
      std::sort(numbers.begin(), numbers.end());
    }
    std::vector<XREFENTRY*> entries;
    for (int number : numbers) {
      XREFENTRY* entry = doc->LoadEntry(number, 0);
      if (!entry) continue;
      // The output numbers are all set before the first object is written. References are written
      // by their target's output number, so one to a later object would otherwise come out as
      // null.
      entry->outputIndex = static_cast<uint32_t>(number);
      entries.push_back(entry);
    }
    out.WriteString("%PDF-1.7\n%\xC2\x98\xDF\x96\n");
    for (XREFENTRY* entry : entries) {
      doc->WriteIndirectObject(entry, &out, 1);
      ++result.objects;
    }
    int size = numbers.back() + 1;
    // Taken before the table is written, since startxref must give the offset of the word xref
    // itself.
    int64_t xref = out.Tell();
    out.Printf("xref\n0 %d\n0000000000 65535 f\r\n", size);
    // Each table line must be exactly 20 bytes: ten digits, a space, five digits, a space, one
    // letter and CR LF. Numbers without a recorded offset, such as gaps or entries that would not
    // load, are listed as free, so the table has no holes.
    for (int n = 1; n < size; ++n) {
      int64_t at = static_cast<size_t>(n) < doc->outputOffsets.size() ? doc->outputOffsets[n] : -1;
      if (at < 0)
        out.WriteString("0000000000 65535 f\r\n");
      else
        out.Printf("%010lld 00000 n\r\n", static_cast<long long>(at));
    }
    PDFOBJ trailer;
    trailer.InitDict(4);
    PDFOBJ sizeValue;
    sizeValue.SetInt(size);
    trailer.DictPut(Atom(N_Size), sizeValue);
    // /Encrypt is deliberately not among the keys: the strings and streams are written decrypted,
    // and a reader told otherwise would decrypt them again.
    for (PredefinedName key : {N_Root, N_Info, N_ID}) {
      PDFOBJ value = doc->TrailerGet(Atom(key));
      if (value.type != OBJ_NULL) trailer.DictPut(Atom(key), value);
    }
    out.WriteString("trailer\n");
    doc->separatorOwed = 0;
    doc->WriteObjectValue(trailer, &out, 0);
    out.Printf("\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(xref));
  } catch (ZARVOL_RETURN_CODE code) {
    OPSTACK::PopN(opp - depth);
    result.error = std::string("return code ") + ReturnCodeName(code);
    // If opening the file threw, doc is still null and deleting it does nothing.
    delete doc;
    return result;
  }
  delete doc;
  testsupport::WriteFileBytes(output, std::vector<uint8_t>(out.Data(), out.Data() + out.Size()));
  result.written = true;
  return result;
}

// Each corpus file's objects (after qpdf decrypts and renumbers them and takes them out of object
// streams) written by us: qpdf checks the copy, and its JSON view of every object, stream data
// included, equals the input's.
void RoundTripShard(int shard, int shards) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  // The corpus list is made once per process and shared by the shards that run in it.
  static const std::vector<std::string> files = testsupport::QpdfReadableCorpusFiles();
  // Without this, a missing corpus would leave nothing to compare.
  ASSERT_GT(files.size(), 100u);
  TempDir dir;
  testsupport::WriteFileText(dir.File("compare.py"), kCompareJson);
  std::string plain = dir.File("plain.pdf"), copy = dir.File("copy.pdf");
  int compared = 0;
  int unopened = 0;
  std::string failures;
  // Shards take turns: shard 1 of 4 gets files 1, 5, 9 and so on, so no file is tested twice and
  // none is left out.
  for (size_t i = static_cast<size_t>(shard); i < files.size(); i += static_cast<size_t>(shards)) {
    std::string name = files[i].substr(files[i].rfind('/') + 1);
    auto flat = testsupport::Run("qpdf --decrypt --object-streams=disable --stream-data=preserve --decode-level=none " +
                                 ShellQuote(files[i]) + " " + ShellQuote(plain));
    // qpdf exits with 3 when it succeeded with warnings; the output is still usable then.
    if (flat.status != 0 && flat.status != 3) continue;
    RoundTrip trip = WriteCopy(plain, copy);
    if (!trip.opened) {
      ++unopened;  // refused by the reader, not the serializer's to write
      continue;
    }
    if (!trip.written) {
      failures += name + ": not written (" + trip.error + ")\n";
      continue;
    }
    // The copy checks as cleanly as the input (whose content may carry its own warnings).
    auto check = testsupport::Run("qpdf --check " + ShellQuote(copy));
    auto inputCheck = testsupport::Run("qpdf --check " + ShellQuote(plain));
    // A warning status on the copy is accepted if the input gives the same one, as the copy
    // carries the same content.
    if (check.status != 0 && check.status != inputCheck.status)
      failures += name + ": qpdf --check: " + check.output.substr(0, 300) + "\n";
    const std::string json = " --json=2 --json-stream-data=inline --decode-level=none ";
    auto inputJson =
        testsupport::Run("qpdf" + json + ShellQuote(plain) + " > " + ShellQuote(dir.File("a.json")) + " 2>/dev/null");
    if (inputJson.status != 0 && inputJson.status != 3) continue;  // qpdf gives no view of the input
    testsupport::Run("qpdf" + json + ShellQuote(copy) + " > " + ShellQuote(dir.File("b.json")) + " 2>/dev/null");
    // A catalog that the reader numbered exists in the copy alone, so its key, such as "obj:12 0
    // R", is passed to the script to be dropped there.
    auto same = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("compare.py")) +
                                 " " + ShellQuote(dir.File("a.json")) + " " + ShellQuote(dir.File("b.json")) +
                                 (trip.addedRoot ? " " + ShellQuote("obj:" + std::to_string(trip.addedRoot) + " 0 R") : ""));
    // The leading space matters: "10 differ" must not pass for "0 differ".
    if (same.status != 0 || same.output.find(" 0 differ") == std::string::npos)
      failures += name + ": " + same.output;
    ++compared;
  }
  // Files can be skipped above for several reasons, and this lower bound keeps a shard from
  // passing by skipping nearly everything.
  EXPECT_GT(compared, 40);
  EXPECT_EQ(failures, "");
  printf("files compared %d, not opened by the reader %d\n", compared, unopened);
}

// Encrypted files (empty user password) written by us without encryption: the stream data is
// decrypted as it is copied and its /Length follows; qpdf's view of every object is the one it
// has of the encrypted file.
TEST(Serializer, DecryptingCopy) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  testsupport::WriteFileText(dir.File("compare.py"), kCompareJson);
  std::string source;
  // The path is searched for the file name, and no match leaves source empty, which the ASSERT
  // below reports.
  for (const auto& file : testsupport::QpdfReadableCorpusFiles()) {
    if (file.find("qpdf_qtest_qpdf_minimal.pdf") != std::string::npos) source = file;
  }
  ASSERT_NE(source, "");
  // The key lengths and ciphers in turn: 40-bit RC4, 128-bit RC4, 128-bit AES and 256-bit AES. The
  // RC4 ones are why --allow-weak-crypto is passed.
  const char* const levels[] = {"40", "128 --use-aes=n", "128 --use-aes=y", "256"};
  for (const char* options : levels) {
    std::string encrypted = dir.File("encrypted.pdf"), copy = dir.File("copy.pdf");
    auto made = testsupport::Run("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(options) + " -- " +
                                 ShellQuote(source) + " " + ShellQuote(encrypted));
    ASSERT_EQ(made.status, 0) << made.output;
    RoundTrip trip = WriteCopy(encrypted, copy);
    ASSERT_TRUE(trip.written) << options << ": " << trip.error;
    auto check = testsupport::Run("qpdf --check " + ShellQuote(copy));
    // The input is a small file encrypted by qpdf itself, so unlike in the corpus test no warning
    // status is accepted.
    EXPECT_EQ(check.status, 0) << options << ": " << check.output;
    const std::string json = " --json=2 --json-stream-data=inline --decode-level=none ";
    // With an empty user password qpdf opens the encrypted file unaided, so both JSON dumps show
    // decrypted data and can be compared directly.
    testsupport::Run("qpdf" + json + ShellQuote(encrypted) + " > " + ShellQuote(dir.File("a.json")));
    testsupport::Run("qpdf" + json + ShellQuote(copy) + " > " + ShellQuote(dir.File("b.json")));
    auto same = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("compare.py")) +
                                 " " + ShellQuote(dir.File("a.json")) + " " + ShellQuote(dir.File("b.json")) +
                                 (trip.addedRoot ? " " + ShellQuote("obj:" + std::to_string(trip.addedRoot) + " 0 R") : ""));
    EXPECT_NE(same.output.find(" 0 differ"), std::string::npos) << options << ": " << same.output;
  }
}

// The second argument must equal the number of these tests; a larger one would leave some files
// out of every shard.
TEST(Serializer, CorpusRoundTripShard0) { RoundTripShard(0, 4); }
TEST(Serializer, CorpusRoundTripShard1) { RoundTripShard(1, 4); }
TEST(Serializer, CorpusRoundTripShard2) { RoundTripShard(2, 4); }
TEST(Serializer, CorpusRoundTripShard3) { RoundTripShard(3, 4); }

}  // namespace
