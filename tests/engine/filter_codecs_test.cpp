// The decoders and the Flate encoder, one table per filter; qpdf, zlib-flate and Python decode or
// encode the same data independently.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdf_builder.h"
#include "engine/pdfobj.h"
#include "zlib_data.h"


using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

using Bytes = std::string;
using pdftest::Decoded;
using pdftest::Int;
using pdftest::Name;
using pdftest::ReadAll;
using testzlib::Compress;

// Pairs up hex digits and skips every other character, so spaces may stand anywhere, even between
// the two digits of a byte. A last digit without a partner is dropped: "41 4" gives the single
// byte 0x41.
Bytes FromHex(const char* hex) {
  Bytes out;
  int high = -1;
  for (const char* p = hex; *p; ++p) {
    int digit = isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                : isxdigit(static_cast<unsigned char>(*p)) ? (tolower(*p) - 'a' + 10)
                                                           : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  return out;
}

// The C++ standard fixes the output of mt19937, so a seed names the same bytes on every platform
// and a failure can be repeated. The bytes lie in 0 to alphabet - 1; a small alphabet gives data
// that compresses well and builds long LZW strings.
Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng() % alphabet);
  return out;
}

// The caller owns the stream returned. Writing leaves the position at the end, so without the seek
// back to 0 a decoder would find nothing to read.
FILTER* Source(const Bytes& bytes) {
  auto* stream = new PDFOSTREAM();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->Seek(0);
  return stream;
}

// Builds the decoder over a memory source; a code thrown while building is the result's code.
template <typename Make>
Decoded Decode(const Bytes& input, Make make) {
  FILTER* source = Source(input);
  FILTER* head = nullptr;
  try {
    head = make(source);
  } catch (ZARVOL_RETURN_CODE code) {
    // A make that throws must leave the source undeleted, because it is freed here. This holds for
    // a decoder's constructor and for the lambda in DecodeNamed alike; one that freed its source
    // before throwing would cause a double delete.
    delete source;
    return Decoded{Bytes(), code};
  }
  return ReadAll(head, 777);
}

// A dictionary of name keys and integer values.
PDFOBJ IntDict(std::initializer_list<std::pair<const char*, int64_t>> entries) {
  PDFOBJ dict;
  dict.InitDict(static_cast<int>(entries.size()));
  for (auto& entry : entries) dict.DictPut(PDFNAME::Intern(entry.first), Int(entry.second));
  return dict;
}

// Builds the decoder by filter name, as a PDF names it, with parms as its decode parameters. A
// null result becomes a thrown UNDEFINED, so Decode frees the source and the test sees a code
// instead of a null pointer being read.
Decoded DecodeNamed(const Bytes& input, const char* filter, const PDFOBJ& parms) {
  return Decode(input, [&](FILTER* source) {
    FILTER* decoder = MakeDecodeFilter(source, 0, nullptr, Name(filter), parms);
    if (!decoder) throw UNDEFINED;
    return decoder;
  });
}

// LZW as PDF writers produce it: a clear code first, a clear code whenever the table fills, the
// end code last.
Bytes LzwEncode(const Bytes& data, int earlyChange) {
  Bytes out;
  uint32_t bits = 0;
  int bitCount = 0;
  int width = 9;
  // Codes go out most significant bit first. Fewer than 8 bits are left over between calls, so at
  // most 7 + 12 = 19 are pending and fit the 32-bit accumulator. Bits already written stay above
  // bitCount and are cut off by the cast to char or shifted out at the top.
  auto emit = [&](int code) {
    bits = bits << width | static_cast<uint32_t>(code);
    bitCount += width;
    while (bitCount >= 8) {
      out.push_back(static_cast<char>(bits >> (bitCount - 8)));
      bitCount -= 8;
    }
  };
  std::vector<std::pair<int, int>> keys;  // (prefix code, byte) of entries 258 and up
  // The position in keys is the code: entry i has code 258 + i, since 0 to 255 are the plain
  // bytes, 256 is clear and 257 is end. Entries must therefore be appended in order and never
  // removed singly.
  auto find = [&](int prefix, int byte) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].first == prefix && keys[i].second == byte) return static_cast<int>(258 + i);
    return -1;
  };
  emit(256);
  int current = -1;
  for (unsigned char c : data) {
    if (current < 0) {
      current = c;
      continue;
    }
    int found = find(current, c);
    if (found >= 0) {
      current = found;
      continue;
    }
    // The longest known string goes out before its extension by c enters the table. For "AAA" this
    // writes 65, adds 258 for "AA", then writes 258 at once, while the decoder has yet to complete
    // that entry. This is the case of a code equal to the next code.
    emit(current);
    keys.emplace_back(current, c);
    int next = 258 + static_cast<int>(keys.size());
    // next is the code the following entry will get. Without early change the width grows to 10
    // when next reaches 513, just as code 512 can first be written; with early change it grows one
    // entry sooner, at 512. The width stays at 12 once there.
    if (next + earlyChange > (1 << width) && width < 12) ++width;
    // Code 4095 is the last that fits 12 bits. The clear code must be written before the width
    // goes back to 9, because the decoder still reads 12 bits until it has seen that code.
    if (next == 4096) {
      emit(256);
      keys.clear();
      width = 9;
    }
    current = c;
  }
  if (current >= 0) emit(current);
  emit(257);
  // The last bits are moved to the top of a byte and padded with zeros. Empty data gives the codes
  // 256 and 257, 18 bits, which become the bytes 80 40 40.
  if (bitCount > 0) out.push_back(static_cast<char>(bits << (8 - bitCount)));
  return out;
}

