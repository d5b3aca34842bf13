// The image codecs the decoder chain builds. CCITT is the engine's; JBIG2, DCT and JPEG 2000 are
// filled in by their filters (image/jbig2_*, image/dct_*, image/jpx_*) as they are built.
#include "engine/filter_ccitt.h"
#include "image/image_decoder.h"

const IMAGECODECSLOTS kImageCodecs = {
    NewCCITTFaxDecode,  // CCITTFaxDecode
    nullptr,            // JBIG2Decode
    nullptr,            // DCTDecode
    nullptr,            // JPXDecode
};
