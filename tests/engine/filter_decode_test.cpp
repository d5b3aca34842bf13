// OpenStream and the chain builder: every stream of the corpus against qpdf's decoding, stream
// lengths and their repair, chains that stop, and hostile chains.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"
#include "zlib_data.h"

using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

using Bytes = std::string;
using pdftest::Decoded;
using pdftest::Int;
using pdftest::Name;
using testzlib::Compress;

Bytes ReadBytes(const std::string& path) {
  auto bytes = testsupport::ReadFileBytes(path);
  return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The stream's bytes through OpenStream; a thrown code is kept.
Decoded ReadStream(int decode, const PDFOBJ& stream) {
  FILTER* head = nullptr;
  try {
    head = OpenStream(decode, stream);
  } catch (ZARVOL_RETURN_CODE code) {
    return Decoded{Bytes(), code};
  }
  return pdftest::ReadAll(head, 1000);
}

// A document opened by our own reader; objects resolve through its cross-reference data.
class FileDoc {
 public:
  explicit FileDoc(const std::string& path) {
    FILTER* input = FILTER::OpenRead(path.c_str());
    if (!input) return;
    const int depth = opp;
    try {
      doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    } catch (ZARVOL_RETURN_CODE thrown) {
      openCode = thrown;
      OPSTACK::PopN(opp - depth);
    }
  }
  ~FileDoc() { delete doc; }
  FileDoc(const FileDoc&) = delete;
  FileDoc& operator=(const FileDoc&) = delete;

  // The object, or a thrown code.
  PDFOBJ Load(int number, int generation, int* code) {
    const int depth = opp;
    PDFOBJ value;
    *code = 0;
    try {
      value.SetRef(number, generation, doc);
      value.Deref();
    } catch (ZARVOL_RETURN_CODE thrown) {
      *code = thrown;
      value.Clear();
    }
    OPSTACK::PopN(opp - depth);
    return value;
  }

  PDFDOC* doc = nullptr;
  int openCode = 0;
};

// Object numbers and generations of the objects qpdf finds uncompressed in the file.
std::map<int, int> QpdfObjects(const std::string& path) {
  std::map<int, int> offsets;
  auto result = testsupport::Run("qpdf --show-xref " + ShellQuote(path) + " 2>/dev/null");
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    int number = 0, generation = 0;
    long long offset = 0;
    if (sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &offset) == 3)
      offsets.emplace(number, generation);
  }
  return offsets;
}

// Whether every filter of the stream is one this pipeline builds (with a readable predictor).
bool AllFiltersOurs(const PDFOBJ& dict) {
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  filter.Deref();
  std::vector<PDFOBJ> names;
  if (filter.type == OBJ_NAME) names.push_back(filter);
  if (filter.type == OBJ_ARRAY) {
    for (int i = 0; i < filter.Count(); ++i) names.push_back(filter.GetAt(i));
  }
  if (filter.type != OBJ_NULL && names.empty()) return false;
  for (auto& name : names) {
    switch (name.NameSerial()) {
      case N_FlateDecode:
      case N_LZWDecode:
      case N_RunLengthDecode:
      case N_ASCII85Decode:
      case N_ASCIIHexDecode:
        break;
      default:
        return false;
    }
  }
  return true;
}

struct Tally {
  int files = 0;
  int streams = 0;
  int rawCompared = 0;
  int decodedCompared = 0;
  int unopened = 0;  // files our reader refuses (counted, not compared)
  std::vector<std::string> failures;
};

// Files where we refuse what qpdf reads, as our decoders are specified to: PNG row filter bytes
// above 4 are IOERROR here.
const char* const kKnownRefusals[] = {
    "qpdf_qtest_qpdf_png-filters-no-columns.pdf",
    "qpdf_qtest_qpdf_png-filters-1-column.pdf",
};
// Files whose object table in qpdf's dump is not the one its cross-reference listing gives
// (two objects 5; a listed 8 10 where the dump's stream 8 is 8 0): no oracle.
const char* const kNoOracle[] = {"qpdf_qtest_qpdf_fuzz-16214.pdf", "qpdf_qtest_qpdf_issue-120.pdf"};