// The PNG prediction from the byte to the left (a), above (b) and above left (c). The sum in type
// 3 is taken in int and so does not wrap at 256. Paeth settles ties in the order a, b, c, which a
// decoder must match: with a = 0x11, b = 0x18, c = 0x10 the estimate is 0x19, b is nearest, and
// 0x18 is returned.
int PngPredict(int type, int a, int b, int c) {
  switch (type) {
    case 0: return 0;
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    default: {
      int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
  }
}

// Rows of rowBytes with PNG filter types cycling through 0 to 4 (tiff: the TIFF predictor).
Bytes PredictorEncode(const Bytes& data, int rowBytes, int bpp, bool tiff) {
  Bytes out;
  for (size_t row = 0; row * rowBytes < data.size(); ++row) {
    // The TIFF predictor for 8-bit samples is the same subtraction as PNG type 1, but its rows
    // carry no leading type byte.
    int type = tiff ? 1 : static_cast<int>(row % 5);
    if (!tiff) out.push_back(static_cast<char>(type));
    for (int i = 0; i < rowBytes && row * rowBytes + i < data.size(); ++i) {
      // Bytes left of the row count as 0, and b and c are 0 in the first row, as PNG defines it.
      // The prediction reads the original data, not the encoded output, because a decoder predicts
      // from bytes it has already restored.
      auto at = [&](size_t r, int col) -> int {
        if (col < 0) return 0;
        return static_cast<unsigned char>(data[r * rowBytes + col]);
      };
      int a = at(row, i - bpp);
      int b = row ? at(row - 1, i) : 0;
      int c = row ? at(row - 1, i - bpp) : 0;
      int x = static_cast<unsigned char>(data[row * rowBytes + i]);
      // The cast keeps the difference modulo 256, so 1 - 3 is stored as 0xFE and adding the
      // prediction back gives 1 again.
      out.push_back(static_cast<char>(x - PngPredict(type, a, b, c)));
    }
  }
  return out;
}

struct TestStream {
  std::string dict;  // entries besides /Length
  Bytes data;
};

// A small PDF: catalog 1, pages 2, then one object per stream from 3 on.
Bytes BuildPdf(const std::vector<TestStream>& streams) {
  // The second line is a comment of four bytes above 127, the usual sign to tools that the file
  // holds binary data.
  pdftest::PdfBuilder pdf("%PDF-1.5\n%\xC2\x98\xDF\x96\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // Stream i of the vector becomes object i + 3. The tests that call QpdfFiltered compute the
  // object number from this.
  int number = 3;
  for (const auto& stream : streams)
    pdf.Obj(number++, "<< /Length " + std::to_string(stream.data.size()) + " " + stream.dict + " >>\nstream\n" +
                          stream.data + "\nendstream");
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// qpdf's decoding of stream object n of the file.
Bytes QpdfFiltered(const TempDir& dir, const std::string& pdf, int n) {
  // Each call overwrites the same file, so the bytes are read back before the next call. The
  // status check doesn't end the test; qpdf also exits with a nonzero status when it only has
  // warnings, so a file it has to repair shows up as a failure.
  std::string out = dir.File("filtered.bin");
  auto result = testsupport::Run("qpdf --decode-level=specialized --show-object=" + std::to_string(n) +
                    " --filtered-stream-data " + ShellQuote(pdf) + " > " + ShellQuote(out));
  EXPECT_EQ(result.status, 0) << result.output;
  auto bytes = testsupport::ReadFileBytes(out);
  return Bytes(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(RunLengthDecode, Table) {
  struct Row {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // A length byte n up to 127 copies the next n + 1 bytes, n from 129 on repeats one byte 257 - n
  // times, and 128 ends the data. So FE (254) repeats 'D' 3 times, 81 (129) repeats 'Z' 128 times,
  // and 7F copies 128 bytes. Input that breaks off gives the bytes read so far, with code 0.
  const Row rows[] = {
      {"literal and repeat", FromHex("02 41 42 43 FE 44 80"), "ABCDDD"},
      {"stops at 128", FromHex("00 41 80 00 42"), "A"},
      {"ends with the data", FromHex("01 41 42"), "AB"},
      {"empty", "", ""},
      {"longest repeat", FromHex("81 5A 80"), Bytes(128, 'Z')},
      {"longest literal", Bytes(1, '\x7F') + Bytes(128, 'q') + "\x80", Bytes(128, 'q')},
      {"literal cut short keeps what is there", FromHex("03 41 42"), "AB"},
      {"repeat byte missing", FromHex("00 42 FF"), "B"},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [](FILTER* s) { return new RunLengthDecode(s); });
    EXPECT_EQ(got.code, 0) << row.name;
    EXPECT_EQ(got.bytes, row.expected) << row.name;
  }
}

TEST(ASCIIHexDecode, Table) {
  struct Row {
    Bytes input;
    Bytes expected;
    int code;
  };
  // A last digit without a partner is read as if a 0 followed, so "4>" gives 0x40. The '>' may be
  // missing, and a NUL counts as white space; that row passes its length, since a plain literal
  // would end at the NUL. Any other character, '~' included, is an IOERROR.
  const Row rows[] = {
      {"4>", "\x40", 0},
      {"41 42\t4a\r\n6B>", "ABJk", 0},
      {"414", Bytes("A") + "\x40", 0},
      {"41>42", "A", 0},
      {"", "", 0},
      {Bytes("4\0" "1>", 4), "A", 0},
      {"4G>", "", IOERROR},
      {"41 ~", "", IOERROR},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [](FILTER* s) { return new ASCIIHexDecode(s); });
    EXPECT_EQ(got.code, row.code) << row.input;
    // For rows that fail, the bytes decoded before the error are left unchecked; just the code is
    // fixed.
    if (!row.code) {
      EXPECT_EQ(got.bytes, row.expected) << row.input;
    }
  }
}

TEST(ASCII85Decode, Table) {
  struct Row {
    Bytes input;
    Bytes expected;
    int code;
  };
  // Five characters from '!' to 'u' give four bytes, and a last group of n characters gives n - 1,
  // so "!!" is one byte and a lone "!" is an error. 'z' stands for four zero bytes and is valid
  // only between groups. "s8W-!" is the largest group, 2^32 - 1. The end mark may be missing, but
  // a '~' must be followed by '>'.
  const Row rows[] = {
      {"!!!!!~>", Bytes(4, '\0'), 0},
      {"z~>", Bytes(4, '\0'), 0},
      {"!!~>", Bytes(1, '\0'), 0},
      {"87cURD]i,\"Ebo80~>", "Hello World!", 0},
      {"87cUR\nD]i,\"E bo80", "Hello World!", 0},
      {"s8W-!~>", "\xFF\xFF\xFF\xFF", 0},
      {"zz!!!!!~>ignored", Bytes(12, '\0'), 0},
      {"", "", 0},
      {"!z~>", "", IOERROR},
      {"!!!!!~x", "", IOERROR},
      {"!~>", "", IOERROR},
      {"!!v!!~>", "", IOERROR},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [](FILTER* s) { return new ASCII85Decode(s); });
    EXPECT_EQ(got.code, row.code) << row.input;
    if (!row.code) {
      EXPECT_EQ(got.bytes, row.expected) << row.input;
    }
  }
}

// Python's Adobe ASCII85 encoder writes what we decode, over every final-group length.
TEST(ASCII85Decode, ReadsPythonEncoding) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 4000};
  for (size_t length : lengths) {
    // Short inputs use the byte values 0 to 2, so groups of four zeros, which Python writes as
    // 'z', are far more likely than with all 256 values.
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 7, length > 100 ? 256 : 3);
    WriteBytes(dir.File("in.bin"), data);
    // adobe=True frames the text with "<~" and "~>"; the slice [2:] removes the opening mark,
    // because a PDF stream starts right at the data. The first line then has 68 characters, no
    // multiple of five, so line breaks also fall inside groups.
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) +
                      " -c 'import base64,sys; d=open(sys.argv[1],\"rb\").read(); "
                      "sys.stdout.buffer.write(base64.a85encode(d, adobe=True, wrapcol=70)[2:])' " +
                      ShellQuote(dir.File("in.bin")));
    ASSERT_EQ(result.status, 0) << result.output;
    Decoded got = Decode(result.output, [](FILTER* s) { return new ASCII85Decode(s); });
    EXPECT_EQ(got.code, 0) << length;
    EXPECT_EQ(got.bytes, data) << length;
  }
}

