// The object pass: stream syntax and /Length repair, the walk from every trailer with its limits,
// and the filter rules.
#include "conformance/object_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conformance/check_support.h"
#include "engine/pdf_builder.h"
#include "engine/zlib_data.h"
#include "engine/pdfobj_helpers.h"

using namespace checktest;

namespace {

// Profile codes as OpenDocument and SetProfileFlags take them. The tables below also use 0x1B and
// 0x0F directly.
constexpr int kPdfA1B = 0x08;
constexpr int kPdfA2B = 0x0D;
constexpr int kNoProfile = 0xDF;

// A file whose object 4 is the stream, drawn by its one page.
std::string StreamFile(const std::string& name, const std::string& streamObject) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  // The object's text goes in as given, so a row can state a wrong /Length or leave out endstream.
  // The page's /Contents makes the stream reachable.
  pdf.Obj(4, streamObject);
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

int64_t LengthOf(PDFDOC* doc, int number) {
  // Follows a /Length held by another object. A missing or non-integer value gives -1.
  PDFOBJ length = pdftest::ResolvedObject(doc, number).DictGet(Atom(N_Length));
  return length.Deref() == OBJ_INT ? length.u.integer : -1;
}

// 60 bytes long, the figure behind the expected lengths below.
const std::string kContent = "0 0 m 100 100 l S 0 0 m 50 80 l S 1 0 0 RG 10 10 m 90 20 l S";

// Each row is opened as PDF/A-1b and checked twice: the first call, with 1, may repair /Length and
// report 138, and the second, with 0, must report no 138 at all.
TEST(FixStreamLength, RepairedFromTheDataExtent) {
  const std::string flate = testzlib::Compress(std::string(300, 'x') + kContent);
  // 90 bytes with the keyword near both ends. The row states 86, so the limit of twice that is
  // 172, and the real endstream, starting 91 bytes after the data begins, still lies before it.
  const std::string withKeyword = "(endstream) Tj " + kContent + " (endstream) Tj";
  struct Row {
    const char* what;
    std::string object;
    int64_t length;  // the repaired /Length; -1: kept as stated, -2: to the end of the file
    int findings138;
  };
  // The line end before endstream, be it LF, CR or CR LF, isn't part of the length: the "10 short"
  // row states 50 and expects 60. In "Length1 sum" the parts give 40 + 30 + 0 = 70, which beats
  // the 60 found by the scan. With no endstream the result is 0. In "Length1 huge" the two parts
  // add up to 1.8e19, more than an int64_t can hold, so the expected length stops at the end of
  // the file.
  const std::vector<Row> rows = {
      {"correct", "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "\nendstream", -1, 0},
      {"10 short, CR LF", "<< /Length " + std::to_string(kContent.size() - 10) + " >>\nstream\n" + kContent + "\r\nendstream",
       static_cast<int64_t>(kContent.size()), 1},
      {"25 long, LF", "<< /Length " + std::to_string(kContent.size() + 25) + " >>\nstream\n" + kContent + "\nendstream",
       static_cast<int64_t>(kContent.size()), 1},
      {"missing", "<< >>\nstream\n" + kContent + "\rendstream", static_cast<int64_t>(kContent.size()), 1},
      {"2^31-1", "<< /Length 2147483647 >>\nstream\n" + kContent + "\nendstream", static_cast<int64_t>(kContent.size()), 1},
      {"2^31-1, a stream after", "<< /Length 2147483647 >>\nstream\n" + kContent +
                                     "\nendstream\nendobj\n9 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream",
       static_cast<int64_t>(kContent.size()), 1},
      {"negative", "<< /Length -5 >>\nstream\n" + kContent + "\nendstream", static_cast<int64_t>(kContent.size()), 1},
      // The keyword inside the data: the last one before twice the stated length wins.
      {"keyword in data", "<< /Length " + std::to_string(withKeyword.size() - 4) + " >>\nstream\n" + withKeyword + "\nendstream",
       static_cast<int64_t>(withKeyword.size()), 1},
      {"Flate 25 long", "<< /Length " + std::to_string(flate.size() + 25) + " /Filter /FlateDecode >>\nstream\n" + flate +
                            "\nendstream", static_cast<int64_t>(flate.size()), 1},
      {"Flate 10 short", "<< /Length " + std::to_string(flate.size() - 10) + " /Filter [/FlateDecode] >>\nstream\n" + flate +
                             "\r\nendstream", static_cast<int64_t>(flate.size()), 1},
      // A font program whose parts say more than the scan finds.
      {"Length1 sum", "<< /Length 3 /Length1 40 /Length2 30 /Length3 0 >>\nstream\n" + kContent + "\nendstream", 70, 1},
      {"no endstream", "<< /Length 900 >>\nstream\n" + kContent + "\nendobj\n", 0, 1},
      // Parts beyond the file: never past its end (-2), and no overflow.
      {"Length1 huge", "<< /Length 3 /Length1 9000000000000000000 /Length2 9000000000000000000 >>\nstream\n" + kContent +
                           "\nendstream", -2, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = StreamFile("length.pdf", row.object);
    RecordHooks();
    PDFDOC* doc = OpenDocument(path, kPdfA1B);
    ASSERT_NE(doc, nullptr);
    // Read before the check, which may change /Length in the loaded document; rows marked -1 are
    // compared with this value.
    const int64_t stated = LengthOf(doc, 4);
    CheckEveryObject(doc, 1);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // Objects 1 to 3 have no stream, so the first "stream\n" found is the opening keyword of
    // object 4. Its 7 bytes are skipped to get to the data, and the count runs on through all that
    // follows it in the file.
    const int64_t toEnd = static_cast<int64_t>(file.size()) -
                          static_cast<int64_t>(std::string(file.begin(), file.end()).find("stream\n") + 7);
    // -2 has to be tested before the general negative case, or it would be taken for "kept as
    // stated". 0 is a real expected length.
    EXPECT_EQ(LengthOf(doc, 4), row.length == -2 ? toEnd : row.length < 0 ? stated : row.length);
    EXPECT_EQ(CountCode(138, 1), row.findings138);
    // The recheck looks at the file no more.
    RecordHooks();
    // The findings were emptied just above, so the count below belongs to this call alone.
    CheckEveryObject(doc, 0);
    EXPECT_EQ(CountCode(138), 0);
    PDFDOC::Delete(doc);
  }
}

// Finding 137 is expected when no line end stands before endobj, and 135 when none follows it. The
// file is patched after it is built, since the builder writes both line ends itself.
TEST(CheckEveryObject, LineEndsAroundEndobj) {
  const std::string data = "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "\nendstream";
  struct Row {
    const char* what;
    std::string after;  // replaces "\nendobj\n" after the stream
    int findings137;
    int findings135;
  };
  const std::vector<Row> rows = {
      {"line ends", "\nendobj\n", 0, 0},
      {"space before", " endobj\n", 1, 0},
      {"nothing after", "\nendobj 5 0 obj", 0, 1},
      {"neither", " endobj ", 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = StreamFile("endobj.pdf", data);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::string file(bytes.begin(), bytes.end());
    // The content holds no such keyword, so the first match is the one closing object 4; 9 is its
    // length.
    const size_t at = file.find("endstream") + 9;
    // Same length, so the table's offsets stay right.
    std::string after = row.after;
    // Cuts or pads to the 8 bytes of "\nendobj\n". "\nendobj 5 0 obj" thus becomes "\nendobj ",
    // with a space where the line end was.
    after.resize(8, ' ');
    file.replace(at, 8, after);
    WriteFileText(path, file);
    // The same bytes must give no 137 or 135 without a profile. The stated /Length is right, so
    // 138 is expected in neither run.
    for (int profile : {kPdfA1B, kNoProfile}) {
      RecordHooks();
      PDFDOC* doc = OpenDocument(path, profile);
      ASSERT_NE(doc, nullptr);
      CheckEveryObject(doc, 1);
      EXPECT_EQ(CountCode(137, 1), profile == kPdfA1B ? row.findings137 : 0);
      EXPECT_EQ(CountCode(135, 1), profile == kPdfA1B ? row.findings135 : 0);
      EXPECT_EQ(CountCode(138), 0);
      PDFDOC::Delete(doc);
    }
  }
}

// One file is opened under five profiles. Object 4 carries the external-file keys and its own
// /Resources, object 5 is a file specification with an embedded file and the platform names, and
// each row tells what is reported and what remains of object 5.
TEST(CheckEveryObject, ExternalKeysAndFileDictionariesByProfile) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 5 0 R] >> >> >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  // The 8 bytes of /Length are "0 0 m S" and its line end; the second line end only separates the
  // data from endstream.
  pdf.Obj(4, "<< /Length 8 /F (x.txt) /FFilter /FlateDecode /FDecodeParms << >> /Resources << /ProcSet [/PDF] >> >>\n"
             "stream\n0 0 m S\n\nendstream");
  pdf.Obj(5, "<< /Type /Filespec /F (a.txt) /EF << /F 6 0 R >> /DOS (A.TXT) /Mac (a) /Unix (a) >>");
  pdf.Obj(6, "<< /Type /EmbeddedFile /Length 2 >>\nstream\nab\nendstream");
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/filespec.pdf";
  WriteFileText(path, pdf.text);
  struct Row {
    int profile;
    std::vector<int> codes;  // kind 3 findings expected
    bool efKept;
    bool fileSpecKept;
  };
  // Where fileSpecKept is false the whole dictionary is gone, so efKept isn't looked at in that
  // row.
  const std::vector<Row> rows = {
      {kPdfA1B, {152, 153, 154, 27}, false, true},
      {kPdfA2B, {152, 153, 154}, true, true},
      {0x1B, {152, 153, 154, 376}, true, false},  // PDF/X-3
      {0x0F, {433, 434, 435, 436}, true, true},   // PDF 2.0
      {kNoProfile, {}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    RecordHooks();
    int embeddedChecks = 0;
    // The callback captures nothing, so it reaches the count through this static pointer. The
    // pointer is set anew for each row because embeddedChecks is a new variable on every turn.
    static int* counter = nullptr;
    counter = &embeddedChecks;
    // Has to come after RecordHooks, which empties the pass slots, and before the check that calls
    // it.
    g_checkPasses.checkEmbeddedFile = [](PDFDOC*, const PDFOBJ& reference) {
      EXPECT_EQ(reference.type, OBJ_REF);
      ++*counter;
    };
    PDFDOC* doc = OpenDocument(path, row.profile);
    ASSERT_NE(doc, nullptr);
    CheckEveryObject(doc, 1);
    int kind3 = 0;
    // With the total equal to the number of listed codes and each code found once, no other
    // finding of kind 3 can have slipped in.
    for (const Finding& finding : Findings()) kind3 += finding.kind == 3;
    EXPECT_EQ(kind3, static_cast<int>(row.codes.size()));
    for (int code : row.codes) EXPECT_EQ(CountCode(code, 3), 1) << code;
    const PDFOBJ fileDict = pdftest::ResolvedObject(doc, 5);
    EXPECT_EQ(fileDict.type == OBJ_DICT, row.fileSpecKept);
    if (row.fileSpecKept) {
      EXPECT_EQ(fileDict.DictGet(Atom(N_EF)).type != OBJ_NULL, row.efKept);
    }
    // Of the profiles here, PDF/A-2b alone hands the embedded file to the pass, once and as a
    // reference. PDF/A-1b drops /EF instead.
    EXPECT_EQ(embeddedChecks, row.profile == kPdfA2B ? 1 : 0);
    PDFDOC::Delete(doc);
  }
  // The callback writes through a pointer to a count that ended with its row, so it must not stay
  // installed for later tests.
  g_checkPasses = CHECKPASSES();
}

// A catalog with a big dictionary, array and string, each reached twice; an old revision's
// object reached only from its trailer; a reference cycle; a /Length held by another object.
std::string WalkFile(int dictEntries, int arrayElements, int stringBytes) {
  pdftest::PdfBuilder pdf;
  std::string dict = "<<";
  for (int i = 0; i < dictEntries; ++i) dict += " /K" + std::to_string(i) + " 1";
  dict += " >>";
  std::string array = "[";
  for (int i = 0; i < arrayElements; ++i) array += " 0";
  array += " ]";
  // /Big and /Again name the same object, so a value over a limit must be reported once although
  // two paths lead to it. /Loop starts the cycle of objects 6 and 7.
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Big 5 0 R /Again 5 0 R /Loop 6 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  pdf.Obj(4, "<< /Length 8 0 R >>\nstream\n0 0 m S\n\nendstream");
  pdf.Obj(5, "<< /D " + dict + " /A " + array + " /S (" + std::string(static_cast<size_t>(stringBytes), 'a') + ") >>");
  pdf.Obj(6, "7 0 R");
  pdf.Obj(7, "6 0 R");
  pdf.Obj(8, "8");
  pdf.Obj(9, "<< /Old true >>");
  // Object 9 is named by this first trailer only. The second table below closes a new revision
  // whose trailer has no /Extra, so a walk from the newest trailer alone would miss the object.
  pdf.Table("/Root 1 0 R /Extra 9 0 R");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Big 5 0 R /Again 5 0 R /Loop 6 0 R >>");
  pdf.Table("/Root 1 0 R");
  // The name depends on dictEntries alone, so the rows with 4096 entries write the same file
  // again, each before opening it.
  const std::string path = CheckDir() + "/walk-" + std::to_string(dictEntries) + ".pdf";
  WriteFileText(path, pdf.text);
  return path;
}

// Sizes stand on both sides of each limit. PDF/A-1b accepts 4095 entries and 8191 elements but
// reports 4096 (161) and 8192 (162), and lets the 40000-byte string pass. PDF/A-2b accepts those
// sizes and reports a string of 32768 bytes (244) but not one of 32767.
TEST(MarkReachableFromTrailers, LimitsOnceAndEveryTrailerARoot) {
  struct Row {
    int profile;
    int dictEntries, arrayElements, stringBytes;
    int findings161, findings162, findings244;
  };
  const std::vector<Row> rows = {
      {kPdfA1B, 4095, 8191, 40000, 0, 0, 0},
      {kPdfA1B, 4096, 8192, 40000, 1, 1, 0},
      {kPdfA2B, 4096, 8192, 32767, 0, 0, 0},
      {kPdfA2B, 4096, 8192, 32768, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.profile) + " " + std::to_string(row.dictEntries) + " " + std::to_string(row.stringBytes));
    const std::string path = WalkFile(row.dictEntries, row.arrayElements, row.stringBytes);
    RecordHooks();
    // Loaded without a profile, so only the walk, not the parser, judges the values.
    PDFDOC* doc = OpenDocument(path, kNoProfile);
    ASSERT_NE(doc, nullptr);
    // This walk runs without a profile and its findings are thrown away. The counts below come
    // from the second walk, so objects already visited once must be visited and judged again.
    MarkReachableFromTrailers(doc);
    doc->SetProfileFlags(row.profile);
    Findings().clear();
    MarkReachableFromTrailers(doc);
    EXPECT_EQ(CountCode(161, 4), row.findings161);
    EXPECT_EQ(CountCode(162, 4), row.findings162);
    EXPECT_EQ(CountCode(244, 4), row.findings244);
    // Read after the second walk: an entry whose stamp equals the counter was reached by the
    // latest walk, not just by an earlier one.
    const uint32_t stamp = doc->passStampCounter;
    EXPECT_EQ(doc->LoadEntry(9, 0)->passStamp, stamp) << "reached only from the old trailer";
    EXPECT_EQ(doc->LoadEntry(5, 0)->passStamp, stamp);
    // The cycle ends, and the chain's slot holds null; the /Length number is made direct.
    EXPECT_EQ(pdftest::ResolvedObject(doc, 1).DictGet(PDFNAME::Intern("Loop")).type, OBJ_NULL);
    // Taken without Deref, so OBJ_INT shows that the slot itself holds the number 8 and no longer
    // the reference 8 0 R.
    const PDFOBJ length = pdftest::ResolvedObject(doc, 4).DictGet(Atom(N_Length));
    EXPECT_EQ(length.type, OBJ_INT);
    EXPECT_EQ(length.u.integer, 8);
    // The highest number in the file is 9, so a new object must not be given a number below 10.
    EXPECT_GE(doc->nextNewObject, 10);
    PDFDOC::Delete(doc);
  }
}

// Each filter is judged twice, as a stream's filter and as an inline image's, because the answers
// differ: JPXDecode under PDF/A-2b is allowed for a stream but gives 253 in an inline image.
TEST(CheckStreamFilter, TheFilterTableByProfile) {
  struct Row {
    const char* filter;  // null: not a name (an integer)
    const char* cryptName;
    int profile;
    int streamCode, streamKind;  // 0: allowed
    int inlineCode;              // always kind 4
  };
  // A /Crypt filter passes with the name Identity or with no name, while StdCF is reported. The
  // kind can vary as well: JBIG2Decode under 0x1B gives kind 1 for a stream but kind 4 for an
  // inline image.
  const std::vector<Row> rows = {
      {"FlateDecode", nullptr, kPdfA1B, 0, 0, 0},
      {"LZWDecode", nullptr, kPdfA1B, 0, 0, 0},
      {"CCITTFaxDecode", nullptr, kPdfA1B, 0, 0, 0},
      {"Crypt", "Identity", kPdfA1B, 0, 0, 0},
      {"Crypt", nullptr, kPdfA1B, 0, 0, 0},
      {"Crypt", "StdCF", kPdfA2B, 249, 4, 251},
      {"JBIG2Decode", nullptr, kPdfA2B, 0, 0, 252},
      {"JBIG2Decode", nullptr, 0x1B, 331, 1, 252},  // PDF/X-3 reports only
      {"JPXDecode", nullptr, kPdfA1B, 328, 4, 253},
      {"JPXDecode", nullptr, kPdfA2B, 0, 0, 253},
      {"JPX", nullptr, kPdfA2B, 248, 4, 250},
      {nullptr, nullptr, kPdfA2B, 248, 4, 250},
      {"JPXDecode", nullptr, kNoProfile, 0, 0, 0},  // a plain save judges no inline image
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter ? row.filter : "integer");
    // The integer stands for a filter entry of the wrong type, which must be reported with the
    // same codes as the unknown name JPX.
    PDFOBJ filter = row.filter ? pdftest::Name(row.filter) : pdftest::Int(7);
    PDFOBJ parms;
    // Without a crypt name parms stays as constructed, which tests the filter with no parameters
    // given.
    if (row.cryptName) parms.DictPut(Atom(N_Name), pdftest::Name(row.cryptName));
    for (int inlineImage = 0; inlineImage < 2; ++inlineImage) {
      // Emptied before each of the two calls, so the single finding allowed below can't come from
      // the call before.
      RecordHooks();
      PDFDOC doc;
      // The document has no file behind it: the profile flags are all the test sets before the
      // call.
      doc.SetProfileFlags(row.profile);
      if (inlineImage)
        CheckInlineImageFilter(&doc, filter, parms);
      else
        CheckStreamFilter(&doc, filter, parms);
      const int code = inlineImage ? row.inlineCode : row.streamCode;
      // Exactly one finding or none. A failed ASSERT leaves the test here, so Findings()[0] isn't
      // read from an empty list.
      ASSERT_EQ(Findings().size(), code ? 1u : 0u);
      if (code) {
        EXPECT_EQ(Findings()[0].code, code);
        EXPECT_EQ(Findings()[0].kind, inlineImage ? 4 : row.streamKind);
      }
    }
  }
}

}  // namespace
