// What a user asks of the command line and the library either does or says it does not: numbers
// out of their grammar, option edits that cannot be carried out, weakened and ownerless
// encryption, page lists and split limits, finding texts, the option help, typos, conforming
// saves with findings left and outputs the user may not write. Each row is one command: its exit
// status, its whole stderr, and its output (none, or checked with qpdf, pdfimages or pikepdf).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/pdf_builder.h"
#include "zarvol/save_options.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

using Output = testsupport::ApartResult;

// The command line run in the folder; the prefix goes before the program (another user).
Output RunIn(const std::string& folder, const std::string& arguments, const std::string& prefix = "") {
  return testsupport::RunApart(
      "cd " + ShellQuote(folder) + " && " + prefix + ShellQuote(testsupport::BinDir() + "/zarvol") + " " + arguments,
      folder + "/.stderr");
}

std::string Shell(const std::string& command) { return testsupport::Run(command).output; }

bool QpdfChecks(const std::string& path) {
  return testsupport::Run("qpdf --check " + ShellQuote(path) + " >/dev/null 2>&1").status == 0;
}

std::string Encryption(const std::string& path) { return Shell("qpdf --show-encryption " + ShellQuote(path)); }

// A one-page document showing Helvetica text, with the page entries given.
std::string TextPdf(const std::string& pageExtra = "") {
  const std::string content = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET";
  pdftest::PdfBuilder pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
             ">> >> " + pageExtra + " >>");
  pdf.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  pdf.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.Table("/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  return pdf.text;
}

// The bytes of the first image of the file as pdfimages extracts it (a JPEG unchanged).
std::vector<uint8_t> FirstImage(const std::string& pdf, const std::string& folder) {
  const std::string base = folder + "/extracted";
  testsupport::Run("rm -f " + ShellQuote(base) + "-*; pdfimages -all -f 1 -l 1 " + ShellQuote(pdf) + " " +
                   ShellQuote(base));
  // A JPEG quality too low to keep the picture leaves it as it was: the first image is any format.
  const std::string found = testsupport::Run("ls " + ShellQuote(base) + "-000.* 2>/dev/null").output;
  return testsupport::ReadFileBytes(found.substr(0, found.find('\n')));
}

// The /O entry of the file's encryption dictionary, in hex.
std::string OwnerEntry(const std::string& pdf) {
  return Shell(std::string(testsupport::kSystemPython) +
               " -c \"import pikepdf,sys; print(bytes(pikepdf.open(sys.argv[1]).trailer.Encrypt.O).hex())\" " +
               ShellQuote(pdf) + " 2>&1");
}

std::string Collapsed(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

class CliRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdfimages", "img2pdf"}) ZARVOL_REQUIRE_TOOL(tool);
    testsupport::WriteFileText(dir.File("text.pdf"), TextPdf());
    testsupport::WriteFileText(dir.File("actions.pdf"),
                               TextPdf("/AA << /O << /S /JavaScript /JS (app.alert\\(1\\)) >> >>"));
    testsupport::WriteFileText(dir.File("note.txt"), "a note\n");
    // A colour image of 64 by 48 pixels with a photograph's grain (JPEG codes it smaller than
    // Flate does), Flate-compressed by img2pdf.
    auto made = testsupport::Run("cd " + ShellQuote(dir.path()) + " && " + testsupport::kSystemPython +
                                 " -c \"import random; from PIL import Image; im = Image.new('RGB', (64, 48)); "
                                 "r = random.Random(7); g = [r.randint(-10, 10) for _ in range(64 * 48)]; "
                                 "im.putdata([(x * 3 + 20 + g[y * 64 + x], y * 4 + 20 + g[y * 64 + x], "
                                 "(x + y) * 2 + 20 + g[y * 64 + x]) for y in range(48) for x in range(64)]); "
                                 "im.save('photo.png')\" && img2pdf -o image.pdf photo.png");
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_TRUE(FileExists(dir.File("image.pdf")));
    mkdir(dir.File("nofonts").c_str(), 0755);
  }
  TempDir dir;
};

struct Row {
  std::string name;
  std::string arguments;  // run in the folder; the output is out.pdf
  int status;
  std::string err;        // the whole of stderr
  std::string outHas;     // a line stdout must hold, "" for none
  std::function<void(const std::string& folder)> check;  // the output; null: none may be written
};

void RunRows(const std::string& folder, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + ": zarvol " + row.arguments);
    testsupport::Run("rm -f " + ShellQuote(folder) + "/out.pdf " + ShellQuote(folder) + "/part.*");
    const Output output = RunIn(folder, row.arguments);
    EXPECT_EQ(output.status, row.status) << output.err;
    EXPECT_EQ(output.err, row.err);
    if (!row.outHas.empty()) {
      EXPECT_NE(output.out.find(row.outHas + "\n"), std::string::npos) << output.out;
    }
    if (row.check) {
      row.check(folder);
    } else {
      EXPECT_FALSE(FileExists(folder + "/out.pdf"));
      EXPECT_FALSE(FileExists(folder + "/part.0001.pdf"));
    }
  }
}

