// The content interpreter against mutool trace and pdfimages on files made by mutool create,
// Ghostscript and small hand-made files; its edge cases as one table; forms that draw
// themselves or each other many times; and every page of the corpus under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/api_return_codes.h"
#include "engine/writer_serializer.h"
#include "fonts/content_checks.h"
#include "fonts/content_run.h"

namespace {

using contenttest::FileRun;
using contenttest::InfoLines;
using contenttest::PageCounts;
using testsupport::ShellQuote;
using testsupport::TempDir;

// /Length counts the data alone; the line end before endstream is not part of it. The data may
// hold zero bytes, as it stays a std::string throughout.
std::string Stream(const std::string& keys, const std::string& data) {
  return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page file: objects 1 catalog, 2 pages, 3 page, 4 content; extra objects from 5 on.
std::string OnePage(const std::string& content, const std::string& resources,
                    const std::vector<std::string>& extra = {}, const std::string& contentsKey = "4 0 R") {
  pdftest::PdfBuilder pdf("%PDF-1.7\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
                 " /Contents " + contentsKey + " >>");
  pdf.Obj(4, Stream("", content));
  // The position in extra fixes the object number: extra[0] is 5 0 R, extra[1] is 6 0 R. The
  // resource strings of the tests are written to these numbers, so reordering a list means
  // renumbering them.
  for (size_t i = 0; i < extra.size(); ++i) pdf.Obj(static_cast<int>(5 + i), extra[i]);
  pdf.Table("/Root 1 0 R /Size " + std::to_string(5 + extra.size()));
  return pdf.text;
}

std::string WriteTemp(TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.File(name);
  testsupport::WriteFileText(path, text);
  return path;
}

// Our counts per page equal mutool trace's paths and pdfimages' image rows.
void ExpectCountsMatchCheckers(const std::string& path, const std::string& label) {
  const FileRun run = contenttest::RunFile(path);
  // A failed ASSERT leaves only this helper; the calling test goes on with its own checks. Here it
  // keeps the loop below from indexing lists of unequal length.
  ASSERT_EQ(run.code, 0) << label;
  ASSERT_FALSE(run.pages.empty()) << label;
  const std::vector<PageCounts> traced = contenttest::MutoolCounts(path);
  const std::vector<int64_t> images = contenttest::PdfimagesCounts(path, run.pages.size());
  ASSERT_EQ(traced.size(), run.pages.size()) << label;
  for (size_t i = 0; i < run.pages.size(); ++i) {
    // The trace supplies the path counts and pdfimages the image count, so the expected row is put
    // together from both. AsMutoolTraces puts our counts into the terms of the trace before they
    // are compared.
    PageCounts expected = traced[i];
    expected.images = images[i];
    EXPECT_EQ(contenttest::AsMutoolTraces(run.pages[i]), expected) << label << " page " << i + 1;
  }
}

// The text deflated, as a /FlateDecode stream holds it.
std::string Deflated(const std::string& text) {
  // DeflateBytes hands over a new stream; the unique_ptr frees it after the bytes have been copied
  // into the string.
  std::unique_ptr<PDFOSTREAM> data(DeflateBytes(reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<int64_t>(text.size())));
  return std::string(data->Data(), data->Data() + data->Size());
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(ContentInterpreter, MutoolCreateFilesMatchTraceAndPdfimages) {
  ZARVOL_REQUIRE_TOOL("mutool");
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  const std::string png = dir.File("image.png");
  // The image comes from Python's PIL, so the test needs that module besides the two tools named
  // above; without it this ASSERT fails.
  ASSERT_EQ(testsupport::Run("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (8, 6), (200, 10, 10)).save('" +
                             png + "')\"").status, 0);
  // Turned into hex because the last inline image names /AHx before /Fl: the hex is undone first
  // and its result inflated. The page text adds the > that ends the hex data.
  const std::string flateHex = HexOf({0x78, 0x9c, 0x63, 0xf8, 0x0f, 0x00, 0x01, 0x01, 0x01, 0x00});
  // Each string is one page, in this order, and the checks at the end go by index. The lines
  // starting with %% are directives that mutool create turns into font and image resources.
  const std::vector<std::string> pages = {
      // paths: every paint operator, a clip, a path painted without a start
      "0 0 m 100 100 l S 10 10 50 50 re f 10 10 50 50 re B\n0 0 m 50 0 l 50 50 l h b*\n"
      "20 20 10 10 re W n 0 0 m 10 10 l S q 1 0 0 RG 0 0 m 5 5 l s Q 0 0 m 9 9 l f* 1 1 5 5 re B* 2 2 m 3 3 l b\n"
      "0 0 m 5 5 10 10 20 0 c 1 1 2 2 v 3 3 4 4 y S 5 5 5 5 re W* n S\n",
      // text
      "%%Font F1 Helvetica\nBT /F1 12 Tf 72 150 Td (Hello) Tj 14 TL T* (next) ' 1 2 (q) \" [(a) -20 (b)] TJ ET\n"
      "BT 7 Tr /F1 10 Tf 10 10 Td (clip) Tj ET 0 0 m 10 10 l S\n",
      // image XObjects, one drawn twice
      "%%Image Im0 " + png + "\nq 100 0 0 100 0 0 cm /Im0 Do Q q 50 0 0 50 120 0 cm /Im0 Do Q 0 0 m 1 1 l S\n",
      // inline images: unfiltered with "EI " in the data, /AHx, [/AHx /Fl]; a path after each
      "q 10 0 0 10 0 0 cm BI /W 4 /H 1 /CS /G /BPC 8 ID EI X\nEI Q 1 0 0 rg 0 0 10 10 re f\n"
      "q BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 00FF> EI Q 20 20 10 10 re f\n"
      "q BI /W 2 /H 1 /CS /G /BPC 8 /F [/AHx /Fl] ID " + flateHex + "> EI Q 30 30 10 10 re S\n",
      // marked content
      "/P <</MCID 0>> BDC 0 0 m 10 10 l S EMC /Artifact BMC 0 0 10 10 re f EMC /Tag MP /Tag <<>> DP\n",
  };
  std::string command = "mutool create -o " + ShellQuote(dir.File("made.pdf"));
  for (size_t i = 0; i < pages.size(); ++i)
    command += " " + ShellQuote(WriteTemp(dir, "page" + std::to_string(i) + ".txt", pages[i]));
  ASSERT_EQ(testsupport::Run(command + " 2>&1").status, 0);
  ExpectCountsMatchCheckers(dir.File("made.pdf"), "mutool create");
  const FileRun run = contenttest::RunFile(dir.File("made.pdf"));
  ASSERT_EQ(run.pages.size(), pages.size());
  // Index 2 draws one image object twice and index 3 has three inline images. An inline image
  // whose end is missed would also swallow the path placed after it, so the path counts would
  // differ too.
  EXPECT_EQ(run.pages[2].images, 2);
  EXPECT_EQ(run.pages[3].images, 3);
  EXPECT_EQ(run.total.skipped, 0);
}

TEST(ContentInterpreter, GhostscriptFilesMatchTraceAndPdfimages) {
  ZARVOL_REQUIRE_TOOL("gs");
  ZARVOL_REQUIRE_TOOL("mutool");
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  std::string big;
  // 64 by 64 samples of 8 bits need 4096 bytes. Digits need no escaping inside a PostScript string
  // in parentheses.
  for (int i = 0; i < 64 * 64; ++i) big += static_cast<char>('0' + i % 10);
  const std::string ps =
      "%!PS\n"
      "/Helvetica findfont 12 scalefont setfont 72 720 moveto (Hello) show\n"
      "newpath 0 0 moveto 100 100 lineto stroke 10 10 50 50 rectfill\n"
      "gsave newpath 0 0 moveto 200 0 lineto 200 200 lineto closepath clip newpath 5 5 moveto 90 90 lineto stroke grestore\n"
      "showpage\n"
      "gsave 100 100 translate 40 40 scale 4 4 8 [4 0 0 4 0 0] {<00FF00FF00FF00FF00FF00FF00FF00FF>} image grestore\n"
      "gsave 200 200 translate 300 300 scale 64 64 8 [64 0 0 64 0 0] {(" + big + ")} image grestore\n"
      "gsave 300 100 translate 50 50 scale 16 16 true [16 0 0 16 0 0] {<" + std::string(64, 'A') + ">} imagemask grestore\n"
      "showpage\n"
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1]"
      " /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill 0 0 moveto 20 20 lineto stroke\n"
      "showpage\n"
      "[/_objdef {f1} /BBox [0 0 100 100] /BP pdfmark 0 0 moveto 50 50 lineto stroke 5 5 20 20 rectfill [/EP pdfmark\n"
      "[{f1} /SP pdfmark gsave 100 0 translate [{f1} /SP pdfmark grestore\n"
      "showpage\n"
      "[/Artifact /BMC pdfmark 0 0 moveto 30 30 lineto stroke [/EMC pdfmark\n"
      "[/P << /MCID 0 >> /BDC pdfmark 10 10 40 40 rectfill [/EMC pdfmark\n"
      "showpage\n";
  const std::string source = WriteTemp(dir, "made.ps", ps);
  const std::string pdf = dir.File("gs.pdf");
  ASSERT_EQ(testsupport::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(pdf) + " " +
                             ShellQuote(source) + " 2>&1").status, 0);
  ExpectCountsMatchCheckers(pdf, "ghostscript");
  const FileRun run = contenttest::RunFile(pdf);
  ASSERT_EQ(run.pages.size(), 5u);
  EXPECT_EQ(run.pages[1].images, 3);
  // The form f1 is defined once and shown twice, the second time moved by 100, and each drawing
  // counts.
  EXPECT_GE(run.total.forms, 2);
  // The shfill may arrive as a shading or as filled areas, so either one is accepted.
  EXPECT_GE(run.total.shadings + run.pages[2].fills, 1);
}

// Forms drawn twice, nested, with and without resources, an image inside a form; checked by
// the same two tools.
TEST(ContentInterpreter, FormFilesMatchTraceAndPdfimages) {
  ZARVOL_REQUIRE_TOOL("mutool");
  ZARVOL_REQUIRE_TOOL("pdfimages");
  TempDir dir;
  // The length 4 is given because the data starts with a zero byte, at which a plain literal would
  // end at once.
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                   std::string("\x00\x80\xff\x40", 4));
  const std::string inner = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im 7 0 R >> >>",
                                   "0 0 m 10 10 l S q 10 0 0 10 0 0 cm /Im Do Q 1 1 5 5 re f");
  const std::string outer = Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /In 6 0 R >> >>",
                                   "/In Do q 1 0 0 1 20 20 cm /In Do Q 3 3 m 4 4 l S");
  const std::string bare = Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "/Im Do 0 0 m 2 2 l S");
  // The list order gives the numbers used in the resources: outer is 5, inner 6, image 7 and bare
  // 8.
  const std::string file = OnePage("/Out Do q 1 0 0 1 50 50 cm /Out Do Q /Bare Do 9 9 m 8 8 l S",
                                   "<< /XObject << /Out 5 0 R /Bare 8 0 R /Im 7 0 R >> >>", {outer, inner, image, bare});
  const std::string path = WriteTemp(dir, "forms.pdf", file);
  ExpectCountsMatchCheckers(path, "forms");
  const FileRun run = contenttest::RunFile(path);
  ASSERT_EQ(run.pages.size(), 1u);
  // Two drawings of the outer form, each with two of the inner one, make 4 images; the form
  // without resources draws the fifth.
  EXPECT_EQ(run.pages[0].images, 5);
  // The form without /Resources resolved against the page's and, on a plain run, kept none.
  pdftest::OpenedDoc opened(file);
  ASSERT_TRUE(opened.doc);
  InterpretPageContents(opened.doc, 0);
  EXPECT_EQ(pdftest::Resolve(opened.doc, 8).find("/Resources"), std::string::npos);
}

