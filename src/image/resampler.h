// Resampling arithmetic of the row pipeline: nearest-sample stepping and the weight tables of
// linear and bicubic (Keys, a = -0.5) resampling, one table per direction, built once per image.
#pragma once

#include <cstdint>
#include <vector>

enum RESAMPLEMETHOD {
  RESAMPLE_NONE = 0,
  RESAMPLE_SUBSAMPLE = 1,
  RESAMPLE_AVERAGE = 2,
  RESAMPLE_BICUBIC = 3,
};

// The source index of output index x for n source and m output samples:
// trunc((2x + 1) n / (2m)).
int64_t NearestSourceIndex(int64_t x, int64_t n, int64_t m);

// The same indexes one after another without a division per step.
struct NEARESTSTEP {
  int64_t index = 0;
  int64_t error = 0;
  int64_t step = 0;       // (2n) div (2m)
  int64_t remainder = 0;  // (2n) mod (2m)
  int64_t twiceOutput = 0;

  void Start(int64_t n, int64_t m);
  // Moves to the next output index.
  void Next() {
    error += remainder;
    index += step;
    if (error >= 0) {
      error -= twiceOutput;
      ++index;
    }
  }
};

// The window and weights of every output index of one direction. Output x has its centre at
// c = x s + (s - 1) / 2 with s = n / m; source i weighs K(|i - c| / max(s, 1)) for the method's
// kernel K, inside [c - r, c + r] (r = max(s, 1) for linear, twice that for bicubic) cut to the
// source; the weights of a window add up to 1.
struct RESAMPLEWEIGHTS {
  int64_t sourceSize = 0;
  int64_t outputSize = 0;
  std::vector<int64_t> first;   // first source index of each output's window
  std::vector<int32_t> taps;    // its length
  std::vector<int64_t> offset;  // its first weight
  std::vector<double> weights;

  // The tables for method RESAMPLE_AVERAGE or RESAMPLE_BICUBIC; n and m at least 1. Returns the
  // bytes they hold; LIMITCHECK when they would need more than budget.
  int64_t Build(int method, int64_t n, int64_t m, int64_t budget);
  // The bytes Build would hold, computed before anything is allocated.
  static int64_t BytesNeeded(int method, int64_t n, int64_t m);
};

// One resampled pixel value: the weighted sum rounded and clamped to 0..255.
inline uint8_t ClampSample(double sum) {
  double rounded = sum + 0.5;
  if (!(rounded > 0)) return 0;
  if (rounded >= 255) return 255;
  return static_cast<uint8_t>(rounded);
}

// Horizontal pass: source pixels of `channels` bytes (1 to 4) to table.outputSize pixels.
void ResampleRow(const RESAMPLEWEIGHTS& table, const uint8_t* source, int channels, uint8_t* output);
// Vertical pass for output row k: rows[i] is source row table.first[k] + i, each rowBytes bytes;
// accumulator holds rowBytes doubles.
void ResampleColumns(const RESAMPLEWEIGHTS& table, int64_t k, const uint8_t* const* rows, int64_t rowBytes,
                     double* accumulator, uint8_t* output);
