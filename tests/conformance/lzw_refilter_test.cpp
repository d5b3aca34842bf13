// LZW removal: the filter chain cut and refiltered, the writer's pass over current objects with
// ZIPstreams, and inline images rewritten. The LZW codes are PIL's (make_lzw_fixtures.py).
#include "conformance/lzw_refilter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/check_support.h"
#include "engine/pdf_builder.h"
#include "engine/filter_decode.h"
#include "engine/writer_serializer.h"

using namespace checktest;

namespace {

constexpr int kPdfA1B = 0x08;
constexpr int kNoProfile = 0xDF;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// PIL's LZW code of the bytes.
std::string LzwOf(const std::string& bytes) {
  CommandResult coded = testsupport::Run(std::string(kSystemPython) + " " +
                                         ShellQuote(SourceDir() + "/tests/conformance/make_lzw_fixtures.py") + " --lzw " +
                                         Hex(bytes));
  EXPECT_EQ(coded.status, 0) << "PIL is needed: " << coded.output;
  std::string out;
  for (size_t i = 0; i + 1 < coded.output.size() && coded.output[i] != '\n'; i += 2)
    out += static_cast<char>(std::stoi(coded.output.substr(i, 2), nullptr, 16));
  return out;
}

// The stream's bytes through its filters as far as the pipeline builds them.
std::string Decoded(const PDFOBJ& stream, int decode = 1) {
  FILTER* in = OpenStream(decode, stream);
  std::string text;
  for (int c; (c = in->GetByte()) >= 0;) text += static_cast<char>(c);
  CloseAndDeleteFilter(&in);
  return text;
}

std::string Render(const PDFOBJ& value) { return value.type == OBJ_NULL ? "null" : pdftest::Render(value); }

const std::string kText = "q 1 0 0 1 10 10 cm 0 0 m 100 100 l S Q q 1 0 0 1 10 10 cm 0 0 m 100 100 l S Q BT ET";

// Objects 4 on: one stream each, drawn by nothing; 20 is a filter array shared by 4 and 5 when
// they name it.
std::string StreamsFile(const std::vector<std::string>& streams, const std::string& extra = "") {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Keep [" + [&] {
    std::string refs;
    for (size_t i = 0; i < streams.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
    return refs;
  }() + "] >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  for (size_t i = 0; i < streams.size(); ++i) pdf.Obj(static_cast<int>(4 + i), streams[i]);
  pdf.Obj(20, "[/LZWDecode /DCTDecode]");
  if (!extra.empty()) pdf.text += extra;
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/lzw-streams.pdf";
  WriteFileText(path, pdf.text);
  return path;
}

std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(RemoveLZW, FilterChainsCutAndRefiltered) {
  const std::string lzw = LzwOf(kText);
  const std::string photo = "\xff\xd8 not really a JPEG, kept as it is \xff\xd9";
  const std::string lzwPhoto = LzwOf(photo);
  struct Row {
    const char* what;
    std::string object;
    int layers;             // CheckLZW
    const char* filter;     // /Filter afterwards
    const char* parms;      // /DecodeParms afterwards
    std::string data;       // through the filters that are built, afterwards
    int removed, kept;      // findings 50 of kind 1 and of kind 4
    bool inMemory;          // the data moved to memory
  };
  const std::vector<Row> rows = {
      {"LZW", Stream("/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>", lzw), 1, "/FlateDecode", "null", kText, 1, 0,
       true},
      {"LZW then DCT", Stream("/Filter [/LZWDecode /DCTDecode] /DecodeParms [<< /EarlyChange 1 >> null]", lzwPhoto), 1,
       "/DCTDecode", "null", photo, 1, 0, true},
      {"hex then LZW", Stream("/Filter [/ASCIIHexDecode /LZWDecode]", Hex(lzw) + ">"), 1, "/FlateDecode", "null", kText, 1,
       0, true},
      {"short", Stream("/Filter /LZWDecode", LzwOf("0 0 m S")), 1, "null", "null", "0 0 m S", 1, 0, true},
      {"LZW behind DCT", Stream("/Filter [/DCTDecode /LZWDecode]", photo), 1, "[/DCTDecode /LZWDecode]", "null", photo, 0,
       1, false},
      {"damaged", Stream("/Filter /LZWDecode /DecodeParms << /Predictor 99 >>", lzw), 1, "/LZWDecode",
       "<</Predictor 99>>", "", 0, 1, false},
      {"abbreviation", Stream("/Filter /LZW", lzw), 0, "/LZW", "null", kText, 0, 0, false},
      {"shared array", Stream("/Filter 20 0 R", lzwPhoto), 1, "/DCTDecode", "null", photo, 1, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = StreamsFile({row.object, Stream("/Filter 20 0 R", lzwPhoto)});
    RecordHooks();
    PDFDOC* doc = OpenDocument(path, kNoProfile);
    ASSERT_NE(doc, nullptr);
    PDFOBJ stream = pdftest::ResolvedObject(doc, 4);
    ASSERT_EQ(CheckLZW(stream), row.layers);
    if (row.layers) RemoveLZW(doc, stream, row.layers);
    PDFOBJ filter = stream.DictGet(Atom(N_Filter));
    filter.Deref();
    EXPECT_EQ(Render(filter), row.filter);
    PDFOBJ parms = stream.DictGet(Atom(N_DecodeParms));
    parms.Deref();
    EXPECT_EQ(Render(parms), row.parms);
    if (!row.data.empty()) {
      EXPECT_EQ(Decoded(stream), row.data);
    }
    EXPECT_EQ(CountCode(50, 1), row.removed);
    EXPECT_EQ(CountCode(50, 4), row.kept);
    EXPECT_EQ(stream.u.dict->stream->position < 0, row.inMemory);
    // The other stream naming the shared array keeps both of its filters.
    PDFOBJ shared = pdftest::ResolvedObject(doc, 20);
    EXPECT_EQ(shared.Count(), 2);
    PDFDOC::Delete(doc);
  }
}

// The writer's pass: what the save writes, once per object; ZIPstreams for unfiltered streams
// other than the XMP packet.
TEST(ReplaceLZWStreams, CurrentObjectsAndZipStreams) {
  const std::string lzw = LzwOf(kText);
  const std::string packet = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(200, ' ') +
                             "</x:xmpmeta><?xpacket end=\"w\"?>";
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Keep [4 0 R 5 0 R 7 0 R 8 0 R] >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
  // In the old revision object 4 is damaged LZW; the update replaces it.
  pdf.Obj(4, Stream("/Filter /LZWDecode /DecodeParms << /Predictor 99 >>", lzw));
  pdf.Obj(5, Stream("", kText + kText));
  pdf.Obj(6, Stream("/Type /Metadata /Subtype /XML", packet));
  pdf.Obj(7, Stream("/Type /Metadata /Subtype /XML /Filter /LZWDecode", LzwOf(packet)));
  pdf.Obj(8, Stream("/Filter /LZWDecode", lzw));
  pdf.Table("/Root 1 0 R");
  pdf.Obj(4, Stream("", "0 0 m S"));
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/lzw-pass.pdf";
  WriteFileText(path, pdf.text);
  for (int zip = 0; zip < 2; ++zip) {
    SCOPED_TRACE(zip);
    RecordHooks();
    PDFDOC* doc = OpenDocument(path, kNoProfile);
    ASSERT_NE(doc, nullptr);
    doc->options.zipStreams = zip;
    doc->ClearWriterState();
    doc->PrepareObjectsForWrite();
    ReplaceLZWStreams(doc);
    EXPECT_EQ(CountCode(50, 1), 2);  // objects 7 and 8; the damaged old object 4 is not looked at
    EXPECT_EQ(CountCode(50, 4), 0);
    auto filterOf = [&](int number) {
      PDFOBJ filter = pdftest::ResolvedObject(doc, number).DictGet(Atom(N_Filter));
      filter.Deref();
      return Render(filter);
    };
    EXPECT_EQ(filterOf(5), zip ? "/FlateDecode" : "null");
    EXPECT_EQ(Decoded(pdftest::ResolvedObject(doc, 5)), kText + kText);
    EXPECT_EQ(filterOf(6), "null");
    EXPECT_EQ(filterOf(7), "/FlateDecode");
    EXPECT_EQ(Decoded(pdftest::ResolvedObject(doc, 7)), packet);
    EXPECT_EQ(filterOf(8), "/FlateDecode");
    EXPECT_EQ(filterOf(4), "null");
    PDFDOC::Delete(doc);
  }
}

// The text of a content stream (object 4 of a PDF/A-1b file) after the inline LZW rewrite, which
// must leave the operand stack as it was.
std::string Rewritten(const std::string& text) {
  const std::string path = StreamsFile({Stream("", text)});
  RecordHooks();
  PDFDOC* doc = OpenDocument(path, kPdfA1B);
  EXPECT_NE(doc, nullptr);
  if (!doc) return "";
  PDFOBJ stream = pdftest::ResolvedObject(doc, 4);
  const int depth = opp;
  RewriteInlineLZWImages(doc, stream);
  EXPECT_EQ(opp, depth);
  const std::string decoded = Decoded(stream);
  stream.Clear();
  PDFDOC::Delete(doc);
  return decoded;
}

// One content stream with an LZW inline image, a hex-and-LZW one, a DCT one and an unfiltered one.
TEST(RewriteInlineLZWImages, LzwDataWrittenDecodedAndTheRestCopied) {
  const std::string gray(8, '\x80');
  const std::string rgb = "\x10\x20\x30\x40\x50\x60";
  const std::string text = "q BI /W 8 /H 1 /BPC 8 /CS /G /F /LZW ID " + LzwOf(gray) +
                           " EI Q\nBI /W 2 /H 1 /DP << /EarlyChange 1 >> /F [/AHx /LZW] /BPC 8 /CS /RGB ID\n" +
                           Hex(LzwOf(rgb)) + ">\nEI\nBI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID \xff\xd8\xff\xd9 EI\n"
                           "BI /W 3 /H 1 /BPC 8 /CS /G ID abc EI (done) Tj";
  const std::string expected = "q BI /W 8 /H 1 /BPC 8 /CS /G ID " + gray +
                               " EI Q\nBI /W 2 /H 1 /DP << /EarlyChange 1 >> /BPC 8 /CS /RGB ID\n" + rgb +
                               "\nEI\nBI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID \xff\xd8\xff\xd9 EI\n"
                               "BI /W 3 /H 1 /BPC 8 /CS /G ID abc EI (done) Tj";
  EXPECT_EQ(Rewritten(text), expected);
  EXPECT_EQ(CountCode(50, 4), 0);
}

// Hostile and short inline images: the data is padded to the dictionary's size only within
// kMaxInlinePadBytes; an image shorter than that (a tall image of a few bytes, which took seconds
// and hundreds of megabytes of zeros) leaves the content as it is with finding 50 kind 4. The bound
// is the rewritten content's size, whatever the machine.
TEST(RewriteInlineLZWImages, ShortDataPaddedOnlyWithinTheSlack) {
  const std::string lzw = LzwOf(std::string(64, '\xff'));
  struct Row {
    const char* name;
    std::string text;
    bool rewritten;
    size_t decodedBytes;  // the image's bytes in the rewritten content
  };
  const auto image = [&](const std::string& height) {
    return "q BI /W 8 /H " + height + " /CS /G /BPC 1 /F /LZW ID " + lzw + " EI Q (after) Tj";
  };
  const Row rows[] = {
      {"8 x 233333333 bits from 64 bytes", image("233333333"), false, 0},
      {"one byte a row, 100 rows short", image("164"), true, 164},
      {"rows past the slack", image(std::to_string(64 + kMaxInlinePadBytes + 1)), false, 0},
      {"rows at the slack", image(std::to_string(64 + kMaxInlinePadBytes)), true, size_t(64 + kMaxInlinePadBytes)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string decoded = Rewritten(row.text);
    if (row.rewritten) {
      const std::string expected = row.text.substr(0, row.text.find(" /F /LZW")) + " ID " +
                                   std::string(64, '\xff') + std::string(row.decodedBytes - 64, '\0') +
                                   " EI Q (after) Tj";
      EXPECT_EQ(decoded.size(), expected.size());
      EXPECT_TRUE(decoded == expected);
      EXPECT_EQ(CountCode(50, 4), 0);
    } else {
      EXPECT_EQ(decoded, row.text);
      EXPECT_EQ(CountCode(50, 4), 1);
    }
  }
}

}  // namespace
