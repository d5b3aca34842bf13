// Lexer throughput: tokens per second over a generated page content stream of ten million
// operators, read the way the content interpreter reads it (operands pile up, each operator
// clears them). Reference point: `qpdf --check` on a PDF holding the same stream, which also
// tokenizes every content stream.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

constexpr long kOperators = 10'000'000;

// One block of page content: 13 operators and 42 operands of every common kind.
const char kBlock[] =
    "q\n"
    "1 0 0 1 72.5 700 cm\n"
    "0.2 0.4 0.6 rg\n"
    "BT\n"
    "/F1 12 Tf\n"
    "72 712 Td\n"
    "(Hello, world) Tj\n"
    "[(A) -120 (B) 33.25 <0041>] TJ\n"
    "ET\n"
    "10 10 100 50 re\n"
    "f\n"
    "/GS0 gs\n"
    "Q\n";
constexpr long kOperatorsPerBlock = 13;

std::string MakeContent() {
  std::string content;
  const long blocks = kOperators / kOperatorsPerBlock;
  content.reserve(static_cast<size_t>(blocks) * sizeof kBlock);
  for (long i = 0; i < blocks; ++i) content += kBlock;
  return content;
}

bool WritePdf(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<long> offsets;
  std::string head = "%PDF-1.4\n";
  std::fwrite(head.data(), 1, head.size(), file);
  long position = static_cast<long>(head.size());
  auto object = [&](const std::string& text) {
    offsets.push_back(position);
    std::fwrite(text.data(), 1, text.size(), file);
    position += static_cast<long>(text.size());
  };
  object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  object("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  object("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> /ExtGState << /GS0 6 0 R >> >> >>\nendobj\n");
  object("4 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "\nendstream\nendobj\n");
  object("5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
  object("6 0 obj\n<< /Type /ExtGState /CA 1 >>\nendobj\n");
  std::string xref = "xref\n0 7\n0000000000 65535 f \n";
  char line[32];
  for (long offset : offsets) {
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
    xref += line;
  }
  xref += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(position) + "\n%%EOF\n";
  std::fwrite(xref.data(), 1, xref.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main() {
  const std::string content = MakeContent();
  std::printf("content stream: %zu bytes, %ld operators\n", content.size(),
              kOperators / kOperatorsPerBlock * kOperatorsPerBlock);

  PDFDOC doc;
  MEMSTREAM input(reinterpret_cast<uint8_t*>(const_cast<char*>(content.data())), static_cast<int64_t>(content.size()));
  doc.currentInput = &input;
  long tokens = 0, operators = 0;
  auto start = Clock::now();
  try {
    while (doc.NextToken()) {
      ++tokens;
      if (doc.currentToken.type == OBJ_KEYWORD) {
        ++operators;
        OPSTACK::PopN(opp);
      }
    }
  } catch (ZARVOL_RETURN_CODE code) {
    std::printf("lexer stopped with code %d\n", static_cast<int>(code));
    return 1;
  }
  const double ours = Seconds(start);
  OPSTACK::Clear();
  std::printf("zarvol lexer: %ld tokens, %ld operators in %.3f s: %.1f M tokens/s\n", tokens, operators, ours,
              tokens / ours / 1e6);

  char folder[] = "/tmp/bench_lexer_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string pdf = std::string(folder) + "/content.pdf";
  if (!WritePdf(pdf, content)) return 1;
  const benchtiming::CommandRun qpdf = benchtiming::TimeCommand("qpdf --check " + pdf + " > /dev/null 2>&1");
  std::remove(pdf.c_str());
  rmdir(folder);
  if (!qpdf.succeeded) {
    std::printf("qpdf --check failed (status %d); is qpdf installed?\n", qpdf.status);
    return 1;
  }
  std::printf("qpdf --check on the same stream: %.3f s\n", qpdf.seconds);
  std::printf("ratio (qpdf time / zarvol time): %.2f\n", qpdf.seconds / ours);
  return 0;
}
