// Lazy loading of objects and what is built on it: object headers found at wrong offsets, unknown
// and free objects, new object numbers, references back from values, pages, inherited
// attributes and the file identifier.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/xref.h"
#include "pdf_builder.h"
#include "zlib_data.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using pdftest::Render;
using pdftest::Resolve;

const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";

// Extra objects need numbers from 4 on. The last of them has the last row of the cross-reference
// table, directly before the trailer, and OffsetIntoAnotherObject relies on that to find the row.
std::string OnePage(const std::vector<std::pair<int, std::string>>& extra, const std::string& trailerKeys = "") {
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  for (const auto& [number, body] : extra) pdf.Obj(number, body);
  pdf.Table("/Root 1 0 R " + trailerKeys);
  return pdf.text;
}

TEST(ObjectLoader, ResolvesLazily) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, std::string>> objects;
    int number, generation;
    std::string expected;
  };
  // A chain is followed through 4, 5 and 6 until a value is reached, but a reference inside a
  // dictionary stays one. An object number or generation that matches no entry gives null and not
  // an error, and so does the free entry 0.
  const Row rows[] = {
      {"integer", {{4, "42"}}, 4, 0, "42"},
      {"dictionary with a reference", {{4, "<< /A 5 0 R >>"}, {5, "(five)"}}, 4, 0, "<</A 5 0 R>>"},
      {"reference chain", {{4, "5 0 R"}, {5, "6 0 R"}, {6, "/End"}}, 4, 0, "/End"},
      {"empty body is null", {{4, ""}}, 4, 0, "null"},
      {"unknown object is null", {{4, "1"}}, 77, 0, "null"},
      {"wrong generation is null", {{4, "1"}}, 4, 3, "null"},
      {"free entry is null", {{4, "1"}}, 0, 65535, "null"},
      {"reference to the free row of a table", {{4, "1"}}, 0, 0, "null"},
      {"object number 0 is null", {{4, "1"}}, 0, 0, "null"},
      {"negative object number is null", {{4, "1"}}, -4, 0, "null"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(OnePage(row.objects));
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, row.number, row.generation), row.expected) << row.what;
    // opp is the height of the operand stack. It has to be back at 0, or the load has left a value
    // behind.
    EXPECT_EQ(opp, 0) << row.what;
  }
}

TEST(ObjectLoader, UnknownObjectGetsAnEntryOnce) {
  OpenedDoc opened(OnePage({{4, "1"}}));
  ASSERT_EQ(opened.code, 0);
  // The first lookup of 900 adds an entry and the second must find it, so the total grows by 1 and
  // not by 2. highestObjectNumber lies above the numbers met, hence at least 901 after object 900.
  const int64_t before = opened.doc->sections.totalEntries;
  EXPECT_EQ(Resolve(opened.doc, 900), "null");
  EXPECT_EQ(Resolve(opened.doc, 900), "null");
  EXPECT_EQ(opened.doc->sections.totalEntries, before + 1);
  EXPECT_GE(opened.doc->highestObjectNumber, 901);
}

