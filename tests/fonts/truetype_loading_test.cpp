/*
 * Loads TrueType programs from PDF font dictionaries and compares glyph widths, CID sets and
 * encoding decisions with what fontTools and qpdf say about the same bytes. The fonts come from
 * mutool, Ghostscript, the corpus, or dictionaries built in memory by FontDict and MemoryStream.
 * In most tests LoadProgram opens the FontFile2 stream and runs TTSTREAM::Load, which fills a
 * FONTREC; side effects are then read from the document, such as a /CIDSet in the descriptor or an
 * entry in the list of CID conversions. Helpers that extract streams with qpdf need the object
 * number, so they work on indirect entries.
 */
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter_decode.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/api_return_codes.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"
#include "fonts/truetype_reader.h"
#include "fonts/truetype_test_support.h"

using namespace truetypetest;
using testsupport::ShellQuote;

namespace {

// Interned, so that the name can be matched against the engine's own PDFNAME pointers.
PDFOBJ Name(const char* text) {
  PDFOBJ value;
  value.InitName(PDFNAME::Intern(text));
  return value;
}
PDFOBJ Int(int64_t number) {
  PDFOBJ value;
  value.SetInt(number);
  return value;
}

// Deletes its document at the end of the scope and empties the operand stack, which is global and
// would carry leftovers into the next test. It must not be copied, because both copies would
// delete the same document.
struct DOCOWNER {
  PDFDOC* doc = nullptr;
  ~DOCOWNER() {
    delete doc;
    OPSTACK::Clear();
  }
};

// Returns null when the file cannot be opened, and the callers assert on that before they use the
// document.
PDFDOC* Open(const std::string& path) {
  FILTER* input = FILTER::OpenRead(path.c_str());
  if (!input) return nullptr;
  return PDFDOC::OpenFile(input, nullptr, 0xDF);
}

// The first font of page 1 with the subtype (a Type0 font's descendant for CIDFontType2).
PDFOBJ PageFont(PDFDOC* doc, PDFNAME* subtype) {
  PDFOBJ fonts = doc->GetPage(0).DictGet(Atom(N_Resources)).DictGet(Atom(N_Font));
  fonts.Deref();
  for (int i = 0; i < fonts.Count(); ++i) {
    PDFOBJ font = fonts.GetAt(i);
    font.Deref();
    // Resources may list entries that do not resolve to a dictionary; they are passed over.
    if (font.type != OBJ_DICT) continue;
    PDFOBJ descendants = font.DictGet(Atom(N_DescendantFonts));
    // For a composite font the search steps down to the first descendant and tests that one's
    // /Subtype. A caller therefore asks for CIDFontType2 and gets the dictionary that holds the
    // descriptor, not the Type0 font around it.
    if (descendants.ResolvedType() == OBJ_ARRAY) {
      font = descendants.GetAt(0);
      font.Deref();
    }
    if (PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), subtype)) return font;
  }
  // Nothing matched: the default value is not a dictionary, which the callers check through its
  // type.
  return PDFOBJ();
}

// Loads the font's FontFile2 into the record.
void LoadProgram(PDFDOC* doc, const PDFOBJ& font, FONTREC* record, PDFNAME* buildKey, PDFNAME* compareKey,
                 uint8_t strict, TTSTREAM* program = nullptr) {
  PDFOBJ file = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_FontFile2));
  // Load can throw INVALIDFONT. The explicit close at the end is then skipped, and the filter is
  // left to this owner object.
  FILTEROWNER source;
  source.filter = OpenStream(1, file);
  // Used when the caller does not need the reader. A caller that passes its own can ask it for
  // glyphCount or GlyphWidth after the load.
  TTSTREAM own;
  (program ? program : &own)->Load(source.filter, record, doc, buildKey, compareKey, strict, font);
  CloseAndDeleteFilter(&source.filter);
}

// The object number a dictionary entry refers to, 0 when it is direct.
int ObjectNumberOf(const PDFOBJ& dict, PDFNAME* key) {
  // The entry is looked at as stored, without Deref, because resolving it would lose the reference
  // and with it the number.
  PDFOBJ entry = dict.DictGet(key);
  return entry.type == OBJ_REF ? entry.u.ref.number : 0;
}