// What a row leaves behind, read from the document after its page ran.
struct EdgeResult {
  // Borrowed from the OpenedDoc in the loop below, so it is valid only while the row's check runs.
  PDFDOC* doc = nullptr;
  CONTENTTALLY tally;
  std::string log;   // debug log (stack lines, lookups)
  std::string info;  // INFO lines
  std::vector<int> findings;
  int code = 0;      // a code that escaped the interpreter
};

struct EdgeCase {
  const char* name;
  std::string content;
  std::string resources;
  std::vector<std::string> extra;
  // Runs between opening and interpreting, to set profile flags; null when a row needs none.
  std::function<void(PDFDOC*)> setup;
  // Gets the document while it is still open, so a check can read the graphics state the page left
  // as well as the collected tallies and logs.
  std::function<void(const EdgeResult&)> check;
};

// The distance from the start of the array is the number of states saved and not yet restored, 0
// when each q has had its Q.
int SavedStates(PDFDOC* doc) { return static_cast<int>(doc->savedState - doc->savedStates); }

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

void SetPdfAOrE(PDFDOC* doc) { doc->profile.pdfAOrE = 1; doc->profile.anyConformance = 1; }

TEST(ContentInterpreter, EdgeCases) {
  const std::string coloured = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                                      "0 0 m 5 5 l S");
  const std::string uncoloured = Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                                        "0 0 m 5 5 l S");
  const std::string scaling = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "2 0 0 2 0 0 cm");
  const std::vector<EdgeCase> cases = {
      {"cm with an extra operand", "1 0 0 1 5 5 cm 7 q", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // The 7 is taken by no operator and is still there at q. That is logged, yet q saves the
         // state and the translation by cm stands.
         EXPECT_NE(r.log.find("Stack not empty (1 objects"), std::string::npos);
         EXPECT_EQ(SavedStates(r.doc), 1);
         EXPECT_EQ(r.doc->gstate.ctm[4], 5);
       }},
      {"33 nested q", Repeat("q 1 0 0 1 1 0 cm\n", 33) + "Q", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // The 33rd saved nothing: Q brings back the state of the 32nd q (31 translations).
         EXPECT_EQ(SavedStates(r.doc), 31);
         EXPECT_EQ(r.doc->gstate.ctm[4], 31);
       }},
      {"Q on an empty stack", "Q Q 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         EXPECT_EQ(SavedStates(r.doc), 0);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"unknown operator inside BX/EX", "BX 1 2 frobnicate EX", "<< >>", {}, SetPdfAOrE,
       [](const EdgeResult& r) {
         // Findings for unknown operators need a profile: 177 is the one inside BX/EX, and 176 in
         // the next row the one outside.
         EXPECT_EQ(r.findings, std::vector<int>{177});
         EXPECT_EQ(r.tally.unknown, 1);
       }},
      {"unknown operator outside BX/EX", "frobnicate", "<< >>", {}, SetPdfAOrE,
       [](const EdgeResult& r) { EXPECT_EQ(r.findings, std::vector<int>{176}); }},
      {"unknown operator without a profile", "BX frobnicate EX obj", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // Without a profile there is no finding, but the tally still takes both unknown words,
         // frobnicate and obj.
         EXPECT_TRUE(r.findings.empty());
         EXPECT_EQ(r.tally.unknown, 2);
       }},
      {"BDC/EMC depth", "/P <</MCID 3>> BDC 0 0 m 1 1 l S EMC", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         EXPECT_EQ(r.doc->markedContentDepth, 0);
         EXPECT_EQ(r.doc->reportPos.depth, 0);
         EXPECT_EQ(r.doc->reportPos.itemIndex, 1);  // one Container and one Path
       }},
      {"EMC without BDC", "/P BMC EMC EMC", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // The two depths differ on a surplus EMC: the nesting depth stops at 0, while the one in
         // the report position goes on down to -1.
         EXPECT_EQ(r.doc->markedContentDepth, 0);
         EXPECT_EQ(r.doc->reportPos.depth, -1);
       }},
      {"marked content deeper than the kept entries", Repeat("/P BMC ", 5000) + Repeat("EMC ", 5000), "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // Levels must be counted even past the entries that are kept; otherwise 5000 EMC would
         // not bring both numbers back to exactly 0.
         EXPECT_EQ(r.doc->markedContentDepth, 0);
         EXPECT_EQ(r.doc->reportPos.depth, 0);
       }},
      {"BDC with a named properties resource", "/Span /MC0 BDC EMC", "<< /Properties << /MC0 << /MCID 7 >> >> >>", {},
       nullptr, [](const EdgeResult& r) { EXPECT_EQ(r.doc->markedContent.At(0).mcid, 7); }},
      {"BMC without operand", "BMC 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         EXPECT_EQ(r.tally.skipped, 1);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"S without a path, then m l S", "S 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_EQ(r.tally.strokes, 1); }},
      {"singular CTM", "0 0 0 0 0 0 cm", "<< >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_DOUBLE_EQ(r.doc->gstate.inverseDeterminant, 1e10); }},
      {"tiny negative determinant", "0.000001 0 0 -0.000001 0 0 cm", "<< >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_DOUBLE_EQ(r.doc->gstate.inverseDeterminant, 1e10); }},
      {"Q after W n ends the item", "q 0 0 5 5 re W n Q", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // Q brings back the clip state from before the q, here 0, and leaves no current item
         // (-1). The tally is not undone by Q, so the clip stays counted.
         EXPECT_EQ(r.doc->gstate.clipSerial, 0);
         EXPECT_EQ(r.doc->reportPos.itemKind, -1);
         EXPECT_EQ(r.tally.clips, 1);
       }},
      {"one-element colour space array", "/CS0 cs", "<< /ColorSpace << /CS0 [/DeviceRGB] >> >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_TRUE(PDFOBJ::IsName(r.doc->gstate.fill.space, Atom(N_DeviceRGB))); }},
      {"coloured pattern pops only the pattern", "/Pattern cs /P0 scn 0 0 m 1 1 l f 2 2 m 3 3 l f",
       "<< /Pattern << /P0 5 0 R >> >>", {coloured}, nullptr,
       [](const EdgeResult& r) {
         // A coloured pattern comes without colour components, so scn takes the name alone and
         // nothing is left behind. The uncoloured row below also gives 1 0 0 for its base space,
         // and there all four operands must go.
         EXPECT_EQ(r.log.find("Stack not empty"), std::string::npos);
         // painted twice, interpreted once: two fills and the cell's one stroke
         EXPECT_EQ(r.tally.fills, 2);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"uncoloured pattern pops its components", "/CS0 cs 1 0 0 /P0 scn", "<< /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P0 5 0 R >> >>",
       {uncoloured}, nullptr, [](const EdgeResult& r) { EXPECT_EQ(r.log.find("Stack not empty"), std::string::npos); }},
      {"ExtGState OP sets both flags", "/G0 gs", "<< /ExtGState << /G0 << /OP true >> >> >>", {}, nullptr,
       [](const EdgeResult& r) {
         // OP alone governs both strokes and fills. In the next row op is present and keeps its
         // own value for fills, even though it stands before OP in the dictionary.
         EXPECT_EQ(r.doc->gstate.stroke.overprint, 1);
         EXPECT_EQ(r.doc->gstate.fill.overprint, 1);
       }},
      {"ExtGState op before OP", "/G0 gs", "<< /ExtGState << /G0 << /op false /OP true /LW 3 >> >> >>", {}, nullptr,
       [](const EdgeResult& r) {
         EXPECT_EQ(r.doc->gstate.stroke.overprint, 1);
         EXPECT_EQ(r.doc->gstate.fill.overprint, 0);
         EXPECT_EQ(r.doc->gstate.lineWidth, 3);
       }},
      {"OPM repair under PDF/A-2", "/G0 gs 0 0 0 1 k 0 0 5 5 re f", "<< /ExtGState << /G0 5 0 R >> >>",
       {"<< /OPM 1 /OP true >>"}, [](PDFDOC* doc) { doc->profile.pdfA23 = 1; },
       [](const EdgeResult& r) {
         // The page fills in DeviceCMYK with overprint on and /OPM 1, which is reported as 237 and
         // repaired in the document's own object: 5 0 R then reads /OPM 0.
         EXPECT_EQ(r.findings, std::vector<int>{237});
         EXPECT_NE(pdftest::Resolve(r.doc, 5).find("/OPM 0"), std::string::npos);
       }},
      {"OPM repair looks at the colour painted", "/G0 gs 0 0 0 1 K 0 0 0 1 k 0 0 5 5 re f",
       "<< /ExtGState << /G0 5 0 R >> >>", {"<< /OPM 1 /OP true /op false >>"},
       [](PDFDOC* doc) { doc->profile.pdfA23 = 1; },
       [](const EdgeResult& r) {
         // Here only strokes overprint, as /op is false, and the page only fills. The CMYK stroke
         // colour is set but never painted with, so the object must stay as it is.
         EXPECT_TRUE(r.findings.empty());
         EXPECT_NE(pdftest::Resolve(r.doc, 5).find("/OPM 1"), std::string::npos);
       }},
      {"form without /Resources on a plain run keeps none", "/Fm Do", "<< /Font << /F1 6 0 R >> /XObject << /Fm 5 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "BT /F1 12 Tf ET"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       nullptr,
       [](const EdgeResult& r) {
         // The font name in the form is looked up in the page's resources, and nothing is written
         // into the form. The next row shows that under a profile the form does gain a /Resources
         // entry.
         EXPECT_EQ(pdftest::Resolve(r.doc, 5).find("/Resources"), std::string::npos);
         EXPECT_TRUE(PDFOBJ::IsName(r.doc->gstate.font.DictGet(Atom(N_BaseFont)), PDFNAME::Intern("Helvetica")));
       }},
      {"form without /Resources under a profile takes the page's", "/Fm Do",
       "<< /Font << /F1 6 0 R >> /XObject << /Fm 5 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "BT /F1 12 Tf ET"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       [](PDFDOC* doc) { doc->profile.anyConformance = 1; },
       [](const EdgeResult& r) { EXPECT_NE(pdftest::Resolve(r.doc, 5).find("/Resources"), std::string::npos); }},
      {"form scales the CTM outside q/Q", "/Fm Do", "<< /XObject << /Fm 5 0 R >> >>", {scaling}, nullptr,
       [](const EdgeResult& r) { EXPECT_EQ(r.doc->gstate.ctm[0], 2); }},
      {"inline image mask consumes its 2 bytes", "BI /W 8 /H 2 /BPC 1 /IM true ID EI\nEI 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // 8 pixels of 1 bit make 1 byte a row, so 2 rows take 2 bytes. The data is itself the
         // letters EI, so the length has to come from the dictionary and not from a search for the
         // first EI.
         EXPECT_EQ(r.tally.images, 1);
         EXPECT_EQ(r.tally.strokes, 1);
         EXPECT_EQ(r.log.find("Stack not empty"), std::string::npos);
       }},
      {"EI followed by a letter is data", "BI /W 1 /H 1 /F /AHx ID 0> EIx EI[ 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_EQ(r.tally.strokes, 1); }},
      {"inline image with /W 2147483647", "BI /W 2147483647 /H 2147483647 /CS /RGB /BPC 8 ID abc EI 0 0 m 1 1 l S", "<< >>",
       {}, nullptr,
       [](const EdgeResult& r) {
         // One row would take 2147483647 times 3, or 6442450941 bytes, more than 32 bits hold. A
         // length that wrapped round to something small could end the image early and let the path
         // after EI be stroked.
         EXPECT_EQ(r.tally.images, 1);
         EXPECT_EQ(r.tally.strokes, 0);  // the data runs to the end of the stream
       }},
      {"named inline colour space", "BI /W 2 /H 1 /CS /Cs1 /BPC 8 ID abcdef EI 0 0 m 1 1 l S",
       "<< /ColorSpace << /Cs1 [/DeviceN [/a /b /c] /DeviceRGB 1 0 R] >> >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_EQ(r.tally.strokes, 1); }},
      {"malformed inline dictionary: its data is not read as operators", "BI /W ID 0 0 m 9 9 l S EI 0 0 m 1 1 l S",
       "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // ID stands where the value of /W belongs. The image counts as one skipped operator and
         // the text up to EI is passed over, so only the path after EI is stroked.
         EXPECT_EQ(r.tally.skipped, 1);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"ID without BI", "ID junk EI 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         EXPECT_EQ(r.tally.images, 0);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"Tf without a size skipped on a plain run", "/F1 Tf 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // On a plain run the operator is skipped with an INFO line and the walk goes on. The next
         // row runs the same content under a profile, where TYPECHECK leaves the interpreter
         // instead.
         EXPECT_EQ(r.tally.skipped, 1);
         EXPECT_EQ(r.tally.strokes, 1);
         EXPECT_NE(r.info.find("Operator Tf skipped"), std::string::npos);
       }},
      {"Tf without a size under a profile", "/F1 Tf 0 0 m 1 1 l S", "<< >>", {}, SetPdfAOrE,
       [](const EdgeResult& r) { EXPECT_EQ(r.code, TYPECHECK); }},
      {"Td and lookups with too few operands", "5 Td gs cs Do sh 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // Td has one operand of its two, and gs, cs, Do and sh have no name to look up: five
         // operators, each skipped without stopping the stream.
         EXPECT_EQ(r.tally.skipped, 5);
         EXPECT_EQ(r.tally.strokes, 1);
       }},
      {"TD sets the leading, T* uses it", "BT 0 -14 TD T* ET 1 0 0 1 0 0 Tm 3 4 Td", "<< >>", {}, nullptr,
       [](const EdgeResult& r) {
         // TD takes the leading from its second operand with the sign turned, so -14 gives 14. Tm
         // then replaces the text matrix with the identity, so the 3 4 of Td shows up unchanged.
         EXPECT_EQ(r.doc->gstate.leading, 14);
         EXPECT_EQ(r.doc->gstate.textMatrix[4], 3);
         EXPECT_EQ(r.doc->gstate.textMatrix[5], 4);
       }},
      {"endstream ends the stream", "0 0 m 1 1 l S endstream 0 0 m 1 1 l S", "<< >>", {}, nullptr,
       [](const EdgeResult& r) { EXPECT_EQ(r.tally.strokes, 1); }},
  };
  for (const EdgeCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The recorder and the INFO collector are made anew for each row, so that a row is judged by
    // its own findings and lines.
    pdftest::HookRecorder hooks;
    InfoLines info;
    pdftest::OpenedDoc opened(OnePage(row.content, row.resources, row.extra));
    ASSERT_TRUE(opened.doc);
    // The flags must be in place before interpretation but need an open document, so the setup
    // runs between the two.
    if (row.setup) row.setup(opened.doc);
    opened.doc->messages.lineSink = InfoLines::Sink;
    EdgeResult result;
    result.doc = opened.doc;
    try {
      InterpretPageContents(opened.doc, 0);
    } catch (ZARVOL_RETURN_CODE code) {
      result.code = code;
      // A thrown code can leave operands behind. The operand stack is global, so they are removed
      // here, or the next row would start with them.
      OPSTACK::PopN(opp);
    }
    EXPECT_EQ(opp, 0);
    result.tally = ContentState(opened.doc).tally;
    result.log = hooks.log;
    result.info = InfoLines::Text();
    result.findings = hooks.findings;
    row.check(result);
  }
}

