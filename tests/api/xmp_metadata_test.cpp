// The XMP packet and the information dictionary of saved files, judged by pikepdf, exiftool,
// rdflib and xmllint (xmp_checks.py): the plain save's round trip of the corpus metadata files,
// the custom Info keys and partial dates, the PDF/A identification written exactly when a save
// conforms, the PDF/X-4 identification, the Meta options and the bound on a packet's size.
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "zarvol.h"

using namespace testsupport;

namespace {

void RequireCheckers() {
  ZARVOL_REQUIRE_TOOL("exiftool");
  ZARVOL_REQUIRE_TOOL("xmllint");
  ZARVOL_REQUIRE_TOOL("qpdf");
  CommandResult rdflib = testsupport::Run(std::string(kSystemPython) + " -c 'import rdflib, pikepdf'");
  ASSERT_EQ(rdflib.status, 0) << "rdflib and pikepdf are needed (python3-rdflib, python3-pikepdf): " << rdflib.output;
}

CommandResult Checks(const std::string& arguments) {
  return testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/api/xmp_checks.py") + " " + arguments);
}

// The metadata clauses of the corpus, and the Info dictionary clause of PDF/A-1b and 2b.
const char* const kMetadataFolders[] = {
    "PDF_A-1a/6.7 Metadata",
    "PDF_A-1b/6.7 Metadata",
    "PDF_A-2b/6.6 Metadata",
    "PDF_A-2u/6.6 Metadata",
    "PDF_A-1b/6.1 File structure/6.1.5 Document information dictionary",
    "PDF_A-2b/6.1 File structure/6.1.5 Document information dictionary",
};

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& pattern) {
  CommandResult found = testsupport::Run("find " + ShellQuote(folder) + " -name " + ShellQuote(pattern) + " | sort");
  std::vector<std::string> files;
  size_t at = 0;
  for (size_t end; (end = found.output.find('\n', at)) != std::string::npos; at = end + 1)
    files.push_back(found.output.substr(at, end - at));
  return files;
}

int Save(const std::string& in, const std::string& out, const std::vector<std::string>& options) {
  std::vector<const char*> strings;
  for (const std::string& option : options) strings.push_back(option.c_str());
  return SaveZarvol(nullptr, in.c_str(), out.c_str(), "", static_cast<int>(strings.size()), strings.data());
}

// exiftool's value of one tag (-s3), "" when the file has none.
std::string Tag(const std::string& path, const std::string& tag) {
  std::string value = testsupport::Run("exiftool -s3 -" + tag + " " + ShellQuote(path)).output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// A one-page file with the given /Info entries (none: no /Info) and packet (none: no /Metadata).
std::string SmallFile(const std::string& info, const std::string& packet) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R") + (packet.empty() ? "" : " /Metadata 5 0 R") + " >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  pdf.Obj(4, "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream");
  if (!packet.empty())
    pdf.Obj(5, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet +
                   "\nendstream");
  if (!info.empty()) pdf.Obj(6, "<< " + info + " >>");
  pdf.Table(info.empty() ? "/Root 1 0 R" : "/Root 1 0 R /Info 6 0 R");
  return pdf.text;
}