TEST(ObjectLoader, HeadersAtWrongOffsets) {
  struct Row {
    const char* what;
    std::string from, to;  // an edit of the file that keeps its length
    std::string expected;
  };
  const std::string file = OnePage({{4, "(four)"}, {5, "<< /Pad (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) >>"}, {6, "(six)"}});
  // Both texts have the same length: the line end after obj is given up for a second blank after
  // the 6. The recorded offsets stay right and the header alone has an unusual form.
  const Row rows[] = {
      {"extra blanks in the header", "6 0 obj\n(six)", "6  0 obj(six)", "(six)"},
  };
  for (const Row& row : rows) {
    std::string edited = file;
    size_t at = edited.find(row.from);
    ASSERT_NE(at, std::string::npos) << row.what;
    edited.replace(at, row.from.size(), row.to);
    ASSERT_EQ(edited.size(), file.size()) << row.what;
    OpenedDoc opened(edited);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 6), row.expected) << row.what;
  }

  // Offsets moved by text inserted in front of the objects, or pointing into another object.
  struct Shift {
    const char* what;
    std::string insert;  // put just before object 4
    std::string expected;
  };
  // The text goes in after the table was built, so the recorded offsets of objects 4 to 6 are too
  // low by its length: 3, 600 or 2 bytes. The two zeros join the header of object 4 to make "004 0
  // obj", while object 6 has its header 2 bytes further on.
  const Shift shifts[] = {
      {"object moved 3 bytes on", "   ", "(six)"},
      {"object moved 600 bytes on", std::string(600, ' '), "(six)"},
      {"leading zeros", "00", "(six)"},
  };
  for (const Shift& shift : shifts) {
    std::string edited = file;
    edited.insert(edited.find("4 0 obj"), shift.insert);
    OpenedDoc opened(edited);
    ASSERT_EQ(opened.code, 0) << shift.what;
    EXPECT_EQ(Resolve(opened.doc, 6), shift.expected) << shift.what;
    EXPECT_EQ(Resolve(opened.doc, 4), "(four)") << shift.what;
  }
}

TEST(ObjectLoader, OffsetIntoAnotherObject) {
  std::string file = OnePage({{4, "<< /Long (" + std::string(100, 'a') + ") >>"}, {5, "(five)"}});
  // Point object 5 into the middle of object 4.
  const std::string entry5 = file.substr(file.find(" 00000 n \ntrailer") - 10, 10);
  // The row of object 5 is the last one before the trailer and starts with its ten-digit offset.
  // 50 bytes less falls among the 100 letters of object 4's string, where no header stands. Ten
  // digits with leading zeros keep the row's length, so nothing else in the file moves.
  char middle[32];
  std::snprintf(middle, sizeof middle, "%010lld", std::stoll(entry5) - 50);
  file.replace(file.find(entry5 + " 00000 n \ntrailer"), 10, middle);
  OpenedDoc opened(file);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(Resolve(opened.doc, 5), "(five)");
}

TEST(ObjectLoader, SelfReferenceEndsInCode) {
  OpenedDoc opened(OnePage({{4, "4 0 R"}}));
  ASSERT_EQ(opened.code, 0);
  PDFOBJ reference;
  reference.SetRef(4, 0, opened.doc);
  // The code starts at 0, so a Deref that returned without throwing would fail the comparison.
  // Object 4 leads back to itself and the chain has no value at its end.
  int code = 0;
  try {
    reference.Deref();
  } catch (ZARVOL_RETURN_CODE thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, SYNTAXERROR);
}

TEST(ObjectLoader, NewObjectNumbersNeverCollide) {
  OpenedDoc opened(OnePage({{4, "1"}, {5, "2"}}));
  ASSERT_EQ(opened.code, 0);
  PDFDOC* doc = opened.doc;
  // Unknown objects met before and after the first new number.
  Resolve(doc, 7);
  // Object 7 is not in the file but has an entry once it was resolved. Its number counts as taken
  // from then on, so a new object must not get it.
  std::set<int> handed;
  int dangling = 7;
  for (int i = 0; i < 5000; ++i) {
    int32_t number = 0;
    XREFENTRY* entry = doc->NewObjectNumber(number);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->objectNumber, number);
    EXPECT_EQ(entry->generation, 0u);
    EXPECT_TRUE(handed.insert(number).second) << number;
    EXPECT_NE(number, 7);
    EXPECT_GT(number, 5);
    EXPECT_EQ(doc->FindXrefEntry(number, 0), entry);
    PDFOBJ value;
    value.SetInt(number);
    entry->value = value;
    // A number two ahead of the counter is looked up and so gets an entry. If the eleventh number
    // is n, then n + 2 is taken and the numbering has to step over it.
    if (i == 10) {
      dangling = number + 2;
      Resolve(doc, dangling);
    }
    EXPECT_NE(number, dangling);
  }
  EXPECT_GE(doc->highestObjectNumber, *handed.rbegin() + 1);
  // A reference to a number handed out but not yet given a value is null, not an error.
  int32_t fresh = 0;
  doc->NewObjectNumber(fresh);
  EXPECT_EQ(Resolve(doc, fresh), "null");
}

