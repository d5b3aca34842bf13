// The content re-tagger on content bytes: its tokenizer and writer in removal mode, and its
// operators with the host's fragments, each row the bytes it writes.
#include "image/tag_content.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdf_builder.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_resources.h"
#include "image/tag_page.h"
#include "image/tag_structure.h"

namespace {

// A page whose resources name a simple font, an Identity-H font, an image, two forms (one of them
// drawing itself) and marked-content properties.
std::string ResourcesFile() {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R /Contents 5 0 R >>");
  pdf.Obj(4,
          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
          " /F2 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >> >>"
          " /XObject << /Im1 6 0 R /Fm1 7 0 R /Fm2 8 0 R >>"
          " /Properties << /MC0 << /MCID 3 /ActualText (x) >> /MC1 << /MCID 4 >> /OC1 << /Type /OCG /Name (o) >> >> >>");
  pdf.Obj(5, "<< /Length 0 >>\nstream\n\nendstream");
  pdf.Obj(6, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"
             " /Length 1 >>\nstream\n\x80\nendstream");
  pdf.Obj(7, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 4 0 R /Length 6 >>\nstream\n(f) Tj\nendstream");
  pdf.Obj(8, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 4 0 R /Length 14 >>\nstream\n/Fm2 Do (z) Tj\nendstream");
  pdf.Table("/Root 1 0 R");
  return pdf.text;
}

struct Rewritten {
  std::string content;
  bool changed = false;
  int stackDepth = -1;  // operand-stack depth after the run, less the depth before
  int32_t textIndex = 0;
  int32_t imageIndex = 0;
  std::string form;  // the first form's content afterwards
  std::string log;
};

std::string g_lines;
int KeepLine(const char* text) {
  g_lines += text;
  return 0;
}

// The bytes re-written on the page of ResourcesFile(); host null: removal.
Rewritten Rewrite(const std::string& content, const std::vector<int32_t>* host) {
  Rewritten result;
  pdftest::HookRecorder recorder;
  g_lines.clear();
  g_hooks.lineSink = KeepLine;  // the document takes it when opened; the recorder restores it
  pdftest::OpenedDoc opened(ResourcesFile());
  PDFDOC* doc = opened.doc;
  EXPECT_NE(doc, nullptr);
  if (!doc) return result;
  PDFOBJ page = Resolved(doc->GetPage(0));
  const PDFOBJ resources = page.DictGet(Atom(N_Resources));
  doc->fallbackResources = resources;
  PDFOBJPAIR saved;
  EnterResourceScope(doc, saved, resources, page);
  PARENTTREE tree(doc);
  TAGPAGE tp(tree);
  if (host) {
    tp.ReadFragments(host->data(), int(host->size()));
    tp.SetPage(page);
  }
  TAGGINGRUN run;
  CONTENTTAGGER tagger(doc, host ? &tp : nullptr, run);
  PDFOSTREAM out;
  const int depth = opp;
  result.changed = tagger.Rewrite(reinterpret_cast<const uint8_t*>(content.data()), int64_t(content.size()), &out);
  result.stackDepth = opp - depth;
  result.content.assign(reinterpret_cast<const char*>(out.Data()), size_t(out.Size()));
  result.textIndex = tp.textIndex;
  result.imageIndex = tp.imageIndex;
  PDFOBJ form;
  form.SetRef(7, 0, doc);
  std::vector<uint8_t> formData;
  DecodeContentStream(doc, Resolved(form), formData);
  result.form.assign(formData.begin(), formData.end());
  LeaveResourceScope(doc, saved);
  saved.Release();
  result.log = recorder.log + g_lines;
  return result;
}

struct RemovalRow {
  const char* name;
  std::string input;
  std::string output;
  bool changed;
};

TEST(ContentTagger, TokensCopiedOneOperatorPerLine) {
  const std::string image300 = std::string(10, 'x') + "EI " + std::string(287, 'y');
  const std::vector<RemovalRow> rows = {
      // The four rows of the tokenizer's table.
      {"comments and blank lines go", "% a comment\n\n1 0 0 1 0 0 cm % trailing\r\n\n", "1 0 0 1 0 0 cm\n", false},
      {"one operator per line", "/F1 12 Tf BT", "/F1 12 Tf\nBT\n", false},
      {"a space only where a number or keyword follows a regular token", "[ (a) -20 (b) ] TJ", "[(a)-20(b)]TJ\n",
       false},
      {"a broken number is an error token copied as it is", "1e5 0 Td", "1e 5 0 Td\n", false},
      // Names, numbers, strings and delimiters keep their bytes.
      {"names, signs and points", "/P#31 gs 0.5 .25 -.5 +1 re", "/P#31 gs\n0.5 .25 -.5 +1 re\n", false},
      {"strings with escapes and nested parentheses", "(a\\)b(c)d) Tj (x\\\\) Tj <48 65>Tj",
       "(a\\)b(c)d)Tj\n(x\\\\)Tj\n<48 65>Tj\n", false},
      {"arrays and keywords as operands", "[1 2] 0 d true null pop", "[1 2]0 d\ntrue null pop\n", false},
      {"error bytes keep their place", "1 ) 2 } m", "1 ) 2 } m\n", false},
      {"a name beyond 255 bytes", "/" + std::string(300, 'a') + " gs", "/" + std::string(300, 'a') + " gs\n", false},
      {"operands without an operator keep their bytes", "1 0 0 1 0 0 cm 5 6", "1 0 0 1 0 0 cm\n5 6\n", false},
      // Inline images: the data is consumed as the content interpreter consumes it.
      {"an unfiltered inline image past the ring's first size, EI inside its data",
       "q BI /W 300 /H 1 /BPC 8 /CS /G ID " + image300 + "\nEI Q",
       "q\n\nBI/W 300/H 1/BPC 8/CS/G ID " + image300 + "\nEI\nQ\n", false},
      {"EI before a tab ends the data", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80" "EI\tQ",
       "\nBI/W 1/H 1/BPC 8/CS/G ID \x80" "EI\nQ\n", false},
      // Marked content.
      {"an artifact sequence goes, its content stays", "/Artifact BMC (x) Tj EMC", "(x)Tj\n", true},
      {"an artifact with properties goes", "/Artifact <</Type /Pagination>> BDC (x) Tj EMC", "(x)Tj\n", true},
      {"a Span with a language stays", "/Span <</Lang (en)>> BDC (x) Tj EMC", "/Span<</Lang(en)>>BDC\n(x)Tj\nEMC\n",
       false},
      {"an MCID sequence goes", "/P <</MCID 0>> BDC (x) Tj EMC", "(x)Tj\n", true},
      {"an MCID sequence with ActualText stays as a Span without its MCID",
       "/P <</MCID 0 /ActualText (fi)>> BDC (x) Tj EMC", "/Span<</ActualText(fi)>>BDC\n(x)Tj\nEMC\n", true},
      {"properties by resource name: an MCID with ActualText", "/P /MC0 BDC (x) Tj EMC",
       "/Span<</ActualText(x)>>BDC\n(x)Tj\nEMC\n", true},
      {"properties by resource name: an MCID alone", "/P /MC1 BDC (x) Tj EMC", "(x)Tj\n", true},
      {"optional content stays", "/OC /OC1 BDC (x) Tj EMC", "/OC/OC1 BDC\n(x)Tj\nEMC\n", false},
      {"nested: the Span stays inside a dropped artifact", "/Artifact BMC /Span <</Lang (de)>> BDC (x) Tj EMC EMC",
       "/Span<</Lang(de)>>BDC\n(x)Tj\nEMC\n", true},
      {"a stray EMC is copied and the content goes on", "(a) Tj EMC (b) Tj", "(a)Tj\nEMC\n(b)Tj\n", false},
      {"a stray ] in BDC operands: copied unchanged", "/P ] BDC (x) Tj EMC", "/P]BDC\n(x)Tj\nEMC\n", false},
      {"a stray >> in BDC operands: copied unchanged", "/P >> BDC EMC", "/P>>BDC\nEMC\n", false},
  };
  for (const RemovalRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Rewritten result = Rewrite(row.input, nullptr);
    EXPECT_EQ(result.content, row.output);
    EXPECT_EQ(result.changed, row.changed);
    EXPECT_EQ(result.stackDepth, 0);
  }
}

struct TaggingRow {
  const char* name;
  std::string input;
  std::vector<int32_t> host;
  std::string output;
  int32_t texts;   // shown strings counted
  int32_t images;  // images counted
};

TEST(ContentTagger, StringsAndImagesWrapped) {
  const std::string nul(1, '\0');
  const std::vector<TaggingRow> rows = {
      {"a string in two groups is split at its fragment",
       "BT /F1 12 Tf (a) Tj (b) Tj (c) Tj (d) Tj (e) Tj (Hello) Tj ET",
       {5, 3, -6, 5, 2},
       "BT\n/F1 12 Tf\n/Artifact BMC\n(a)Tj\nEMC\n/Artifact BMC\n(b)Tj\nEMC\n/Artifact BMC\n(c)Tj\nEMC\n"
       "/Artifact BMC\n(d)Tj\nEMC\n/Artifact BMC\n(e)Tj\nEMC\n"
       "/P<</MCID 0>>BDC\n(Hel)Tj\nEMC\n/P<</MCID 1>>BDC\n(lo)Tj\nEMC\nET\n",
       6, 0},
      {"a TJ piece group keeps its kerning", "[(Hel) -250 (lo)] TJ", {0, 3, 1, 1, -6, 1, 1},
       "/P<</MCID 0>>BDC\n[(Hel)-250(l)]TJ\nEMC\n/P<</MCID 1>>BDC\n(o)Tj\nEMC\n", 2, 0},
      {"only the second of three strings has fragments", "[(a)(b)(c)] TJ", {1, 1},
       "/Artifact BMC\n(a)Tj\nEMC\n/P<</MCID 0>>BDC\n(b)Tj\nEMC\n/Artifact BMC\n(c)Tj\nEMC\n", 3, 0},
      {"a TJ that no fragment names is copied in one artifact", "[(a) -5 (b)] TJ", {7, 1},
       "/Artifact BMC\n[(a)-5(b)]TJ\nEMC\n", 2, 0},
      {"an empty TJ is copied unwrapped and not counted", "[] TJ (x) Tj", {0, 1},
       "[]TJ\n/P<</MCID 0>>BDC\n(x)Tj\nEMC\n", 1, 0},
      {"a TJ of numbers shows no string", "[-20 30] TJ", {0, 1}, "[-20 30]TJ\n", 0, 0},
      {"a run of spaces counts as one glyph", "(a   b c) Tj", {0, 2, -6, 0, 1},
       "/P<</MCID 0>>BDC\n(a   )Tj\nEMC\n/P<</MCID 1>>BDC\n(b c)Tj\nEMC\n", 1, 0},
      {"fragments of one group share one sequence", "(Hello) Tj", {0, 2, 0, 3},
       "/P<</MCID 0>>BDC\n(Hello)Tj\nEMC\n", 1, 0},
      {"a string without fragments is an artifact", "(x) Tj", {},
       "/Artifact BMC\n(x)Tj\nEMC\n", 1, 0},
      {"' split: the line move once, then Tj pieces", "(Hello) '", {0, 2, -6, 0, 3},
       "/P<</MCID 0>>BDC\nT*\n(He)Tj\nEMC\n/P<</MCID 1>>BDC\n(llo)Tj\nEMC\n", 1, 0},
      {"\" split: the spacing and line move once", "1 2.5 (Hello) \"", {0, 2, -6, 0, 3},
       "/P<</MCID 0>>BDC\n1 Tw\n2.5 Tc\nT*\n(He)Tj\nEMC\n/P<</MCID 1>>BDC\n(llo)Tj\nEMC\n", 1, 0},
      {"\" with one fragment stays whole", "1 2 (Hi) \"", {0, 2}, "/P<</MCID 0>>BDC\n1 2(Hi)\"\nEMC\n", 1, 0},
      {"two-byte codes of an Identity-H font", "/F2 1 Tf <00410042> Tj", {0, 1, -6, 0, 1},
       "/F2 1 Tf\n/P<</MCID 0>>BDC\n(" + nul + "A)Tj\nEMC\n/P<</MCID 1>>BDC\n(" + nul + "B)Tj\nEMC\n", 1, 0},
      {"operands that do not parse: copied in an artifact, not counted", "(a) ) Tj (b) Tj", {0, 1},
       "/Artifact BMC\n(a))Tj\nEMC\n/P<</MCID 0>>BDC\n(b)Tj\nEMC\n", 1, 0},
      {"a Tj whose operand is no string", "5 Tj", {0, 1}, "/Artifact BMC\n5 Tj\nEMC\n", 0, 0},
      {"image XObjects: a figure where -7 names one, else an artifact", "q /Im1 Do Q /Im1 Do", {-7, 1},
       "q\n/Artifact BMC\n/Im1 Do\nEMC\nQ\n/Figure<</MCID 0>>BDC\n/Im1 Do\nEMC\n", 0, 2},
      {"an inline image", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI (x) Tj", {-7, 0, -6, 0, 1},
       "/Figure<</MCID 0>>BDC\nBI/W 1/H 1/BPC 8/CS/G ID \x80 EI\nEMC\n/P<</MCID 1>>BDC\n(x)Tj\nEMC\n", 1, 1},
      {"old marked content goes, a Span stays", "/P <</MCID 7>> BDC /Span <</E (e)>> BDC (x) Tj EMC EMC", {0, 1},
       "/Span<</E(e)>>BDC\n/P<</MCID 0>>BDC\n(x)Tj\nEMC\nEMC\n", 1, 0},
      {"a form is re-written at its first drawing; later drawings count its strings",
       "/Fm1 Do /Fm1 Do (y) Tj", {0, 1, -6, 1, 1, -6, 2, 1},
       "/Fm1 Do\n/Fm1 Do\n/P<</MCID 0>>BDC\n(y)Tj\nEMC\n", 3, 0},
      {"a form drawing itself is re-written once", "/Fm2 Do", {0, 1}, "/Fm2 Do\n", 1, 0},
  };
  for (const TaggingRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Rewritten result = Rewrite(row.input, &row.host);
    EXPECT_EQ(result.content, row.output);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.stackDepth, 0);
    EXPECT_EQ(result.textIndex, row.texts);
    EXPECT_EQ(result.imageIndex, row.images);
  }
}

TEST(ContentTagger, FormsTaggedWhereFirstDrawn) {
  const std::vector<int32_t> host = {0, 1, -6, 1, 1};
  const Rewritten twice = Rewrite("/Fm1 Do /Fm1 Do", &host);
  EXPECT_EQ(twice.form, "/P<</MCID 0>>BDC\n(f)Tj\nEMC\n");
  EXPECT_NE(twice.log.find("drawn again keeps the tags of its first drawing"), std::string::npos) << twice.log;
  const Rewritten self = Rewrite("/Fm2 Do", &host);
  EXPECT_NE(self.log.find("draws itself; not re-tagged there"), std::string::npos) << self.log;
  const Rewritten removal = Rewrite("/Fm1 Do", nullptr);
  EXPECT_EQ(removal.form, "(f) Tj");
}

}  // namespace
