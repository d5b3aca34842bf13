// Plain writer: traversal, numbering, version choice and file layout, checked with qpdf.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using testsupport::ShellQuote;

// A one-page file whose catalog carries the extra keys, followed by the extra objects.
std::string OnePageFile(const std::string& catalogKeys, const std::vector<std::pair<int, std::string>>& extra,
                        const std::string& trailerKeys = "", const std::string& header = "%PDF-1.4\n",
                        const std::string& pageKeys = "") {
  // Objects 1 to 3 are fixed, so extra objects have to start at 4. The key arguments are pasted in
  // as raw PDF text, which lets a row bring in stale or damaged keys.
  PdfBuilder file(header);
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageKeys + " >>");
  for (const auto& [number, body] : extra) file.Obj(number, body);
  file.Table("/Root 1 0 R " + trailerKeys);
  return file.text;
}

// Writes the document to the path; the thrown code, 0 when the write finished.
int WriteTo(PDFDOC* doc, const std::string& path) {
  FILTER* out = FILTER::OpenWrite(path.c_str());
  if (!out) return -1;
  try {
    doc->WriteDocument(out);
  } catch (ZARVOL_RETURN_CODE code) {
    return code;
  }
  return 0;
}

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The objects qpdf lists in the cross-reference table: "N/G" texts in order.
std::vector<std::string> XrefObjects(const std::string& path) {
  const testsupport::CommandResult shown = testsupport::Run("qpdf --show-xref " + ShellQuote(path));
  std::vector<std::string> objects;
  // qpdf prints an object kept in an object stream as "compressed", which the colon and blank
  // before "uncompressed" keep from matching. The list therefore holds the objects that have a
  // file offset of their own.
  const std::regex row(R"((\d+)/(\d+): uncompressed)");
  for (std::sregex_iterator it(shown.output.begin(), shown.output.end(), row), end; it != end; ++it) {
    objects.push_back((*it)[1].str() + "/" + (*it)[2].str());
  }
  return objects;
}

// The two /ID strings as qpdf prints them (hexadecimal).
std::vector<std::string> TrailerIds(const std::string& path) {
  const testsupport::CommandResult shown = testsupport::Run("qpdf --show-object=trailer " + ShellQuote(path));
  std::smatch match;
  // The pattern needs exactly two strings in lower-case hexadecimal digits. For a trailer without
  // such an /ID the result is an empty vector, so a caller has to check for size 2 before indexing
  // it.
  const std::regex ids(R"(/ID \[ <([0-9a-f]*)> <([0-9a-f]*)> \])");
  if (!std::regex_search(shown.output, match, ids)) return {};
  return {match[1].str(), match[2].str()};
}

// A one-page file whose catalog is written directly in the trailer.
std::string DirectCatalogFile() {
  // No object has number 1 here, so a written "1 0 obj" holding the catalog shows that the writer
  // gave it that number. The last argument, 4, is one above the highest object number, 3.
  PdfBuilder file;
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  file.Table("/Root << /Type /Catalog /Pages 2 0 R >>", true, 4);
  return file.text;
}

struct LayoutCase {
  const char* name;
  std::string input;
  std::vector<std::string> present;  // patterns the output matches
  std::vector<std::string> absent;   // patterns it must not match
  int objects;                       // in-use objects qpdf lists
};

