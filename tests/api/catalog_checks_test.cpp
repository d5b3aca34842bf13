// The trailer, catalogue, form and PDF/UA document rules: each row's findings under its profile,
// the repairs as qpdf and pikepdf read the saved file, and trailers of real tools' files (qpdf's
// QDF, encrypted and linearized output).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/document_fixtures.h"
#include "conformance/catalog_checks.h"
#include "conformance/check_driver.h"
#include "engine/pdfobj_helpers.h"

using namespace docfixture;

namespace {

// Opens in binary mode, so that positions in the string equal byte offsets in the file, which the
// patches and the cross-reference data rely on. A file that cannot be opened gives an empty
// string, and the searches in the callers then fail their checks.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with the last occurrence of `from` replaced by `to`, which must be as long, so that
// no offset of the cross-reference data moves.
std::string PatchInPlace(const std::string& in, const std::string& out, const std::string& from, const std::string& to) {
  // Different lengths would shift the bytes behind the patch, and the file would then be damaged
  // in a way the row does not intend.
  EXPECT_EQ(from.size(), to.size());
  std::string text = ReadText(in);
  // Searches from the end because the text may occur more than once: an /ID patch is meant for the
  // main trailer, which stands last in a linearized file.
  const size_t at = text.rfind(from);
  EXPECT_NE(at, std::string::npos) << from;
  // replace would throw at npos. When the text is missing, the expectation above has already
  // failed the test and the content is written unchanged.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  // The input has been read completely by now, so in and out may be the same path; the linearized
  // test uses that to apply a second patch.
  WriteFileText(out, text);
  return out;
}

// The trailer's /ID line of a QDF file goes; the table stands before the trailer, so every offset
// stays right. The check repairs it (19); the saved file has a two-string /ID either way.
TEST(TrailerChecks, MissingIdentifierInQdfFile) {
  RequireTools({"gs", "qpdf"});
  const std::string qdf = CheckDir() + "/trailer_qdf.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --qdf " + ShellQuote(GhostscriptFile("trailer_base.pdf")) + " " + ShellQuote(qdf)).status, 0);
  std::string text = ReadText(qdf);
  const size_t trailer = text.rfind("trailer");
  // The two leading spaces belong to the pattern, so the match starts at the beginning of the line
  // and the erase below leaves no remnant of it.
  const size_t line = text.find("  /ID [", trailer);
  ASSERT_NE(line, std::string::npos);
  // Erases from the start of the line through its newline. With the line at 100 and the newline at
  // 180 the count is 180 + 1 - 100 = 81 characters.
  text.erase(line, text.find('\n', line) + 1 - line);
  const std::string noId = CheckDir() + "/trailer_noid.pdf";
  WriteFileText(noId, text);
  // qpdf exits with a status other than 0 for errors and for warnings, so 0 shows that the edited
  // file still has a usable cross-reference table. Otherwise the finding below could stem from a
  // damaged file.
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(noId)).status, 0) << "the edit moved no offset";

  EXPECT_TRUE(CheckCodes(noId, kPdfA2B).Has(19));
  // The counterpart: the unedited file must not give 19, which ties the finding above to the
  // removed line.
  EXPECT_FALSE(CheckCodes(qdf, kPdfA2B).Has(19));
  const std::string out = CheckDir() + "/trailer_noid_out.pdf";
  SaveCodes(noId, out, kPdfA2B);
  // Two strings of 16 bytes, so the identifiers must be filled and not just present.
  EXPECT_EQ(Pike(out, "len(pdf.trailer.ID), [len(bytes(s)) for s in pdf.trailer.ID]"), "2 [16, 16]");
}