// 1. Numbers of the image grammar: the default and the bounds are used, and said.
TEST_F(CliRequests, NumbersOutsideTheGrammar) {
  const std::string folder = dir.path();
  // The JPEG a quality gives, to recognise it in the output of a save that was given none.
  auto jpegOf = [&](const std::string& quality) {
    RunIn(folder, "save image.pdf q" + quality + ".pdf ColorImages:JPEG:" + quality);
    return FirstImage(folder + "/q" + quality + ".pdf", folder);
  };
  const auto q75 = jpegOf("75"), q100 = jpegOf("100"), q1 = jpegOf("1");
  ASSERT_FALSE(q75.empty());
  ASSERT_NE(q75, q1);
  auto sameJpeg = [&](const std::vector<uint8_t>& expected) {
    return [&, expected](const std::string& at) {
      EXPECT_TRUE(QpdfChecks(at + "/out.pdf"));
      EXPECT_EQ(FirstImage(at + "/out.pdf", at), expected);
    };
  };
  RunRows(folder, {
      {"no quality", "save image.pdf out.pdf ColorImages:JPEG", 0,
       "zarvol: warning: ColorImages:JPEG: the quality is missing: 75 is used\n", "findings: 0", sameJpeg(q75)},
      {"quality above 100", "save image.pdf out.pdf ColorImages:JPEG:200", 0,
       "zarvol: warning: ColorImages:JPEG:200: the quality is above 100: 100 is used\n", "", sameJpeg(q100)},
      {"quality below 1", "save image.pdf out.pdf ColorImages:JPEG:-5", 0,
       "zarvol: warning: ColorImages:JPEG:-5: the quality is below 1: 1 is used\n", "", sameJpeg(q1)},
      {"permission bits no number", "save image.pdf out.pdf Sec128 Permissions:abc", 64,
       "zarvol: option 'Permissions:abc': the permission bits are no decimal number, such as -4\n"
       "Try 'zarvol save --help'.\n",
       "", nullptr},
      {"image setting no word of the grammar", "save image.pdf out.pdf GrayImages:JPG:50", 64,
       "zarvol: option 'GrayImages:JPG:50': 'JPG' is no image setting; did you mean 'JPEG'?\n"
       "Try 'zarvol save --help'.\n",
       "", nullptr},
  });
}

// 2. Option edits that cannot be carried out fail the save, with no output.
TEST_F(CliRequests, EditsThatCannotBeCarriedOut) {
  RunRows(dir.path(), {
      {"file to attach missing", "save text.pdf out.pdf AttachFile:Data:text#2Fplain:x.txt:/nonexistent/x.txt", 3,
       "zarvol: /nonexistent/x.txt: the file to attach cannot be opened: No such file or directory (3)\n",
       "code 34 (violation, not repaired): a file named by an option or given by the host cannot be opened: "
       "/nonexistent/x.txt",
       nullptr},
      {"fields of AttachFile guessed wrong", "save text.pdf out.pdf AttachFile:note.txt", 3,
       "zarvol: AttachFile:note.txt: no file to attach: the value is RELATIONSHIP:SUBTYPE:NAME:PATH (3)\n", "",
       nullptr},
      {"image file missing", "save text.pdf out.pdf AddImage:/nonexistent.jpg", 3,
       "zarvol: /nonexistent.jpg: the image file cannot be opened: No such file or directory (3)\n", "", nullptr},
      {"image file in no format of AddImage", "save text.pdf out.pdf AddImage:photo.png", 10,
       "zarvol: photo.png: AddImage reads JPEG, JPEG 2000 and JBIG2 files; this file is none of them (10)\n", "",
       nullptr},
      {"a file attached", "save text.pdf out.pdf AttachFile:Data:text#2Fplain:note.txt:note.txt", 0, "", "",
       [](const std::string& at) {
         EXPECT_TRUE(QpdfChecks(at + "/out.pdf"));
         EXPECT_NE(Shell("qpdf --list-attachments " + ShellQuote(at + "/out.pdf")).find("note.txt"), std::string::npos);
       }},
  });
}