TEST(ObjectLoader, FindReference) {
  OpenedDoc opened(OnePage({{4, "<< /K 1 >>"}, {5, "[1 2]"}, {6, "(text)"}}));
  ASSERT_EQ(opened.code, 0);
  PDFDOC* doc = opened.doc;
  struct Row {
    const char* what;
    int number;  // object whose value is looked up; 0: a direct value
    std::string expected;
  };
  // A value is matched by its body and not by its content: the dictionary read from object 4 leads
  // back to 4 0 R, while a dictionary made here belongs to no object and gives null.
  const Row rows[] = {
      {"dictionary", 4, "4 0 R"},
      {"array", 5, "5 0 R"},
      {"string", 6, "6 0 R"},
      {"direct dictionary equal to none", 0, "null"},
  };
  for (const Row& row : rows) {
    PDFOBJ value;
    if (row.number) {
      value.SetRef(row.number, 0, doc);
      value.Deref();
    } else {
      value.InitDict(2);
    }
    EXPECT_EQ(Render(doc->FindReference(value)), row.expected) << row.what;
  }
  // The same content in another body is another object.
  PDFOBJ copy;
  copy.InitDict(2);
  PDFOBJ one;
  one.SetInt(1);
  copy.DictPut(Atom(N_K), one);
  EXPECT_EQ(Render(doc->FindReference(copy)), "null");
  PDFOBJ reference;
  reference.SetRef(9, 0, doc);
  EXPECT_EQ(Render(doc->FindReference(reference)), "9 0 R");
}

TEST(ObjectLoader, WriterStateCleared) {
  OpenedDoc opened(OnePage({{4, "1"}}));
  ASSERT_EQ(opened.code, 0);
  XREFENTRY* entry = opened.doc->FindXrefEntry(4, 0);
  // A field that was not cleared would add its 9, so a sum of 0 proves that the five were reset.
  entry->passStamp = entry->ownerKey = entry->markKey = entry->sequence = entry->outputIndex = 9;
  opened.doc->ClearWriterState();
  EXPECT_EQ(entry->passStamp + entry->ownerKey + entry->markKey + entry->sequence + entry->outputIndex, 0u);
}

