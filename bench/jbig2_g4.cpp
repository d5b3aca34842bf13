// G4 encode and decode of ten 300 dpi pages, ours in-process against libtiff's tiffcp on the same
// data. Usage: bench_jbig2_g4 [document.pdf]   (pages rendered with pdftoppm -mono -r 300; without a
// document, ten pages of text are rendered with Ghostscript). tiffcp's figure includes its file I/O.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bilevel_pages.h"
#include "err/vek_state.h"
#include "g4/g4.h"

using namespace benchpages;
using benchtiming::Clock;
using benchtiming::Seconds;

int main(int argc, char** argv) {
  std::string dir;
  // Sets dir to the new folder, which also takes the TIFF files made below and is removed once the
  // last timing is done.
  std::vector<Page> pages = RenderPagesInNewFolder("/tmp/bench_g4_", argc > 1 ? argv[1] : nullptr, &dir);
  if (pages.empty()) return 1;
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 1;

  std::vector<std::vector<uint8_t>> coded(pages.size());
  auto start = Clock::now();
  size_t codedBytes = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    Page& p = pages[i];
    // Allows two bits per pixel, twice the plain bitmap, plus 1024 bytes: a 2480 x 3508 page gets
    // 2,175,984. The cast comes first so that the product is not computed in 32 bits.
    coded[i].resize(size_t(p.width) * p.height / 4 + 1024);
    uint32_t count = uint32_t(coded[i].size());
    // count goes in as the buffer's capacity and comes back as the bytes written, to which the
    // buffer is then cut for the decoder.
    if (g4Encode(p.words.data(), p.width, p.height, p.wordsPerRow, coded[i].data(), &count, 1, state)) return 1;
    coded[i].resize(count);
    codedBytes += count;
  }
  double ourEncode = Seconds(start);
  start = Clock::now();
  for (size_t i = 0; i < pages.size(); ++i) {
    Page& p = pages[i];
    std::vector<uint32_t> out(p.words.size());
    // The result is compared word for word with the source page inside the timed loop, so our
    // decode time includes this check and the output allocation.
    if (g4Decode(out.data(), p.width, p.height, p.wordsPerRow, 0, p.width - 1, p.height - 1, coded[i].data(),
                 uint32_t(coded[i].size()), 1, nullptr, state) || out != p.words) {
      fprintf(stderr, "page %zu does not round-trip\n", i);
      return 1;
    }
  }
  double ourDecode = Seconds(start);
  Vek_FreeVekState(&state);

  // The uncompressed TIFFs are made before the clock starts. The strip height exceeds any usual
  // page, so a page is one strip and is coded in one piece, as ours is.
  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("pnmtotiff -none -miniswhite -rowsperstrip=100000 " + pages[i].pbmPath + " > " + dir + "/raw" +
              std::to_string(i) + ".tif 2>/dev/null"))
      return 1;
  start = Clock::now();
  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("tiffcp -c g4 -r 100000 " + dir + "/raw" + std::to_string(i) + ".tif " + dir + "/g4" + std::to_string(i) + ".tif"))
      return 1;
  double tiffEncode = Seconds(start);
  size_t tiffBytes = 0;
  // These are whole files with TIFF header and tags, while codedBytes counts the G4 data alone.
  for (size_t i = 0; i < pages.size(); ++i) tiffBytes += ReadFile(dir + "/g4" + std::to_string(i) + ".tif").size();
  start = Clock::now();
  // Reads the G4 files written by the encode loop above, so it has to run after it.
  for (size_t i = 0; i < pages.size(); ++i)
    if (Shell("tiffcp -c none " + dir + "/g4" + std::to_string(i) + ".tif " + dir + "/back" + std::to_string(i) + ".tif"))
      return 1;
  double tiffDecode = Seconds(start);
  Shell("rm -rf " + dir);

  printf("pages: %zu (%ux%u)\n", pages.size(), pages[0].width, pages[0].height);
  // The ratios here are our time over tiffcp's, so a figure below 1 means ours is faster.
  printf("encode: ours %.3f s, tiffcp %.3f s, ratio %.2f; bytes ours %zu, tiffcp file %zu\n", ourEncode, tiffEncode,
         ourEncode / tiffEncode, codedBytes, tiffBytes);
  printf("decode: ours %.3f s, tiffcp %.3f s, ratio %.2f\n", ourDecode, tiffDecode, ourDecode / tiffDecode);
  return 0;
}