// The item trace (bit 0x800) and the inline-image trace (bit 0x4) as golden text.
TEST(ContentInterpreter, ItemAndInlineImageTrace) {
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S");
  // The 18 bytes are 3 pixels times 3 components times 2 rows. They are all the letter E and run
  // straight into the closing EI, with no space before it.
  const std::string content = "/P <</MCID 3>> BDC 0 0 m 1 1 l S EMC /Fm Do BI /CS /RGB /W 3 /BPC 8 /H 2 ID " +
                              std::string(18, 'E') + "EI Q";
  pdftest::OpenedDoc opened(OnePage(content, "<< /XObject << /Fm 5 0 R >> >>", {form}));
  ASSERT_TRUE(opened.doc);
  pdftest::HookRecorder hooks;
  const uint32_t savedMode = modeword;
  modeword = 0x800 | 0x4;
  InterpretPageContents(opened.doc, 0);
  modeword = savedMode;
  // Items are numbered through the page in order of appearance, nested ones included, and the tabs
  // show the nesting. The 20 is the byte after EI in hex, a space.
  EXPECT_EQ(hooks.log,
            "Page 0\n\tContainer (#0)\n\t\tPath (#1)\n\tForm (#2)\n\t\tPath (#3)\n\tImage (#4)\n"
            "Width: 3, Height: 2, Rowsize: 9\nEI terminator: 20\n");
  EXPECT_EQ(ContentState(opened.doc).tally.images, 1);
}