// qpdf's decoded data of an object into a file.
void ExtractStream(const std::string& pdf, int object, const std::string& out) {
  // Standard output goes to the file and error output is dropped, so qpdf's warnings cannot mix
  // with the stream's bytes.
  testsupport::CommandResult result =
      testsupport::Run("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data " + ShellQuote(pdf) +
                       " 2>/dev/null > " + ShellQuote(out));
  ASSERT_TRUE(result.status == 0 || result.status == 3) << result.output;  // 3: warnings about the file
}

// The bit set of a /CIDSet's decoded bytes (most significant bit first).
std::set<int> CidSetBits(const std::vector<uint8_t>& bytes) {
  // Bit 0x80 of byte 0 is CID 0. The bytes A0 40 give CIDs 0 and 2 from the first byte and 8 + 1 =
  // 9 from the second.
  std::set<int> cids;
  for (size_t i = 0; i < bytes.size(); ++i)
    for (int bit = 0; bit < 8; ++bit)
      if (bytes[i] & (0x80 >> bit)) cids.insert(static_cast<int>(8 * i) + bit);
  return cids;
}

std::vector<uint8_t> StreamBytes(const PDFOBJ& stream) {
  FILTEROWNER input;
  input.filter = OpenStream(1, stream);
  std::vector<uint8_t> bytes;
  // GetByte returns a negative value at the end of the data, so byte has to be an int: 0xFF is a
  // valid byte and must not end the loop.
  for (int byte; (byte = input.filter->GetByte()) >= 0;) bytes.push_back(static_cast<uint8_t>(byte));
  CloseAndDeleteFilter(&input.filter);
  return bytes;
}

// A stream value holding the bytes in memory.
PDFOBJ MemoryStream(const std::vector<uint8_t>& bytes) {
  // FlateCompressStream joins the data to the dictionary and so turns it into a stream value. The
  // data object is handed over there and not deleted here.
  PDFOBJ dict;
  dict.InitDict(2);
  auto* data = new PDFOSTREAM;
  // An empty vector may have a null data pointer, so Write is skipped for it and the stream stays
  // empty.
  if (!bytes.empty()) data->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  FlateCompressStream(dict, data, 0);
  return dict;
}

// A font dictionary of the subtype with a FontDescriptor of the flags and a FontFile2 of the program.
PDFOBJ FontDict(const char* subtype, int flags, const std::vector<uint8_t>& program) {
  // Holds just what the loader needs as a start. Tests add /Encoding, /BaseFont or /CIDToGIDMap
  // afterwards, and the program is a direct entry without an object number.
  PDFOBJ descriptor;
  descriptor.InitDict(3);
  descriptor.DictPut(Atom(N_Flags), Int(flags));
  descriptor.DictPut(Atom(N_FontFile2), MemoryStream(program));
  PDFOBJ font;
  font.InitDict(4);
  font.DictPut(Atom(N_Subtype), Name(subtype));
  font.DictPut(Atom(N_FontDescriptor), descriptor);
  return font;
}

}  // namespace