// qpdf's bytes of one stream object, decoded or raw.
Bytes QpdfStream(const std::string& path, int number, bool decoded, const TempDir& dir) {
  std::string out = dir.File("one.bin");
  testsupport::Run("qpdf --decode-level=specialized --show-object=" + std::to_string(number) +
                   (decoded ? " --filtered-stream-data " : " --raw-stream-data ") + ShellQuote(path) + " > " +
                   ShellQuote(out) + " 2>/dev/null");
  return ReadBytes(out);
}

// Every stream of the file: our raw bytes against qpdf's raw data, our decoded bytes against
// qpdf's decoding when every filter is ours. qpdf's JSON dump of all streams is read first; a
// stream it could not decode there is asked for on its own.
void CompareWithQpdf(const std::string& path, const TempDir& dir, Tally& tally) {
  std::map<int, int> objects = QpdfObjects(path);
  if (objects.empty()) return;
  std::string decodedPrefix = dir.File("d");
  std::string rawPrefix = dir.File("r");
  testsupport::Run("rm -f " + ShellQuote(decodedPrefix) + "-* " + ShellQuote(rawPrefix) + "-*");
  testsupport::Run("qpdf --json=2 --json-stream-data=file --json-stream-prefix=" + ShellQuote(decodedPrefix) +
                   " --decode-level=specialized " + ShellQuote(path) + " >/dev/null 2>&1");
  testsupport::Run("qpdf --json=2 --json-stream-data=file --json-stream-prefix=" + ShellQuote(rawPrefix) +
                   " --decode-level=none " + ShellQuote(path) + " >/dev/null 2>&1");
  ++tally.files;
  FileDoc file(path);
  std::string name = path.substr(path.rfind('/') + 1);
  if (!file.doc) {
    ++tally.unopened;
    return;
  }
  bool refused = false;
  for (const char* known : kKnownRefusals) refused = refused || name == known;
  for (const char* known : kNoOracle) {
    if (name == known) return;
  }
  for (auto [number, generation] : objects) {
    std::string suffix = "-" + std::to_string(number);
    std::string where = name + " object " + std::to_string(number);
    if (!testsupport::FileExists(rawPrefix + suffix)) continue;
    int code = 0;
    PDFOBJ object = file.Load(number, generation, &code);
    ++tally.streams;
    if (code || !object.IsStream()) {
      tally.failures.push_back(where + ": not read as a stream");
      continue;
    }
    Decoded raw = ReadStream(0, object);
    ++tally.rawCompared;
    if (raw.code || (raw.bytes != ReadBytes(rawPrefix + suffix) && raw.bytes != QpdfStream(path, number, false, dir)))
      tally.failures.push_back(where + ": raw bytes differ");
    if (!AllFiltersOurs(object) || !testsupport::FileExists(decodedPrefix + suffix)) continue;
    Decoded decoded = ReadStream(1, object);
    if (decoded.code == RANGECHECK) continue;  // 16-bit predictors are not ours to read
    if (refused && decoded.code == IOERROR) continue;
    ++tally.decodedCompared;
    if (decoded.code ||
        (decoded.bytes != ReadBytes(decodedPrefix + suffix) && decoded.bytes != QpdfStream(path, number, true, dir)))
      tally.failures.push_back(where + ": decoded bytes differ (" + std::to_string(decoded.bytes.size()) +
                               " bytes, code " + std::to_string(decoded.code) + ")");
  }
}