// A newest trailer without /ID takes the older trailer's: the saved file's first identifier is it.
TEST(TrailerChecks, IdentifierTakenFromAnOlderTrailer) {
  RequireTools({"qpdf"});
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // The first section ends here with the only /ID in the file, under a value that is easy to
  // recognise in the output.
  pdf.Table("/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
  // Object 3 is written again with a larger page box, as an incremental update would do it, so the
  // second table has an object to list.
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/trailer_update.pdf";
  WriteFileText(path, pdf.text);
  const std::string out = CheckDir() + "/trailer_update_out.pdf";
  // The finding is expected even though an older trailer has an /ID: the check judges the newest
  // one, and the older value serves only for the repair.
  EXPECT_TRUE(SaveCodes(path, out, kPdfA2B).Has(19));
  // Python's hex() prints lower-case digits, hence the different case from the value written
  // above. Only the first identifier is compared.
  EXPECT_EQ(Pike(out, "bytes(pdf.trailer.ID[0]).hex()"), "00112233445566778899aabbccddeeff");
}

// qpdf's AES-256 and AES-128 output: PDF/A removes the encryption (38) and its save ends with
// ACCESS_RIGHTS whatever the password; PDF/E keeps /V 4 and refuses /V 5 (386).
TEST(TrailerChecks, EncryptionByProfile) {
  RequireTools({"gs", "qpdf"});
  const std::string base = GhostscriptFile("trailer_base.pdf");
  const std::string aes256 = CheckDir() + "/trailer_aes256.pdf";
  const std::string aes128 = CheckDir() + "/trailer_aes128.pdf";
  // u is the user password and o the owner password. A 256-bit key makes qpdf write /V 5; the
  // 128-bit file below with AES gets /V 4, and that difference is what the PDF/E rows test.
  ASSERT_EQ(testsupport::Run("qpdf --encrypt u o 256 -- " + ShellQuote(base) + " " + ShellQuote(aes256)).status, 0);
  ASSERT_EQ(testsupport::Run("qpdf --encrypt u o 128 --use-aes=y -- " + ShellQuote(base) + " " + ShellQuote(aes128)).status, 0);
  struct Row {
    const char* name;
    std::string path;
    int profile;
    const char* password;
    // A row asks about one code only, so the same file and profile can appear twice, once for 386
    // and once for 38.
    int code;
    bool found;
  };
  const std::vector<Row> rows = {
      {"PDF/A-2b, user password", aes256, kPdfA2B, "u", 38, true},
      {"PDF/A-2b, owner password", aes256, kPdfA2B, "o", 38, true},
      {"PDF/E, version 5", aes256, kPdfE1, "u", 386, true},
      {"PDF/E, version 4", aes128, kPdfE1, "u", 386, false},
      {"PDF/E, version 4, not removed", aes128, kPdfE1, "u", 38, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CHECKRESULT checked = CheckCodes(row.path, row.profile, row.password);
    EXPECT_EQ(checked.Has(row.code), row.found);
  }
  // The owner password normally lifts the restrictions of a PDF, so both are tried to show that
  // the result does not depend on which one opened the file. The second pass overwrites the output
  // of the first.
  for (const char* password : {"u", "o"}) {
    SCOPED_TRACE(password);
    const CHECKRESULT saved = SaveCodes(aes256, CheckDir() + "/trailer_aes256_out.pdf", kPdfA2B, password);
    EXPECT_EQ(saved.result, ACCESS_RIGHTS);
  }
}

// A linearized PDF/A-1 file (qpdf --linearize) with its main trailer's /ID patched in place:
// "Linearized" is logged and 48 repairs it; a main trailer without /ID is valid; a /Linearized
// that is no number is 180 and ends nothing.
TEST(TrailerChecks, LinearizedPdfA1Identifiers) {
  RequireTools({"gs", "qpdf"});
  const std::string linearized = CheckDir() + "/trailer_lin.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --linearize " + ShellQuote(GhostscriptFile("trailer_base.pdf")) + " " +
                             ShellQuote(linearized))
                .status,
            0);
  const std::string text = ReadText(linearized);
  // A linearized file has a first-page trailer near its start and the main trailer near its end,
  // so the search from the end finds the main one.
  const size_t mainTrailer = text.rfind("trailer");
  const size_t id = text.find("/ID [<", mainTrailer);
  ASSERT_NE(id, std::string::npos);
  // The text from "/ID [<" through the closing bracket, so a replacement of equal length covers
  // the complete entry.
  const std::string idText = text.substr(id, text.find(']', id) + 1 - id);
  std::string otherId = idText;
  // Changes the first hex digit of the first identifier: a 0 becomes 1, anything else becomes 0.
  // The string stays valid hex of the same length and is certain to differ from the first-page
  // trailer's.
  otherId[otherId.find('<') + 1] = otherId[otherId.find('<') + 1] == '0' ? '1' : '0';
  // The trailing space counts: "/Linearized 1 " and "/Linearized() " are both 14 characters long.
  const std::string markerFrom = "/Linearized 1 ";
  struct Row {
    const char* name;
    std::string from;
    std::string to;
    // Compared without sorting, so the order matters too: the marker's 180 comes before 48.
    std::vector<int> codes;  // of 19, 48, 49, 180
    bool logged;
  };
  // The one-string row keeps the length by padding: "/ID [<00>" has 9 characters and the bracket
  // 1, so size - 10 blanks fill the rest. The first row replaces the identifiers by themselves and
  // shows that an unchanged file gives none of the four codes.
  const std::vector<Row> rows = {
      {"identical identifiers", idText, idText, {}, true},
      {"main identifier differs", idText, otherId, {48}, true},
      {"main trailer without /ID", idText, std::string(idText.size(), ' '), {}, true},
      {"main identifier of one string", idText, "/ID [<00>" + std::string(idText.size() - 10, ' ') + "]", {49}, true},
      {"linearization marker no number", markerFrom, "/Linearized() ", {180}, true},
      {"linearization marker no number, identifiers differ", markerFrom, "/Linearized() ", {180, 48}, true},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string patched =
        PatchInPlace(linearized, CheckDir() + "/trailer_lin" + std::to_string(++number) + ".pdf", row.from, row.to);
    // Only the row with two codes needs a second change, the differing identifier on top of the
    // broken marker. It is made in the file just written.
    if (row.codes.size() == 2) patched = PatchInPlace(patched, patched, idText, otherId);
    RecordHooks();
    // The hook is a plain function pointer, so the lambda may not capture anything; a static
    // vector can be used without a capture. It outlives the row, which is why it is cleared before
    // the check.
    static std::vector<std::string> lines;
    lines.clear();
    g_hooks.lineSink = [](const char* line) {
      lines.push_back(line);
      return 0;
    };
    const int result = CheckDocument(patched.c_str(), "", ProfileFlags(kPdfA1B));
    // Either result is accepted, since the row is about the findings; a different value would mean
    // that the check broke off.
    EXPECT_TRUE(result == 0 || result == -1) << result;
    std::vector<int> codes;
    for (const Finding& finding : Findings())
      if (finding.code == 19 || finding.code == 48 || finding.code == 49 || finding.code == 180) codes.push_back(finding.code);
    EXPECT_EQ(codes, row.codes);
    bool linearizedLine = false;
    // An exact comparison: the line must arrive as this one word, without a newline or further
    // text.
    for (const std::string& line : lines) linearizedLine |= line == "Linearized";
    EXPECT_EQ(linearizedLine, row.logged);
  }
  // g_hooks is global, so without this call the sink set in the loop would stay installed after
  // the test.
  InstallDefaultHostCallbacks();
}

