// Recompressing a scanned PDF: every page image offered to the recompressor with
// BWImages:JBIG2 (through the test offer driver, the save's resource pass not being wired yet)
// against `gs -sDEVICE=pdfwrite` with its default image settings, size and time in one run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "../tests/image/image_offer_driver.h"
#include "bench_timing.h"

using benchtiming::BestSeconds;

namespace {

std::string Quote(const std::string& text) { return "'" + text + "'"; }

long long SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

}  // namespace

int main() {
  const char* sourceEnv = std::getenv("ZARVOL_SOURCE_DIR");
  const std::string source = sourceEnv ? sourceEnv : ".";
  const std::string work = "/tmp/zarvol-bench-recompress";
  std::system(("mkdir -p " + work).c_str());
  // Ten bilevel text pages at 300 dpi (letter size) in one PDF made by img2pdf.
  std::string pages;
  for (int i = 0; i < 10; ++i) {
    const std::string png = work + "/page" + std::to_string(i) + ".png";
    const std::string make = "/usr/bin/python3 " + Quote(source + "/tests/image/make_recompress_fixtures.py") +
                             " text " + Quote(png) + " 2550 3300";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "the page pictures could not be made (set ZARVOL_SOURCE_DIR)\n");
      return 1;
    }
    pages += " " + Quote(png);
  }
  const std::string input = work + "/scan.pdf";
  if (std::system(("img2pdf -o " + Quote(input) + pages).c_str()) != 0) {
    std::fprintf(stderr, "img2pdf failed\n");
    return 1;
  }
  const std::string ours = work + "/ours.pdf", peer = work + "/gs.pdf";
  int status = 0;
  const double ourSeconds = BestSeconds(3, [&] { status = offerdriver::OfferAndWrite(input, ours, {"BWImages:JBIG2:80"}); });
  if (status != 0) {
    std::fprintf(stderr, "our recompression failed (%d)\n", status);
    return 1;
  }
  const double peerSeconds = BestSeconds(3, [&] {
    std::system(("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " + Quote(peer) + " " + Quote(input)).c_str());
  });
  std::printf("%-12s %12s %10s\n", "", "bytes", "seconds");
  std::printf("%-12s %12lld %10s\n", "input", SizeOf(input), "");
  std::printf("%-12s %12lld %10.3f\n", "zarvol", SizeOf(ours), ourSeconds);
  std::printf("%-12s %12lld %10.3f\n", "gs", SizeOf(peer), peerSeconds);
  std::printf("size ratio zarvol/gs %.3f, time ratio zarvol/gs %.3f\n", double(SizeOf(ours)) / double(SizeOf(peer)),
              ourSeconds / peerSeconds);
  return 0;
}