void CorpusShard(int shard, int shards) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  static const std::vector<std::string> files = testsupport::QpdfReadableCorpusFiles();
  ASSERT_GT(files.size(), 100u) << "corpus missing at " << testsupport::CorpusDir();
  TempDir dir;
  Tally tally;
  for (size_t i = static_cast<size_t>(shard); i < files.size(); i += static_cast<size_t>(shards))
    CompareWithQpdf(files[i], dir, tally);
  EXPECT_GT(tally.decodedCompared, 0);
  std::string failures;
  for (const auto& failure : tally.failures) failures += failure + "\n";
  EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " of " << tally.streams << " streams:\n"
                                      << failures;
  printf("files %d (not opened %d), streams %d, raw compared %d, decoded compared %d\n", tally.files,
         tally.unopened, tally.streams, tally.rawCompared, tally.decodedCompared);
}

TEST(OpenStream, CorpusMatchesQpdfShard0) { CorpusShard(0, 4); }
TEST(OpenStream, CorpusMatchesQpdfShard1) { CorpusShard(1, 4); }
TEST(OpenStream, CorpusMatchesQpdfShard2) { CorpusShard(2, 4); }
TEST(OpenStream, CorpusMatchesQpdfShard3) { CorpusShard(3, 4); }

// qpdf's object streams and cross-reference streams (PNG predictor), its encryption at every
// level, and Ghostscript's ASCII85 pages, against qpdf's decoding.
TEST(OpenStream, GeneratedFilesMatchQpdf) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("gs");
  TempDir dir;
  std::vector<std::string> inputs;
  int made = 0;
  for (const auto& source : testsupport::QpdfReadableCorpusFiles()) {
    if (made == 6) break;
    std::string out = dir.File("generated" + std::to_string(made) + ".pdf");
    if (testsupport::Run("qpdf --object-streams=generate " + ShellQuote(source) + " " + ShellQuote(out)).status != 0)
      continue;
    inputs.push_back(out);
    ++made;
  }
  ASSERT_GT(made, 0) << "no corpus file to generate from in " << testsupport::CorpusDir();
  // Encrypted copies (empty user password) at every level: RC4 40 and 128, AES 128 and 256.
  const char* const levels[] = {"40", "128 --use-aes=n", "128 --use-aes=y", "256"};
  int level = 0;
  for (const char* options : levels) {
    std::string out = dir.File("encrypted" + std::to_string(level++) + ".pdf");
    auto made = testsupport::Run("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(options) + " -- " +
                                 ShellQuote(inputs[0]) + " " + ShellQuote(out));
    ASSERT_TRUE(made.status == 0 || made.status == 3) << made.output;
    inputs.push_back(out);
  }
  testsupport::WriteFileText(dir.File("page.ps"),
                             "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                             "72 720 moveto (Encoded pages) show\n"
                             "newpath 72 72 moveto 300 300 lineto 0.5 setgray 4 setlinewidth stroke\n"
                             "showpage\n");
  auto gs = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dASCII85EncodePages=true -o " +
                             ShellQuote(dir.File("a85.pdf")) + " " + ShellQuote(dir.File("page.ps")));
  ASSERT_EQ(gs.status, 0) << gs.output;
  ASSERT_NE(ReadBytes(dir.File("a85.pdf")).find("/ASCII85Decode"), std::string::npos);
  inputs.push_back(dir.File("a85.pdf"));

  TempDir work;
  Tally tally;
  for (const auto& input : inputs) CompareWithQpdf(input, work, tally);
  EXPECT_EQ(tally.unopened, 0);
  EXPECT_GT(tally.decodedCompared, static_cast<int>(inputs.size()));
  std::string failures;
  for (const auto& failure : tally.failures) failures += failure + "\n";
  EXPECT_TRUE(tally.failures.empty()) << failures;
}

// A one-stream file written by the test, with the /Length entry and the bytes around the data
// chosen per row.
struct LengthRow {
  const char* name;
  std::string lengthEntry;  // "" for none
  Bytes afterData;          // between the data and "endstream"
  bool filtered;
  bool lengthRight;
};

