// CCITT fax parameters from a DecodeParms dictionary, and the filter factories.
#include "engine/filter_ccitt.h"
#include "engine/pdfobj.h"

namespace {

// Comparing with a real boolean object lets the caller choose which explicit value counts and so
// which way the default falls.
bool IsBoolean(const PDFOBJ& value, bool wanted) {
  PDFOBJ boolean;
  boolean.SetBool(wanted);
  return PDFOBJ::Equals(value, boolean);
}

// The parameters for a decoder about to own the source: the source goes when they cannot be read.
CCITTFaxParams ReadParamsOwning(const PDFOBJ& decodeParms, FILTER* source) {
  CCITTFaxParams params;
  try {
    params.Read(decodeParms);
  } catch (...) {
    // This runs while the constructor's arguments are evaluated, before the base has taken the
    // source, so no destructor would free it.
    delete source;
    throw;
  }
  return params;
}

// An encoder does not own its target, so a failure here leaves the target to the caller.
CCITTFaxParams ReadParams(const PDFOBJ& decodeParms) {
  CCITTFaxParams params;
  params.Read(decodeParms);
  return params;
}

}  // namespace

void CCITTFaxParams::Read(const PDFOBJ& decodeParms) {
  *this = CCITTFaxParams();
  // The encoder takes a negative k as all two-dimensional, 0 as all one-dimensional, and a
  // positive k as one one-dimensional row in every k.
  k = decodeParms.DictGetInt(Atom(N_K), 0);
  columns = decodeParms.DictGetInt(Atom(N_Columns), 1728);
  rows = decodeParms.DictGetInt(Atom(N_Rows), 0);
  damagedRowsBeforeError = decodeParms.DictGetInt(Atom(N_DamagedRowsBeforeError), 0);
  endOfLine = IsBoolean(decodeParms.DictGet(Atom(N_EndOfLine)), true);
  uncompressed = IsBoolean(decodeParms.DictGet(Atom(N_Uncompressed)), true);
  encodedByteAlign = IsBoolean(decodeParms.DictGet(Atom(N_EncodedByteAlign)), true);
  // This flag is on unless the value equals false; the other flags are off unless theirs equals
  // true.
  endOfBlock = !IsBoolean(decodeParms.DictGet(Atom(N_EndOfBlock)), false);
  blackIs1 = IsBoolean(decodeParms.DictGet(Atom(N_BlackIs1)), true);
}

CCITTFaxDecode::CCITTFaxDecode(FILTER* source, const PDFOBJ& decodeParms)
    : CCITTFaxDecode(source, ReadParamsOwning(decodeParms, source)) {}

CCITTFaxEncode::CCITTFaxEncode(FILTER* target, const PDFOBJ& decodeParms)
    : CCITTFaxEncode(target, ReadParams(decodeParms)) {}

// The decoder takes over the source, even when the parameters cannot be read.
FILTER* NewCCITTFaxDecode(FILTER* source, const PDFOBJ& decodeParms) {
  return new CCITTFaxDecode(source, decodeParms);
}

FILTER* NewCCITTFaxEncode(FILTER* target, const PDFOBJ& decodeParms) {
  return new CCITTFaxEncode(target, decodeParms);
}
