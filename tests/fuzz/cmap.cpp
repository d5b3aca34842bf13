// libFuzzer target: arbitrary bytes parsed as a CMap program (text or either binary form), then
// written back as CID and bf bodies over every code. Every name a usecmap or a binary header asks
// for is answered with the input itself, so chains that name themselves are exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"

namespace {
std::string g_path;
const char* AnswerWithInput(const char*) { return g_path.c_str(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) g_path = "/tmp/zarvol_fuzz_cmap_" + std::to_string(static_cast<long>(getpid()));
  if (FILE* file = fopen(g_path.c_str(), "wb")) {
    if (size) fwrite(data, 1, size, file);
    fclose(file);
  }
  g_hooks.findCMapFile = AnswerWithInput;
  PDFDOC doc;
  try {
    CMAPOWNER owner;
    owner.cmap = ParseCMapData(&doc, &FontState(&doc).encodingCMaps, data, size, 1);
    if (owner.cmap) {
      owner.cmap->usedCodes = new GROWARRAY<uint8_t>;
      for (int i = 0; i < kCidSetBytes; ++i) owner.cmap->usedCodes->At(i) = 0xFF;
      PDFOSTREAM cid, bf;
      owner.cmap->WriteCidBody(&cid);
      owner.cmap->WriteBfBody(nullptr, &bf);
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
