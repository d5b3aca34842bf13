// Embedded files: the PDF/A-2 check of embedded documents (qpdf --add-attachment of Ghostscript
// PDF/A files, a JPEG, a Flate bomb, damaged data, nesting), the PDF/A-3 entries completed on save
// as qpdf lists them, MIME types, the name tree and the associated-file record.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/document_fixtures.h"
#include "conformance/check_limits.h"
#include "conformance/embedded_files.h"
#include "engine/pdfobj_helpers.h"

using namespace docfixture;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Attach(const std::string& host, const std::string& file, const std::string& out,
                   const std::string& options = "") {
  CommandResult attached = testsupport::Run("qpdf " + options + " " + ShellQuote(host) + " --add-attachment " +
                                            ShellQuote(file) + " --mimetype=application/pdf -- " + ShellQuote(out));
  EXPECT_EQ(attached.status, 0) << attached.output;
  return out;
}

// Whether the check driver reads the PDF/A part a file states (the metadata pass is installed):
// only then is an embedded PDF/A-3 or unidentified file told from a PDF/A-1 one.
bool IdentificationIsRead() {
  InstallSubsystemPasses();
  return g_checkPasses.readPdfaIdentification != nullptr;
}

TEST(EmbeddedFiles, MimeTypes) {
  struct Row {
    const char* name;  // PDF name syntax
    bool valid;
  };
  const std::vector<Row> rows = {
      {"/Text#2FPlain", true},          {"/application#2Fpdf", true},    {"/text#2F", true},
      {"/IMAGE#2Fjpeg", true},          {"/multipart#2Fmixed", true},    {"/message#2Frfc822", true},
      {"/text#2Fplain;charset=utf-8", false}, {"/application#2Fx#20y", false}, {"/font#2Fotf", false},
      {"/text", false},                 {"/text#2Fa#2Fb", false},        {"/text#2Fa#80", false},
      {"(text/plain)", false},          {"/application#2Fvnd.ms-excel", true},
  };
  PDFDOC doc;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidMimeType(ParsedValue(&doc, row.name)), row.valid);
  }
}