struct LzwCase {
  const char* name;
  Bytes data;
};

// The inputs reach different table states: no entry at all, a code used before the decoder has
// completed it, and tables that fill at 4096 and start again. Random bytes add nearly one entry
// per byte, so 20000 of them refill a table of 3838 entries several times.
std::vector<LzwCase> LzwCases() {
  return {
      {"empty", ""},
      {"one byte", "A"},
      {"repeated byte (code equal to the next code)", Bytes(5000, 'A')},
      {"text", "TOBEORNOTTOBEORTOBEORNOT#TOBEORNOTTOBEORTOBEORNOT"},
      {"small alphabet, table refills", RandomBytes(60000, 1, 4)},
      {"random bytes, table refills", RandomBytes(20000, 2)},
  };
}

TEST(LZWDecode, BothEarlyChangeValues) {
  for (const auto& c : LzwCases()) {
    for (int early : {0, 1}) {
      Decoded got = Decode(LzwEncode(c.data, early), [&](FILTER* s) { return new LZWDecode(s, early); });
      EXPECT_EQ(got.code, 0) << c.name;
      EXPECT_EQ(got.bytes, c.data) << c.name << " early change " << early;
    }
  }
}

// Data written without early change reads wrongly when decoded with it.
TEST(LZWDecode, WrongEarlyChangeDiffers) {
  // The data has to be long enough to widen the codes. Up to 253 table entries both settings use 9
  // bits and read alike; they part where the decoder switches to 10 bits one code before the
  // encoder does.
  Bytes data = RandomBytes(5000, 3, 8);
  Decoded got = Decode(LzwEncode(data, 0), [](FILTER* s) { return new LZWDecode(s, 1); });
  EXPECT_NE(got.bytes, data);
}

