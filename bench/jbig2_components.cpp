// Component labelling speed on 300 dpi pages (2480 x 3508): our run-based labeller against
// scipy.ndimage.label with a 3 x 3 structure plus find_objects (8-connected labels and boxes),
// timed inside the Python process so that its start-up is not counted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "tc/tc_components.h"
#include "tc_raster.h"

using namespace benchraster;
using benchtiming::Clock;
using benchtiming::CommandOutput;
using benchtiming::Seconds;

namespace {

// The callback has no other place for its count. The total runs over all repetitions of a page, so
// main sets it to zero before each page and divides it afterwards.
int64_t g_components = 0;
int CountComponent(TcLabelledComponent*) {
  ++g_components;
  return 0;
}

// Takes the page's path and the number of repetitions. The image is loaded before the clock
// starts. It prints the count from the last repetition, which is already per page, and the seconds
// for all repetitions together; main's sscanf relies on that order.
const char* kPeer = R"PY(
import sys, time
import numpy as np
from PIL import Image
from scipy import ndimage
black = np.array(Image.open(sys.argv[1]).convert('L')) == 0
reps = int(sys.argv[2])
structure = np.ones((3, 3))
start = time.perf_counter()
for _ in range(reps):
    labels, count = ndimage.label(black, structure=structure)
    boxes = ndimage.find_objects(labels)
print(count, time.perf_counter() - start)
)PY";

}  // namespace

int main() {
  const std::string dir = "/tmp/zarvol_bench_components";
  std::system(("mkdir -p " + dir).c_str());
  const std::string script = dir + "/peer.py";
  if (FILE* file = std::fopen(script.c_str(), "w")) {
    std::fputs(kPeer, file);
    std::fclose(file);
  }
  struct Source {
    const char* name;
    std::string command;
  };
  // Two lines of text are enlarged three times, brought back to black and white and tiled to the
  // full page size.
  const std::string text =
      "pbmtext -builtin fixed 'The quick brown fox jumps over the lazy dog 0123456789.' "
      "'Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow!' "
      "| pnmscale 3 | pgmtopbm -threshold | pnmtile 2480 3508";
  // The random pages use fixed seeds, so repeated runs label the same pictures.
  const Source sources[] = {
      {"text", text},
      {"speckle", "pgmnoise -randomseed 1 2480 3508 | pgmtopbm -threshold -value 0.05"},
      {"dither", "pgmnoise -randomseed 2 2480 3508 | pgmtopbm -fs -randomseed 3"},
      {"gray", "pbmmake -gray 2480 3508"},
  };
  std::printf("%-8s %10s %8s %14s %14s %8s\n", "page", "components", "reps", "ours comp/s", "scipy comp/s", "ratio");
  for (const Source& source : sources) {
    std::string path = dir + "/" + source.name + ".pbm";
    if (std::system((source.command + " > " + path + " 2>/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "cannot make the %s page (netpbm missing?)\n", source.name);
      return 1;
    }
    Page page;
    if (!ReadPbm(path, &page)) return 1;
    IPWState context;
    InitContext(&context);
    PIXR* raster = Raster(&context, page);
    if (!raster) return 1;
    const int reps = 5;
    g_components = 0;
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i) {
      int functionCode = 0;
      tcLabelComponents(&context, raster->frameOrigin, raster->bytesPerLine, kPixrFrame, kPixrFrame, page.width,
                        page.height, 1, 1, 1, nullptr, CountComponent, &functionCode);
    }
    double ours = Seconds(start);
    // Brings our count to the same terms as scipy's: 6000 callbacks over 5 repetitions are 1200
    // components per page.
    int64_t perPage = g_components / reps;

    long peerCount = 0;
    double peer = 0;
    std::string line = CommandOutput("/usr/bin/python3 " + script + " " + path + " " + std::to_string(reps));
    // Anything but two numbers counts as a failed peer, which also catches a Python that stopped
    // with an error and printed no result.
    if (std::sscanf(line.c_str(), "%ld %lf", &peerCount, &peer) != 2) {
      std::fprintf(stderr, "peer failed on %s: %s\n", source.name, line.c_str());
      return 1;
    }
    // A difference is only reported. The rates below are still printed, each from its own
    // program's count.
    if (peerCount != perPage) std::fprintf(stderr, "%s: component counts differ (%ld vs %lld)\n", source.name,
                                           peerCount, static_cast<long long>(perPage));
    // Both times cover all repetitions, so the per-page count is multiplied by reps again: 1200
    // components, 5 repetitions and 0.03 s give 200,000 per second.
    double oursRate = double(perPage) * reps / ours;
    double peerRate = double(peerCount) * reps / peer;
    std::printf("%-8s %10lld %8d %14.0f %14.0f %7.2fx\n", source.name, static_cast<long long>(perPage), reps,
                oursRate, peerRate, oursRate / peerRate);

    // Whole exact-mode compression of the page, for scale (no peer).
    uint8_t* stream = nullptr;
    int32_t capacity = 0, length = 0;
    TcObject* object = nullptr;
    tcCreate(&context, &object);
    // The clock restarts after tcCreate, so setting up the object is not part of the page's time.
    start = Clock::now();
    // The code is printed and does not stop the run, so the figures on that line describe a
    // finished page only when it is 0.
    int code = tcCompressPage(&context, raster, object, &capacity, 1, 0, 0, &stream, &length);
    double exact = Seconds(start);
    std::printf("         exact-mode page: %.1f ms, %d classes, stream %d bytes (code %d)\n", exact * 1000,
                object->classCount, length, code);
    // The object, the stream and the raster are all released through this page's context, so this
    // must happen before the context goes out of scope at the end of the loop body.
    tcDestroy(&context, &object);
    ipwFreeB(&context, stream);
    pixrDestroy(&context, &raster);
  }
  return 0;
}