// 3 and 4. A version cap that weakens the cipher and a missing owner password are said; without a
// cap the version is raised for the cipher.
TEST_F(CliRequests, EncryptionAsAsked) {
  RunRows(dir.path(), {
      {"AES-256 under PDF13", "save text.pdf out.pdf PDF13 Sec256 OwnerPassword:x", 0,
       "zarvol: warning: Sec256 asks for AES-256 (revision 6), but the output version is capped at PDF 1.3 (PDF13): "
       "written with RC4 40-bit (revision 2)\n",
       "", [](const std::string& at) {
         const std::string shown = Encryption(at + "/out.pdf");
         EXPECT_NE(shown.find("R = 2\n"), std::string::npos) << shown;
         EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
       }},
      {"AES-128 under PDF14", "save text.pdf out.pdf PDF14 Sec128AES OwnerPassword:x", 0,
       "zarvol: warning: Sec128AES asks for AES-128 (revision 4), but the output version is capped at PDF 1.4 "
       "(PDF14): written with RC4 128-bit (revision 3)\n",
       "", [](const std::string& at) {
         const std::string shown = Encryption(at + "/out.pdf");
         EXPECT_NE(shown.find("R = 3\n"), std::string::npos) << shown;
       }},
      {"AES-128 without a cap", "save text.pdf out.pdf Sec128AES OwnerPassword:x", 0, "", "",
       [](const std::string& at) {
         const std::string shown = Encryption(at + "/out.pdf");
         EXPECT_NE(shown.find("R = 4\n"), std::string::npos) << shown;
         EXPECT_NE(shown.find("stream encryption method: AESv2"), std::string::npos) << shown;
         const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(at + "/out.pdf");
         EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.6") << "raised for AES-128";
       }},
      {"no owner password", "save text.pdf out.pdf Sec256", 0,
       "zarvol: warning: Sec256 without OwnerPassword: anyone who can open the file can lift its permissions\n", "",
       [](const std::string& at) {
         const std::string shown = Encryption(at + "/out.pdf");
         EXPECT_NE(shown.find("R = 6\n"), std::string::npos) << shown;
         EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
       }},
  });
  // Two such saves write the same /O.
  ASSERT_EQ(RunIn(dir.path(), "save text.pdf first.pdf Sec256").status, 0);
  ASSERT_EQ(RunIn(dir.path(), "save text.pdf second.pdf Sec256").status, 0);
  const std::string first = OwnerEntry(dir.File("first.pdf"));
  EXPECT_EQ(first.size(), 97u) << first;  // 48 bytes in hex and the line end
  EXPECT_EQ(first, OwnerEntry(dir.File("second.pdf")));
}

// 5. Page lists that name no page are refused; a split whose one-page part stays too large says so.
TEST_F(CliRequests, PageListsAndSplitLimits) {
  const std::string corpus = testsupport::CorpusDir() + "/pdfjs/tracemonkey.pdf";
  RunRows(dir.path(), {
      {"range backwards", "split text.pdf part --pages 10-3", 64,
       "zarvol: --pages: '10-3' names no page: its first page is after its last\nTry 'zarvol split --help'.\n", "",
       nullptr},
      {"page 0", "split text.pdf part --pages 0", 64,
       "zarvol: --pages: '0' is no list of page ranges such as 1-3,7 (pages count from 1)\n"
       "Try 'zarvol split --help'.\n",
       "", nullptr},
      {"no number", "split text.pdf part --pages x", 64,
       "zarvol: --pages: 'x' is no list of page ranges such as 1-3,7 (pages count from 1)\n"
       "Try 'zarvol split --help'.\n",
       "", nullptr},
      {"SplitList of the save", "save text.pdf part SplitList:2-1", 64,
       "zarvol: option 'SplitList:2-1': '2-1' names no page: its first page is after its last\n"
       "Try 'zarvol save --help'.\n",
       "", nullptr},
      {"a one-page part above the byte limit", "save " + ShellQuote(corpus) + " part SplitSize:400000", 255,
       "zarvol: " + corpus + ": a part of one page stays above the byte limit (it is written all the same) (-1)\n",
       "", [](const std::string& at) {
         for (const char* part : {"/part.0001.pdf", "/part.0002.pdf", "/part.0003.pdf"})
           EXPECT_TRUE(QpdfChecks(at + part)) << part;
       }},
  });
}

// 6. A finding says what its code means; a check says "repairable" for what a save repairs.
TEST_F(CliRequests, FindingsInWords) {
  RunRows(dir.path(), {
      {"a check", "check actions.pdf --level PDFA_1B", 255,
       "zarvol: actions.pdf: findings remain (-1)\n",
       "code 241 (violation, repairable) page 1: a page has additional actions (/AA), which PDF/A forbids",
       nullptr},
      {"the save repairing it", "pdfa actions.pdf out.pdf --level PDFA_1B --fonts nofonts", 255,
       "zarvol: out.pdf: written with 1 finding left (-1)\n",
       "code 241 (violation, repaired) page 1: a page has additional actions (/AA), which PDF/A forbids",
       [](const std::string& at) { EXPECT_TRUE(QpdfChecks(at + "/out.pdf")); }},
  });
}