// A PDF/A-2b host with each file attached by qpdf: only a document that passes as PDF/A-1 or 2
// gives no 266. A PDF/A-3b file is told from a PDF/A-1 one only when the identification is read.
TEST(EmbeddedFiles, AttachmentsCheckedAsDocumentsUnderPdfA2) {
  RequireTools({"gs", "qpdf", "convert"});
  const std::string host = GhostscriptPdfa("embed_host2.pdf", 2, "Host");
  const std::string jpeg = CheckDir() + "/embed.jpg";
  ASSERT_EQ(testsupport::Run("convert -size 16x16 xc:red " + ShellQuote(jpeg)).status, 0);
  EXPECT_EQ(CheckCodes(GhostscriptPdfa("embed_sub1.pdf", 1), kPdfA1B).codes, std::vector<int>{})
      << "the Ghostscript PDF/A-1b file checks clean";
  // The attached PDF/A-1b file's stream damaged by pikepdf: its Flate data cut in half, or a
  // predictor the decoder refuses.
  const std::string attached = Attach(host, GhostscriptPdfa("embed_sub1.pdf", 1), CheckDir() + "/embed_a1.pdf");
  PikeEdit(attached, CheckDir() + "/embed_cut.pdf",
           "raw = embedded[0].read_raw_bytes()\nembedded[0].write(raw[:len(raw) // 2], filter=pikepdf.Name.FlateDecode)");
  PikeEdit(attached, CheckDir() + "/embed_predictor.pdf", "embedded[0].DecodeParms = pikepdf.Dictionary(Predictor=99)");
  const bool identification = IdentificationIsRead();
  struct Row {
    const char* name;
    std::string attachment;
    bool fails;
  };
  const std::vector<Row> rows = {
      {"PDF/A-1b document", attached, false},
      {"PDF/A-2b document", Attach(host, GhostscriptPdfa("embed_sub2.pdf", 2), CheckDir() + "/embed_a2.pdf"), false},
      {"PDF/A-3b document", Attach(host, GhostscriptPdfa("embed_sub3.pdf", 3), CheckDir() + "/embed_a3.pdf"),
       identification},
      {"document that is no PDF/A", Attach(host, GhostscriptPdfa("embed_plain.pdf", 0), CheckDir() + "/embed_plain_host.pdf"),
       true},
      {"JPEG image", Attach(host, jpeg, CheckDir() + "/embed_jpeg.pdf"), true},
      {"Flate data cut short", CheckDir() + "/embed_cut.pdf", true},
      {"predictor refused", CheckDir() + "/embed_predictor.pdf", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CHECKRESULT checked = CheckCodes(row.attachment, kPdfA2B);
    EXPECT_EQ(checked.Has(266), row.fails);
    EXPECT_TRUE(checked.result == 0 || checked.result == -1) << checked.result;
  }
}

// A Flate bomb attached by qpdf (600 MiB of zeros in 2.7 MB): 266, and the check's peak memory
// stays near the bound on what is copied, far from the 600 MiB the data decodes to.
TEST(EmbeddedFiles, FlateBombEndsInAFindingWithinTheMemoryBudget) {
  RequireTools({"gs", "qpdf", "truncate"});
  const std::string zeros = CheckDir() + "/bomb.bin";
  ASSERT_EQ(testsupport::Run("truncate -s 600M " + ShellQuote(zeros)).status, 0);
  const std::string bomb =
      Attach(GhostscriptPdfa("embed_host2.pdf", 2, "Host"), zeros, CheckDir() + "/embed_bomb.pdf", "--compression-level=1");
  testsupport::Run("rm -f " + ShellQuote(zeros));
  CommandResult run = testsupport::Run(
      std::string(kSystemPython) + " -c " +
      ShellQuote("import resource, subprocess, sys\n"
                 "r = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
                 "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)\n"
                 "print(r.stdout)\n") +
      " " + ShellQuote(BinDir() + "/zarvol") + " check " + ShellQuote(bomb) + " --level PDFA_2B");
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  int status = 0;
  long peakMegabytes = 0;
  in >> status >> peakMegabytes;
  EXPECT_EQ(status, 255) << run.output;
  EXPECT_NE(run.output.find("code 266"), std::string::npos) << run.output;
  // The sanitizer's allocator keeps freed blocks in quarantine, so the copy's earlier sizes stay
  // resident there; without the bound the copy alone would take 1 GiB either way.
  const long bound = static_cast<long>(kMaxEmbeddedDocumentBytes >> 20);
  const long allowed = (kSanitized ? 2 * bound : bound) + 200;
  EXPECT_LT(peakMegabytes, allowed) << "peak resident memory " << peakMegabytes << " MiB";
}

// Documents embedded in documents, each a PDF/A-2b host holding the next, the last a PDF/A-1b
// file: a chain kMaxNestedDocuments deep is checked to its end, a deeper one ends with 266. The
// hosts inside are checked as PDF/A-2b only when their identification is read (as PDF/A-1b, their
// embedded files alone fail them).
TEST(EmbeddedFiles, NestingIsBounded) {
  RequireTools({"gs", "qpdf"});
  const bool identification = IdentificationIsRead();
  for (int depth : {kMaxNestedDocuments, kMaxNestedDocuments + 1}) {
    SCOPED_TRACE(depth);
    std::string inner = GhostscriptPdfa("embed_sub1.pdf", 1);
    for (int level = 0; level < depth; ++level)
      // With the line ends around stream data that PDF/A asks for, each host checks clean.
      inner = Attach(GhostscriptPdfa("embed_host2.pdf", 2, "Host"), inner,
                     CheckDir() + "/embed_nest" + std::to_string(depth) + "_" + std::to_string(level) + ".pdf",
                     "--newline-before-endstream");
    const CHECKRESULT checked = CheckCodes(inner, kPdfA2B);
    EXPECT_EQ(checked.Has(266), depth > kMaxNestedDocuments || !identification);
    EXPECT_TRUE(checked.result == 0 || checked.result == -1) << checked.result;
  }
}

// PDF/A-3b: a JPEG attached by qpdf without a relationship saves with /AFRelationship, its
// /Params /ModDate and the catalogue's /AF naming it (295, 320); one attached without a MIME type
// gets application/octet-stream (292).
TEST(EmbeddedFiles, PdfA3EntriesCompletedOnSave) {
  RequireTools({"gs", "qpdf", "convert"});
  const std::string host = GhostscriptPdfa("embed_host3.pdf", 3, "Host");
  const std::string jpeg = CheckDir() + "/embed3.jpg";
  ASSERT_EQ(testsupport::Run("convert -size 16x16 xc:blue " + ShellQuote(jpeg)).status, 0);
  struct Row {
    const char* name;
    std::string qpdfOptions;
    const char* relationship;  // set by pikepdf before the save when not null
    std::vector<int> codes;    // of 292 to 295 and 320, sorted
    const char* mimeType;
  };
  const std::vector<Row> rows = {
      {"JPEG with its MIME type", "--mimetype=image/jpeg", nullptr, {295, 320}, "image/jpeg"},
      {"JPEG without a MIME type", "", nullptr, {292, 295, 320}, "application/octet-stream"},
      {"with a relationship", "--mimetype=image/jpeg", "/Data", {320}, "image/jpeg"},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = CheckDir() + "/embed3_" + std::to_string(++number) + ".pdf";
    CommandResult attached = testsupport::Run("qpdf " + ShellQuote(host) + " --add-attachment " + ShellQuote(jpeg) + " " +
                                              row.qpdfOptions + " -- " + ShellQuote(in));
    ASSERT_EQ(attached.status, 0) << attached.output;
    if (row.relationship)
      PikeEdit(in, in + ".data.pdf",
               std::string("pdf.Root.Names.EmbeddedFiles.Names[1].AFRelationship = pikepdf.Name('") + row.relationship + "')");
    const std::string saveInput = row.relationship ? in + ".data.pdf" : in;
    const std::string out = CheckDir() + "/embed3_" + std::to_string(number) + "_out.pdf";
    const CHECKRESULT saved = SaveCodes(saveInput, out, kPdfA3B);
    std::vector<int> codes;
    for (int code : saved.codes)
      if ((code >= 292 && code <= 295) || code == 320) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    CommandResult listed = testsupport::Run("qpdf --list-attachments --verbose " + ShellQuote(out));
    EXPECT_NE(listed.output.find(std::string("mime type: ") + row.mimeType), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("modification date: D:"), std::string::npos) << listed.output;
    // The file spec dictionary the name tree holds is the one the catalogue's /AF names.
    EXPECT_EQ(Pike(out, "pdf.Root.Names.EmbeddedFiles.Names[1].objgen == pdf.Root.AF[0].objgen"), "True");
    EXPECT_EQ(Pike(out, "pdf.Root.AF[0].AFRelationship"), row.relationship ? row.relationship : "/Unspecified");
    // qpdf's view of the same objects: the catalogue's /AF and the file spec dictionary.
    const std::string catalog = Pike(out, "pdf.Root.objgen[0]");
    const std::string filespecObject = Pike(out, "pdf.Root.AF[0].objgen[0]");
    CommandResult shownCatalog = testsupport::Run("qpdf --show-object=" + catalog + " " + ShellQuote(out));
    EXPECT_NE(shownCatalog.output.find("/AF [ " + filespecObject + " 0 R ]"), std::string::npos) << shownCatalog.output;
    CommandResult shownSpecification = testsupport::Run("qpdf --show-object=" + filespecObject + " " + ShellQuote(out));
    EXPECT_NE(shownSpecification.output.find(std::string("/AFRelationship ") + (row.relationship ? row.relationship : "/Unspecified")),
              std::string::npos)
        << shownSpecification.output;
  }
}

// PDF/A-3b: an embedded file's /Params, and a /ModDate that is no PDF date, get the date of the
// document's own xmp:ModifyDate in PDF form (293, 294); a valid date stays.
TEST(EmbeddedFiles, PdfA3ParametersAndModificationDate) {
  RequireTools({"gs", "qpdf", "convert"});
  const std::string host = GhostscriptPdfa("embed_host3.pdf", 3, "Host");
  const std::string jpeg = CheckDir() + "/embed3.jpg";
  ASSERT_EQ(testsupport::Run("convert -size 16x16 xc:blue " + ShellQuote(jpeg)).status, 0);
  const std::string attached = CheckDir() + "/embed3_dates.pdf";
  ASSERT_EQ(testsupport::Run("qpdf " + ShellQuote(host) + " --add-attachment " + ShellQuote(jpeg) +
                             " --mimetype=image/jpeg -- " + ShellQuote(attached))
                .status,
            0);
  // The host's xmp:ModifyDate as its digits: YYYYMMDDHHmmSS.
  const std::string modified = Pike(host, "''.join(c for c in str(pdf.open_metadata()['xmp:ModifyDate']) if c.isdigit())[:14]");
  ASSERT_EQ(modified.size(), 14u) << modified;
  struct Row {
    const char* name;
    const char* edit;
    std::vector<int> codes;  // of 293 and 294
    std::string date;        // the saved /ModDate's first 16 characters
  };
  const std::vector<Row> rows = {
      {"valid date", "embedded[0].Params.ModDate = pikepdf.String(\"D:20200315103000+01'00'\")", {}, "D:20200315103000"},
      {"date in XMP form", "embedded[0].Params.ModDate = pikepdf.String('2020-03-15')", {294}, "D:" + modified},
      {"no parameters", "del embedded[0].Params", {293, 294}, "D:" + modified},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = PikeEdit(attached, CheckDir() + "/embed3_dates" + std::to_string(++number) + ".pdf", row.edit);
    const std::string out = in + ".out.pdf";
    const CHECKRESULT saved = SaveCodes(in, out, kPdfA3B);
    std::vector<int> codes;
    for (int code : saved.codes)
      if (code == 293 || code == 294) codes.push_back(code);
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(Pike(out, "str(pdf.Root.AF[0].EF.F.Params.ModDate)[:16]"), row.date);
  }
}

// The associated-file record under PDF/A-3b: a file in the name tree that a page's /AF names
// stays where it is; one named by no /AF joins the catalogue's (320); one named by two pages is
// associated with both, which PDF/A-3 allows (no 321). A direct file spec dictionary in the tree
// becomes an indirect object; a tree whose /Kids loop is walked once.
TEST(EmbeddedFiles, AssociatedFilesAndTheNameTree) {
  RequireTools({"qpdf"});
  const std::string fileSpec = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << /F 11 0 R >> >>";
  const std::string data =
      "<< /Type /EmbeddedFile /Subtype /text#2Fplain /Params << /ModDate (D:20200315103000+01'00') >> /Length 1 >>\n"
      "stream\na\nendstream";
  struct Row {
    const char* name;
    std::string catalogKeys;
    std::vector<std::string> objects;
    std::string pageKeys;
    std::vector<int> codes;  // of 267, 268, 320, 321
  };
  const std::vector<Row> rows = {
      {"in the tree and a page's /AF", "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>", {fileSpec, data}, "/AF [10 0 R]", {}},
      {"in the tree only", "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>", {fileSpec, data}, "", {320}},
      {"in the tree and the catalogue's /AF", "/AF [10 0 R] /Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>",
       {fileSpec, data}, "", {}},
      {"tree whose kids loop", "/Names << /EmbeddedFiles 12 0 R >>",
       {fileSpec, data, "<< /Kids [13 0 R] >>", "<< /Kids [12 0 R] /Names [(a) 10 0 R] /Limits [(a) (a)] >>"}, "", {320}},
      {"without /F and /UF", "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>",
       {"<< /Type /Filespec /AFRelationship /Data /EF << /F 11 0 R >> >>", data}, "/AF [10 0 R]", {267, 268}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path =
        DocumentFile("associated" + std::to_string(++number) + ".pdf", row.catalogKeys, row.objects, "", row.pageKeys);
    const CHECKRESULT checked = CheckCodes(path, kPdfA3B);
    std::vector<int> codes;
    for (int code : checked.codes)
      if (code == 267 || code == 268 || code == 320 || code == 321) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    EXPECT_EQ(codes, row.codes);
  }

  // Two pages naming one file.
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >> >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>");
  pdf.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AF [10 0 R] >>");
  pdf.Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AF [10 0 R] >>");
  pdf.Obj(10, fileSpec);
  pdf.Obj(11, data);
  pdf.Table("/Root 1 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
  const std::string twoPages = CheckDir() + "/associated_two_pages.pdf";
  WriteFileText(twoPages, pdf.text);
  const CHECKRESULT shared = CheckCodes(twoPages, kPdfA3B);
  EXPECT_FALSE(shared.Has(321));
  EXPECT_FALSE(shared.Has(320));

  // A direct file spec dictionary in the tree is saved as an indirect object.
  const std::string direct = DocumentFile("associated_direct.pdf", "/Names << /EmbeddedFiles << /Names [(a) " + fileSpec + "] >> >>",
                                          {"null", data});
  const std::string out = CheckDir() + "/associated_direct_out.pdf";
  const CHECKRESULT saved = SaveCodes(direct, out, kPdfA3B);
  EXPECT_TRUE(saved.Has(320));
  EXPECT_EQ(Pike(out, "pdf.Root.Names.EmbeddedFiles.Names[1].is_indirect"), "True");
  EXPECT_EQ(Pike(out, "pdf.Root.AF[0].objgen == pdf.Root.Names.EmbeddedFiles.Names[1].objgen"), "True");
}

}  // namespace
