// Component labelling speed on 300 dpi pages (2480 x 3508): our run-based labeller against
// scipy.ndimage.label with a 3 x 3 structure plus find_objects (8-connected labels and boxes),
// timed inside the Python process so that its start-up is not counted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tc/pixr.h"
#include "tc/tc_components.h"

namespace {

struct Page {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // raw PBM rows
};

bool ReadPbm(const std::string& path, Page* page) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char magic[3] = {};
  bool ok = std::fscanf(file, "%2s %d %d", magic, &page->width, &page->height) == 3 && std::strcmp(magic, "P4") == 0;
  if (ok) std::fgetc(file);
  size_t size = size_t((page->width + 7) / 8) * page->height;
  page->bytes.resize(size);
  ok = ok && std::fread(page->bytes.data(), 1, size, file) == size;
  std::fclose(file);
  return ok;
}

PIXR* Raster(IPWState* context, const Page& page) {
  PIXR* raster = nullptr;
  if (pixrCreate(context, page.width, page.height, 1, 11811, 11811, kPixrFrame, &raster) != 0) return nullptr;
  const size_t rowBytes = size_t(page.width + 7) / 8;
  for (int32_t y = 0; y < page.height; ++y) {
    uint8_t* row = raster->frameOrigin + size_t(y + kPixrFrame) * raster->bytesPerLine + 4;
    // Byte i of a PBM row is byte (i XOR 3) of the raster's native little-endian words.
    for (size_t i = 0; i < rowBytes; ++i) row[i ^ 3] = page.bytes[size_t(y) * rowBytes + i];
    if (page.width % 8) row[(rowBytes - 1) ^ 3] &= uint8_t(0xFF << (8 - page.width % 8));
  }
  return raster;
}

int64_t g_components = 0;
int CountComponent(TcLabelledComponent*) {
  ++g_components;
  return 0;
}

std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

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
  const std::string text =
      "pbmtext -builtin fixed 'The quick brown fox jumps over the lazy dog 0123456789.' "
      "'Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow!' "
      "| pnmscale 3 | pgmtopbm -threshold | pnmtile 2480 3508";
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
    IPWState context{};
    ipwStateInit(&context, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, 0, nullptr, nullptr, sizeof context);
    PIXR* raster = Raster(&context, page);
    if (!raster) return 1;
    const int reps = 5;
    g_components = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
      int functionCode = 0;
      tcLabelComponents(&context, raster->frameOrigin, raster->bytesPerLine, kPixrFrame, kPixrFrame, page.width,
                        page.height, 1, 1, 1, nullptr, CountComponent, &functionCode);
    }
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t perPage = g_components / reps;

    long peerCount = 0;
    double peer = 0;
    std::string line = Capture("/usr/bin/python3 " + script + " " + path + " " + std::to_string(reps));
    if (std::sscanf(line.c_str(), "%ld %lf", &peerCount, &peer) != 2) {
      std::fprintf(stderr, "peer failed on %s: %s\n", source.name, line.c_str());
      return 1;
    }
    if (peerCount != perPage) std::fprintf(stderr, "%s: component counts differ (%ld vs %lld)\n", source.name,
                                           peerCount, static_cast<long long>(perPage));
    double oursRate = double(perPage) * reps / ours;
    double peerRate = double(peerCount) * reps / peer;
    std::printf("%-8s %10lld %8d %14.0f %14.0f %7.2fx\n", source.name, static_cast<long long>(perPage), reps,
                oursRate, peerRate, oursRate / peerRate);

    // Whole exact-mode compression of the page, for scale (no peer).
    uint8_t* stream = nullptr;
    int32_t capacity = 0, length = 0;
    TcObject* object = nullptr;
    tcCreate(&context, &object);
    start = std::chrono::steady_clock::now();
    int code = tcCompressPage(&context, raster, object, &capacity, 1, 0, 0, &stream, &length);
    double exact = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("         exact-mode page: %.1f ms, %d classes, stream %d bytes (code %d)\n", exact * 1000,
                object->classCount, length, code);
    tcDestroy(&context, &object);
    ipwFreeB(&context, stream);
    pixrDestroy(&context, &raster);
  }
  return 0;
}
