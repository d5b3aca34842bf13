// The image decoder chain: the reading chain of an image's samples, with the one image codec
// (CCITT, JBIG2, DCT, JPEG 2000) that the general stream reader leaves to the image code on top.
#pragma once

#include "engine/filter.h"
#include "engine/pdfobj.h"

// What opening an image's samples gave.
enum IMAGEDATASTATUS {
  IMAGEDATA_OPEN = 0,           // the chain delivers the image's samples
  IMAGEDATA_NO_DATA = 1,        // the stream has no data
  IMAGEDATA_NOT_APPLIED = 2,    // a filter is neither a general filter nor an image codec, or
                                // filters follow the codec: the bytes are not the samples
  IMAGEDATA_NO_CODEC = 3,       // the image codec's slot is empty in this build
};

// An image codec over a chain: the new decoder owns the chain and is the new head. The image's
// dictionary (null when the caller has none) gives the sizes and colour space a codec needs.
// Set-up failures throw (IOERROR for the codecs), the chain deleted with the decoder being built.
typedef FILTER* (*IMAGECODECFACTORY)(FILTER* chain, const PDFOBJ& decodeParms, const PDFOBJ& image);

// The image codecs by /Filter name, defined in image_codec_slots.cpp: the one place where a codec
// is plugged in. A null slot makes every image of that codec one that cannot be opened.
struct IMAGECODECSLOTS {
  IMAGECODECFACTORY ccittFax;
  IMAGECODECFACTORY jbig2;
  IMAGECODECFACTORY dct;
  IMAGECODECFACTORY jpx;
};
extern const IMAGECODECSLOTS kImageCodecs;

// The value naming the image's last filter: /Filter itself when not an array, the last element
// of a non-empty array, the empty array itself, null without /Filter.
PDFOBJ LastFilterName(const PDFOBJ& image);

// Opens the image's decoded samples. On IMAGEDATA_OPEN *data is the chain's head, which the
// caller closes and deletes; otherwise *data is null and the image is to be left as it is.
// Codes of the reader and the codecs' set-up pass (TYPECHECK for a /Filter element that is not a
// name).
int OpenImageData(const PDFOBJ& image, FILTER** data);

// Builds the image codec named by filter index i over *chain. 1: go on with the next index (a
// general filter, already in the chain); 0: stop (past the last filter, or a codec was built or
// was missing). A codec built becomes *chain; status, when given, is set to IMAGEDATA_NO_CODEC for
// an empty slot and left alone otherwise. TYPECHECK for an array element that is not a name; when
// a codec's set-up throws, *chain has been deleted and is null. image is the image's dictionary,
// passed to the codec.
int PushImageDecoder(FILTER** chain, const PDFOBJ& filter, const PDFOBJ& decodeParms, int index,
                     int* status = nullptr, const PDFOBJ* image = nullptr);