const char kCreatorPacket[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Every pass file of the corpus's metadata folders, saved plainly: its packet's graph comes back
// but for the save dates and what the Info merge sets, each equal to its Info entry.
TEST(XmpSave, CorpusMetadataPassFilesRoundTrip) {
  RequireCheckers();
  const std::string root = CorpusDir() + "/verapdf";
  ASSERT_TRUE(FileExists(root + "/README-corpus.md")) << "the veraPDF corpus is missing at " << root;
  TempDir dir;
  const std::string list = dir.File("pairs.tsv");
  std::ofstream pairs(list);
  const long long since = static_cast<long long>(std::time(nullptr));
  int saved = 0;
  for (const char* folder : kMetadataFolders) {
    for (const std::string& in : FilesUnder(root + "/" + folder, "*pass*.pdf")) {
      const std::string out = dir.File(std::to_string(++saved) + ".pdf");
      EXPECT_EQ(Save(in, out, {}), 0) << in;
      pairs << in << "\t" << out << "\n";
    }
  }
  pairs.close();
  EXPECT_GE(saved, 240);
  CommandResult checked = Checks("roundtrip " + ShellQuote(list) + " " + std::to_string(since));
  EXPECT_EQ(checked.status, 0) << checked.output;
  std::printf("%d pass files saved, packets compared\n", saved);
}

// A custom Info key reaches the packet under the pdfx namespace when Info is the newer side; a
// date of a year alone stays that year on both sides.
TEST(XmpSave, CustomInfoKeyAndPartialDate) {
  RequireCheckers();
  TempDir dir;
  const std::string base = dir.File("base.pdf");
  WriteFileText(base, SmallFile("", kCreatorPacket));
  const std::string update = dir.File("info.json");
  WriteFileText(update,
                "{\"qpdf\": [{\"jsonversion\": 2, \"pushedinheritedpageresources\": false, \"calledgetallpages\": "
                "false, \"maxobjectid\": 5}, {\"obj:40 0 R\": {\"value\": {\"/Company\": \"u:Acme Ltd.\", "
                "\"/Rev 2\": \"u:B\", \"/CreationDate\": \"u:D:2019\", \"/ModDate\": \"u:D:20200101000000Z\"}}, "
                "\"trailer\": {\"value\": {\"/Root\": \"1 0 R\", \"/Size\": 41, \"/Info\": \"40 0 R\"}}}]}");
  const std::string in = dir.File("in.pdf");
  CommandResult updated = testsupport::Run("qpdf " + ShellQuote(base) + " --update-from-json=" + ShellQuote(update) + " " + ShellQuote(in));
  ASSERT_EQ(updated.status, 0) << updated.output;
  const std::string out = dir.File("out.pdf");
  ASSERT_EQ(Save(in, out, {}), 0);

  CommandResult graph = Checks("graph " + ShellQuote(out));
  ASSERT_EQ(graph.status, 0) << graph.output;
  EXPECT_NE(graph.output.find("http://ns.adobe.com/pdfx/1.3/Company\tAcme Ltd.\n"), std::string::npos) << graph.output;
  // The space and the digit of "Rev 2" are escaped in the name, and the key comes back whole.
  EXPECT_NE(graph.output.find("http://ns.adobe.com/pdfx/1.3/Rev\xE2\x86\x82" "0020\xE2\x86\x82" "0032\tB\n"),
            std::string::npos)
      << graph.output;
  EXPECT_NE(graph.output.find("http://purl.org/dc/elements/1.1/creator\tAnn | Bob\n"), std::string::npos)
      << "the merge keeps every author: " << graph.output;
  EXPECT_EQ(graph.output.find("?"), std::string::npos) << graph.output;
  EXPECT_EQ(testsupport::Run("exiftool -b -XMP " + ShellQuote(out) + " | xmllint --noout -").status, 0);
  EXPECT_EQ(Tag(out, "PDF:Company"), "Acme Ltd.");
  EXPECT_EQ(Tag(out, "PDF:Author"), "Ann");
  EXPECT_EQ(Tag(out, "PDF:CreateDate").substr(0, 4), "2019");
  EXPECT_EQ(Tag(out, "XMP-xmp:CreateDate").substr(0, 4), "2019");
  const std::string raw = testsupport::Run("qpdf --show-object=trailer " + ShellQuote(out)).output;
  std::smatch info;
  ASSERT_TRUE(std::regex_search(raw, info, std::regex(R"(/Info (\d+) 0 R)"))) << raw;
  const std::string dictionary = testsupport::Run("qpdf --show-object=" + info[1].str() + " " + ShellQuote(out)).output;
  EXPECT_TRUE(std::regex_search(dictionary, std::regex(R"(/CreationDate \(D:2019)"))) << dictionary;
}

// zarvol pdfa of the whole PDF/A-2b folder: the output states PDF/A-2B exactly when the save
// returned 0, and always with --force-id.
TEST(XmpPdfa, IdentificationExactlyWhenTheSaveConforms) {
  RequireCheckers();
  const std::string root = CorpusDir() + "/verapdf/PDF_A-2b";
  TempDir dir;
  const std::vector<std::string> files = FilesUnder(root, "*.pdf");
  ASSERT_GT(files.size(), 400u);
  std::string text;
  for (const std::string& file : files) text += file + "\n";
  WriteFileText(dir.File("files.txt"), text);
  CommandResult checked = Checks("identification " + ShellQuote(BinDir() + "/zarvol") + " PDFA_2B " +
                                 ShellQuote(dir.File("files.txt")) + " " + ShellQuote(dir.path()));
  EXPECT_EQ(checked.status, 0) << checked.output;
  std::printf("%s", checked.output.c_str());
}

// Info and packet dates of one instant at two zone offsets: the PDF/A-1b save (which asks the two
// to agree) writes them in one form, as exiftool reads them and the shared PDF/A lint compares them.
TEST(XmpPdfa, DatesOfOneInstantWrittenAlike) {
  RequireCheckers();
  const std::string lint = CorpusDir() + "/../tools/pdfa_lint.py";
  ASSERT_TRUE(FileExists(lint)) << "the shared PDF/A lint is missing: " << lint;
  TempDir dir;
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
      "<xmp:CreateDate>2024-04-17T14:39:22-07:00</xmp:CreateDate>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string in = dir.File("in.pdf");
  WriteFileText(in, SmallFile("/CreationDate (D:20240418003922+03'00')", packet));
  const std::string out = dir.File("out.pdf");
  CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(in) + " " +
                                         ShellQuote(out) + " --level PDFA_1B --quiet");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(Tag(out, "PDF:CreateDate"), "2024:04:18 00:39:22+03:00");
  EXPECT_EQ(Tag(out, "XMP-xmp:CreateDate"), "2024:04:18 00:39:22+03:00");
  CommandResult linted = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(lint) + " " + ShellQuote(out) + " 1B");
  EXPECT_EQ(linted.status, 0) << linted.output;
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
}