TEST(PlainWriter, TraversalNumberingAndLayoutPassQpdfCheck) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  const std::string hexContent = "<< /Length 5 /Filter [/ASCIIHexDecode] >>\nstream\n414>\nendstream";
  // Catalog, page tree root and page make up the basic count of 3, and /Size 4 adds the free entry
  // 0. In the chain row /Foo leads from 7 to 8 and on to the dictionary, which becomes a single
  // output object, numbered 4 because the other three have taken 1 to 3. A value written inline,
  // or a reference that ends in null, adds no object.
  const std::vector<LayoutCase> cases = {
      {"object holding an integer is written inline", OnePageFile("/Foo 4 0 R", {{4, "5"}}), {"/Foo 5\\b"}, {"4 0 obj"},
       3},
      {"chain collapses to the dictionary", OnePageFile("/Foo 7 0 R", {{7, "8 0 R"}, {8, "<< /Bar 1 >>"}}),
       {"/Foo 4 0 R", "4 0 obj\\s*<<\\s*/Bar 1"}, {}, 4},
      {"unreachable object is dropped", OnePageFile("", {{9, "(orphan)"}}), {}, {"orphan"}, 3},
      {"reference cycle ends in null", OnePageFile("/Foo 7 0 R", {{7, "8 0 R"}, {8, "7 0 R"}}), {"/Foo ?null"}, {},
       3},
      {"missing object becomes null", OnePageFile("/Foo 40 0 R", {}), {"/Foo ?null"}, {}, 3},
      {"one-element filter array is flattened",
       OnePageFile("", {{4, hexContent}}, "", "%PDF-1.4\n", "/Contents 4 0 R"), {"/Filter ?/ASCIIHexDecode"},
       {"\\[ ?/ASCIIHexDecode ?\\]"}, 4},
      {"catalog version raises the header and goes", OnePageFile("/Version /1.6 /Extensions << >>", {}),
       {"^%PDF-1\\.6\n"}, {"/Version", "/Extensions"}, 3},
      {"higher header version is kept", OnePageFile("/Version /1.3", {}, "", "%PDF-1.5\n"), {"^%PDF-1\\.5\n"}, {}, 3},
      {"stale trailer keys go", OnePageFile("", {}, "/Prev 9999 /XRefStm 12 /Info 5 0 R", "%PDF-1.4\n"),
       {"/Size 4\\b"}, {"/Prev", "/XRefStm"}, 3},
      {"direct catalog is written as an object", DirectCatalogFile(), {"/Root 1 0 R", "1 0 obj\\s*<<[^>]*/Catalog"},
       {}, 3},
      {"damage in the trailer is not copied", OnePageFile("", {}, "/Junk { 5 } potato (x) (y) /Last"), {"/Size 4\\b"},
       {"/Junk", "potato", "/Last"}, 3},
  };
  testsupport::TempDir dir;
  for (const LayoutCase& row : cases) {
    SCOPED_TRACE(row.name);
    OpenedDoc opened(row.input);
    ASSERT_EQ(opened.code, 0);
    const std::string path = dir.path() + "/out.pdf";
    ASSERT_EQ(WriteTo(opened.doc, path), 0);
    const std::string text = FileText(path);
    // qpdf --check exits with 0 only when it has neither errors nor warnings, so a file that it
    // can merely repair fails here too.
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0) << text;
    for (const std::string& wanted : row.present) EXPECT_TRUE(std::regex_search(text, std::regex(wanted))) << wanted;
    for (const std::string& unwanted : row.absent) EXPECT_FALSE(std::regex_search(text, std::regex(unwanted))) << unwanted;
    const std::vector<std::string> objects = XrefObjects(path);
    // The size is asserted before the loop indexes the list. The loop then wants 1/0, 2/0 and so
    // on, without a gap and with generation 0.
    ASSERT_EQ(static_cast<int>(objects.size()), row.objects) << text;
    for (int i = 0; i < row.objects; ++i) EXPECT_EQ(objects[i], std::to_string(i + 1) + "/0");
  }
}

TEST(PlainWriter, TrailerOfAStreamReadFileIsClassic) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  PdfBuilder file("%PDF-1.5\n");
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // Object 4 is the cross-reference stream itself and nothing refers to it. The output therefore
  // keeps objects 1 to 3, and with entry 0 that makes the /Size 4 expected below. The keys that
  // describe the stream share its dictionary with /Root, so the writer has to separate them.
  file.XrefStream(4, "/Root 1 0 R");
  OpenedDoc opened(file.text);
  ASSERT_EQ(opened.code, 0);
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/out.pdf";
  ASSERT_EQ(WriteTo(opened.doc, path), 0);
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
  const std::string trailer = testsupport::Run("qpdf --show-object=trailer " + ShellQuote(path)).output;
  for (const char* key : {"/Type", "/W ", "/Index", "/Filter", "/DecodeParms", "/Length", "/Prev"}) {
    EXPECT_EQ(trailer.find(key), std::string::npos) << key << " in " << trailer;
  }
  EXPECT_NE(trailer.find("/Size 4"), std::string::npos) << trailer;
  EXPECT_EQ(TrailerIds(path).size(), 2u) << trailer;
}

