// Wall-clock timing for the benchmarks, of our code in-process and of the peer programs run
// through the shell.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchtiming {

using Clock = std::chrono::steady_clock;

inline double Seconds(const Clock::time_point& start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `runs` runs, to keep one slow scheduling slice from deciding the figure.
template <typename F>
double BestSeconds(int runs, F job) {
  double best = 1e30;
  for (int k = 0; k < runs; ++k) {
    auto start = Clock::now();
    job();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Runs `command` through the shell; a failure ends the benchmark.
inline void RunOrDie(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "command failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Best time of a peer command, which must succeed every run.
inline double CommandSeconds(int runs, const std::string& command) {
  return BestSeconds(runs, [&] { RunOrDie(command); });
}

// One timed run of `command`; `succeeded` when it exited with 0.
struct CommandRun {
  double seconds = 0;
  int status = -1;
  bool succeeded = false;
};

inline CommandRun TimeCommand(const std::string& command) {
  CommandRun run;
  auto start = Clock::now();
  run.status = std::system(command.c_str());
  run.seconds = Seconds(start);
  run.succeeded = run.status != -1 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
  return run;
}

// What `command` writes to its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

inline std::string ShellQuote(const std::string& text) { return "'" + text + "'"; }

// The qpdf collection of the shared corpus (ZARVOL_CORPUS, else the folder the build was
// configured with).
inline std::string QpdfCorpusDir() {
  const char* corpus = std::getenv("ZARVOL_CORPUS");
  return std::string(corpus ? corpus : ZARVOL_CORPUS_DIR) + "/qpdf/";
}

// The benchmarks' 2,000-page file, made by qpdf in `work` from one corpus page; the benchmark
// ends when qpdf cannot make it.
inline std::string MakePages2000(const std::string& work) {
  const std::string pages = work + "/pages2000.pdf";
  const std::string seed = QpdfCorpusDir() + "qpdf_qtest_qpdf_image-streams.pdf";
  std::string pageList = "1";
  for (int i = 1; i < 2000; ++i) pageList += ",1";
  const std::string command = "mkdir -p " + ShellQuote(work) + " && qpdf --empty --pages " + ShellQuote(seed) + " " + pageList;
  if (std::system((command + " -- " + ShellQuote(pages)).c_str()) != 0) {
    std::fprintf(stderr, "qpdf could not build the 2,000-page file from %s\n", seed.c_str());
    std::exit(1);
  }
  return pages;
}

}  // namespace benchtiming
