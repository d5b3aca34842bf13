// libFuzzer target: an embedded JBIG2 page, with an optional globals stream split off the input's
// front (first byte odd: the next two bytes give its length), decoded under a 256 MB budget.
#include <cstdint>

#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jbig2/jb2_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x7FFFFFFF) return 0;
  const uint8_t* globals = nullptr;
  size_t globalsLength = 0;
  if (data[0] & 1) {
    globalsLength = size_t(data[1] << 8 | data[2]);
    if (globalsLength > size - 3) globalsLength = size - 3;
    globals = data + 3;
  }
  const size_t start = globals ? 3 + globalsLength : 1;
  VekState* state = nullptr;
  if (Vek_InitVekState(&state, nullptr, nullptr, nullptr, nullptr, 0, 0)) return 0;
  Vek_SetMemoryBudget(state, size_t(256) << 20);
  VekImage* page = nullptr;
  int32_t skipped = 0;
  jb2DecodeEmbeddedPage(state, globals, int32_t(globalsLength), data + start, int32_t(size - start), &page, &skipped);
  VekImage_free(page);
  Vek_FreeVekState(&state);
  return 0;
}