// Catalogue keys by profile: each row's catalogue keys and objects, and the codes it must give.
TEST(CatalogChecks, CatalogueKeysByProfile) {
  // A row becomes a small document of its own. The entries of objects are numbered from 10, so the
  // references 10 0 R and 11 0 R in the keys mean the first and the second entry.
  struct Row {
    const char* name;
    int profile;
    std::string catalogKeys;
    std::vector<std::string> objects;
    // Expected in the order of the findings and with repeats, as in the PDF/X-4 row with 376
    // twice.
    std::vector<int> codes;
  };
  // Refers to object 11 for the data, so fileData has to follow directly after fileSpec in a row's
  // objects.
  const std::string fileSpec = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 11 0 R >> >>";
  const std::string fileData = "<< /Length 1 >>\nstream\na\nendstream";
  // Several rows work in pairs: an empty /Order gives 262 under PDF/A-2 and nothing under PDF/X-4,
  // and a group inside a nested array counts as listed while one that is absent from the order
  // gives 262.
  const std::vector<Row> rows = {
      {"JavaScript name tree", kPdfA2B, "/Names << /JavaScript << /Names [(a) 10 0 R] >> >>",
       {"<< /S /JavaScript /JS (1) >>"}, {46}},
      {"embedded files under PDF/A-1", kPdfA1B, "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>",
       {fileSpec, fileData}, {28}},
      {"embedded files under PDF/X-4", kPdfX4, "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >>",
       {fileSpec, fileData}, {376, 376}},  // the tree, then the file spec dictionary itself
      {"alternate presentations", kPdfA2B, "/Names << /AlternatePresentations << /Names [] >> >>", {}, {242}},
      {"catalogue actions", kPdfA2B, "/AA << /WC << /S /GoTo /D [4 0 R /Fit] >> >>", {}, {1}},
      {"rendering and requirements", kPdfA2B, "/NeedsRendering true /Requirements [<< /S /EnableJavaScripts >>]", {},
       {239, 240}},
      {"rendering under PDF 2.0", kPdf20, "/NeedsRendering true /MarkInfo << /Marked true /Suspects true >>", {},
       {239, 442}},
      {"viewer areas under PDF 2.0", kPdf20,
       "/ViewerPreferences << /ViewArea /CropBox /ViewClip /CropBox /PrintArea /CropBox /PrintClip /CropBox >>", {},
       {448, 449, 450, 451}},
      {"DocMDP digests", kPdfA2B, "/Perms << /DocMDP 10 0 R >>",
       {"<< /Type /Sig /Reference [<< /Type /SigRef /DigestMethod /MD5 /DigestLocation [0 0] /DigestValue (x) >>] >>"},
       {254, 255, 256}},
      {"other permissions key", kPdfA2B, "/Perms << /UR3 10 0 R /Foo 10 0 R >>", {"<< /Type /Sig >>"}, {257}},
      {"optional content under PDF/A-1", kPdfA1B, "/OCProperties << /OCGs [10 0 R] /D << /Order [10 0 R] >> >>",
       {"<< /Type /OCG /Name (a) >>"}, {148}},
      {"optional content without /D", kPdfA2B, "/OCProperties << /OCGs [10 0 R] >>", {"<< /Type /OCG /Name (a) >>"},
       {260}},
      {"configuration without name, with /AS, group not in order", kPdfA2B,
       "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /Order [10 0 R] /AS [<< /Event /View >>] >> >>",
       {"<< /Type /OCG /Name (a) >>", "<< /Type /OCG /Name (b) >>"}, {258, 259, 262}},
      {"group nested in the order", kPdfA2B,
       "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /Name (d) /Order [10 0 R [(label) 11 0 R]] >> >>",
       {"<< /Type /OCG /Name (a) >>", "<< /Type /OCG /Name (b) >>"}, {}},
      {"duplicate configuration names", kPdfA2B,
       "/OCProperties << /OCGs [10 0 R] /D << /Name (d) /Order [10 0 R] >> /Configs [<< /Name (d) /Order [10 0 R] >>] >>",
       {"<< /Type /OCG /Name (a) >>"}, {261}},
      {"empty order under PDF/X-4", kPdfX4, "/OCProperties << /OCGs [10 0 R] /D << /Name (d) /Order [] >> >>",
       {"<< /Type /OCG /Name (a) >>"}, {}},
      {"empty order under PDF/A-2", kPdfA2B, "/OCProperties << /OCGs [10 0 R] /D << /Name (d) /Order [] >> >>",
       {"<< /Type /OCG /Name (a) >>"}, {262}},
      {"usage categories under PDF/E", kPdfE1,
       "/OCProperties << /OCGs [10 0 R] /D << /Name (d) /AS [<< /Event /View /Category [/User /Zoom] >>] >> >>",
       {"<< /Type /OCG /Name (a) >>"}, {383}},
  };
  // Findings outside this list are ignored, since such small documents may break other rules as
  // well. A code used in a new row has to be added here, or the row cannot pass; a listed code
  // that turns up unexpectedly fails its row.
  const std::vector<int> watched = {1,   28,  46,  148, 239, 240, 242, 254, 255, 256, 257, 258,
                                    259, 260, 261, 262, 376, 383, 442, 448, 449, 450, 451};
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter gives the rows separate file names, catalog1.pdf and so on, so a failing row's
    // input is not overwritten by the next.
    const std::string path = DocumentFile("catalog" + std::to_string(++number) + ".pdf", row.catalogKeys, row.objects);
    const CHECKRESULT checked = CheckCodes(path, row.profile);
    std::vector<int> codes;
    // A plain filter that keeps order and duplicates, both of which the comparison below relies
    // on.
    for (int code : checked.codes)
      if (std::count(watched.begin(), watched.end(), code)) codes.push_back(code);
    EXPECT_EQ(codes, row.codes);
  }
}

