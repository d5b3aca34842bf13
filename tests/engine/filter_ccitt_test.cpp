// CCITT fax filters: our encodings decoded by Ghostscript and libtiff, theirs decoded by us,
// exact code words at the edges of the format, damaged data and hostile parameters.
#include "engine/filter_ccitt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "engine/pdfobj.h"
#include "zarvol.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pdftest::Bool;
using pdftest::Int;
using pdftest::Name;
using pdftest::Real;
using testsupport::ShellQuote;
using testsupport::TempDir;

// Rows are packed eight pixels to a byte and padded to a whole byte, so the division rounds up: 13
// columns take (13 + 7) / 8 = 2 bytes, 1704 take 213.
int RowBytes(int columns) { return (columns + 7) / 8; }

// Codes whole rows and returns the finished stream. The target is declared before the inner block,
// so it outlives the encoder that holds a pointer to it, and the result is a copy because the
// target is local.
Bytes Encode(const CCITTFaxParams& params, const Bytes& rows) {
  PDFOSTREAM target;
  {
    CCITTFaxEncode encoder(&target, params);
    encoder.Write(rows.data(), int64_t(rows.size()));
    // The end-of-block code and the last partial byte only come out at the close, so the target's
    // data is read after it.
    encoder.Close();
  }
  return Bytes(target.Data(), target.Data() + target.Size());
}

// What one decoding run produced. After a throw, rows holds only the chunks of the Read calls that
// returned before it, so short data that fails can leave it empty; tests that count the rows ahead
// of an error use FillRows instead.
struct Decoded {
  Bytes rows;
  int code = 0;  // the thrown return code, 0 when the data ended normally
};

// Reads the whole output through the byte-stream operations.
Decoded Decode(const CCITTFaxParams& params, Bytes data) {
  Decoded result;
  // Nothing here deletes the source: it passes to the decoder. The bytes under it belong to the
  // by-value parameter and so stay alive until after the decoder is gone.
  auto* source = new MEMSTREAM(data.data(), int64_t(data.size()));
  try {
    CCITTFaxDecode decoder(source, params);
    uint8_t chunk[1000];
    for (;;) {
      int64_t n = decoder.Read(chunk, sizeof chunk);
      result.rows.insert(result.rows.end(), chunk, chunk + n);
      // A short read marks the end of the data. Output of exactly 1000 bytes takes a second Read,
      // which returns 0, adds nothing and ends the loop.
      if (n < int64_t(sizeof chunk)) break;
    }
    decoder.Close();
  } catch (ZARVOL_RETURN_CODE code) {
    result.code = code;
  }
  return result;
}

// Rows as the decoder's Fill delivers them, one per call, until the end or a thrown code.
std::vector<Bytes> FillRows(CCITTFaxDecode& decoder, int* code) {
  // Declared outside the try block so that rows delivered before a throw are still returned beside
  // the code.
  std::vector<Bytes> rows;
  *code = 0;
  try {
    for (;;) {
      decoder.Fill();
      // The end flag alone is not the stop condition: a Fill may set it while still handing over a
      // last row, so the loop ends only when the window from get to put is empty too.
      if (decoder.eof && decoder.get == decoder.put) break;
      // Copies the window before the next Fill. The loop never advances get, so it relies on every
      // Fill replacing the previous row instead of appending to it.
      rows.emplace_back(decoder.get, decoder.put);
    }
  } catch (ZARVOL_RETURN_CODE thrown) {
    *code = thrown;
  }
  return rows;
}

