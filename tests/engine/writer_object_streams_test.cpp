// Object streams and cross-reference streams on output: field widths, predicted rows, packing
// (in table order and when the members of one stream do not follow one another), and written
// files checked with qpdf and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/writer.h"
#include "engine/xref.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using testsupport::ShellQuote;

TEST(XrefStreamWriter, FieldWidth) {
  struct Row {
    int64_t largest;
    int width;
  } rows[] = {{0, 1},         {1, 1},         {255, 1},        {256, 2},          {65535, 2},
              {65536, 3},     {16777215, 3},  {16777216, 4},   {int64_t(1) << 40, 6}, {-5, 1}};
  for (const Row& row : rows) EXPECT_EQ(XrefFieldWidth(row.largest), row.width) << row.largest;
}

TEST(XrefStreamWriter, RowsArePredictedAgainstThePreviousRow) {
  struct Field {
    int type;
    int64_t field2;
    int field3;
  };
  struct Row {
    int width;
    std::vector<Field> fields;
    std::vector<uint8_t> expected;
  } rows[] = {
      {2, {{0, 0, 0}, {1, 15, 0}, {1, 300, 0}}, {2, 0, 0, 0, 0, 2, 1, 0, 15, 0, 2, 0, 1, 0x1D, 0}},
      {1, {{1, 200, 0}, {2, 3, 7}, {2, 3, 8}}, {2, 1, 200, 0, 2, 1, 59, 7, 2, 0, 0, 1}},
      {3, {{1, 0x010203, 0}}, {2, 1, 1, 2, 3, 0}},
  };
  for (const Row& row : rows) {
    PDFOSTREAM out;
    XREFROWPREDICTOR predictor(row.width);
    for (const Field& field : row.fields) predictor.Put(&out, field.type, field.field2, field.field3);
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Size()), row.expected) << row.width;
  }
}

// A one-page file whose catalog names the extra objects in /Extra.
std::string FileWithObjects(const std::vector<std::pair<int, std::string>>& extra, int extraGeneration = 0,
                            bool contents = true) {
  PdfBuilder file("%PDF-1.4\n");
  std::string refs;
  for (const auto& object : extra) refs += std::to_string(object.first) + " " + std::to_string(extraGeneration) + " R ";
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Extra [" + refs + "] >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file.Obj(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ") +
                  (contents ? "/Contents 4 0 R >>" : ">>"));
  if (contents) file.Obj(4, "<< /Length 20 >>\nstream\n0 0 m 100 100 l S \n\nendstream");
  for (const auto& object : extra) file.Obj(object.first, object.second, extraGeneration);
  file.Table("/Root 1 0 R");
  return file.text;
}

std::vector<std::pair<int, std::string>> SmallDictionaries(int count) {
  std::vector<std::pair<int, std::string>> objects;
  for (int i = 0; i < count; ++i) objects.push_back({10 + i, "<< /I " + std::to_string(i) + " >>"});
  return objects;
}

struct XrefRow {
  bool compressed;
  int64_t offsetOrStream;
  int index;
};

// qpdf's rows by object number, with generations: "N/G".
std::map<int, XrefRow> ShowXref(const std::string& path, std::vector<std::string>* numbers) {
  const std::string shown = testsupport::Run("qpdf --show-xref " + ShellQuote(path)).output;
  std::map<int, XrefRow> rows;
  const std::regex line(R"((\d+)/(\d+): (uncompressed; offset = (\d+)|compressed; stream = (\d+), index = (\d+)))");
  for (std::sregex_iterator it(shown.begin(), shown.end(), line), end; it != end; ++it) {
    const std::smatch& m = *it;
    numbers->push_back(m[1].str() + "/" + m[2].str());
    if (m[4].matched) {
      rows[std::stoi(m[1])] = {false, std::stoll(m[4]), 0};
    } else {
      rows[std::stoi(m[1])] = {true, std::stoll(m[5]), std::stoi(m[6])};
    }
  }
  return rows;
}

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