// The form dictionary: /NeedAppearances, /XFA, and the /A and /AA of every field of the tree,
// the kids of kids among them.
TEST(CatalogChecks, InteractiveFormFields) {
  struct Row {
    const char* name;
    int profile;
    std::string form;
    std::vector<std::string> objects;
    std::vector<int> codes;
  };
  // In the tree row the top field's /A gives 3 and the leaf's /AA, two levels down, gives 2, so
  // {3, 2} also fixes the walk from the top to the leaf. In the looping row object 12 names its
  // parent 11 as a kid; exactly one 2 is expected, so the walk must end and report the kid once.
  // Its /AA is empty and still counts.
  const std::vector<Row> rows = {
      {"appearances needed", kPdfA2B, "<< /Fields [] /NeedAppearances true >>", {}, {4}},
      {"appearances not needed", kPdfA2B, "<< /Fields [] /NeedAppearances false >>", {}, {}},
      {"appearances key under PDF 2.0", kPdf20, "<< /Fields [] /NeedAppearances false >>", {}, {447}},
      {"XFA", kPdfA2B, "<< /Fields [] /XFA (x) >>", {}, {179}},
      {"field actions down the tree", kPdfA2B, "<< /Fields [11 0 R] >>",
       {"<< /T (top) /Kids [12 0 R] /A << /S /GoTo /D [4 0 R /Fit] >> >>",
        "<< /T (middle) /Parent 11 0 R /Kids [13 0 R] >>",
        "<< /T (leaf) /Parent 12 0 R /FT /Tx /AA << /K << /S /JavaScript /JS (1) >> >> >>"},
       {3, 2}},
      {"field tree that loops", kPdfA2B, "<< /Fields [11 0 R] >>",
       {"<< /T (top) /Kids [12 0 R] >>", "<< /T (kid) /Parent 11 0 R /Kids [11 0 R] /AA << >> >>"}, {2}},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The form is object 10, its fields follow.
    std::vector<std::string> objects = {row.form};
    // Appended behind the form, so the first entry of a row's objects becomes object 11, the
    // number used in /Fields.
    objects.insert(objects.end(), row.objects.begin(), row.objects.end());
    const std::string path = DocumentFile("form" + std::to_string(++number) + ".pdf", "/AcroForm 10 0 R", objects);
    const CHECKRESULT checked = CheckCodes(path, row.profile);
    std::vector<int> codes;
    for (int code : checked.codes)
      if (code == 2 || code == 3 || code == 4 || code == 179 || code == 447) codes.push_back(code);
    EXPECT_EQ(codes, row.codes);
  }
}

