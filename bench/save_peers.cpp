// Plain save: SaveZarvol against `mutool clean -gg` and `qpdf IN OUT` on a ~5,000-page file made
// from the corpus and on one ten times larger, in one run: best time of each and peak memory.
// SaveZarvol runs twice: for a host without callbacks, and for one that takes log lines and
// findings (its save walks every page's content for their diagnostics).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "peer_runs.h"
#include "zarvol.h"

using peerruns::RUN;

namespace {

int TakeLine(const char*) { return 0; }
int TakeFinding(const REPORTREC*) { return 0; }

// Runs one child (ours in-process after fork, or a peer by exec) and notes its time and peak memory.
// qpdf's exit code 3 means warnings; the file is still written.
void Measure(RUN& run, const std::string& input, const std::string& output, const char* peer,
             const HOSTCALLBACKS* callbacks = nullptr) {
  auto child = [&] {
    if (!peer) return SaveZarvol(callbacks, input.c_str(), output.c_str(), "", 0, nullptr) == 0 ? 0 : 1;
    const std::string command = std::string(peer) + " " + benchtiming::ShellQuote(input) + " " + benchtiming::ShellQuote(output) + " >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  };
  if (peer)
    peerruns::MeasureChild(run, child, {0, 3});
  else
    peerruns::MeasureChild(run, child, {0});
}

}  // namespace

int main() {
  const char* corpusEnv = std::getenv("ZARVOL_CORPUS");
  const std::string corpus = std::string(corpusEnv ? corpusEnv : "/work/shared/corpus") + "/qpdf";
  const std::string work = "/tmp/zarvol-bench-save-peers";
  std::system(("mkdir -p " + work).c_str());
  const std::string small = work + "/pages5000.pdf";
  const std::string large = work + "/pages50000.pdf";
  if (!peerruns::MakePagesFile(corpus, small, 5000)) {
    std::fprintf(stderr, "qpdf could not build the 5,000-page file\n");
    return 1;
  }
  std::string tenTimes = "qpdf --empty --pages";
  for (int i = 0; i < 10; ++i) tenTimes += " " + benchtiming::ShellQuote(small);
  tenTimes += " -- " + benchtiming::ShellQuote(large) + " >/dev/null 2>&1";
  std::system(tenTimes.c_str());
  std::printf("%-16s %9s %9s %9s %9s %8s %8s %8s %8s %8s %8s\n", "file", "zarvol s", "+log s", "mutool s",
              "qpdf s", "/mutool", "+log/mut", "/qpdf", "zarv MB", "mutl MB", "qpdf MB");
  HOSTCALLBACKS listening = {};
  listening.log = TakeLine;
  listening.lineSink = TakeLine;
  listening.report = TakeFinding;
  int status = 0;
  for (const std::string& input : {small, large}) {
    RUN ours, logged, mutool, qpdf;
    for (int round = 0; round < 3; ++round) {
      Measure(ours, input, work + "/ours.pdf", nullptr);
      Measure(logged, input, work + "/logged.pdf", nullptr, &listening);
      Measure(mutool, input, work + "/mutool.pdf", "mutool clean -gg");
      Measure(qpdf, input, work + "/qpdf.pdf", "qpdf");
    }
    if (!ours.ok || !logged.ok || !mutool.ok || !qpdf.ok) {
      std::fprintf(stderr, "%s: a save failed (zarvol %d, with log %d, mutool %d, qpdf %d)\n", input.c_str(), ours.ok,
                   logged.ok, mutool.ok, qpdf.ok);
      status = 1;
    }
    const size_t slash = input.rfind('/');
    std::printf("%-16s %9.4f %9.4f %9.4f %9.4f %8.2f %8.2f %8.2f %8.1f %8.1f %8.1f\n", input.substr(slash + 1).c_str(),
                ours.seconds, logged.seconds, mutool.seconds, qpdf.seconds, ours.seconds / mutool.seconds,
                logged.seconds / mutool.seconds, ours.seconds / qpdf.seconds, ours.peakKb / 1024.0,
                mutool.peakKb / 1024.0, qpdf.peakKb / 1024.0);
  }
  return status;
}