// The widths of a simple DejaVuSans font made by mutool equal fontTools' advances through the
// WinAnsi codes; queued for CID conversion only with SubsetFonts, and once.
TEST(TrueTypeLoading, MutoolSimpleFontWidths) {
  ZARVOL_REQUIRE_TOOL("mutool");
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("page.txt"), std::string("%%MediaBox 0 0 300 200\n%%Font F1 ") + kDejaVuSans +
                                                       "\nBT /F1 12 Tf 20 100 Td (Hello) Tj ET\n");
  testsupport::CommandResult made =
      testsupport::Run("mutool create -o " + ShellQuote(dir.File("simple.pdf")) + " " + ShellQuote(dir.File("page.txt")));
  ASSERT_EQ(made.status, 0) << made.output;
  DOCOWNER owner;
  owner.doc = Open(dir.File("simple.pdf"));
  ASSERT_NE(owner.doc, nullptr);
  PDFOBJ font = PageFont(owner.doc, Atom(N_TrueType));
  ASSERT_EQ(font.type, OBJ_DICT);
  // The reference widths are read from the program embedded in the PDF, not from the installed
  // font, so both sides look at the same bytes.
  ExtractStream(dir.File("simple.pdf"), ObjectNumberOf(font.DictGet(Atom(N_FontDescriptor)), Atom(N_FontFile2)),
                dir.File("font.ttf"));

  FONTREC record;
  LoadProgram(owner.doc, font, &record, nullptr, nullptr, 0);
  std::map<int, int> expected;
  for (const std::string& line : Oracle("simplewidths " + ShellQuote(dir.File("font.ttf")))) {
    int code, width;
    std::istringstream(line) >> code >> width;
    expected[code] = width;
  }
  // Makes sure that the script listed a full set of codes, since an empty list would pass the
  // loop.
  ASSERT_GT(expected.size(), 200u);
  for (const auto& [code, width] : expected) {
    if (code < 32) continue;  // the Windows array gives control codes glyph 0
    EXPECT_EQ(record.widths.Get(code), width) << "code " << code;
  }
  // The load above ran with subsetFonts at its default, and nothing may have been queued.
  EXPECT_TRUE(FontState(owner.doc).cidConversions.entries.empty());

  // The same font is loaded twice with the option on. The list must end with one entry, so the
  // second load has to recognise the font as already queued.
  owner.doc->options.subsetFonts = 1;
  for (int load = 0; load < 2; ++load) {
    FONTREC again;
    LoadProgram(owner.doc, font, &again, nullptr, nullptr, 0);
  }
  EXPECT_EQ(FontState(owner.doc).cidConversions.entries.size(), 1u);
}