// The XFA file of the pdf.js collection: /XFA stays (179, not repaired), so the save fails; the
// catalogue's /NeedsRendering is gone from the saved file.
TEST(CatalogChecks, XfaFormOfTheCorpus) {
  RequireTools({"qpdf"});
  const std::string input = CorpusDir() + "/pdfjs/xfa_filled_imm1344e.pdf";
  // A missing corpus file fails the test here, before the program runs on a path that does not
  // exist.
  ASSERT_TRUE(FileExists(input)) << input;
  const std::string out = CheckDir() + "/xfa_out.pdf";
  // Runs the built program and not the library, with standard error joined to standard output, so
  // the findings can be searched in one text whichever stream they were written to.
  CommandResult saved = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " pdfa " + ShellQuote(input) + " " +
                                         ShellQuote(out) + " --level PDFA_2B 2>&1");
  // An exit status keeps 8 bits, so a program that ends with -1 is seen as 255.
  EXPECT_EQ(saved.status, 255) << saved.output;
  EXPECT_NE(saved.output.find("code 179 (violation, not repaired)"), std::string::npos) << saved.output;
  EXPECT_NE(saved.output.find("code 239 (violation, repaired)"), std::string::npos) << saved.output;
  // The input is read as well, because the missing key in the output proves a repair only if the
  // key was there before. The output can be read although the save reports failure.
  CommandResult before = testsupport::Run("qpdf --json " + ShellQuote(input));
  CommandResult after = testsupport::Run("qpdf --json " + ShellQuote(out));
  EXPECT_NE(before.output.find("/NeedsRendering"), std::string::npos);
  EXPECT_EQ(after.output.find("/NeedsRendering"), std::string::npos);
  EXPECT_NE(after.output.find("/XFA"), std::string::npos);
}