// 9-bit codes, most significant bit first.
Bytes PackCodes(std::initializer_list<int> codes) {
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    bits = bits << 9 | static_cast<uint32_t>(code);
    count += 9;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits >> (count - 8)));
      count -= 8;
    }
  }
  if (count) out.push_back(static_cast<char>(bits << (8 - count)));
  return out;
}

TEST(LZWDecode, DamagedCodes) {
  struct Row {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // Damage ends the output without an error code. Code 500 comes when the table has no such entry,
  // so "A" is kept and the 66 after it is not decoded. Code 258 right after a clear has no
  // previous string to extend. LzwEncode("ABAB", 1) is 256, 65, 66, 258, 257; its first 4 bytes
  // hold 32 bits, three whole codes, which leaves "AB". Without a clear code at the start, the
  // table counts as already cleared.
  const Row rows[] = {
      {"code beyond the table", PackCodes({256, 65, 500, 66}), "A"},
      {"code equal to the next code first", PackCodes({256, 258, 65}), ""},
      {"no end code", LzwEncode("ABAB", 1).substr(0, 4), "AB"},
      {"no clear code", PackCodes({65, 66, 258, 257}), "ABAB"},
      {"clear then clear", PackCodes({256, 256, 65}), ""},
      {"clear, literal, clear", PackCodes({256, 65, 256, 66, 257}), "AB"},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [](FILTER* s) { return new LZWDecode(s, 1); });
    EXPECT_EQ(got.code, 0) << row.name;
    EXPECT_EQ(got.bytes, row.expected) << row.name;
  }
}

// qpdf decodes the same LZW streams to the same bytes.
TEST(LZWDecode, QpdfAgrees) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  std::vector<TestStream> streams;
  std::vector<Bytes> originals;
  for (const auto& c : LzwCases()) {
    for (int early : {0, 1}) {
      // The inner loop puts early change 0 at even positions and 1 at odd ones. The check below
      // gets the value back as i % 2, so the order must not change.
      streams.push_back({"/Filter /LZWDecode /DecodeParms << /EarlyChange " + std::to_string(early) + " >>",
                         LzwEncode(c.data, early)});
      originals.push_back(c.data);
    }
  }
  WriteBytes(dir.File("lzw.pdf"), BuildPdf(streams));
  for (size_t i = 0; i < streams.size(); ++i) {
    Bytes theirs = QpdfFiltered(dir, dir.File("lzw.pdf"), static_cast<int>(i) + 3);
    // Comparing qpdf's result with the original first tests LzwEncode itself; otherwise an encoder
    // and a decoder sharing one mistake could still agree.
    EXPECT_EQ(theirs, originals[i]) << "stream " << i;
    PDFOBJ parms = IntDict({{"EarlyChange", static_cast<int>(i % 2)}});
    Decoded ours = DecodeNamed(streams[i].data, "LZWDecode", parms);
    EXPECT_EQ(ours.bytes, theirs) << "stream " << i;
  }
}

