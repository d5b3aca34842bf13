// The font passes on every file of the shared corpus: each saved with SubsetFonts and as PDF/A-2b
// (`zarvol pdfa --level PDFA_2B --fonts` an empty folder, so that no font is embedded). Wherever
// a save returns 0, pdftotext (whitespace aside: its word gaps are a heuristic) and pdftoppm at
// 40 dpi must give the input's text and pixels (within the colour repairs' tolerance for the
// profile), or a plain save's where our reader repairs what poppler reads otherwise, or the file
// is listed below with the reason for the difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

// The sanitizer tree sweeps every eighth file of each shard: its saves are several times slower.
constexpr size_t kStride = testsupport::kSanitizerTree ? 8 : 1;

std::string Zarvol() { return ShellQuote(testsupport::BinDir() + "/zarvol"); }

// Every PDF file of the corpus folders, sorted, relative to the corpus.
std::vector<std::string> CorpusFiles() {
  const testsupport::CommandResult found = testsupport::Run(
      "cd " + ShellQuote(testsupport::CorpusDir()) + " && find qpdf pdfjs verapdf -name '*.pdf' -type f | LC_ALL=C sort");
  std::vector<std::string> files;
  size_t start = 0;
  for (size_t end; (end = found.output.find('\n', start)) != std::string::npos; start = end + 1)
    files.push_back(found.output.substr(start, end - start));
  return files;
}

// What poppler reads of a file: the digest of its text without whitespace and its 40 dpi gray
// pages; not read when poppler takes longer than a minute.
struct READING {
  bool read = false;
  std::string text;
  std::vector<testsupport::PNMIMAGE> pages;
};
READING Reading(const TempDir& dir, const std::string& pdf) {
  const std::string stem = dir.File("page");
  const std::string text = ShellQuote(dir.File("text.txt"));
  READING reading;
  const testsupport::CommandResult result = testsupport::Run(
      "rm -f " + ShellQuote(stem) + "-*.pgm; timeout 60 pdftotext " + ShellQuote(pdf) + " " + text +
      " 2>/dev/null; [ $? = 124 ] && exit 124; t=$(cat " + text + " 2>/dev/null | tr -d ' \\t\\r\\n\\f' | md5sum); rm -f " + text + "; timeout 60 pdftoppm -r 40 -gray " + ShellQuote(pdf) + " " +
      ShellQuote(stem) + " >/dev/null 2>&1; [ $? = 124 ] && exit 124; echo \"${t%% *}\"; ls " + ShellQuote(stem) +
      "-*.pgm 2>/dev/null | LC_ALL=C sort");
  if (result.status != 0) {
    testsupport::Run("rm -f " + ShellQuote(stem) + "-*.pgm");
    return reading;
  }
  size_t start = 0;
  for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.output.substr(start, end - start);
    if (reading.text.empty()) {
      reading.text = line;
    } else {
      reading.pages.push_back(testsupport::ReadPnm(line));
      std::remove(line.c_str());
    }
  }
  reading.read = !reading.text.empty();
  return reading;
}

// The profile's colour repairs (default colour spaces for device colour, operands clamped to their
// range) move gray levels; a glyph lost or moved changes its pixels by most of the range.
constexpr int kProfileTolerance = 64;

// Whether two readings give the same text and pages whose pixels differ by at most tolerance.
bool SameReading(const READING& a, const READING& b, int tolerance) {
  if (a.text != b.text || a.pages.size() != b.pages.size()) return false;
  for (size_t page = 0; page < a.pages.size(); ++page) {
    const testsupport::PNMIMAGE& x = a.pages[page];
    const testsupport::PNMIMAGE& y = b.pages[page];
    if (x.width != y.width || x.height != y.height || x.samples.size() != y.samples.size()) return false;
    for (size_t i = 0; i < x.samples.size(); ++i)
      if (std::abs(int(x.samples[i]) - int(y.samples[i])) > tolerance) return false;
  }
  return true;
}

