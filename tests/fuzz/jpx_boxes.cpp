// libFuzzer target: the JP2 box walk on arbitrary bytes; the first byte chooses whether the
// header and colour boxes are traced. Every input must end in a result, never a read past the data.
#include <cstdint>
#include <cstring>

#include "conformance/jpx_boxes.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "zarvol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(size - 1));
  if (size > 1) std::memcpy(input->start, data + 1, size - 1);
  MESSAGESINK sink;
  try {
    ReadJpxBoxes(input, (data[0] & 1) ? &sink : nullptr);
  } catch (ZARVOL_RETURN_CODE) {
  }
  delete input;
  return 0;
}