// Page-like rows: runs that drift a little from row to row (vertical modes), occasional rows of
// noise (horizontal modes), blank rows and rows with runs past 2560 pixels when wide enough.
Bytes MakeRows(std::mt19937& rng, int columns, int count, bool blackIs1 = false) {
  // The stored bytes start at zero and only pixels inside the columns are set, so the padding bits
  // of each row stay 0 in both polarities.
  const int rowBytes = RowBytes(columns);
  Bytes rows(size_t(rowBytes) * count, 0);
  // Colour changes carried from row to row. Noise rows leave them alone, so the drift resumes
  // after such a row from where it stood.
  std::vector<int> edges;
  for (int r = 0; r < count; ++r) {
    uint8_t* row = rows.data() + size_t(r) * rowBytes;
    // Of ten kinds, 0 is noise, 1 is blank, 2 draws new edges, and 3 to 9 move the existing ones,
    // or draw new ones when there are none.
    int kind = int(rng() % 10);
    std::vector<int> changes;
    if (kind == 0) {
      for (int x = 0; x < columns; ++x)
        if (rng() % 3 == 0) changes.push_back(x);
    } else if (kind == 1) {
      // Clearing the edges makes this row blank and also makes the next row that is neither noise
      // nor blank draw a new set.
      edges.clear();
    } else {
      if (edges.empty() || kind == 2) {
        edges.clear();
        // The first edge falls at 0 to 39 and later steps are 1 to 60 pixels. Kind 3 reaches this
        // line only when no edges are left, and its steps of up to 3000 are what produce runs past
        // 2560 in a wide row.
        for (int x = int(rng() % 40); x < columns; x += 1 + int(rng() % (kind == 3 ? 3000 : 60))) edges.push_back(x);
      } else {
        // The remainder 0 to 6 less 3 moves an edge by at most three pixels either way, the reach
        // of the vertical modes. The clamp keeps it within 0 to columns; an edge equal to columns
        // changes no pixel.
        for (int& e : edges) e = std::max(0, std::min(columns, e + int(rng() % 7) - 3));
      }
      changes = edges;
    }
    bool black = false;
    size_t next = 0;
    for (int x = 0; x < columns; ++x) {
      // Drift can make edges meet or cross, so all changes at or before x are used up here. With
      // {5, 5} both toggle at column 5 and cancel; with {9, 7} both are taken at column 9, so no
      // black pixel appears.
      while (next < changes.size() && changes[next] <= x) {
        black = !black;
        ++next;
      }
      // Stored bit: 1 is white unless BlackIs1.
      if (black == blackIs1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  return rows;
}

// Zero the bits past Columns so rows from different coders compare equal.
Bytes MaskPadding(Bytes rows, int columns) {
  const int rowBytes = RowBytes(columns);
  // Whole-byte rows have no padding, and the shift below would be by 8 for them, giving a mask of
  // 0 that wipes their last byte.
  if (columns % 8 == 0) return rows;
  // For 13 columns, 13 % 8 = 5 bits of the last byte are pixels, and 0xFF << 3 keeps 0xF8, the
  // upper five.
  const uint8_t mask = uint8_t(0xFF << (8 - columns % 8));
  // Starts at the last byte of the first row and steps by whole rows. Data of the wrong length
  // stays within bounds and keeps its size, so the comparison still fails on it.
  for (size_t r = rowBytes - 1; r < rows.size(); r += rowBytes) rows[r] &= mask;
  return rows;
}

// Writes the parameters as a PostScript dictionary for the Ghostscript filters. Flags appear only
// where they differ from the filter's default, which is why EndOfBlock is written only when false.
std::string GsDict(const CCITTFaxParams& p) {
  std::ostringstream out;
  out << "<< /K " << p.k << " /Columns " << p.columns << (p.endOfLine ? " /EndOfLine true" : "")
      << (p.encodedByteAlign ? " /EncodedByteAlign true" : "") << (p.blackIs1 ? " /BlackIs1 true" : "")
      << (p.endOfBlock ? "" : " /EndOfBlock false");
  // A row count of zero or less means no limit here, so the key is left out.
  if (p.rows > 0) out << " /Rows " << p.rows;
  out << " >>";
  return out.str();
}

// Runs one of Ghostscript's filters from one file into another.
void GsFilter(const std::string& filter, const std::string& dict, const std::string& in, const std::string& out) {
  // Decoding wraps the input file, so i reads decoded bytes; encoding opens the input plainly and
  // rebinds o to a filter over the output. The loop writes each string before testing readstring's
  // flag, so the last short one is kept. Closing o lets an encoder write its end code. The paths
  // sit in PostScript string literals without escaping, so they must not contain backslashes or
  // unbalanced parentheses.
  const std::string program = "/o (" + out + ") (w) file def /i (" + in + ") (r) file " +
                              (filter == "CCITTFaxDecode" ? dict + " /CCITTFaxDecode filter def "
                                                          : "def /o o " + dict + " /CCITTFaxEncode filter def ") +
                              "{ i 4096 string readstring exch o exch writestring not {exit} if } loop o closefile "
                              "quit";
  // NOSAFER is needed because the program opens files by path itself. The assertion below leaves
  // only this helper, not the calling test, which goes on to read the output file.
  auto result = testsupport::Run("gs -q -dNODISPLAY -dNOSAFER -dBATCH -c " + ShellQuote(program));
  ASSERT_EQ(result.status, 0) << result.output;
}

// One set of coding parameters; name labels the failure messages.
struct GsCase {
  const char* name;
  int k;
  int columns;
  bool endOfLine, encodedByteAlign, blackIs1, endOfBlock;
};

// Mixed coding (K > 0) without EndOfLine: every row still carries its tag bit, as poppler reads
// it; Ghostscript writes and expects no tag bits there, so these are checked with poppler.
const GsCase kTaggedWithoutEolCases[] = {
    {"G3 2-D K4", 4, 1704, false, false, false, true},
    {"G3 2-D K3 aligned no RTC", 3, 1704, false, true, false, false},
    {"G3 2-D K2 BlackIs1", 2, 333, false, false, true, true},
};

// The cases with K above 0 all set EndOfLine, since the tag bits follow it there. Widths 13 and 1
// leave padding in the last byte, and 6000 leaves room for runs that need the 2560 make-up code.
// One random generator runs through the table in each test, so a case inserted in the middle
// changes the rows of those after it.
const GsCase kGsCases[] = {
    {"G4", -1, 1704, false, false, false, true},
    {"G3 1-D", 0, 1704, false, false, false, true},
    {"G3 2-D K2 EOL aligned", 2, 1704, true, true, false, true},
    {"G4 BlackIs1 no EOFB", -1, 1704, false, false, true, false},
    {"G3 1-D EOL", 0, 1704, true, false, false, true},
    {"G3 1-D aligned", 0, 1704, false, true, false, true},
    {"G3 2-D K4 EOL", 4, 1704, true, false, false, true},
    {"G3 2-D K3 EOL no RTC", 3, 1704, true, false, false, false},
    {"G4 odd width", -1, 13, false, false, false, true},
    {"G4 one column", -1, 1, false, false, false, true},
    {"G4 wide long runs", -1, 6000, false, false, false, true},
    {"G3 1-D wide", 0, 6000, false, false, false, true},
};

// Leaves rows, damagedRowsBeforeError and uncompressed at their defaults. A decoder given these
// parameters has no row count and must find the end from the end-of-block code or from the end of
// the input.
CCITTFaxParams ParamsOf(const GsCase& c) {
  CCITTFaxParams p;
  p.k = c.k;
  p.columns = c.columns;
  p.endOfLine = c.endOfLine;
  p.encodedByteAlign = c.encodedByteAlign;
  p.blackIs1 = c.blackIs1;
  p.endOfBlock = c.endOfBlock;
  return p;
}

TEST(CcittFax, GhostscriptEncodingsDecodeToTheRows) {
  ZARVOL_REQUIRE_TOOL("gs");
  TempDir dir;
  std::mt19937 rng(1);
  for (const GsCase& c : kGsCases) {
    const CCITTFaxParams params = ParamsOf(c);
    const int count = 40;
    // The polarity goes to MakeRows as well as to the coder, so a BlackIs1 case still has mostly
    // page-like white rows and not their negative.
    const Bytes rows = MakeRows(rng, c.columns, count, c.blackIs1);
    testsupport::WriteFileBytes(dir.File("rows.raw"), rows);
    GsFilter("CCITTFaxEncode", GsDict(params), dir.File("rows.raw"), dir.File("enc.bin"));
    const Decoded ours = Decode(params, testsupport::ReadFileBytes(dir.File("enc.bin")));
    EXPECT_EQ(ours.code, 0) << c.name;
    // The size is checked apart from the pixels so that a missing or extra row can be told from a
    // wrong one.
    EXPECT_EQ(ours.rows.size(), rows.size()) << c.name;
    EXPECT_TRUE(MaskPadding(ours.rows, c.columns) == MaskPadding(rows, c.columns)) << c.name;
  }
}

TEST(CcittFax, OurEncodingsDecodeInGhostscript) {
  ZARVOL_REQUIRE_TOOL("gs");
  TempDir dir;
  std::mt19937 rng(2);
  for (const GsCase& c : kGsCases) {
    CCITTFaxParams params = ParamsOf(c);
    const int count = 40;
    const Bytes rows = MakeRows(rng, c.columns, count, c.blackIs1);
    testsupport::WriteFileBytes(dir.File("enc.bin"), Encode(params, rows));
    // With no end-of-block code in the data, Ghostscript is told where to stop. The count is set
    // only after the encoding, and the round trip below builds its parameters anew, so our decoder
    // must manage without it.
    if (!c.endOfBlock) params.rows = count;
    GsFilter("CCITTFaxDecode", GsDict(params), dir.File("enc.bin"), dir.File("rows.raw"));
    const Bytes theirs = testsupport::ReadFileBytes(dir.File("rows.raw"));
    EXPECT_EQ(theirs.size(), rows.size()) << c.name;
    EXPECT_TRUE(MaskPadding(theirs, c.columns) == MaskPadding(rows, c.columns)) << c.name;
    // And our own decoder reads them back.
    EXPECT_TRUE(MaskPadding(Decode(ParamsOf(c), Encode(ParamsOf(c), rows)).rows, c.columns) ==
                MaskPadding(rows, c.columns))
        << c.name;
  }
}

// A one-page PDF showing the coded data as a 1-bit image at one pixel per point.
std::string ImagePdf(const Bytes& coded, const CCITTFaxParams& p, int height) {
  std::ostringstream parms;
  parms << "<< /K " << p.k << " /Columns " << p.columns << (p.endOfLine ? " /EndOfLine true" : "")
        << (p.encodedByteAlign ? " /EncodedByteAlign true" : "") << (p.blackIs1 ? " /BlackIs1 true" : "")
        << (p.endOfBlock ? "" : " /EndOfBlock false") << " /Rows " << height << " >>";
  // An image fills the unit square, so the matrix scales it to columns by height points, the size
  // of the MediaBox.
  const std::string content = "q " + std::to_string(p.columns) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im Do Q";
  // The position in this list decides the object number: the first entry becomes object 1.
  // References such as 4 0 R for the image depend on that order. The coded bytes go in through an
  // iterator range, which keeps zero bytes.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.columns) + " " + std::to_string(height) +
          "] /Resources << /XObject << /Im 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.columns) + " /Height " +
          std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode" +
          " /DecodeParms " + parms.str() + " /Length " + std::to_string(coded.size()) + " >>\nstream\n" +
          std::string(coded.begin(), coded.end()) + "\nendstream",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  pdftest::PdfBuilder pdf("%PDF-1.4\n");
  for (size_t n = 0; n < objects.size(); ++n) pdf.Obj(int(n + 1), objects[n]);
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

// The image samples from the PBM that pdfimages writes for a 1-bit gray image (PBM marks
// sample 0, shown black, with a 1).
Bytes SamplesFromPbm(const Bytes& pbm, int columns, int height) {
  // Only the first 64 bytes are parsed as text; the short header fits in them, and what follows it
  // is binary.
  std::string header(pbm.begin(), pbm.begin() + std::min<size_t>(pbm.size(), 64));
  std::istringstream in(header);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  EXPECT_EQ(magic, "P4");
  EXPECT_EQ(w, columns);
  EXPECT_EQ(h, height);
  // Reading the height stops on the single whitespace byte that ends the header, and the 1 steps
  // over it. For "P4", a newline, "13 40" and a newline, tellg gives 8 and the pixels start at
  // offset 9.
  const size_t offset = size_t(in.tellg()) + 1;
  Bytes rows(pbm.begin() + std::min(offset, pbm.size()), pbm.end());
  // The padding bits are inverted along with the pixels, so callers mask the result before
  // comparing it.
  for (auto& b : rows) b = uint8_t(~b);
  return rows;
}

TEST(CcittFax, PopplerDecodesOurTaggedRows) {
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  std::mt19937 rng(3);
  for (const GsCase& c : kTaggedWithoutEolCases) {
    const CCITTFaxParams params = ParamsOf(c);
    const int count = 30;
    const Bytes rows = MakeRows(rng, c.columns, count, c.blackIs1);
    // Encode gets no row count, while the image dictionary states it, since poppler has to know
    // the height of the image.
    testsupport::WriteFileText(dir.File("image.pdf"), ImagePdf(Encode(params, rows), params, count));
    auto result = testsupport::Run("pdfimages " + ShellQuote(dir.File("image.pdf")) + " " + ShellQuote(dir.File("image")));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "") << c.name;  // poppler reports rows of the wrong length
    // pdfimages numbers its output from 000, and the page has a single image.
    const Bytes rendered = SamplesFromPbm(testsupport::ReadFileBytes(dir.File("image-000.pbm")), c.columns, count);
    EXPECT_TRUE(MaskPadding(rendered, c.columns) == MaskPadding(rows, c.columns)) << c.name;
    EXPECT_TRUE(MaskPadding(Decode(params, Encode(params, rows)).rows, c.columns) == MaskPadding(rows, c.columns))
        << c.name;
  }
}

// A little-endian baseline TIFF of one strip holding the coded data.
Bytes SingleStripTiff(const Bytes& coded, int width, int height, int compression, uint32_t t4Options) {
  // Byte-order mark, the TIFF number 42 and the offset of the first directory, which follows this
  // 8-byte header directly.
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  struct Tag { uint16_t id, type; uint32_t value; };
  // TIFF wants the entries in ascending order of tag. The strip offset, tag 273, is a placeholder
  // until the size of the directory is known. The 0 for tag 262 declares zero bits to be white, so
  // PIL hands coded white back as set bits, the same polarity as our rows without BlackIs1.
  std::vector<Tag> tags = {{256, 4, uint32_t(width)}, {257, 4, uint32_t(height)}, {258, 3, 1},
                           {259, 3, uint32_t(compression)}, {262, 3, 0}, {273, 4, 0},
                           {277, 3, 1}, {278, 4, uint32_t(height)}, {279, 4, uint32_t(coded.size())}};
  // The T.4 options belong to compression 3 only. The entry must be added before the data offset
  // is computed, and 292 keeps the ascending order.
  if (compression == 3) tags.push_back({292, 4, t4Options});
  // Header, entry count, 12 bytes for each entry and the link to the next directory: nine entries
  // put the data at 8 + 2 + 108 + 4 = 122, ten at 134.
  const uint32_t dataOffset = 8 + 2 + 12 * uint32_t(tags.size()) + 4;
  put16(uint32_t(tags.size()));
  for (const Tag& tag : tags) {
    put16(tag.id);
    put16(tag.type);
    put32(1);
    uint32_t value = tag.id == 273 ? dataOffset : tag.value;
    // The value field has four bytes whatever the type. A 16-bit value takes the first two and the
    // rest is filled with zeros.
    if (tag.type == 3) { put16(value); put16(0); } else { put32(value); }
  }
  // A zero link says that no further directory follows; the strip starts right behind it.
  put32(0);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Prints the pixels as hex so that they survive capture as text. A wrong image mode makes the
// script exit with an error, which the test sees as a nonzero status.
const char* kPilRows =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "assert im.mode == '1', im.mode\n"
    "sys.stdout.write(im.tobytes().hex())\n";

// Our Group 4 data in a TIFF, decoded by libtiff through PIL.
TEST(CcittFax, LibtiffDecodesOurGroup4) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  TempDir dir;
  testsupport::WriteFileText(dir.File("rows.py"), kPilRows);
  std::mt19937 rng(4);
  // Widths 2550 and 17 leave padding bits to mask, and 5000 leaves room for runs longer than 2560.
  struct Row { int columns, height; } rows[] = {{1728, 60}, {2550, 40}, {17, 9}, {5000, 12}};
  for (const Row& row : rows) {
    CCITTFaxParams params;
    params.k = -1;
    params.columns = row.columns;
    const Bytes pixels = MakeRows(rng, row.columns, row.height);
    testsupport::WriteFileBytes(dir.File("g4.tif"), SingleStripTiff(Encode(params, pixels), row.columns, row.height, 4, 0));
    auto result = testsupport::Run(std::string(testsupport::kSystemPython) + " " + ShellQuote(dir.File("rows.py")) +
                                   " " + ShellQuote(dir.File("g4.tif")));
    ASSERT_EQ(result.status, 0) << result.output;
    Bytes theirs;
    // Takes two hex digits for each byte; the bound n + 1 stops before a lone last character.
    for (size_t n = 0; n + 1 < result.output.size(); n += 2)
      theirs.push_back(uint8_t(std::stoi(result.output.substr(n, 2), nullptr, 16)));
    EXPECT_TRUE(MaskPadding(theirs, row.columns) == MaskPadding(pixels, row.columns)) << row.columns;
  }
}

// libtiff's encoders (tiffcp -c g4, g3, g3:2d) on rows that PIL wrote; the strip decoded by us.
// libtiff codes 0 bits as white, so PIL is given the rows inverted.
TEST(CcittFax, WeDecodeLibtiffEncodings) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  ZARVOL_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  // PIL saves the raw pixels as an ordinary TIFF, which tiffcp then recodes.
  testsupport::WriteFileText(dir.File("write.py"),
                             "import sys\n"
                             "from PIL import Image\n"
                             "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                             "Image.frombytes('1', (w, h), open(sys.argv[1], 'rb').read()).save(sys.argv[4])\n");
  // Cuts the coded bytes out of the TIFF by its strip offset and length. The script accepts
  // exactly one strip, which is why tiffcp is run with -r set to the full height.
  testsupport::WriteFileText(dir.File("strip.py"),
                             "import sys\n"
                             "from PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "offsets, counts = im.tag_v2[273], im.tag_v2[279]\n"
                             "assert len(offsets) == 1\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "open(sys.argv[2], 'wb').write(data[offsets[0]:offsets[0] + counts[0]])\n");
  // The fill variants pad with zero bits ahead of the EOL codes. EncodedByteAlign stays off for
  // them, so the decoder has to accept those zeros as part of the EOL.
  struct Row {
    const char* compression;
    int k;
    bool endOfLine;
    int columns, height;
  } rows[] = {
      {"g4", -1, false, 1728, 50}, {"g4", -1, false, 2551, 30}, {"g3", 0, true, 1728, 40},
      {"g3:2d", 4, true, 1728, 40}, {"g3:2d:fill", 4, true, 999, 25}, {"g3:fill", 0, true, 64, 20},
  };
  std::mt19937 rng(5);
  for (const Row& row : rows) {
    // Masked at once, so the final comparison needs to mask only the decoder's side.
    const Bytes pixels = MaskPadding(MakeRows(rng, row.columns, row.height), row.columns);
    Bytes inverted = pixels;
    for (auto& b : inverted) b = uint8_t(~b);
    testsupport::WriteFileBytes(dir.File("rows.raw"), inverted);
    const std::string python = std::string(testsupport::kSystemPython) + " ";
    auto result = testsupport::Run(python + ShellQuote(dir.File("write.py")) + " " + ShellQuote(dir.File("rows.raw")) +
                                   " " + std::to_string(row.columns) + " " + std::to_string(row.height) + " " +
                                   ShellQuote(dir.File("plain.tif")));
    ASSERT_EQ(result.status, 0) << result.output;
    result = testsupport::Run(std::string("tiffcp -c ") + row.compression + " -r " + std::to_string(row.height) + " " +
                              ShellQuote(dir.File("plain.tif")) + " " + ShellQuote(dir.File("coded.tif")));
    ASSERT_EQ(result.status, 0) << result.output;
    result = testsupport::Run(python + ShellQuote(dir.File("strip.py")) + " " + ShellQuote(dir.File("coded.tif")) + " " +
                              ShellQuote(dir.File("strip.bin")));
    ASSERT_EQ(result.status, 0) << result.output;
    CCITTFaxParams params;
    params.k = row.k;
    params.columns = row.columns;
    params.endOfLine = row.endOfLine;
    // The limit ends the decoding at the image height, whether or not the strip carries an end
    // code.
    params.rows = row.height;
    const Decoded ours = Decode(params, testsupport::ReadFileBytes(dir.File("strip.bin")));
    EXPECT_EQ(ours.code, 0) << row.compression << " " << row.columns;
    EXPECT_TRUE(MaskPadding(ours.rows, row.columns) == pixels) << row.compression << " " << row.columns;
  }
}

// Bytes from a text of bits (spaces ignored), zero-filled to a byte boundary.
Bytes FromBits(const std::string& text) {
  // Bits fill each byte from the top, as the coder writes them: "10011" becomes 0x98.
  Bytes out;
  int count = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    // A zero byte is added only when a new one is needed, so a text of 16 bits gives exactly two
    // bytes and an empty text gives none.
    if (count % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (count % 8));
    ++count;
  }
  return out;
}

// The inverse of FromBits apart from the spaces and the fill: the result always has a multiple of
// eight digits, so expected texts go through FromBits first to gain the same zero fill.
std::string ToBits(const Bytes& bytes) {
  std::string out;
  for (uint8_t b : bytes)
    for (int bit = 7; bit >= 0; --bit) out.push_back((b >> bit) & 1 ? '1' : '0');
  return out;
}

// Code words used below (T.4): W8 10011, W2 0111, W0 00110101, B8 000101, EOL 000000000001;
// 0000000000100 is no code (an EOL needs eleven zeros).
TEST(CcittFax, DamagedRowsAndRowLimits) {
  const std::string eol = "000000000001 ";
  const std::string undefined = "000000000100 ";
  const std::string damagedRow = eol + "0111 " + undefined;  // two white pixels, then no code
  // A damaged 1-D row within the budget is still delivered: 0xC0 shows the two white pixels read
  // before the bad code. The row that exceeds the budget throws and is not delivered, but earlier
  // rows are. In Group 4 the case within budget ends the data after the good row, with code 0. The
  // 1111 behind an EOFB must not turn into four more white rows, and "1 1 1" without one must not
  // turn its five fill bits into a row.
  struct Row {
    const char* name;
    int k;
    bool endOfLine;
    int damagedBudget;
    int rowLimit;
    std::string bits;
    std::vector<int> rows;  // row bytes delivered (8 columns)
    int code;
  } rows[] = {
      {"undefined code, default budget", 0, false, 0, 0, "10011 " + undefined, {0xFF}, IOERROR},
      {"budget 2: two damaged rows, the third throws", 0, true, 2, 0,
       eol + "00110101 000101 " + damagedRow + damagedRow + damagedRow, {0x00, 0xC0, 0xC0}, IOERROR},
      {"budget 3 lasts", 0, true, 3, 0, eol + "00110101 000101 " + damagedRow + damagedRow + damagedRow,
       {0x00, 0xC0, 0xC0, 0xC0}, 0},
      {"row ending short is damaged", 0, false, 0, 0, "10011 0111 " + eol + eol, {0xFF}, IOERROR},
      {"VL3 at column 0 (a1 below 0)", -1, false, 0, 0, "001 00110101 000101  0000010", {0x00}, IOERROR},
      {"VL3 at column 0 within budget", -1, false, 1, 0, "001 00110101 000101  0000010 " + eol + eol, {0x00}, 0},
      {"G4 with EOFB", -1, false, 0, 0, "1 1 1 " + eol + eol + "1111", {0xFF, 0xFF, 0xFF}, 0},
      {"G4 with fill bits before EOFB", -1, false, 0, 0, "1 1 1 000 " + eol + eol, {0xFF, 0xFF, 0xFF}, 0},
      {"G4 without EOFB ends with the input", -1, false, 0, 0, "1 1 1", {0xFF, 0xFF, 0xFF}, 0},
      {"Rows 2 of 3", -1, false, 0, 2, "1 1 1 " + eol + eol, {0xFF, 0xFF}, 0},
      {"K 0 with RTC", 0, false, 0, 0, "10011 10011 " + eol + eol + eol + eol + eol + eol, {0xFF, 0xFF}, 0},
      {"extension code damages", -1, false, 0, 0, "1 0000001111", {0xFF}, IOERROR},
      {"white make-ups past the row", 0, false, 0, 0, "010011011 010011011 010011011 00110101", {}, IOERROR},
  };
  for (const Row& row : rows) {
    CCITTFaxParams params;
    params.k = row.k;
    // At 8 columns a row is one byte, so each expected row is a single number: 0xFF is all white,
    // 0x00 all black.
    params.columns = 8;
    params.endOfLine = row.endOfLine;
    params.damagedRowsBeforeError = row.damagedBudget;
    params.rows = row.rowLimit;
    Bytes data = FromBits(row.bits);
    CCITTFaxDecode decoder(new MEMSTREAM(data.data(), int64_t(data.size())), params);
    int code = 0;
    std::vector<Bytes> delivered = FillRows(decoder, &code);
    std::vector<int> got;
    for (const Bytes& r : delivered) {
      EXPECT_EQ(r.size(), 1u) << row.name;
      // An empty row is recorded as -1, a value no byte can have, so it shows up in the comparison
      // and r[0] is not read.
      got.push_back(r.empty() ? -1 : r[0]);
    }
    EXPECT_EQ(got, row.rows) << row.name;
    EXPECT_EQ(code, row.code) << row.name;
  }
}

// Rows 10 on data coding 12 rows: ten rows, then the end, and the source stands at the first
// byte the decoder did not use (rows are byte-aligned here, so that is where row 11 starts).
TEST(CcittFax, RowLimitGivesUnusedBytesBack) {
  std::mt19937 rng(6);
  CCITTFaxParams params;
  // One-dimensional rows do not depend on the row above. With byte alignment this makes the coding
  // of ten rows an exact prefix of the coding of twelve, which the position check below relies on.
  params.k = 0;
  params.columns = 100;
  params.encodedByteAlign = 1;
  // An end-of-block code would follow the tenth row in firstTen and make it longer than the offset
  // at which row 11 starts.
  params.endOfBlock = 0;
  const Bytes rows = MakeRows(rng, params.columns, 12);
  const Bytes coded = Encode(params, rows);
  const Bytes firstTen = Encode(params, Bytes(rows.begin(), rows.begin() + 10 * RowBytes(params.columns)));
  // Set after both encodings, so that only the decoder sees the limit.
  params.rows = 10;
  Bytes data = coded;
  // The pointer is kept beside the decoder so that the position can be asked for while the
  // decoder, and with it the source, is still alive.
  auto* source = new MEMSTREAM(data.data(), int64_t(data.size()));
  CCITTFaxDecode decoder(source, params);
  int code = 0;
  std::vector<Bytes> delivered = FillRows(decoder, &code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(delivered.size(), 10u);
  // Compared without masking: 100 columns leave four padding bits in the 13th byte, MakeRows
  // leaves them 0, and the decoder has to deliver them as 0 too.
  for (size_t r = 0; r < delivered.size(); ++r)
    EXPECT_TRUE(delivered[r] == Bytes(rows.begin() + r * RowBytes(100), rows.begin() + (r + 1) * RowBytes(100))) << r;
  // A decoder that reads ahead has to return what it did not use, or the position would lie past
  // the end of row 10.
  EXPECT_EQ(source->Tell(), int64_t(firstTen.size()));
  // Makes sure that there were bytes left over; without them, running to the end of the input
  // would pass as well.
  EXPECT_LT(firstTen.size(), coded.size());
}

// The accepted range is 1 to 1 << 20 columns, tested on both sides of each end. At 2147483647 even
// rounding up to bytes with columns + 7 would overflow an int, so the width must be refused before
// any such sum.
TEST(CcittFax, HostileParametersAreRefused) {
  struct Row {
    int columns;
    int code;
  } rows[] = {{-1, RANGECHECK}, {0, RANGECHECK}, {2147483647, RANGECHECK}, {(1 << 20) + 1, RANGECHECK},
              {1 << 20, 0}, {1, 0}};
  for (const Row& row : rows) {
    CCITTFaxParams params;
    params.columns = row.columns;
    int decodeCode = 0, encodeCode = 0;
    Bytes empty;
    try {
      // Only construction is tested and nothing is read. Decoder and encoder are tried separately,
      // so a refusal by one does not hide the result of the other.
      CCITTFaxDecode decoder(new MEMSTREAM(empty.data(), 0), params);
    } catch (ZARVOL_RETURN_CODE thrown) {
      decodeCode = thrown;
    }
    try {
      PDFOSTREAM target;
      // In the accepted cases the encoder leaves scope without a Close, which must not throw from
      // its destructor.
      CCITTFaxEncode encoder(&target, params);
    } catch (ZARVOL_RETURN_CODE thrown) {
      encodeCode = thrown;
    }
    EXPECT_EQ(decodeCode, row.code) << row.columns;
    EXPECT_EQ(encodeCode, row.code) << row.columns;
  }
}

// A target that has ended refuses the coded bytes: IOERROR, whether they leave at a row or at
// the close, and the encoder is still destroyed cleanly.
TEST(CcittFax, EncoderIntoEndedTargetThrows) {
  // With no rows, the only bytes that can reach the target are those of the end-of-block code,
  // written because EndOfBlock keeps its default.
  struct Row {
    const char* name;
    int rows;
  } rows[] = {{"at the first row", 1}, {"at the close", 0}};
  for (const Row& row : rows) {
    FILTER ended(nullptr, 0);  // a memory stream with its end-of-data flag set
    CCITTFaxParams params;
    params.columns = 8;
    int code = 0;
    try {
      CCITTFaxEncode encoder(&ended, params);
      // One byte is a complete row at 8 columns. The test does not fix which of the three calls
      // reports the error, only that one of them does.
      for (int r = 0; r < row.rows; ++r) encoder.PutByte(0x0F);
      encoder.Flush();
      encoder.Close();
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, IOERROR) << row.name;
  }
}

// Random bytes under every coding: a return code or rows, never more rows than input bits.
TEST(CcittFax, RandomDataEndsWithinItsLength) {
  std::mt19937 rng(7);
  const int ks[] = {-1, 0, 3};
  for (int round = 0; round < 300; ++round) {
    CCITTFaxParams params;
    params.k = ks[round % 3];
    params.columns = 1 + int(rng() % 300);
    params.endOfLine = round % 7 == 0;
    params.encodedByteAlign = round % 5 == 0;
    params.blackIs1 = round % 2;
    // With no budget the first damage ends the run. The large budget keeps the decoder going
    // through damage, the case in which it could fail to advance and deliver rows without end.
    params.damagedRowsBeforeError = round % 4 == 0 ? 0 : 1000000;
    Bytes data(rng() % 400);
    // A quarter of the bytes are forced to zero, since EOL codes and fill need long runs of zeros
    // that purely random bytes seldom give.
    for (auto& b : data) b = uint8_t(rng() % 4 ? rng() : 0);
    const Decoded result = Decode(params, data);
    EXPECT_TRUE(result.code == 0 || result.code == IOERROR) << round;
    // The shortest row costs one bit, as a Group 4 row equal to the one above does, and one row
    // more is allowed at the end. With 399 bytes, the most drawn here, that is 3193 rows; empty
    // data may give at most one.
    EXPECT_LE(result.rows.size(), (data.size() * 8 + 1) * size_t(RowBytes(params.columns))) << round;
  }
}

// The code words at the edges of the encoder: exact output bits.
TEST(CcittFax, EncoderCodeWords) {
  const std::string eol = "000000000001";
  // In "vertical modes" the third row, 0xC3, is black in columns 2 to 5 under an all-black row.
  // Its first change at 2 lies two right of the change at 0, giving 000011; the next at 6 lies two
  // left of the row's end at 8, giving 000010; the last meets the end, giving 1. In the pass case
  // the black span above ends at 6, before the next change at 8, so 0001 skips it and 1 finishes
  // the row.
  struct Row {
    const char* name;
    int k;
    int columns;
    bool blackIs1, endOfBlock;
    std::vector<uint8_t> rows;
    std::string bits;  // before the zero fill to the byte boundary
  } rows[] = {
      {"row starting black: white run 0 first", 0, 8, false, false, {0x0F}, "00110101 011 1011"},
      {"white run 2561: make-up 2560, terminating 1", 0, 2561, false, false, Bytes(321, 0xFF),
       "000000011111 000111"},
      {"white run 64: make-up 64, terminating 0", 0, 64, false, false, Bytes(8, 0xFF), "11011 00110101"},
      {"K -1 ends with EOFB", -1, 8, false, true, {0xFF}, "1 000 " + eol + eol},
      {"K -1 without EndOfBlock", -1, 8, false, false, {0xFF}, "1"},
      {"K 2 tags 1, 0, 1, 0", 2, 8, false, false, {0xFF, 0xFF, 0xFF, 0xFF}, "1 10011 0 1 1 10011 0 1"},
      {"K 0 ends with RTC", 0, 8, false, true, {0xFF}, "10011 000 " + eol + eol + eol + eol + eol + eol},
      {"K 1 RTC has tag bits", 1, 8, false, true, {0xFF}, "1 10011 00 " + eol + "1" + eol + "1" + eol + "1" + eol +
                                                         "1" + eol + "1" + eol + "1"},
      {"BlackIs1 inverts the stored bits", 0, 8, true, false, {0x0F}, "1011 011"},
      {"BlackIs1 reference row is all white", -1, 8, true, false, {0x00, 0x00}, "1 1"},
      {"vertical modes", -1, 8, false, false, {0xFF, 0x00, 0xC3}, "1 001 00110101 000101 000011 000010 1"},
      {"pass mode over a black span of the row above", -1, 8, false, false, {0xC3, 0xFF}, "001 0111 011 1 0001 1"},
  };
  // The zeros ahead of the end codes are fill: after a 1-bit Group 4 row, three of them bring the
  // first EOL to its end at bit 1 + 3 + 12 = 16, while in the Group 3 rows they bring its start to
  // bit 8.
  for (const Row& row : rows) {
    CCITTFaxParams params;
    params.k = row.k;
    params.columns = row.columns;
    params.blackIs1 = row.blackIs1;
    params.endOfBlock = row.endOfBlock;
    // Both sides end in the same zero fill, so a surplus or missing byte fails as well as a wrong
    // bit.
    EXPECT_EQ(ToBits(Encode(params, row.rows)), ToBits(FromBits(row.bits))) << row.name;
  }
}

// The source is empty, so the answer has to come from the parameters alone. A Rows value of zero
// or less leaves the height unknown, reported as -1.
TEST(CcittFax, ImageInfoFromParameters) {
  struct Row {
    int columns, rows, height;
  } rows[] = {{2480, 0, -1}, {2480, -5, -1}, {1728, 2200, 2200}};
  for (const Row& row : rows) {
    CCITTFaxParams params;
    params.columns = row.columns;
    params.rows = row.rows;
    Bytes empty;
    CCITTFaxDecode decoder(new MEMSTREAM(empty.data(), 0), params);
    IMAGEINFO info;
    decoder.GetImageInfo(info);
    EXPECT_EQ(info.width, row.columns);
    EXPECT_EQ(info.height, row.height);
    EXPECT_EQ(info.bitsPerComponent, 1);
    EXPECT_EQ(info.components, 1);
    EXPECT_EQ(info.xResolution, 96.0);
    EXPECT_EQ(info.yResolution, 96.0);
  }
}

TEST(CcittFax, ParametersFromDecodeParms) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, PDFOBJ>> entries;  // empty with isDict false: null DecodeParms
    bool isDict;
    CCITTFaxParams expected;
  };
  // Builds an expected value from the defaults plus a few changes, so a table row names only the
  // fields it is about.
  auto with = [](auto change) {
    CCITTFaxParams p;
    change(p);
    return p;
  };
  // A value of the wrong kind counts as absent: the integer 1 does not switch EndOfLine on, and
  // the integer 0 does not switch EndOfBlock off. A real rounds to the nearest integer, so 99.6
  // columns become 100, while 1 << 40 does not fit an int and is dropped without being cut down.
  const Row rows[] = {
      {"no DecodeParms", {}, false, CCITTFaxParams()},
      {"empty dictionary", {}, true, CCITTFaxParams()},
      {"all set",
       {{"K", Int(-1)}, {"Columns", Int(2480)}, {"Rows", Int(3508)},
        {"DamagedRowsBeforeError", Int(5)}, {"EndOfLine", Bool(true)}, {"Uncompressed", Bool(true)},
        {"EncodedByteAlign", Bool(true)}, {"EndOfBlock", Bool(false)}, {"BlackIs1", Bool(true)}},
       true,
       with([](CCITTFaxParams& p) {
         p.k = -1, p.columns = 2480, p.rows = 3508, p.damagedRowsBeforeError = 5;
         p.endOfLine = p.uncompressed = p.encodedByteAlign = p.blackIs1 = 1;
         p.endOfBlock = 0;
       })},
      {"flags need the boolean true; EndOfBlock only turned off by false",
       {{"EndOfLine", Int(1)}, {"BlackIs1", Name("true")}, {"EndOfBlock", Int(0)},
        {"EncodedByteAlign", Bool(false)}},
       true, CCITTFaxParams()},
      {"reals round, other kinds keep the default",
       {{"Columns", Real(99.6)}, {"K", Name("G4")}, {"Rows", Bool(true)}}, true,
       with([](CCITTFaxParams& p) { p.columns = 100; })},
      {"integers out of range keep the default", {{"Columns", Int(int64_t(1) << 40)}}, true, CCITTFaxParams()},
  };
  for (const Row& row : rows) {
    // Left as constructed, the object stands for a missing DecodeParms; an empty dictionary is a
    // separate case with the same result.
    PDFOBJ parms;
    if (row.isDict) {
      parms.InitDict(int(row.entries.size()));
      for (const auto& entry : row.entries) parms.DictPut(PDFNAME::Intern(entry.first), entry.second);
    }
    CCITTFaxParams got;
    got.k = 77;  // Read sets every field
    got.Read(parms);
    const CCITTFaxParams& e = row.expected;
    // Compared field by field so that a failure names the parameter that went wrong.
    EXPECT_EQ(got.k, e.k) << row.name;
    EXPECT_EQ(got.columns, e.columns) << row.name;
    EXPECT_EQ(got.rows, e.rows) << row.name;
    EXPECT_EQ(got.damagedRowsBeforeError, e.damagedRowsBeforeError) << row.name;
    EXPECT_EQ(got.endOfLine, e.endOfLine) << row.name;
    EXPECT_EQ(got.uncompressed, e.uncompressed) << row.name;
    EXPECT_EQ(got.encodedByteAlign, e.encodedByteAlign) << row.name;
    EXPECT_EQ(got.endOfBlock, e.endOfBlock) << row.name;
    EXPECT_EQ(got.blackIs1, e.blackIs1) << row.name;
  }
}

// The factories read the dictionary; a refused one deletes the source it was given (the
// sanitizer build reports a leak otherwise).
TEST(CcittFax, FactoriesFromDecodeParms) {
  struct Row {
    int64_t columns;
    int code;
  } rows[] = {{0, RANGECHECK}, {-1, RANGECHECK}, {8, 0}};
  for (const Row& row : rows) {
    PDFOBJ parms;
    parms.InitDict(2);
    parms.DictPut(PDFNAME::Intern("Columns"), Int(row.columns));
    parms.DictPut(PDFNAME::Intern("K"), Int(-1));
    // Two white rows of one bit each, two fill bits and the EOFB. The same bytes serve as the
    // decoder's input and as the output expected from the encoder.
    Bytes data = FromBits("1 1 00 000000000001 000000000001");
    int code = 0;
    Bytes rows;
    try {
      FILTER* decoder = NewCCITTFaxDecode(new MEMSTREAM(data.data(), int64_t(data.size())), parms);
      // GetByte returns a negative value at the end, so c has to be an int: as a byte, 0xFF could
      // not be told from it.
      for (int c; (c = decoder->GetByte()) >= 0;) rows.push_back(uint8_t(c));
      // Takes the address of the pointer and disposes of the filter, which also ends the life of
      // the source created above.
      CloseAndDeleteFilter(&decoder);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, row.code) << row.columns;
    if (!code) {
      EXPECT_EQ(rows, Bytes({0xFF, 0xFF}));
    }
    int encodeCode = 0;
    try {
      PDFOSTREAM target;
      FILTER* encoder = NewCCITTFaxEncode(&target, parms);
      encoder->PutByte(0xFF);
      encoder->PutByte(0xFF);
      CloseAndDeleteFilter(&encoder);
      // Checked after the close, because the EOFB is written there, and inside the try block,
      // because the target is local to it.
      EXPECT_EQ(ToBits(Bytes(target.Data(), target.Data() + target.Size())), ToBits(data));
    } catch (ZARVOL_RETURN_CODE thrown) {
      encodeCode = thrown;
    }
    EXPECT_EQ(encodeCode, row.code) << row.columns;
  }
}

// Real files: PIL writes Group 4 TIFFs, img2pdf wraps them in PDFs without recoding; our
// decoding of the image stream (as qpdf gives it) equals the samples pdfimages extracts.
TEST(CcittFax, RealGroup4ImagesMatchPdfimages) {
  ZARVOL_REQUIRE_TOOL(testsupport::kSystemPython);
  ZARVOL_REQUIRE_TOOL("img2pdf");
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  testsupport::WriteFileText(dir.File("draw.py"),
                             "import sys, random\n"
                             "from PIL import Image, ImageDraw\n"
                             "w, h, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
                             "random.seed(seed)\n"
                             "im = Image.new('1', (w, h), 1)\n"
                             "d = ImageDraw.Draw(im)\n"
                             "for i in range(60):\n"
                             "    x, y = random.randrange(w), random.randrange(h)\n"
                             "    d.text((x, y), 'Zarvol %d' % i, fill=0)\n"
                             "    d.ellipse((x, y, x + random.randrange(1, 300), y + random.randrange(1, 200)), outline=0,"
                             " width=random.randrange(1, 6))\n"
                             "im.save(sys.argv[4], compression='group4')\n");
  struct Row {
    int width, height;
  } rows[] = {{1000, 300}, {2480, 700}, {333, 77}};
  int seed = 0;
  // Each size gets its own fixed seed, so the drawings differ from one another but not between
  // runs.
  for (const Row& row : rows) {
    const std::string python = std::string(testsupport::kSystemPython) + " ";
    auto result = testsupport::Run(python + ShellQuote(dir.File("draw.py")) + " " + std::to_string(row.width) + " " +
                                   std::to_string(row.height) + " " + std::to_string(++seed) + " " +
                                   ShellQuote(dir.File("g4.tif")));
    ASSERT_EQ(result.status, 0) << result.output;
    result = testsupport::Run("img2pdf " + ShellQuote(dir.File("g4.tif")) + " -o " + ShellQuote(dir.File("g4.pdf")));
    ASSERT_EQ(result.status, 0) << result.output;
    result = testsupport::Run("pdfimages -list " + ShellQuote(dir.File("g4.pdf")));
    // Confirms that img2pdf kept the CCITT data; the search below would otherwise find no stream
    // to decode.
    ASSERT_NE(result.output.find("ccitt"), std::string::npos) << result.output;
    // The image is the first object whose dictionary names the filter.
    int object = 0;
    std::string dictionary;
    // Tries object numbers 1 to 19 and stops at the first match. Zero is never a match, so it can
    // stand for "not found" in the assertion below.
    for (int n = 1; n < 20 && !object; ++n) {
      auto shown = testsupport::Run("qpdf --show-object=" + std::to_string(n) + " " + ShellQuote(dir.File("g4.pdf")));
      if (shown.output.find("/CCITTFaxDecode") != std::string::npos) {
        object = n;
        dictionary = shown.output;
      }
    }
    ASSERT_NE(object, 0);
    // The raw option leaves the filter undecoded, and the shell redirection sends the binary data
    // straight to a file instead of through the captured text.
    result = testsupport::Run("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " +
                              ShellQuote(dir.File("g4.pdf")) + " > " + ShellQuote(dir.File("image.g4")));
    ASSERT_EQ(result.status, 0) << result.output;
    result = testsupport::Run("pdfimages " + ShellQuote(dir.File("g4.pdf")) + " " + ShellQuote(dir.File("image")));
    ASSERT_EQ(result.status, 0) << result.output;
    CCITTFaxParams params;
    params.k = -1;
    params.columns = row.width;
    params.rows = row.height;
    // The polarity is chosen by img2pdf, so it is read from the dictionary; with the wrong value
    // every pixel would come out inverted. Width, height and K are known from how the image was
    // made.
    params.blackIs1 = dictionary.find("/BlackIs1 true") != std::string::npos;
    const Decoded ours = Decode(params, testsupport::ReadFileBytes(dir.File("image.g4")));
    EXPECT_EQ(ours.code, 0) << row.width;
    const Bytes samples = SamplesFromPbm(testsupport::ReadFileBytes(dir.File("image-000.pbm")), row.width, row.height);
    EXPECT_TRUE(MaskPadding(ours.rows, row.width) == MaskPadding(samples, row.width)) << row.width;
  }
}

}  // namespace
