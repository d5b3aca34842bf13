// The value-level conversions one by one: colour spaces, palettes, colour arrays, functions and
// meshes of a small document, each row a value parsed from PDF text and what it becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "image/color_functions.h"
#include "image/color_shadings.h"
#include "image/color_spaces.h"
#include "image/image_state.h"
#include "image/inline_image_color.h"

namespace {

const char kGsCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* g_cmykPath = nullptr;
const char* AnswerProfile(int kind) { return kind == 1 ? g_cmykPath : nullptr; }

const char kMinimalPdf[] =
    "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n"
    "trailer\n<</Root 1 0 R/Size 3>>\n%%EOF\n";

class ColorValues : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFileText(path, kMinimalPdf);
    saved = g_hooks.getProfile;
    g_hooks.getProfile = AnswerProfile;
    Target(false);
  }
  void TearDown() override {
    if (doc) PDFDOC::Delete(doc);
    g_hooks.getProfile = saved;
    OPSTACK::Clear();
  }
  // A fresh document with the target: CMYK with the host's CMYK profile, or gray without one.
  void Target(bool cmyk) {
    if (doc) PDFDOC::Delete(doc);
    FILTER* in = FILTER::OpenRead(path.c_str());
    ASSERT_TRUE(in);
    doc = PDFDOC::OpenFile(in, nullptr, 0xDF);
    doc->debugPrinting = 1;
    g_cmykPath = cmyk ? kGsCmykProfile : nullptr;
    ImageState(doc).imageColor.SetTarget(NameObject(Atom(cmyk ? N_DeviceCMYK : N_DeviceGray)));
  }
  PDFOBJ Parse(const char* text) {
    doc->ParseText(text);
    PDFOBJ value;
    OPSTACK::PopInto(value);
    return value;
  }
  // A stream with the dictionary parsed from text and the data.
  PDFOBJ Stream(const char* dictionary, const std::string& data) {
    PDFOBJ dict = Parse(dictionary);
    auto* out = new PDFOSTREAM;
    out->Write(data.data(), int64_t(data.size()));
    FlateCompressStream(dict, out, 0);
    return dict;
  }
  std::string Text(const PDFOBJ& value) {
    PDFOSTREAM out;
    doc->WriteObjectValue(value, &out, 2);
    return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.Size()));
  }
  std::string Data(const PDFOBJ& stream) {
    FILTER* data = OpenStream(1, stream);
    std::string bytes;
    char chunk[4096];
    int64_t n;
    while ((n = data->Read(chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(n));
    CloseAndDeleteFilter(&data);
    return bytes;
  }

  testsupport::TempDir dir;
  std::string path = dir.File("minimal.pdf");
  PDFDOC* doc = nullptr;
  const char* (*saved)(int) = nullptr;
};

TEST_F(ColorValues, GrayTargetIsOneCalGrayObjectOrDeviceGrayUnderPdfX1a) {
  PDFOBJ first = GrayTargetSpace(doc), second = GrayTargetSpace(doc);
  ASSERT_EQ(first.type, OBJ_REF);
  EXPECT_TRUE(PDFOBJ::Equals(first, second));
  EXPECT_EQ(Text(Resolved(first)), "[/CalGray<</WhitePoint[0.9505 1 1.089]/Gamma 2.2>>]");
  EXPECT_TRUE(IsTargetSpace(doc, first));
  EXPECT_TRUE(IsTargetSpace(doc, Parse("[/CalGray<</Gamma 2.2/WhitePoint[0.95050 1.0 1.0890]>>]")));
  EXPECT_FALSE(IsTargetSpace(doc, Parse("[/CalGray<</Gamma 1.8/WhitePoint[0.9505 1 1.089]>>]")));
  doc->profile.pdfX1a = 1;
  EXPECT_EQ(Text(GrayTargetSpace(doc)), "/DeviceGray");
}

TEST_F(ColorValues, AnnotationColours) {
  struct ROW {
    const char* colour;
    const char* expected;
  };
  const ROW rows[] = {
      {"[1 0 0]", "[0.3 0.3 0.3]"},          {"[2 -1 0]", "[0.3 0.3 0.3]"},
      {"[0.5]", "[0.5]"},                    {"[0 0 0 1]", "[0 0 0]"},
      {"[0.5 0 0 0]", "[0.85 0.85 0.85]"},   {"[0.25 0.25 0.25]", "[0.25 0.25 0.25]"},
      {"[0 0 0 0 1]", "[0 0 0 0 1]"},
  };
  for (const ROW& row : rows) {
    PDFOBJ annotation = Parse((std::string("<</C ") + row.colour + ">>").c_str());
    GrayRgbColorEntry(annotation, Atom(N_C));
    EXPECT_EQ(Text(annotation.DictGet(Atom(N_C))), row.expected) << row.colour;
  }
  PDFOBJ bad = Parse("<</C [1 /Red 0]>>");
  EXPECT_THROW(GrayRgbColorEntry(bad, Atom(N_C)), ZARVOL_RETURN_CODE);
}

TEST_F(ColorValues, ColourSpaces) {
  struct ROW {
    bool cmyk;
    const char* space;
    const char* expected;  // the space written again; "=" for unchanged
  };
  const ROW rows[] = {
      {false, "[/Indexed/DeviceRGB 1<FF000000FF00>]", "[/Indexed 3 0 R 1<*>]"},
      {false, "[/Indexed/DeviceGray 3<0055AAFF>]", "="},
      {true, "[/Indexed/DeviceGray 1<00FF>]", "[/Indexed/DeviceCMYK 1<*>]"},
      {false, "[/Indexed/DeviceRGB 300<FF0000>]", "="},
      // A short lookup reads as padded with zeros (black).
      {false, "[/Indexed/DeviceRGB 2<FFFFFF>]", "[/Indexed 3 0 R 2<FF0000>]"},
      // No CMYK profile: no transform, no change.
      {false, "[/Separation/Spot/DeviceCMYK<</FunctionType 2/Domain[0 1]/C0[0 0 0 0]/C1[1 0 0 0]/N 1>>]", "="},
      {false,
       "[/Separation/Spot[/CalGray<</WhitePoint[0.9505 1 1.089]/Gamma 2.2>>]"
       "<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>]",
       "="},
      {false, "[/Separation/Spot/DeviceGray<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>]", "="},
      {true, "[/Separation/Spot/DeviceGray<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>]", "="},
      {false, "[/Separation/Spot/DeviceRGB<</FunctionType 2/Domain[0 1]/C0[1 1 1]/C1[0 0 1]/N 1>>]",
       "[/Separation/Spot 3 0 R<</FunctionType 2/Domain[0 1]/C0[*]/C1[*]/N 1>>]"},
      // A tint transform with more outputs than its alternate takes is left whole.
      {false, "[/Separation/Spot/DeviceRGB<</FunctionType 2/Domain[0 1]/C0[1 1 1 1]/C1[0 0 1 1]/N 1>>]", "="},
      {false, "[/Pattern/DeviceRGB]", "[/Pattern 3 0 R]"},
      {false, "[/Pattern/DeviceGray]", "="},
      {false, "[/CalRGB<</WhitePoint[0.9505 1 1.089]>>]", "="},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.space);
    Target(row.cmyk);
    GrayTargetSpace(doc);  // object 3
    PDFOBJ space = Parse(row.space);
    const std::string before = Text(space);
    ConvertColorSpace(doc, space);
    const std::string after = Text(space);
    const std::string expected = std::string(row.expected) == "=" ? before : row.expected;
    // Between the first and the last "*" stand the converted numbers or bytes (their values are
    // the renderings' concern).
    const size_t first = expected.find('*'), last = expected.rfind('*');
    if (first == std::string::npos) {
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after.substr(0, first), expected.substr(0, first)) << after;
      const std::string tail = expected.substr(last + 1);
      EXPECT_TRUE(after.size() >= tail.size() && after.compare(after.size() - tail.size(), tail.size(), tail) == 0)
          << after << " expected " << expected;
    }
    // A second conversion of the same array does nothing.
    ConvertColorSpace(doc, space);
    EXPECT_EQ(Text(space), after);
  }
  EXPECT_THROW(ConvertColorSpace(doc, Parse("[/Separation/Spot]")), ZARVOL_RETURN_CODE);
}

