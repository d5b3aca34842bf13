// The structure reader: header and version, the startxref search, classic tables, cross-reference
// streams, /Prev and /XRefStm chains, incremental updates and hostile cross-reference data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/pdfdoc.h"
#include "engine/xref.h"
#include "pdf_builder.h"
#include "qpdf_compare.h"

namespace {

using pdftest::OpenedDoc;
using pdftest::PdfBuilder;
using pdftest::Resolve;

const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";
const char kPages[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char kPage[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";

// A three-object document with one more object 4, in a classic table.
std::string Simple(const std::string& header = "%PDF-1.4\n", const std::string& four = "(four)") {
  PdfBuilder pdf(header);
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, kPages);
  pdf.Obj(3, kPage);
  pdf.Obj(4, four);
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(KeyMatcher, FindsKeywordsWithoutBackingUp) {
  struct Row {
    const char* keyword;
    std::string input;
    std::vector<int> completions;  // indexes of the bytes that complete the keyword
  };
  const Row rows[] = {
      {"xref", "xref", {3}},
      {"xref", "xxref", {4}},
      {"endobj", "endendobj", {8}},
      {"endobj", "endobjendobj", {5, 11}},
      {"aab", "aaab", {3}},
      {"abab", "abababab", {3, 7}},
      {"startxref", "startstartxref", {13}},
      {"obj", "ob", {}},
  };
  for (const Row& row : rows) {
    KEYMATCHER matcher(row.keyword);
    std::vector<int> found;
    for (size_t i = 0; i < row.input.size(); ++i) {
      if (matcher.Feed(static_cast<uint8_t>(row.input[i]))) found.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(found, row.completions) << row.keyword << " in " << row.input;
  }
}

TEST(XrefReader, HeaderAndVersion) {
  struct Row {
    const char* what;
    std::string file;
    int code;
    int versionCode;
  };
  const Row rows[] = {
      {"1.4", Simple("%PDF-1.4\n"), 0, 4},
      {"2.0", Simple("%PDF-2.0\n"), 0, 10},
      {"X.5 reads as 1.5", Simple("%PDF-X.5\n"), 0, 5},
      {"junk before the header", Simple(std::string(100, 'j') + "%PDF-1.6\n"), 0, 6},
      {"percent restarts the match", Simple("%%PDF-1.3\n"), 0, 3},
      {"no minor digit", Simple("%PDF-1.x\n"), SYNTAXERROR, 0},
      {"header past 2047 bytes", Simple(std::string(2100, ' ') + "%PDF-1.4\n"), SYNTAXERROR, 0},
      {"no header at all", "garbage", SYNTAXERROR, 0},
      {"a whole file without a header", Simple(""), SYNTAXERROR, 0},
      {"empty file", "", SYNTAXERROR, 0},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(row.file);
    EXPECT_EQ(opened.code, row.code) << row.what;
    if (row.code == 0) {
      ASSERT_NE(opened.doc, nullptr) << row.what;
      EXPECT_EQ(opened.doc->versionCode, row.versionCode) << row.what;
      EXPECT_EQ(Resolve(opened.doc, 4), "(four)") << row.what;
    }
  }
}

TEST(XrefReader, StructureFindingsUnderPdfA) {
  struct Row {
    const char* what;
    std::string file;
    int finding;
    bool expected;
  };
  const std::string good = Simple("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const Row rows[] = {
      {"clean file: no 141", good, 141, false},
      {"clean file: no 133", good, 133, false},
      {"clean file: no 23", good, 23, false},
      {"junk before the header", "junk" + good, 141, true},
      {"no binary comment", Simple("%PDF-1.4\n"), 133, true},
      {"data after %%EOF", good + "trailing", 23, true},
  };
  for (const Row& row : rows) {
    pdftest::HookRecorder hooks;
    OpenedDoc opened(row.file, 0x08);
    EXPECT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(hooks.Has(row.finding), row.expected) << row.what;
  }
}

TEST(XrefReader, TableEntries) {
  struct Row {
    const char* what;
    std::string from, to;  // one edit of the table of Simple()
    std::string objectFour;
    int64_t position;  // -1: not checked
    uint32_t generation;
  };
  const std::string file = Simple();
  // The row of object 4 is the last of the table.
  const size_t rowAt = file.find(" 00000 n \ntrailer") - 10;
  const std::string row4 = file.substr(rowAt, 20);
  const Row rows[] = {
      {"in use", row4, row4, "(four)", -1, 0},
      {"position 0 becomes 1 and is found by the search", row4, "0000000000 00000 n \n", "(four)", 1, 0},
      {"free flag", row4, row4.substr(0, 17) + "f \n", "null", 0, kFreeGeneration},
      {"generation above 65535 is free", row4, row4.substr(0, 11) + "70000 n \n", "null", 0, kFreeGeneration},
      // Rows that do not parse send the table to the repair scan, which finds the object.
      {"unknown flag", row4, row4.substr(0, 17) + "x \n", "(four)", -1, 0},
      {"words after the row", row4, row4.substr(0, 19) + " obj 12\n\n", "(four)", -1, 0},
      {"a number that is none", row4, "00000x0000 00000 n \n", "(four)", -1, 0},
      {"offset three bytes early", row4, std::string(row4).replace(7, 3, "000").substr(0, 20), "(four)", -1, 0},
  };
  for (const Row& row : rows) {
    std::string edited = file;
    edited.replace(rowAt, row.from.size(), row.to);
    OpenedDoc opened(edited);
    ASSERT_EQ(opened.code, 0) << row.what;
    XREFENTRY* entry = opened.doc->FindXrefEntry(4, static_cast<int32_t>(row.generation));
    ASSERT_NE(entry, nullptr) << row.what;
    if (row.position >= 0) {
      EXPECT_EQ(entry->position, row.position) << row.what;
    }
    EXPECT_EQ(Resolve(opened.doc, 4, static_cast<int>(row.generation)), row.objectFour) << row.what;
  }
}

TEST(XrefReader, StartxrefSearch) {
  struct Row {
    const char* what;
    std::string file;
    std::string objectFour;
  };
  const std::string file = Simple();
  const size_t at = file.rfind("startxref\n") + 10;
  const std::string offset = file.substr(at, file.find('\n', at) - at);
  const std::string early = std::to_string(std::stoll(offset) - 3);
  const std::string late = std::to_string(std::stoll(offset) + 3);
  const Row rows[] = {
      {"exact", file, "(four)"},
      {"three bytes early", Replace(file, "startxref\n" + offset, "startxref\n" + early), "(four)"},
      {"three bytes late, found by widening", Replace(file, "startxref\n" + offset, "startxref\n" + late), "(four)"},
      {"zeroed", Replace(file, "startxref\n" + offset, "startxref\n0"), "(four)"},
      {"comment before the offset", Replace(file, "startxref\n", "startxref\n% note\n"), "(four)"},
      {"long tail after %%EOF", file + std::string(300, '\n'), "(four)"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(row.file);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 4), row.objectFour) << row.what;
    EXPECT_EQ(opened.doc->pageCount, 1) << row.what;
  }
}

TEST(XrefReader, IncrementalUpdatesResolveToNewest) {
  struct Row {
    const char* what;
    std::string file;
    std::string objectFour, objectFive;
  };
  PdfBuilder onTable;
  onTable.Obj(1, kCatalog);
  onTable.Obj(2, kPages);
  onTable.Obj(3, kPage);
  onTable.Obj(4, "(old)");
  onTable.Table("/Root 1 0 R");
  onTable.Obj(4, "(new)");
  onTable.Obj(5, "(added)");
  onTable.Table("/Root 1 0 R");

  PdfBuilder selfPrev = onTable;
  selfPrev.text = Replace(selfPrev.text, "/Size 6 /Prev", "/Size 6 /Prev " + std::to_string(selfPrev.lastXref) + " /Old");

  PdfBuilder threeDeep = onTable;
  threeDeep.Obj(5, "(third)");
  threeDeep.Table("/Root 1 0 R");

  const Row rows[] = {
      {"table on table", onTable.text, "(new)", "(added)"},
      {"three tables", threeDeep.text, "(new)", "(third)"},
      {"a /Prev naming its own section ends the chain", selfPrev.text, "(new)", "(added)"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(row.file);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 4), row.objectFour) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 5), row.objectFive) << row.what;
    EXPECT_EQ(opened.doc->pageCount, 1) << row.what;
  }
}

