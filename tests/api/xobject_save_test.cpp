// Images and forms through `zarvol save` and the exports, judged by poppler and qpdf: soft masks
// under PDF/A-1b, an image shared by many pages encoded once, the image options on files of
// img2pdf and ImageMagick, JPEG 2000 data under PDF/A-2b, and transparency stripped from a
// plain save to PDF 1.3; the same bytes with and without host callbacks.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol.h"

using namespace testsupport;

namespace {

struct LISTROW {
  std::string type, color, enc;
  int object = 0;
  int xppi = 0;
  int bits = 0;
};

std::vector<LISTROW> ImageList(const std::string& pdf) {
  std::vector<LISTROW> rows;
  std::istringstream lines(testsupport::Run("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null").output);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (n <= 2) continue;
    std::istringstream fields(line);
    LISTROW row;
    std::string page, num, width, height, comp, interp, generation;
    fields >> page >> num >> row.type >> width >> height >> row.color >> comp >> row.bits >> row.enc >> interp >>
        row.object >> generation >> row.xppi;
    if (fields) rows.push_back(row);
  }
  return rows;
}

void RequireCheckers() {
  for (const char* tool : {"pdfimages", "pdftoppm", "qpdf", "img2pdf", "convert", "opj_compress"})
    ASSERT_TRUE(HaveTool(tool)) << tool << " is needed by this test and is missing";
  CommandResult probe = testsupport::Run(std::string(kSystemPython) + " -c 'import pikepdf'");
  ASSERT_EQ(probe.status, 0) << "pikepdf is needed by this test and is missing: " << probe.output;
}

void Make(const std::string& command) {
  CommandResult made = testsupport::Run(command);
  ASSERT_EQ(made.status, 0) << command << "\n" << made.output;
}

void Fixture(const std::string& args) {
  Make(std::string(kSystemPython) + " " + ShellQuote(SourceDir() + "/tests/api/make_xobject_fixtures.py") + " " + args);
}

// `zarvol save IN OUT OPTIONS`: the exit status and what it printed (one line per finding).
CommandResult ZarvolSave(const std::string& in, const std::string& out, const std::string& options) {
  return testsupport::Run("timeout 120 " + ShellQuote(BinDir() + "/zarvol") + " save " + ShellQuote(in) + " " + ShellQuote(out) +
             " " + options);
}

bool QpdfClean(const std::string& pdf) { return testsupport::Run("qpdf --check " + ShellQuote(pdf) + " >/dev/null 2>&1").status == 0; }

std::vector<uint8_t> Render(const std::string& pdf, const std::string& base, const std::string& mode = "") {
  EXPECT_EQ(testsupport::Run("pdftoppm -r 72 -singlefile " + mode + " " + ShellQuote(pdf) + " " + ShellQuote(base)).status, 0) << pdf;
  return ReadFileBytes(base + (mode == "-mono" ? ".pbm" : mode == "-gray" ? ".pgm" : ".ppm"));
}

std::string RawStream(const std::string& pdf, int object) {
  return testsupport::Run("qpdf --show-object=" + std::to_string(object) + " --raw-stream-data " + ShellQuote(pdf)).output;
}

// An RGBA picture as img2pdf stores it (an 8-bit /SMask): PDF/A-1b makes the mask a stencil
// /Mask at half coverage with finding 171 repaired; a 1-bit gray soft mask becomes a stencil
// /Mask that renders the same.
TEST(XObjectSave, SoftMasksUnderPdfA1b) {
  RequireCheckers();
  TempDir dir;
  const std::string png = dir.File("rgba.png"), in = dir.File("rgba.pdf"), out = dir.File("rgba-out.pdf");
  Make("convert -size 64x48 gradient:red-blue \\( -size 64x48 gradient:white-black \\) -alpha off -compose CopyOpacity "
       "-composite -depth 8 " + ShellQuote(png));
  Make("img2pdf -o " + ShellQuote(in) + " " + ShellQuote(png) + " 2>/dev/null");
  ASSERT_EQ(ImageList(in).size(), 2u) << "img2pdf wrote no soft mask";
  CommandResult saved = ZarvolSave(in, out, "PDFA_1B");
  EXPECT_EQ(saved.status, 0) << saved.output;
  EXPECT_NE(saved.output.find("code 171 (repaired or informational)"), std::string::npos) << saved.output;
  std::vector<LISTROW> rows = ImageList(out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, "image");
  EXPECT_EQ(rows[1].type, "mask");
  EXPECT_TRUE(QpdfClean(out));

  for (const char* variant : {"", "inverted"}) {
    SCOPED_TRACE(*variant ? variant : "default decode");
    const std::string mask = dir.File(std::string("mask") + variant + ".pdf");
    const std::string maskOut = dir.File(std::string("mask-out") + variant + ".pdf");
    Fixture("stencilmask " + ShellQuote(mask) + " " + variant);
    saved = ZarvolSave(mask, maskOut, "PDFA_1B");
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_NE(saved.output.find("code 171 (repaired or informational)"), std::string::npos) << saved.output;
    rows = ImageList(maskOut);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].type, "mask");
    EXPECT_TRUE(QpdfClean(maskOut));
    EXPECT_EQ(Render(mask, dir.File("before")), Render(maskOut, dir.File("after")));
  }
}

