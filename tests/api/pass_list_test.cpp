// One list of in-place passes for every writer: the plain, linearized, split and PDF/A writers run
// the passes of g_writerPasses in the same order (each where its options and profile ask; the
// linearized PDF/A writer none beyond the fix loop's), the inline-image pass included for PDF 2.0
// output; and a PDF 2.0 split part and a PDF 2.0 save give the inline images the same
// dictionaries. Outputs are checked with qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_option_parser.h"
#include "api/drivers.h"
#include "conformance/check_driver.h"
#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/pdf_builder.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer.h"
#include "zarvol.h"

namespace {

using pdftest::PdfBuilder;
using testsupport::ShellQuote;
using testsupport::TempDir;

// The recording slots are lambdas without captures, so they need a global to write to. It is
// cleared before each row.
std::vector<std::string> g_run;

// Every slot records its name; the writers' own steps between them do not show.
WRITERPASSES RecordingPasses() {
  // The slots do no work on the document, so the test sees which passes are called and in what
  // order, not their effects. subsetCMapsAndAddToUnicode is recorded under the shorter name
  // "subsetCMaps", which the expected lists use.
  WRITERPASSES passes;
  passes.autoTag = [](PDFDOC*) { g_run.push_back("autoTag"); };
  passes.removeTagging = [](PDFDOC*) { g_run.push_back("removeTagging"); };
  passes.convertColors = [](PDFDOC*) { g_run.push_back("convertColors"); };
  passes.convertInlineImages = [](PDFDOC*) { g_run.push_back("convertInlineImages"); };
  passes.replaceLZWStreams = [](PDFDOC*) { g_run.push_back("replaceLZWStreams"); };
  passes.passPageContents = [](PDFDOC*) { g_run.push_back("passPageContents"); };
  passes.subsetCMapsAndAddToUnicode = [](PDFDOC*) { g_run.push_back("subsetCMaps"); };
  passes.convertFontsToCID = [](PDFDOC*) { g_run.push_back("convertFontsToCID"); };
  passes.subsetTrueTypeFonts = [](PDFDOC*) { g_run.push_back("subsetTrueTypeFonts"); };
  return passes;
}

// Two pages, each with an inline image, in a PDF 2.0 file.
std::string InlineImagePages() {
  PdfBuilder file("%PDF-2.0\n");
  file.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  for (int page = 3; page <= 4; ++page) file.Obj(page, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
  // The image is 4 by 4 pixels of 8-bit gray, so its data is the 16 characters after ID. It has no
  // length key, which PDF 2.0 requires of inline images, so the conversion has something to add.
  // Both pages share this one content stream.
  const std::string content = "q 100 0 0 100 50 50 cm BI /W 4 /H 4 /CS /G /BPC 8 ID 0123456789abcdef\nEI Q";
  file.Obj(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  file.Table("/Root 1 0 R");
  return file.text;
}

// The record keeps pointers to its strings: they live as long as the program.
SAVEOPTIONS Options(const std::vector<const char*>& strings) {
  // When the outer vector grows, its inner vectors are moved and their buffers stay where they
  // are, so pointers handed out earlier remain valid. The option names themselves are string
  // literals.
  static std::vector<std::vector<const char*>> kept;
  kept.push_back(strings);
  SAVEOPTIONS record;
  ParseSaveOptions(&record, static_cast<int>(kept.back().size()), kept.back().data());
  return record;
}

enum WRITER { PLAIN, LINEARIZED, SPLIT, PDFA, PDFA_LINEARIZED };

// Runs one writer and returns its result code. Splitting takes file names and options directly;
// the other writers work on a document opened here, whose options must be set before any pass
// runs.
int Write(WRITER writer, const std::string& in, const std::string& out, const SAVEOPTIONS& record) {
  if (writer == SPLIT) return SplitDocument(in.c_str(), out.c_str(), "", 0, 1, nullptr, &record);
  FILTER* input = FILTER::OpenRead(in.c_str());
  PDFDOC* doc = PDFDOC::OpenFile(input, nullptr, writer == PDFA || writer == PDFA_LINEARIZED ? 0x0D : 0xDF);
  doc->options = record;
  int result = 0;
  try {
    if (writer == PDFA) {
      // Runs the passes alone and writes no file, so this row has no output for qpdf to look at.
      RunInPlacePasses(*doc, INPLACEWRITER::kPdfA);
    } else if (writer == PDFA_LINEARIZED) {
      // The document is marked as being saved before the fix loop starts, and the Linearize option
      // in the record asks for the linearized form.
      doc->saving = 1;
      AutofixAndWrite(doc, FILTER::OpenWrite(out.c_str()));
    } else if (writer == LINEARIZED) {
      WriteLinearizedDocument(*doc, FILTER::OpenWrite(out.c_str()));
    } else {
      doc->WriteDocument(FILTER::OpenWrite(out.c_str()));
    }
  } catch (ZARVOL_RETURN_CODE code) {
    // A writer reports failure by throwing its code. Catching it here lets the document be deleted
    // on that path too, and the caller gets the code as a plain result.
    result = code;
  }
  PDFDOC::Delete(doc);
  return result;
}

TEST(PassList, EveryWriterRunsTheOneList) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string in = dir.File("in.pdf");
  testsupport::WriteFileText(in, InlineImagePages());
  // The passes that follow the tagging, colour and inline-image steps in a normal save. The last
  // one depends on SubsetFonts, so the row without that option lists the other four by hand.
  const std::vector<std::string> tail = {"replaceLZWStreams", "passPageContents", "subsetCMaps", "convertFontsToCID",
                                         "subsetTrueTypeFonts"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  struct Row {
    const char* name;
    WRITER writer;
    std::vector<const char*> options;
    std::vector<std::string> expected;
  };
  // The order in which options are given does not matter; the expected order is that of the pass
  // list. Splitting two pages must record each pass once, not once per part. Both PDF/A rows ask
  // for tag and colour changes, yet expect the three font passes alone.
  const std::vector<Row> rows = {
      {"plain save", PLAIN, {"ReTag", "ConvertToGray", "SubsetFonts"}, with({"autoTag", "convertColors"}, tail)},
      {"plain save to PDF 2.0", PLAIN, {"RemoveTags", "PDF20"},
       with({"removeTagging", "convertInlineImages"}, {"replaceLZWStreams", "passPageContents", "subsetCMaps",
                                                       "convertFontsToCID"})},
      {"linearized save never auto-tags", LINEARIZED, {"ReTag", "RemoveTags", "ConvertToGray", "SubsetFonts"},
       with({"removeTagging", "convertColors"}, tail)},
      {"split: once for all parts", SPLIT, {"RemoveTags", "ConvertToGray", "SubsetFonts"},
       with({"removeTagging", "convertColors"}, tail)},
      {"PDF 2.0 split part", SPLIT, {"PDF20", "SubsetFonts"}, with({"convertInlineImages"}, tail)},
      {"PDF/A writer after its checks", PDFA, {"ReTag", "ConvertToGray", "SubsetFonts"},
       {"subsetCMaps", "convertFontsToCID", "subsetTrueTypeFonts"}},
      // The linearizing writer takes the fixed document as the fix loop left it.
      {"linearized PDF/A writer", PDFA_LINEARIZED, {"Linearize", "ReTag", "RemoveTags", "ConvertToGray", "SubsetFonts"},
       {"subsetCMaps", "convertFontsToCID", "subsetTrueTypeFonts"}},
  };
  // The pass table is global, so it is put back after the loop. The loop uses EXPECT throughout,
  // because a failed ASSERT would return early and leave the recording slots in place for later
  // tests.
  const WRITERPASSES saved = g_writerPasses;
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_writerPasses = RecordingPasses();
    g_run.clear();
    const std::string out = dir.File("out" + std::to_string(++number) + ".pdf");
    EXPECT_EQ(Write(row.writer, in, out, Options(row.options)), 0);
    EXPECT_EQ(g_run, row.expected);
    // Split parts get names of their own instead of this one, and the PDFA row writes nothing, so
    // the three writers that produce this very file are checked.
    if (row.writer == PLAIN || row.writer == LINEARIZED || row.writer == PDFA_LINEARIZED) {
      EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out) + " >/dev/null 2>&1").status, 0);
    }
    if (row.writer == LINEARIZED || row.writer == PDFA_LINEARIZED) {
      EXPECT_EQ(testsupport::Run("qpdf --check-linearization " + ShellQuote(out) + " >/dev/null 2>&1").status, 0);
    }
  }
  g_writerPasses = saved;
}