TEST(XrefReader, UpdateThatDeletesAnObject) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Gone 4 0 R >>");
  pdf.Obj(2, kPages);
  pdf.Obj(3, kPage);
  pdf.Obj(4, "(deleted later)");
  pdf.Table("/Root 1 0 R");
  // The update marks object 4 free (generation 1).
  const int64_t at = static_cast<int64_t>(pdf.text.size());
  pdf.text += "xref\n4 1\n0000000000 00001 f \ntrailer\n<< /Size 5 /Prev " + std::to_string(pdf.lastXref) +
              " /Root 1 0 R >>\n";
  pdf.Finish(at);
  OpenedDoc opened(pdf.text);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(Resolve(opened.doc, 4), "null");
  testsupport::TempDir dir;
  testsupport::WriteFileText(dir.File("deleted.pdf"), pdf.text);
  EXPECT_EQ(qpdfview::CompareWithQpdf(opened.doc, dir.File("deleted.pdf"), dir, "deleted", 1), "");
}

TEST(XrefReader, ChainsThatComeBackEnd) {
  // Two sections whose /Prev name each other.
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, kPages);
  pdf.Obj(3, kPage);
  pdf.Obj(4, "(old)");
  pdf.Table("/Root 1 0 R /Prev 00000");
  pdf.Obj(4, "(new)");
  const int64_t second = pdf.Table("/Root 1 0 R");
  char padded[8];
  std::snprintf(padded, sizeof padded, "%05lld", static_cast<long long>(second));
  std::string cycle = Replace(pdf.text, "/Prev 00000", std::string("/Prev ") + padded);
  ASSERT_NE(cycle, pdf.text);
  pdftest::HookRecorder hooks;
  OpenedDoc opened(cycle);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(Resolve(opened.doc, 4), "(new)");
  EXPECT_TRUE(hooks.Has(180));
}

