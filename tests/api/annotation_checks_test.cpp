// The annotation rules of each profile on one-page files, in process; the PDF/A-2b and PDF/X-4
// saves of Ghostscript pages with annotations pikepdf adds, read back by qpdf and pdftoppm; and
// hostile annotation arrays and Popup chains.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/annotation_fixtures.h"
#include "api/document_fixtures.h"

using namespace annottest;

namespace {

constexpr int kPdfA3b = ZARVOL_PROFILE_PDFA_3B;
constexpr int kPdf20 = ZARVOL_PROFILE_PDF20;

struct RuleRow {
  const char* name;
  int profile;
  std::vector<std::string> annotations;  // objects 30, 31, ...
  std::string findings;                  // AnnotationFindings()
  std::string left;                      // AnnotationsLeft() after the checks
  std::string pageKeys = "";
  std::vector<std::pair<int, std::string>> more = {};  // further objects
};

void RunRows(const std::vector<RuleRow>& rows, bool withKinds = false) {
  for (const RuleRow& row : rows) {
    SCOPED_TRACE(row.name);
    TAGSPEC spec = AnnotatedPage(row.annotations, row.pageKeys);
    for (const auto& object : row.more) spec.objects[object.first] = object.second;
    PDFDOC* doc = CheckedTags(TaggedFile(std::string("annot-") + row.name + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(AnnotationFindings(withKinds), row.findings);
    EXPECT_EQ(AnnotationsLeft(doc), row.left);
    PDFDOC::Delete(doc);
  }
}

TEST(AnnotationChecks, FlagsByProfile) {
  RunRows({
      // A missing /F is Print, NoZoom and NoRotate; a Popup may go without it under PDF/A-2.
      {"a2-missing", kPdfA2b,
       {WithAppearance("/Text", ""), WithAppearance("/Popup", "/Parent 30 0 R"), WithAppearance("/Square", "")},
       "9@30 9@32", "Text:28 Popup:- Square:28"},
      {"a1-popup", kPdfA1b, {WithAppearance("/Popup", "")}, "9@30", "Popup:28"},
      {"a2-hidden", kPdfA2b, {WithAppearance("/Square", "/F 2")}, "13@30 10@30", "Square:4"},
      {"a2-invisible-noview", kPdfA2b, {WithAppearance("/Square", "/F 37")}, "11@30 12@30", "Square:4"},
      {"a2-text-zoom-rotate", kPdfA2b, {WithAppearance("/Text", "/F 4")}, "15@30 14@30", "Text:28"},
      // A /F that is no number or out of range reads as 0.
      {"a2-no-number", kPdfA2b, {WithAppearance("/Square", "/F /Print"), WithAppearance("/Square", "/F 99999999999")},
       "13@30 13@31", "Square:4 Square:4"},
      {"ua-asks-nothing", kPdfUA, {WithAppearance("/Square", ""), WithAppearance("/Text", "/F 2 /Contents (x)")}, "",
       "Square:- Text:2"},
  });
}

TEST(AnnotationChecks, SubtypesByProfile) {
  RunRows({
      {"a2-forbidden-and-unknown", kPdfA2b,
       {WithAppearance("/Movie", "/F 4"), WithAppearance("/RichMedia", "/F 4"), WithAppearance("7", "/F 4"),
        WithAppearance("/3D", "/F 4"), WithAppearance("/Screen", "/F 4"), WithAppearance("/FileAttachment", "/F 4")},
       "7@30:Movie 5@31:RichMedia 5@32:NotAName 7@33:3D 7@34:Screen", "FileAttachment:4"},
      // The Popup of a dropped annotation goes with it; a page left without any loses /Annots.
      {"a1-attachment", kPdfA1b,
       {WithAppearance("/FileAttachment", "/F 4 /Popup 31 0 R"), WithAppearance("/Popup", "/F 4 /Parent 30 0 R")},
       "7@30:FileAttachment", "none"},
      {"a3-attachment", kPdfA3b, {WithAppearance("/FileAttachment", "/F 4")}, "", "FileAttachment:4"},
      {"e-3d", ZARVOL_PROFILE_PDFE_1,
       {WithAppearance("/3D", "/F 4 /3DD << /Subtype /U3D >>"),
        WithAppearance("/3D", "/F 4 /3DD << /Subtype /PRC /Resources << >> >>"),
        WithAppearance("/Caret", "/F 4")},
       "384@31 385@31 7@32:Caret", "3D:4 3D:4"},
      // PDF/UA-1 forbids no subtype; PDF 2.0 drops movies, sounds and trap networks.
      {"ua-media", kPdfUA, {WithAppearance("/Screen", "/Contents (video)"), WithAppearance("/RichMedia", "")}, "",
       "Screen:- RichMedia:-"},
      {"pdf20", kPdf20,
       {WithAppearance("/Movie", ""), WithAppearance("/TrapNet", ""), WithAppearance("/Square", ""),
        WithAppearance("/Link", "/A << /S /Launch /F (a.pdf) /Win << /F (a.exe) >> >>")},
       "431@30:Movie 431@31:TrapNet 437@33", "Square:- Link:-"},
  });
}

TEST(AnnotationChecks, AppearancesColoursAndSignatures) {
  const std::string stream = std::to_string(kAppearance) + " 0 R";
  RunRows({
      {"a2-appearances", kPdfA2b,
       {Annotation("/Square", "/F 4 /AP << /N " + stream + " /D " + stream + " >>"),
        Annotation("/Widget", "/F 4 /FT /Btn /AP << /N " + stream + " >>"),
        Annotation("/Widget", "/F 4 /FT /Btn /AS /Off /AP << /N << /Off " + stream + " >> >>"),
        Annotation("/Widget", "/F 4 /FT /Btn /AP << /N << /Off 5 >> >>"),
        Annotation("/Square", "/F 4"), "<< /Type /Annot /Subtype /Square /F 4 /Rect [5 5 5 5] >>",
        Annotation("/Link", "/F 4"), Annotation("/Square", "/F 4 /AP << /D " + stream + " >>")},
       "17@30/k3:D 278@31/k4 277@33/k4 279@34/k4 17@37/k3:D 16@37/k4",
       "Square:4 Widget:4 Widget:4 Widget:4 Square:4 Square:4 Link:4 Square:4"},
      // PDF/A-1: the normal appearance is a stream, a check box's a dictionary of states; an
      // appearance without one goes.
      {"a1-appearances", kPdfA1b,
       {Annotation("/Square", "/F 4 /AP << /D " + stream + " >>"),
        Annotation("/Square", "/F 4 /AP << /N << /On " + stream + " >> >>"),
        Annotation("/Widget", "/F 4 /FT /Btn /AP << /N " + stream + " >>"),
        Annotation("/Widget", "/F 4 /FT /Btn /AP << /N << /On " + stream + " >> >>"),
        WithAppearance("/Square", "/F 4 /CA 0.5"), WithAppearance("/Square", "/F 4 /CA 1")},
       "17@30/k3:D 16@30/k3 18@31/k4 278@32/k4 8@34/k3",
       "Square:4 Square:4 Widget:4 Widget:4 Square:4 Square:4"},
      // Colours are RGB: without an output intent the second pass reports them; a Text
      // annotation's colour is no matter.
      {"a1-colours", kPdfA1b,
       {WithAppearance("/Square", "/F 4 /C [1 0 0] /IC [0 1 0]"), WithAppearance("/Text", "/F 28 /C [1 0 0]")},
       "182@30/k1 184@30/k1", "Square:4 Text:28"},
      {"ua-keeps-appearances", kPdfUA,
       {Annotation("/Square", "/Contents (x) /AP << /N " + stream + " /D " + stream + " >>"),
        Annotation("/Widget", "/FT /Tx"), Annotation("/Widget", "/FT /Tx /TU ()"), Annotation("/Widget", "/FT /Tx /TU (Name)"),
        Annotation("/Widget", "/Parent 40 0 R"),
        // a kid widget's own /TU is not its field's; a field merged with its widget has its own
        Annotation("/Widget", "/Parent 41 0 R /TU (Own)"), Annotation("/Widget", "/T (f) /FT /Tx /TU (Own)")},
       "303@31/k4 303@32/k4 303@35/k4", "Square:- Widget:- Widget:- Widget:- Widget:- Widget:- Widget:-", "",
       {{40, "<< /FT /Tx /TU (Inherited) /Kids [34 0 R] >>"}, {41, "<< /FT /Btn /T (group) /Kids [35 0 R] >>"}}},
      {"e-signature", ZARVOL_PROFILE_PDFE_1,
       {WithAppearance("/Widget", "/F 4 /FT /Sig /V << /Reference [<< /TransformMethod /FieldMDP >> << /TransformMethod /DocMDP >>] >>")},
       "388@30/k4 387@0/k4", "Widget:4"},
  }, true);
}

TEST(AnnotationChecks, AccessibilityRules) {
  RunRows({
      {"accessibility", kAccessibility,
       {WithAppearance("/Movie", ""), WithAppearance("/Link", "/A << /S /Rendition >> /Contents (r)"),
        Annotation("/Widget", "/FT /Tx /Rect [0 0 20 20]"), Annotation("/Popup", "/Rect [0 0 100 100]"),
        WithAppearance("/Link", "/Contents (j) /A << /S /JavaScript /JS (1) >>"), WithAppearance("/Link", "")},
       "304@30 323@31 303@32 452@32 409@35 298@0 301@0", "Movie:- Link:- Widget:- Popup:- Link:- Link:-"},
  });
}

// What a dropped annotation leaves: /Annots rebuilt in its own object when indirect, without
// elements that are no dictionaries; the structure element no longer names it; its Popup goes.
TEST(AnnotationChecks, DroppedAnnotationsLeaveNoReference) {
  TAGSPEC spec = AnnotatedPage({WithAppearance("/Movie", "/F 4 /StructParent 1 /Popup 31 0 R"),
                                WithAppearance("/Popup", "/F 4 /Parent 30 0 R"), WithAppearance("/Square", "/F 4")});
  spec.structTree = true;
  spec.catalogKeys = "/MarkInfo << /Marked true >>";
  spec.pageKeys = "/Annots 40 0 R";
  spec.objects[40] = "[30 0 R null 7 31 0 R 32 0 R 99 0 R]";
  spec.objects[20] = Element("P", "[<< /Type /OBJR /Obj 30 0 R >> << /Type /OBJR /Obj 32 0 R >>]", "/P 10 0 R");
  spec.rootKids = "[20 0 R]";
  spec.parentTree = "<< /Nums [1 20 0 R] >>";
  PDFDOC* doc = CheckedTags(TaggedFile("annot-dropped.pdf", spec), kPdfA2b);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(AnnotationFindings(), "7@30:Movie");
  EXPECT_EQ(AnnotationsLeft(doc), "Square:4");
  EXPECT_EQ(Object(doc, 4).DictGet(Atom(N_Annots)).type, OBJ_REF) << "the page keeps its reference";
  EXPECT_EQ(Resolved(Object(doc, 40)).Count(), 1);
  const PDFOBJ kids = Resolved(Object(doc, 20).DictGet(Atom(N_K)));
  ASSERT_EQ(kids.type, OBJ_ARRAY);
  ASSERT_EQ(kids.Count(), 1);
  EXPECT_EQ(Resolved(kids.GetAt(0)).DictGet(Atom(N_Obj)).u.ref.number, 32);
  PDFDOC::Delete(doc);
}

// Widgets of the form's field tree that no page lists: the flag rules repair them as a page's
// annotations, and under PDF/A-2 one without an appearance is 279; the widget the page lists is
// judged once, by the page pass.
TEST(AnnotationChecks, WidgetsOnNoPage) {
  struct Row {
    const char* name;
    int profile;
    std::string findings;  // AnnotationFindings()
    int flags40;           // /F of the unplaced widget 40 after the checks
  };
  const std::vector<Row> rows = {
      {"a2", kPdfA2b, "9@40 279@41 13@43 10@43", 28},
      {"a1", kPdfA1b, "9@40 13@43 10@43", 28},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TAGSPEC spec = AnnotatedPage({WithAppearance("/Widget", "/F 4 /FT /Tx")});
    spec.catalogKeys = "/AcroForm << /Fields [30 0 R 40 0 R 41 0 R 42 0 R] >>";
    spec.objects[40] = WithAppearance("/Widget", "/FT /Tx /T (a)");
    spec.objects[41] = Annotation("/Widget", "/F 4 /FT /Tx /T (b)");
    spec.objects[42] = "<< /FT /Tx /T (c) /Kids [43 0 R] >>";
    spec.objects[43] = WithAppearance("/Widget", "/F 2 /Parent 42 0 R");
    PDFDOC* doc = CheckedTags(TaggedFile(std::string("annot-unplaced-") + row.name + ".pdf", spec), row.profile);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(AnnotationFindings(), row.findings);
    EXPECT_EQ(Resolved(Object(doc, 40).DictGet(Atom(N_F))).GetIntOr(-1), row.flags40);
    EXPECT_EQ(Resolved(Object(doc, 43).DictGet(Atom(N_F))).GetIntOr(-1), 4);
    EXPECT_EQ(AnnotationsLeft(doc), "Widget:4");
    PDFDOC::Delete(doc);
  }
}

// PDF/X: an annotation on the bleed box (a PrinterMark on the trim box) moves one unit right of
// it; one clear of it by a unit, a TrapNet and a /Rect of no numbers stay; Popup chains that loop
// or run long end.
TEST(AnnotationChecks, PrintedAnnotationsLeaveTheBleedBox) {
  std::vector<std::string> annotations = {
      Annotation("/Square", "/Rect [194.5 50 220 60]"), Annotation("/Square", "/Rect [196 70 210 80]"),
      Annotation("/PrinterMark", "/Rect [0 0 20 20]"),  Annotation("/TrapNet", "/Rect [0 0 20 20]"),
      Annotation("/Square", "/Rect [/a 0 1 1]"),        Annotation("/Text", "/Rect [20 20 30 30] /Popup 36 0 R"),
      Annotation("/Popup", "/Rect [40 40 90 90] /Popup 35 0 R"),
      Annotation("/Text", "/Rect [100 20 110 30] /Popup 100 0 R")};
  TAGSPEC spec = AnnotatedPage(annotations, "/TrimBox [10 10 190 190] /BleedBox [5 5 195 195]");
  for (int i = 0; i < 100; ++i)
    spec.objects[100 + i] = Annotation("/Popup", "/Rect [100 20 110 30] /Popup " + std::to_string(101 + i) + " 0 R");
  PDFDOC* doc = CheckedTags(TaggedFile("annot-bleed.pdf", spec), kPdfX4);
  ASSERT_NE(doc, nullptr);
  auto rect = [doc](int number) { return RectText(Object(doc, number).DictGet(Atom(N_Rect))); };
  EXPECT_EQ(rect(30), "196 50 221.5 60");
  EXPECT_EQ(rect(31), "196 70 210 80");
  EXPECT_EQ(rect(32), "191 0 211 20");
  EXPECT_EQ(rect(33), "0 0 20 20");
  EXPECT_EQ(rect(34), "a 0 1 1");
  EXPECT_EQ(rect(35), "196 20 206 30");
  EXPECT_EQ(rect(36), "196 40 246 90");
  // The chain from 37 is followed for a bounded number of links only.
  EXPECT_EQ(rect(100), "196 20 206 30");
  EXPECT_EQ(rect(199), "100 20 110 30");
  int moved = 0;
  for (const TagFinding& finding : TagFindings()) moved += finding.code == 365;
  EXPECT_GT(moved, 4);
  EXPECT_LT(moved, 100);
  EXPECT_EQ(CountOf(366), 1);
  PDFDOC::Delete(doc);
}

// pikepdf adds the annotations of the statements to page 1 of IN (helpers: annot(subtype, rect,
// **keys), appearance(ops)) and saves OUT; "Subtype=number" of each annotation saved.
std::string AddAnnotations(const std::string& in, const std::string& out, const std::string& statements) {
  docfixture::PikeEdit(in, out,
                       "from pikepdf import Name, Array, Dictionary\n"
                       "page = pdf.pages[0]\n"
                       "def annot(subtype, rect, **keys):\n"
                       "    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name(subtype), Rect=Array(rect), **keys))\n"
                       "def appearance(ops):\n"
                       "    s = pikepdf.Stream(pdf, ops)\n"
                       "    s.Type = Name.XObject; s.Subtype = Name.Form; s.BBox = Array([0, 0, 20, 20])\n"
                       "    return s\n" +
                           statements);
  return docfixture::Pike(out, "' '.join('%s=%d' % (str(a.Subtype)[1:], a.objgen[0]) for a in pdf.pages[0].obj.Annots)");
}

// "Subtype:F:x0 y0 x1 y1" of each annotation of page 1, read from qpdf's JSON.
std::string QpdfAnnotations(const std::string& path) {
  const std::string script = CheckDir() + "/qpdf_annotations.py";
  WriteFileText(script,
                "import json, subprocess, sys\n"
                "document = json.loads(subprocess.run(['qpdf', '--json=2', sys.argv[1]], check=True,\n"
                "                                     capture_output=True).stdout)\n"
                "objects = document['qpdf'][1]\n"
                "def value(item):\n"
                "    return objects['obj:' + item]['value'] if isinstance(item, str) and item.endswith(' R') else item\n"
                "page = value(document['pages'][0]['object'])\n"
                "out = []\n"
                "for item in value(page.get('/Annots', [])):\n"
                "    a = value(item)\n"
                "    rect = ' '.join('%g' % float(value(n)) for n in value(a['/Rect']))\n"
                "    out.append('%s:%s:%s' % (a['/Subtype'][1:], a.get('/F', '-'), rect))\n"
                "print(' '.join(out) or 'none')\n");
  CommandResult run = Run(std::string(kSystemPython) + " " + ShellQuote(script) + " " + ShellQuote(path));
  EXPECT_EQ(run.status, 0) << run.output;
  std::string text = run.output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string ZarvolRun(const std::string& arguments, int* status) {
  CommandResult run = Run(ShellQuote(BinDir() + "/zarvol") + " " + arguments + " 2>&1");
  *status = run.status;
  return run.output;
}

int ObjectOf(const std::string& numbers, const std::string& subtype) {
  const size_t at = numbers.find(subtype + "=");
  return at == std::string::npos ? -1 : std::stoi(numbers.substr(at + subtype.size() + 1));
}

// A Ghostscript PDF/A-2 page that saves clean, with a Text (no /F, an appearance, a Popup
// without /F), a Movie, a RichMedia and a hidden Square: the save drops the Movie (7) and the
// RichMedia (5), gives the Text /F 28 (9) and the Square /F 4 (13, 10), leaves the Popup alone;
// the output checks clean, and pdftoppm sees it change only where the Square now shows.
TEST(AnnotationSave, GhostscriptPageSavedAsPdfA2b) {
  RequireTools({"gs", "qpdf", "pdftoppm"});
  const std::string base = docfixture::GhostscriptPdfa("annot-base-a2.pdf", 2);
  int status = -1;
  ZarvolRun("check " + ShellQuote(base) + " --level PDFA_2B", &status);
  ASSERT_EQ(status, 0) << "the Ghostscript page must check clean";
  const std::string in = CheckDir() + "/annot-a2.pdf";
  const std::string numbers = AddAnnotations(base, in,
      "text = annot('/Text', [100, 600, 120, 620], Contents=pikepdf.String('note'),\n"
      "             AP=Dictionary(N=appearance(b'0 0 1 rg 0 0 20 20 re f')))\n"
      "popup = annot('/Popup', [130, 560, 330, 660], Parent=text)\n"
      "text.Popup = popup\n"
      "movie = annot('/Movie', [100, 400, 200, 500], F=4)\n"
      "rich = annot('/RichMedia', [250, 400, 350, 500], F=4)\n"
      "square = annot('/Square', [100, 200, 200, 300], F=2, AP=Dictionary(N=appearance(b'0 0 0 RG 4 w 2 2 16 16 re S')))\n"
      "page.obj.Annots = pdf.make_indirect(Array([text, popup, movie, rich, square]))");
  const int text = ObjectOf(numbers, "Text"), popup = ObjectOf(numbers, "Popup"), movie = ObjectOf(numbers, "Movie");
  const int rich = ObjectOf(numbers, "RichMedia"), square = ObjectOf(numbers, "Square");
  ASSERT_GT(square, 0) << numbers;

  const std::string out = CheckDir() + "/annot-a2-out.pdf";
  const std::string saved = ZarvolRun("pdfa " + ShellQuote(in) + " " + ShellQuote(out) + " --level PDFA_2B", &status);
  EXPECT_EQ(status, 0) << saved;
  auto at = [](int code, int object) { return std::to_string(code) + "@" + std::to_string(object); };
  // The dropped annotations' own findings (no appearance, 279) describe the input.
  EXPECT_EQ(CommandLineFindings(saved), at(9, text) + " " + at(7, movie) + " " + at(279, movie) + " " + at(5, rich) +
                                            " " + at(279, rich) + " " + at(13, square) + " " + at(10, square))
      << saved;
  EXPECT_EQ(CommandLineFindings(saved).find("@" + std::to_string(popup)), std::string::npos) << saved;
  EXPECT_EQ(QpdfAnnotations(out), "Text:28:100 600 120 620 Popup:-:130 560 330 660 Square:4:100 200 200 300");
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  const std::string rechecked = ZarvolRun("check " + ShellQuote(out) + " --level PDFA_2B", &status);
  EXPECT_EQ(status, 0) << rechecked;

  // 36 dpi, gray: every pixel that changed lies on the Square (100..200, 200..300 in a 842 high page).
  const std::string compare = CheckDir() + "/annot-compare.py";
  WriteFileText(compare,
                "import subprocess, sys, numpy\n"
                "from PIL import Image\n"
                "def render(path, name):\n"
                "    subprocess.run(['pdftoppm', '-r', '36', '-gray', '-singlefile', path, name], check=True,\n"
                "                   stderr=subprocess.DEVNULL)\n"
                "    return numpy.asarray(Image.open(name + '.pgm'), dtype=int)\n"
                "before, after = render(sys.argv[1], sys.argv[3] + '-in'), render(sys.argv[2], sys.argv[3] + '-out')\n"
                "ys, xs = numpy.nonzero(numpy.abs(before - after) > 8)\n"
                "height = before.shape[0]\n"
                "inside = (xs >= 49) & (xs <= 101) & (ys >= height - 151) & (ys <= height - 99)\n"
                "print(len(xs), int(inside.sum()))\n");
  CommandResult pixels = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(compare) + " " + ShellQuote(in) + " " +
                             ShellQuote(out) + " " + ShellQuote(CheckDir() + "/annot-a2"));
  ASSERT_EQ(pixels.status, 0) << pixels.output;
  int changed = 0, onSquare = 0;
  ASSERT_EQ(std::sscanf(pixels.output.c_str(), "%d %d", &changed, &onSquare), 2) << pixels.output;
  EXPECT_GT(changed, 20) << "the Square shows after the save";
  EXPECT_EQ(changed, onSquare) << "pixels changed off the Square";
}

// PDF/X-4: a Square 0.5 units onto the bleed box moves one unit right of it (365), one 1.0 unit
// clear stays, and a Text whose Popup names it as its own Popup moves with it, the loop ended.
TEST(AnnotationSave, PdfX4AnnotationsLeaveTheBleedBox) {
  RequireTools({"gs", "qpdf"});
  const std::string base = CheckDir() + "/annot-bleed-base.pdf";
  CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -sOutputFile=" +
                           ShellQuote(base) + " -c " +
                           ShellQuote("[ {ThisPage} << /BleedBox [20 20 592 772] /TrimBox [30 30 582 762] >> /PUT pdfmark "
                                      "/Helvetica findfont 20 scalefont setfont 72 700 moveto (Sub) show showpage"));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string in = CheckDir() + "/annot-bleed.pdf";
  const std::string numbers = AddAnnotations(base, in,
      "on = annot('/Square', [591.5, 100, 650, 150], F=4)\n"
      "clear = annot('/Square', [593, 200, 650, 250], F=4)\n"
      "text = annot('/Text', [10, 300, 30, 320], F=28)\n"
      "popup = annot('/Popup', [40, 300, 200, 400], F=4, Parent=text)\n"
      "text.Popup = popup\n"
      "popup.Popup = text\n"
      "page.obj.Annots = Array([on, clear, text, popup])");
  const int on = ObjectOf(numbers, "Square"), text = ObjectOf(numbers, "Text"), popup = ObjectOf(numbers, "Popup");
  ASSERT_GT(popup, 0) << numbers;
  int status = -1;
  const std::string out = CheckDir() + "/annot-bleed-out.pdf";
  const std::string saved = ZarvolRun("pdfa " + ShellQuote(in) + " " + ShellQuote(out) + " --level PDFX_4", &status);
  EXPECT_EQ(status, 0) << saved;
  const std::string found = CommandLineFindings(saved);
  for (int object : {on, text, popup})
    EXPECT_NE((" " + found + " ").find(" 365@" + std::to_string(object) + " "), std::string::npos) << saved;
  EXPECT_EQ(QpdfAnnotations(out),
            "Square:4:593 100 651.5 150 Square:4:593 200 650 250 Text:28:593 300 613 320 Popup:4:593 300 753 400");
  EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
  const std::string rechecked = ZarvolRun("check " + ShellQuote(out) + " --level PDFX_4", &status);
  EXPECT_EQ(rechecked.find("code 365"), std::string::npos) << rechecked;
}

}  // namespace