// 7. The help lists every option keyword with its value and default.
TEST_F(CliRequests, SaveHelpListsEveryOption) {
  const Output help = RunIn(dir.path(), "save --help");
  EXPECT_EQ(help.status, 0);
  const std::string text = Collapsed(help.out);
  for (const SaveOptionRow& row : SaveOptionRows()) {
    SCOPED_TRACE(row.keywords);
    EXPECT_NE(text.find(Collapsed(row.keywords)), std::string::npos);
    if (*row.grammar) {
      EXPECT_NE(text.find(Collapsed(row.grammar)), std::string::npos);
    }
    EXPECT_NE(text.find(Collapsed(std::string(row.meaning) + ". Default: " + row.defaultText + ".")), std::string::npos);
  }
}

// 8. Typos and a font folder that cannot be read are refused before any work.
TEST_F(CliRequests, TyposAndFolders) {
  RunRows(dir.path(), {
      {"British spelling", "save text.pdf out.pdf Linearise", 64,
       "zarvol: option 'Linearise' is not known; did you mean 'Linearize'?\nTry 'zarvol save --help'.\n", "",
       nullptr},
      {"letter case", "save text.pdf out.pdf Compressobjects", 64,
       "zarvol: option 'Compressobjects' is not known; did you mean 'CompressObjects'?\nTry 'zarvol save --help'.\n",
       "", nullptr},
      {"swapped digits", "save text.pdf out.pdf Sec265", 64,
       "zarvol: option 'Sec265' is not known; did you mean 'Sec256'?\nTry 'zarvol save --help'.\n", "", nullptr},
      {"a value never shown", "save text.pdf out.pdf Ownerpassword:secret", 64,
       "zarvol: option 'Ownerpassword' is not known; did you mean 'OwnerPassword'?\nTry 'zarvol save --help'.\n", "",
       nullptr},
      {"font folder missing", "pdfa text.pdf out.pdf --level PDFA_1B --fonts /nonexistent", 64,
       "zarvol: --fonts folder '/nonexistent' cannot be read: No such file or directory\nTry 'zarvol pdfa --help'.\n",
       "", nullptr},
  });
}

// 9. A conforming save that returns -1 says whether it wrote its output.
TEST_F(CliRequests, ConformingSaveSaysWhatHappened) {
  RunRows(dir.path(), {
      {"findings left", "pdfa text.pdf out.pdf --level PDFA_1B --fonts nofonts", 255,
       "zarvol: out.pdf: written with 1 finding left (-1)\n",
       "code 35 (font program, not repaired) page 1, object 5 0: the font has no embedded program: Helvetica",
       [](const std::string& at) { EXPECT_TRUE(QpdfChecks(at + "/out.pdf")); }},
      {"no output", "save text.pdf no/such/out.pdf PDFA_1B --fonts nofonts", 255,
       "zarvol: no/such/out.pdf could not be created: No such file or directory (-1)\n", "", nullptr},
  });
}

// 10. An existing output the user may not write is not replaced, as an open for writing would
// refuse it. As root the command runs as nobody, over a root-owned file in a folder all may write.
TEST_F(CliRequests, OutputsTheUserMayNotWrite) {
  const bool root = geteuid() == 0;
  if (root) ZARVOL_REQUIRE_TOOL("setpriv");
  const std::string shared = dir.File("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  chmod(shared.c_str(), 0777);
  chmod(dir.path().c_str(), 0755);
  testsupport::WriteFileText(shared + "/in.pdf", TextPdf());
  chmod((shared + "/in.pdf").c_str(), 0644);
  const std::string previous = "previous contents\n";
  for (const char* name : {"/out.pdf", "/part.0002.pdf"}) {
    testsupport::WriteFileText(shared + name, previous);
    chmod((shared + name).c_str(), 0444);
  }
  const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  struct Case {
    std::string arguments;
    int status;
    std::string err;
    const char* kept;
  } cases[] = {
      {"save in.pdf out.pdf", 255, "zarvol: out.pdf: the output file cannot be created: Permission denied (-1)\n",
       "/out.pdf"},
      {"split in.pdf part --pages 1,1", 3, "zarvol: part.0002.pdf: a part file cannot be created: Permission denied (3)\n",
       "/part.0002.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Output output = RunIn(shared, c.arguments, as);
    EXPECT_EQ(output.status, c.status) << output.err;
    EXPECT_EQ(output.err, c.err);
    const std::vector<uint8_t> kept = testsupport::ReadFileBytes(shared + c.kept);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), previous);
  }
  EXPECT_TRUE(QpdfChecks(shared + "/part.0001.pdf")) << "the part before the refused one is written";
}

}  // namespace
