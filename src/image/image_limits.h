// Bounds of the image codecs against hostile or oversized input, in one place.
#pragma once

#include <cstdint>

// Memory one image's decoder or encoder may use: 1 GiB unless the host sets less.
constexpr int64_t kImageMemoryBudget = int64_t{1} << 30;
// A progressive JPEG with more scans than this is refused: each scan re-runs the whole image.
constexpr int kMaxJpegScans = 500;
// JPEG 2000 codestreams with more tiles than this are refused before OpenJPEG allocates them.
constexpr int64_t kMaxJpxTiles = 65535;

// The budget in force; a host may lower it (never above kImageMemoryBudget). Changed only by
// SetImageMemoryBudget, on the caller's thread between images.
int64_t ImageMemoryBudget();
void SetImageMemoryBudget(int64_t bytes);
