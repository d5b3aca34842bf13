// libFuzzer target: arbitrary bytes as the decoded metadata stream, through the XMP lexer and
// RDF reader and then the validation of each PDF/A edition and of PDF/E. Every input must end in
// findings within the processor's bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conformance/xmp_processor.h"
#include "engine/filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A processor per input: its pool only grows while it lives, as it does per document.
  XMPPROCESSOR xmp;
  for (int checkMode : {0, 1, 2}) {
    auto* packet = new MEMSTREAM(nullptr, static_cast<int64_t>(size));
    if (size) std::memcpy(packet->start, data, size);
    xmp.BeginRead(packet);
    xmp.checkMode = checkMode;
    xmp.edition = checkMode == 1 && size % 2 ? kXmp2004 : kXmp2005;
    xmp.ReadPacket();
    xmp.ReadPdfaIdentification();
  }
  return 0;
}
