// Opening a document and resolving every object of a 200,000-object file (pages of a corpus
// file copied over and over by qpdf, with object streams), against `qpdf --check` on the same
// file, which also reads every object.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/xref.h"

using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

constexpr long kObjects = 200000;
constexpr const char* kSourcePage = "qpdf_qtest_qpdf_resource-from-dr.pdf";

long CountObjects(const std::string& path) {
  const std::string listed = benchtiming::CommandOutput("qpdf --show-xref '" + path + "' 2>/dev/null | wc -l");
  return std::atol(listed.c_str());
}

}  // namespace

int main() {
  const char* corpus = std::getenv("ZARVOL_CORPUS");
  const std::string source = std::string(corpus ? corpus : "../shared/corpus") + "/qpdf/" + kSourcePage;
  char folder[] = "/tmp/bench_open_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string big = std::string(folder) + "/big.pdf";
  if (CountObjects(source) <= 0) {
    std::printf("qpdf cannot list %s; is qpdf installed?\n", source.c_str());
    return 1;
  }
  // A first file of many copies of the source's pages (the shell's argument limit bounds one
  // command), then copies of that file until the count is reached.
  const std::string part = std::string(folder) + "/part.pdf";
  std::string command = "qpdf --empty --pages";
  for (long i = 0; i < 200; ++i) command += " '" + source + "' 1-z";
  std::system((command + " -- '" + part + "' 2>/dev/null").c_str());
  const long perPart = CountObjects(part);
  if (perPart <= 0) return 1;
  command = "qpdf --empty --object-streams=generate --pages";
  for (long i = 0; i <= kObjects / perPart; ++i) command += " '" + part + "' 1-z";
  std::system((command + " -- '" + big + "' 2>/dev/null").c_str());
  std::remove(part.c_str());
  const long objects = CountObjects(big);
  std::printf("file: %ld objects listed by qpdf\n", objects);
  if (objects < kObjects) return 1;

  auto start = Clock::now();
  long resolved = 0;
  int pages = 0;
  try {
    FILTER* input = FILTER::OpenRead(big.c_str());
    if (!input) return 1;
    PDFDOC* doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    pages = doc->pageCount;
    for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
      for (int32_t i = 0; i < section->count; ++i) {
        const XREFENTRY& entry = section->entries[i];
        if (entry.objectNumber == 0 || entry.generation >= kFreeGeneration) continue;
        PDFOBJ reference;
        reference.SetRef(entry.objectNumber, static_cast<int32_t>(entry.generation), doc);
        reference.Deref();
        ++resolved;
      }
    }
    delete doc;
  } catch (ZARVOL_RETURN_CODE code) {
    std::printf("open failed with code %d\n", static_cast<int>(code));
    return 1;
  }
  const double ours = Seconds(start);
  OPSTACK::Clear();
  std::printf("zarvol open + resolve: %ld objects, %d pages in %.3f s\n", resolved, pages, ours);

  const benchtiming::CommandRun qpdf = benchtiming::TimeCommand("qpdf --check '" + big + "' > /dev/null 2>&1");
  std::remove(big.c_str());
  rmdir(folder);
  if (!qpdf.succeeded) {
    std::printf("qpdf --check failed (status %d)\n", qpdf.status);
    return 1;
  }
  std::printf("qpdf --check on the same file: %.3f s\n", qpdf.seconds);
  std::printf("ratio (qpdf time / zarvol time): %.2f\n", qpdf.seconds / ours);
  return 0;
}
