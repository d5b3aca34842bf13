// libFuzzer target: DCTDecode on arbitrary bytes, header and rows, under a 64 MB image budget.
// At most 16 MB of rows are read, as an image's size would bound the reader.
#include <cstdint>
#include <vector>

#include "image/dct_filter.h"
#include "image/image_limits.h"
#include "zarvol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetImageMemoryBudget(int64_t(64) << 20);
  std::vector<uint8_t> bytes(data, data + size);
  DCTDecode* decoder = NewDCTDecode(new MEMSTREAM(bytes.data(), int64_t(bytes.size())));
  try {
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