TEST_F(ColorValues, CmykIndexedPaletteHasFourBytesPerEntry) {
  Target(true);
  PDFOBJ space = Parse("[/Indexed/DeviceGray 3<0055AAFF>]");
  ConvertColorSpace(doc, space);
  PDFOBJ lookup = space.GetAt(3);
  ASSERT_EQ(lookup.type, OBJ_STRING);
  EXPECT_EQ(lookup.u.string->length, 16);
}

TEST_F(ColorValues, Functions) {
  Target(false);
  ImageState(doc).imageColor.SetSpace(NameObject(Atom(N_DeviceRGB)));
  // Type 4 from RGB: the luminance formula before the closing brace; /Range [0 1].
  PDFOBJ calculator = Stream("<</FunctionType 4/Domain[0 1]/Range[0 1 0 1 0 1]>>", "{dup dup}\n");
  ASSERT_TRUE(FunctionConvertible(doc, calculator));
  ConvertFunction(doc, calculator);
  const std::string code = Data(calculator);
  EXPECT_EQ(code.substr(0, 8), "{dup dup");
  ASSERT_GT(code.size(), 15u);
  EXPECT_EQ(code.substr(code.size() - 15), "0.45454545 exp}");
  EXPECT_EQ(Text(calculator.DictGet(Atom(N_Range))), "[0 1]");

  // Type 0 with 256 samples of 3 outputs: 256 one-byte samples, /Decode [0 1].
  std::string samples;
  for (int i = 0; i < 256; ++i) samples += std::string{char(i), char(i), char(i)};
  PDFOBJ sampled = Stream("<</FunctionType 0/Domain[0 1]/Range[0 1 0 1 0 1]/Size[256]/BitsPerSample 8>>", samples);
  ASSERT_TRUE(FunctionConvertible(doc, sampled));
  ConvertFunction(doc, sampled);
  const std::string gray = Data(sampled);
  ASSERT_EQ(gray.size(), 256u);
  for (int i : {0, 255}) EXPECT_NEAR(uint8_t(gray[size_t(i)]), i, 1) << "neutral samples stay";
  EXPECT_EQ(Text(sampled.DictGet(Atom(N_Decode))), "[0 1]");

  // Type 2: one-element /C0 and /C1.
  PDFOBJ exponential = Parse("<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1/Range[0 1 0 1 0 1]>>");
  ConvertFunction(doc, exponential);
  EXPECT_EQ(exponential.DictGet(Atom(N_C0)).Count(), 1);
  EXPECT_EQ(exponential.DictGet(Atom(N_C1)).Count(), 1);
  EXPECT_EQ(Text(exponential.DictGet(Atom(N_Range))), "[0 1]");

  // Not convertible: a /Range that is not the alternate's, an unknown type, a stitching
  // function that contains itself (bounded), no transform.
  EXPECT_FALSE(FunctionConvertible(doc, Stream("<</FunctionType 4/Domain[0 1]/Range[0 1]>>", "{}")));
  EXPECT_FALSE(FunctionConvertible(doc, Parse("<</FunctionType 1>>")));
  PDFOBJ stitching = Parse("<</FunctionType 3/Domain[0 1]/Bounds[]/Encode[0 1]>>");
  PDFOBJ parts;
  parts.InitArray(1);
  parts.SetAt(0, stitching);
  stitching.DictPut(Atom(N_Functions), parts);
  EXPECT_FALSE(FunctionConvertible(doc, stitching));
  stitching.DictRemove(Atom(N_Functions));  // the cycle is broken before the values are freed
  ImageState(doc).imageColor.SetSpace(NameObject(Atom(N_DeviceGray)));
  EXPECT_FALSE(FunctionConvertible(doc, calculator));
}

