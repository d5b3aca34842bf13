// libFuzzer target: JPXDecode on arbitrary bytes (JP2 boxes or a raw codestream) under a 64 MB
// image budget; the first byte chooses whether palette indices are kept. At most 16 MB of rows
// are read.
#include <cstdint>
#include <vector>

#include "image/image_limits.h"
#include "image/jpx_filter.h"
#include "zarvol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetImageMemoryBudget(int64_t(64) << 20);
  std::vector<uint8_t> bytes(data + 1, data + size);
  JPXDecode* decoder = nullptr;
  try {
    decoder = NewJPXDecode(new MEMSTREAM(bytes.data(), int64_t(bytes.size())));
    if (data[0] & 1) decoder->KeepPaletteIndices();
    IMAGEINFO info;
    decoder->GetImageInfo(info);
    uint8_t chunk[65536];
    int64_t total = 0;
    while (total < (int64_t(16) << 20) && decoder->Read(chunk, sizeof chunk) == int64_t(sizeof chunk)) total += int64_t(sizeof chunk);
    decoder->Close();
  } catch (ZARVOL_RETURN_CODE) {
  }
  delete decoder;
  return 0;
}
