// LastFilterName, OpenImageData and PushImageDecoder over the engine's reading chain.
#include "image/image_decoder.h"

#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/pdfname.h"

namespace {

// True for the name of an image codec, whose slot goes to *factory (null when it is empty).
bool CodecSlot(int64_t serial, IMAGECODECFACTORY* factory) {
  switch (serial) {
    case N_CCITTFaxDecode:
    case N_CCF:
      *factory = kImageCodecs.ccittFax;
      return true;
    case N_JBIG2Decode:
      *factory = kImageCodecs.jbig2;
      return true;
    case N_DCTDecode:
    case N_DCT:
      *factory = kImageCodecs.dct;
      return true;
    case N_JPXDecode:
      *factory = kImageCodecs.jpx;
      return true;
    default:
      return false;
  }
}

int FilterCount(const PDFOBJ& filter) {
  if (filter.type == OBJ_ARRAY) return filter.Count();
  return filter.type == OBJ_NAME ? 1 : 0;
}

}  // namespace

PDFOBJ LastFilterName(const PDFOBJ& image) {
  PDFOBJ filter = image.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type != OBJ_ARRAY || filter.Count() == 0) return filter;
  return filter.GetAt(filter.Count() - 1);
}

int PushImageDecoder(FILTER** chain, const PDFOBJ& filterValue, const PDFOBJ& parmsValue, int index,
                     int* status, const PDFOBJ* image) {
  PDFOBJ filter = filterValue;
  filter.Deref();
  PDFOBJ parms = parmsValue;
  parms.Deref();
  PDFOBJ name;
  if (filter.type == OBJ_ARRAY) {
    if (index < 0 || index >= filter.Count()) return 0;
    name = filter.GetAt(index);
    PDFOBJ element;
    if (parms.type == OBJ_ARRAY && parms.Count() > index) element = parms.GetAt(index);
    parms = element;
    parms.Deref();
  } else {
    if (filter.type != OBJ_NAME || index != 0) return 0;
    name = filter;
  }
  if (name.Deref() != OBJ_NAME) ThrowTypeCheck();
  IMAGECODECFACTORY factory = nullptr;
  if (!CodecSlot(name.NameSerial(), &factory)) return 1;
  if (!factory) {
    if (status) *status = IMAGEDATA_NO_CODEC;
    return 0;
  }
  FILTER* source = *chain;
  *chain = nullptr;  // the factory owns it now, also when it throws
  *chain = factory(source, parms, image ? *image : PDFOBJ());
  return 0;
}

int OpenImageData(const PDFOBJ& image, FILTER** data) {
  *data = nullptr;
  PDFOBJ dict = image;
  dict.Deref();
  PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  filter.Deref();
  PDFOBJ parms = dict.DictGet(Atom(N_DecodeParms));
  FILTER* chain = OpenStream(0, dict);
  if (!chain) return IMAGEDATA_NO_DATA;
  int status = IMAGEDATA_OPEN;
  try {
    // Every filter before the codec must be in the chain: one the engine does not build leaves
    // undecoded bytes that must never be read as samples.
    int stoppedAt = 0;
    ApplyFilterChain(&chain, dict, &stoppedAt);
    const int count = FilterCount(filter);
    if (stoppedAt < count) {
      int goOn = PushImageDecoder(&chain, filter, parms, stoppedAt, &status, &image);
      if (goOn || (status == IMAGEDATA_OPEN && stoppedAt + 1 < count)) status = IMAGEDATA_NOT_APPLIED;
    }
  } catch (...) {
    CloseAndDeleteFilter(&chain);
    throw;
  }
  if (status != IMAGEDATA_OPEN) {
    CloseAndDeleteFilter(&chain);
    return status;
  }
  *data = chain;
  return IMAGEDATA_OPEN;
}