// One image drawn on 20 pages is recompressed once: one object in the output whose data equals
// that of the one-page file.
TEST(XObjectSave, SharedImageEncodedOnce) {
  RequireCheckers();
  TempDir dir;
  const std::string one = dir.File("one.pdf"), many = dir.File("many.pdf");
  const std::string oneOut = dir.File("one-out.pdf"), manyOut = dir.File("many-out.pdf");
  Fixture("shared " + ShellQuote(one) + " 1");
  Fixture("shared " + ShellQuote(many) + " 20");
  ASSERT_EQ(ZarvolSave(one, oneOut, "ColorImages:JPEG:50").status, 0);
  ASSERT_EQ(ZarvolSave(many, manyOut, "ColorImages:JPEG:50").status, 0);
  std::vector<LISTROW> oneRows = ImageList(oneOut), manyRows = ImageList(manyOut);
  ASSERT_EQ(oneRows.size(), 1u);
  ASSERT_EQ(manyRows.size(), 20u);
  for (const LISTROW& row : manyRows) {
    EXPECT_EQ(row.enc, "jpeg");
    EXPECT_EQ(row.object, manyRows[0].object);
  }
  const std::string oneData = RawStream(oneOut, oneRows[0].object);
  EXPECT_GT(oneData.size(), 100u);
  EXPECT_EQ(RawStream(manyOut, manyRows[0].object), oneData);
  EXPECT_TRUE(QpdfClean(manyOut));
}

// The image options of `zarvol save` on img2pdf files: the encoder, colour and resolution that
// pdfimages reports, and lossless codecs rendering exactly as before.
TEST(XObjectSave, ImageOptionsEndToEnd) {
  RequireCheckers();
  TempDir dir;
  // Blurred: JPEG at these qualities keeps 30 dB on a smooth picture, not on noise.
  Make("convert -size 64x48 plasma:fractal -seed 7 -blur 0x2 -depth 8 -density 72 -units PixelsPerInch " +
       ShellQuote(dir.File("rgb.png")));
  Make("convert -size 240x160 -density 300 -units PixelsPerInch plasma:fractal -seed 4 " + ShellQuote(dir.File("hires.png")));
  Make("convert -size 64x48 gradient:white-black -colorspace Gray -quality 90 " + ShellQuote(dir.File("gray.jpg")));
  Make("convert -size 200x80 xc:white -fill black -draw 'rectangle 10,10 60,70 circle 140,40 170,40' -monochrome "
       "-density 72 -units PixelsPerInch " + ShellQuote(dir.File("bw.png")));
  for (const char* image : {"rgb.png", "hires.png", "gray.jpg", "bw.png"})
    Make("img2pdf -o " + ShellQuote(dir.File(std::string(image) + ".pdf")) + " " + ShellQuote(dir.File(image)));
  struct Row {
    const char* name;
    const char* input;
    const char* options;
    const char* enc;
    const char* color;
    int xppi;            // 0: not checked
    const char* render;  // pdftoppm mode for an exact comparison, or null
  };
  const std::vector<Row> rows = {
      {"colour to JPEG", "rgb.png", "ColorImages:JPEG:60", "jpeg", "rgb", 0, nullptr},
      {"colour to JPEG 2000", "rgb.png", "ColorImages:JPEG2000:50", "jpx", "rgb", 0, nullptr},
      {"gray JPEG to Flate", "gray.jpg", "GrayImages:ZIP", "image", "gray", 0, "-gray"},
      {"bilevel to JBIG2", "bw.png", "BWImages:JBIG2", "jbig2", "gray", 0, "-mono"},
      {"bilevel to G4", "bw.png", "BWImages:CCITTFax", "ccitt", "gray", 0, "-mono"},
      {"colour to gray", "rgb.png", "ImagesToGray", "image", "gray", 0, nullptr},
      {"colour to black and white", "rgb.png", "ImagesToBW BWImages:CCITTFax", "ccitt", "gray", 0, nullptr},
      {"averaged to 100 dpi", "hires.png", "ColorImages:Average:100:150", "image", "rgb", 100, nullptr},
      {"below the limit: kept", "hires.png", "ColorImages:Average:100:400", "image", "rgb", 300, nullptr},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = dir.File(std::string(row.input) + ".pdf");
    const std::string out = dir.File("out" + std::to_string(++number) + ".pdf");
    CommandResult saved = ZarvolSave(in, out, row.options);
    ASSERT_EQ(saved.status, 0) << saved.output;
    std::vector<LISTROW> list = ImageList(out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].enc, row.enc);
    EXPECT_EQ(list[0].color, row.color);
    if (row.xppi) {
      EXPECT_NEAR(list[0].xppi, row.xppi, 1);
    }
    EXPECT_TRUE(QpdfClean(out));
    if (row.render) {
      EXPECT_EQ(Render(in, dir.File("in" + std::to_string(number)), row.render),
                Render(out, dir.File("out" + std::to_string(number)), row.render));
    } else {
      EXPECT_FALSE(Render(out, dir.File("out" + std::to_string(number))).empty());
    }
  }
}

