// Nearest stepping and the linear and bicubic weight tables.
#include "image/resampler.h"

#include <algorithm>
#include <cmath>

#include "engine/api_return_codes.h"

namespace {

// Maps output samples back to source samples, by picking the nearest one or by weighing a window
// around it. Build gives each output index a first source index, a length and an offset into one
// shared weight array; ResampleRow and ResampleColumns only read that table, so it must be built
// first. NEARESTSTEP yields the indexes of NearestSourceIndex by carrying an error term instead of
// dividing.
double KernelRadius(int method) { return method == RESAMPLE_BICUBIC ? 2.0 : 1.0; }

// t is a distance, so not below 0. Bicubic weights are negative between 1 and 2 (t = 1.5 gives
// -0.0625), so a weighted sum can leave 0..255 and needs ClampSample.
double Kernel(int method, double t) {
  if (method != RESAMPLE_BICUBIC) return t < 1 ? 1 - t : 0;
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) {
    double u = t - 1;
    return ((-0.5 * u + 1) * u - 0.5) * u;
  }
  return 0;
}

}  // namespace

int64_t NearestSourceIndex(int64_t x, int64_t n, int64_t m) { return (2 * x + 1) * n / (2 * m); }

// error stays in [-2m, 0), so one carry per step is enough. For n = 10 and m = 4 this starts at
// index 1 with error -6, and Next gives 3, 6 and 8.
void NEARESTSTEP::Start(int64_t n, int64_t m) {
  twiceOutput = 2 * m;
  index = n / twiceOutput;
  error = n % twiceOutput - twiceOutput;
  step = (2 * n) / twiceOutput;
  remainder = (2 * n) % twiceOutput;
}

int64_t RESAMPLEWEIGHTS::BytesNeeded(int method, int64_t n, int64_t m) {
  double scale = std::max(double(n) / double(m), 1.0);
  // A window spans at most 2 r scale + 1 indexes.
  int64_t taps = int64_t(2 * KernelRadius(method) * scale) + 2;
  return m * (int64_t(sizeof(int64_t)) * 2 + int64_t(sizeof(int32_t)) + taps * int64_t(sizeof(double)));
}

int64_t RESAMPLEWEIGHTS::Build(int method, int64_t n, int64_t m, int64_t budget) {
  if (n < 1 || m < 1) ThrowRangeCheck();
  int64_t bytes = BytesNeeded(method, n, m);
  if (bytes > budget) ThrowLimitCheck();
  sourceSize = n;
  outputSize = m;
  first.assign(size_t(m), 0);
  taps.assign(size_t(m), 0);
  offset.assign(size_t(m), 0);
  weights.clear();
  const double s = double(n) / double(m);
  // Enlarging keeps the kernel's own width, so no window is empty.
  const double width = std::max(s, 1.0);
  const double radius = KernelRadius(method) * width;
  for (int64_t x = 0; x < m; ++x) {
    const double centre = double(x) * s + (s - 1) / 2;
    int64_t lo = int64_t(std::ceil(centre - radius));
    int64_t hi = int64_t(std::floor(centre + radius));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, n - 1);
    offset[size_t(x)] = int64_t(weights.size());
    double sum = 0;
    // Linear with n = 4 and m = 2: output 0 has centre 0.5 and window 0..2, and its weights 0.75,
    // 0.75, 0.25 are later divided by their sum, 1.75.
    for (int64_t i = lo; i <= hi; ++i) {
      double w = Kernel(method, std::fabs((double(i) - centre) / width));
      weights.push_back(w);
      sum += w;
    }
    if (!(std::fabs(sum) > 1e-12)) {
      // No weight left inside the source: the nearest sample.
      weights.resize(size_t(offset[size_t(x)]));
      lo = hi = std::min<int64_t>(std::max<int64_t>(int64_t(std::floor(centre + 0.5)), 0), n - 1);
      weights.push_back(1);
      sum = 1;
    }
    // A window cut at the edge of the source no longer has its full weight; dividing by the sum
    // keeps a flat area flat there.
    for (size_t i = size_t(offset[size_t(x)]); i < weights.size(); ++i) weights[i] /= sum;
    first[size_t(x)] = lo;
    taps[size_t(x)] = int32_t(hi - lo + 1);
  }
  return bytes;
}

void ResampleRow(const RESAMPLEWEIGHTS& table, const uint8_t* source, int channels, uint8_t* output) {
  for (int64_t x = 0; x < table.outputSize; ++x) {
    // Four sums, so channels must not exceed 4.
    double sum[4] = {0, 0, 0, 0};
    const double* w = table.weights.data() + table.offset[size_t(x)];
    const uint8_t* pixel = source + table.first[size_t(x)] * channels;
    const int32_t taps = table.taps[size_t(x)];
    for (int32_t i = 0; i < taps; ++i, pixel += channels) {
      for (int c = 0; c < channels; ++c) sum[c] += pixel[c] * w[i];
    }
    for (int c = 0; c < channels; ++c) *output++ = ClampSample(sum[c]);
  }
}

void ResampleColumns(const RESAMPLEWEIGHTS& table, int64_t k, const uint8_t* const* rows, int64_t rowBytes,
                     double* accumulator, uint8_t* output) {
  const double* w = table.weights.data() + table.offset[size_t(k)];
  const int32_t taps = table.taps[size_t(k)];
  std::fill(accumulator, accumulator + rowBytes, 0.0);
  for (int32_t i = 0; i < taps; ++i) {
    const uint8_t* row = rows[i];
    const double weight = w[i];
    for (int64_t p = 0; p < rowBytes; ++p) accumulator[p] += row[p] * weight;
  }
  for (int64_t p = 0; p < rowBytes; ++p) output[p] = ClampSample(accumulator[p]);
}
