// Decoding of the corpus's embedded JBIG2 streams that jbig2dec decodes, ours against jbig2dec on the
// same files in one run. Usage: bench_jbig2_decode [corpus/jbig2 folder] [rounds]; the folder
// defaults to $ZARVOL_CORPUS/jbig2. jbig2dec's figure includes its process start and file I/O, so our
// driver program is timed the same way (best of the rounds per stream), and both again net of
// their own start on a one-pixel page; the in-process figure is the library alone.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bilevel_pages.h"
#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jbig2/jb2_decoder.h"

using benchpages::ReadFile;
using benchtiming::Clock;
using benchtiming::Seconds;

int main(int argc, char** argv) {
  const char* corpus = std::getenv("ZARVOL_CORPUS");
  std::string folder = argc > 1 && argv[1][0] ? argv[1] : std::string(corpus ? corpus : "../shared/corpus") + "/jbig2";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".jb2e") == 0) names.push_back(name.substr(0, name.size() - 5));
    }
    closedir(dir);
  }
  if (names.empty()) {
    std::fprintf(stderr, "no .jb2e streams in %s\n", folder.c_str());
    return 1;
  }
  struct Stream {
    std::string base;
    std::vector<uint8_t> data, globals;
  };
  // Only the streams jbig2dec decodes are timed: on the others it stops early ("NYI").
  std::vector<Stream> streams;
  size_t refused = 0;
  for (const std::string& n : names) {
    Stream s{folder + "/" + n, ReadFile(folder + "/" + n + ".jb2e"), ReadFile(folder + "/" + n + ".jb2g")};
    std::string globals = s.globals.empty() ? "" : "'" + s.base + ".jb2g' ";
    if (std::system(("jbig2dec -q -e -t pbm -o /tmp/bench_jbig2_decode_ref.pbm " + globals + "'" + s.base +
                     ".jb2e' 2>&1 | grep -q 'FATAL ERROR'").c_str()) == 0) {
      ++refused;
      continue;
    }
    streams.push_back(s);
  }
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 1;
  auto start = Clock::now();
  long pixels = 0;
  for (int r = 0; r < rounds; ++r)
    for (const Stream& s : streams) {
      VekImage* page = nullptr;
      int32_t skipped = 0;
      jb2DecodeEmbeddedPage(state, s.globals.empty() ? nullptr : s.globals.data(), int32_t(s.globals.size()),
                            s.data.data(), int32_t(s.data.size()), &page, &skipped);
      if (page) pixels += long(page->header.width) * page->header.height;
      VekImage_free(page);
    }
  double ours = Seconds(start);
  Vek_FreeVekState(&state);
  // A one-pixel page: what a process costs before it decodes anything.
  const std::string empty = "/tmp/bench_jbig2_decode_empty";
  {
    const uint8_t page[] = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 49, 0, 1, 0, 0, 0, 0};
    FILE* out = std::fopen((empty + ".jb2e").c_str(), "wb");
    if (!out || std::fwrite(page, 1, sizeof page, out) != sizeof page) return 1;
    std::fclose(out);
  }
  const Stream startOnly{empty, {}, {}};
  // For each stream the best of `rounds` runs, summed: a busy machine's slow slices drop out.
  auto runAll = [&](const std::string& program, bool driver, bool startOnlyRuns) {
    double total = 0;
    for (const Stream& listed : streams) {
      const Stream& s = startOnlyRuns ? startOnly : listed;
      std::string globals = s.globals.empty() ? "" : "'" + s.base + ".jb2g' ";
      std::string command = driver ? program + " decode " + (globals.empty() ? "" : "--globals " + globals) + "'" +
                                         s.base + ".jb2e' /tmp/bench_jbig2_decode_ours.pbm >/dev/null 2>&1"
                                   : program + " -q -e -t pbm -o /tmp/bench_jbig2_decode_ref.pbm " + globals + "'" +
                                         s.base + ".jb2e' >/dev/null 2>&1";
      total += benchtiming::BestSeconds(rounds, [&] {
        if (std::system(command.c_str()) == -1) std::exit(1);
      });
    }
    return total;
  };
  double peer = runAll("jbig2dec", false, false);
  std::string driverPath = std::string(argv[0]);
  driverPath = driverPath.substr(0, driverPath.rfind('/') + 1) + "../bin/jbig2-driver";
  double oursProcess = runAll("'" + driverPath + "'", true, false);
  double peerStart = runAll("jbig2dec", false, true);
  double oursStart = runAll("'" + driverPath + "'", true, true);
  std::printf("%zu streams x %d rounds (%zu more that jbig2dec cannot decode left out), %.1f Mpixel decoded\n",
              streams.size(), rounds, refused, double(pixels) / 1e6);
  std::printf("in process: ours %.3f s\n", ours);
  std::printf("one process per stream, best of the rounds: ours %.3f s, jbig2dec %.3f s, ratio ours/jbig2dec %.2f\n",
              oursProcess, peer,
              peer > 0 ? oursProcess / peer : 0.0);
  std::printf("in-process ours (all rounds) against jbig2dec processes (all rounds): ratio %.3f\n",
              peer > 0 ? ours / (peer * rounds) : 0.0);
  // Each program's own start (a one-pixel page, as many times) taken out of its figure.
  const double oursNet = oursProcess - oursStart, peerNet = peer - peerStart;
  std::printf("net of process start (ours %.3f s, jbig2dec %.3f s): ours %.3f s, jbig2dec %.3f s, ratio %.2f\n",
              oursStart, peerStart, oursNet, peerNet, peerNet > 0 ? oursNet / peerNet : 0.0);
  std::remove((empty + ".jb2e").c_str());
  std::remove("/tmp/bench_jbig2_decode_ours.pbm");
  std::remove("/tmp/bench_jbig2_decode_ref.pbm");
  return 0;
}
