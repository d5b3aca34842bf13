// The image recompressor: decisions, the row loop over the pipeline and the encoders, and the
// dictionary rewrite.
#include "image/image_recompressor.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/api_log.h"
#include "engine/api_options.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_ccitt.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/color_spaces.h"
#include "image/dct_filter.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/image_state.h"
#include "image/jbig2_filter.h"
#include "image/jpx_filter.h"
#include "image/row_pipeline.h"

namespace {

enum {
  COMPRESS_KEEP = 0,
  COMPRESS_ZIP = 1,
  COMPRESS_CCITT = 2,
  COMPRESS_JPEG = 3,
  COMPRESS_JBIG2 = 4,
  COMPRESS_JPX = 5,
};

// Samples (W x H x C) beyond this are not recompressed.
constexpr int64_t kMaxRecompressSamples = int64_t(1) << 30;


// The family name of a colour space value: the name, or an array's first element.
int64_t FamilyOf(const PDFOBJ& space) {
  PDFOBJ value = space;
  int type = value.Deref();
  if (type == OBJ_ARRAY) {
    PDFOBJ first = value.GetAt(0);
    return first.NameSerial();
  }
  if (type == OBJ_DICT) {
    PDFOBJ first = value.GetAt(0);
    return first.NameSerial();
  }
  return value.NameSerial();
}

bool IsTrue(const PDFOBJ& value) {
  PDFOBJ v = value;
  return v.Deref() == OBJ_BOOL && v.u.integer != 0;
}

// Everything one recompression decided.
struct PLAN {
  int64_t width = 0, height = 0;
  int64_t outWidth = 0, outHeight = 0;
  int components = 1, bits = 1;
  int outComponents = 1, outBits = 1;
  int compression = COMPRESS_KEEP;
  int quality = 0;
  int method = RESAMPLE_NONE;
  double dpi = 0;
  bool jpxSource = false;
  bool rewriteSpace = false;
  bool colorKey = false;
};

// An image that is to stay as it is: logged, nothing changed.
struct LEAVEALONE {
  const char* why;
};

[[noreturn]] void LeaveAlone(const char* why) { throw LEAVEALONE{why}; }

bool NothingToDo(const PLAN& plan) {
  return plan.method == RESAMPLE_NONE && plan.compression == COMPRESS_KEEP && plan.outBits == plan.bits &&
         plan.outComponents == plan.components;
}

// The encoder over out for the plan, or null for raw samples; the dictionary entries it needs are
// set in filter and parms.
FILTER* NewEncoder(const PLAN& plan, PDFOSTREAM* out, PDFOBJ* filter, PDFOBJ* parms) {
  const int w = int(plan.outWidth), h = int(plan.outHeight);
  switch (plan.compression) {
    case COMPRESS_ZIP:
      *filter = NameObject(Atom(N_FlateDecode));
      return new FlateEncode(out);
    case COMPRESS_CCITT: {
      PDFOBJ p;
      p.InitDict(2);
      p.DictPut(Atom(N_K), IntObject(-1));
      p.DictPut(Atom(N_Columns), IntObject(w));
      *filter = NameObject(Atom(N_CCITTFaxDecode));
      *parms = p;
      return NewCCITTFaxEncode(out, p);
    }
    case COMPRESS_JPEG:
      *filter = NameObject(Atom(N_DCTDecode));
      return NewDCTEncode(out, w, h, plan.outComponents, plan.quality, plan.dpi);
    case COMPRESS_JBIG2:
      *filter = NameObject(Atom(N_JBIG2Decode));
      return NewJBIG2Encode(out, w, h, plan.quality, int(std::lround(plan.dpi)));
    case COMPRESS_JPX:
      *filter = NameObject(Atom(N_JPXDecode));
      return NewJPXEncode(out, w, h, plan.outComponents, plan.quality);
    default:
      return nullptr;
  }
}

// Owns the pieces of one run.
struct RUN {
  FILTER* source = nullptr;
  FILTER* encoder = nullptr;
  PDFOSTREAM* out = nullptr;
  ~RUN() {
    delete encoder;
    if (source) {
      source->Close();
      delete source;
    }
    delete out;
  }
};

// Builds the pipeline, runs the rows through the encoder and returns the new data; the plan's
// output depth may change to what the pipeline delivers.
PDFOSTREAM* Encode(PDFDOC* doc, const PDFOBJ& image, PLAN& plan, PDFOBJ* filter, PDFOBJ* parms,
                   bool* decodeMapped) {
  RUN run;
  FILTER* source = nullptr;
  if (OpenImageData(image, &source) != IMAGEDATA_OPEN || !source) LeaveAlone("its data cannot be decoded");
  run.source = source;

  IMAGEPIPE pipe;
  pipe.Setup(image, plan.width, plan.height, plan.components, plan.bits);
  if (plan.bits == 16 && plan.outBits < 16) pipe.AddNarrow16To8();
  if (plan.outComponents != plan.components) {
    pipe.AddDepthExpand();
    pipe.AddDecodeLookup();
    *decodeMapped = pipe.decodeAdded;
    const bool transform = (plan.outComponents == 1 && (plan.components == 3 || plan.components == 4)) ||
                           (plan.outComponents == 4 && plan.components == 3);
    bool added = false;
    if (transform) {
      COLORSTATE& state = ImageState(doc).imageColor;
      state.SetSpace(image.DictGet(Atom(N_ColorSpace)));
      if (state.transform && state.outputChannels == plan.outComponents) added = pipe.AddColorTransform(&state);
    }
    if (!added || pipe.components != plan.outComponents) LeaveAlone("no colour transform for its colour space");
    plan.rewriteSpace = true;
  }
  // The threshold takes bytes; shallower samples are expanded first.
  if (plan.outBits == 1 && pipe.bits > 1 && pipe.bits < 8) pipe.AddDepthExpand();
  switch (plan.method) {
    case RESAMPLE_NONE:
      if (plan.outBits == 1 && pipe.bits > 1) pipe.AddThreshold();
      break;
    case RESAMPLE_SUBSAMPLE:
      if (plan.outBits == 1 && pipe.bits > 1) pipe.AddThreshold();
      pipe.AddScaleRow(RESAMPLE_SUBSAMPLE, plan.outWidth);
      pipe.outHeight = plan.outHeight;
      break;
    default:
      pipe.AddScaleRow(plan.method, plan.outWidth);
      pipe.SetVertical(plan.method, plan.outHeight, plan.outBits == 1);
      *decodeMapped = *decodeMapped || pipe.decodeAdded;
      break;
  }
  if (pipe.outBits != 1) pipe.outBits = pipe.bits;
  plan.outBits = pipe.outBits;
  if (plan.outBits == 16 && plan.bits != 16) LeaveAlone("its depth cannot be kept");
  if (pipe.outComponents != plan.outComponents) LeaveAlone("its components cannot be converted");
  // The codec must carry the depth that the pipeline delivers.
  if ((plan.compression == COMPRESS_CCITT || plan.compression == COMPRESS_JBIG2) &&
      (plan.outBits != 1 || plan.outComponents != 1))
    plan.compression = COMPRESS_ZIP;
  if ((plan.compression == COMPRESS_JPEG || plan.compression == COMPRESS_JPX) && plan.outBits != 8)
    plan.compression = COMPRESS_ZIP;

  run.out = new PDFOSTREAM();
  run.encoder = NewEncoder(plan, run.out, filter, parms);
  FILTER* sink = run.encoder ? run.encoder : run.out;

  const int64_t sourceRowBytes = pipe.SourceRowBytes();
  const int64_t outRowBytes = pipe.OutputRowBytes();
  uint8_t* row = pipe.SourceRow();
  int64_t k = 0;
  const bool vertical = plan.method == RESAMPLE_AVERAGE || plan.method == RESAMPLE_BICUBIC;
  for (int64_t j = 0; j < plan.height && k < plan.outHeight; ++j) {
    if (source->Read(row, sourceRowBytes) != sourceRowBytes) LeaveAlone("its data is shorter than its size");
    if (plan.method == RESAMPLE_SUBSAMPLE && !pipe.TakeRow(j)) continue;
    const uint8_t* result = pipe.Run(row);
    if (!vertical) {
      sink->Write(result, outRowBytes);
      ++k;
      continue;
    }
    pipe.StoreRow(j, result);
    while (k < plan.outHeight) {
      const uint8_t* line = pipe.VerticalRow(k);
      if (!line) break;
      sink->Write(line, outRowBytes);
      ++k;
    }
  }
  if (k != plan.outHeight) LeaveAlone("its data is shorter than its size");
  if (run.encoder) {
    run.encoder->Close();
    delete run.encoder;
    run.encoder = nullptr;
  }
  PDFOSTREAM* out = run.out;
  run.out = nullptr;
  return out;
}

// Steps up to the output sizes; false when the image stays as it is.
bool Decide(PDFDOC* doc, const PDFOBJ& image, PLAN& plan) {
  const SAVEOPTIONS& options = doc->options;
  plan.width = image.DictGetInt(Atom(N_Width), 0);
  plan.height = image.DictGetInt(Atom(N_Height), 0);
  if (plan.width < 1 || plan.height < 1) LeaveAlone("its width or height is not positive");

  const PDFOBJ last = LastFilterName(image);
  plan.jpxSource = PDFOBJ::IsName(last, Atom(N_JPXDecode));
  const bool jbig2Source = PDFOBJ::IsName(last, Atom(N_JBIG2Decode));
  const PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  const bool indexed = FamilyOf(space) == N_Indexed;
  if (IsTrue(image.DictGet(Atom(N_ImageMask)))) {
    plan.components = 1;
    plan.bits = 1;
  } else {
    plan.components = 1;
    plan.bits = plan.jpxSource ? 8 : image.DictGetInt(Atom(N_BitsPerComponent), 1);
    if (space.type != OBJ_NULL) plan.components = ColorSpaceComponents(space);
    else if (plan.jpxSource) plan.components = 3;
    PDFOBJ mask = image.DictGet(Atom(N_Mask));
    plan.colorKey = mask.Deref() == OBJ_ARRAY;
  }
  if (plan.components < 1) LeaveAlone("its colour space has no component count");
  if (plan.components == 2 || plan.components > 4) return false;
  if (plan.bits != 1 && plan.bits != 2 && plan.bits != 4 && plan.bits != 8 && plan.bits != 16)
    LeaveAlone("its depth is not 1, 2, 4, 8 or 16");
  if (plan.width * plan.height * plan.components > kMaxRecompressSamples)
    LeaveAlone("it has too many samples");

  plan.outBits = plan.bits;
  plan.outComponents = plan.components;
  if (plan.bits == 16 && options.maxVersion <= 4) plan.outBits = 8;
  if (options.imagesToBW) {
    plan.outComponents = 1;
    plan.outBits = 1;
  } else if (options.imagesToGray) {
    plan.outComponents = 1;
    if (plan.outBits < 8 && plan.components > 1) plan.outBits = 8;
  } else if (options.imagesToCmyk && plan.components > 1) {
    plan.outComponents = 4;
    if (plan.outBits < 8) plan.outBits = 8;
  }

  const IMAGEOPTIONS& record = plan.outBits == 1         ? options.bwImages
                               : plan.outComponents == 1 ? options.grayImages
                                                         : options.colorImages;
  plan.compression = record.compression;
  plan.quality = record.quality;
  // An image whose colours a colour pass converts is coded once: as its class asks, else Flate,
  // or JPEG 80 for a JPEG or JPEG 2000 source.
  if (plan.compression == COMPRESS_KEEP && (options.convertToGray || options.imagesToCmyk) &&
      plan.outComponents != plan.components) {
    const PDFOBJ filter = image.DictGet(Atom(N_Filter));
    const bool lossySource = PDFOBJ::IsName(filter, Atom(N_DCTDecode)) || PDFOBJ::IsName(filter, Atom(N_JPXDecode));
    plan.compression = lossySource ? COMPRESS_JPEG : COMPRESS_ZIP;
    plan.quality = lossySource ? 80 : 0;
  }
  plan.method = record.resample_method;
  const int resampleDpi = record.resample_dpi;
  const int limitDpi = record.resample_limit_dpi;

  bool jpegRules = true;
  if ((plan.compression == COMPRESS_KEEP || plan.compression == COMPRESS_JPX) &&
      (doc->profile.pdfA1 || options.maxVersion <= 4) && plan.jpxSource) {
    plan.compression = COMPRESS_JPEG;
    plan.quality = 80;
  } else if ((plan.compression == COMPRESS_KEEP || plan.compression == COMPRESS_JBIG2) &&
             (options.maxVersion <= 3 || doc->profile.reportOnly) && jbig2Source) {
    plan.compression = COMPRESS_CCITT;
    plan.quality = 0;
    jpegRules = false;
  }
  if (jpegRules && plan.compression == COMPRESS_JPEG) {
    if (plan.outBits != 8) {
      plan.compression = COMPRESS_ZIP;
    } else if (indexed) {
      LogPrintf("JPEG vs. Indexed\n");
      plan.compression = COMPRESS_ZIP;
    }
  }
  // A colour key names exact sample values: no lossy coding, no change of samples.
  if (plan.colorKey) {
    if (plan.compression == COMPRESS_JPEG || plan.compression == COMPRESS_JPX ||
        (plan.compression == COMPRESS_JBIG2 && plan.quality < 98))
      plan.compression = COMPRESS_ZIP;
    if (plan.outBits != plan.bits || plan.outComponents != plan.components) plan.method = -1;
  }
  // Palette indexes are no intensities: no depth or colour change.
  if (indexed && (plan.outBits != plan.bits || plan.outComponents != plan.components)) {
    plan.outBits = plan.bits;
    plan.outComponents = plan.components;
  }
  if (plan.method == -1) LeaveAlone("its colour-key mask would no longer fit");
  if (NothingToDo(plan)) return false;

  const double r = doc->gstate.inverseDeterminant != 0 ? doc->gstate.inverseDeterminant : 1;
  plan.dpi = 72 * std::sqrt(std::fabs(double(plan.width * plan.height) * r));
  plan.outWidth = plan.width;
  plan.outHeight = plan.height;
  if (plan.method != RESAMPLE_NONE) {
    if (limitDpi > plan.dpi || plan.dpi <= 0) {
      plan.method = RESAMPLE_NONE;
    } else {
      int64_t w = int64_t(double(int64_t(resampleDpi) * plan.width) / plan.dpi + 0.5);
      int64_t h = int64_t(double(int64_t(resampleDpi) * plan.height) / plan.dpi + 0.5);
      if (w < 1) w = 1;
      if (h < 1) h = 1;
      if (w < plan.width || h < plan.height) {
        plan.outWidth = w;
        plan.outHeight = h;
        LogPrintf(" ---> Resampling to %d x %d, %g dpi\n", int(w), int(h),
                  72 * std::sqrt(std::fabs(double(w * h) * r)));
      } else {
        plan.method = RESAMPLE_NONE;
      }
    }
    if (NothingToDo(plan)) return false;
  }
  return true;
}

void Recompress(PDFDOC* doc, const PDFOBJ& image) {
  PLAN plan;
  if (!Decide(doc, image, plan)) return;

  if (plan.jpxSource) {
    // Rows are sized from what the decoder delivers.
    FILTER* data = nullptr;
    if (OpenImageData(image, &data) != IMAGEDATA_OPEN || !data) LeaveAlone("its data cannot be decoded");
    IMAGEINFO info;
    try {
      auto* decoder = dynamic_cast<DECODINGFILTER*>(data);
      if (!decoder) LeaveAlone("its data cannot be decoded");
      decoder->GetImageInfo(info);
    } catch (...) {
      data->Close();
      delete data;
      throw;
    }
    data->Close();
    delete data;
    if (info.components != plan.components) {
      const int asked = plan.outComponents;
      plan.components = info.components;
      if (asked == plan.outComponents && !doc->options.imagesToGray && !doc->options.imagesToBW &&
          !doc->options.imagesToCmyk)
        plan.outComponents = plan.components;
      plan.rewriteSpace = true;
    }
    if (info.bitsPerComponent != plan.bits) plan.bits = info.bitsPerComponent;
    if (plan.components == 2 || plan.components > 4 || plan.components < 1) LeaveAlone("its components are not 1, 3 or 4");
    if (IsTrue(image.DictGet(Atom(N_SMaskInData))) || image.DictGetInt(Atom(N_SMaskInData), 0) != 0) {
      if (plan.compression != COMPRESS_JPX) LeaveAlone("its soft mask is in its JPEG 2000 data");
    }
    if (image.DictGet(Atom(N_ColorSpace)).type == OBJ_NULL) plan.rewriteSpace = true;
  }

  PDFOBJ filter, parms;
  bool decodeMapped = false;
  PDFOSTREAM* out = nullptr;
  PLAN attempt = plan;
  try {
    out = Encode(doc, image, attempt, &filter, &parms, &decodeMapped);
  } catch (ZARVOL_RETURN_CODE code) {
    // A codec that refuses the image: Flate carries every depth.
    if (attempt.compression == COMPRESS_ZIP || attempt.compression == COMPRESS_KEEP) throw;
    LogPrintf("INFO: %s refused the image (%s), Flate used\n", filter.NameText(), ReturnCodeName(code));
    attempt = plan;
    attempt.compression = COMPRESS_ZIP;
    filter = PDFOBJ();
    parms = PDFOBJ();
    decodeMapped = false;
    out = Encode(doc, image, attempt, &filter, &parms, &decodeMapped);
  }
  plan = attempt;

  // The rewrite; nothing below fails.
  PDFDICT* body = image.DictBody();
  const int dictionaryBits = image.DictGetInt(Atom(N_BitsPerComponent), -1);
  PDFOBJ dict = image;
  dict.DictRemove(Atom(N_Filter));
  dict.DictRemove(Atom(N_DecodeParms));
  if (filter.type != OBJ_NULL) dict.DictPut(Atom(N_Filter), filter);
  if (parms.type != OBJ_NULL) dict.DictPut(Atom(N_DecodeParms), parms);
  if (plan.compression != COMPRESS_JPX) dict.DictRemove(Atom(N_SMaskInData));
  auto* info = new STREAMINFO;
  info->source = out;
  info->position = -1;
  if (body->stream) STREAMINFO::Release(body->stream);
  body->stream = info;
  dict.DictPut(Atom(N_Length), IntObject(out->Tell()));
  bool writeBits = false;
  if (plan.rewriteSpace) {
    PDFOBJ target = plan.outComponents == 3   ? NameObject(Atom(N_DeviceRGB))
                    : plan.outComponents == 4 ? NameObject(Atom(N_DeviceCMYK))
                                              : GrayTargetSpace(doc);
    if (!IsTrue(dict.DictGet(Atom(N_ImageMask)))) dict.DictPut(Atom(N_ColorSpace), target);
    dict.DictRemove(Atom(N_Decode));
    writeBits = true;
  }
  if (decodeMapped) dict.DictRemove(Atom(N_Decode));
  if (plan.outWidth != plan.width) dict.DictPut(Atom(N_Width), IntObject(plan.outWidth));
  if (plan.outHeight != plan.height) dict.DictPut(Atom(N_Height), IntObject(plan.outHeight));
  if (IsTrue(dict.DictGet(Atom(N_ImageMask)))) {
    dict.DictRemove(Atom(N_BitsPerComponent));
  } else if (writeBits || plan.outBits != dictionaryBits || plan.jpxSource) {
    dict.DictPut(Atom(N_BitsPerComponent), IntObject(plan.outBits));
  }
}

}  // namespace