TEST(PlainWriter, FileIdentifier) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  // These 32 hexadecimal digits stand for 16 bytes, the length that both output strings must have.
  // Both input strings use the same text, so in the last row two unequal output strings mean that
  // the second was replaced while the first was kept.
  const std::string given = "0123456789abcdef0123456789abcdef";
  struct Row {
    const char* name;
    std::string trailerKeys;
    bool keepsFirst;  // the first string is the input's
    bool equal;       // both strings equal
  } rows[] = {
      {"no /ID: two equal new strings", "", false, true},
      {"invalid /ID is replaced", "/ID [(short)]", false, true},
      {"valid /ID keeps its first string", "/ID [<" + given + "> <" + given + ">]", true, false},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenedDoc opened(OnePageFile("", {}, row.trailerKeys));
    ASSERT_EQ(opened.code, 0);
    const std::string path = dir.path() + "/out.pdf";
    ASSERT_EQ(WriteTo(opened.doc, path), 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
    const std::vector<std::string> ids = TrailerIds(path);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].size(), 32u);
    EXPECT_EQ(ids[1].size(), 32u);
    EXPECT_EQ(ids[0] == given, row.keepsFirst);
    EXPECT_EQ(ids[0] == ids[1], row.equal);
  }
}

TEST(PlainWriter, MagicCommentIsOneBoundedLine) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  // The last row keeps a plain pointer into this string, so it has to live until the loop ends. It
  // must have at least kMagicCommentMax characters for the expected third line to be filled.
  const std::string longText(5000, 'x');
  struct Row {
    const char* comment;
    std::string thirdLine;
  } rows[] = {
      {"abc", "%abc"},
      {"a\r\nb\rc\nd", "%abcd"},
      {longText.c_str(), "%" + std::string(kMagicCommentMax, 'x')},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.thirdLine.substr(0, 10));
    OpenedDoc opened(OnePageFile("", {}));
    ASSERT_EQ(opened.code, 0);
    opened.doc->magicComment = row.comment;
    const std::string path = dir.path() + "/out.pdf";
    ASSERT_EQ(WriteTo(opened.doc, path), 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
    // sed prints the third line with its line feed. If a line feed inside the comment got through,
    // the rest would move to later lines and the third would no longer read %abcd; a carriage
    // return would show up in the compared text.
    EXPECT_EQ(testsupport::Run("sed -n 3p " + ShellQuote(path)).output, row.thirdLine + "\n");
  }
}

TEST(PlainWriter, EitherCrossReferenceFormPassesQpdfCheck) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  // Object compression is tried together with a cross-reference stream, because a classic table
  // cannot locate an object inside an object stream.
  struct Row {
    int xrefStream;
    int compressObjects;
    const char* xrefKind;  // what qpdf's trailer shows
  } rows[] = {{1, 0, "/Type /XRef"}, {1, 1, "/Type /XRef"}, {0, 0, "/Size"}};
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    OpenedDoc opened(OnePageFile("", {}));
    ASSERT_EQ(opened.code, 0);
    opened.doc->options.xrefStream = row.xrefStream;
    opened.doc->options.compressObjects = row.compressObjects;
    const std::string path = dir.path() + "/out.pdf";
    ASSERT_EQ(WriteTo(opened.doc, path), 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
    EXPECT_NE(testsupport::Run("qpdf --show-object=trailer " + ShellQuote(path)).output.find(row.xrefKind),
              std::string::npos);
  }
}