TEST(XrefReader, StructureErrors) {
  struct Row {
    const char* what;
    std::string file;
    int code;
  };
  const std::string file = Simple();
  const Row rows[] = {
      {"/Root not a reference", Replace(file, "/Root 1 0 R", "/Root 1"), TYPECHECK},
      {"no /Root", Replace(file, "/Root 1 0 R", ""), TYPECHECK},
      {"no trailer keyword", Replace(file, "trailer", "trotter"), SYNTAXERROR},
      {"encrypted", Replace(file, "/Root 1 0 R", "/Root 1 0 R /Encrypt << /Filter /Standard >>"), ENCRYPTED},
      {"malformed /ID is ignored", Replace(file, "/Root 1 0 R", "/Root 1 0 R /ID [(a)]"), 0},
      {"/ID of numbers is ignored", Replace(file, "/Root 1 0 R", "/Root 1 0 R /ID [1 2]"), 0},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(row.file);
    EXPECT_EQ(opened.code, row.code) << row.what;
    if (opened.doc) {
      EXPECT_EQ(opened.doc->fileId.type, OBJ_NULL) << row.what;
    }
  }
}

// Damage inside a trailer dictionary is skipped: the keys around it keep their values.
TEST(XrefReader, DamagedTrailersKeepTheirKeys) {
  struct Row {
    const char* what;
    std::string keys;
    std::string something;  // the value /Something is read with, "" when it is dropped
  };
  const Row rows[] = {
      {"brace as a value", "/Something }", ""},
      {"braces around a value", "/Something { 5 }", ""},
      {"lone >", "/Something > 5", "5"},
      {"bad hex digit ends the string", "/Something <abqd>", "(\xab)"},
      {"unknown word as a value", "/Something potato", ""},
      {"unknown word in an array", "/Something [1 potato 2]", "[1 null 2]"},
      {"value where a key should be", "/Other (x) (y) /Something 5", "5"},
      {"last key without a value", "/Something 5 /Last", "5"},
      {"repeated key: the last wins", "/Something 4 /Something 5", "5"},
      {"stray parenthesis", "/Something ) 5", ""},
  };
  for (const Row& row : rows) {
    const std::string file = Replace(Simple(), "/Root 1 0 R", "/Info 4 0 R /Root 1 0 R " + row.keys);
    OpenedDoc opened(file);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(opened.doc->pageCount, 1) << row.what;
    EXPECT_EQ(pdftest::Render(opened.doc->TrailerGet(Atom(N_Info))), "4 0 R") << row.what;
    PDFOBJ something = opened.doc->TrailerGet(PDFNAME::Intern("Something"));
    EXPECT_EQ(something.type == OBJ_NULL ? "" : pdftest::Render(something), row.something) << row.what;
    EXPECT_EQ(opp, 0) << row.what;
  }
  // The same damage inside an object is no value: the object is refused.
  OpenedDoc opened(Simple("%PDF-1.4\n", "<< /Something } >>"));
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(pdftest::ResolveCode(opened.doc, 4), SYNTAXERROR);
}

