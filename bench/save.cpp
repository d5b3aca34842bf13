// Plain save: SaveZarvol against `qpdf IN OUT` and `mutool clean -gg IN OUT` on the same large
// files, in one run. The plain save runs the page pre-pass over every page.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "zarvol.h"

using benchtiming::Clock;
using benchtiming::Seconds;

// Times each input in rounds that run the library call and then the two commands, keeping the
// smallest time of each. Files named on the command line follow the built-in ones. The library
// runs inside this process, while a command's time also includes starting a shell and the program.
// A failed save is reported but leaves the exit status 0.
int main(int argc, char** argv) {
  const std::string corpus = benchtiming::QpdfCorpusDir();
  const std::string work = "/tmp/zarvol-bench-save";
  const std::string pages = benchtiming::MakePages2000(work);
  const std::string seed = corpus + "qpdf_qtest_qpdf_image-streams.pdf";
  std::vector<std::string> inputs = {pages, seed, corpus + "qpdf_qtest_qpdf_large-inline-image-ii-all.pdf",
                                     corpus + "qpdf_qtest_qpdf_pclm-out.pdf"};
  for (int i = 1; i < argc; ++i) inputs.push_back(argv[i]);
  const int rounds = 3;
  std::printf("%-50s %10s %10s %8s %10s %8s\n", "file", "zarvol s", "qpdf s", "ratio", "mutool s", "ratio");
  for (const std::string& input : inputs) {
    const std::string ours = work + "/ours.pdf";
    const std::string theirs = work + "/theirs.pdf";
    double best = 1e9, peer = 1e9, mutool = 1e9;
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      const int result = SaveZarvol(nullptr, input.c_str(), ours.c_str(), "", 0, nullptr);
      const double elapsed = Seconds(start);
      // Ends the rounds of this file only; its row is still printed, with 1e9 for a program that
      // has no time yet.
      if (result != 0) {
        std::fprintf(stderr, "%s: SaveZarvol gave %d\n", input.c_str(), result);
        break;
      }
      if (elapsed < best) best = elapsed;
      start = Clock::now();
      std::system(("qpdf " + benchtiming::ShellQuote(input) + " " + benchtiming::ShellQuote(theirs) + " >/dev/null 2>&1").c_str());
      const double peerElapsed = Seconds(start);
      if (peerElapsed < peer) peer = peerElapsed;
      start = Clock::now();
      std::system(("mutool clean -gg " + benchtiming::ShellQuote(input) + " " + benchtiming::ShellQuote(theirs) + " >/dev/null 2>&1").c_str());
      const double mutoolElapsed = Seconds(start);
      if (mutoolElapsed < mutool) mutool = mutoolElapsed;
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is printed.
    const size_t slash = input.rfind('/');
    // Ratios below 1 mean SaveZarvol was faster: 0.5 s against 2.0 s prints 0.25.
    std::printf("%-50s %10.4f %10.4f %8.2f %10.4f %8.2f\n", input.substr(slash + 1).c_str(), best, peer, best / peer,
                mutool, best / mutool);
  }
  return 0;
}
