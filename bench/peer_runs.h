// Peer runs of the benchmarks: a program run with its output thrown away, timed with its peak
// memory, and the large inputs built from the corpus with qpdf.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace peerruns {

// Best time and largest peak memory of the runs of one program on one input.
struct RUN {
  double seconds = 1e9;
  long peakKb = 0;
  bool ok = true;
};

// Runs child() in a child process, whose return value is its exit status, and keeps the best
// time and the largest peak memory; a run that ends by a signal, with 127 (nothing to run) or
// with a status outside `accepted` (any other when empty) is failed.
template <class Child>
void MeasureChild(RUN& run, Child child, std::initializer_list<int> accepted) {
  auto start = benchtiming::Clock::now();
  const pid_t id = fork();
  if (id == 0) _exit(child());
  int status = 0;
  struct rusage usage {};
  if (id < 0 || wait4(id, &status, 0, &usage) != id) {
    run.ok = false;
    return;
  }
  const double elapsed = benchtiming::Seconds(start);
  bool fine = WIFEXITED(status) && WEXITSTATUS(status) != 127;
  if (fine && accepted.size() > 0) {
    fine = false;
    for (int code : accepted) fine = fine || WEXITSTATUS(status) == code;
  }
  if (!fine) run.ok = false;
  if (elapsed < run.seconds) run.seconds = elapsed;
  if (usage.ru_maxrss > run.peakKb) run.peakKb = usage.ru_maxrss;
}

// Runs the program (arguments[0], found on PATH) with standard output and error thrown away.
inline void Measure(RUN& run, const std::vector<std::string>& arguments, std::initializer_list<int> accepted = {0}) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  MeasureChild(
      run,
      [&argv] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        return 127;
      },
      accepted);
}

// The command-line program built beside this benchmark (bench/ and bin/ share the build folder).
inline std::string BuiltProgram(const char* name) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return name;
  std::string path(self, static_cast<size_t>(length));
  path.erase(path.rfind('/'));
  path.erase(path.rfind('/') + 1);
  return path + "bin/" + name;
}

// qpdf --empty --pages of the listed files (pages, path), in turn until about wantedPages.
inline bool JoinPages(const std::vector<std::pair<int, std::string>>& files, const std::string& path, int wantedPages) {
  int total = 0;
  for (const auto& file : files) total += file.first;
  if (total == 0) return false;
  std::string command = "qpdf --empty --pages";
  for (int pages = 0; pages < wantedPages;) {
    for (const auto& file : files) {
      if (pages >= wantedPages) break;
      command += " " + benchtiming::ShellQuote(file.second);
      pages += file.first;
    }
  }
  command += " -- " + benchtiming::ShellQuote(path) + " >/dev/null 2>&1";
  const int result = std::system(command.c_str());
  return WIFEXITED(result) && (WEXITSTATUS(result) == 0 || WEXITSTATUS(result) == 3);
}

// Every unencrypted PDF file of the folder that qpdf checks clean, under maxBytes, with
// 1 to maxPages pages and, when minTextPerPage is set, at least that many bytes of pdftotext
// text a page: (pages, path).
inline std::vector<std::pair<int, std::string>> CleanFiles(const std::string& folder, long maxBytes, int maxPages,
                                                           int minTextPerPage) {
  const std::string list = "/tmp/zarvol-bench-clean-files." + std::to_string(getpid());
  std::string scan = "for f in " + benchtiming::ShellQuote(folder) +
                     "/*.pdf; do s=$(stat -c %s \"$f\"); [ \"$s\" -lt " + std::to_string(maxBytes) +
                     " ] || continue; qpdf --is-encrypted \"$f\" >/dev/null 2>&1; [ $? -eq 2 ] || continue; "
                     "n=$(qpdf --show-npages \"$f\" 2>/dev/null) && [ \"$n\" -gt 0 ] 2>/dev/null && [ \"$n\" -le " +
                     std::to_string(maxPages) + " ] && qpdf --check \"$f\" >/dev/null 2>&1 || continue; ";
  if (minTextPerPage > 0)
    scan += "c=$(timeout 10 pdftotext -q \"$f\" - 2>/dev/null | wc -c); [ $((c / n)) -ge " +
            std::to_string(minTextPerPage) + " ] || continue; ";
  scan += "echo \"$n $f\"; done > " + benchtiming::ShellQuote(list) + " 2>/dev/null";
  std::system(scan.c_str());
  std::vector<std::pair<int, std::string>> files;
  FILE* in = std::fopen(list.c_str(), "r");
  if (!in) return files;
  char line[4096];
  while (std::fgets(line, sizeof line, in)) {
    char* space = nullptr;
    const long pages = std::strtol(line, &space, 10);
    if (!space || *space != ' ') continue;
    std::string name = space + 1;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    files.emplace_back(static_cast<int>(pages), name);
  }
  std::fclose(in);
  std::remove(list.c_str());
  return files;
}

// The file of about 5,000 pages the save benchmarks share: the small clean files of the qpdf
// collection, repeated.
inline bool MakePagesFile(const std::string& qpdfCorpus, const std::string& path, int wantedPages) {
  return JoinPages(CleanFiles(qpdfCorpus, 60000, INT_MAX, 0), path, wantedPages);
}

// One row of a two-column table: the input's name, both times, ours over the peer's and both
// peaks in MB; a failed run is said on standard error and makes the result false.
inline bool PrintRow(const std::string& input, const RUN& ours, const RUN& peer) {
  if (!ours.ok || !peer.ok)
    std::fprintf(stderr, "%s: a run failed (zarvol %d, peer %d)\n", input.c_str(), ours.ok, peer.ok);
  std::printf("%-20s %9.3f %9.3f %8.2f %9.1f %9.1f\n", input.substr(input.rfind('/') + 1).c_str(), ours.seconds,
              peer.seconds, ours.seconds / peer.seconds, ours.peakKb / 1024.0, peer.peakKb / 1024.0);
  return ours.ok && peer.ok;
}

// The inputs of the check and PDF/A save benchmarks, made in work once: the text-heavy pdf.js
// files (1,500 bytes of text a page or more) repeated to about 1,700 pages, tracemonkey.pdf fifty
// times (700 pages) and the 5,000-page file of the qpdf collection. Empty when one cannot be made.
inline std::vector<std::string> TextInputs(const std::string& corpus, const std::string& work) {
  std::system(("mkdir -p " + benchtiming::ShellQuote(work)).c_str());
  const std::string text = work + "/pdfjs-text1700.pdf";
  const std::string tracemonkey = work + "/tracemonkey50.pdf";
  const std::string pages = work + "/pages5000.pdf";
  auto exists = [](const std::string& path) { return access(path.c_str(), R_OK) == 0; };
  if (!exists(text) && !JoinPages(CleanFiles(corpus + "/pdfjs", 1000000, 40, 1500), text, 1700)) return {};
  if (!exists(tracemonkey) && !JoinPages(std::vector<std::pair<int, std::string>>(50, {14, corpus + "/pdfjs/tracemonkey.pdf"}),
                                         tracemonkey, 700))
    return {};
  if (!exists(pages) && !MakePagesFile(corpus + "/qpdf", pages, 5000)) return {};
  return {text, tracemonkey, pages};
}

}  // namespace peerruns
