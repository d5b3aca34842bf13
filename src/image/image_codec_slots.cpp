// The image codecs the decoder chain builds: CCITT is the engine's, JBIG2, DCT and JPEG 2000 the
// image filters (image/jbig2_*, image/dct_*, image/jpx_*).
#include "engine/filter_ccitt.h"
#include "engine/pdfname.h"
#include "image/dct_filter.h"
#include "image/image_decoder.h"
#include "image/jbig2_filter.h"
#include "image/jpx_filter.h"

namespace {

// The image's /Width or /Height; 0 when there is no usable number (the codec then sizes itself).
int64_t ImageSize(const PDFOBJ& image, PredefinedName key) {
  return image.type == OBJ_DICT ? image.DictGetInt(Atom(key), 0) : 0;
}

bool IsIndexedImage(const PDFOBJ& image) {
  if (image.type != OBJ_DICT) return false;
  PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  int type = space.Deref();
  if (type == OBJ_ARRAY && space.Count() > 0) {
    space = space.GetAt(0);
    type = space.Deref();
  }
  return type == OBJ_NAME && space.NameSerial() == N_Indexed;
}

FILTER* CcittFaxCodec(FILTER* chain, const PDFOBJ& decodeParms, const PDFOBJ&) {
  return NewCCITTFaxDecode(chain, decodeParms);
}

FILTER* Jbig2Codec(FILTER* chain, const PDFOBJ& decodeParms, const PDFOBJ& image) {
  return NewJBIG2Decode(chain, decodeParms, ImageSize(image, N_Width), ImageSize(image, N_Height));
}

FILTER* DctCodec(FILTER* chain, const PDFOBJ&, const PDFOBJ&) { return NewDCTDecode(chain); }

// An Indexed image keeps the codestream's palette indices; others get a JP2 palette applied.
FILTER* JpxCodec(FILTER* chain, const PDFOBJ&, const PDFOBJ& image) {
  JPXDecode* decoder = NewJPXDecode(chain);
  if (IsIndexedImage(image)) decoder->KeepPaletteIndices();
  return decoder;
}

}  // namespace

const IMAGECODECSLOTS kImageCodecs = {
    CcittFaxCodec,  // CCITTFaxDecode
    Jbig2Codec,     // JBIG2Decode
    DctCodec,       // DCTDecode
    JpxCodec,       // JPXDecode
};
