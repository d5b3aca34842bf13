// libFuzzer target: JBIG2Decode on arbitrary bytes, with the file header it reads past. The first
// byte chooses the image size the budget follows and, when odd, a globals stream whose length the
// next two bytes give.
#include <cstdint>
#include <vector>

#include "image/jbig2_filter.h"
#include "zarvol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t at = 1, globalsLength = 0;
  if (data[0] & 1) {
    globalsLength = size_t(data[1] << 8 | data[2]);
    at = 3;
    if (globalsLength > size - at) globalsLength = size - at;
  }
  std::vector<uint8_t> globals(data + at, data + at + globalsLength), stream(data + at + globalsLength, data + size);
  const int64_t side = 16 << (data[0] >> 5);
  try {
    FILTER* globalSource = data[0] & 1 ? new MEMSTREAM(globals.data(), int64_t(globals.size())) : nullptr;
    JBIG2Decode decoder(new MEMSTREAM(stream.data(), int64_t(stream.size())), globalSource, side, side);
    uint8_t chunk[4096];
    while (decoder.Read(chunk, sizeof chunk) == int64_t(sizeof chunk)) {
    }
    decoder.Close();
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