TEST(FlateDecode, Table) {
  Bytes text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of some text\n";
  Bytes random = RandomBytes(300000, 4);
  Bytes marker = FromHex("55 03 81 06 41 42 45 04");
  Bytes withMarker = Bytes(1000, 'a') + marker + Bytes(100, 'b');
  // The last byte belongs to the Adler-32 checksum that ends a zlib stream. Flipping one bit there
  // leaves the compressed data whole, so a decoder notices the damage after it has produced all
  // the bytes.
  auto badChecksum = [](Bytes compressed) {
    compressed.back() = static_cast<char>(compressed.back() ^ 1);
    return compressed;
  };
  Bytes fullText = Compress(text);
  struct Row {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // None of these inputs raises an error: unreadable data gives an empty result with code 0. After
  // a bad checksum the data is kept, unless it contains the marker bytes; then it ends just before
  // them, so 1000 of the 1108 bytes remain. A stored block holds at most 65535 bytes, so 300000
  // random bytes at level 0 need several blocks.
  const Row rows[] = {
      {"empty data", Compress(""), ""},
      {"text", fullText, text},
      {"random", Compress(random), random},
      {"stored blocks", Compress(random, 0), random},
      {"bytes after the end", fullText + "garbage", text},
      {"bad checksum keeps the data", badChecksum(Compress(text, 0)), text},
      {"bad checksum cuts at the marker", badChecksum(Compress(withMarker, 0)), Bytes(1000, 'a')},
      {"not zlib data", "this is not deflate", ""},
      {"no data", "", ""},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [](FILTER* s) { return new FlateDecode(s); });
    EXPECT_EQ(got.code, 0) << row.name;
    EXPECT_EQ(got.bytes.size(), row.expected.size()) << row.name;
    // Compared inside EXPECT_TRUE so that a failure doesn't print hundreds of thousands of bytes;
    // the size check above gives the useful hint.
    EXPECT_TRUE(got.bytes == row.expected) << row.name;
  }
}

// A truncated stream decodes to a prefix of the full data.
TEST(FlateDecode, TruncatedGivesPrefix) {
  Bytes data = RandomBytes(200000, 5, 16);
  Bytes compressed = Compress(data);
  // One or two bytes are no more than the zlib header. Cutting 20 bytes off the end goes past the
  // 4-byte checksum into the compressed data itself, so the result must be shorter than the
  // original.
  for (size_t keep : {size_t{1}, size_t{2}, size_t{100}, compressed.size() / 2, compressed.size() - 20}) {
    Decoded got = Decode(compressed.substr(0, keep), [](FILTER* s) { return new FlateDecode(s); });
    EXPECT_EQ(got.code, 0) << keep;
    EXPECT_LT(got.bytes.size(), data.size()) << keep;
    EXPECT_EQ(got.bytes, data.substr(0, got.bytes.size())) << keep;
    if (keep > compressed.size() / 3) {
      EXPECT_GT(got.bytes.size(), 0u) << keep;
    }
  }
}

// Data compressed by zlib-flate (qpdf's tool) decodes to the original.
TEST(FlateDecode, ReadsZlibFlate) {
  ZARVOL_REQUIRE_TOOL("zlib-flate");
  TempDir dir;
  for (size_t length : {size_t{0}, size_t{17}, size_t{65536}, size_t{1000000}}) {
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length), 20);
    WriteBytes(dir.File("in.bin"), data);
    auto result = testsupport::Run("zlib-flate -compress < " + ShellQuote(dir.File("in.bin")) + " > " +
                      ShellQuote(dir.File("z.bin")));
    ASSERT_EQ(result.status, 0) << result.output;
    auto compressed = testsupport::ReadFileBytes(dir.File("z.bin"));
    Decoded got = Decode(Bytes(compressed.begin(), compressed.end()), [](FILTER* s) { return new FlateDecode(s); });
    EXPECT_EQ(got.code, 0);
    EXPECT_TRUE(got.bytes == data) << length;
  }
}

// What FlateEncode writes, zlib-flate decodes to the original.
TEST(FlateEncode, ZlibFlateReadsIt) {
  ZARVOL_REQUIRE_TOOL("zlib-flate");
  TempDir dir;
  for (size_t length : {size_t{0}, size_t{5}, size_t{300}, size_t{100000}, size_t{2000000}}) {
    Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 1, length > 1000 ? 7 : 256);
    PDFOSTREAM target;
    auto* encoder = new FlateEncode(&target);
    // Written in uneven pieces, so the buffer fills and flushes at odd places.
    for (size_t at = 0; at < data.size();) {
      // The piece size follows from the position: 1, 2, 4, 8 and so on at first, then sizes
      // between 1 and 5000. With length 0 nothing is written, and closing the encoder must still
      // produce a valid empty stream.
      size_t piece = std::min<size_t>(data.size() - at, 1 + at % 5000);
      encoder->Write(data.data() + at, static_cast<int64_t>(piece));
      at += piece;
    }
    FILTER* head = encoder;
    // The encoder learns that no more input will come when it is closed, and the end of the
    // compressed stream can be written only then. target must be read after this, not before.
    CloseAndDeleteFilter(&head);
    WriteBytes(dir.File("z.bin"), Bytes(reinterpret_cast<const char*>(target.Data()),
                                        static_cast<size_t>(target.Size())));
    auto result = testsupport::Run("zlib-flate -uncompress < " + ShellQuote(dir.File("z.bin")) + " > " +
                      ShellQuote(dir.File("out.bin")));
    ASSERT_EQ(result.status, 0) << result.output;
    auto back = testsupport::ReadFileBytes(dir.File("out.bin"));
    EXPECT_TRUE(Bytes(back.begin(), back.end()) == data) << length;
  }
}