// A Ghostscript CID TrueType subset: widths per CID through the CIDToGIDMap equal fontTools';
// the written /CIDSet lists CID 0 and every CID whose glyph is not 0 and exists, as qpdf reads it.
TEST(TrueTypeLoading, GhostscriptCidSubsetWidthsAndCidSet) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("qpdf");
  TRUETYPE_REQUIRE_FONTTOOLS();
  testsupport::TempDir dir;
  const std::string source = testsupport::CorpusDir() + "/pdfjs/arial_unicode_ab_cidfont.pdf";
  ASSERT_TRUE(testsupport::FileExists(source)) << source;
  const std::string pdf = dir.File("gs.pdf");
  testsupport::CommandResult made =
      testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + ShellQuote(pdf) + " " + ShellQuote(source));
  ASSERT_EQ(made.status, 0) << made.output;

  DOCOWNER owner;
  owner.doc = Open(pdf);
  ASSERT_NE(owner.doc, nullptr);
  PDFOBJ font = PageFont(owner.doc, Atom(N_CIDFontType2));
  ASSERT_EQ(font.type, OBJ_DICT);
  // The test is about a map stored as a stream. With the name /Identity there would be nothing to
  // extract below.
  ASSERT_TRUE(font.DictGet(Atom(N_CIDToGIDMap)).IsStream());
  ExtractStream(pdf, ObjectNumberOf(font.DictGet(Atom(N_FontDescriptor)), Atom(N_FontFile2)), dir.File("font.ttf"));
  ExtractStream(pdf, ObjectNumberOf(font, Atom(N_CIDToGIDMap)), dir.File("map.bin"));

  FONTREC record;
  owner.doc->profile.pdfA23 = 1;  // a CIDSETREC is made, its existing set all present
  LoadProgram(owner.doc, font, &record, Atom(N_CIDSet), nullptr, 0);
  // CID 0 is put in by hand because its glyph is 0, and the loop leaves out CIDs with glyph 0.
  std::set<int> expectedSet = {0};
  int listed = 0;
  int highest = -1;
  for (const std::string& line : Oracle("cidwidths " + ShellQuote(dir.File("font.ttf")) + " " + ShellQuote(dir.File("map.bin")))) {
    int cid, glyph, width;
    std::istringstream(line) >> cid >> glyph >> width;
    EXPECT_EQ(record.widths.Get(cid), width) << "cid " << cid;
    ASSERT_NE(record.cidSet, nullptr);
    EXPECT_EQ(record.cidSet->cidToGid.Get(cid), glyph);
    if (glyph != 0) expectedSet.insert(cid);
    // Takes the CID of the last line as the highest, which relies on the script listing CIDs in
    // rising order.
    highest = cid;
    ++listed;
  }
  ASSERT_GT(listed, 1);
  std::cout << listed << " map entries inside the program, " << expectedSet.size() << " in the CIDSet\n";
  // A second reader over the extracted file, used for its glyph count.
  TTSTREAM subset;
  Fill(subset, testsupport::ReadFileBytes(dir.File("font.ttf")));
  subset.ReadTables();
  // The count covers both the glyphs and the CIDs of the map, whichever reaches further. A map
  // ending at CID 99 over 40 glyphs would give 100.
  EXPECT_EQ(record.cidSet->cidCount, std::max(subset.glyphCount, highest + 1));
  // 65,536 CIDs at one bit each take 8192 bytes, so this is the last byte, for CIDs 65528 to
  // 65535.
  EXPECT_EQ(record.cidSet->existingSet.ptr[8191], 0xFF);

  PDFOBJ written = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet));
  ASSERT_TRUE(written.IsStream());
  // The load has stored the new set in the font's own descriptor, and it is read back from there.
  EXPECT_EQ(CidSetBits(StreamBytes(written)), expectedSet);

  // The saved file as qpdf reads it.
  const std::string saved = dir.File("saved.pdf");
  // Writing the document and opening it again shows that the new stream survives as an object of
  // the file, and not just in memory.
  FILTER* out = FILTER::OpenWrite(saved.c_str());
  ASSERT_NE(out, nullptr);
  owner.doc->WriteDocument(out);
  testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(saved));
  EXPECT_EQ(check.status, 0) << check.output;
  DOCOWNER reread;
  reread.doc = Open(saved);
  ASSERT_NE(reread.doc, nullptr);
  PDFOBJ savedFont = PageFont(reread.doc, Atom(N_CIDFontType2));
  int cidSetObject = ObjectNumberOf(savedFont.DictGet(Atom(N_FontDescriptor)), Atom(N_CIDSet));
  // The set must be an indirect object in the saved file, because qpdf is asked for it by number.
  ASSERT_GT(cidSetObject, 0);
  ExtractStream(saved, cidSetObject, dir.File("cidset.bin"));
  EXPECT_EQ(CidSetBits(testsupport::ReadFileBytes(dir.File("cidset.bin"))), expectedSet);

  // With /Identity every glyph of the program is listed, CID 0 included.
  PDFOBJ identity = font;
  // Kept for last because this load replaces the /CIDSet in the descriptor that both handles
  // reach, the one the checks above have read.
  identity.DictPut(Atom(N_CIDToGIDMap), Name("Identity"));
  FONTREC identityRecord;
  TTSTREAM program;
  LoadProgram(owner.doc, identity, &identityRecord, Atom(N_CIDSet), Atom(N_CIDSet), 0, &program);
  std::set<int> all;
  for (int g = 0; g < program.glyphCount; ++g) all.insert(g);
  EXPECT_EQ(CidSetBits(StreamBytes(font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet)))), all);
  ASSERT_NE(identityRecord.cidSet, nullptr);
  EXPECT_EQ(identityRecord.cidSet->cidToGid.storage.ptr, nullptr);  // identity
  double advance = 0;
  // With the identity mapping CID and glyph are the same number, so the width of the last CID must
  // be that of the last glyph.
  EXPECT_EQ(identityRecord.widths.Get(program.glyphCount - 1), program.GlyphWidth(program.glyphCount - 1, &advance));
}

