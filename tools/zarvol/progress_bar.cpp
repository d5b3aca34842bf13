/*
 * Draws a one-line bar by overwriting it after a carriage return, and remembers in g_lineOpen
 * whether that line still lacks its newline. DrawProgress sets the flag, and both closing
 * functions act only while it is set, so a second call writes nothing.
 */
#include "progress_bar.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWidth = 40;

volatile sig_atomic_t g_lineOpen = 0;
int g_shownTotal = -1;
int g_shownPercent = -1;

}  // namespace

void DrawProgress(int current, int total) {
  if (total <= 0 || !isatty(STDERR_FILENO)) return;
  const int done = std::max(0, std::min(current, total));
  const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
  // With a total of 1000, counts 10 to 19 all show 1%, so only the first draws.
  if (g_lineOpen && total == g_shownTotal && percent == g_shownPercent && done < total) return;
  const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total);
  char bar[kWidth + 1];
  std::fill(bar, bar + filled, '#');
  std::fill(bar + filled, bar + kWidth, ' ');
  bar[kWidth] = 0;
  std::fprintf(stderr, "\r[%s] %3d%% %d/%d", bar, percent, done, total);
  g_shownTotal = total;
  g_shownPercent = percent;
  g_lineOpen = done < total;
  if (!g_lineOpen) {
    std::fputc('\n', stderr);
    g_shownTotal = g_shownPercent = -1;
  }
  std::fflush(stderr);
}

void EndProgressLine() {
  if (!g_lineOpen) return;
  g_lineOpen = 0;
  g_shownTotal = g_shownPercent = -1;
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Calls write because stdio is not async-signal-safe. The shown values may stay stale, as
// DrawProgress compares them only while the flag is set.
void EndProgressLineInSignal() {
  if (!g_lineOpen) return;
  g_lineOpen = 0;
  ssize_t ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}
