// libFuzzer target: arbitrary bytes as a Type 1 program, loaded with and without an /Encoding
// of differences, the /CharSet rebuilt. Every input must end in widths or a return code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfname.h"
#include "fonts/type1_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (int pass = 0; pass < 2; ++pass) {
    PDFOBJ font;
    font.InitDict(4);
    PDFOBJ descriptor;
    descriptor.InitDict(4);
    font.DictPut(Atom(N_FontDescriptor), descriptor);
    if (pass == 1) {
      PDFOBJ differences;
      differences.InitArray(2);
      PDFOBJ code;
      code.SetInt(size > 0 ? data[0] - 128 : 65);
      differences.SetAt(0, code);
      PDFOBJ name;
      name.SetName(PDFNAME::Intern("A"));
      differences.SetAt(1, name);
      PDFOBJ encoding;
      encoding.InitDict(2);
      encoding.DictPut(Atom(N_Differences), differences);
      font.DictPut(Atom(N_Encoding), encoding);
    }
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