// Page trees: the list is the leaves in order, whatever /Count says.
TEST(ObjectLoader, PageTrees) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, std::string>> objects;  // object 2 is the root /Pages
    std::vector<int> pages;                              // object numbers of the pages in order (0: not a dictionary)
  };
  // In the cycle row object 2 leads to 5 and 5 back to 2, which adds no page the second time, so
  // object 3 alone remains. A kid that is no dictionary keeps its place in the list, so object 3
  // has index 1 there. A root without /Kids counts as the one page, and a root that is a number
  // gives a document with no pages that still opens.
  const Row rows[] = {
      {"flat", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, "<< /Type /Page >>"}, {4, "<< /Type /Page >>"}},
       {3, 4}},
      {"nested",
       {{2, "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 3 >>"},
        {5, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3, "<< /Type /Page >>"},
        {6, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       {3, 6, 4}},
      {"subtree /Count too high loses no page",
       {{2, "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 9 >>"},
        {5, "<< /Type /Pages /Kids [3 0 R] /Count 7 >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"}},
       {3, 4}},
      {"negative /Count", {{2, "<< /Type /Pages /Kids [3 0 R] /Count -5 >>"}, {3, "<< /Type /Page >>"}}, {3}},
      {"cycle through /Kids",
       {{2, "<< /Type /Pages /Kids [5 0 R 3 0 R] /Count 1 >>"},
        {5, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
        {3, "<< /Type /Page >>"}},
       {3}},
      {"kid not a dictionary still counts", {{2, "<< /Type /Pages /Kids [7 0 R 3 0 R] /Count 2 >>"}, {3, "<< /Type /Page >>"}},
       {0, 3}},
      {"no /Kids at the root: one page", {{2, "<< /Type /Page >>"}}, {2}},
      {"/Pages missing", {{2, "5"}}, {}},
  };
  for (const Row& row : rows) {
    PdfBuilder pdf;
    pdf.Obj(1, kCatalog);
    for (const auto& [number, body] : row.objects) pdf.Obj(number, body);
    pdf.Table("/Root 1 0 R");
    OpenedDoc opened(pdf.text);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(opened.doc->pageCount, static_cast<int>(row.pages.size())) << row.what;
    for (size_t i = 0; i < row.pages.size(); ++i) {
      PDFOBJ page = opened.doc->GetPage(static_cast<int>(i));
      const std::string expected = row.pages[i] ? std::to_string(row.pages[i]) + " 0 R" : "null";
      EXPECT_EQ(Render(opened.doc->FindReference(page)), expected) << row.what;
    }
    // An index far past the end does not give a page: the call answers with an integer, the number
    // of pages.
    EXPECT_EQ(Render(opened.doc->GetPage(999999999)), std::to_string(row.pages.size())) << row.what;
  }
}

TEST(ObjectLoader, LargeFlatPageTree) {
  const int pages = 6000;
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) pdf.Obj(10 + i, "<< /Type /Page /N " + std::to_string(i) + " >>");
  pdf.Table("/Root 1 0 R");
  OpenedDoc opened(pdf.text);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(opened.doc->pageCount, pages);
  // Page i is object 10 + i and carries i under /N, so a page out of place shows at once. The
  // first, the last and the neighbours 4999 and 5000 are looked at; -1 would mean that the key was
  // not found.
  for (int i : {0, 1, 4999, 5000, pages - 1}) {
    EXPECT_EQ(opened.doc->GetPage(i).DictGetInt(Atom(N_N), -1), i);
  }
}

