// CMap, ToUnicode and CIDSet writers: section layout, round trips through the parser and pdfminer,
// and whole files checked with qpdf, mutool and pdftotext.
#include "fonts/cmap_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"

namespace {

using testsupport::ShellQuote;

std::string Written(const PDFOSTREAM& out) {
  // Built with an explicit length, so zero bytes in the output don't cut the string.
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

// Sets the bit the writers look at to choose which codes to write; 0x41 is bit 1 of byte 8. The
// bitmap is created on the first mark, so a CMAP without marks has none.
void MarkUsed(CMAP* cmap, int code) {
  if (!cmap->usedCodes) cmap->usedCodes = new GROWARRAY<uint8_t>;
  cmap->usedCodes->At(code >> 3) |= static_cast<uint8_t>(1 << (code & 7));
}

// Ranges are given as hex text, for example {"8140", "9FFC"}, and are added in the order listed.
// The byte count comes from the low end, so both ends must have the same number of digits. The
// caller owns the CMAP.
CMAP* NewCMap(const std::vector<std::pair<std::string, std::string>>& ranges) {
  CMAP* cmap = new CMAP;
  for (const auto& [low, high] : ranges) {
    std::vector<uint8_t> lowBytes, highBytes;
    for (size_t i = 0; i < low.size(); i += 2) lowBytes.push_back(static_cast<uint8_t>(std::stoi(low.substr(i, 2), nullptr, 16)));
    for (size_t i = 0; i < high.size(); i += 2) highBytes.push_back(static_cast<uint8_t>(std::stoi(high.substr(i, 2), nullptr, 16)));
    cmap->AddRange(lowBytes.data(), highBytes.data(), static_cast<int>(lowBytes.size()));
  }
  return cmap;
}

std::string CidBody(const CMAP& cmap) {
  PDFOSTREAM out;
  cmap.WriteCidBody(&out);
  return Written(out);
}

// The second CMAP is optional; the tests here pass none.
std::string BfBody(const CMAP& cmap, const CMAP* second = nullptr) {
  PDFOSTREAM out;
  cmap.WriteBfBody(second, &out);
  return Written(out);
}

// Cuts off the codespace section so that a test can compare just the mappings. The body must
// contain the marker.
std::string SectionsAfterCodespace(const std::string& body) {
  const std::string marker = "endcodespacerange\n";
  return body.substr(body.find(marker) + marker.size());
}

// Counting "begincidchar" isn't thrown off by the closing operators, since "endcidchar" doesn't
// contain it.
int Count(const std::string& text, const std::string& word) {
  int count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

TEST(CMapWriter, SectionLayout) {
  CMAPOWNER twoByte;
  twoByte.cmap = NewCMap({{"8140", "9FFC"}});
  for (int i = 0; i < 3; ++i) {
    twoByte.cmap->codeMap.Set(0x8140 + i, 633 + i);
    MarkUsed(twoByte.cmap, 0x8140 + i);
  }
  // CID 700 breaks the distance of 0x8140 to 0x8142 from their CIDs, so this code becomes a single
  // entry. Singles are written before ranges although this code is the highest.
  twoByte.cmap->codeMap.Set(0x8150, 700);
  MarkUsed(twoByte.cmap, 0x8150);
  EXPECT_EQ(CidBody(*twoByte.cmap),
            "1 begincodespacerange\n<8140><9FFC>\nendcodespacerange\n1 begincidchar\n<8150> 700\nendcidchar\n"
            "1 begincidrange\n<8140><8142> 633\nendcidrange\n");

  CMAPOWNER gap;
  gap.cmap = NewCMap({{"00", "FF"}});
  gap.cmap->codeMap.Set(0x41, 10);
  // Code 0x42 isn't used, but 0x41 to 10 and 0x43 to 12 keep the same distance, so one range spans
  // the hole. An unused code between two used ones doesn't split a range.
  gap.cmap->codeMap.Set(0x43, 12);
  MarkUsed(gap.cmap, 0x41);
  MarkUsed(gap.cmap, 0x43);
  EXPECT_EQ(SectionsAfterCodespace(CidBody(*gap.cmap)), "1 begincidrange\n<41><43> 10\nendcidrange\n");

  // 250 single entries and 101 range runs; no run crosses a 256-code block of the source.
  CMAPOWNER many;
  many.cmap = NewCMap({{"0000", "FFFF"}});
  for (int i = 0; i < 250; ++i) {
    // Codes rise by 2 and CIDs by 5, so neighbours such as 0x1000 to 0 and 0x1002 to 5 can't share
    // a range.
    many.cmap->codeMap.Set(0x1000 + 2 * i, 5 * i);
    MarkUsed(many.cmap, 0x1000 + 2 * i);
  }
  for (int i = 0; i < 101; ++i) {
    // Each pair makes one range, 0x3000 to 9000 and 0x3001 to 9001. The next pair starts at 0x3004
    // with 9010 where 9004 would be needed to continue, so the 101 pairs stay 101 ranges.
    many.cmap->codeMap.Set(0x3000 + 4 * i, 9000 + 10 * i);
    many.cmap->codeMap.Set(0x3001 + 4 * i, 9001 + 10 * i);
    MarkUsed(many.cmap, 0x3000 + 4 * i);
    MarkUsed(many.cmap, 0x3001 + 4 * i);
  }
  // Neighbouring codes with neighbouring CIDs, but their high bytes differ, so they are written as
  // two singles.
  many.cmap->codeMap.Set(0x50FF, 100);
  many.cmap->codeMap.Set(0x5100, 101);
  MarkUsed(many.cmap, 0x50FF);
  MarkUsed(many.cmap, 0x5100);
  std::string body = CidBody(*many.cmap);
  EXPECT_NE(body.find("100 begincidchar\n"), std::string::npos);
  EXPECT_NE(body.find("52 begincidchar\n"), std::string::npos);  // 50 singles and the two block ends
  EXPECT_NE(body.find("100 begincidrange\n"), std::string::npos);
  EXPECT_NE(body.find("1 begincidrange\n"), std::string::npos);
  // A section holds at most 100 entries: 250 + 2 singles make sections of 100, 100 and 52, and 101
  // ranges make 100 and 1.
  EXPECT_EQ(Count(body, "begincidchar"), 3);
  EXPECT_EQ(Count(body, "begincidrange"), 2);
  EXPECT_NE(body.find("<50FF> 100\n"), std::string::npos);

  // Codes take the length of the range that holds them.
  CMAPOWNER mixed;
  // The two-byte range is listed first on purpose: 0x41 must still be written as one byte, so the
  // first range doesn't decide the length.
  mixed.cmap = NewCMap({{"8140", "9FFC"}, {"00", "80"}});
  mixed.cmap->codeMap.Set(0x41, 3);
  mixed.cmap->codeMap.Set(0x8141, 4);
  MarkUsed(mixed.cmap, 0x41);
  MarkUsed(mixed.cmap, 0x8141);
  EXPECT_EQ(SectionsAfterCodespace(CidBody(*mixed.cmap)), "2 begincidchar\n<41> 3\n<8141> 4\nendcidchar\n");
  CMAPOWNER oneByteFirst;
  oneByteFirst.cmap = NewCMap({{"00", "80"}});
  // No range holds 0x1234, and the one range there is has one-byte codes; the code is still
  // written with both its bytes.
  oneByteFirst.cmap->codeMap.Set(0x1234, 3);
  MarkUsed(oneByteFirst.cmap, 0x1234);
  EXPECT_EQ(SectionsAfterCodespace(CidBody(*oneByteFirst.cmap)), "1 begincidchar\n<1234> 3\nendcidchar\n");

  // Values of several units are written whole and never in a range; a bf range stops before its
  // destination's last byte would pass 0xFF.
  CMAPOWNER bf;
  bf.cmap = NewCMap({{"00", "FF"}});
  // "fi" is two units, and the second value is the surrogate pair D83D DE00 for one character
  // outside the BMP. Both must appear as single entries.
  const uint8_t fi[4] = {0, 0x66, 0, 0x69}, face[4] = {0xD8, 0x3D, 0xDE, 0x00};
  bf.cmap->SetUnicode(0x20, fi, 4);
  bf.cmap->SetUnicode(0x21, face, 4);
  // The values are 0xFE, 0xFF and 0x100. The range ends at 0x31 because the next destination would
  // carry out of the last byte, so 0x32 becomes a single entry with 0100.
  for (int code = 0x30; code <= 0x32; ++code) bf.cmap->codeMap.Set(code, 0xFE + (code - 0x30));
  for (int code : {0x20, 0x21, 0x30, 0x31, 0x32}) MarkUsed(bf.cmap, code);
  EXPECT_EQ(SectionsAfterCodespace(BfBody(*bf.cmap)),
            "3 beginbfchar\n<20><00660069>\n<21><D83DDE00>\n<32><0100>\nendbfchar\n1 beginbfrange\n<30><31><00FE>\n"
            "endbfrange\n");
}

// Bodies parsed back give every used code its value.
TEST(CMapWriter, BodiesParseBack) {
  PDFDOC doc;
  CMAPOWNER source;
  source.cmap = NewCMap({{"00", "80"}, {"8140", "9FFC"}});
  // A fixed seed and a hand-written generator give the same codes on each run, so a failure can be
  // repeated.
  uint32_t seed = 12345;
  std::vector<int> used;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245 + 12345;
    // Lands between 0x8140 and 0xA03F. The first 60 rounds are replaced by the even codes 0 to
    // 118, which fit the one-byte range, so the body mixes both lengths.
    int code = static_cast<int>(seed >> 16) % 0x1F00 + 0x8140;
    if (i < 60) code = i * 2;
    seed = seed * 1103515245 + 12345;
    // Most CIDs follow the code, as 0x8141 gives 0x141, so neighbouring codes can form ranges;
    // every seventh entry is scattered to break them up.
    int cid = i % 7 == 0 ? static_cast<int>(seed >> 16) % 20000 : code & 0x7FFF;
    source.cmap->codeMap.Set(code, cid);
    MarkUsed(source.cmap, code);
    used.push_back(code);
  }
  CMAPOWNER parsed;
  std::string cid = CidBody(*source.cmap);
  parsed.cmap = ParseCMapData(&doc, &FontState(&doc).encodingCMaps, reinterpret_cast<const uint8_t*>(cid.data()), cid.size(), 0);
  // Compared with the source map, not with the value first drawn, because a code can come up twice
  // and the later CID replaces the earlier one.
  for (int code : used) ASSERT_EQ(parsed.cmap->codeMap.Get(code), source.cmap->codeMap.Get(code)) << code;
  EXPECT_EQ(parsed.cmap->rangeCount, 2);

  CMAPOWNER unicode;
  unicode.cmap = NewCMap({{"0000", "FFFF"}});
  for (int code : used) {
    uint8_t bytes[6] = {0x30, static_cast<uint8_t>(code), 0, 0x66, 0xD8, 0x00};
    // Codes divisible by 5 get three units, the others one: 0x8142 becomes 3042 0066 D841 and
    // 0x8141 just 3041. The value depends on the code alone, so a repeated code writes the same
    // text again.
    int length = code % 5 == 0 ? 6 : 2;
    if (code % 5 == 0) bytes[5] = 0x41;
    unicode.cmap->SetUnicode(code, bytes, length);
    MarkUsed(unicode.cmap, code);
  }
  std::string bf = BfBody(*unicode.cmap);
  CMAPOWNER back;
  back.cmap = ParseCMapData(&doc, &FontState(&doc).toUnicodeCMaps, reinterpret_cast<const uint8_t*>(bf.data()), bf.size(), 0);
  for (int code : used) {
    uint8_t expected[14], got[14];
    // The two maps are compared through their text bytes, which doesn't depend on how each stores
    // its longer values.
    int length = unicode.cmap->UnicodeBytes(unicode.cmap->codeMap.Get(code), expected);
    ASSERT_EQ(back.cmap->UnicodeBytes(back.cmap->codeMap.Get(code), got), length) << code;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(got), length), std::string(reinterpret_cast<char*>(expected), length));
  }
}

