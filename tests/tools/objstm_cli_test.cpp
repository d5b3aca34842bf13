// `zarvol save IN OUT XRef CompressObjects` on corpus files, on a file read through object
// and cross-reference streams, and on a Ghostscript file with 250 outline entries: qpdf and
// mutool read the output, its packed objects fill streams of 100, and pages render as before.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TempDir;

// /N of each object stream that the packed rows name, in order of the rows' object numbers.
std::vector<int> PackedStreamSizes(const std::string& path, int* packedRows) {
  // The text listing is parsed because it has one row per object. Rows for free or uncompressed
  // objects do not match the pattern below and drop out.
  const std::string shown = testsupport::Run("qpdf --show-xref " + ShellQuote(path)).output;
  // A row such as "12/0: compressed; stream = 5, index = 0" yields "5" as group 1, the number of
  // the containing stream.
  const std::regex row(R"(\d+/\d+: compressed; stream = (\d+), index = (\d+))");
  std::vector<std::string> streams;
  *packedRows = 0;
  for (std::sregex_iterator it(shown.begin(), shown.end(), row), end; it != end; ++it) {
    // Only the previous entry is compared, so this relies on the objects of one stream having
    // neighbouring numbers. A stream that came back later would be listed twice, and its /N would
    // count twice in the caller's total.
    if (streams.empty() || streams.back() != (*it)[1].str()) streams.push_back((*it)[1].str());
    ++*packedRows;
  }
  std::vector<int> sizes;
  for (const std::string& stream : streams) {
    const std::string dict = testsupport::Run("qpdf --show-object=" + stream + " " + ShellQuote(path)).output;
    std::smatch n;
    // A dictionary without /N gives -1, which the caller's lower bound of 1 rejects.
    sizes.push_back(std::regex_search(dict, n, std::regex(R"(/N (\d+))")) ? std::stoi(n[1]) : -1);
  }
  return sizes;
}

// Every page rendered at 30 dpi in gray, as bytes.
std::vector<std::vector<uint8_t>> Rendered(const std::string& path, const std::string& prefix) {
  // The exit status is not looked at here; a failed rendering shows up as an empty result, which
  // the caller tests for.
  testsupport::Run("pdftoppm -r 30 -gray " + ShellQuote(path) + " " + ShellQuote(prefix));
  std::vector<std::vector<uint8_t>> pages;
  // The star stays outside the quotes so that the shell expands it. ls sorts the names, and
  // pdftoppm pads page numbers to equal width, so the order is page order.
  const std::string listed = testsupport::Run("ls " + ShellQuote(prefix) + "-*.pgm").output;
  size_t start = 0;
  for (size_t end; (end = listed.find('\n', start)) != std::string::npos; start = end + 1) {
    pages.push_back(testsupport::ReadFileBytes(listed.substr(start, end - start)));
  }
  return pages;
}

// Writes a one-page PostScript file with one outline pdfmark per entry and has Ghostscript convert
// it. Each entry becomes a dictionary object of its own, so 250 entries give at least 250 objects
// to pack.
std::string OutlineFile(const TempDir& dir, int entries) {
  std::string ps = "%!PS\n/Helvetica findfont 12 scalefont setfont 72 720 moveto (Outline) show\n";
  for (int i = 0; i < entries; ++i) {
    ps += "[/Title (Entry " + std::to_string(i) + ") /Page 1 /View [/XYZ 0 792 0] /OUT pdfmark\n";
  }
  ps += "showpage\n";
  testsupport::WriteFileText(dir.File("outlines.ps"), ps);
  const std::string pdf = dir.File("outlines.pdf");
  testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(pdf) + " " +
      ShellQuote(dir.File("outlines.ps")));
  return pdf;
}

TEST(ObjStmCli, SavedFilesPassQpdfAndMutoolAndRenderAsBefore) {
  ZARVOL_REQUIRE_TOOL("qpdf");
  ZARVOL_REQUIRE_TOOL("mutool");
  ZARVOL_REQUIRE_TOOL("pdftoppm");
  ZARVOL_REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string corpus = testsupport::CorpusDir() + "/qpdf/";
  const std::string generated = dir.File("generated.pdf");
  // Repacks the corpus file so that the save has to read its input through object and
  // cross-reference streams.
  testsupport::Run("qpdf --object-streams=generate " + ShellQuote(corpus + "qpdf_qtest_qpdf_deterministic-id-in.pdf") + " " +
      ShellQuote(generated));
  struct Row {
    std::string input;
    int minPacked;  // at least this many packed rows
  } rows[] = {
      {OutlineFile(dir, 250), 250},
      {corpus + "qpdf_qtest_qpdf_deterministic-id-in.pdf", 200},
      {generated, 200},
      {corpus + "qpdf_qtest_qpdf_other-file-first.pdf", 100},
      {corpus + "qpdf_qtest_qpdf_image-streams.pdf", 1},
      {corpus + "qpdf_qtest_qpdf_compress-objstm-xref-qdf.pdf", 1},
      {corpus + "examples_qtest_linearize_input.pdf", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    ASSERT_TRUE(testsupport::FileExists(row.input));
    const std::string out = dir.File("out.pdf");
    // The output name and both page prefixes are reused by each row. A page left from a longer
    // document would be matched by the glob in Rendered, and an old out.pdf could stand in for one
    // that was not written.
    testsupport::Run("rm -f " + ShellQuote(out) + " " + ShellQuote(dir.File("in")) + "-* " + ShellQuote(dir.File("re")) + "-*");
    ASSERT_EQ(testsupport::Run(ShellQuote(testsupport::BinDir() + "/zarvol") + " save " + ShellQuote(row.input) + " " +
                  ShellQuote(out) + " XRef CompressObjects")
                  .status,
              0);
    EXPECT_EQ(testsupport::Run("qpdf --check " + ShellQuote(out)).status, 0);
    EXPECT_EQ(testsupport::Run("mutool info " + ShellQuote(out)).status, 0);
    // The trailer dictionary carries this type only when the cross-reference data is a stream, not
    // a classic table.
    EXPECT_NE(testsupport::Run("qpdf --show-object=trailer " + ShellQuote(out)).output.find("/Type /XRef"), std::string::npos);

    int packed = 0;
    const std::vector<int> sizes = PackedStreamSizes(out, &packed);
    EXPECT_GE(packed, row.minPacked);
    int total = 0;
    // With 250 packed objects the sizes must be 100, 100 and 50.
    for (size_t i = 0; i < sizes.size(); ++i) {
      // Every stream but the last is full.
      if (i + 1 < sizes.size()) {
        EXPECT_EQ(sizes[i], 100) << i;
      }
      EXPECT_GE(sizes[i], 1);
      EXPECT_LE(sizes[i], 100);
      total += sizes[i];
    }
    // Ties the two counts together: an object that sits in a stream but has no cross-reference row
    // would make the sum of /N larger than the row count.
    EXPECT_EQ(total, packed);

    const auto before = Rendered(row.input, dir.File("in"));
    const auto after = Rendered(out, dir.File("re"));
    // Without this, two failed renderings would compare as equal.
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(before == after) << before.size() << " pages before, " << after.size() << " after";
  }
}

}  // namespace
