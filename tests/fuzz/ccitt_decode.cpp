// libFuzzer target: CCITTFaxDecode on arbitrary bytes, the parameters taken from the first bytes.
// Rows stops the output as an image's /Height would.
#include <cstdint>
#include <vector>

#include "engine/filter_ccitt.h"
#include "zarvol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  CCITTFaxParams params;
  params.k = int(data[0] % 5) - 1;
  params.columns = 1 + ((data[1] << 8 | data[2]) % 4000);
  params.endOfLine = data[3] & 1;
  params.encodedByteAlign = (data[3] >> 1) & 1;
  params.blackIs1 = (data[3] >> 2) & 1;
  params.damagedRowsBeforeError = (data[3] >> 3) & 1 ? 1000 : 0;
  params.rows = 1 + (data[3] >> 4) * 64;
  std::vector<uint8_t> coded(data + 4, data + size);
  try {
    CCITTFaxDecode decoder(new MEMSTREAM(coded.data(), int64_t(coded.size())), params);
    uint8_t chunk[4096];
    while (decoder.Read(chunk, sizeof chunk) == int64_t(sizeof chunk)) {
    }
    decoder.Close();
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