// An LZW inline image under PDF/A: finding 50, and the stream goes to the LZW rewrite at its end.
TEST(ContentInterpreter, LzwInlineImageHandedToTheRewrite) {
  // Static so that the lambda can count without a capture. It outlives one run of the test, so it
  // is set to 0 again when the test starts.
  static int rewrites = 0;
  rewrites = 0;
  // The checks are global, so the whole set is saved here and put back before the expectations.
  const CONTENTCHECKS saved = g_contentChecks;
  g_contentChecks.rewriteLZWInlineImages = [](PDFDOC*, const PDFOBJ& stream) {
    if (stream.IsStream() || stream.ResolvedType() == OBJ_DICT) ++rewrites;
  };
  const std::string lzw("\x80\x10\x60\x20", 4);  // clear, "A", end of data
  pdftest::OpenedDoc opened(OnePage("BI /W 1 /H 1 /CS /G /BPC 8 /F /LZW ID " + lzw + "\nEI 0 0 m 1 1 l S", "<< >>"));
  ASSERT_TRUE(opened.doc);
  opened.doc->profile.pdfA = 1;
  pdftest::HookRecorder hooks;
  InterpretPageContents(opened.doc, 0);
  g_contentChecks = saved;
  EXPECT_TRUE(hooks.Has(50));
  EXPECT_EQ(rewrites, 1);
  EXPECT_EQ(ContentState(opened.doc).tally.strokes, 1);
  // Back to 0 once the stream has been handed over, so the count does not carry into the next
  // stream.
  EXPECT_EQ(ContentState(opened.doc).lzwInlineImages, 0);
}