TEST(PredictorParams, Read) {
  struct Row {
    const char* name;
    PDFOBJ parms;
    int code;
    int predictor;
    int bytesPerPixel;
    int rowBytes;
  };
  // Missing entries count as 1 colour, 8 bits and 1 column. Sizes round up to whole bytes: 9
  // one-bit columns take 2 bytes, and a pixel takes at least 1. Without a predictor the other
  // entries are ignored, so Columns 5 still gives a row of 1. The longest row allowed is 0x100000
  // bytes. 2^30 colours by 2^30 columns by 8 bits is 2^63, one more than a signed 64-bit integer
  // holds, so the limit has to be checked without overflowing.
  const Row rows[] = {
      {"not a dictionary", Int(12), 0, 1, 1, 1},
      {"no predictor", IntDict({{"Columns", 5}}), 0, 1, 1, 1},
      {"PNG defaults", IntDict({{"Predictor", 12}}), 0, 12, 1, 1},
      {"PNG 15, 3 colours, 100 columns", IntDict({{"Predictor", 15}, {"Colors", 3}, {"Columns", 100}}), 0, 15, 3, 300},
      {"1-bit rows round up", IntDict({{"Predictor", 10}, {"BitsPerComponent", 1}, {"Columns", 9}}), 0, 10, 1, 2},
      {"TIFF 8 bits", IntDict({{"Predictor", 2}, {"Colors", 4}, {"Columns", 10}}), 0, 2, 4, 40},
      {"TIFF 4 bits", IntDict({{"Predictor", 2}, {"BitsPerComponent", 4}}), UNDEFINEDRESULT, 0, 0, 0},
      {"predictor 3", IntDict({{"Predictor", 3}}), RANGECHECK, 0, 0, 0},
      {"predictor 16", IntDict({{"Predictor", 16}}), RANGECHECK, 0, 0, 0},
      {"3 bits", IntDict({{"Predictor", 12}, {"BitsPerComponent", 3}}), RANGECHECK, 0, 0, 0},
      {"no colours", IntDict({{"Predictor", 12}, {"Colors", 0}}), RANGECHECK, 0, 0, 0},
      {"no columns", IntDict({{"Predictor", 12}, {"Columns", 0}}), RANGECHECK, 0, 0, 0},
      {"negative columns", IntDict({{"Predictor", 12}, {"Columns", -8}}), RANGECHECK, 0, 0, 0},
      {"columns 2^31-1", IntDict({{"Predictor", 12}, {"Columns", 0x7FFFFFFF}}), LIMITCHECK, 0, 0, 0},
      {"colours times columns overflow", IntDict({{"Predictor", 12}, {"Colors", 0x40000000}, {"Columns", 0x40000000}}),
       LIMITCHECK, 0, 0, 0},
      {"row just over the limit", IntDict({{"Predictor", 12}, {"Columns", 0x100001}}), LIMITCHECK, 0, 0, 0},
      {"row at the limit", IntDict({{"Predictor", 12}, {"Columns", 0x100000}}), 0, 12, 1, 0x100000},
  };
  for (const auto& row : rows) {
    PREDICTORPARAMS params;
    int code = 0;
    try {
      params.Read(row.parms);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code) << row.name;
    // The sizes in rows that fail are placeholders; params is not looked at after a throw.
    if (code) continue;
    EXPECT_EQ(params.predictor, row.predictor) << row.name;
    EXPECT_EQ(params.bytesPerPixel, row.bytesPerPixel) << row.name;
    EXPECT_EQ(params.rowBytes, row.rowBytes) << row.name;
  }
}

TEST(PredictorDecode, Rows) {
  struct Row {
    const char* name;
    PDFOBJ parms;
    Bytes input;  // before Flate
    Bytes expected;
    int code;
  };
  // The type byte in front of each row chooses the PNG filter, whatever predictor from 10 to 15
  // the dictionary names. In the average row, 10 10 becomes 10 and then 10 + (10 + 0) / 2 = 18, in
  // hex. The TIFF row adds the byte two places back, one per colour. A last row shorter than
  // rowBytes is still decoded: 05 05 with type 1 gives 05 0A.
  const Row rows[] = {
      {"PNG none, sub, up", IntDict({{"Predictor", 12}, {"Columns", 3}}), FromHex("00 01 02 03 01 01 01 01 02 01 01 01"),
       FromHex("01 02 03 01 02 03 02 03 04"), 0},
      {"PNG average and Paeth", IntDict({{"Predictor", 10}, {"Columns", 2}, {"Colors", 1}}),
       FromHex("03 10 10 04 01 01"), FromHex("10 18 11 19"), 0},
      {"TIFF, 2 colours", IntDict({{"Predictor", 2}, {"Colors", 2}, {"Columns", 3}}), FromHex("01 02 01 01 01 01"),
       FromHex("01 02 02 03 03 04"), 0},
      {"partial last row", IntDict({{"Predictor", 12}, {"Columns", 4}}), FromHex("01 05 05"), FromHex("05 0A"), 0},
      {"row filter type 5", IntDict({{"Predictor", 12}, {"Columns", 1}}), FromHex("00 07 05 07"), "", IOERROR},
  };
  for (const auto& row : rows) {
    Decoded got = DecodeNamed(Compress(row.input), "FlateDecode", row.parms);
    EXPECT_EQ(got.code, row.code) << row.name;
    if (!row.code) {
      EXPECT_EQ(got.bytes, row.expected) << row.name;
    }
  }
}