TEST(OpenStream, LengthAndItsRepair) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  Bytes plain;
  for (int i = 0; i < 400; ++i) plain += "0 0 m " + std::to_string(i) + " 10 l S\n";
  Bytes compressed = Compress(plain);
  std::string n = std::to_string(compressed.size());
  const LengthRow rows[] = {
      {"right", "/Length " + n, "\n", true, true},
      {"right, no line end", "/Length " + n, "", true, true},
      {"right, CR LF", "/Length " + n, "\r\n", true, true},
      {"right, spaces", "/Length " + n, "  \n ", true, true},
      {"too short", "/Length 10", "\n", true, false},
      {"too long", "/Length " + std::to_string(compressed.size() + 50), "\n", true, false},
      {"beyond the file", "/Length 99999999", "\n", true, false},
      {"missing", "", "\n", true, false},
      {"missing, CR LF", "", "\r\n", true, false},
      {"missing, CR", "", "\r", true, false},
      {"negative", "/Length -5", "\n", true, false},
      {"not a number", "/Length /Ten", "\n", true, false},
      {"unresolved reference", "/Length 9 0 R", "\n", true, false},
      {"unfiltered, missing", "", "\n", false, false},
  };
  for (const auto& row : rows) {
    const Bytes& data = row.filtered ? compressed : plain;
    Bytes header = "%PDF-1.4\n";
    Bytes object = "1 0 obj\n<< " + row.lengthEntry + (row.filtered ? " /Filter /FlateDecode" : "") +
                   " >>\nstream\n" + data + row.afterData + "endstream\nendobj\n";
    Bytes pdf = header + object + "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n" +
                "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    size_t second = pdf.find("2 0 obj");
    size_t third = pdf.find("3 0 obj");
    size_t xref = pdf.size();
    char table[200];
    snprintf(table, sizeof table,
             "xref\n0 4\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n",
             header.size(), second, third);
    pdf += table;
    pdf += "trailer\n<< /Size 4 /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::string path = dir.File("length.pdf");
    WriteBytes(path, pdf);

    FileDoc file(path);
    ASSERT_NE(file.doc, nullptr) << row.name << ": " << file.openCode;
    int code = 0;
    PDFOBJ stream = file.Load(1, 0, &code);
    ASSERT_EQ(code, 0) << row.name;
    Decoded raw = ReadStream(0, stream);
    Decoded decoded = ReadStream(1, stream);
    EXPECT_EQ(raw.code, 0) << row.name;
    // A right /Length gives the data; a repaired one runs to "endstream", line end included.
    Bytes expectedRaw = row.lengthRight ? data : data + row.afterData;
    EXPECT_TRUE(raw.bytes == expectedRaw) << row.name << ": " << raw.bytes.size() << " raw bytes";
    EXPECT_TRUE(decoded.bytes == (row.filtered ? plain : expectedRaw))
        << row.name << ": " << decoded.bytes.size() << " decoded bytes";
    // The repaired length is kept in the dictionary, so a copy of the stream copies what was read.
    EXPECT_EQ(stream.DictGetInt(Atom(N_Length), -1), static_cast<int>(expectedRaw.size())) << row.name;
    // qpdf reads the same bytes.
    auto theirs = testsupport::Run("qpdf --show-object=1 --raw-stream-data " + ShellQuote(path) + " > " +
                                   ShellQuote(dir.File("raw.bin")));
    EXPECT_TRUE(ReadBytes(dir.File("raw.bin")) == raw.bytes) << row.name << ": qpdf " << theirs.output;
  }
}

// A stream holding new data in memory.
PDFOBJ MemoryStream(const Bytes& data, std::initializer_list<std::pair<PredefinedName, PDFOBJ>> entries) {
  PDFOBJ dict;
  dict.InitDict(static_cast<int>(entries.size()) + 1);
  for (auto& entry : entries) dict.DictPut(Atom(entry.first), entry.second);
  auto* source = new PDFOSTREAM();
  source->Write(data.data(), static_cast<int64_t>(data.size()));
  auto* info = new STREAMINFO;
  info->source = source;
  info->position = -1;
  dict.u.dict->stream = info;
  return dict;
}