// A content stream that does not decode is left alone; the page's next stream still runs.
TEST(ContentInterpreter, UndecodableStreamIsReportedAndSkipped) {
  InfoLines info;
  pdftest::PdfBuilder pdf("%PDF-1.7\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents [4 0 R 5 0 R] >>");
  // Neither the predictor nor the data is valid for Flate, so the stream fails although its text
  // reads like a path. Were it taken as plain text, the page would have 2 strokes.
  pdf.Obj(4, Stream("/Filter /FlateDecode /DecodeParms << /Predictor 99 >>", "0 0 m 1 1 l S"));
  pdf.Obj(5, Stream("", "0 0 m 1 1 l S"));
  pdf.Table("/Root 1 0 R /Size 6");
  pdftest::OpenedDoc opened(pdf.text);
  ASSERT_TRUE(opened.doc);
  opened.doc->messages.lineSink = InfoLines::Sink;
  ASSERT_EQ(InterpretPageContents(opened.doc, 0), 1);
  EXPECT_EQ(ContentState(opened.doc).tally.strokes, 1);
  EXPECT_EQ(ContentState(opened.doc).tally.damagedStreams, 1);
  EXPECT_NE(InfoLines::Text().find("cannot be decoded"), std::string::npos) << InfoLines::Text();
}