std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A save through the export with no callback table and one with a log: the same bytes, the
// image changed as the options ask in both, and the content's diagnostics reach the log.
TEST(XObjectSave, SameBytesWithAndWithoutHostCallbacks) {
  RequireCheckers();
  TempDir dir;
  Make("convert -size 64x48 plasma:fractal -seed 7 -blur 0x2 -depth 8 " + ShellQuote(dir.File("rgb.png")));
  Make("convert -size 64x48 plasma:fractal -seed 7 -depth 16 " + ShellQuote(dir.File("rgb16.png")));
  for (const char* image : {"rgb.png", "rgb16.png"}) {
    const std::string plain = dir.File(std::string(image) + ".img2pdf");
    Make("img2pdf -o " + ShellQuote(plain) + " " + ShellQuote(dir.File(image)));
    // Two operands that no operator takes: the walk's "Stack not empty" line.
    Make(std::string(kSystemPython) + " -c " +
         ShellQuote("import pikepdf,sys\np=pikepdf.open(sys.argv[1])\npg=p.pages[0]\n"
                    "pg.contents_add(pikepdf.Stream(p, b'1 2'), prepend=False)\np.save(sys.argv[2])") +
         " " + ShellQuote(plain) + " " + ShellQuote(dir.File(std::string(image) + ".pdf")));
  }
  struct Row {
    const char* name;
    const char* input;
    std::vector<const char*> options;
    const char* enc;
    int bits;
  };
  const std::vector<Row> rows = {
      {"no options", "rgb.png", {}, "image", 8},
      {"colour to JPEG", "rgb.png", {"ColorImages:JPEG:60"}, "jpeg", 8},
      {"16-bit to PDF 1.4", "rgb16.png", {"PDF14"}, "image", 8},
      {"16-bit kept by PDF 1.5", "rgb16.png", {"PDF15"}, "image", 16},
  };
  // The two saves of a row stamp one save time, whichever second each starts in.
  struct FixedSaveTime {
    FixedSaveTime() { setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
    ~FixedSaveTime() { unsetenv("SOURCE_DATE_EPOCH"); }
  } fixedSaveTime;
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = dir.File(std::string(row.input) + ".pdf");
    const std::string bare = dir.File("bare" + std::to_string(++number) + ".pdf");
    const std::string logged = dir.File("logged" + std::to_string(number) + ".pdf");
    const int count = static_cast<int>(row.options.size());
    ASSERT_EQ(SaveZarvol(nullptr, in.c_str(), bare.c_str(), "", count, row.options.data()), 0);
    HOSTCALLBACKS callbacks = {};
    LogLines().clear();
    callbacks.log = [](const char* text) {
      LogLines().push_back(text);
      return 0;
    };
    ASSERT_EQ(SaveZarvol(&callbacks, in.c_str(), logged.c_str(), "", count, row.options.data()), 0);
    EXPECT_EQ(ReadFileBytes(bare), ReadFileBytes(logged));
    std::string log;
    for (const std::string& line : LogLines()) log += line;
    EXPECT_NE(log.find("Stack not empty (2 objects"), std::string::npos) << log;
    EXPECT_TRUE(QpdfClean(bare));
    std::vector<LISTROW> list = ImageList(bare);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].enc, row.enc);
    EXPECT_EQ(list[0].bits, row.bits);
  }
}