TEST(XrefReader, HostileTables) {
  struct Row {
    const char* what;
    std::string from, to;
  };
  const Row rows[] = {
      {"count at the limit in a short file", "xref\n0 5\n", "xref\n0 8388607\n"},
      {"first plus count past the limit", "xref\n0 5\n", "xref\n8388000 5000\n"},
      {"negative count", "xref\n0 5\n", "xref\n0 -5\n"},
      {"huge first", "xref\n0 5\n", "xref\n99999999999999999999 5\n"},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(Replace(Simple(), row.from, row.to));
    // Either the file opens, or it ends in a code: never a crash, never a huge allocation.
    if (opened.doc) {
      EXPECT_LE(opened.doc->sections.totalEntries, 0x100000) << row.what;
    }
  }
}

}  // namespace

namespace {

// A document whose objects 1 to 3 lie in the file, 4 and 5 in object stream 6, read through a
// cross-reference stream (object 7).
std::string WithXrefStream(const std::string& extraKeys = "") {
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, kPages);
  pdf.Obj(3, kPage);
  auto members = pdf.ObjStm(6, {{4, "(four)"}, {5, "<< /In 6 >>"}});
  pdf.XrefStream(7, "/Root 1 0 R", members);
  return pdf.text;
}

TEST(XrefStreams, ReadAndResolve) {
  struct Row {
    const char* what;
    std::string file;
    int code;
    std::string four, five;
  };
  const std::string file = WithXrefStream();
  const Row rows[] = {
      {"plain", file, 0, "(four)", "<</In 6>>"},
      {"width above 8", Replace(file, "/W [1 4 2]", "/W [1 9 2]"), RANGECHECK, "", ""},
      {"third width huge", Replace(file, "/W [1 4 2]", "/W [1 2 1000000000]"), RANGECHECK, "", ""},
      {"negative width", Replace(file, "/W [1 4 2]", "/W [1 -4 2]"), RANGECHECK, "", ""},
      {"two widths", Replace(file, "/W [1 4 2]", "/W [1 4]  "), RANGECHECK, "", ""},
      {"odd /Index", Replace(file, "/Index [", "/Index [9 "), RANGECHECK, "", ""},
      {"huge /Index count", Replace(file, "/Index [", "/Index [0 2000000000 "), RANGECHECK, "", ""},
      {"negative /Index first", Replace(file, "/Index [", "/Index [-5 1 "), RANGECHECK, "", ""},
      {"/Index not an array", Replace(file, "/Index [", "/Index 5 /Junk ["), TYPECHECK, "", ""},
      {"not /Type /XRef", Replace(file, "/Type /XRef", "/Type /Xref"), SYNTAXERROR, "", ""},
  };
  for (const Row& row : rows) {
    OpenedDoc opened(row.file);
    EXPECT_EQ(opened.code, row.code) << row.what;
    if (row.code != 0 || !opened.doc) continue;
    EXPECT_EQ(Resolve(opened.doc, 4), row.four) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 5), row.five) << row.what;
    EXPECT_EQ(opened.doc->pageCount, 1) << row.what;
  }
}

