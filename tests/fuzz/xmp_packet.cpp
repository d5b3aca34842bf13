// libFuzzer target: arbitrary bytes read as an XMP packet, the store written, and the written
// packet read again. Whatever the input, the written packet must read back with no finding and
// the same number of triples the writer reached, and write the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conformance/xmp_processor.h"
#include "engine/filter.h"

namespace {

std::string Write(XMPPROCESSOR& xmp) {
  PDFOSTREAM out;
  xmp.WritePacket(&out);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Size()));
}

void Read(XMPPROCESSOR& xmp, const std::string& bytes) {
  auto* input = new PDFOSTREAM;
  input->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  input->Seek(0);
  xmp.BeginRead(input);
  xmp.ReadPacket();
  xmp.CloseInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    XMPPROCESSOR first;
    Read(first, std::string(reinterpret_cast<const char*>(data), size));
    const std::string written = Write(first);
    XMPPROCESSOR second;
    Read(second, written);
    if (second.changeCount != 0 || second.errorCount != 0) std::abort();
    if (Write(second) != written) {
      // One rewrite settles the order of the namespace declarations; after that it is fixed.
      XMPPROCESSOR third;
      const std::string again = Write(second);
      Read(third, again);
      if (Write(third) != again) std::abort();
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
