// AddImage end to end through `zarvol save CreateNew AddImage:FILE`: the page size from the
// file's resolution, the data unchanged for JPEG and JPEG 2000, JBIG2 files rewritten into the
// embedded form that jbig2dec decodes as it decodes the file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ReadFileBytes;

using testsupport::ShellQuote;
using testsupport::TempDir;

class ImageImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdfimages", "qpdf", "jbig2dec", "opj_compress"}) ZARVOL_REQUIRE_TOOL(tool);
  }
  // Saves a new document with the image's page; the page size pdfinfo gives, "" without a page.
  std::string AddImage(const std::string& file, const std::string& out) {
    auto saved = testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " save " + ShellQuote(dir.File("none.pdf")) +
                     " " + ShellQuote(out) + " CreateNew " + ShellQuote("AddImage:" + file));
    EXPECT_EQ(saved.status, 0) << saved.output;
    auto check = testsupport::Run("qpdf --check " + ShellQuote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    std::istringstream lines(testsupport::Run("pdfinfo " + ShellQuote(out)).output);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("Page size:", 0) == 0) {
        std::istringstream fields(line.substr(10));
        std::string w, x, h;
        fields >> w >> x >> h;
        return w + "x" + h;
      }
    }
    return "";
  }
  // The one image's list line fields (width height color comp bpc enc) and its extracted file.
  std::string ListAndExtract(const std::string& pdf, std::string* extracted) {
    std::istringstream lines(testsupport::Run("pdfimages -list " + ShellQuote(pdf)).output);
    std::string line, result;
    for (int n = 0; std::getline(lines, line);) {
      if (++n <= 2) continue;
      std::istringstream fields(line);
      std::string page, num, type, w, h, color, comp, bpc, enc;
      fields >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
      result = w + " " + h + " " + color + " " + comp + " " + bpc + " " + enc;
    }
    testsupport::Run("rm -f " + ShellQuote(dir.File("x")) + "-*; pdfimages -all " + ShellQuote(pdf) + " " + ShellQuote(dir.File("x")));
    std::string listing = testsupport::Run("ls " + ShellQuote(dir.path()) + " | grep '^x-000'").output;
    if (!listing.empty() && listing.back() == '\n') listing.pop_back();
    *extracted = dir.File(listing);
    return result;
  }
  void Fixture(const std::string& args) {
    auto made = testsupport::Run("/usr/bin/python3 " +
                    ShellQuote(testsupport::SourceDir() + "/tests/image/make_recompress_fixtures.py") + " " + args);
    ASSERT_EQ(made.status, 0) << made.output;
  }
  TempDir dir;
};

TEST_F(ImageImportTest, JpegFilesKeepTheirBytes) {
  const std::string jfif = dir.File("a4.jpg"), out = dir.File("out.pdf");
  Fixture("jfif " + ShellQuote(jfif) + " 2480 3508 300");
  EXPECT_EQ(AddImage(jfif, out), "595.2x841.92");
  std::string extracted;
  EXPECT_EQ(ListAndExtract(out, &extracted), "2480 3508 rgb 3 8 jpeg");
  EXPECT_EQ(ReadFileBytes(extracted), ReadFileBytes(jfif));

  // An Exif JPEG (APP1 first, no JFIF): its size from the frame header.
  const std::string exif = dir.File("exif.jpg");
  Fixture("jfif " + ShellQuote(dir.File("small.jpg")) + " 300 200 150");
  std::vector<uint8_t> bytes = ReadFileBytes(dir.File("small.jpg"));
  ASSERT_EQ(bytes[3], 0xE0);
  const size_t app0 = 2 + 2 + (size_t(bytes[4]) << 8 | bytes[5]);
  std::vector<uint8_t> changed = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  changed.insert(changed.end(), bytes.begin() + int64_t(app0), bytes.end());
  testsupport::WriteFileBytes(exif, changed);
  EXPECT_NE(AddImage(exif, out), "0x0");
  EXPECT_EQ(ListAndExtract(out, &extracted), "300 200 rgb 3 8 jpeg");
  EXPECT_EQ(ReadFileBytes(extracted), changed);
}