TEST_F(ColorValues, MeshesAndFunctionShadings) {
  Target(false);
  // A free-form mesh of 8-bit flags, 16-bit coordinates and three 8-bit components: 6 bytes a
  // vertex instead of 8; /Decode keeps its first four numbers and ends with 0 1.
  const std::string vertex = std::string("\x00\x10\x00\x20\x00\xFF\x00\x00", 8);
  PDFOBJ mesh = Stream(
      "<</ShadingType 4/ColorSpace/DeviceRGB/BitsPerCoordinate 16/BitsPerComponent 8/BitsPerFlag 8"
      "/Decode[0 100 0 100 0 1 0 1 0 1]/Background[1 0 0]>>",
      vertex + vertex + vertex + std::string("\x00\x01", 2));
  ConvertShading(doc, mesh);
  const std::string data = Data(mesh);
  ASSERT_EQ(data.size(), 18u) << "three vertices; the cut fourth dropped";
  EXPECT_EQ(data.substr(0, 5), vertex.substr(0, 5));
  EXPECT_EQ(Text(mesh.DictGet(Atom(N_Decode))), "[0 100 0 100 0 1]");
  EXPECT_EQ(mesh.DictGet(PDFNAME::Intern("Background")).Count(), 1);
  EXPECT_EQ(mesh.DictGet(Atom(N_ColorSpace)).type, OBJ_REF);

  // A lattice of 12-bit coordinates and 8-bit RGB (48 bits a vertex) stops at its last whole vertex.
  PDFOBJ lattice = Stream(
      "<</ShadingType 5/ColorSpace/DeviceRGB/BitsPerCoordinate 12/BitsPerComponent 8/VerticesPerRow 2"
      "/Decode[0 1 0 1 0 1 0 1 0 1]>>",
      std::string(6 * 4 + 3, '\x40'));
  ConvertShading(doc, lattice);
  EXPECT_EQ(Data(lattice).size(), 4u * 4) << "four vertices of 3 + 1 bytes";

  // Missing /Decode: UNDEFINED.
  EXPECT_THROW(ConvertShading(doc, Stream("<</ShadingType 4/ColorSpace/DeviceRGB/BitsPerCoordinate 16"
                                          "/BitsPerComponent 8/BitsPerFlag 8>>", vertex)),
               ZARVOL_RETURN_CODE);

  // A function array stays; so does a shading already in the gray target.
  PDFOBJ axial = Parse("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]/Function["
                       "<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>> <</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>"
                       "<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>]>>");
  const std::string before = Text(axial);
  ConvertShading(doc, axial);
  EXPECT_EQ(Text(axial), before);
  PDFOBJ gray = Parse("<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 1 0]/Function"
                      "<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>>>");
  const std::string grayBefore = Text(gray);
  ConvertShading(doc, gray);
  EXPECT_EQ(Text(gray), grayBefore);
}