std::vector<std::string>& SinkLines() {
  static std::vector<std::string> lines;
  return lines;
}
std::vector<int>& ReportedCodes() {
  static std::vector<int> codes;
  return codes;
}

HOSTCALLBACKS RecordingCallbacks() {
  HOSTCALLBACKS callbacks = {};
  SinkLines().clear();
  ReportedCodes().clear();
  callbacks.lineSink = [](const char* text) {
    SinkLines().push_back(text);
    return 0;
  };
  callbacks.report = [](const REPORTREC* record) {
    ReportedCodes().push_back(record->code);
    return 0;
  };
  return callbacks;
}

// The sink gets a line in pieces (prefix, text, end): searched joined.
bool SinkHas(const std::string& text) {
  std::string joined;
  for (const std::string& piece : SinkLines()) joined += piece;
  return joined.find(text) != std::string::npos;
}

// opj_compress data through img2pdf: a JP2 file passes the box checks of PDF/A-2b (its boxes
// are read: the trace shows them), a raw codestream is not box-checked.
TEST(XObjectSave, JpegTwoThousandUnderPdfA2b) {
  RequireCheckers();
  TempDir dir;
  const std::string png = dir.File("a.png");
  Make("convert -size 64x48 gradient:red-blue -depth 8 " + ShellQuote(png));
  struct Row {
    const char* extension;
    const char* trace;
  };
  for (const Row& row : {Row{"jp2", "JPX Image: 64*48*3*8"}, Row{"j2k", "RAW JPEG2000 stream"}}) {
    SCOPED_TRACE(row.extension);
    const std::string data = dir.File(std::string("a.") + row.extension);
    const std::string pdf = dir.File(std::string(row.extension) + ".pdf");
    Make("opj_compress -i " + ShellQuote(png) + " -o " + ShellQuote(data) + " >/dev/null");
    Make("img2pdf -o " + ShellQuote(pdf) + " " + ShellQuote(data));
    ASSERT_EQ(ImageList(pdf).at(0).enc, "jpx");
    CommandResult checked = testsupport::Run(ShellQuote(BinDir() + "/zarvol") + " check " + ShellQuote(pdf) + " --level PDFA_2B");
    for (int code = 269; code <= 274; ++code)
      EXPECT_EQ(checked.output.find("code " + std::to_string(code) + " "), std::string::npos) << checked.output;
    HOSTCALLBACKS callbacks = RecordingCallbacks();
    CheckPDFA(&callbacks, pdf.c_str(), nullptr, ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_2B) | 0x40);
    for (int code : ReportedCodes()) EXPECT_TRUE(code < 269 || code > 274) << code;
    EXPECT_TRUE(SinkHas(row.trace)) << row.trace;
  }
}

// A plain save to PDF 1.3 strips what that version cannot show, with a WARNING line for each
// kind; without PDF13 the same save keeps everything and warns of nothing.
TEST(XObjectSave, PlainSaveToPdf13StripsTransparency) {
  RequireCheckers();
  TempDir dir;
  const std::string in = dir.File("t.pdf");
  Fixture("transparency " + ShellQuote(in));
  struct Row {
    const char* name;
    std::vector<const char*> options;
    bool stripped;
  };
  const std::vector<Row> rows = {{"PDF 1.3", {"PDF13"}, true}, {"default version", {}, false}};
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir.File("out" + std::to_string(++number) + ".pdf");
    HOSTCALLBACKS callbacks = RecordingCallbacks();
    ASSERT_EQ(SaveZarvol(&callbacks, in.c_str(), out.c_str(), "", static_cast<int>(row.options.size()),
                         row.options.data()),
              0);
    EXPECT_TRUE(QpdfClean(out));
    const std::string qdf = testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(out) + " -").output;
    for (const char* key : {"/SMask", "/CA ", "/ca ", "/BM", "/Group"})
      EXPECT_EQ(qdf.find(key) == std::string::npos, row.stripped) << key;
    EXPECT_EQ(SinkHas("WARNING"), row.stripped);
    for (const char* what : {"image soft mask made a stencil mask", "constant stroke alpha (/CA)", "constant fill alpha (/ca)",
                             "blend mode (/BM)", "form transparency group (/Group)"})
      EXPECT_EQ(SinkHas(std::string("WARNING: 'Transparency removed for PDF 1.3 output: ") + what + "'"), row.stripped)
          << what;
    EXPECT_FALSE(Render(out, dir.File("r" + std::to_string(number))).empty());
  }
}

}  // namespace