// PDF/UA-1 and the accessibility profile: display of the title (296, set under PDF/UA), marking
// (300), outlines of long documents (297), the accessibility profile itself (316) and JavaScript
// (301).
TEST(CatalogChecks, AccessibleDocumentRules) {
  // Ends with a blank so that further keys can be appended directly. Object 10, the structure
  // root, is written for each row below.
  const std::string marked = "/MarkInfo << /Marked true >> /StructTreeRoot 10 0 R ";
  const std::string root = "<< /Type /StructTreeRoot >>";
  struct Row {
    const char* name;
    int profile;
    std::string catalogKeys;
    int pages;
    std::vector<int> codes;  // of 296, 297, 300, 301, 316, with 296's kind below
    // The kind recorded with finding 296, or 0 when there is none: 1 in the PDF/UA row and 4 under
    // profile 0x02.
    int titleKind;
  };
  // The two long documents stand on either side of the limit: 20 pages without an outline give
  // nothing, 21 give 297.
  const std::vector<Row> rows = {
      {"no viewer preferences", kPdfUA1, marked, 1, {296}, 1},
      {"title displayed", kPdfUA1, marked + "/ViewerPreferences << /DisplayDocTitle true >>", 1, {}, 0},
      {"not marked", kPdfUA1, "/StructTreeRoot 10 0 R /ViewerPreferences << /DisplayDocTitle true >>", 1, {300}, 0},
      {"21 pages without outline", kPdfUA1, marked + "/ViewerPreferences << /DisplayDocTitle true >>", 21, {297}, 0},
      {"20 pages without outline", kPdfUA1, marked + "/ViewerPreferences << /DisplayDocTitle true >>", 20, {}, 0},
      {"accessibility profile", 0x02, marked + "/Names << /JavaScript << /Names [(a) 11 0 R] >> >>", 1,
       {296, 301, 316}, 4},
  };
  const std::vector<int> watched = {296, 297, 300, 301, 316};
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Builds the file itself because the number of pages varies from row to row.
    pdftest::PdfBuilder pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + row.catalogKeys + " >>");
    std::string kids;
    // Pages take the numbers from 100 up, 100 to 120 for 21 pages, which keeps them clear of the
    // fixed objects 1, 2, 10 and 11.
    for (int i = 0; i < row.pages; ++i) kids += std::to_string(100 + i) + " 0 R ";
    pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(row.pages) + " >>");
    pdf.Obj(10, root);
    // Present in each file but referenced only by the accessibility row, so in the others it must
    // not lead to 301.
    pdf.Obj(11, "<< /S /JavaScript /JS (1) >>");
    for (int i = 0; i < row.pages; ++i) pdf.Obj(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    pdf.Table("/Root 1 0 R");
    const std::string path = CheckDir() + "/ua" + std::to_string(++number) + ".pdf";
    WriteFileText(path, pdf.text);
    // The returned codes are not enough here, because the kind is needed too; the loop below reads
    // the recorded findings instead.
    CheckCodes(path, row.profile);
    std::vector<int> codes;
    int titleKind = 0;
    for (const Finding& finding : Findings()) {
      if (!std::count(watched.begin(), watched.end(), finding.code)) continue;
      codes.push_back(finding.code);
      if (finding.code == 296) titleKind = finding.kind;
    }
    // The table lists codes in ascending order, so this test does not depend on the order of the
    // checks. Repeated codes would still show.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(titleKind, row.titleKind);
  }
}