TEST(ObjectLoader, InheritFromParent) {
  struct Row {
    const char* what;
    std::string leaf, parent, grandparent;
    std::string expected;
  };
  const Row rows[] = {
      {"from the parent", "", "/MediaBox [1 1 1 1]", "/MediaBox [2 2 2 2]", "[1 1 1 1]"},
      {"from the grandparent", "", "", "/MediaBox [2 2 2 2]", "[2 2 2 2]"},
      {"own value kept", "/MediaBox [0 0 0 0]", "/MediaBox [1 1 1 1]", "", "[0 0 0 0]"},
      {"nobody has it", "", "", "", "null"},
  };
  for (const Row& row : rows) {
    PdfBuilder pdf;
    pdf.Obj(1, kCatalog);
    // The /Parent chain runs from leaf 3 over 4 to root 2, so the search meets the parent's value
    // before the grandparent's and stops at the first one.
    pdf.Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 " + row.grandparent + " >>");
    pdf.Obj(4, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R " + row.parent + " >>");
    pdf.Obj(3, "<< /Type /Page /Parent 4 0 R " + row.leaf + " >>");
    pdf.Table("/Root 1 0 R");
    OpenedDoc opened(pdf.text);
    ASSERT_EQ(opened.code, 0) << row.what;
    PDFOBJ page = opened.doc->GetPage(0);
    page.InheritFromParent(Atom(N_MediaBox));
    EXPECT_EQ(Render(page.DictGet(Atom(N_MediaBox))), row.expected) << row.what;
    // Stored in the page object itself.
    PDFOBJ again = opened.doc->GetPage(0);
    EXPECT_EQ(Render(again.DictGet(Atom(N_MediaBox))), row.expected) << row.what;
  }
  // A /Parent loop ends.
  PdfBuilder loop;
  loop.Obj(1, kCatalog);
  // Objects 2 and 3 name each other as parent and neither has /Rotate. The climb must give up and
  // leave the key absent; following /Parent without a bound would not return.
  loop.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>");
  loop.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  loop.Table("/Root 1 0 R");
  OpenedDoc opened(loop.text);
  ASSERT_EQ(opened.code, 0);
  PDFOBJ page = opened.doc->GetPage(0);
  page.InheritFromParent(Atom(N_Rotate));
  EXPECT_EQ(page.DictGet(Atom(N_Rotate)).type, OBJ_NULL);
}

TEST(ObjectLoader, ValidIdArrays) {
  struct Row {
    const char* what;
    std::string text;
    int expected;
    bool firstIsReference = false;
  };
  // Accepted are arrays that begin with two strings, and a third element does no harm. The first
  // string must stand there directly and may be neither empty nor longer than 24000 bytes, so
  // 24001 is refused.
  const Row rows[] = {
      {"two strings", "[(abc) (def)]", 1},
      {"indirect first element", "[(a) (b)]", 0, true},
      {"three elements", "[(a) (b) 3]", 1},
      {"one string", "[(abc)]", 0},
      {"empty string", "[() (b)]", 0},
      {"numbers", "[1 2]", 0},
      {"string 24000 bytes", "[(" + std::string(24000, 'x') + ") (b)]", 1},
      {"string 24001 bytes", "[(" + std::string(24001, 'x') + ") (b)]", 0},
      {"not an array", "(abc)", 0},
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    // ParseText leaves the parsed value on the shared operand stack. The depth taken before it
    // shows that exactly one value came, and PopN(1) takes it off again so that the next row
    // starts from the same height.
    const int depth = opp;
    doc.ParseText(row.text.c_str());
    ASSERT_EQ(opp, depth + 1) << row.what;
    if (row.firstIsReference) {
      PDFOBJ reference;
      reference.SetRef(4, 0, &doc);
      opstack.ptr[opp - 1].SetAt(0, reference);
    }
    EXPECT_EQ(IsValidIdArray(opstack.ptr[opp - 1]), row.expected) << row.what;
    OPSTACK::PopN(1);
  }
}

TEST(ObjectLoader, DocumentIdDependsOnLoadedObjects) {
  struct Row {
    const char* what;
    std::string four;
  };
  const Row rows[] = {{"a", "(alpha)"}, {"b", "(beta)"}, {"c", "[1 0 R (alpha)]"}};
  std::set<std::string> ids;
  for (const Row& row : rows) {
    OpenedDoc opened(OnePage({{4, row.four}}));
    ASSERT_EQ(opened.code, 0) << row.what;
    // Object 4 is where the content of the files differs. Objects load lazily, so it is resolved
    // first for its value to count in the identifier.
    Resolve(opened.doc, 4);
    PDFOBJ id;
    opened.doc->ComputeDocumentId(id);
    ASSERT_EQ(id.type, OBJ_ARRAY) << row.what;
    ASSERT_EQ(id.Count(), 2) << row.what;
    PDFOBJ first = id.GetAt(0), second = id.GetAt(1);
    ASSERT_EQ(first.type, OBJ_STRING) << row.what;
    EXPECT_EQ(first.u.string->length, 16) << row.what;
    EXPECT_TRUE(PDFOBJ::Equals(first, second)) << row.what;
    EXPECT_EQ(IsValidIdArray(id), 1) << row.what;
    ids.insert(std::string(first.u.string->bytes, 16));
    // The same objects give the same identifier.
    PDFOBJ again;
    opened.doc->ComputeDocumentId(again);
    EXPECT_TRUE(PDFOBJ::Equals(again.GetAt(0), first)) << row.what;
  }
  EXPECT_EQ(ids.size(), 3u);
}

}  // namespace