// A Flate content stream is decoded once and read again from the kept bytes: each walk sees what
// the stream holds then, also after its data or its entries changed, and damaged data is met
// where the walk reaches it, every time.
TEST(ContentInterpreter, KeptDecodedContentFollowsTheStream) {
  const std::string oneStroke = Deflated("0 0 m 1 1 l S");
  const std::string twoStrokes = "0 0 m 1 1 l S 0 0 m 1 1 l S";
  // Builds a change that swaps in other data. The text is captured by value because the returned
  // function outlives the parameter.
  auto replace = [](const std::string& text) {
    return [text](PDFDOC*, PDFOBJ& stream) {
      auto* data = new PDFOSTREAM();
      data->Write(text.data(), static_cast<int64_t>(text.size()));
      FlateCompressStream(stream, data, 1);
    };
  };
  std::string strokes;
  for (int i = 0; i < 400; ++i) strokes += std::to_string(i) + " 0 m " + std::to_string(i * 7 % 13) + " 1 l S\n";
  // Half of a deflated text still inflates up to where it breaks off. Of the 400 strokes 186 come
  // out before that point, the same number on each walk, and the stream is not counted as damaged.
  std::string cut = Deflated(strokes);
  cut.resize(cut.size() / 2);
  struct Row {
    const char* what;
    std::string data;
    std::function<void(PDFDOC*, PDFOBJ&)> change;  // between the second and the third walk
    int64_t strokes[3];
    int64_t damagedStreams[3];
  };
  // The change comes before the third walk, so the first two show the stream as written. Turning S
  // into f in data of equal length drops the strokes to 0, and without its filter the deflated
  // bytes are read as they are and stroke nothing.
  const Row rows[] = {
      {"unchanged", oneStroke, nullptr, {1, 1, 1}, {0, 0, 0}},
      {"new data", oneStroke, replace(twoStrokes), {1, 1, 2}, {0, 0, 0}},
      // The same /Length and /Filter: only the data's place tells it from the kept one.
      {"new data of the same length", oneStroke, replace("0 0 m 1 1 l f"), {1, 1, 0}, {0, 0, 0}},
      {"its filter taken away", oneStroke, [](PDFDOC*, PDFOBJ& stream) { stream.DictRemove(Atom(N_Filter)); },
       {1, 1, 0}, {0, 0, 0}},
      {"data cut short", cut, nullptr, {186, 186, 186}, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    InfoLines info;
    pdftest::PdfBuilder pdf("%PDF-1.7\n");
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>");
    pdf.Obj(4, Stream("/Filter /FlateDecode", row.data));
    pdf.Table("/Root 1 0 R /Size 5");
    pdftest::OpenedDoc opened(pdf.text);
    ASSERT_TRUE(opened.doc);
    opened.doc->messages.lineSink = InfoLines::Sink;
    // A reference to the running totals, which go on over all three walks; the copy taken before
    // each walk is subtracted to get that walk's share.
    const CONTENTTALLY& tally = ContentState(opened.doc).tally;
    for (int walk = 0; walk < 3; ++walk) {
      if (walk == 2 && row.change) {
        // The page holds a reference. Deref moves on to the stream itself, so the change reaches
        // the object that the next walk reads.
        PDFOBJ stream = opened.doc->GetPage(0).DictGet(Atom(N_Contents));
        stream.Deref();
        row.change(opened.doc, stream);
      }
      const CONTENTTALLY before = tally;
      ASSERT_EQ(InterpretPageContents(opened.doc, 0), 1);
      EXPECT_EQ(tally.strokes - before.strokes, row.strokes[walk]) << "walk " << walk;
      EXPECT_EQ(tally.damagedStreams - before.damagedStreams, row.damagedStreams[walk]) << "walk " << walk;
    }
  }
}

// A content stream that five pages draw is lexed on its first readings and given from its kept
// tokens after them; every reading gives what reading it fresh gives (the kept data and tokens
// dropped before it): the same findings, counts, error and repair tallies, log and INFO lines
// and colour uses. Tokens are kept only where lexing did nothing but give tokens, and never
// given for data, values or lexer flags other than those they were read under.
TEST(ContentInterpreter, KeptTokensGiveWhatLexingGives) {
  auto pdfA2 = [](PDFDOC* doc) {
    doc->profile.pdfA = 1;
    doc->profile.pdfA23 = 1;
    doc->profile.anyConformance = 1;
    doc->profile.pdfAOrE = 1;
  };
  using Change = std::function<void(PDFDOC*, PDFOBJ& stream)>;
  const Change newData = [](PDFDOC*, PDFOBJ& stream) {
    const std::string text = "0 0 m 1 1 l f 2 2 m 3 3 l f";
    auto* data = new PDFOSTREAM();
    data->Write(text.data(), static_cast<int64_t>(text.size()));
    FlateCompressStream(stream, data, 1);
  };
  const Change filterRemoved = [](PDFDOC*, PDFOBJ& stream) { stream.DictRemove(Atom(N_Filter)); };
  const Change profileSet = [pdfA2](PDFDOC* doc, PDFOBJ&) { pdfA2(doc); };
  // Has operands of many kinds: numbers, names, a literal string with escapes, a hex string,
  // arrays, a dictionary, true and null. The 7 at the end belongs to no operator and must be dealt
  // with in the same way on a replay.
  const std::string text =
      "q 1 0 0 1 10 10 cm BT /F1 12 Tf 72 100 Td (Hello \\(world\\)) Tj [(a) -20 <6263> 3.5 (d)] TJ 14 TL T* ET\n"
      "/P <</MCID 0 /Lang (en) /K [1 2]>> BDC 0 0 m 10 10 l 5 5 20 20 re S EMC 1 0 0 rg 0 0 5 5 re f\n"
      "0.5 g 0 0 0 1 K 1 1 m 2 2 l B true null 4 0 0 1 0 0 cm Q 7";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string selfForm = "/Type /XObject /Subtype /Form /BBox [0 0 9 9] ";
  struct Row {
    const char* what;
    std::string content;
    std::function<void(PDFDOC*)> profile;
    Change beforeFourth;  // after the reading that keeps the tokens
    // Counted over all readings of a row. 2 means that the first three were lexed and the fourth
    // and fifth took kept tokens. 0 means that kept tokens were never used, because lexing did
    // more than give tokens, as with findings or image data, or because the data, filter or
    // profile changed before the fourth reading.
    int64_t replays;      // readings given kept tokens
    std::string keys = "";
    uint32_t trace = 0;   // modeword's trace bits
  };
  const Row rows[] = {
      {"text, paths, colours and marked content", text, pdfA2, nullptr, 2},
      {"the same without a profile", text, nullptr, nullptr, 2},
      {"numbers beyond the PDF/A limits (163, 245)",
       "2147483648 0 m 0.00000000000000000000000000000000000000001 1 l S", pdfA2, nullptr, 0},
      {"a name over 127 bytes (164)", "/" + std::string(130, 'n') + " BMC 0 0 m 1 1 l S EMC", pdfA2, nullptr, 0},
      {"an unmatched ]", "0 0 m ] 1 1 l S", pdfA2, nullptr, 0},
      // Its data is read from the input where the image is: the inline-image trace shows the byte
      // after its "EI" (a reading from elsewhere would meet the "EI" of the name first).
      {"an inline image", "/xEI\tBMC EMC BI /W 1 /H 1 /CS /G /BPC 8 ID x EI\n0 0 m 1 1 l S", pdfA2, nullptr, 0, "",
       0x4},
      {"new data between readings", "0 0 m 1 1 l S", pdfA2, newData, 0},
      {"its filter taken away between readings", "0 0 m 1 1 l S", nullptr, filterRemoved, 0},
      {"a profile set between readings", "2147483648 0 m 1 1 l S", nullptr, profileSet, 0},
      // The repair of /OPM changes a value while the page's stream is read, then the stream is
      // drawn as a form: the copy being read stays.
      {"a form of its own stream drawn after a value edit", "/G0 gs 0 0 0 1 k 0 0 5 5 re f /Fm Do 0 0 m 1 1 l S",
       pdfA2, nullptr, 4, selfForm},
  };
  constexpr int kPages = 5;
  // The colour uses as the colour checks are given them: the space, the use and where.
  static std::string colourUses;
  // The hook is global and its lambda has no captures, hence the static string above; the old
  // checks are put back at the end of the test.
  const CONTENTCHECKS savedChecks = g_contentChecks;
  g_contentChecks.checkColorSpace = [](PDFDOC* doc, const PDFOBJ& space, int usage) {
    colourUses += std::string(space.DebugText()) + " " + std::to_string(usage) + " at " +
                  std::to_string(doc->reportPos.pageIndex) + "/" + std::to_string(doc->reportPos.itemIndex) + "; ";
  };
  struct Readings {
    std::vector<std::string> states;  // after each reading
    int64_t replays = 0;
  };
  // Runs the five pages of a newly built file and describes the state after each. With fresh set,
  // the kept content is dropped before each page, which gives the reference that the other run is
  // compared with.
  auto read = [&](const Row& row, bool fresh) {
    Readings result;
    pdftest::PdfBuilder pdf("%PDF-1.7\n");
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int page = 0; page < kPages; ++page) kids += std::to_string(3 + page) + " 0 R ";
    pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    const std::string resources = "<< /Font << /F1 9 0 R >> /XObject << /Fm 8 0 R >> /ExtGState << /G0 10 0 R >> >>";
    for (int page = 0; page < kPages; ++page)
      pdf.Obj(3 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + resources +
                            " /Contents 8 0 R >>");
    // The one stream that all five pages draw. It is also /Fm in their resources, so with the form
    // keys added it can be drawn as a form from within itself.
    pdf.Obj(8, Stream(row.keys + "/Filter /FlateDecode", Deflated(row.content)));
    pdf.Obj(9, font);
    pdf.Obj(10, "<< /OPM 1 /OP true >>");
    pdf.Table("/Root 1 0 R /Size 11");
    pdftest::HookRecorder hooks;
    InfoLines info;
    pdftest::OpenedDoc opened(pdf.text);
    // ASSERT cannot be used in a lambda that returns a value, so the failure is recorded and an
    // empty result returned, which the size checks below then catch.
    EXPECT_TRUE(opened.doc);
    if (!opened.doc) return result;
    PDFDOC* doc = opened.doc;
    colourUses.clear();
    const uint32_t savedMode = modeword;
    modeword = row.trace;
    if (row.profile) row.profile(doc);
    doc->messages.lineSink = InfoLines::Sink;
    CONTENTSTATE& content = ContentState(doc);
    for (int page = 0; page < kPages; ++page) {
      if (page == 3 && row.beforeFourth) {
        PDFOBJ stream = doc->GetPage(page).DictGet(Atom(N_Contents));
        stream.Deref();
        row.beforeFourth(doc, stream);
      }
      if (fresh) {
        // The two byte counts describe what was kept, so they go back to 0 together with it.
        content.decodedContent.clear();
        content.decodedContentBytes = 0;
        content.keptTokenBytes = 0;
      }
      int code = 0;
      try {
        InterpretPageContents(doc, page);
      } catch (ZARVOL_RETURN_CODE thrown) {
        code = thrown;
        // A code thrown in one reading must not leave operands for the next, as the stack depth is
        // part of the state that is compared.
        OPSTACK::PopN(opp);
      }
      const CONTENTTALLY& t = content.tally;
      std::string findings;
      for (int found : hooks.findings) findings += std::to_string(found) + " ";
      char counts[512];
      std::snprintf(counts, sizeof counts,
                    "code %d stack %d errors %d repaired %d | ops %lld fills %lld strokes %lld clips %lld images %lld"
                    " forms %lld text %lld unknown %lld skipped %lld damaged %lld",
                    code, opp, doc->errorCount, doc->repairedCount, static_cast<long long>(t.operators),
                    static_cast<long long>(t.fills), static_cast<long long>(t.strokes), static_cast<long long>(t.clips),
                    static_cast<long long>(t.images), static_cast<long long>(t.forms), static_cast<long long>(t.text),
                    static_cast<long long>(t.unknown), static_cast<long long>(t.skipped),
                    static_cast<long long>(t.damagedStreams));
      // Findings, colour uses, log and INFO text grow from page to page, so a state holds the
      // history up to its page. The first page that differs is where a replay departed from
      // lexing.
      result.states.push_back(std::string(counts) + "\nfindings " + findings + "\ncolour uses " + colourUses +
                              "\nlog:\n" + hooks.log + "info:\n" + InfoLines::Text());
    }
    modeword = savedMode;
    result.replays = content.replayedStreams;
    return result;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Readings fresh = read(row, true);
    const Readings kept = read(row, false);
    ASSERT_EQ(kept.states.size(), static_cast<size_t>(kPages));
    ASSERT_EQ(fresh.states.size(), static_cast<size_t>(kPages));
    for (int page = 0; page < kPages; ++page) EXPECT_EQ(kept.states[page], fresh.states[page]) << "reading " << page + 1;
    // The reference run must be free of replays, or it would compare kept tokens with kept tokens.
    EXPECT_EQ(fresh.replays, 0);
    EXPECT_EQ(kept.replays, row.replays);
  }
  g_contentChecks = savedChecks;
}

