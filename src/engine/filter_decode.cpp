// The decoding pipeline: the filter factory, the chain builder and OpenStream.
#include "engine/filter_decode.h"

#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj.h"
#include "engine/xref.h"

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
  // The abbreviated names belong to inline images, but writers put them in streams too; qpdf and
  // viewers read them there, so they are taken everywhere.
  switch (name.NameSerial()) {
    case N_FlateDecode:
    case N_Fl: {
      PREDICTORPARAMS params;
      params.Read(parms);
      return WithPredictor(new FlateDecode(source), params);
    }
    case N_LZWDecode:
    case N_LZW: {
      int earlyChange = parms.type == OBJ_DICT ? parms.DictGetInt(Atom(N_EarlyChange), 1) : 1;
      PREDICTORPARAMS params;
      params.Read(parms);
      return WithPredictor(new LZWDecode(source, earlyChange), params);
    }
    case N_RunLengthDecode:
    case N_RL:
      return new RunLengthDecode(source);
    case N_ASCII85Decode:
    case N_A85:
      return new ASCII85Decode(source);
    case N_ASCIIHexDecode:
    case N_AHx:
      return new ASCIIHexDecode(source);
    case N_Crypt:
      return MakeCryptFilter(source, info, parms);
    default:
      return nullptr;
  }
}

int ApplyFilterChain(FILTER** chain, const PDFOBJ& dictionary, int* stoppedAt) {
  int stopped = 0;
  if (!stoppedAt) stoppedAt = &stopped;
  *stoppedAt = 0;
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
    *stoppedAt = 1;
    return 1;
  }
  if (filter.type != OBJ_ARRAY) return 0;
  int added = 0;
  int count = filter.Count();
  for (int i = 0; i < count; ++i, *stoppedAt = i) {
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

namespace {

const char kEndstream[] = "endstream";

bool IsWhitespace(int byte) {
  return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// Whether "endstream" follows at the position, after whitespace.
bool EndstreamAt(FILTER* file, int64_t position) {
  file->Seek(position);
  int byte = file->GetByte();
  while (IsWhitespace(byte)) byte = file->GetByte();
  for (const char* p = kEndstream; *p; ++p) {
    if (byte != *p) return false;
    byte = file->GetByte();
  }
  return true;
}

// The distance from the position to the first "endstream" after it (a line end before the
// keyword is kept as data, as qpdf keeps it); the rest of the file when there is none.
int64_t SearchEndstream(FILTER* file, int64_t position) {
  file->Seek(position);
  const int keyLength = static_cast<int>(sizeof kEndstream) - 1;
  // The matcher falls back on a partial match, so "endstrendstream" finds its keyword.
  KEYMATCHER matcher(kEndstream);
  int64_t offset = 0;
  for (int byte; (byte = file->GetByte()) >= 0; ++offset) {
    if (matcher.Feed(byte)) return offset + 1 - keyLength;
  }
  return offset;
}

// The stream's data length in the file, repairing /Length in memory when it is not right.
int64_t StreamDataLength(FILTER* file, int64_t position, PDFOBJ dict) {
  PDFOBJ lengthValue = dict.DictGet(Atom(N_Length));
  lengthValue.Deref();
  int64_t length = -1;
  if (lengthValue.type == OBJ_INT) length = lengthValue.u.integer;
  int64_t fileLength = file->Length();
  if (length >= 0 && length <= fileLength - position && EndstreamAt(file, position + length)) return length;
  length = SearchEndstream(file, position);
  PDFOBJ repaired;
  repaired.SetInt(length);
  dict.DictPut(Atom(N_Length), repaired);
  return length;
}

// Only a /Crypt filter (no /DecodeParms): the data is stored as it is.
bool IdentityCryptOnly(const PDFOBJ& dict) {
  if (dict.DictGet(Atom(N_DecodeParms)).ResolvedType() != OBJ_NULL) return false;
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type == OBJ_NAME) return PDFOBJ::IsName(filter, Atom(N_Crypt));
  if (filter.type != OBJ_ARRAY || filter.Count() == 0) return false;
  for (int i = 0; i < filter.Count(); ++i) {
    if (!PDFOBJ::IsName(filter.GetAt(i), Atom(N_Crypt))) return false;
  }
  return true;
}

const STREAMINFO* StreamInfoOf(const PDFOBJ& value) {
  if (value.type != OBJ_DICT || !value.u.dict->stream) ThrowTypeCheck();
  return value.u.dict->stream;
}

// A new reading stream over the same data as file: on its descriptor, or over its memory.
FILTER* NewReader(FILTER* file) {
  if (file->fd >= 0) {
    FILTER* reader = new FILTER(file->fd);
    reader->ShareFileOf(*file);
    return reader;
  }
  uint8_t* dataEnd = file->pending ? file->savedPut : file->put;
  return new MEMSTREAM(file->start, dataEnd - file->start);
}

}  // namespace

FILTER* NewFileReader(FILTER* file) { return NewReader(file); }

int StreamInputCrypt(const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  dict.Deref();
  const STREAMINFO* info = StreamInfoOf(dict);
  if (!info->doc || info->objectNumber == 0) return 0;
  int method = StreamDecryptionKey(*info).method;
  if (method != 0 && (IdentityCryptOnly(dict) || StreamStoredInClear(*info, dict))) return 0;
  return method;
}

void CheckStreamLength(const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  dict.Deref();
  const STREAMINFO* info = StreamInfoOf(dict);
  if (info->doc && info->position >= 0) {
    FILTER* file = info->doc->pdffile ? info->doc->pdffile : info->source;
    if (!file) ThrowIoError();
    // Only a descriptor's reader measures as its file does; memory goes the long way.
    if (file->fd < 0) {
      FILTER* reader = OpenStream(0, stream);
      CloseAndDeleteFilter(&reader);
      return;
    }
    StreamDataLength(file, info->position, dict);
    file->Seek(info->position);
  } else if (!info->source) {
    ThrowIoError();
  }
}

FILTER* OpenStream(int decode, const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  dict.Deref();
  const STREAMINFO* info = StreamInfoOf(dict);
  FILTER* chain = nullptr;
  try {
    if (info->doc && info->position >= 0) {
      FILTER* file = info->doc->pdffile ? info->doc->pdffile : info->source;
      if (!file) ThrowIoError();
      FILTER* reader = NewReader(file);
      // Nothing closes the descriptor: it belongs to the document.
      chain = reader;
      int64_t length = StreamDataLength(reader, info->position, dict);
      reader->Seek(info->position);
      chain = new CountedDecode(reader, length);
      if (StreamInputCrypt(dict)) {
        FILTER* decrypt = MakeDecryptFilter(chain, StreamDecryptionKey(*info));
        if (decrypt) chain = decrypt;
      }
      if (decode) ApplyFilterChain(&chain, dict);
      file->Seek(info->position);
    } else {
      FILTER* data = info->source;
      if (!data) ThrowIoError();
      chain = NewReader(data);
      if (decode) ApplyFilterChain(&chain, dict);
    }
  } catch (...) {
    if (chain) {
      chain->fd = -1;
      delete chain;
    }
    throw;
  }
  return chain;
}