// The recording lambdas capture nothing, so their log lives at namespace scope. It is emptied
// before each write and then holds the names of the passes in call order.
std::vector<std::string> g_passesRun;

// The later subsystems' passes run through g_writerPasses, in the writer's order and under their
// options; empty slots are skipped.
TEST(PlainWriter, RegisteredPassesRunInTheWritersOrder) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  // The pass table is shared by the whole process. This copy is put back after the last row, so
  // that later tests do not run the recording passes.
  const WRITERPASSES saved = g_writerPasses;
  g_writerPasses.autoTag = [](PDFDOC*) { g_passesRun.push_back("autoTag"); };
  g_writerPasses.removeTagging = [](PDFDOC*) { g_passesRun.push_back("removeTagging"); };
  g_writerPasses.convertColors = [](PDFDOC*) { g_passesRun.push_back("convertColors"); };
  g_writerPasses.replaceLZWStreams = [](PDFDOC*) { g_passesRun.push_back("replaceLZWStreams"); };
  g_writerPasses.passPageContents = [](PDFDOC*) { g_passesRun.push_back("passPageContents"); };
  g_writerPasses.subsetCMapsAndAddToUnicode = [](PDFDOC*) { g_passesRun.push_back("subsetCMaps"); };
  g_writerPasses.convertFontsToCID = nullptr;
  g_writerPasses.subsetTrueTypeFonts = [](PDFDOC*) { g_passesRun.push_back("subsetTrueTypeFonts"); };
  g_writerPasses.writeXmpPacket = [](PDFDOC*) { g_passesRun.push_back("writeXmpPacket"); };
  struct Row {
    const char* name;
    int reTag, removeTags, convertToGray, subsetFonts, saving;
    std::vector<std::string> expected;
  };
  // Three passes run whatever the options are: replaceLZWStreams, passPageContents and
  // subsetCMaps. With both tag options set, reTag decides. The tag passes and convertColors come
  // before those three, while font subsetting and the XMP packet follow them.
  const std::vector<Row> rows = {
      {"no options", 0, 0, 0, 0, 0, {"replaceLZWStreams", "passPageContents", "subsetCMaps"}},
      {"ReTag wins over RemoveTags", 1, 1, 0, 0, 0, {"autoTag", "replaceLZWStreams", "passPageContents", "subsetCMaps"}},
      {"RemoveTags", 0, 1, 0, 0, 0, {"removeTagging", "replaceLZWStreams", "passPageContents", "subsetCMaps"}},
      {"ConvertToGray, SubsetFonts and the metadata update",
       0, 0, 1, 1, 1,
       {"convertColors", "replaceLZWStreams", "passPageContents", "subsetCMaps", "subsetTrueTypeFonts",
        "writeXmpPacket"}},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenedDoc opened(OnePageFile("", {}));
    ASSERT_EQ(opened.code, 0);
    opened.doc->options.reTag = row.reTag;
    opened.doc->options.removeTags = row.removeTags;
    opened.doc->options.convertToGray = row.convertToGray;
    opened.doc->options.subsetFonts = row.subsetFonts;
    opened.doc->saving = row.saving;
    g_passesRun.clear();
    const std::string path = dir.File("passes.pdf");
    EXPECT_EQ(WriteTo(opened.doc, path), 0);
    EXPECT_EQ(g_passesRun, row.expected);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
  }
  g_writerPasses = saved;
}