// A form that draws itself, a two-form cycle, and a 30-deep chain of forms each drawing the next
// twice: bounded work (the chain's 2^29 leaf paints are counted, not interpreted); fan-outs that
// overflow the counts, and patterns nested without end.
TEST(ContentInterpreter, SelfDrawingAndDeeplyChainedForms) {
  const auto started = std::chrono::steady_clock::now();
  {
    InfoLines info;
    const std::string self = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Me 5 0 R /Other 6 0 R >> >>",
                                    "0 0 m 1 1 l S /Me Do /Other Do");
    const std::string other = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Back 5 0 R >> >>",
                                     "/Back Do 2 2 m 3 3 l S");
    pdftest::OpenedDoc opened(OnePage("/Me Do", "<< /XObject << /Me 5 0 R >> >>", {self, other}));
    ASSERT_TRUE(opened.doc);
    opened.doc->messages.lineSink = InfoLines::Sink;
    InterpretPageContents(opened.doc, 0);
    const CONTENTTALLY& tally = ContentState(opened.doc).tally;
    // Me strokes, is refused when it draws itself, and draws Other. Other is refused its way back
    // to Me and then strokes: 2 strokes and 2 forms skipped.
    EXPECT_EQ(tally.strokes, 2);
    EXPECT_EQ(tally.formsSkipped, 2);
    EXPECT_NE(InfoLines::Text().find("draws itself"), std::string::npos);
    EXPECT_EQ(opp, 0);
  }
  {
    const int depth = 30;
    std::vector<std::string> forms;
    for (int level = 0; level < depth; ++level) {
      const int number = 5 + level;
      if (level + 1 < depth) {
        forms.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                   std::to_string(number + 1) + " 0 R >> >>",
                               "/N Do q 1 0 0 1 1 0 cm /N Do Q"));
      } else {
        forms.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S"));
      }
    }
    pdftest::OpenedDoc opened(OnePage("/N Do", "<< /XObject << /N 5 0 R >> >>", forms));
    ASSERT_TRUE(opened.doc);
    InterpretPageContents(opened.doc, 0);
    const CONTENTTALLY& tally = ContentState(opened.doc).tally;
    EXPECT_EQ(tally.strokes, int64_t{1} << (depth - 1));
    // Reading each form once comes to 149 operators: 5 in each of the 29 linking forms, 3 in the
    // leaf and 1 on the page. So the large stroke count has to come from multiplying a form's
    // counts by how often it is drawn.
    EXPECT_LT(tally.operators, 1000);
  }
  {
    // Each of 40 forms draws the next 1000 times: the counts saturate instead of overflowing,
    // and the forms beyond the nesting bound are not drawn.
    const int depth = 40;
    std::vector<std::string> forms;
    for (int level = 0; level < depth; ++level) {
      const int number = 5 + level;
      if (level + 1 < depth) {
        forms.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                   std::to_string(number + 1) + " 0 R >> >>",
                               Repeat("/N Do ", 1000)));
      } else {
        forms.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S"));
      }
    }
    pdftest::OpenedDoc opened(OnePage("/N Do", "<< /XObject << /N 5 0 R >> >>", forms));
    ASSERT_TRUE(opened.doc);
    InterpretPageContents(opened.doc, 0);
    const CONTENTTALLY& tally = ContentState(opened.doc).tally;
    // Seven levels of 1000 already make 10^21 drawings, past the largest int64_t of about 9.2
    // times 10^18. The count has to stay at that maximum rather than wrap round to a negative
    // number.
    EXPECT_EQ(tally.forms, INT64_MAX);
    EXPECT_GT(tally.formsSkipped, 0);
    // 39 forms of 1000 operators come to 39000 when each is read once, well below this bound.
    EXPECT_LT(tally.operators, 100000);
  }
  {
    // 2,000 distinct tiling patterns, each filling with the next: the nesting bound stops it.
    const int count = 2000;
    std::vector<std::string> patterns;
    for (int level = 0; level < count; ++level) {
      // The last pattern names object 2005, which the file does not have; the walk has to stop at
      // the nesting bound before it gets there.
      const std::string keys = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << /Pattern << /P " +
                               std::to_string(5 + level + 1) + " 0 R >> >>";
      patterns.push_back(Stream(keys, "/Pattern cs /P scn 0 0 1 1 re f"));
    }
    InfoLines info;
    pdftest::OpenedDoc opened(OnePage("/Pattern cs /P scn 0 0 1 1 re f", "<< /Pattern << /P 5 0 R >> >>", patterns));
    ASSERT_TRUE(opened.doc);
    opened.doc->messages.lineSink = InfoLines::Sink;
    InterpretPageContents(opened.doc, 0);
    // Each level that is entered adds one fill, so the number of fills is the depth reached.
    EXPECT_EQ(ContentState(opened.doc).tally.fills, kMaxContentNesting);
    EXPECT_NE(InfoLines::Text().find("nested deeper"), std::string::npos);
    EXPECT_EQ(opp, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("self-drawing and chained forms: %.3f s\n", seconds);
}

// Every page of every corpus file qpdf reads: no crash, no code escaping a plain run, the stack
// empty after every page, and the operators accounted for.
constexpr int kCorpusGroups = 8;

// A manifest line is a file name, a tab and qpdf's exit status; 0 is success and 3 means warnings
// only, and files with another status are left out. The rest of the line must be just that digit.
// A manifest that cannot be opened adds no files and raises nothing here; the test's check on the
// number of files catches it.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const char* set : {"qpdf", "pdfjs"}) {
    std::ifstream manifest(testsupport::CorpusDir() + "/" + set + "-manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string status = line.substr(tab + 1);
      if (status != "0" && status != "3") continue;
      files.push_back(testsupport::CorpusDir() + "/" + set + "/" + line.substr(0, tab));
    }
  }
  return files;
}