// The two saves of the sweep; the exit status.
int Save(const std::string& in, const std::string& out, const std::string& mode, const std::string& empty) {
  const std::string command =
      mode == "SubsetFonts" ? Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out) + " SubsetFonts"
      : mode == "plain"     ? Zarvol() + " save " + ShellQuote(in) + " " + ShellQuote(out)
                            : Zarvol() + " pdfa " + ShellQuote(in) + " " + ShellQuote(out) + " --level PDFA_2B --fonts " +
                              ShellQuote(empty);
  return testsupport::Run("timeout 300 " + command + " >/dev/null 2>&1").status;
}

// Saves whose output reads otherwise than the input, and why. None loses a glyph to a font pass
// that cuts; they are the PDF/A profile's own repairs, or a font viewers read two ways.
const std::map<std::pair<std::string, std::string>, const char*>& KnownDifferences() {
  static const char* kWidths = "the profile makes /Widths agree with the program (finding 44): the text moves";
  static const char* kSymbolicEncoding =
      "the profile removes the /Encoding of a symbolic TrueType font (finding 159): poppler then draws "
      "and extracts its codes through the font's cmap instead of the encoding's glyph names";
  static const char* kDroppedAnnotation =
      "the profile drops an annotation of a subtype it forbids or does not know (findings 5, 7): its "
      "appearance no longer draws";
  static const char* kShownAnnotation =
      "the profile makes hidden and unprinted annotations shown and printed (findings 10, 12, 13): their "
      "appearances now draw";
  static const std::map<std::pair<std::string, std::string>, const char*> known = {
      {{"pdfjs/bug1539074.1.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/bug911034.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/complex_ttf_font.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/issue3061.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/issue7074_reduced.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/issue_cff_unsigned_bbox.pdf", "PDFA_2B"}, kWidths},
      {{"pdfjs/mmtype1.pdf", "PDFA_2B"}, kWidths},
      {{"verapdf/PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.5 Font metrics/veraPDF test suite 6-2-11-5-t01-fail-a.pdf",
        "PDFA_2B"},
       kWidths},
      {{"verapdf/PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.5 Font metrics/veraPDF test suite 6-2-11-5-t01-fail-e.pdf",
        "PDFA_2B"},
       kWidths},
      {{"verapdf/PDF_A-2b/6.2 Graphics/6.2.11 Fonts/6.2.11.5 Font metrics/veraPDF test suite 6-2-11-5-t01-fail-f.pdf",
        "PDFA_2B"},
       kWidths},
      {{"pdfjs/issue14497.pdf", "PDFA_2B"}, kSymbolicEncoding},
      {{"qpdf/qpdf_qtest_qpdf_form-no-need-appearances-filled.pdf", "PDFA_2B"}, kSymbolicEncoding},
      {{"pdfjs/issue20232.pdf", "SubsetFonts"},
       "a symbolic TrueType font with /Differences: poppler draws no glyph for one code, MuPDF and the font "
       "converted to CID keying draw the glyph the encoding names (a diameter sign)"},
      {{"pdfjs/issue20232.pdf", "PDFA_2B"}, "as with SubsetFonts: the profile converts the symbolic font to CID keying"},
      {{"pdfjs/issue9713.pdf", "PDFA_2B"}, "the profile removes /Interpolate from the images (finding 42)"},
      {{"verapdf/PDF_A-2b/6.2 Graphics/6.2.5 Extended graphics state/veraPDF test suite 6-2-5-t01-fail-a.pdf", "PDFA_2B"},
       "the profile removes the transfer function (/TR, finding 172)"},
      {{"qpdf/qpdf_qtest_qpdf_manual-appearances.pdf", "PDFA_2B"}, kShownAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.1 Annotation types/veraPDF test suite 6-3-1-t01-fail-c.pdf", "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.1 Annotation types/veraPDF test suite 6-3-1-t01-fail-d.pdf", "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.1 Annotation types/veraPDF test suite 6-3-1-t01-fail-e.pdf", "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.2 Annotation dictionaries/veraPDF test suite 6-3-2-t01-fail-q.pdf",
        "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.2 Annotation dictionaries/veraPDF test suite 6-3-2-t01-fail-r.pdf",
        "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.3 Annotations/6.3.2 Annotation dictionaries/veraPDF test suite 6-3-2-t01-fail-x.pdf",
        "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_A-2b/6.5 Action/6.5.1 General/veraPDF test suite 6-5-1-t01-fail-c.pdf", "PDFA_2B"},
       kDroppedAnnotation},
      {{"verapdf/PDF_UA-1/7.18 Annotations/7.18.1 General/7.18.1-t01-pass-c.pdf", "PDFA_2B"},
       "the profile drops a /FREETEXT annotation, a subtype it does not know (finding 5): its text and "
       "appearance go"},
      {{"verapdf/PDF_UA-1/7.20 XObjects/7.20-t02-fail-a.pdf", "PDFA_2B"},
       "CMYK operands above 1: poppler draws black and skips a form, MuPDF and the profile's clamped "
       "operands draw cyan and red"},
  };
  return known;
}