// Under PDF/UA-1 the repair is saved: pikepdf reads /DisplayDocTitle true.
TEST(CatalogChecks, DisplayDocTitleSavedUnderPdfUa) {
  // The catalogue has no /ViewerPreferences at all, so the repair has to create the dictionary and
  // not just set a key in an existing one.
  const std::string path = DocumentFile("ua_title.pdf", "/MarkInfo << /Marked true >> /StructTreeRoot 10 0 R",
                                        {"<< /Type /StructTreeRoot >>"});
  const std::string out = CheckDir() + "/ua_title_out.pdf";
  const CHECKRESULT saved = SaveCodes(path, out, kPdfUA1);
  EXPECT_TRUE(saved.Has(296));
  EXPECT_EQ(Pike(out, "pdf.Root.ViewerPreferences.DisplayDocTitle"), "True");
}

// Encryption that forbids extraction for accessibility (299), read from /P as the trailer holds
// it after the document was opened: a /P that is no number, or none, allows nothing and ends
// nothing.
TEST(CatalogChecks, PermissionsForAccessibility) {
  RequireTools({"gs", "qpdf"});
  const std::string encrypted = CheckDir() + "/ua_encrypted.pdf";
  ASSERT_EQ(testsupport::Run("qpdf --encrypt u o 256 -- " + ShellQuote(GhostscriptFile("trailer_base.pdf")) + " " +
                             ShellQuote(encrypted))
                .status,
            0);
  struct Row {
    const char* name;
    // The accessibility permission is the bit of value 512 and copying the bit of value 16. In
    // two's complement -4 has both set, -20 lacks only the 16 of the two, and -532 lacks both; so
    // only -532 gives the finding among the numbers. This shows that the 16 alone does not decide
    // it.
    const char* permissions;  // parsed into /P; null removes it
    bool found;
  };
  const std::vector<Row> rows = {
      {"everything allowed", "-4", false},
      {"copy and accessibility forbidden", "-532", true},
      {"accessibility allowed", "-20", false},
      {"a name", "/All", true},
      {"none", nullptr, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordHooks();
    InstallSubsystemPasses();
    // Opened with the original /P and changed afterwards: a 256-bit file also holds an encrypted
    // copy of the permissions, so an edit in the file itself would mix this rule with the handling
    // of a mismatch.
    PDFDOC* doc = OpenDocument(encrypted, kPdfUA1, "u");
    ASSERT_NE(doc, nullptr);
    // The edit has to reach the dictionary that the check reads later, so the entry is resolved to
    // the document's own object and its type is confirmed before it is changed.
    PDFOBJ encrypt = Resolved(doc->TrailerGet(Atom(N_Encrypt)));
    ASSERT_EQ(encrypt.type, OBJ_DICT);
    if (row.permissions) {
      encrypt.DictPut(Atom(N_P), ParsedValue(doc, row.permissions));
    } else {
      // Removes the key completely, which must count as forbidden just like the name /All.
      encrypt.DictRemove(Atom(N_P));
    }
    // Called directly on the open document, because a full check from a path would read the file
    // again and lose the changed /P.
    CheckAccessibleDocument(doc);
    EXPECT_EQ(CountCode(299) > 0, row.found);
    // The document belongs to the row: it is deleted only after the findings were counted, and the
    // next row opens the file afresh with the original /P.
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
  }
}

}  // namespace
