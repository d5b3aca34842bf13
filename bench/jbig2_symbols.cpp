// Symbol coding of ten 300 dpi pages through the test driver (one embedded stream per page, no
// shared dictionary): bytes per page and the fraction of black pixels that differ after jbig2dec
// decodes the stream, at the lossless and lossy qualities, beside the generic region (quality 100)
// and CCITT G4 of the same pages (netpbm's pnmtotiff). Times include one process per page.
// Usage: bench_jbig2_symbols DRIVER [document.pdf]
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bilevel_pages.h"

using namespace benchpages;
using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

// Black pixels of a page and pixels that differ between two pages of the same size.
void Compare(const Page& a, const Page& b, uint64_t* black, uint64_t* differing) {
  for (size_t i = 0; i < a.words.size() && i < b.words.size(); ++i) {
    *black += uint64_t(__builtin_popcount(a.words[i]));
    *differing += uint64_t(__builtin_popcount(a.words[i] ^ b.words[i]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_jbig2_symbols DRIVER [document.pdf]\n");
    return 2;
  }
  const std::string driver = argv[1];
  std::string dir;
  std::vector<Page> pages = RenderPagesInNewFolder("/tmp/bench_jbig2_symbols_", argc > 2 ? argv[2] : nullptr, &dir);
  if (pages.empty()) return 1;
  printf("pages: %zu (%ux%u)\n", pages.size(), pages[0].width, pages[0].height);
  for (int quality : {100, 99, 98, 80, 30}) {
    uint64_t bytes = 0, black = 0, differing = 0;
    auto start = Clock::now();
    for (size_t i = 0; i < pages.size(); ++i) {
      std::string stream = dir + "/s.jb2", decoded = dir + "/d.pbm";
      if (Shell(driver + " encode --quality " + std::to_string(quality) + " " + pages[i].pbmPath + " " + stream))
        return 1;
      bytes += ReadFile(stream).size();
      if (Shell("jbig2dec -e -t pbm -o " + decoded + " " + stream + " >/dev/null 2>&1")) return 1;
      Page back;
      if (!LoadPbm(decoded, &back)) return 1;
      Compare(pages[i], back, &black, &differing);
    }
    double seconds = Seconds(start);
    printf("quality %3d: %8.0f bytes/page, %.4f%% of black pixels differ, %.2f s for all pages\n", quality,
           double(bytes) / double(pages.size()), 100.0 * double(differing) / double(black ? black : 1), seconds);
  }
  uint64_t g4 = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string tif = dir + "/g4.tif";
    if (Shell("pnmtotiff -g4 -rowsperstrip=100000 " + pages[i].pbmPath + " > " + tif + " 2>/dev/null")) return 1;
    g4 += ReadFile(tif).size();
  }
  printf("G4 (pnmtotiff): %8.0f bytes/page\n", double(g4) / double(pages.size()));
  Shell("rm -rf " + dir);
  return 0;
}