class ContentCorpus : public ::testing::TestWithParam<int> {};

TEST_P(ContentCorpus, EveryPageInterpreted) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_GT(files.size(), 300u) << "corpus manifests missing or short";
  const auto started = std::chrono::steady_clock::now();
  CONTENTTALLY total;
  int opened = 0;
  int64_t pages = 0;
  double slowest = 0;
  std::string slowestFile;
  // Group 2 takes files 2, 10, 18 and so on. Together the eight groups cover the list exactly
  // once.
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kCorpusGroups) {
    const auto fileStarted = std::chrono::steady_clock::now();
    InfoLines info;
    const FileRun run = contenttest::RunFile(files[i]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStarted).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowestFile = files[i];
    }
    // No pages together with a code means that the file did not open, which is allowed. A code
    // after pages were read is a failure, caught just below.
    if (run.pages.empty() && run.code) continue;  // refused by the open
    ++opened;
    EXPECT_EQ(run.code, 0) << files[i];
    EXPECT_EQ(run.stackLeftOnPages, 0) << files[i];
    // The stack is global, so operands left by one file would still be there for the next.
    EXPECT_EQ(opp, 0) << files[i];
    // Skipped operators and undecodable streams each sent an INFO line.
    if (run.total.skipped || run.total.damagedStreams) {
      EXPECT_NE(InfoLines::Text().find("INFO"), std::string::npos) << files[i];
    }
    pages += static_cast<int64_t>(run.pages.size());
    total.operators += run.total.operators;
    total.skipped += run.total.skipped;
    total.unknown += run.total.unknown;
    total.text += run.total.text;
    total.images += run.total.images;
    total.damagedStreams += run.total.damagedStreams;
    total.formsSkipped += run.total.formsSkipped;
  }
  // More than 300 files give each group at least 37, so asking for 21 opened ones leaves room for
  // files that are refused.
  EXPECT_GT(opened, 20);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("group %d: %d files, %lld pages, %lld operators (%lld text left to the glyph checks, %lld unknown,"
              " %lld skipped with INFO), %lld images, %lld undecodable streams, %lld forms not redrawn; %.2f s,"
              " slowest %.2f s %s\n",
              GetParam(), opened, static_cast<long long>(pages), static_cast<long long>(total.operators),
              static_cast<long long>(total.text), static_cast<long long>(total.unknown),
              static_cast<long long>(total.skipped), static_cast<long long>(total.images),
              static_cast<long long>(total.damagedStreams), static_cast<long long>(total.formsSkipped), seconds,
              slowest, slowestFile.c_str());
}

// The range has to match the step of the loop over the files: fewer groups than the step would
// leave files unread without a failure. Using one constant for both keeps them equal.
INSTANTIATE_TEST_SUITE_P(FileGroups, ContentCorpus, ::testing::Range(0, kCorpusGroups));

}  // namespace
