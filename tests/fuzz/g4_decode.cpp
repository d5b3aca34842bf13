// libFuzzer target: the G4 decoder on arbitrary bytes, with the image size taken from the input.
#include <cstdint>
#include <vector>

#include "err/vek_state.h"
#include "g4/g4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t width = 1 + ((data[0] << 8 | data[1]) % 3000);
  uint32_t height = 1 + ((data[2] << 8 | data[3]) % 300);
  uint32_t wordsPerRow = (width + 31) / 32;
  std::vector<uint32_t> rows(size_t(wordsPerRow) * height);
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 0;
  uint32_t consumed = 0;
  g4Decode(rows.data(), width, height, wordsPerRow, 0, width - 1, height - 1, data + 4, uint32_t(size - 4), 1,
           &consumed, state);
  Vek_FreeVekState(&state);
  return 0;
}
