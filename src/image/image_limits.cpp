// The image codecs' memory budget.
#include "image/image_limits.h"

namespace {
// Holds one shared budget; the setter turns non-positive or oversized requests into the full
// kImageMemoryBudget.
int64_t g_imageMemoryBudget = kImageMemoryBudget;
}

int64_t ImageMemoryBudget() { return g_imageMemoryBudget; }

void SetImageMemoryBudget(int64_t bytes) {
  if (bytes <= 0 || bytes > kImageMemoryBudget) bytes = kImageMemoryBudget;
  g_imageMemoryBudget = bytes;
}