namespace {

// Objects 1 to 3 in the file; the rows' object streams and members through a cross-reference
// stream (object 20).
struct ObjStmCase {
  std::vector<std::pair<int, std::string>> members;  // of stream 10
  std::string streamKeys = "";                            // extra keys of stream 10
  // A row reads object number, containing stream, index in that stream: {6, 10, 1} places object 6
  // at index 1 of stream 10, whether or not the stream lists it.
  std::vector<std::vector<int>> extraRows = {};           // further type-2 rows
  std::string replaceFrom = "", replaceTo = "";           // an edit of the finished file
};

std::string BuildObjStm(const ObjStmCase& c) {
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  auto rows = pdf.ObjStm(10, c.members, c.streamKeys);
  rows.insert(rows.end(), c.extraRows.begin(), c.extraRows.end());
  pdf.XrefStream(20, "/Root 1 0 R", rows);
  std::string text = pdf.text;
  // The edit is made once the offsets are recorded, so both texts have to be equally long, as in
  // the rows below; otherwise whatever follows the edit would no longer be at its offset.
  if (!c.replaceFrom.empty()) {
    size_t at = text.find(c.replaceFrom);
    if (at != std::string::npos) text.replace(at, c.replaceFrom.size(), c.replaceTo);
  }
  return text;
}

TEST(ObjectStreams, Members) {
  struct Row {
    const char* what;
    ObjStmCase file;
    int number;
    int code;  // thrown by the resolution
    std::string expected;
  };
  // "(four)" takes 6 bytes and a separator follows, so member 5 starts at offset 7. Changed to 5,
  // the offset points at the closing parenthesis of member 4, which still has to come out whole;
  // changed to 6, it points at the blank, which is skipped. A /N above the real number of members
  // is the one case here that throws.
  const Row rows[] = {
      {"first member", {{{4, "(four)"}, {5, "[4 0 R]"}}}, 4, 0, "(four)"},
      {"second member keeps its reference", {{{4, "(four)"}, {5, "[4 0 R]"}}}, 5, 0, "[4 0 R]"},
      {"member not listed in the stream", {{{4, "(four)"}}, "", {{6, 10, 1}}}, 6, 0, "null"},
      {"member of a stream that is missing", {{{4, "(four)"}}, "", {{6, 11, 0}}}, 6, 0, "null"},
      {"/N larger than the members", {{{4, "(four)"}}, "", {}, "/N 1", "/N 2"}, 4, RANGECHECK, ""},
      // A container that is no object stream costs its members only; the repair scan finds none.
      {"not /Type /ObjStm", {{{4, "(four)"}}, "", {}, "/Type /ObjStm", "/Type /ObjStX"}, 4, 0, "null"},
      {"container a plain dictionary", {{{4, "(four)"}}, "", {{6, 3, 0}}}, 6, 0, "null"},
      {"object stream inside itself", {{{4, "(four)"}}, "", {{10, 10, 5}}}, 4, 0, "null"},
      // A keyword after a complete member belongs to what follows it.
      {"keyword after the member", {{{4, "(four) stream"}}}, 4, 0, "(four)"},
      {"keyword inside the member", {{{4, "[(four) stream]"}, {5, "(five)"}}}, 4, 0, "[(four) null]"},
      {"member after one that does not parse", {{{4, "[(four) stream]"}, {5, "(five)"}}}, 5, 0, "(five)"},
      {"next member's offset cuts into this one", {{{4, "(four)"}, {5, "[4 0 R]"}}, "", {}, "4 0 5 7 ", "4 0 5 5 "},
       4, 0, "(four)"},
      {"offset early into the blank before the member", {{{4, "(four)"}, {5, "[4 0 R]"}}, "", {}, "4 0 5 7 ", "4 0 5 6 "},
       5, 0, "[4 0 R]"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(BuildObjStm(row.file));
    ASSERT_EQ(opened.code, 0) << row.what;
    std::string value;
    EXPECT_EQ(pdftest::ResolveCode(opened.doc, row.number, &value), row.code) << row.what;
    if (row.code == 0) {
      EXPECT_EQ(value, row.expected) << row.what;
    }
    EXPECT_EQ(opp, 0) << row.what;
  }
}

TEST(ObjectStreams, UnpackedOnceWhateverIsResolvedFirst) {
  const std::string file = BuildObjStm({{{4, "(four)"}, {5, "(five)"}}});
  struct Row {
    const char* what;
    std::vector<int> order;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"members in order", {4, 5}, {"(four)", "(five)"}},
      {"second member first", {5, 4}, {"(five)", "(four)"}},
      {"the stream object before its members", {10, 4, 5}, {"", "(four)", "(five)"}},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(file);
    ASSERT_EQ(opened.code, 0) << row.what;
    for (size_t i = 0; i < row.order.size(); ++i) {
      std::string value = Resolve(opened.doc, row.order[i]);
      if (!row.expected[i].empty()) {
        EXPECT_EQ(value, row.expected[i]) << row.what;
      }
    }
    // One entry after two or three lookups shows that the stream was unpacked a single time and
    // that the other lookups used the result.
    EXPECT_EQ(opened.doc->objectStreamsStarted.size(), 1u) << row.what;
  }
}

TEST(ObjectStreams, StreamsInsideEachOther) {
  // Stream 10 is listed as member 0 of stream 11, and stream 11 as member 1 of stream 10.
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.ObjStm(10, {{4, "(four)"}});
  pdf.ObjStm(11, {{5, "(five)"}});
  // The rows that ObjStm returns are not used. Both streams are written as plain objects in the
  // file, yet these rows say that each lies inside the other, so neither can be reached by
  // following the table.
  pdf.XrefStream(20, "/Root 1 0 R", {{4, 10, 0}, {5, 11, 0}, {10, 11, 1}, {11, 10, 1}});
  OpenedDoc opened(pdf.text);
  ASSERT_EQ(opened.code, 0);
  // Object 4's container lies in an object stream: refused, and object 4 is in no other place.
  // The repair scan that looked for it found streams 10 and 11 in the file, so stream 11 and its
  // member are read from there.
  EXPECT_EQ(Resolve(opened.doc, 4), "null");
  EXPECT_EQ(Resolve(opened.doc, 5), "(five)");
  EXPECT_EQ(Resolve(opened.doc, 10), "<</Type /ObjStm /N 1 /First 4 /Length 11>>");
  EXPECT_EQ(opp, 0);
}

}  // namespace

namespace {

// Members 4 and 5 of an object stream whose data, /First and /N are given as they are.
std::string RawObjStm(const std::string& data, int first, int count = 2) {
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Obj(10, "<< /Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(first) + " /Length " +
                  std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  pdf.XrefStream(20, "/Root 1 0 R", {{4, 10, 0}, {5, 10, 1}});
  return pdf.text;
}

TEST(ObjectStreams, MembersReadAtTheirOffsets) {
  struct Row {
    const char* what;
    std::string data;
    int first;
    std::string four, five;
  };
  // The data starts with pairs of object number and offset, and offsets count from /First. "4 0 5
  // 7 " takes 8 bytes, so with /First 8 member 5 is read at byte 8 + 7 = 15. A /First of 2 falls
  // inside the header, and the members are still found behind it. In the swapped header members
  // are matched by number, not by index. In the "N G obj" row "4 0 obj (four) endobj " takes 8 + 7
  // + 7 = 22 bytes, the offset given for 5.
  const Row rows[] = {
      {"plain", "4 0 5 7 (four) [4 0 R]", 8, "(four)", "[4 0 R]"},
      {"bytes between the header and the members", "4 0 5 7 0000(four) [4 0 R]", 12, "(four)", "[4 0 R]"},
      {"bytes after each member", "4 0 5 10 (four) 00 [4 0 R] 7 7", 9, "(four)", "[4 0 R]"},
      {"header out of order", "5 7 4 0 (four) [4 0 R]", 8, "(four)", "[4 0 R]"},
      {"two members at one offset", "4 0 5 0 (four)", 8, "(four)", "(four)"},
      {"offset past the data", "4 0 5 999 (four)", 8, "(four)", "null"},
      {"negative offset", "4 0 5 -1 (four)", 8, "(four)", "null"},
      {"/First before the header's end", "4 0 5 7 (four) [4 0 R]", 2, "(four)", "[4 0 R]"},
      {"reference to object 0", "4 0 5 7 (four) [0 0 R 4 0 R]", 8, "(four)", "[null 4 0 R]"},
      {"header line \"N G obj\" before a member", "4 0 5 22 4 0 obj (four) endobj [4 0 R]", 9, "(four)", "[4 0 R]"},
      {"unclosed member", "4 0 5 7 (four) [4 0 R", 8, "(four)", "null"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(RawObjStm(row.data, row.first));
    ASSERT_EQ(opened.code, 0) << row.what;
    std::string four, five;
    // A bad offset or an unclosed value spoils one member: both lookups must return 0, and the
    // member that cannot be read is null while the other keeps its value.
    EXPECT_EQ(pdftest::ResolveCode(opened.doc, 4, &four), 0) << row.what;
    EXPECT_EQ(pdftest::ResolveCode(opened.doc, 5, &five), 0) << row.what;
    EXPECT_EQ(four, row.four) << row.what;
    EXPECT_EQ(five, row.five) << row.what;
    EXPECT_EQ(opp, 0) << row.what;
  }
}

// An object stream that decodes to more than its limit ends in a code, without holding it all.
TEST(ObjectStreams, HugeDecodedDataEndsInLimitCheck) {
  // 300 << 20 is 314,572,800 bytes, which deflate packs into little space. The data begins with a
  // valid header and two valid members, so its size is what leads to the code.
  const std::string data = testzlib::DeflateZeros(int64_t{300} << 20, "4 0 5 7 (four) [4 0 R]");
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Obj(10, "<< /Type /ObjStm /N 2 /First 8 /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                  " >>\nstream\n" + data + "\nendstream");
  pdf.XrefStream(20, "/Root 1 0 R", {{4, 10, 0}, {5, 10, 1}});
  OpenedDoc opened(pdf.text);
  // Catalog, page tree and page lie outside the stream, so the document opens and the limit is met
  // when a member is looked up.
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(pdftest::ResolveCode(opened.doc, 4), LIMITCHECK);
}

// A catalog written directly in the trailer becomes an object of its own, numbered after every
// object the file holds.
TEST(ObjectLoader, DirectCatalogGetsANumber) {
  PdfBuilder pdf;
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R >>");
  pdf.Obj(7, "(seven)");
  // Object 7 is the highest in the file, so 8 is the lowest number the catalog may get; a lower
  // one could clash with an object of the file.
  pdf.Table("/Root << /Type /Catalog /Pages 2 0 R >>", true, 8);
  OpenedDoc opened(pdf.text);
  ASSERT_EQ(opened.code, 0);
  ASSERT_EQ(opened.doc->rootAsRead.type, OBJ_REF);
  EXPECT_GE(opened.doc->rootAsRead.u.ref.number, 8);
  EXPECT_EQ(Resolve(opened.doc, opened.doc->rootAsRead.u.ref.number), "<</Type /Catalog /Pages 2 0 R>>");
  EXPECT_EQ(Render(opened.doc->TrailerGet(Atom(N_Root))), Render(opened.doc->rootAsRead));
  EXPECT_EQ(opened.doc->pageCount, 1);
  EXPECT_EQ(Resolve(opened.doc, 7), "(seven)");
  int32_t number = 0;
  // The catalog took its number while the file was opened. The next new number has to differ from
  // it, or two objects would share one entry.
  opened.doc->NewObjectNumber(number);
  EXPECT_NE(number, opened.doc->rootAsRead.u.ref.number);
  EXPECT_EQ(opp, 0);
}

}  // namespace
