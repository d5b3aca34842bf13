// libFuzzer target: arbitrary bytes as a CFF program, loaded as a simple font (with an /Encoding
// of differences and the /CharSet rebuilt) and, when CID-keyed, with its /CIDSet rebuilt. Every
// input must end in widths or a return code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "fonts/cff_reader.h"
#include "font_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PDFDOC doc;
  std::vector<uint8_t> bytes(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    PDFOBJ font = FuzzFontDict(pass == 1, size > 0 ? data[0] : 65, {"A", "Q"}, Atom(N_WinAnsiEncoding));
    MEMSTREAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    FONTREC record;
    CFFPARSER parser;
    try {
      parser.Load(&source, &record, &doc, pass == 1 ? Atom(N_CharSet) : Atom(N_CIDSet), Atom(N_CIDSet), font);
    } catch (ZARVOL_RETURN_CODE) {
    }
  }
  return 0;
}
