// libFuzzer target: a chain of up to three decoders with fuzzed parameters over arbitrary bytes.
#include <cstdint>

#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfobj.h"
#include "zarvol.h"

namespace {

const PredefinedName kFilters[] = {N_FlateDecode, N_LZWDecode, N_RunLengthDecode, N_ASCII85Decode,
                                   N_ASCIIHexDecode, N_DCTDecode, N_Crypt, N_FlateDecode};

PDFOBJ Int(int64_t n) {
  PDFOBJ value;
  value.SetInt(n);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Byte 0: three filters of 3 bits each (with byte 1); byte 1 high bits: how many; bytes 2-3: parameters.
  int count = 1 + (data[1] >> 6) % 3;
  int selector = data[0] | (data[1] & 1) << 8;
  PDFOBJ filters;
  filters.InitArray(count);
  PDFOBJ parms;
  parms.InitArray(count);
  for (int i = 0; i < count; ++i) {
    PDFOBJ name;
    name.SetName(Atom(kFilters[(selector >> (3 * i)) & 7]));
    filters.SetAt(i, name);
    PDFOBJ dict;
    dict.InitDict(4);
    dict.DictPut(Atom(N_Predictor), Int(data[2] % 4 == 0 ? 10 + data[2] % 6 : (data[2] % 4 == 1 ? 2 : 1)));
    dict.DictPut(Atom(N_Columns), Int(1 + data[3]));
    dict.DictPut(Atom(N_Colors), Int(1 + (data[2] >> 4) % 4));
    dict.DictPut(Atom(N_EarlyChange), Int(data[2] >> 7));
    parms.SetAt(i, dict);
  }
  PDFOBJ stream;
  stream.InitDict(2);
  stream.DictPut(Atom(N_Filter), filters);
  stream.DictPut(Atom(N_DecodeParms), parms);

  FILTER* chain = new MEMSTREAM(const_cast<uint8_t*>(data + 4), static_cast<int64_t>(size - 4));
  try {
    ApplyFilterChain(&chain, stream);
    uint8_t sink[4096];
    while (chain->Read(sink, sizeof sink) == static_cast<int64_t>(sizeof sink)) {
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  try {
    CloseAndDeleteFilter(&chain);
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