TEST_F(ImageImportTest, Jpeg2000FilesStayJpx) {
  const std::string png = dir.File("rgb.png"), ppm = dir.File("rgb.ppm"), pgm = dir.File("gray.pgm");
  Fixture("rgb " + ShellQuote(png) + " 160 100 72");
  testsupport::Run("/usr/bin/python3 -c " + ShellQuote("import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                                          "i.save(sys.argv[2]); i.convert('L').save(sys.argv[3])") +
      " " + ShellQuote(png) + " " + ShellQuote(ppm) + " " + ShellQuote(pgm));
  struct Case {
    std::string input, file, listed;
  } cases[] = {
      {pgm, dir.File("gray.jp2"), "160 100 gray 1 8 jpx"},
      {ppm, dir.File("rgb.j2k"), "160 100 rgb 3 8 jpx"},
      {ppm, dir.File("rgb.jp2"), "160 100 rgb 3 8 jpx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto made = testsupport::Run("opj_compress -i " + ShellQuote(c.input) + " -o " + ShellQuote(c.file));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string out = dir.File("out.pdf");
    EXPECT_EQ(AddImage(c.file, out), "38.4x24");  // no resolution box: 300 dpi
    std::string extracted;
    EXPECT_EQ(ListAndExtract(out, &extracted), c.listed);
    EXPECT_EQ(ReadFileBytes(extracted), ReadFileBytes(c.file));
  }
}

// Stand-alone files made from embedded streams of the corpus: with the file header and without.
TEST_F(ImageImportTest, Jbig2FilesDecodeAsTheFileDoes) {
  const std::string corpus = testsupport::CorpusDir() + "/jbig2/";
  for (const char* name : {"bitmap-mmr-000", "bitmap-symbol-000", "bitmap-stripe-000"}) {
    std::vector<uint8_t> embedded = ReadFileBytes(corpus + name + ".jb2e");
    ASSERT_FALSE(embedded.empty()) << name;
    std::vector<uint8_t> withHeader = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1};
    withHeader.insert(withHeader.end(), embedded.begin(), embedded.end());
    for (const auto& variant : {withHeader, embedded}) {
      SCOPED_TRACE(std::string(name) + (variant.size() == embedded.size() ? " without header" : " with header"));
      const std::string file = dir.File("page.jb2"), out = dir.File("out.pdf");
      testsupport::WriteFileBytes(file, variant);
      testsupport::Run("jbig2dec -t pbm -o " + ShellQuote(dir.File("ref.pbm")) + " " + ShellQuote(file));
      EXPECT_NE(AddImage(file, out), "");
      std::string extracted;
      EXPECT_NE(ListAndExtract(out, &extracted).find("gray 1 1 jbig2"), std::string::npos);
      testsupport::Run("jbig2dec -e -t pbm -o " + ShellQuote(dir.File("got.pbm")) + " " + ShellQuote(extracted));
      const auto reference = ReadFileBytes(dir.File("ref.pbm"));
      EXPECT_GT(reference.size(), 20u);
      EXPECT_EQ(ReadFileBytes(dir.File("got.pbm")), reference);
    }
  }
}

// A file of no image format fails the save with UNDEFINED and writes nothing (never a page of
// size 0 0, never a document without the page asked for).
TEST_F(ImageImportTest, OtherFilesFailTheSave) {
  const std::string text = dir.File("notes.txt"), out = dir.File("out.pdf");
  testsupport::WriteFileText(text, "no image here, only a few words of text\n");
  auto saved = testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " save " +
                                ShellQuote(dir.File("none.pdf")) + " " + ShellQuote(out) + " CreateNew " +
                                ShellQuote("AddImage:" + text) + " 2>&1");
  EXPECT_EQ(saved.status, 10) << saved.output;
  EXPECT_FALSE(testsupport::FileExists(out));
}

}  // namespace

#include "image/image_import.h"

namespace {

// Cut and damaged files end in a refusal or a result, never outside the bytes (the sanitizer
// build checks); a random-access file cut inside its data is refused.
TEST(Jbig2FileConversion, DamagedFilesAreRefusedOrConverted) {
  std::vector<uint8_t> embedded = testsupport::ReadFileBytes(testsupport::CorpusDir() + "/jbig2/bitmap-symbol-000.jb2e");
  ASSERT_FALSE(embedded.empty());
  std::vector<uint8_t> out;
  IMAGEINFO info;
  ASSERT_TRUE(ConvertJbig2ToEmbedded(embedded.data(), int64_t(embedded.size()), &out, &info));
  uint32_t seed = 12345;
  for (size_t cut = 0; cut < embedded.size(); cut += 7) {
    std::vector<uint8_t> bytes(embedded.begin(), embedded.begin() + int64_t(cut));
    ConvertJbig2ToEmbedded(bytes.data(), int64_t(bytes.size()), &out, &info);
    bytes.assign(embedded.begin(), embedded.end());
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245 + 12345;
      bytes[(seed >> 8) % bytes.size()] = uint8_t(seed >> 16);
    }
    ConvertJbig2ToEmbedded(bytes.data(), int64_t(bytes.size()), &out, &info);
  }
  // A random-access file header (flags 0) whose data is cut: refused.
  std::vector<uint8_t> random = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1};
  // Page information segment 0: number, flags 48, no referred-to, page 1, length 19; no data.
  const uint8_t header[] = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19};
  random.insert(random.end(), header, header + sizeof header);
  random.insert(random.end(), 10, 0);
  EXPECT_FALSE(ConvertJbig2ToEmbedded(random.data(), int64_t(random.size()), &out, &info));
}

}  // namespace
