#include "fonts/cid_conversion.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "fonts/codemap.h"
#include "fonts/content_interpreter.h"
#include "fonts/font_fixtures.h"
#include "fonts/font_state.h"

using namespace fontfixtures;
using testsupport::ShellQuote;

namespace {

void Use(GROWARRAY<uint8_t>& bits, int code) { bits.At(code >> 3) |= static_cast<uint8_t>(1u << (code & 7)); }

std::string Hex(const uint8_t* bytes, int64_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int64_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Decoded(const PDFOBJ& stream) {
  FILTER* input = OpenStream(1, stream);
  std::string bytes;
  for (int c; (c = input->GetByte()) >= 0;) bytes += static_cast<char>(c);
  CloseAndDeleteFilter(&input);
  return bytes;
}

std::string NameOf(const PDFOBJ& value) {
  PDFOBJ name = value;
  name.Deref();
  return name.type == OBJ_NAME ? name.u.atom->text : "-";
}

}  // namespace

// Each used code (either bit set) to the next CID in code order; the map data holds CID 0 and
// then each CID's glyph, a negative glyph written as 0. Without a record every code is used.
TEST(CidConversion, ConversionCMapOfTheUsedCodes) {
  struct Case {
    const char* name;
    std::vector<int> usedCids;
    std::vector<int> usedCodes;  // by ToUnicode key
    bool record;
    std::string data;       // hex, or its length in bytes when it starts with '#'
    std::vector<int> cids;  // CIDs of the codes 65, 66, 67
  } cases[] = {
      {"two codes", {65, 66}, {}, true, "000000240025", {1, 2, -1}},
      {"ToUnicode key only", {66}, {65}, true, "000000240025", {1, 2, -1}},
      {"glyph missing", {67}, {}, true, "00000000", {-1, -1, 1}},
      {"no record", {}, {}, false, "#514", {66, 67, 68}},
  };
  int32_t codeToGlyph[256];
  for (int code = 0; code < 256; ++code) codeToGlyph[code] = code - 29;
  codeToGlyph[67] = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FONTREC record;
    for (int code : c.usedCids) Use(record.usedCids, code);
    for (int code : c.usedCodes) Use(record.usedCodes, code);
    PDFOSTREAM data;
    std::unique_ptr<CMAP> cmap(BuildConversionCMap(c.record ? &record : nullptr, codeToGlyph, &data));
    if (c.data[0] == '#')
      EXPECT_EQ(data.Size(), std::stoi(c.data.substr(1)));
    else
      EXPECT_EQ(Hex(data.Data(), data.Size()), c.data);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cmap->codeMap.Get(65 + i), c.cids[i]) << 65 + i;
    EXPECT_EQ(cmap->rangeCount, 1);
    EXPECT_EQ(cmap->maxCodeLength, 1);
  }
}

// A mutool DejaVuSans page showing "AB", edited per case, walked and converted: the font object
// becomes a Type0 font (references keep reaching it), or stays as it was.
TEST(CidConversion, ConvertedFontKeepsItsObject) {
  ZARVOL_REQUIRE_TOOL("mutool");
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("page.txt"),
                             "%%MediaBox 0 0 200 100\n%%Font F1 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
                             "BT /F1 24 Tf 20 40 Td (AB) Tj ET\n");
  ASSERT_EQ(testsupport::Run("mutool create -o " + ShellQuote(dir.File("ab.pdf")) + " " + ShellQuote(dir.File("page.txt"))).status, 0);
  struct Case {
    const char* name;
    const char* edit;       // pikepdf statement over f and d
    bool converted;
    const char* toUnicode;  // "UCMap", "kept" or "none"
  } cases[] = {
      {"nonsymbolic", "pass", true, "UCMap"},
      {"symbolic without encoding: post names", "d.Flags = 4\ndel f['/Encoding']", true, "UCMap"},
      {"own ToUnicode", "f.ToUnicode = pdf.make_stream(b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                        "/CMapName /T def /CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
                        "<41> <0058> <42> <0059> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end')",
       true, "kept"},
      // Viewers read the text of a simple font whose map gives no code through its encoding.
      {"empty ToUnicode", "f.ToUnicode = pdf.make_stream(b'')", true, "UCMap"},
      {"no descriptor", "del f['/FontDescriptor']", false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("edited.pdf");
    EditFirstFont(dir.File("ab.pdf"), c.edit, path);
    DOCOWNER opened;
    opened.doc = Open(path);
    ASSERT_NE(opened.doc, nullptr);
    PDFDOC* doc = opened.doc;
    doc->options.subsetFonts = 1;
    PDFOBJ fonts = doc->GetPage(0).DictGet(Atom(N_Resources)).DictGet(Atom(N_Font));
    fonts.Deref();
    const PDFOBJ reference = fonts.GetAt(0);
    ASSERT_EQ(reference.type, OBJ_REF);
    PDFOBJ before = reference;
    before.Deref();
    PDFOBJ oldToUnicode = before.DictGet(Atom(N_ToUnicode));
    InterpretPageContents(doc, 0);
    ConvertFontsToCID(doc);
    PDFOBJ font = reference;
    font.Deref();
    EXPECT_EQ(NameOf(font.DictGet(Atom(N_Subtype))), c.converted ? "Type0" : "TrueType");
    if (!c.converted) continue;
    PDFOBJ descendant = font.DictGet(Atom(N_DescendantFonts)).GetAt(0);
    descendant.Deref();
    EXPECT_EQ(NameOf(descendant.DictGet(Atom(N_Subtype))), "CIDFontType2");
    PDFOBJ info = descendant.DictGet(Atom(N_CIDSystemInfo));
    info.Deref();
    PDFOBJ registry = info.DictGet(Atom(N_Registry));
    registry.Deref();
    EXPECT_EQ(std::string(registry.u.string->bytes), "Morvel");
    // Glyphs of A and B in DejaVuSans are 36 and 37.
    EXPECT_EQ(Decoded(descendant.DictGet(Atom(N_CIDToGIDMap))), std::string("\0\0\0\x24\0\x25", 6));
    PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
    encoding.Deref();
    EXPECT_EQ(NameOf(encoding.DictGet(Atom(N_CMapName))), "CID-DejaVuSans");
    const std::string cmap = Decoded(font.DictGet(Atom(N_Encoding)));
    EXPECT_NE(cmap.find("<41><42> 1"), std::string::npos) << cmap;
    PDFOBJ widths = descendant.DictGet(Atom(N_W));
    widths.Deref();
    ASSERT_EQ(widths.type, OBJ_ARRAY);
    EXPECT_EQ(widths.GetAt(0).GetIntOr(-1), 1);
    PDFOBJ toUnicode = font.DictGet(Atom(N_ToUnicode));
    const std::string expected = c.toUnicode;
    if (expected == "kept") {
      EXPECT_TRUE(PDFOBJ::Equals(toUnicode, oldToUnicode));
    } else if (expected == "UCMap") {
      const std::string map = Decoded(toUnicode);
      EXPECT_NE(map.find("<41><42><0041>"), std::string::npos) << map;
    }
    // A second pass finds the font converted and leaves it.
    ConvertFontsToCID(doc);
    PDFOBJ again = reference;
    again.Deref();
    EXPECT_EQ(again.u.dict, font.u.dict);
  }
}
