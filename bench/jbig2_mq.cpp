// MQ coder throughput: seeded decisions over 1,024 contexts (a generic-region-like mix of skewed and
// even contexts), encoded into memory and decoded back, in decisions per second. No installed tool
// exposes a bare MQ coder, and jbig2dec only decodes whole JBIG2 streams, which this library cannot
// write yet, so there is no peer figure here. Usage: bench_jbig2_mq [decisions]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "jbig2/mq_coder.h"

using benchtiming::Clock;
using benchtiming::Seconds;

namespace {

bool Append(uint8_t byte, void* data) {
  static_cast<std::vector<uint8_t>*>(data)->push_back(byte);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 50000000;
  std::mt19937 rng(12345);
  std::vector<uint16_t> contexts(static_cast<size_t>(count));
  std::vector<uint8_t> decisions(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    uint16_t cx = uint16_t(rng() % 1024);
    contexts[size_t(i)] = cx;
    // Most contexts are strongly skewed, as in text images; one in eight is even.
    int percent = cx % 8 == 0 ? 50 : (cx % 2 ? 3 : 97);
    decisions[size_t(i)] = uint8_t(int(rng() % 100) < percent);
  }

  std::vector<uint8_t> coded;
  coded.reserve(size_t(count / 4));
  std::vector<uint8_t> state(1024, 0);
  MqEncoder encoder;
  auto start = Clock::now();
  mqeInit(&encoder, Append, &coded, nullptr);
  for (long i = 0; i < count; ++i) mqeEncode(&encoder, &state[contexts[size_t(i)]], decisions[size_t(i)]);
  mqeFlush(&encoder);
  double encodeSeconds = Seconds(start);

  std::fill(state.begin(), state.end(), 0);
  MqDecoder decoder;
  long mismatches = 0;
  start = Clock::now();
  mqdInit(&decoder, coded.data(), int32_t(coded.size()), nullptr, nullptr, nullptr);
  for (long i = 0; i < count; ++i) mismatches += mqdDecode(&decoder, &state[contexts[size_t(i)]]) != decisions[size_t(i)];
  double decodeSeconds = Seconds(start);

  std::printf("decisions: %ld, coded bytes: %zu (%.3f bits per decision)\n", count, coded.size(),
              8.0 * double(coded.size()) / double(count));
  std::printf("MQ encode: %.1f M decisions/s\n", double(count) / encodeSeconds / 1e6);
  std::printf("MQ decode: %.1f M decisions/s\n", double(count) / decodeSeconds / 1e6);
  std::printf("peer: none (no installed tool codes bare MQ decisions)\n");
  if (mismatches) {
    std::printf("round trip FAILED: %ld decisions differ\n", mismatches);
    return 1;
  }
  return 0;
}
