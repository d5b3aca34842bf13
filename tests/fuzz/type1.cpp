// libFuzzer target: arbitrary bytes as a Type 1 program, loaded with and without an /Encoding
// of differences, the /CharSet rebuilt. Every input must end in widths or a return code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfname.h"
#include "fonts/type1_reader.h"
#include "font_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    PDFOBJ font = FuzzFontDict(pass == 1, size > 0 ? data[0] - 128 : 65, {"A"}, nullptr);
    MEMSTREAM source(bytes.data(), static_cast<int64_t>(bytes.size()));
    FONTREC record;
    T1PARSER parser;
    try {
      parser.Load(&source, &record, Atom(N_CharSet), font);
    } catch (ZARVOL_RETURN_CODE) {
    }
  }
  return 0;
}