TEST(XrefStreams, UpdatesOfEitherKind) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  struct Row {
    const char* what;
    bool baseStream, updateStream;
  };
  const Row rows[] = {
      {"table on table", false, false},
      {"stream on stream", true, true},
      {"table on stream", true, false},
      {"stream on table", false, true},
  };
  for (const Row& row : rows) {
    PdfBuilder pdf;
    pdf.Obj(1, kCatalog);
    pdf.Obj(2, kPages);
    pdf.Obj(3, kPage);
    pdf.Obj(4, "(old)");
    if (row.baseStream) {
      pdf.XrefStream(9, "/Root 1 0 R");
    } else {
      pdf.Table("/Root 1 0 R", true, 10);
    }
    pdf.Obj(4, "(new)");
    pdf.Obj(5, "(added)");
    if (row.updateStream) {
      pdf.XrefStream(8, "/Root 1 0 R");
    } else {
      pdf.Table("/Root 1 0 R", true, 10);
    }
    OpenedDoc opened(pdf.text);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 4), "(new)") << row.what;
    EXPECT_EQ(Resolve(opened.doc, 5), "(added)") << row.what;
    EXPECT_EQ(Resolve(opened.doc, 3), "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]>>") << row.what;
    // qpdf reads the same file the same way.
    testsupport::TempDir dir;
    testsupport::WriteFileText(dir.File("update.pdf"), pdf.text);
    EXPECT_EQ(qpdfview::CompareWithQpdf(opened.doc, dir.File("update.pdf"), dir, row.what, opened.doc->pageCount), "")
        << row.what;
  }
}

TEST(XrefStreams, HybridTableWithXRefStm) {
  struct Row {
    const char* what;
    bool damageStream;
    std::string five;
  };
  const Row rows[] = {{"stream read", false, "(in stream)"}, {"damaged stream gives 180", true, "null"}};
  for (const Row& row : rows) {
    PdfBuilder pdf;
    pdf.Obj(1, kCatalog);
    pdf.Obj(2, kPages);
    pdf.Obj(3, kPage);
    auto members = pdf.ObjStm(6, {{5, "(in stream)"}});
    std::map<int, int64_t> tableRows = pdf.offsets;
    pdf.offsets.clear();
    const int64_t streamAt = static_cast<int64_t>(pdf.text.size());
    pdf.XrefStream(7, row.damageStream ? "/Junk" : "", members, false);
    // The table covers the plain objects; its /XRefStm names the stream.
    pdf.text.resize(pdf.text.rfind("startxref"));
    pdf.offsets = tableRows;
    pdf.lastXref = -1;
    std::string keys = "/Root 1 0 R /XRefStm " + std::to_string(streamAt);
    pdf.Table(keys, false, 8);
    std::string file = pdf.text;
    if (row.damageStream) file = Replace(file, "/Type /XRef", "/Type /Oops");
    pdftest::HookRecorder hooks;
    OpenedDoc opened(file);
    ASSERT_EQ(opened.code, 0) << row.what;
    EXPECT_EQ(Resolve(opened.doc, 5), row.five) << row.what;
    EXPECT_EQ(hooks.Has(180), row.damageStream) << row.what;
  }
}

TEST(XrefStreams, PrevCycleOfStreamsEnds) {
  PdfBuilder pdf;
  pdf.Obj(1, kCatalog);
  pdf.Obj(2, kPages);
  pdf.Obj(3, kPage);
  pdf.Obj(4, "(old)");
  pdf.XrefStream(9, "/Root 1 0 R /Prev 00000");
  pdf.Obj(4, "(new)");
  const int64_t second = pdf.XrefStream(8, "/Root 1 0 R");
  char padded[8];
  std::snprintf(padded, sizeof padded, "%05lld", static_cast<long long>(second));
  const std::string cycle = Replace(pdf.text, "/Prev 00000", std::string("/Prev ") + padded);
  OpenedDoc opened(cycle);
  ASSERT_EQ(opened.code, 0);
  EXPECT_EQ(Resolve(opened.doc, 4), "(new)");
}

}  // namespace