// qpdf undoes the PNG and TIFF predictors of the same streams to the same bytes.
TEST(PredictorDecode, QpdfAgrees) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  struct Case {
    int predictor, colors, bits, columns;
  };
  // The cases include pixels smaller than a byte, rows that don't end on a byte boundary (30
  // one-bit columns take 4 bytes) and 16-bit samples (6 bytes per pixel). The TIFF cases use 8
  // bits, as PREDICTORPARAMS refuses the 4-bit one with UNDEFINEDRESULT.
  const Case cases[] = {{12, 1, 8, 5}, {15, 3, 8, 100}, {10, 4, 8, 7}, {11, 1, 1, 30}, {13, 2, 4, 9},
                        {14, 3, 16, 11}, {2, 3, 8, 33}, {2, 1, 8, 1}};
  std::vector<TestStream> streams;
  std::vector<PDFOBJ> parms;
  for (const auto& c : cases) {
    int bpp = (c.colors * c.bits + 7) / 8;
    int rowBytes = (c.colors * c.bits * c.columns + 7) / 8;
    // 23 rows run through the five PNG filter types more than four times, so each type also meets
    // a row above it.
    Bytes data = RandomBytes(static_cast<size_t>(rowBytes) * 23, static_cast<uint32_t>(c.columns));
    char dict[200];
    snprintf(dict, sizeof dict,
             "/Filter /FlateDecode /DecodeParms << /Predictor %d /Colors %d /BitsPerComponent %d /Columns %d >>",
             c.predictor, c.colors, c.bits, c.columns);
    streams.push_back({dict, Compress(PredictorEncode(data, rowBytes, bpp, c.predictor == 2))});
    parms.push_back(IntDict({{"Predictor", c.predictor}, {"Colors", c.colors}, {"BitsPerComponent", c.bits},
                             {"Columns", c.columns}}));
  }
  // 16 bits (img2pdf writes it for 16-bit PNGs) is undone byte-wise like the others.
  WriteBytes(dir.File("pred.pdf"), BuildPdf(streams));
  for (size_t i = 0; i < streams.size(); ++i) {
    Bytes theirs = QpdfFiltered(dir, dir.File("pred.pdf"), static_cast<int>(i) + 3);
    Decoded ours = DecodeNamed(streams[i].data, "FlateDecode", parms[i]);
    EXPECT_EQ(ours.code, 0) << i;
    // Without this check, two empty results would count as agreement.
    EXPECT_GT(theirs.size(), 0u) << i;
    EXPECT_EQ(ours.bytes, theirs) << "stream " << i;
  }
}

TEST(CountedDecode, Table) {
  struct Row {
    int64_t count;
    size_t expectedLength;
  };
  // The counts lie on both sides of 4096, and the last asks for more than the 10000 bytes there
  // are, which gives all of them.
  const Row rows[] = {{0, 0}, {1, 1}, {4095, 4095}, {4096, 4096}, {4097, 4097}, {10000, 10000}, {20000, 10000}};
  Bytes data = RandomBytes(10000, 6);
  for (const auto& row : rows) {
    Decoded got = Decode(data, [&](FILTER* s) { return new CountedDecode(s, row.count); });
    EXPECT_EQ(got.bytes, data.substr(0, row.expectedLength)) << row.count;
  }
}

TEST(ARC4Decode, KnownVectors) {
  struct Row {
    Bytes key;
    Bytes plain;
    Bytes cipher;
  };
  const Row rows[] = {
      {"Key", "Plaintext", FromHex("BBF316E8D940AF0AD3")},
      {"Wiki", "pedia", FromHex("1021BF0420")},
      {"Secret", "Attack at dawn", FromHex("459448701A190F4FA514250A38D4")},
  };
  for (const auto& row : rows) {
    Decoded got = Decode(row.cipher, [&](FILTER* s) {
      return new ARC4Decode(s, reinterpret_cast<const uint8_t*>(row.key.data()), row.key.size());
    });
    EXPECT_EQ(got.bytes, row.plain) << row.key;
  }
}