bool ImagesStayUnderOptions(const SAVEOPTIONS& options) {
  if (options.imagesToBW || options.imagesToGray || options.imagesToCmyk || options.maxVersion <= 4) return false;
  for (const IMAGEOPTIONS* record : {&options.colorImages, &options.grayImages, &options.bwImages})
    if (record->compression != COMPRESS_KEEP || record->resample_method != RESAMPLE_NONE) return false;
  return true;
}

void ResetImageRecord(PDFDOC* doc) { ImageState(doc).decidedImages.clear(); }

void OptimizeImage(PDFDOC* doc, const PDFOBJ& value, bool placed) {
  if (!placed) return;
  PDFOBJ image = value;
  if (image.Deref() != OBJ_DICT || !image.IsStream()) return;
  IMAGESTATE& state = ImageState(doc);
  const PDFDICT* body = image.DictBody();
  if (state.decidedImages.count(body)) return;
  state.decidedImages.emplace(body, image);
  try {
    Recompress(doc, image);
  } catch (const LEAVEALONE& reason) {
    LogPrintf("INFO: image left as it is: %s\n", reason.why);
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("INFO: image left as it is (%s)\n", ReturnCodeName(code));
  } catch (const std::bad_alloc&) {
    LogPrintf("INFO: image left as it is (no memory)\n");
  }
}