struct REPORTED {
  int code;
  std::string text;
};
std::vector<REPORTED>& Reported() {
  static std::vector<REPORTED> reported;
  return reported;
}
int RecordReport(const REPORTREC* record) {
  Reported().push_back({record->code, record->text1 ? record->text1 : ""});
  return 0;
}

// A file stating PDF/A-1A checked as PDF/A-2b gives 289 "1A"; a PDF/X-4 save writes its version
// in Info and XMP and a version-4 UUID as the document ID.
TEST(XmpPdfa, StatedLevelAndPdfX4Identification) {
  RequireCheckers();
  ZARVOL_REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string page = dir.File("gs.pdf");
  ASSERT_EQ(testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(page) +
                " -c '0 0 1 setrgbcolor 72 600 200 50 rectfill showpage'")
                .status,
            0);
  // exiftool 12 does not write the pdfaid schema; pikepdf does.
  const std::string stated = dir.File("stated-1a.pdf");
  CommandResult marked = testsupport::Run(
      std::string(kSystemPython) + " -c \"import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
      "with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:\n"
      "    meta['pdfaid:part'] = '1'\n    meta['pdfaid:conformance'] = 'A'\npdf.save(sys.argv[2])\" " +
      ShellQuote(page) + " " + ShellQuote(stated));
  ASSERT_EQ(marked.status, 0) << marked.output;
  ASSERT_EQ(Tag(stated, "XMP-pdfaid:Conformance"), "A");
  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordReport;
  Reported().clear();
  EXPECT_EQ(CheckPDFA(&callbacks, stated.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), -1);
  int found = 0;
  for (const REPORTED& report : Reported())
    if (report.code == 289) {
      ++found;
      EXPECT_EQ(report.text, "1A");
    }
  EXPECT_EQ(found, 1);

  const std::string noId = dir.File("no-id.pdf");
  ASSERT_EQ(testsupport::Run("exiftool -q -o " + ShellQuote(noId) + " -XMP-xmpMM:DocumentID= " + ShellQuote(page)).status, 0);
  ASSERT_EQ(Tag(noId, "XMP-xmpMM:DocumentID"), "");
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "--force-id" : "plain");
    const std::string out = dir.File(forced ? "x4-forced.pdf" : "x4.pdf");
    CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(noId) + " " + ShellQuote(out) +
                              " --level PDFX_4 --quiet" + (forced ? " --force-id" : ""));
    ASSERT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(Tag(out, "PDF:GTS_PDFXVersion"), "PDF/X-4");
    EXPECT_EQ(Tag(out, "XMP-pdfxid:GTS_PDFXVersion"), "PDF/X-4");
    const std::string id = Tag(out, "XMP-xmpMM:DocumentID");
    EXPECT_TRUE(std::regex_match(id, std::regex("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(testsupport::Run("exiftool -b -XMP " + ShellQuote(out) + " | xmllint --noout -").status, 0);
  }
}

// The Meta options on a file with Info and a packet.
TEST(XmpOptions, AddRemoveAndReplace) {
  RequireCheckers();
  TempDir dir;
  const std::string in = dir.File("in.pdf");
  WriteFileText(in, SmallFile("/Title (Old) /Author (Ann) /Producer (P)", kCreatorPacket));
  const std::string replacement =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:ex='http://example.org/ns/'>"
      "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
      "<xmp:Label>replaced</xmp:Label><ex:note>kept</ex:note></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string dc = "http://purl.org/dc/elements/1.1/";
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> present;  // lines of xmp_checks.py graph
    std::vector<std::string> absent;
    std::vector<std::pair<std::string, std::string>> tags;  // exiftool tag, value ("" for none)
  };
  const std::vector<Row> rows = {
      {"MetaAdd dc:title", {"MetaAdd:dc:title:My Title"}, {dc + "title\tMy Title"}, {},
       {{"XMP-dc:Title", "My Title"}, {"PDF:Title", "My Title"}}},
      {"MetaRemove dc:creator", {"MetaRemove:dc:creator"}, {}, {dc + "creator\t"},
       {{"XMP-dc:Creator", ""}, {"PDF:Author", ""}, {"PDF:Title", "Old"}}},
      {"MetaAdd of a custom key", {"MetaAdd:pdfx:Rev 2:x"},
       {"http://ns.adobe.com/pdfx/1.3/Rev\xE2\x86\x82" "0020\xE2\x86\x82" "0032\tx"}, {}, {{"PDF:Rev_2", "x"}}},
      {"MetaReplace", {"MetaReplace:" + replacement},
       {dc + "subject\tone | two", "http://ns.adobe.com/xap/1.0/Label\treplaced", "http://example.org/ns/note\tkept"},
       {dc + "creator\tAnn | Bob"}, {}},
      {"MetaReplace, then MetaAdd", {"MetaReplace:" + replacement, "MetaAdd:dc:title:After"},
       {dc + "subject\tone | two", "http://example.org/ns/note\tkept", dc + "title\tAfter"}, {},
       {{"PDF:Title", "After"}}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.File("out" + std::to_string(++number) + ".pdf");
    ASSERT_EQ(Save(in, out, row.options), 0);
    CommandResult graph = Checks("graph " + ShellQuote(out));
    ASSERT_EQ(graph.status, 0) << graph.output;
    for (const std::string& line : row.present)
      EXPECT_NE(graph.output.find(line + "\n"), std::string::npos) << line << " in\n" << graph.output;
    for (const std::string& start : row.absent)
      EXPECT_EQ(graph.output.find(start), std::string::npos) << start << " in\n" << graph.output;
    for (const auto& [tag, value] : row.tags) EXPECT_EQ(Tag(out, tag), value) << tag;
    EXPECT_EQ(testsupport::Run("exiftool -b -XMP " + ShellQuote(out) + " | xmllint --noout -").status, 0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  }
  // A key that would make a packet no XML reader takes: refused, nothing written.
  for (const char* option : {"MetaAdd:a b:c", "MetaAdd:Title:x", "MetaAdd:dc:1st:x"}) {
    SCOPED_TRACE(option);
    const std::string out = dir.File("refused.pdf");
    EXPECT_EQ(Save(in, out, {option}), RANGECHECK);
    EXPECT_FALSE(FileExists(out));
  }
}

// A metadata stream that inflates past the packet bound is finding 122, read no further.
TEST(XmpPdfa, PacketBeyondTheBoundIsRefused) {
  TempDir dir;
  const std::string packet = dir.File("bomb.bin");
  CommandResult made = testsupport::Run(std::string(kSystemPython) + " -c \"import zlib,sys; sys.stdout.buffer.write(zlib.compress(b'<' + b' ' * (80 << 20), 9))\" > " + ShellQuote(packet));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::vector<uint8_t> bytes = ReadFileBytes(packet);
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  pdf.Obj(5, "<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /Length " + std::to_string(bytes.size()) +
                 " >>\nstream\n" + std::string(bytes.begin(), bytes.end()) + "\nendstream");
  pdf.Table("/Root 1 0 R");
  const std::string in = dir.File("bomb.pdf");
  WriteFileText(in, pdf.text);
  HOSTCALLBACKS callbacks = {};
  callbacks.report = RecordReport;
  Reported().clear();
  EXPECT_EQ(CheckPDFA(&callbacks, in.c_str(), "", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B)), -1);
  int refused = 0;
  for (const REPORTED& report : Reported()) refused += report.code == 122;
  EXPECT_EQ(refused, 1);
}

}  // namespace