// openssl encrypts; AESDecode takes the IV from the first block and removes the padding.
TEST(AESDecode, ReadsOpensslAndPadding) {
  ZARVOL_REQUIRE_TOOL("openssl");
  TempDir dir;
  const Bytes key = FromHex("000102030405060708090A0B0C0D0E0F");
  const Bytes iv = FromHex("F0E0D0C0B0A090807060504030201000");
  struct Row {
    const char* name;
    Bytes plain;
    bool opensslPadding;  // else the plain text is encrypted as it is (its length a multiple of 16)
    Bytes expected;
  };
  Bytes big = RandomBytes(10007, 8);
  // openssl pads with n bytes of value n, from 1 to 16, so an empty text becomes one block of
  // padding and a full block gets a second one. The rows without padding set the last byte by
  // hand: 16 removes a whole block, while 17 and 0 are no valid padding lengths and leave the data
  // as it is.
  const Row rows[] = {
      {"empty", "", true, ""},
      {"short", "abc", true, "abc"},
      {"one block", Bytes(16, 'x'), true, Bytes(16, 'x')},
      {"long", big, true, big},
      {"last byte 17 removes nothing", Bytes(15, 'y') + "\x11", false, Bytes(15, 'y') + "\x11"},
      {"16 bytes of 16 are all removed", Bytes(16, 'z') + Bytes(16, '\x10'), false, Bytes(16, 'z')},
      {"last byte 0 removes nothing", Bytes(15, 'w') + Bytes(1, '\0'), false, Bytes(15, 'w') + Bytes(1, '\0')},
  };
  for (const auto& row : rows) {
    WriteBytes(dir.File("plain.bin"), row.plain);
    auto result = testsupport::Run("openssl enc -aes-128-cbc -K " + pdftest::ToHex(key) + " -iv " + pdftest::ToHex(iv) +
                                   (row.opensslPadding ? "" : " -nopad") + " -in " + ShellQuote(dir.File("plain.bin")) +
                                   " -out " + ShellQuote(dir.File("cipher.bin")));
    ASSERT_EQ(result.status, 0) << result.output;
    auto cipher = testsupport::ReadFileBytes(dir.File("cipher.bin"));
    // openssl writes just the encrypted blocks when given -K and -iv, so the IV is put in front
    // here, where AESDecode expects it.
    Decoded got = Decode(iv + Bytes(cipher.begin(), cipher.end()), [&](FILTER* s) {
      return new AESDecode(s, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    });
    EXPECT_EQ(got.code, 0) << row.name;
    EXPECT_TRUE(got.bytes == row.expected) << row.name;
  }
}

TEST(AESDecode, DamagedData) {
  const Bytes key(16, '\x01');
  struct Row {
    const char* name;
    Bytes input;
    size_t expectedLength;
  };
  // Whole blocks only: a tail shorter than a block is dropped, data shorter than the IV is empty.
  const Row rows[] = {{"shorter than the IV", "0123456789", 0},
                      {"IV only", Bytes(16, 'i'), 0},
                      {"IV, a block and a tail", Bytes(16, 'i') + Bytes(16, 'd') + "tail", 16}};
  for (const auto& row : rows) {
    Decoded got = Decode(row.input, [&](FILTER* s) {
      return new AESDecode(s, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    });
    EXPECT_EQ(got.code, 0) << row.name;
    // The last block's padding depends on the random plain text; at most one block survives.
    EXPECT_LE(got.bytes.size(), row.expectedLength) << row.name;
  }
  FILTER* source = Source("x");
  // 5 bytes is no AES key length. The constructor must throw without freeing the source, which is
  // deleted below.
  EXPECT_THROW(new AESDecode(source, reinterpret_cast<const uint8_t*>(key.data()), 5), ZARVOL_RETURN_CODE);
  delete source;
}

TEST(MakeDecodeFilter, Names) {
  struct Row {
    const char* filter;
    bool built;
  };
  // For a filter it doesn't build, MakeDecodeFilter returns null instead of throwing, so a caller
  // can tell an unsupported name from a malformed entry.
  const Row rows[] = {{"FlateDecode", true},     {"LZWDecode", true},       {"RunLengthDecode", true},
                      {"ASCII85Decode", true},   {"ASCIIHexDecode", true},  {"DCTDecode", false},
                      {"JBIG2Decode", false},    {"JPXDecode", false},      {"CCITTFaxDecode", false},
                      {"Crypt", false},          {"NoSuchFilter", false}};
  for (const auto& row : rows) {
    FILTER* source = Source("x");
    FILTER* decoder = MakeDecodeFilter(source, 0, nullptr, Name(row.filter), PDFOBJ());
    EXPECT_EQ(decoder != nullptr, row.built) << row.filter;
    // With a null result the source still belongs to the test, so it becomes the head to close;
    // otherwise the chain is closed from the decoder down.
    FILTER* head = decoder ? decoder : source;
    CloseAndDeleteFilter(&head);
  }
  FILTER* source = Source("x");
  EXPECT_THROW(MakeDecodeFilter(source, 0, nullptr, Int(3), PDFOBJ()), ZARVOL_RETURN_CODE);
  PDFOBJ shortParms;
  shortParms.InitArray(1);
  // The index 1 lies past the end of a parameter array with one element. Both throwing calls use
  // the same source, which must survive them to be deleted once at the end.
  EXPECT_THROW(MakeDecodeFilter(source, 1, nullptr, Name("FlateDecode"), shortParms), ZARVOL_RETURN_CODE);
  delete source;
}

}  // namespace