// A simple font whose ToUnicode maps one code to the two units "fi": pdftotext reads "fi".
TEST(CMapWriter, LigatureToUnicodeInPdftotext) {
  ASSERT_TRUE(testsupport::HaveTool("pdftotext")) << "pdftotext (poppler-utils) is needed";
  CMAPOWNER map;
  map.cmap = NewCMap({{"00", "FF"}});
  const uint8_t fi[4] = {0, 0x66, 0, 0x69};
  map.cmap->SetUnicode(0x41, fi, 4);
  // B and C map to themselves, so the expected text shows that the codes after the ligature are
  // still read one by one.
  map.cmap->codeMap.Set(0x42, 0x42);
  map.cmap->codeMap.Set(0x43, 0x43);
  for (int code : {0x41, 0x42, 0x43}) MarkUsed(map.cmap, code);
  PDFOSTREAM out;
  out.WriteString("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n");
  // WriteBfBody writes the codespace and the mapping sections; the program around them has to be
  // supplied by hand for pdftotext to get a complete CMap.
  map.cmap->WriteBfBody(nullptr, &out);
  out.WriteString("endcmap CMapName currentdict /CMap defineresource pop end end\n");
  const std::string toUnicode = Written(out);
  EXPECT_NE(toUnicode.find("<41><00660069>"), std::string::npos);

  const std::string content = "BT /F1 24 Tf 72 700 Td (ABC) Tj ET";
  pdftest::PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  file.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  file.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>");
  file.Obj(6, "<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream");
  file.Table("/Root 1 0 R");
  const std::string path = testsupport::BinDir() + "/../cmap_writer_ligature.pdf";
  testsupport::WriteFileText(path, file.text);
  const testsupport::CommandResult text = testsupport::Run("pdftotext -q " + ShellQuote(path) + " -");
  EXPECT_EQ(text.status, 0);
  // Cut at the first line or page break, since pdftotext adds these after the text.
  EXPECT_EQ(text.output.substr(0, text.output.find_first_of("\n\f")), "fiBC");
}

