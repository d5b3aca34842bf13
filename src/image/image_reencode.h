// One re-encoding of an image's samples: the image's decoder chain, the row pipeline (depth,
// /Decode, colour transform, threshold, resampling) and one encoder, run into new in-memory
// data. The recompressor and the mask conversions decide; this runs what they decided and says
// how it ended, without changing the image.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/pdfobj.h"
#include "image/resampler.h"

class PDFDOC;

// The codings of the image options (IMAGEOPTIONS::compression).
enum IMAGECODING {
  CODING_KEEP = 0,
  CODING_FLATE = 1,
  CODING_CCITT = 2,
  CODING_JPEG = 3,
  CODING_JBIG2 = 4,
  CODING_JPX = 5,
};

struct REENCODEPLAN {
  int64_t width = 0, height = 0;  // the source as the decoder delivers it
  int components = 1, bits = 1;
  int64_t outWidth = 0, outHeight = 0;
  int outComponents = 1, outBits = 1;
  int coding = CODING_FLATE;  // never CODING_KEEP: the caller chooses the lossless coding
  int quality = 0;
  int method = RESAMPLE_NONE;
  double dpi = 0;              // given to the encoders
  bool jpxOpacity = false;     // decode a JPEG 2000 image's opacity channel, not its colours
  int64_t sizeLimit = 0;       // above 0: stop once the new data has this many bytes
};

enum REENCODESTATUS {
  REENCODE_DONE = 0,
  REENCODE_NOT_SMALLER,     // the size limit was reached
  REENCODE_ENCODER_FAILED,  // the encoder refused the samples (code, coder)
  REENCODE_SOURCE_FAILED,   // the decoder chain failed (code, coder, why)
  REENCODE_NOT_POSSIBLE,    // the plan does not fit the image or its data (why)
  REENCODE_TOO_LOSSY,       // the lossy data decodes below kMinLossyPsnr against its samples
};

// A JPEG or JPEG 2000 coding whose data decodes worse than this (PSNR in dB against the samples
// it was given) is not used: below it the loss shows at any viewing size.
constexpr double kMinLossyPsnr = 30.0;

struct REENCODED {
  REENCODESTATUS status = REENCODE_NOT_POSSIBLE;
  const char* why = "";
  ZARVOL_RETURN_CODE code = IOERROR;
  const char* coder = "";  // the filter name of the failing decoder or encoder
  std::unique_ptr<PDFOSTREAM> data;
  PDFOBJ filter, parms;        // the new /Filter and /DecodeParms (null for none)
  int coding = CODING_FLATE;   // what was written
  int outBits = 0;             // the depth written
  bool decodeMapped = false;   // the samples went through the /Decode lookup
  bool colourConverted = false;
};

// The filter name a coding writes.
const char* CodingName(int coding);

// Runs the plan over the image's data. A codec that cannot carry the delivered depth (CCITT and
// JBIG2 beyond one bit, JPEG and JPEG 2000 beyond eight) is replaced by Flate. JPEG and JPEG 2000
// data is decoded again and measured against the samples it codes (up to kMaxLossyCheckBytes of
// them).
REENCODED Reencode(PDFDOC* doc, const PDFOBJ& image, const REENCODEPLAN& plan);

// The data's length as stored: its /Length, repaired where it does not end at "endstream"
// (new data sets it); 0 when the data cannot be found.
int64_t StoredLength(const PDFOBJ& image);

// Hangs new data on the stream and sets /Length, /Filter and /DecodeParms.
void ReplaceStreamData(const PDFOBJ& stream, REENCODED& result);