// CIDToGIDMap streams: read to 65,536 entries at most, glyphs past the program skipped, an odd
// last byte ends the map.
TEST(TrueTypeLoading, CidToGidMapBounds) {
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  const std::vector<uint8_t> dejavu = testsupport::ReadFileBytes(kDejaVuSans);
  PDFDOC doc;
  struct Row {
    const char* name;
    size_t entries;
    bool oddByte;
    int highestWidthCid;  // the last CID given a width
  };
  // Two entries and the odd byte make 5 bytes, of which the last cannot form an entry. 200,000
  // entries are more than two-byte CIDs can address, so reading has to stop after CID 65535.
  const std::vector<Row> rows = {
      {"odd last byte", 2, true, 1},
      {"beyond 65536 entries", 200000, false, 65535},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> map;
    for (size_t cid = 0; cid < row.entries; ++cid) {
      // Every seventh CID names a glyph past the program.
      uint32_t glyph = cid % 7 == 3 ? 60000 : static_cast<uint32_t>(cid % 6000);
      // Map entries are two bytes, high byte first. CID 65535 leaves 1 when divided by 7, so it
      // gets glyph 65535 % 6000 = 5535, which the program has, and its width can be checked below.
      map.push_back(static_cast<uint8_t>(glyph >> 8));
      map.push_back(static_cast<uint8_t>(glyph));
    }
    if (row.oddByte) map.push_back(0);
    PDFOBJ font = FontDict("CIDFontType2", 4, dejavu);
    font.DictPut(Atom(N_CIDToGIDMap), MemoryStream(map));
    FONTREC record;
    // Here the compare key is given without a build key, and the record must still receive a
    // CIDSETREC.
    LoadProgram(&doc, font, &record, nullptr, Atom(N_CIDSet), 0);
    ASSERT_NE(record.cidSet, nullptr);
    EXPECT_NE(record.widths.Get(row.highestWidthCid), kNoGlyphWidth);
    // In the short row CID 3 lies past the end of the map, and in the long row it names glyph
    // 60000. Neither may produce a width.
    EXPECT_EQ(record.widths.Get(3), kNoGlyphWidth);  // glyph 60000 does not exist
    // The CID count starts at the glyph count and grows with the CIDs read.
    EXPECT_EQ(record.cidSet->cidCount, std::max(6253, row.highestWidthCid + 1));
  }
}