PDFOBJ Array(std::initializer_list<PDFOBJ> elements) {
  PDFOBJ array;
  array.InitArray(static_cast<int>(elements.size()));
  int i = 0;
  for (const auto& element : elements) array.SetAt(i++, element);
  return array;
}

PDFOBJ NameArray(PredefinedName name, int count) {
  PDFOBJ array;
  array.InitArray(count);
  for (int i = 0; i < count; ++i) array.SetAt(i, Name(name));
  return array;
}

PDFOBJ Dict(std::initializer_list<std::pair<PredefinedName, PDFOBJ>> entries) {
  PDFOBJ dict;
  dict.InitDict(static_cast<int>(entries.size()));
  for (auto& entry : entries) dict.DictPut(Atom(entry.first), entry.second);
  return dict;
}

Bytes Nested(const Bytes& data, int layers) {
  Bytes out = data;
  for (int i = 0; i < layers; ++i) out = Compress(out);
  return out;
}

TEST(OpenStream, Chains) {
  Bytes jpegLike = "\xFF\xD8\xFF\xE0 not really a JPEG \xFF\xD9";
  Bytes text = "some text, twice: some text";
  struct Row {
    const char* name;
    PDFOBJ stream;
    Bytes expected;
    int code;
  };
  const Row rows[] = {
      {"no filter", MemoryStream(text, {}), text, 0},
      {"Flate then DCT stops before DCT",
       MemoryStream(Compress(jpegLike), {{N_Filter, Array({Name(N_FlateDecode), Name(N_DCTDecode)})}}), jpegLike,
       0},
      {"DCT first leaves the data", MemoryStream(jpegLike, {{N_Filter, Name(N_DCTDecode)}}), jpegLike, 0},
      {"two Flate layers", MemoryStream(Nested(text, 2), {{N_Filter, NameArray(N_FlateDecode, 2)}}), text, 0},
      {"ASCIIHex over Flate",
       MemoryStream("789c2bcecf4d552849ad28d1512829cf4c4eb55228868900008b4b09f5>",
                    {{N_Filter, Array({Name(N_ASCIIHexDecode), Name(N_FlateDecode)})}}),
       text, 0},
      {"identity crypt filter is no layer",
       MemoryStream(Compress(text), {{N_Filter, Array({Name(N_Crypt), Name(N_FlateDecode)})},
                                         {N_DecodeParms, Array({Dict({{N_Name, Name(N_Identity)}}), PDFOBJ()})}}),
       text, 0},
      {"parameters per filter",
       MemoryStream(Compress(Bytes("\x02\x01\x01\x01", 4)),
                    {{N_Filter, Array({Name(N_FlateDecode)})},
                     {N_DecodeParms, Array({Dict({{N_Predictor, Int(2)}, {N_Colors, Int(1)}, {N_Columns, Int(4)}})})}}),
       Bytes("\x02\x03\x04\x05", 4), 0},
      {"parameters array too short",
       MemoryStream(text, {{N_Filter, Array({Name(N_FlateDecode), Name(N_FlateDecode)})},
                           {N_DecodeParms, Array({PDFOBJ()})}}),
       "", RANGECHECK},
      {"parameters of the wrong type", MemoryStream(text, {{N_Filter, Name(N_FlateDecode)}, {N_DecodeParms, Int(1)}}),
       "", TYPECHECK},
      {"filter not a name", MemoryStream(text, {{N_Filter, Array({Int(7)})}}), "", TYPECHECK},
      {"65535 Flate layers", MemoryStream(Nested(text, 3), {{N_Filter, NameArray(N_FlateDecode, 65535)}}), "",
       LIMITCHECK},
      {"predictor with 2^31-1 columns",
       MemoryStream(Compress(text), {{N_Filter, Name(N_FlateDecode)},
                                         {N_DecodeParms, Dict({{N_Predictor, Int(12)}, {N_Columns, Int(0x7FFFFFFF)}})}}),
       "", LIMITCHECK},
  };
  for (const auto& row : rows) {
    Decoded got = ReadStream(1, row.stream);
    EXPECT_EQ(got.code, row.code) << row.name;
    if (!row.code) {
      EXPECT_EQ(got.bytes, row.expected) << row.name;
    }
  }
  PDFOBJ notStream = Dict({{N_Length, Int(3)}});
  EXPECT_EQ(ReadStream(1, notStream).code, TYPECHECK);
  EXPECT_EQ(ReadStream(0, Int(3)).code, TYPECHECK);
}