// The inline images of a page as qpdf shows the page's content.
std::string InlineImages(const std::string& pdf) {
  // QDF form stores content streams uncompressed, and -a makes grep treat the file as text in
  // spite of binary bytes. -o prints just the stretch from BI to ID, which leaves out the image
  // data and gives one line per image dictionary.
  const std::string content =
      testsupport::Run("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " - | grep -a -o 'BI.*ID'").output;
  return content;
}

TEST(PassList, SplitPartAndSaveToPdf20KeepTheSameInlineImages) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const std::string in = dir.File("in.pdf"), saved = dir.File("saved.pdf"), base = dir.File("part");
  testsupport::WriteFileText(in, InlineImagePages());
  const char* options[] = {"PDF20"};
  // This save uses the real passes, as does the split below, so the test compares results where
  // the one above compares calls.
  ASSERT_EQ(SaveZarvol(nullptr, in.c_str(), saved.c_str(), "", 1, options), 0);
  const SAVEOPTIONS record = Options({"PDF20"});
  ASSERT_EQ(SplitDocument(in.c_str(), base.c_str(), "", 0, 1, nullptr, &record), 0);
  const std::string expected = InlineImages(saved);
  // Without this, two empty results would count as equal.
  ASSERT_NE(expected.find("BI"), std::string::npos);
  for (const char* part : {".0001.pdf", ".0002.pdf"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(base + part) + " >/dev/null 2>&1").status, 0);
    // Each part holds one page and so one image. The whole file may show more than one line, so
    // its first line, newline included, is what a part must match.
    EXPECT_EQ(InlineImages(base + part), expected.substr(0, expected.find('\n') + 1));
  }
}

}  // namespace
