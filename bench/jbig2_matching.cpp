// Matching mode of the text compressor against exact mode on the same page in one run: a dithered
// 2480 x 3508 ramp (pgmramp -diag | pamditherbw -floyd: many small distinct shapes, the worst case
// for the size buckets) and a 300 dpi text page typeset by Ghostscript. Matching includes the
// merge and the remap of the stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "tc/tc_export.h"
#include "tc/tc_matching.h"
#include "tc_raster.h"

using namespace benchraster;
using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

struct Result {
  double seconds = 0;
  int32_t classes = 0;
  int32_t length = 0;
  int code = -1;
};

Result Compress(IPWState* context, PIXR* raster, bool exact) {
  Result result;
  TcObject* object = nullptr;
  uint8_t* stream = nullptr;
  int32_t capacity = 0, length = 0;
  auto start = Clock::now();
  result.code = tcCreate(context, &object);
  if (!result.code)
    result.code = tcCompressPage(context, raster, object, &capacity, exact ? 1 : 0, 1, exact ? 0 : 1, &stream, &length);
  if (!result.code && !exact) {
    int32_t bytes = 0;
    result.code = tcGetClassMapSize(context, object, &bytes);
    std::vector<uint8_t> map(size_t(bytes) + sizeof(TcClassMap));
    if (!result.code) result.code = tcBuildClassMap(context, object, reinterpret_cast<TcClassMap*>(map.data()));
    int32_t written = 0;
    std::vector<uint8_t> out(2 * size_t(length) + 256);  // rows can split when instances move a row
    if (!result.code)
      result.code = tcRemapStream(context, object, stream, length, reinterpret_cast<TcClassMap*>(map.data()),
                                  out.data(), int32_t(out.size()), &written);
    length = written;
  }
  if (!result.code) result.code = tcdGetClassCount(context, object, 0, 0, &result.classes);
  result.seconds = Seconds(start);
  result.length = length;
  tcDestroy(context, &object);
  ipwFreeB(context, stream);
  return result;
}

}  // namespace

int main() {
  const std::string dir = "/tmp/zarvol_bench_matching";
  std::string setup = "mkdir -p " + dir + " && pgmramp -diag 2480 3508 | pamditherbw -floyd | pamtopnm > " + dir +
                      "/dither.pbm && printf '%s' '%!PS\n/Times-Roman findfont 10 scalefont setfont\n"
                      "/y 760 def 1 1 60 { pop 40 y moveto (Matching mode lets slightly different prints of one "
                      "glyph share a symbol, 0123456789.) show /y y 12 sub def } for showpage\n' > " +
                      dir + "/text.ps && gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r300 -sOutputFile=" + dir +
                      "/text.pbm " + dir + "/text.ps";
  if (std::system(setup.c_str()) != 0) {
    std::fprintf(stderr, "needs netpbm and ghostscript\n");
    return 1;
  }
  int failures = 0;
  for (const char* name : {"dither", "text"}) {
    Page page;
    if (!ReadPbm(dir + "/" + name + ".pbm", &page)) return 1;
    IPWState context;
    InitContext(&context);
    PIXR* raster = Raster(&context, page);
    if (!raster) return 1;
    Result exact = Compress(&context, raster, true);
    Result matching = Compress(&context, raster, false);
    pixrDestroy(&context, &raster);
    if (exact.code || matching.code) {
      std::fprintf(stderr, "%s: codes %d %d\n", name, exact.code, matching.code);
      ++failures;
      continue;
    }
    std::printf("%-6s %dx%d  exact %.3f s (%d classes, %d bytes)  matching %.3f s (%d classes, %d bytes)  "
                "matching/exact time %.2f\n",
                name, page.width, page.height, exact.seconds, exact.classes, exact.length, matching.seconds,
                matching.classes, matching.length, matching.seconds / exact.seconds);
  }
  return failures ? 1 : 0;
}
