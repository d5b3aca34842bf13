// libFuzzer target: arbitrary bytes through NextToken as a content stream, as an object body
// and as text for ParseText. Every input must end in tokens or a return code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PDFDOC* doc = new PDFDOC;
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);

  for (int profile : {0, 1}) {
    doc->profile.pdfA = doc->profile.pdfA1 = doc->profile.pdfA23 = static_cast<uint8_t>(profile);
    MEMSTREAM content(bytes.data(), static_cast<int64_t>(size));
    doc->currentInput = &content;
    try {
      while (doc->NextToken()) {
        if (doc->currentToken.type == OBJ_KEYWORD) OPSTACK::PopN(opp);
      }
    } catch (ZARVOL_RETURN_CODE) {
    }
    OPSTACK::Clear();

    MEMSTREAM body(bytes.data(), static_cast<int64_t>(size));
    doc->pdffile = &body;
    try {
      doc->ParseObjectBody(1, 0);
    } catch (ZARVOL_RETURN_CODE) {
    }
    try {
      doc->ScanBody();
    } catch (ZARVOL_RETURN_CODE) {
    }
    doc->pdffile = nullptr;
    doc->currentInput = nullptr;
    OPSTACK::Clear();
  }

  try {
    doc->ParseText(reinterpret_cast<const char*>(bytes.data()));
  } catch (ZARVOL_RETURN_CODE) {
  }
  OPSTACK::Clear();
  return 0;
}