// The code-to-glyph array and the CID-conversion decision of simple fonts.
TEST(TrueTypeLoading, SimpleEncodingRows) {
  TRUETYPE_REQUIRE_FONTTOOLS();
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  testsupport::TempDir dir;
  std::map<std::string, std::vector<uint8_t>> programs;
  programs["dejavu"] = testsupport::ReadFileBytes(kDejaVuSans);
  // The script writes copies of DejaVuSans that keep just the listed cmap records, which gives
  // symbolic fonts with a known set of subtables.
  for (const char* records : {"3.0", "1.0,3.0"}) {
    std::string path = dir.File(std::string(records) + ".ttf");
    Oracle("cmaps " + std::string(kDejaVuSans) + " " + path + " " + records);
    programs[records] = testsupport::ReadFileBytes(path);
  }
  TTSTREAM reference;
  Fill(reference, programs["dejavu"]);
  reference.ReadTables();
  // The width of B is the reference for rows whose /Differences put /B at code 65. If the entry
  // were ignored, code 65 would have the width of A.
  const int glyphB = reference.LookupCmap(3, 1, 'B');
  double advance;
  const int widthB = reference.GlyphWidth(glyphB, &advance);

  // result is what LoadSimpleEncoding returns, and records is the number of cmap records the
  // reader has afterwards. That number can fall: the font with (1,0) and (3,0) goes from two to
  // one when strict is 0 and keeps both when it is 1.
  struct Row {
    const char* name;
    const char* program;
    int flags;
    // A name, "dict" (BaseEncoding WinAnsi), "diff" (with Differences [65 /B]), "diffsymbol" (the
    // same for /BaseFont /Symbol)
    const char* encoding;
    uint8_t strict;
    uint8_t pdfA;
    int result;
    int records;
    bool queued;
    const char* encodingAfter;  // name of /Encoding after the load, or null when unchanged
  };
  // In these rows a result other than 0 goes together with the font being queued for CID
  // conversion.
  const std::vector<Row> rows = {
      // DejaVuSans has five cmap records: (0,3), (0,4), (1,0), (3,1), (3,10).
      {"WinAnsi, (3,1)", "dejavu", 32, "WinAnsiEncoding", 0, 0, 0, 5, false, nullptr},
      {"WinAnsi base dictionary, strict", "dejavu", 32, "dict", 1, 1, 0, 5, false, "WinAnsiEncoding"},
      {"Differences, strict, PDF/A", "dejavu", 32, "diff", 1, 1, 1, 5, true, nullptr},
      {"Differences, not strict", "dejavu", 32, "diff", 0, 0, 0, 5, false, nullptr},
      {"Differences of the Symbol font", "dejavu", 32, "diffsymbol", 0, 1, 3, 5, true, nullptr},
      {"symbolic, one (3,0)", "3.0", 4, nullptr, 0, 1, 0, 1, false, nullptr},
      {"symbolic, (1,0) and (3,0)", "1.0,3.0", 4, nullptr, 0, 1, 0, 1, false, nullptr},
      {"symbolic, (1,0) and (3,0), strict", "1.0,3.0", 4, nullptr, 1, 1, 1, 2, true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document for each row, so the conversion list starts empty and queued describes this
    // row alone.
    PDFDOC doc;
    doc.profile.pdfA = row.pdfA;
    PDFOBJ font = FontDict("TrueType", row.flags, programs[row.program]);
    if (row.encoding && std::string(row.encoding) == "dict") {
      PDFOBJ encoding;
      encoding.InitDict(2);
      encoding.DictPut(Atom(N_BaseEncoding), Name("WinAnsiEncoding"));
      font.DictPut(Atom(N_Encoding), encoding);
    } else if (row.encoding && std::string(row.encoding).rfind("diff", 0) == 0) {
      // The branch tests for the prefix "diff", so "diffsymbol" comes here too and differs just in
      // its /BaseFont.
      if (std::string(row.encoding) == "diffsymbol") font.DictPut(Atom(N_BaseFont), Name("Symbol"));
      PDFOBJ encoding;
      encoding.InitDict(2);
      encoding.DictPut(Atom(N_BaseEncoding), Name("WinAnsiEncoding"));
      PDFOBJ differences;
      // The array reads [65 /B]: a starting code, then the name that replaces the base encoding's
      // glyph there.
      differences.InitArray(2);
      differences.SetAt(0, Int(65));
      differences.SetAt(1, Name("B"));
      encoding.DictPut(Atom(N_Differences), differences);
      font.DictPut(Atom(N_Encoding), encoding);
    } else if (row.encoding) {
      font.DictPut(Atom(N_Encoding), Name(row.encoding));
    }
    TTSTREAM program;
    Fill(program, programs[row.program]);
    // LoadSimpleEncoding works on tables that have been read, so ReadTables comes first. It is
    // called directly here to see its return value, which LoadProgram does not pass on.
    program.ReadTables();
    int32_t array[256];
    EXPECT_EQ(program.LoadSimpleEncoding(array, font, row.strict), row.result);
    EXPECT_EQ(program.cmapRecordCount, row.records);

    FONTREC record;
    // The same reader is used again for the complete load, which is the step that queues the
    // conversion.
    LoadProgram(&doc, font, &record, nullptr, nullptr, row.strict, &program);
    EXPECT_EQ(!FontState(&doc).cidConversions.entries.empty(), row.queued);
    if (row.encodingAfter) {
      // A dictionary that says no more than its base is replaced by the plain name during a strict
      // load.
      EXPECT_TRUE(PDFOBJ::IsName(font.DictGet(Atom(N_Encoding)), PDFNAME::Intern(row.encodingAfter)));
    }
    if (row.encoding && std::string(row.encoding) == "diff") {
      EXPECT_EQ(record.widths.Get(65), widthB);
    }
    if (row.flags == 4) {
      EXPECT_NE(record.widths.Get(0x41), kNoGlyphWidth);  // the F041 glyph
    }
  }
}

// unitsPerEm 0 and a program without head end the load with INVALIDFONT.
TEST(TrueTypeLoading, DamagedProgramsThrowInvalidFont) {
  TRUETYPE_REQUIRE_FONT(kDejaVuSans);
  std::vector<uint8_t> dejavu = testsupport::ReadFileBytes(kDejaVuSans);
  std::vector<uint8_t> noHead = dejavu;
  std::vector<uint8_t> noEm = dejavu;
  // An sfnt file has its table count in bytes 4 and 5, high byte first.
  int tables = dejavu[4] << 8 | dejavu[5];
  for (int i = 0; i < tables; ++i) {
    // The table directory starts at byte 12 with 16 bytes per record: tag, checksum, offset and
    // length, four bytes each. The offset is therefore at record + 8.
    size_t record = 12 + 16 * static_cast<size_t>(i);
    if (std::string(reinterpret_cast<const char*>(&dejavu[record]), 4) != "head") continue;
    // The tag becomes "xead", so the table cannot be found although its data is still in the file.
    noHead[record] = 'x';
    size_t head = size_t{dejavu[record + 8]} << 24 | size_t{dejavu[record + 9]} << 16 | size_t{dejavu[record + 10]} << 8 | dejavu[record + 11];
    // unitsPerEm is the two-byte field at offset 18 of head. Widths are scaled by it, so 0 would
    // mean a division by zero.
    noEm[head + 18] = noEm[head + 19] = 0;
  }
  for (const std::vector<uint8_t>* program : {&noHead, &noEm}) {
    PDFDOC doc;
    PDFOBJ font = FontDict("CIDFontType2", 4, *program);
    FONTREC record;
    // Stays 0 when nothing is thrown, which fails the comparison below, so a load that accepts the
    // damaged program is caught too.
    int code = 0;
    try {
      LoadProgram(&doc, font, &record, nullptr, nullptr, 0);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, INVALIDFONT);
  }
}

// Embedded TrueType programs of real PDFs: every font dictionary with a FontFile2 loads or ends
// in INVALIDFONT, and the widths of every glyph equal fontTools' wherever fontTools reads the
// program's metrics.
TEST(TrueTypeLoading, CorpusProgramsAgreeWithFontTools) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TRUETYPE_REQUIRE_FONTTOOLS();
  const std::vector<std::string> files = {
      "issue5244.pdf", "issue4934.pdf", "issue1171.pdf", "issue5202.pdf", "issue17929.pdf", "issue3025.pdf",
      "pdfjsbad1586.pdf", "bug903856.pdf", "issue6336.pdf", "openoffice.pdf", "issue15557.pdf",
      "issue13107_reduced.pdf", "arial_unicode_ab_cidfont.pdf", "issue6099.pdf", "issue4398.pdf", "issue21126.pdf",
      "issue7020.pdf", "issue2884_reduced.pdf", "issue7507.pdf", "bug946506.pdf", "issue12120_reduced.pdf",
      "bug1028735.pdf", "issue2948.pdf", "issue5044.pdf", "issue2537r.pdf", "issue13242.pdf"};
  testsupport::TempDir dir;
  // doc and font belong to an entry of docs, which is declared first and so outlives this list.
  // path is the extracted program and later the key to its reference widths.
  struct PROGRAM {
    std::string pdf;
    PDFDOC* doc;
    PDFOBJ font;  // the font dictionary, of that document
    std::string path;
  };
  // Held by pointer because a growing vector would copy the DOCOWNER objects themselves and delete
  // their documents.
  std::vector<std::unique_ptr<DOCOWNER>> docs;
  std::vector<PROGRAM> programs;
  for (const std::string& name : files) {
    const std::string pdf = testsupport::CorpusDir() + "/pdfjs/" + name;
    ASSERT_TRUE(testsupport::FileExists(pdf)) << pdf;
    docs.push_back(std::make_unique<DOCOWNER>());
    PDFDOC* doc = docs.back()->doc = Open(pdf);
    ASSERT_NE(doc, nullptr) << name;
    // Goes through every cross-reference entry instead of the pages, so fonts that no page uses
    // are found as well. An object listed in several sections is collected each time, under a new
    // file number.
    for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
      for (int32_t i = 0; i < section->count; ++i) {
        PDFOBJ value;
        value.SetRef(section->entries[i].objectNumber, static_cast<int32_t>(section->entries[i].generation), doc);
        try {
          value.Deref();
        } catch (ZARVOL_RETURN_CODE) {
          // An object that fails to parse may leave operands behind; they are cleared before the
          // next one is read.
          OPSTACK::Clear();
          continue;
        }
        if (value.type != OBJ_DICT || value.IsStream()) continue;
        int file = ObjectNumberOf(value.DictGet(Atom(N_FontDescriptor)), Atom(N_FontFile2));
        // 0 means that the program is not an indirect object, and qpdf could not extract it by
        // number.
        if (file <= 0) continue;
        PROGRAM program{name, doc, value, dir.File(std::to_string(programs.size()) + ".ttf")};
        ExtractStream(pdf, file, program.path);
        programs.push_back(program);
      }
    }
  }
  // Guards against a scan that finds almost nothing and so passes without testing much.
  ASSERT_GT(programs.size(), 20u);
  // All programs go to the script in one call, so Python starts once and not once per font.
  std::string arguments = "gidwidths";
  for (const PROGRAM& program : programs) arguments += " " + ShellQuote(program.path);
  std::vector<std::string> lines = Oracle(arguments);

  std::map<std::string, std::vector<int>> expected;  // widths of readable programs
  // A readable program takes two lines, "font path count" and then its widths, while an unreadable
  // one has just the first. The path is read as a single word, so it must not contain a space.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string key, path, count;
    in >> key >> path >> count;
    if (key != "font" || count == "unreadable") continue;
    // ++i uses up the widths line, so the outer loop does not take it for a header. When the
    // output ends early, an empty string leaves the list empty.
    std::istringstream widths(i + 1 < lines.size() ? lines[++i] : "");
    std::vector<int>& list = expected[path];
    for (int width; widths >> width;) list.push_back(width);
  }
  int loaded = 0, compared = 0, glyphs = 0;
  for (PROGRAM& program : programs) {
    SCOPED_TRACE(program.pdf + " " + program.path);
    PDFDOC* doc = program.doc;
    FONTREC record;
    // 0 stands for a load that ended normally. This first load uses the font dictionary as the
    // file has it and checks just how it ends.
    int code = 0;
    try {
      LoadProgram(doc, program.font, &record, nullptr, nullptr, 0);
    } catch (ZARVOL_RETURN_CODE thrown) {
      code = thrown;
      OPSTACK::Clear();
    }
    EXPECT_TRUE(code == 0 || code == INVALIDFONT) << code;
    if (code == 0) ++loaded;
    auto found = expected.find(program.path);
    // fontTools could not read these metrics, so there is nothing to compare with.
    if (found == expected.end()) continue;
    // Every glyph through an identity CIDFontType2 over the same descriptor.
    PDFOBJ identity;
    // There is no /CIDToGIDMap, so CIDs equal glyph numbers and the record covers every glyph. The
    // font's own dictionary would reach just the glyphs that its encoding or map names.
    identity.InitDict(3);
    identity.DictPut(Atom(N_Subtype), Name("CIDFontType2"));
    identity.DictPut(Atom(N_FontDescriptor), program.font.DictGet(Atom(N_FontDescriptor)));
    FONTREC widths;
    TTSTREAM reader;
    try {
      LoadProgram(doc, identity, &widths, nullptr, nullptr, 0, &reader);
    } catch (ZARVOL_RETURN_CODE thrown) {
      // Here even INVALIDFONT is a failure, because fontTools has shown that the metrics can be
      // read.
      ADD_FAILURE() << "fontTools reads the metrics, the load ends with " << thrown;
      continue;
    }
    // Has to hold before the loop, which uses the glyph number as an index into the reference
    // widths.
    ASSERT_EQ(reader.glyphCount, static_cast<int>(found->second.size()));
    // Every difference is counted, but just the first three are printed, so one bad program does
    // not flood the output.
    int mismatches = 0;
    for (int g = 0; g < reader.glyphCount; ++g)
      if (widths.widths.Get(g) != found->second[static_cast<size_t>(g)] && ++mismatches < 4)
        ADD_FAILURE() << "glyph " << g << ": " << widths.widths.Get(g) << " vs " << found->second[static_cast<size_t>(g)];
    EXPECT_EQ(mismatches, 0);
    ++compared;
    glyphs += reader.glyphCount;
  }
  std::cout << programs.size() << " FontFile2 programs, " << loaded << " loaded, " << compared
            << " compared with fontTools over " << glyphs << " glyphs\n";
  // Keeps the test from passing when most programs were skipped as unreadable.
  EXPECT_GT(compared, 15);
}