// CMap streams in a written file: the subset /Encoding and the Adobe-Identity-UCS ToUnicode of a
// PDF/A-1a save, read back with qpdf, mutool, pdfminer and pdftotext.
TEST(CMapWriter, SubsetCMapsAndToUnicodeInAWrittenFile) {
  for (const char* tool : {"qpdf", "mutool", "pdftotext"}) ASSERT_TRUE(testsupport::HaveTool(tool)) << tool << " is needed";
  ASSERT_TRUE(testsupport::FileExists("/usr/share/poppler/cMap/Adobe-Japan1/Adobe-Japan1-UCS2")) << "poppler-data is needed";
  const std::string cmapText =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Test-H def\n"
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "2 begincidrange <20> <7E> 1 <8140> <817E> 633 endcidrange\n1 begincidchar <8150> 700 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The first string mixes lengths: 8140, 8141 and then the single byte 41. The second holds the
  // two-byte codes 843, 845 and 847, which Identity-H passes on as CIDs.
  const std::string content = "BT /F1 12 Tf 72 700 Td <8140814141> Tj /F2 12 Tf 0 -20 Td <034B034D034F> Tj ET";
  const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>";
  const std::string descriptor = "/FontDescriptor 10 0 R";
  pdftest::PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 8 0 R >> >> >>");
  file.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  file.Obj(5, "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding 6 0 R /DescendantFonts [7 0 R] >>");
  file.Obj(6, "<< /Type /CMap /CMapName /Test-H /Length " + std::to_string(cmapText.size()) + " >>\nstream\n" + cmapText + "\nendstream");
  file.Obj(7, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular " + japan1 + " " + descriptor + " >>");
  file.Obj(8, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-H /DescendantFonts [9 0 R] >>");
  file.Obj(9, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> " + descriptor + " >>");
  file.Obj(10, "<< /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
  file.Table("/Root 1 0 R");
  pdftest::OpenedDoc opened(file.text);
  ASSERT_NE(opened.doc, nullptr) << opened.code;
  PDFDOC* doc = opened.doc;
  HostHooks saved = g_hooks;
  g_hooks.findCMapFile = [](const char* name) -> const char* {
    // Static, because the hook returns a bare pointer that must outlive the call. It holds until
    // the next request.
    static std::string path;
    path = std::string("/usr/share/poppler/cMap/Adobe-Japan1/") + name;
    return path.c_str();
  };
  FONTSTATE& fonts = FontState(doc);
  PDFOBJ page = doc->GetPage(0);
  PDFOBJ fontDict = page.DictGet(Atom(N_Resources)).DictGet(Atom(N_Font));
  PDFOBJ embedded = fontDict.DictGet(PDFNAME::Intern("F1")), identity = fontDict.DictGet(PDFNAME::Intern("F2"));
  CMAP* cmap = LoadCMap(doc, &fonts.encodingCMaps, embedded.DictGet(Atom(N_Encoding)), 1);
  CMAP* identityMap = LoadCMap(doc, &fonts.encodingCMaps, identity.DictGet(Atom(N_Encoding)), 1);
  ASSERT_NE(cmap, nullptr);
  ASSERT_NE(identityMap, nullptr);
  // The page isn't interpreted in this test, so the codes its content shows are marked by hand.
  // The subset is written from these marks and has to match the strings above.
  for (int code : {0x8140, 0x8141, 0x41}) MarkUsed(cmap, code);
  for (int code : {0x34B, 0x34D, 0x34F}) MarkUsed(identityMap, code);
  QueueCMapSubset(doc, embedded);
  QueueCMapSubset(doc, identity);
  // Queued a second time to show that a font already in the queue isn't added again.
  QueueCMapSubset(doc, embedded);
  EXPECT_EQ(fonts.cmapSubsetQueue.size(), 2u);
  // Asks for the ToUnicode maps; the Identity-H font has none of its own and should gain one
  // below.
  doc->profile.pdfA1a = 1;
  // Checks that the pass is registered with the writer, then calls it directly so that its effect
  // can be examined before the file is written.
  ASSERT_EQ(g_writerPasses.subsetCMapsAndAddToUnicode, &SubsetCMapsAndAddToUnicode);
  SubsetCMapsAndAddToUnicode(doc);
  // Put back only after the pass, which still needs the host to find Adobe-Japan1-UCS2.
  g_hooks = saved;
  // The encoding now refers to a new stream named after the font, with the prefix in front.
  PDFOBJ written = embedded.DictGet(Atom(N_Encoding));
  ASSERT_EQ(written.type, OBJ_REF);
  EXPECT_STREQ(written.DictGet(Atom(N_CMapName)).NameText(), "SubsetOf-KozMinPr6N-Regular");
  // Writing the same CMap again must return the object already made, not a second copy.
  EXPECT_EQ(WriteCidCMap(doc, "SubsetOf-", cmap, embedded).u.ref.number, written.u.ref.number);
  // A predefined encoding is kept by name, since there is no stream to cut down; this font gains
  // just the ToUnicode.
  EXPECT_TRUE(PDFOBJ::IsName(identity.DictGet(Atom(N_Encoding)), Atom(N_Identity_H)));
  EXPECT_EQ(identity.DictGet(Atom(N_ToUnicode)).type, OBJ_REF);
  EXPECT_EQ(identity.DictGet(Atom(N_ToUnicode)).DictGet(Atom(N_Length)).ResolvedType(), OBJ_INT);

  const std::string path = testsupport::BinDir() + "/../cmap_writer_subset.pdf";
  FILTER* out = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(out, nullptr);
  doc->WriteDocument(out);
  const testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;

  // The subset CMap as mutool decodes it (its array indices count from 1), read by pdfminer: the used codes only.
  const std::string subsetPath = testsupport::BinDir() + "/../cmap_writer_subset.cmap";
  testsupport::Run("mutool show -b " + ShellQuote(path) + " trailer/Root/Pages/Kids/1/Resources/Font/F1/Encoding > " +
                   ShellQuote(subsetPath));
  const testsupport::CommandResult parsed = testsupport::Run(
      "/usr/bin/python3 " + ShellQuote(testsupport::SourceDir() + "/tests/fonts/cmap_oracle.py") + " codes " + ShellQuote(subsetPath));
  // The range <20> to <7E> starts at CID 1, so 0x41 gives 1 + 33 = 34. The unused 0x8150 and the
  // rest of both ranges must be gone.
  EXPECT_EQ(parsed.output, std::to_string(0x41) + " 34\n" + std::to_string(0x8140) + " 633\n" + std::to_string(0x8141) + " 634\n");
  const std::vector<uint8_t> subsetBytes = testsupport::ReadFileBytes(subsetPath);
  const std::string subsetText(subsetBytes.begin(), subsetBytes.end());
  // Registry, ordering and supplement are those of the descendant font; the source CMap text
  // doesn't state them.
  EXPECT_NE(subsetText.find("/Registry(Adobe)def\n/Ordering(Japan1)def\n/Supplement 6 def"), std::string::npos) << subsetText;

  // CIDs 843, 845 and 847 of Adobe-Japan1 are hiragana a, i, u.
  const testsupport::CommandResult text = testsupport::Run("pdftotext -q " + ShellQuote(path) + " -");
  // The three hiragana in UTF-8.
  EXPECT_NE(text.output.find("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86"), std::string::npos) << text.output;
}

TEST(CIDSetWriter, MarkAndWrite) {
  PDFDOC doc;
  FONTREC record;
  EXPECT_EQ(record.MarkCID(70000), 1);  // no CID set record: every CID counts as present
  // The CID wraps to 16 bits before it is marked: 70000 - 65536 = 4464, which is bit 0 of byte
  // 558.
  EXPECT_TRUE(record.usedCids.ptr[70000 % 65536 >> 3] & (1 << (70000 % 65536 & 7)));
  PDFOBJ font;
  doc.ParseText("<< /FontDescriptor << /Flags 4 >> >>");
  OPSTACK::PopInto(font);
  // The descriptor has no CIDSet, yet a record for 10 CIDs is created with none of them present.
  // MarkCID then returns 0 and counts the CID as missing.
  record.ReadCIDSet(10, font);
  ASSERT_NE(record.cidSet, nullptr);
  EXPECT_EQ(record.MarkCID(3), 0);
  EXPECT_EQ(record.cidSet->missingCount, 1);
  // Only CIDs 1, 2 and 9 get a glyph. CID 3 was marked as used but has glyph 0, so it must stay
  // out of the set.
  for (int cid = 0; cid < 10; ++cid) record.cidSet->cidToGid.Set(cid, cid == 1 || cid == 2 || cid == 9 ? cid : 0);
  WriteCIDSet(&doc, record.cidSet, font);
  PDFOBJ set = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet));
  ASSERT_TRUE(set.IsStream());
  FILTEROWNER input;
  input.filter = OpenStream(1, set);
  std::string bytes;
  for (int byte = input.filter->GetByte(); byte >= 0; byte = input.filter->GetByte()) bytes.push_back(static_cast<char>(byte));
  // The first CID is the highest bit: 0, 1 and 2 make 1110 0000, and 9 is the second bit of the
  // next byte, 0100 0000.
  EXPECT_EQ(bytes, std::string("\xE0\x40", 2));  // CID 0 always, then 1, 2 and 9
  // Writing also updates the set in memory: 9 now counts as present, while 3, which has no glyph,
  // is still reported absent.
  EXPECT_EQ(record.MarkCID(9), 1);
  EXPECT_EQ(record.MarkCID(3), 0);

  // Read back, most significant bit first.
  record.ReadCIDSet(10, font);
  EXPECT_EQ(record.MarkCID(0), 1);
  EXPECT_EQ(record.MarkCID(2), 1);
  EXPECT_EQ(record.MarkCID(4), 0);
}

// WriteAllCIDSets writes for the fonts with missing CIDs only; the written file's CIDSet, as qpdf
// decodes it, lists CID 0.
TEST(CIDSetWriter, WriteAllInAWrittenFile) {
  ASSERT_TRUE(testsupport::HaveTool("qpdf")) << "qpdf is needed";
  pdftest::PdfBuilder file;
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Fonts [4 0 R 6 0 R] >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  file.Obj(4, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 5 0 R >>");
  file.Obj(5, "<< /Type /FontDescriptor /FontName /A >>");
  file.Obj(6, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 7 0 R >>");
  file.Obj(7, "<< /Type /FontDescriptor /FontName /B >>");
  file.Table("/Root 1 0 R");
  pdftest::OpenedDoc opened(file.text);
  ASSERT_NE(opened.doc, nullptr);
  PDFDOC* doc = opened.doc;
  PDFOBJ fonts = doc->catalog.DictGet(PDFNAME::Intern("Fonts"));
  FONTLIST& list = FontState(doc).fonts;
  for (int i = 0; i < 2; ++i) {
    auto* record = new FONTREC;
    record->ReadCIDSet(20, fonts.GetAt(i));
    record->cidSet->cidToGid.Free();  // identity: every CID has its glyph
    // The first font alone gets a CID that its empty set lacks. The second is left without one, so
    // nothing should be written for it.
    if (i == 0) record->MarkCID(5);
    list.Append(fonts.GetAt(i), record);
  }
  WriteAllCIDSets(doc);
  EXPECT_TRUE(fonts.GetAt(0).DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet)).IsStream());
  EXPECT_EQ(fonts.GetAt(1).DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet)).type, OBJ_NULL);
  const std::string path = testsupport::BinDir() + "/../cidset_written.pdf";
  FILTER* out = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(out, nullptr);
  doc->WriteDocument(out);
  const testsupport::CommandResult check = testsupport::Run("qpdf --check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.output;
  const testsupport::CommandResult data =
      testsupport::Run("mutool show -b " + ShellQuote(path) + " trailer/Root/Fonts/1/FontDescriptor/CIDSet | od -An -tx1");
  // With 20 CIDs that all have a glyph, the set is 20 one bits, and the last byte is filled up
  // with zeros: FF FF F0.
  EXPECT_NE(data.output.find("ff ff f0"), std::string::npos) << data.output;  // CIDs 0 to 19
}

}  // namespace