TEST(ObjectStreamWriter, WrittenFilesPassQpdfAndMutool) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("mutool");
  std::vector<std::pair<int, std::string>> mixed = SmallDictionaries(3);
  mixed.push_back({20, "(a string object)"});
  mixed.push_back({21, "[1 2 (three) /Four]"});
  mixed.push_back({22, "<< /Length 3 >>\nstream\nabc\nendstream"});
  struct Row {
    const char* name;
    std::string input;
    int compress;
    std::string width;          // the /W qpdf shows
    std::vector<int> perStream;  // /N of each object stream in object-number order
    std::string filter;         // /Filter of the object streams, "" for none
  } rows[] = {
      {"one page, XRef alone", FileWithObjects({}, 0, false), 0, "[ 1 1 1 ]", {}, ""},
      {"one page, packed /Pages only", FileWithObjects({}, 0, false), 1, "[ 1 1 1 ]", {1}, ""},
      {"249 dictionaries and /Pages", FileWithObjects(SmallDictionaries(249)), 1, "[ 1 2 1 ]", {100, 100, 50},
       "/FlateDecode"},
      {"strings and arrays packed, streams not", FileWithObjects(mixed), 1, "[ 1 2 1 ]", {6}, ""},
      {"generation 1 objects", FileWithObjects(SmallDictionaries(120), 1), 1, "[ 1 2 1 ]", {100, 21},
       "/FlateDecode"},
      {"3000 dictionaries, XRef alone", FileWithObjects(SmallDictionaries(3000)), 0, "[ 1 3 1 ]", {}, ""},
  };
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenedDoc opened(row.input);
    ASSERT_EQ(opened.code, 0);
    opened.doc->options.xrefStream = 1;
    opened.doc->options.compressObjects = row.compress;
    const std::string path = dir.path() + "/out.pdf";
    ASSERT_EQ(WriteTo(opened.doc, path), 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(path)).status, 0);
    EXPECT_EQ(testsupport::Run("mutool info " + ShellQuote(path)).status, 0);
    EXPECT_EQ(testsupport::Run("head -c 8 " + ShellQuote(path)).output, "%PDF-1.5");

    const std::string trailer = testsupport::Run("qpdf --show-object=trailer " + ShellQuote(path)).output;
    EXPECT_NE(trailer.find("/W " + row.width), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/Index"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/Prev"), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("/Type /XRef"), std::string::npos) << trailer;

    std::vector<std::string> numbers;
    const std::map<int, XrefRow> xref = ShowXref(path, &numbers);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(trailer, size, std::regex(R"(/Size (\d+))")));
    EXPECT_EQ(static_cast<size_t>(std::stoi(size[1])), xref.size() + 1);
    for (const std::string& number : numbers) EXPECT_EQ(number.substr(number.find('/')), "/0");

    std::smatch root;
    ASSERT_TRUE(std::regex_search(trailer, root, std::regex(R"(/Root (\d+) 0 R)")));
    EXPECT_FALSE(xref.at(std::stoi(root[1])).compressed);

    // The packed objects, by number, fill the streams in order: the 101st is index 0 of the second.
    std::vector<int64_t> streams;
    size_t packed = 0;
    for (const auto& [number, entry] : xref) {
      if (!entry.compressed) continue;
      if (packed % 100 == 0) streams.push_back(entry.offsetOrStream);
      EXPECT_EQ(entry.offsetOrStream, streams.back()) << number;
      EXPECT_EQ(entry.index, static_cast<int>(packed % 100)) << number;
      EXPECT_FALSE(xref.at(static_cast<int>(entry.offsetOrStream)).compressed);
      ++packed;
    }
    std::vector<int> perStream;
    for (int64_t stream : streams) {
      const std::string dict = testsupport::Run("qpdf --show-object=" + std::to_string(stream) + " " + ShellQuote(path)).output;
      std::smatch n;
      ASSERT_TRUE(std::regex_search(dict, n, std::regex(R"(/N (\d+))"))) << dict;
      perStream.push_back(std::stoi(n[1]));
      EXPECT_NE(dict.find("/Type /ObjStm"), std::string::npos);
      EXPECT_EQ(dict.find("/Filter") != std::string::npos, !row.filter.empty()) << dict;
    }
    EXPECT_EQ(perStream, row.perStream);
  }
}

