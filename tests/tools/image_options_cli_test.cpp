// Image options end to end through `zarvol save` and `zarvol pdfa`: each row is a file that once
// came out worse than asked or larger (made by make_image_faults.py with PIL and pikepdf, or a
// corpus file), judged by pdfimages -list, qpdf --check, the stored size of every image and mask
// (pikepdf) and the PSNR of pdftoppm or mutool renders against the input.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

// The path is quoted because it is pasted into shell command lines, where a space would split it.
std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }
std::string Script(const char* name) { return ShellQuote(testsupport::SourceDir() + "/tests/tools/" + name); }
std::string Judge() { return std::string(testsupport::kSystemPython) + " " + Script("image_judge.py"); }

// "KEY VALUE" lines of the judge as a map (the last value of a repeated key).
std::map<std::string, std::string> Lines(const std::string& text) {
  // Each line is cut at its first space, so "worst 31.5" gives values["worst"] = "31.5" and a
  // value may itself hold spaces. A line without a space is dropped, and callers then see its key
  // as absent.
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// The rows of pdfimages -list as "type:enc:bpc" and their sizes as "WxH".
struct LISTED {
  // Both lists run in step: kinds[i] and sizes[i] describe the same row.
  std::vector<std::string> kinds;
  std::vector<std::string> sizes;
};

// The indexes are the columns of pdfimages -list: 2 is the type, 3 and 4 the width and height, 7
// the bits per component and 8 the encoding. Rows stay in the tool's order, which the mask check
// of the test relies on.
LISTED ImageList(const std::string& pdf) {
  LISTED listed;
  for (const std::vector<std::string>& row : testsupport::PdfImagesRows(pdf)) {
    listed.kinds.push_back(row[2] + ":" + row[8] + ":" + row[7]);
    listed.sizes.push_back(row[3] + "x" + row[4]);
  }
  return listed;
}

// One space goes between parts and none at the ends, so the result can be compared directly with a
// row's listed text. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

// One case: the input, the command to run on it and what to judge in the result. The members with
// defaults come last, so a row may stop early and leave those checks off.
struct FAULTROW {
  const char* fault;
  const char* fixture;  // a kind of make_image_faults.py, or "corpus:" and a corpus path
  // The first word is the verb, which goes before the two file names; what follows it goes after
  // them.
  const char* command;  // "save OPTIONS..." or "pdfa --level NAME"
  const char* listed;   // the output's pdfimages rows as "type:enc:bpc ..."; null: not judged
  double minPsnr;       // worst page against the input; 0: not judged
  // The resolution and the renderer serve both the PSNR and the pixel count. A row that asks for
  // neither leaves them 0 and null.
  int dpi;
  const char* renderer;
  const char* pixels = nullptr;    // "dark" or "red": page 1 counts these as the input does
  // Text that the command's output must hold, and below it text that it must not hold. Null skips
  // the check.
  const char* logHas = nullptr;
  const char* logLacks = nullptr;
  // Compared with exactly eight bytes, so a value must have eight characters, as "%PDF-1.4" has.
  const char* header = nullptr;    // the output's first bytes
  bool masksAtImageSize = false;   // every mask row of pdfimages has its image's size
  // Limit on the wall time of the whole command, process start included; 0: not timed.
  double maxSeconds = 0;
};

// The "shared" rows show how the largest placement decides: 8 inches at 100 ppi need 800 samples,
// hence "Resampling to 800 x 800" in the log, while the 1-inch drawing alone would need 100. Rows
// with equal fixture names read the same input file, so a new fixture needs a name of its own.
const FAULTROW kRows[] = {
    {"flat colours coded as JPEG grow: kept", "flat",
     "save ColorImages:JPEG:75 ColorImages:Average:150 GrayImages:JPEG:75 GrayImages:Average:150", "image:image:8",
     99, 72, "pdftoppm", nullptr, "is not smaller"},
    {"a 633-byte JPEG of 16000 x 16000 would become megabytes: kept, quickly", "bigjpeg", "save ColorImages:JPEG:50",
     "image:jpeg:8", 0, 0, nullptr, nullptr, "is not smaller", nullptr, nullptr, false, 0.6},
    {"an image drawn at 1 and 8 inches keeps 300 ppi on page 2", "shared", "save ColorImages:Average:300",
     "image:image:8 image:image:8", 99, 150, "pdftoppm"},
    {"an image drawn at 1 and 8 inches is resampled for its 8-inch placement", "shared", "save ColorImages:Average:100",
     nullptr, 30, 50, "pdftoppm", nullptr, "Resampling to 800 x 800"},
    {"an image in a form drawn at 1 and 8 inches is resampled for the 8-inch drawing", "sharedform",
     "save ColorImages:Average:100", nullptr, 30, 50, "pdftoppm", nullptr, "Resampling to 800 x 800"},
    {"a soft mask with /Matte is resampled with its image", "matte", "save ColorImages:Average:50",
     "image:image:8 smask:image:8", 30, 36, "pdftoppm", nullptr, "soft mask follows its image", nullptr, nullptr, true},
    {"a colour-keyed image is resampled by nearest sample: no dark fringes", "ckey", "save ColorImages:Average:100",
     "image:image:8", 0, 100, "mutool", "dark", "Resampling"},
    {"JPEG 2000 with /SMaskInData asked as JPEG 2000 again keeps its opacity", "jpxa", "save ColorImages:JPEG2000:90",
     "image:jpx:8", 99, 72, "mutool", "red", "soft mask is in its JPEG 2000 data"},
    {"JPEG 2000 with /SMaskInData under PDF 1.4 moves its opacity to a soft mask", "jpxa", "save PDF14",
     "image:jpeg:8 smask:image:8", 30, 72, "mutool", "red", nullptr, nullptr, "%PDF-1.4"},
    {"resampling after ZIPstreams writes no raw samples", "shared2", "save ZIPstreams ColorImages:Average:100",
     "image:image:8", 30, 50, "pdftoppm"},
    {"ImagesToGray writes filtered samples", "photo", "save ImagesToGray", "image:image:8", 0, 0, nullptr},
    {"a 16-bit soft mask is narrowed under PDF 1.4", "img16", "save PDF14", "image:image:8 smask:image:8", 30, 72,
     "pdftoppm", nullptr, "soft mask follows its image", nullptr, "%PDF-1.4"},
    {"sizes beyond 64-bit products are refused by the guard", "hostile", "save ColorImages:JPEG:50", nullptr, 0, 0,
     nullptr, nullptr, "it has too many samples", "NullName"},
    {"an encoder's refusal alone is retried with Flate", "wide", "save GrayImages:JPEG:50", "image:image:8", 0, 0,
     nullptr, nullptr, "DCTDecode refused the image (RANGECHECK), Flate used", "NullName"},
    {"a decoder's refusal is not retried", "badjpeg", "save ColorImages:JPEG:50", "image:jpeg:8", 0, 0, nullptr,
     nullptr, "DCTDecode refused it", "Flate used"},
    {"PDF/A-1b makes an 8-bit soft mask of 0 and 255 a stencil mask, exactly", "smask", "pdfa --level PDFA_1B",
     "image:image:8 mask:image:1", 30, 72, "pdftoppm", nullptr, nullptr, "approximated"},
    {"PDF/A-1b figures under 8-bit soft masks keep their pixels", "corpus:pdfjs/tracemonkey.pdf",
     "pdfa --level PDFA_1B", nullptr, 30, 72, "pdftoppm"},
    {"PDF 1.3 makes a soft-edged mask a stencil mask at half coverage", "smaskedge", "save PDF13",
     "image:image:8 mask:image:1", 25, 72, "pdftoppm", nullptr, "approximated", nullptr, "%PDF-1.3"},
    {"ZIP asked for a JPEG photograph would grow it: kept", "jpegphoto", "save ColorImages:ZIP", "image:jpeg:8", 99, 72,
     "pdftoppm", nullptr, "is not smaller"},
    {"JBIG2 asked for colour images warns once and keeps them", "photo", "save ColorImages:JBIG2:80", "image:image:8",
     99, 72, "pdftoppm", nullptr, "JBIG2Decode codes bilevel images only"},
    {"CCITT asked for colour images warns once and keeps them", "photo", "save ColorImages:CCITTFax", "image:image:8",
     99, 72, "pdftoppm", nullptr, "CCITTFaxDecode codes bilevel images only"},
    {"JPEG 2000 asked under PDF 1.4 becomes JPEG", "photo", "save PDF14 ColorImages:JPEG2000:50", "image:jpeg:8", 30,
     72, "pdftoppm", nullptr, nullptr, nullptr, "%PDF-1.4"},
    {"JPEG 2000 whose tiles come out of raster order decodes", "corpus:pdfjs/issue5549.pdf", "save ColorImages:JPEG:75",
     "image:jpeg:8", 30, 50, "pdftoppm", nullptr, nullptr, "refused"},
};

// qpdf --check's statuses from good to bad: 0 clean, 3 warnings, 2 errors.
int QpdfRank(int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; }

// Counts the pixels of the row's colour class with the row's own renderer and resolution, so that
// counts for input and output can be compared.
int Pixels(const std::string& pdf, const FAULTROW& row) {
  const auto values = Lines(testsupport::Run(Judge() + " pixels " + ShellQuote(pdf) + " " + std::to_string(row.dpi) +
                                             " " + row.pixels + " " + row.renderer).output);
  // -1 stands for a judge that printed no count, which keeps it apart from a true count of 0.
  return values.count("pixels") ? std::stoi(values.at("pixels")) : -1;
}

class ImageOptionsCli : public ::testing::Test {
 protected:
  // googletest runs this before the test body, so the tools are asked for before any input is
  // made.
  void SetUp() override {
    for (const char* tool : {"pdfimages", "pdftoppm", "mutool", "qpdf", "opj_compress"}) ZARVOL_REQUIRE_TOOL(tool);
  }
};

// Each row makes or finds its input, runs the command and then judges the output from several
// sides. EXPECT lets the later checks still run after a failure; ASSERT stands where the next step
// could not go on without the result, and it ends the remaining rows too.
TEST_F(ImageOptionsCli, NoImageWorseThanAskedOrLarger) {
  TempDir dir;
  for (const FAULTROW& row : kRows) {
    SCOPED_TRACE(row.fault);
    std::string in = dir.File(std::string(row.fixture) + ".pdf");
    const std::string fixture = row.fixture;
    // "corpus:" is seven characters long, so substr(7) leaves the path inside the corpus:
    // "corpus:pdfjs/issue5549.pdf" becomes "pdfjs/issue5549.pdf".
    if (fixture.rfind("corpus:", 0) == 0) {
      in = testsupport::CorpusDir() + "/" + fixture.substr(7);
    } else if (!testsupport::FileExists(in)) {
      // Reached only when the file is not there yet, so a fixture used by several rows is made
      // once per run.
      const auto made = testsupport::Run(std::string(testsupport::kSystemPython) + " " + Script("make_image_faults.py") +
                                         " " + row.fixture + " " + ShellQuote(in));
      ASSERT_EQ(made.status, 0) << made.output;
    }
    const std::string out = dir.File("out.pdf");
    // The rows share one output name. Without this removal, a file left by the row before would
    // satisfy the existence check below when the command wrote nothing.
    testsupport::Run("rm -f " + ShellQuote(out));
    std::string command = row.command;
    const std::string verb = command.substr(0, command.find(' '));
    // The rest keeps its leading space: "save PDF14" splits into "save" and " PDF14", and the
    // command line becomes save IN OUT PDF14 --log.
    const std::string rest = command.substr(verb.size());
    // A steady clock is used because a change of the system time must not alter the measured span.
    const auto started = std::chrono::steady_clock::now();
    // timeout ends a hanging command after 120 seconds with status 124, which a save row then
    // reports as a failure.
    const auto saved = testsupport::Run("timeout 120 " + Zarvol() + " " + verb + " " + ShellQuote(in) + " " +
                                        ShellQuote(out) + rest + " --log");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A PDF/A save may end with findings it cannot repair (no output intent); the file is written.
    if (verb == "save") {
      EXPECT_EQ(saved.status, 0) << saved.output;
    }
    ASSERT_TRUE(testsupport::FileExists(out)) << saved.output;
    const auto check = testsupport::Run("qpdf --check " + ShellQuote(out) + " 2>&1");
    // The input sets the bar: if qpdf only warns about it (rank 1), the output may be clean or
    // warn too, but may not have errors (rank 2).
    EXPECT_LE(QpdfRank(check.status), QpdfRank(testsupport::Run("qpdf --check " + ShellQuote(in) + " 2>&1").status))
        << check.output;
    if (row.maxSeconds > 0) {
      EXPECT_LT(seconds, row.maxSeconds);
    }

    // The judge compares the stored images of both files. Its "grown" key must be absent, which
    // covers single images, and the totals are compared besides.
    const auto bytes = Lines(testsupport::Run(Judge() + " bytes " + ShellQuote(in) + " " + ShellQuote(out)).output);
    ASSERT_TRUE(bytes.count("bytes_out"));
    EXPECT_EQ(bytes.count("grown"), 0u) << "grown " << (bytes.count("grown") ? bytes.at("grown") : "");
    // Equal totals pass, as they do when the images are kept as they were.
    EXPECT_LE(std::stoll(bytes.at("bytes_out")), std::stoll(bytes.at("bytes_in")));

    const LISTED listed = ImageList(out);
    if (row.listed) {
      // One comparison covers the number of images, their order and their coding, because the rows
      // are joined in the order pdfimages gives.
      EXPECT_EQ(Joined(listed.kinds), row.listed);
    }
    // A soft mask is expected right after its image in the list, so row i is compared with row i -
    // 1. Starting at 1 keeps that index valid, and the flag in the loop condition skips the loop
    // for other rows.
    for (size_t i = 1; row.masksAtImageSize && i < listed.kinds.size(); ++i) {
      if (listed.kinds[i].rfind("smask:", 0) == 0) {
        EXPECT_EQ(listed.sizes[i], listed.sizes[i - 1]);
      }
    }
    if (row.minPsnr > 0) {
      const auto psnr = Lines(testsupport::Run(Judge() + " psnr " + ShellQuote(in) + " " + ShellQuote(out) + " " +
                                               std::to_string(row.dpi) + " " + row.renderer).output);
      // The next line looks up "worst" with at(), which throws when the key is missing, so the
      // test stops here with a clear failure instead.
      ASSERT_TRUE(psnr.count("worst"));
      EXPECT_GE(std::stod(psnr.at("worst")), row.minPsnr);
    }
    if (row.pixels) {
      const int before = Pixels(in, row), after = Pixels(out, row);
      ASSERT_GE(before, 0);
      // The tolerance is one percent in integer division plus one pixel: 12345 pixels allow a
      // difference of 124, and fewer than 100 allow 1.
      EXPECT_NEAR(after, before, before / 100 + 1);
    }
    if (row.logHas) {
      EXPECT_NE(saved.output.find(row.logHas), std::string::npos) << saved.output;
    }
    if (row.logLacks) {
      // Shows that a step was not taken: the "badjpeg" row must log the decoder's refusal but not
      // "Flate used", the sign of a retry.
      EXPECT_EQ(saved.output.find(row.logLacks), std::string::npos) << saved.output;
    }
    if (row.header) {
      const std::vector<uint8_t> head = testsupport::ReadFileBytes(out);
      // Only the first eight bytes are taken, the length of a PDF header such as "%PDF-1.3".
      EXPECT_EQ(std::string(head.begin(), head.begin() + 8), row.header);
    }
  }
}

}  // namespace