// Three nested Flate layers expanding to more than the decoding bound end in a return code,
// after at most the bound has been delivered.
TEST(OpenStream, FlateBombEnds) {
  Bytes bomb = Compress(Compress(testzlib::DeflateZeros(kMaxDecodedBytes + (int64_t{1} << 24))));
  ASSERT_LT(bomb.size(), 100000u);
  PDFOBJ stream = MemoryStream(bomb, {{N_Filter, NameArray(N_FlateDecode, 3)}});
  Decoded got = ReadStream(1, stream);
  EXPECT_EQ(got.code, LIMITCHECK);
}

// A truncated stream decodes to a prefix of its data, without a return code.
TEST(OpenStream, TruncatedFlateGivesPrefix) {
  Bytes text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
  Bytes compressed = Compress(text);
  PDFOBJ stream = MemoryStream(compressed.substr(0, compressed.size() / 2), {{N_Filter, Name(N_FlateDecode)}});
  Decoded got = ReadStream(1, stream);
  EXPECT_EQ(got.code, 0);
  EXPECT_GT(got.bytes.size(), 0u);
  EXPECT_LT(got.bytes.size(), text.size());
  EXPECT_EQ(got.bytes, text.substr(0, got.bytes.size()));
}

}  // namespace

namespace {

// The input crypt method of a stream: the document's stream method, except for data stored in
// memory, object number 0 and streams whose only filters are /Crypt without parameters.
TEST(StreamInputCrypt, Table) {
  struct Row {
    const char* dict;
    int objectNumber;
    int method;  // of the document's stream crypt state
    int expected;
  };
  const Row rows[] = {
      {"<< >>", 1, 1, 1},
      {"<< >>", 1, 2, 2},
      {"<< >>", 1, 0, 0},
      {"<< /Filter /FlateDecode >>", 1, 2, 2},
      {"<< /Filter /Crypt >>", 1, 2, 0},
      {"<< /Filter [/Crypt] >>", 1, 1, 0},
      {"<< /Filter [/Crypt /Crypt] >>", 1, 1, 0},
      {"<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", 1, 2, 2},
      {"<< /Filter [/Crypt /FlateDecode] >>", 1, 2, 2},
      {"<< /Filter [] >>", 1, 1, 1},
      {"<< >>", 0, 1, 0},
  };
  for (const auto& row : rows) {
    PDFDOC doc;
    doc.streamCrypt.method = row.method;
    doc.streamCrypt.keyLength = row.method == 2 ? 16 : 5;
    std::string text = std::string(row.dict) + "\nstream\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nendstream\n";
    MEMSTREAM input(reinterpret_cast<uint8_t*>(&text[0]), static_cast<int64_t>(text.size()));
    doc.pdffile = &input;
    doc.currentInput = &input;
    const int depth = opp;
    doc.ParseObjectBody(row.objectNumber, 0);
    PDFOBJ stream = opstack.ptr[opp - 1];
    OPSTACK::PopN(opp - depth);
    ASSERT_TRUE(stream.IsStream()) << row.dict;
    EXPECT_EQ(StreamInputCrypt(stream), row.expected) << row.dict << " object " << row.objectNumber;
    doc.pdffile = nullptr;
    doc.currentInput = nullptr;
  }
  PDFOBJ memory = MemoryStream("data", {});
  EXPECT_EQ(StreamInputCrypt(memory), 0);
}

}  // namespace
