// Bounds of the image code on hostile sizes, in one place.
#pragma once

#include <cstdint>

// Bytes one image's row pipeline may hold at once (rows, stage buffers, resampling windows and
// weight tables), as the JBIG2 library's budget; a host may set less per pipeline.
constexpr int64_t kImageMemoryBudget = int64_t(1) << 30;
// Channels the resamplers accumulate (gray, RGB, CMYK).
constexpr int kMaxResampleChannels = 4;
// Components a pipeline accepts (DeviceN's limit).
constexpr int kMaxImageComponents = 32;
