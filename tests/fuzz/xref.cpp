// libFuzzer target: arbitrary bytes opened as a document, then every object its sections list
// resolved and the pages walked. Every input must end in a document or a return code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/xref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The document owns its input stream, and the stream its own copy of the bytes.
  FILTER* input = new MEMSTREAM(nullptr, static_cast<int64_t>(size));
  if (size) std::memcpy(input->start, data, size);
  PDFDOC* doc = nullptr;
  try {
    doc = PDFDOC::OpenFile(input, nullptr, data && size && (data[0] & 1) ? 0x08 : 0xDF);
    int resolved = 0;
    for (XREFSECTION* section = doc->sections.head; section && resolved < 4096; section = section->next) {
      for (int32_t i = 0; i < section->count && resolved < 4096; ++i) {
        const XREFENTRY& entry = section->entries[i];
        PDFOBJ reference;
        reference.SetRef(entry.objectNumber, static_cast<int32_t>(entry.generation), doc);
        try {
          reference.Deref();
        } catch (ZARVOL_RETURN_CODE) {
          OPSTACK::Clear();
        }
        ++resolved;
      }
    }
    for (int page = 0; page < 64 && doc->GetPage(page).type == OBJ_DICT; ++page) {
    }
    PDFOBJ id;
    doc->ComputeDocumentId(id);
  } catch (ZARVOL_RETURN_CODE) {
  }
  delete doc;
  OPSTACK::Clear();
  return 0;
}