// A version below minVersion is raised to it (1 with minimum 3 gives 3) and one above maxVersion
// is lowered (7 with maximum 4 gives 4). Security 4 asks for 6, and 5 or 6 ask for 7, but where
// the maximum is lower the version stays: 4 with maximum 5 and security 6 remains 4 and does not
// move part of the way to 5. A cross-reference stream asks for 5 and leaves a 6 alone.
TEST(PlainWriter, ChooseOutputVersion) {
  struct Row {
    int version, minVersion, maxVersion, security, xrefStream;
    int expected;
  } rows[] = {
      {4, 3, 7, 0, 0, 4},   {1, 3, 7, 0, 0, 3},  {3, 5, 7, 0, 0, 5},  {7, 3, 4, 0, 0, 4},
      {3, 3, 7, 3, 0, 4},   {4, 3, 4, 4, 0, 4},  {4, 3, 7, 4, 0, 6},  {4, 3, 7, 5, 0, 7},
      {4, 3, 7, 6, 0, 7},   {4, 3, 5, 6, 0, 4},  {4, 3, 7, 0, 1, 5},  {6, 3, 7, 0, 1, 6},
      {10, 3, 10, 0, 0, 10}, {10, 3, 7, 0, 0, 7}, {4, 3, 7, -1, 0, 4}, {4, 3, 7, 2, 0, 4},
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    doc.versionCode = row.version;
    doc.options.minVersion = row.minVersion;
    doc.options.maxVersion = row.maxVersion;
    doc.options.security = row.security;
    doc.options.xrefStream = row.xrefStream;
    doc.ChooseOutputVersion();
    EXPECT_EQ(doc.versionCode, row.expected) << row.version << " " << row.minVersion << "-" << row.maxVersion
                                             << " security " << row.security << " xref " << row.xrefStream;
  }
}

// Indexes count the first-page objects before the main ones, while output numbers run the other
// way round. With mainCount 10 and firstPageCount 3, index 2 gives 10 + 2 = 12, index 3 gives 3 -
// 3 = 0 and index 12 gives 9; index 13 is past the end and gives -1. Without a table the index
// comes back unchanged.
TEST(PlainWriter, OutputNumber) {
  struct Row {
    int mainCount, firstPageCount, index, expected;
  } rows[] = {
      {10, 0, -1, -1}, {10, 0, 0, 0}, {10, 0, 9, 9},  {10, 0, 10, -1},
      {10, 3, 0, 10},  {10, 3, 2, 12}, {10, 3, 3, 0}, {10, 3, 12, 9}, {10, 3, 13, -1},
      {0, 0, 5, 5},  // outside a write, with no output table
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    doc.mainCount = row.mainCount;
    doc.firstPageCount = row.firstPageCount;
    doc.outputTable.resize(static_cast<size_t>(row.mainCount + row.firstPageCount), nullptr);
    EXPECT_EQ(doc.OutputNumber(row.index), row.expected) << row.mainCount << "/" << row.firstPageCount << " @" << row.index;
  }
}

// The keys are compared in the order ownerKey, markKey, sequence, outputIndex, and the first that
// differs decides: in the first row markKey 0 against 2 gives -1 although outputIndex 5 is above
// 0.
TEST(PlainWriter, CompareOutputOrder) {
  struct Row {
    uint32_t a[4];
    uint32_t b[4];
    int expected;
  } rows[] = {
      {{1, 0, 0, 5}, {1, 2, 0, 0}, -1},
      {{900000000, 13, 7, 0}, {900000000, 13, 3, 9}, 1},
      {{900000000, 13, 7, 4}, {900000000, 13, 7, 4}, 0},
      {{900000000, 13, 7, 2}, {900000000, 13, 7, 4}, -1},
      {{900000001, 15, 0, 0}, {900000000, 13, 99, 99}, 1},
      {{2, 0, 0, 0}, {299999999, 0, 0, 0}, -1},
  };
  for (const Row& row : rows) {
    XREFENTRY a, b;
    a.ownerKey = row.a[0], a.markKey = row.a[1], a.sequence = row.a[2], a.outputIndex = row.a[3];
    b.ownerKey = row.b[0], b.markKey = row.b[1], b.sequence = row.b[2], b.outputIndex = row.b[3];
    const int result = CompareOutputOrder(&a, &b);
    // The sign alone is tested, so the result is reduced to -1, 0 or 1. Swapping the arguments
    // must turn the sign round, which a sort relies on.
    EXPECT_EQ((result > 0) - (result < 0), row.expected);
    const int reverse = CompareOutputOrder(&b, &a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -row.expected);
  }
}

}  // namespace
