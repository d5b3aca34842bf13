// Saves of a file whose stream lengths are wrong, against qpdf's reading of the input: the PDF/A
// save repairs the lengths from the data's extent, the plain save copies what qpdf reads.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/drivers.h"
#include "conformance/check_support.h"
#include "engine/zlib_data.h"

using namespace checktest;

namespace {

constexpr int kPdfA1B = 0x08;

const std::string kContent = "0 0 m 100 100 l S 0 0 m 50 80 l S 1 0 0 RG 10 10 m 90 20 l S";

// The bytes qpdf reads as the stream data of object N.
std::string QpdfRawStream(const std::string& path, int number) {
  return testsupport::Run("qpdf --show-object=" + std::to_string(number) + " --raw-stream-data " + ShellQuote(path) +
                          " 2>/dev/null").output;
}

// The objects of the output that hold streams, by their data: the raw bytes of each.
std::vector<std::string> QpdfRawStreams(const std::string& path) {
  std::vector<std::string> streams;
  for (int number = 1; number < 20; ++number) {
    CommandResult shown = testsupport::Run("qpdf --show-object=" + std::to_string(number) + " " + ShellQuote(path) + " 2>/dev/null");
    if (shown.status != 0 || shown.output.find("/Length") == std::string::npos) continue;
    streams.push_back(QpdfRawStream(path, number));
  }
  return streams;
}

TEST(StreamLengthRepair, SavedStreamsAreQpdfsReadingOfTheInput) {
  RequireTools({"qpdf"});
  const std::string flate = testzlib::Compress(std::string(200, 'y') + kContent);
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>");
  pdf.Obj(4, "<< /Length " + std::to_string(kContent.size() - 10) + " >>\nstream\n" + kContent + "\r\nendstream");
  pdf.Obj(5, "<< /Length " + std::to_string(flate.size() + 25) + " /Filter /FlateDecode >>\nstream\n" + flate + "\nendstream");
  pdf.Table("/Root 1 0 R");
  const std::string in = CheckDir() + "/lengths.pdf";
  WriteFileText(in, pdf.text);
  CommandResult broken = testsupport::Run("qpdf --check " + ShellQuote(in));
  ASSERT_EQ(broken.status, 3) << broken.output;
  EXPECT_NE(broken.output.find("recovered stream length"), std::string::npos);
  const std::string short4 = QpdfRawStream(in, 4);
  const std::string long5 = QpdfRawStream(in, 5);
  ASSERT_EQ(short4, kContent + "\r\n");
  ASSERT_EQ(long5, flate + "\n");

  // The PDF/A save reports the lengths and keeps the data's real extent: qpdf's reading less the
  // line end before "endstream", which is no data.
  RecordHooks();
  const std::string pdfa = CheckDir() + "/lengths-pdfa.pdf";
  SavePDFAWorker(in.c_str(), pdfa.c_str(), "", ProfileFlags(kPdfA1B), nullptr);
  EXPECT_EQ(CountCode(138, 1), 2);
  CommandResult checked = testsupport::Run("qpdf --check " + ShellQuote(pdfa));
  EXPECT_EQ(checked.status, 0) << checked.output;
  const std::vector<std::string> saved = QpdfRawStreams(pdfa);
  EXPECT_NE(std::find(saved.begin(), saved.end(), kContent), saved.end());
  EXPECT_NE(std::find(saved.begin(), saved.end(), flate), saved.end());

  // The plain save copies what qpdf reads, byte for byte.
  const std::string plain = CheckDir() + "/lengths-plain.pdf";
  ASSERT_EQ(SaveDocument(in.c_str(), plain.c_str(), "", nullptr), 0);
  checked = testsupport::Run("qpdf --check " + ShellQuote(plain));
  EXPECT_EQ(checked.status, 0) << checked.output;
  const std::vector<std::string> copied = QpdfRawStreams(plain);
  EXPECT_NE(std::find(copied.begin(), copied.end(), short4), copied.end());
  EXPECT_NE(std::find(copied.begin(), copied.end(), long5), copied.end());
}

}  // namespace