void SweepShard(int shard, int shards) {
  for (const char* tool : {"pdftotext", "pdftoppm"}) ZARVOL_REQUIRE_TOOL(tool);
  TempDir dir;
  const std::string empty = dir.File("no-fonts");
  testsupport::Run("mkdir -p " + ShellQuote(empty));
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GT(files.size(), 1000u) << "the shared corpus is missing from " << testsupport::CorpusDir();
  int compared = 0;
  for (size_t index = shard; index < files.size(); index += shards * kStride) {
    const std::string& name = files[index];
    SCOPED_TRACE(name);
    const std::string in = testsupport::CorpusDir() + "/" + name;
    const READING input = Reading(dir, in);
    READING plain;  // a plain save's reading, made when first needed
    bool plainMade = false;
    for (const char* mode : {"SubsetFonts", "PDFA_2B"}) {
      SCOPED_TRACE(mode);
      const std::string out = dir.File("out.pdf");
      const int status = Save(in, out, mode, empty);
      ASSERT_TRUE(status < 124 || status == 255) << "crashed or hung: exit status " << status;
      if (status == 0 && input.read) {
        const READING output = Reading(dir, out);
        const int tolerance = std::string(mode) == "PDFA_2B" ? kProfileTolerance : 0;
        const bool same = SameReading(output, input, tolerance);
        const bool known = KnownDifferences().count({name, mode}) != 0;
        if (!same && !known) {
          if (!plainMade) {
            const std::string copy = dir.File("plain.pdf");
            if (Save(in, copy, "plain", empty) == 0) plain = Reading(dir, copy);
            std::remove(copy.c_str());
            plainMade = true;
          }
          EXPECT_TRUE(plain.read && SameReading(output, plain, tolerance))
              << "reads otherwise than the input and a plain save, and is not listed";
        } else if (same && known) {
          ADD_FAILURE() << "reads as the input now: remove it from the known differences";
        }
        ++compared;
      }
      std::remove(out.c_str());
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(FontCorpus, Shard0) { SweepShard(0, 8); }
TEST(FontCorpus, Shard1) { SweepShard(1, 8); }
TEST(FontCorpus, Shard2) { SweepShard(2, 8); }
TEST(FontCorpus, Shard3) { SweepShard(3, 8); }
TEST(FontCorpus, Shard4) { SweepShard(4, 8); }
TEST(FontCorpus, Shard5) { SweepShard(5, 8); }
TEST(FontCorpus, Shard6) { SweepShard(6, 8); }
TEST(FontCorpus, Shard7) { SweepShard(7, 8); }

}  // namespace