// Packing with owner and mark keys as a linearizer sets them: each part (owner and mark key)
// forms streams of its own, first-page objects (owner 1) included, and a part that is scattered
// through the table still fills its streams, with every index once.
TEST(ObjectStreamWriter, LinearizedPackingKeepsEachStreamWhole) {
  struct Row {
    const char* name;
    int objects;
    int firstPage;    // packable entries, in table order, given owner key 1
    int markEvery;    // every n-th other packable entry gets mark key 14 (0: none)
    std::vector<int> perStream;  // /N of the object streams in order of creation
  } rows[] = {
      {"one owner", 249, 0, 0, {100, 100, 50}},
      {"first-page block closes its stream early", 249, 3, 0, {3, 100, 100, 47}},
      {"scattered mark keys", 249, 0, 2, {100, 100, 25, 25}},
      {"both", 300, 5, 3, {5, 100, 99, 97}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenedDoc opened(FileWithObjects(SmallDictionaries(row.objects)));
    ASSERT_EQ(opened.code, 0);
    PDFDOC* doc = opened.doc;
    doc->ClearWriterState();
    doc->NumberObjectsForWrite();
    int packable = 0;
    for (XREFENTRY* entry : doc->outputTable) {
      const PDFOBJ& value = entry->value;
      if (value.type != OBJ_DICT || value.u.dict->stream || entry->markKey != kMarkReached) continue;
      const PDFOBJ type = value.DictGet(Atom(N_Type));
      if (PDFOBJ::IsName(type, Atom(N_Page)) || PDFOBJ::IsName(type, Atom(N_Catalog))) continue;
      if (packable < row.firstPage) {
        entry->ownerKey = 1;
      } else if (row.markEvery && packable % row.markEvery == 0) {
        entry->markKey = 14;
      }
      ++packable;
    }
    doc->PackObjectStreams(1);
    std::map<int32_t, std::vector<int>> indicesByStream;
    std::vector<XREFENTRY*> streams;
    for (XREFENTRY* entry : doc->outputTable) {
      if (entry->sequence >= kSequencePacked) {
        const int64_t place = doc->outputOffsets[entry->outputIndex];
        ASSERT_LT(place, 0);
        indicesByStream[static_cast<int32_t>(-(place >> 8))].push_back(static_cast<int>(place & 0xFF));
        EXPECT_EQ(static_cast<int64_t>(entry->sequence - kSequencePacked), -(place >> 8));
      } else if (PDFOBJ::IsName(entry->value.DictGet(Atom(N_Type)), Atom(N_ObjStm))) {
        streams.push_back(entry);
      }
    }
    std::sort(streams.begin(), streams.end(),
              [](const XREFENTRY* a, const XREFENTRY* b) { return a->objectNumber < b->objectNumber; });
    std::vector<int> perStream;
    for (XREFENTRY* stream : streams) {
      const int n = stream->value.DictGetInt(Atom(N_N), -1);
      perStream.push_back(n);
      std::vector<int> indices = indicesByStream[stream->objectNumber];
      std::sort(indices.begin(), indices.end());
      std::vector<int> expected(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) expected[static_cast<size_t>(i)] = i;
      EXPECT_EQ(indices, expected) << stream->objectNumber;
      EXPECT_TRUE(stream->value.IsStream());
    }
    EXPECT_EQ(perStream, row.perStream);
  }
}

}  // namespace
