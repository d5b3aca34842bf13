// Generic-region encoding (MQ, template 0 with typical prediction, as one embedded stream per page) of
// ten 300 dpi pages: bytes per page and pages per second, against jbig2dec decoding the streams we
// wrote (the encoder should take no longer than that decoder), and beside CCITT G4 of the same pages
// made by netpbm's pnmtotiff, all in the same run. Usage: bench_jbig2_generic [document.pdf]
#include <cstdio>
#include <string>
#include <vector>

#include "adt/vek_list.h"
#include "bench_timing.h"
#include "bilevel_pages.h"
#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/memory_sink.h"
#include "jbig2/segment.h"

using namespace benchpages;
using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

// Page information, one generic region, end of page; the bytes written, appended to `stream`.
size_t EncodePage(Page& page, VekState* state, std::vector<uint8_t>* stream) {
  VekImage* image = nullptr;
  if (VekImage_wrap(state, page.words.data(), int32_t(page.width), int32_t(page.height), int32_t(page.wordsPerRow), &image))
    return 0;
  Jb2DataSink* sink = nullptr;
  Jb2File* file = nullptr;
  if (jb2NewMemoryDataSink(state, &sink) || jb2CreateFile(sink, sink, state, &file)) return 0;
  Jb2Segment info{}, region{}, end{};
  info.pageAssociation = region.pageAssociation = end.pageAssociation = 1;
  info.area.pageInfo.width = page.width;
  info.area.pageInfo.height = page.height;
  info.area.pageInfo.xResolution = info.area.pageInfo.yResolution = 11812;
  info.area.pageInfo.eventuallyLossless = 1;
  region.type = JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS;
  region.region = {page.width, page.height, 0, 0, 0};
  region.regionBitmap = image;
  region.area.generic.coding = {0, {3, -3, 2, -2}, {-1, -1, -2, -2}, 1};
  int code = jb2EncodePageInfo(file, &info);
  if (!code) code = jb2EncodeGenRegion(file, &region);
  if (!code) code = jb2EncodeEOPage(file, &end);
  jb2CloseFile(file);
  VekAdt_List* buffers = nullptr;
  jb2CloseMemoryDataSink(sink, &buffers);
  size_t bytes = 0;
  for (VekAdt_Node* node = buffers ? buffers->head : nullptr; node; node = node->next) {
    auto* b = static_cast<Jb2MemoryBuffer*>(node->data);
    bytes += size_t(b->length);
    stream->insert(stream->end(), b->buffer, b->buffer + b->length);
    vekFree(state, b->buffer);
    vekFree(state, b);
  }
  VekAdt_liFree(buffers);
  uint32_t* words = nullptr;
  VekImage_freeWrapped(image, &words);
  return code ? 0 : bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<Page> pages = RenderPagesInNewFolder("/tmp/bench_jbig2_", argc > 1 ? argv[1] : nullptr, &dir);
  if (pages.empty()) return 1;
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 1;
  size_t jbigBytes = 0;
  std::vector<std::vector<uint8_t>> streams(pages.size());
  // Best of three rounds, as for the peer below.
  double jbigSeconds = benchtiming::BestSeconds(3, [&] {
    jbigBytes = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
      streams[i].clear();
      jbigBytes += EncodePage(pages[i], state, &streams[i]);
    }
  });
  Vek_FreeVekState(&state);
  for (const std::vector<uint8_t>& stream : streams)
    if (stream.empty()) return 1;

  // jbig2dec decoding what we wrote, one process per page (its start is a millisecond or two).
  std::vector<std::string> streamPaths;
  for (size_t i = 0; i < streams.size(); ++i) {
    streamPaths.push_back(dir + "/page-" + std::to_string(i) + ".jb2e");
    FILE* out = fopen(streamPaths.back().c_str(), "wb");
    if (!out || fwrite(streams[i].data(), 1, streams[i].size(), out) != streams[i].size()) return 1;
    fclose(out);
  }
  double decodeSeconds = benchtiming::BestSeconds(3, [&] {
    for (const std::string& path : streamPaths)
      benchtiming::RunOrDie("jbig2dec -q -e -t pbm -o " + dir + "/decoded.pbm '" + path + "'");
  });

  size_t g4Bytes = 0;
  auto start = Clock::now();
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string tif = dir + "/g4-" + std::to_string(i) + ".tif";
    if (Shell("pnmtotiff -g4 -rowsperstrip=100000 " + pages[i].pbmPath + " > " + tif + " 2>/dev/null")) return 1;
    g4Bytes += ReadFile(tif).size();
  }
  double g4Seconds = Seconds(start);
  Shell("rm -rf " + dir);
  double n = double(pages.size());
  printf("pages: %zu (%ux%u)\n", pages.size(), pages[0].width, pages[0].height);
  printf("JBIG2 generic: %.0f bytes/page, %.1f pages/s (%.1f ms/page)\n", double(jbigBytes) / n, n / jbigSeconds,
         1000 * jbigSeconds / n);
  printf("jbig2dec decoding those streams: %.1f ms/page; ratio our encoding/its decoding %.2f\n",
         1000 * decodeSeconds / n, jbigSeconds / decodeSeconds);
  printf("G4 (pnmtotiff): %.0f bytes/page, %.1f pages/s (includes process start and PBM reading)\n",
         double(g4Bytes) / n, n / g4Seconds);
  printf("size ratio JBIG2/G4: %.2f (%.0f%% smaller)\n", double(jbigBytes) / double(g4Bytes),
         100.0 * (1.0 - double(jbigBytes) / double(g4Bytes)));
  return 0;
}
