// The decoding pipeline: the filter factory, the chain builder and OpenStream.
#include "engine/decode_pipeline.h"

#include "engine/pdfobj.h"
#include "engine/return_codes.h"

namespace {

// Puts a predictor over a new decoder; on a failure the decoder is freed and its source handed back.
FILTER* WithPredictor(DECODINGFILTER* decoder, const PREDICTORPARAMS& params) {
  if (params.predictor == 1) return decoder;
  try {
    return new PredictorDecode(decoder, params);
  } catch (...) {
    decoder->source = nullptr;
    delete decoder;
    throw;
  }
}

// The decrypting layer of a key; null for method 0.
FILTER* MakeDecryptFilter(FILTER* source, const STREAMKEY& key) {
  if (key.method == 1) return new ARC4Decode(source, key.key, key.keyLength);
  if (key.method == 2) return new AESDecode(source, key.key, key.keyLength);
  return nullptr;
}

// /Crypt: the crypt filter its /Name names, unless that is /Identity.
FILTER* MakeCryptFilter(FILTER* source, const STREAMINFO* info, const PDFOBJ& parms) {
  if (!info || info->objectNumber == 0 || parms.type != OBJ_DICT) return nullptr;
  PDFOBJ cryptName = parms.DictGet(Atom(N_Name));
  cryptName.Deref();
  if (cryptName.type != OBJ_NAME || PDFOBJ::IsName(cryptName, Atom(N_Identity))) return nullptr;
  return MakeDecryptFilter(source, CryptFilterKey(*info, cryptName));
}

}  // namespace

STREAMKEY StreamDecryptionKey(const STREAMINFO& info) { return STREAMKEY(); }

STREAMKEY CryptFilterKey(const STREAMINFO& info, const PDFOBJ& cryptFilterName) { return STREAMKEY(); }

FILTER* MakeDecodeFilter(FILTER* source, int index, const STREAMINFO* info, const PDFOBJ& filter,
                         const PDFOBJ& parameters) {
  PDFOBJ name = filter;
  name.Deref();
  if (name.type != OBJ_NAME) ThrowTypeCheck();
  PDFOBJ parms = parameters;
  parms.Deref();
  if (parms.type == OBJ_ARRAY) {
    if (index < 0 || index >= parms.Count()) ThrowRangeCheck();
    PDFOBJ element = parms.GetAt(index);
    element.Deref();
    parms = element;
  }
  switch (name.NameSerial()) {
    case N_FlateDecode: {
      PREDICTORPARAMS params;
      params.Read(parms);
      return WithPredictor(new FlateDecode(source), params);
    }
    case N_LZWDecode: {
      int earlyChange = parms.type == OBJ_DICT ? parms.DictGetInt(Atom(N_EarlyChange), 1) : 1;
      PREDICTORPARAMS params;
      params.Read(parms);
      return WithPredictor(new LZWDecode(source, earlyChange), params);
    }
    case N_RunLengthDecode:
      return new RunLengthDecode(source);
    case N_ASCII85Decode:
      return new ASCII85Decode(source);
    case N_ASCIIHexDecode:
      return new ASCIIHexDecode(source);
    case N_Crypt:
      return MakeCryptFilter(source, info, parms);
    default:
      return nullptr;
  }
}

int ApplyFilterChain(FILTER** chain, const PDFOBJ& dictionary) {
  PDFOBJ filter = dictionary.DictGet(Atom(N_Filter));
  filter.Deref();
  PDFOBJ parms = dictionary.DictGet(Atom(N_DecodeParms));
  parms.Deref();
  if (parms.type != OBJ_NULL && parms.type != OBJ_ARRAY && parms.type != OBJ_DICT) ThrowTypeCheck();
  const STREAMINFO* info = nullptr;
  if (dictionary.ResolvedType() == OBJ_DICT) info = dictionary.DictBody()->stream;

  if (filter.type == OBJ_NAME) {
    FILTER* decoder = MakeDecodeFilter(*chain, 0, info, filter, parms);
    if (!decoder) return 0;
    *chain = decoder;
    return 1;
  }
  if (filter.type != OBJ_ARRAY) return 0;
  int added = 0;
  int count = filter.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = filter.GetAt(i);
    element.Deref();
    FILTER* decoder = MakeDecodeFilter(*chain, i, info, element, parms);
    if (!decoder) {
      // A crypt filter with nothing to decrypt is no layer; any other filter not built ends the chain.
      if (element.NameSerial() == N_Crypt) continue;
      break;
    }
    *chain = decoder;
    if (++added > kMaxDecodeChain) ThrowLimitCheck();
  }
  return added;
}
