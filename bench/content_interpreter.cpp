// Content interpreter: operators per second over every page of the 2,000-page file, against
// `mutool trace` to /dev/null on the same file, in one run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_state.h"

using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

// Operators interpreted over all pages, or -1 when the file does not open.
int64_t InterpretAll(const std::string& path) {
  // The caller times this whole function, so opening and deleting the document count as well as
  // interpreting.
  FILTER* input = FILTER::OpenRead(path.c_str());
  if (!input) return -1;
  // Stays null if OpenFile throws, which makes the delete in the handler harmless.
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, 0xDF);
    // The work happens in the condition; the loop ends at the first page number for which the call
    // reports no page.
    for (int page = 0; InterpretPageContents(doc, page); ++page) {
    }
  } catch (ZARVOL_RETURN_CODE code) {
    std::fprintf(stderr, "%s: code %d\n", path.c_str(), static_cast<int>(code));
    // The operand stack does not belong to doc, so what an interrupted page left there is cleared
    // separately.
    OPSTACK::Clear();
    delete doc;
    return -1;
  }
  // The tally is reached through doc, so it is copied out before the delete.
  const int64_t operators = ContentState(doc).tally.operators;
  delete doc;
  return operators;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = "/tmp/zarvol-bench-content";
  const std::string pages = benchtiming::MakePages2000(work);
  std::vector<std::string> inputs = {pages};
  for (int i = 1; i < argc; ++i) inputs.push_back(argv[i]);
  const int rounds = 3;
  std::printf("%-30s %10s %12s %10s %14s %8s\n", "file", "operators", "zarvol op/s", "mutool s", "mutool op/s", "ratio");
  for (const std::string& input : inputs) {
    int64_t operators = 0;
    double best = 1e30, peer = 1e30;
    // The two programs take turns, so a slow spell of the machine is less likely to hit only one
    // of them.
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      operators = InterpretAll(input);
      const double elapsed = Seconds(start);
      // Checked before best is updated, so a quick failure cannot pass for a fast run.
      if (operators < 0) return 1;
      if (elapsed < best) best = elapsed;
      const benchtiming::CommandRun run = benchtiming::TimeCommand("mutool trace " + benchtiming::ShellQuote(input) + " >/dev/null 2>&1");
      if (!run.succeeded) {
        std::fprintf(stderr, "mutool trace failed on %s\n", input.c_str());
        return 1;
      }
      if (run.seconds < peer) peer = run.seconds;
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is printed.
    const size_t slash = input.rfind('/');
    // Both rates use our operator count, since the output of mutool is discarded; the ratio is
    // therefore purely one of times: 2.0 s against 0.5 s prints 4.00.
    std::printf("%-30s %10lld %12.0f %10.4f %14.0f %8.2f\n", input.substr(slash + 1).c_str(),
                static_cast<long long>(operators), operators / best, peer, operators / peer, peer / best);
  }
  std::printf("ratio: mutool time / zarvol time (above 1: zarvol is faster)\n");
  return 0;
}
