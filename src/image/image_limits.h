// Bounds of the image code against hostile or oversized input, in one place.
#pragma once

#include <cstdint>

// Memory one image may use in its decoder, encoder or row pipeline: 1 GiB (as the JBIG2
// library's budget) unless the host sets less.
constexpr int64_t kImageMemoryBudget = int64_t{1} << 30;
// A progressive JPEG with more scans than this is refused: each scan re-runs the whole image.
constexpr int kMaxJpegScans = 500;
// JPEG 2000 codestreams with more tiles than this are refused before OpenJPEG allocates them.
constexpr int64_t kMaxJpxTiles = 65535;
// The JPEG 2000 decoder's memory model, checked against the budget before decoding: what
// OpenJPEG keeps per tile besides the samples, and per decoded sample (its planes and ours).
constexpr int64_t kJpxTileOverhead = 16384;
constexpr int64_t kJpxBytesPerDecodedSample = 12;
// A JP2 header box larger than this is skipped unread.
constexpr int64_t kMaxJpxHeaderBox = int64_t{1} << 20;
// Samples kept to measure a lossy coding against; larger images are coded unmeasured.
constexpr int64_t kMaxLossyCheckBytes = int64_t{256} << 20;
// Images with more samples (W x H x C) than this are not recompressed.
constexpr int64_t kMaxRecompressSamples = int64_t{1} << 30;
// Channels the resamplers accumulate (gray, RGB, CMYK).
constexpr int kMaxResampleChannels = 4;
// Components a pipeline accepts (DeviceN's limit).
constexpr int kMaxImageComponents = 32;

// The budget in force; a host may lower it (never above kImageMemoryBudget). Changed only by
// SetImageMemoryBudget, on the caller's thread between images.
int64_t ImageMemoryBudget();
void SetImageMemoryBudget(int64_t bytes);
// Stitching functions (Type 3) nest at most this deep when they are converted.
constexpr int kMaxFunctionNesting = 8;
// A PostScript calculator function longer than this is not converted.
constexpr int64_t kMaxCalculatorBytes = int64_t{1} << 20;
// An inline image whose converted samples (W x H x components) would exceed this is left as it is.
constexpr int64_t kMaxInlineImageBytes = int64_t{16} << 20;

// Largest string, glyph-count and image number the host's page-structure array may give; a pair
// or image number above it is ignored, so both readings of the array still count alike.
constexpr int32_t kMaxHostStructureValue = 9999999;

// Tokens the content re-tagger holds waiting for their operator; beyond it they are copied as
// they are (an operator then finds no operands and is copied unchanged too).
constexpr int kMaxTaggerWaitingTokens = 1 << 20;
// Fonts the re-tagger keeps across q; deeper q nesting shares the font of the deepest kept.
constexpr int kMaxTaggerSavedFonts = 4096;
