// The JBIG2 encode filter on ten 300 dpi bilevel pages: bytes and time of generic (quality 100)
// and symbol coding (99 lossless, 80 lossy) against CCITT Group 4 and Flate of the same rows, in one
// run. Usage: bench_image_jbig2_filter [PDF] (default: ten pages of text from Ghostscript).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bilevel_pages.h"
#include "engine/filter.h"
#include "engine/filter_ccitt.h"
#include "engine/filter_decode.h"
#include "image/jbig2_filter.h"

using benchpages::Page;
using benchtiming::BestSeconds;

namespace {

// PDF rows of a page: 1 = white, (width + 7) / 8 bytes each.
std::vector<uint8_t> PdfRows(const Page& page) {
  const uint32_t rowBytes = (page.width + 7) / 8;
  std::vector<uint8_t> rows(size_t(rowBytes) * page.height);
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i)
      rows[size_t(y) * rowBytes + i] =
          uint8_t(~(page.words[size_t(y) * page.wordsPerRow + i / 4] >> (24 - 8 * (i % 4))));
  return rows;
}

// Runs the encoder the factory makes over every page; bytes in *total.
double Time(const std::vector<Page>& pages, const std::vector<std::vector<uint8_t>>& rows,
            const std::function<FILTER*(FILTER*, const Page&)>& make, size_t* total) {
  return BestSeconds(3, [&] {
    *total = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      PDFOSTREAM target;
      FILTER* encoder = make(&target, pages[i]);
      encoder->Write(rows[i].data(), int64_t(rows[i].size()));
      encoder->Close();
      delete encoder;
      *total += size_t(target.Size());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<Page> pages = benchpages::RenderPagesInNewFolder("/tmp/bench_jbig2_filter_", argc > 1 ? argv[1] : nullptr, &dir);
  if (pages.empty()) return 1;
  std::vector<std::vector<uint8_t>> rows;
  for (const Page& page : pages) rows.push_back(PdfRows(page));

  struct Coder {
    const char* name;
    std::function<FILTER*(FILTER*, const Page&)> make;
    size_t bytes = 0;
    double seconds = 0;
  };
  std::vector<Coder> coders = {
      {"JBIG2 generic (quality 100)", [](FILTER* t, const Page& p) { return NewJBIG2Encode(t, p.width, p.height, 100, 300); }},
      {"JBIG2 symbols (quality 99)", [](FILTER* t, const Page& p) { return NewJBIG2Encode(t, p.width, p.height, 99, 300); }},
      {"JBIG2 symbols (quality 80)", [](FILTER* t, const Page& p) { return NewJBIG2Encode(t, p.width, p.height, 80, 300); }},
      {"CCITT G4", [](FILTER* t, const Page& p) -> FILTER* {
         CCITTFaxParams params;
         params.k = -1;
         params.columns = int32_t(p.width);
         params.endOfBlock = 0;
         return new CCITTFaxEncode(t, params);
       }},
      {"Flate", [](FILTER* t, const Page&) -> FILTER* { return new FlateEncode(t); }},
  };
  for (Coder& coder : coders) coder.seconds = Time(pages, rows, coder.make, &coder.bytes);
  const Coder& g4 = coders[3];
  const Coder& flate = coders[4];
  printf("pages: %zu (%ux%u)\n", pages.size(), pages[0].width, pages[0].height);
  for (const Coder& coder : coders)
    printf("%-28s %9zu bytes %7.3f s | bytes / G4 %.3f, / Flate %.3f | time / G4 %.2f, / Flate %.2f\n", coder.name,
           coder.bytes, coder.seconds, double(coder.bytes) / double(g4.bytes), double(coder.bytes) / double(flate.bytes),
           coder.seconds / g4.seconds, coder.seconds / flate.seconds);
  benchpages::Shell("rm -rf " + dir);
  return 0;
}