TEST_F(ColorValues, InlineImagesThatStay) {
  // Each: the dictionary, the data; nothing is written and the content is read as far as the
  // image's size says (INT64_MAX: to its end), "EI" included only when the data is short.
  struct ROW {
    const char* dictionary;
    std::string data;
    int64_t consumed;
  };
  const ROW rows[] = {
      {"<</Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8>>", "abcd", 4},
      {"<</Width 2/Height 2/ImageMask true>>", "ab", 2},
      {"<</Width 100000/Height 100000/ColorSpace/RGB/BitsPerComponent 8>>", std::string(20, 'x'), INT64_MAX},
      {"<</Width 4/Height 4/ColorSpace/DeviceRGB/BitsPerComponent 8>>", std::string(20, 'x'), INT64_MAX},
      {"<</Width 4/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8/Length 5>>", std::string(12, 'x'), 5},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.dictionary);
    PDFOBJ dict = Parse(row.dictionary);
    std::string bytes = row.data + "\nEI";
    MEMSTREAM content(reinterpret_cast<uint8_t*>(&bytes[0]), int64_t(bytes.size()));
    PDFOSTREAM out;
    EXPECT_FALSE(ConvertInlineImage(doc, dict, &content, &out));
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(content.Tell(), std::min<int64_t>(row.consumed, int64_t(bytes.size())));
  }
  // A CMYK image in CMYK mode stays.
  Target(true);
  PDFOBJ cmyk = Parse("<</Width 8/Height 8/ColorSpace/CMYK/BitsPerComponent 2>>");
  std::string bytes(16, '\x1B');
  MEMSTREAM content(reinterpret_cast<uint8_t*>(&bytes[0]), int64_t(bytes.size()));
  PDFOSTREAM out;
  EXPECT_FALSE(ConvertInlineImage(doc, cmyk, &content, &out));
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace
