// Document edits by option: name trees, text conversion, dates, the empty document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/xref.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;

PDFOBJ Text(const std::string& bytes) {
  PDFOBJ value;
  value.InitString(bytes.data(), bytes.size());
  return value;
}

std::string Bytes(const PDFOBJ& value) {
  if (value.type != OBJ_STRING) return "<not a string>";
  return std::string(value.u.string->bytes, static_cast<size_t>(value.u.string->length));
}

// A flat or nested name tree: each node a list of keys, children after the root.
PDFOBJ NamesNode(const std::vector<std::string>& keys) {
  PDFOBJ names;
  names.InitArray(static_cast<int>(keys.size() * 2));
  for (size_t i = 0; i < keys.size(); ++i) {
    names.SetAt(static_cast<int64_t>(2 * i), Text(keys[i]));
    PDFOBJ value;
    value.SetInt(static_cast<int64_t>(i));
    names.SetAt(static_cast<int64_t>(2 * i + 1), value);
  }
  PDFOBJ node;
  node.InitDict(2);
  node.DictPut(Atom(N_Names), names);
  return node;
}

std::vector<std::string> TreeKeys(const PDFOBJ& tree) {
  std::vector<std::string> keys;
  PDFOBJ names = tree.DictGet(Atom(N_Names));
  for (int i = 0; names.type == OBJ_ARRAY && i < names.u.array->count; i += 2) {
    keys.push_back(Bytes(names.u.array->elements[i]));
  }
  return keys;
}

TEST(NameTree, InsertKeepsOrderFlattensAndReplaces) {
  const std::string u16a = std::string("\xFE\xFF\0a", 4);
  const std::string u16z = std::string("\xFE\xFF\0z", 4);
  struct Row {
    const char* name;
    std::vector<std::string> rootKeys;
    std::vector<std::vector<std::string>> kids;  // leaves under /Kids
    std::string key;
    std::vector<std::string> expected;
  } rows[] = {
      {"empty tree", {}, {}, "x", {"x"}},
      {"prefix sorts first", {"b", "ab"}, {}, "a", {"a", "ab", "b"}},
      {"empty key first", {"a"}, {}, "", {"", "a"}},
      {"kids flattened", {}, {{"c", "e"}, {"g"}}, "d", {"c", "d", "e", "g"}},
      {"existing key replaced", {"a", "b"}, {}, "a", {"a", "b"}},
      {"unsigned byte order", {"\x80"}, {}, "z", {"z", "\x80"}},
      {"8-bit key joins UTF-16 keys", {u16z}, {}, "a", {u16a, u16z}},
      {"8-bit keys stay 8-bit", {"q"}, {}, "p", {"p", "q"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PDFDOC doc;
    PDFOBJ tree = NamesNode(row.rootKeys);
    if (!row.kids.empty()) {
      PDFOBJ kids;
      kids.InitArray(static_cast<int>(row.kids.size()));
      for (size_t i = 0; i < row.kids.size(); ++i) kids.SetAt(static_cast<int64_t>(i), NamesNode(row.kids[i]));
      tree.DictPut(Atom(N_Kids), kids);
    }
    PDFOBJ value;
    value.SetInt(99);
    const PDFOBJ result = doc.InsertNameTreeEntry(tree, Text(row.key), value);
    EXPECT_EQ(TreeKeys(result), row.expected);
    EXPECT_EQ(result.DictGet(Atom(N_Kids)).type, OBJ_NULL);
    int found = 0;
    PDFOBJ names = result.DictGet(Atom(N_Names));
    for (int i = 1; i < names.u.array->count; i += 2) found += names.u.array->elements[i].GetIntOr(0) == 99;
    EXPECT_EQ(found, 1) << "the new value appears once";
  }
}

TEST(NameTree, CycleThroughKidsEnds) {
  OpenedDoc opened([] {
    PdfBuilder file;
    file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    file.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    file.Obj(3, "<< /Kids [4 0 R] /Names [(m) 1] >>");
    file.Obj(4, "<< /Kids [3 0 R 4 0 R] /Names [(k) 2] >>");
    file.Table("/Root 1 0 R");
    return file.text;
  }());
  ASSERT_EQ(opened.code, 0);
  PDFOBJ tree;
  tree.SetRef(3, 0, opened.doc);
  PDFOBJ value;
  value.SetInt(7);
  EXPECT_EQ(TreeKeys(opened.doc->InsertNameTreeEntry(tree, Text("l"), value)),
            (std::vector<std::string>{"k", "l", "m"}));
}

TEST(TextStrings, Utf8AndDocEncodingToUtf16) {
  struct Row {
    std::string input;
    std::string utf8Result;  // Utf8ToUtf16Text, after FE FF
    std::string docResult;   // MakeUtf16Text, after FE FF
  } rows[] = {
      {"Ab", std::string("\0A\0b", 4), std::string("\0A\0b", 4)},
      {"\xC3\xA9", std::string("\0\xE9", 2), std::string("\0\xC3\0\xA9", 4)},
      {"\xF0\x9F\x98\x80", "\xD8\x3D\xDE" + std::string(1, '\0'), std::string("\0\xF0\0\x9F\x01\x78\x20\x22", 8)},
      {"\xE2\x82\xAC", "\x20\xAC", std::string("\0\xE2\x20\x21\0\xAC", 6)},
      {"\xFF", std::string("\0\xFF", 2), std::string("\0\xFF", 2)},
      {"\xC3", std::string("\0\xC3", 2), std::string("\0\xC3", 2)},
      {"\xED\xA0\x80", std::string("\0\xED\0\xA0\0\x80", 6), std::string("\0\xED\x20\xAC\x20\x22", 6)},
      {"\x80\x18", std::string("\0\x80\0\x18", 4), std::string("\x20\x22\x02\xD8", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(Bytes(Utf8ToUtf16Text(row.input.data(), row.input.size())), "\xFE\xFF" + row.utf8Result);
    PDFDOC doc;
    EXPECT_EQ(Bytes(doc.MakeUtf16Text(Text(row.input))), "\xFE\xFF" + row.docResult);
  }
  PDFDOC doc;
  PDFOBJ number;
  number.SetInt(3);
  EXPECT_EQ(doc.MakeUtf16Text(number).type, OBJ_INT);
}

TEST(PdfDate, LocalTimeWithOffset) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  struct Row {
    const char* zone;
    int64_t seconds;
    const char* expected;
  } rows[] = {
      {"UTC", 1704164645, "D:20240102030405Z"},
      {"EST5", 1704164645, "D:20240101220405-05'00'"},
      {"IST-5:30", 1704164645, "D:20240102083405+05'30'"},
      {"UTC", 0, "D:19700101000000Z"},
  };
  for (const Row& row : rows) {
    setenv("TZ", row.zone, 1);
    tzset();
    char text[kPdfDateSize];
    FormatPdfDate(row.seconds, text);
    EXPECT_STREQ(text, row.expected) << row.zone;
  }
  if (saved) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(DocumentEdits, EmptyDocumentIsWrittenAsAValidFile) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  testsupport::TempDir dir;
  PDFDOC* doc = NewDocument(std::string(300, 'p').c_str(), 0xDF);
  EXPECT_EQ(std::string(doc->password).size(), 255u);
  const std::string path = dir.File("new.pdf");
  FILTER* out = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(out, nullptr);
  doc->WriteDocument(out);
  delete doc;
  EXPECT_EQ(testsupport::Run("qpdf --check " + testsupport::ShellQuote(path)).status, 0);
  EXPECT_EQ(testsupport::Run("qpdf --show-npages " + testsupport::ShellQuote(path)).output, "0\n");
}

}  // namespace
