// Split into parts of 100 pages (and of one page): SplitPDFA against `qpdf --split-pages=N` on the
// 2,000-page file, in one run. Our parts are linearized; qpdf's are not.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "zarvol.h"

using benchtiming::Clock;
using benchtiming::Seconds;

// Times the same split by the library and by qpdf for each part size, keeping the best of three
// rounds. Both sides write into their own folder under one work folder, which is rebuilt at the
// start. The first failed library split ends the program with status 1, before that job's row is
// printed.
int main() {
  const std::string work = "/tmp/zarvol-bench-split";
  std::system(("rm -rf " + work + " && mkdir -p " + work + "/ours " + work + "/theirs").c_str());
  // Has to come after the rm -rf above, which would delete an input made in this folder.
  const std::string pages = benchtiming::MakePages2000(work);
  struct Job {
    const char* name;
    int pages;  // per part
  };
  const Job jobs[] = {{"pages2000.pdf into 100-page parts", 100}, {"pages2000.pdf into 1-page parts", 1}};
  const int rounds = 3;
  std::printf("%-34s %10s %10s %8s\n", "job", "zarvol s", "qpdf s", "ratio");
  for (const Job& job : jobs) {
    double best = 1e9, peer = 1e9;
    for (int round = 0; round < rounds; ++round) {
      // Emptied before the clock starts, so deleting up to 2,000 one-page parts is not timed. The
      // globs stay unquoted for the shell to expand.
      std::system(("rm -f " + work + "/ours/* " + work + "/theirs/*").c_str());
      auto start = Clock::now();
      const int result = SplitPDFA(pages.c_str(), (work + "/ours/part").c_str(), "", 0, job.pages);
      const double elapsed = Seconds(start);
      if (result != 0) {
        std::fprintf(stderr, "SplitPDFA gave %d\n", result);
        return 1;
      }
      if (elapsed < best) best = elapsed;
      start = Clock::now();
      std::system(("qpdf --split-pages=" + std::to_string(job.pages) + " " + benchtiming::ShellQuote(pages) + " " +
                   benchtiming::ShellQuote(work + "/theirs/part.pdf") + " >/dev/null 2>&1")
                      .c_str());
      const double peerElapsed = Seconds(start);
      if (peerElapsed < peer) peer = peerElapsed;
    }
    std::printf("%-34s %10.4f %10.4f %8.2f  (our parts are linearized, qpdf's are not)\n", job.name, best, peer,
                best / peer);
  }
  return 0;
}
