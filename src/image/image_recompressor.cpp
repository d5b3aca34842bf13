// The image recompressor: the offers of the page walk, the decisions, and the dictionary
// rewrite. The row loop is image_reencode.cpp's; the masks are image_masks.cpp's.
#include "image/image_recompressor.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "engine/api_log.h"
#include "engine/api_options.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/content_state.h"
#include "image/color_spaces.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/image_masks.h"
#include "image/image_reencode.h"
#include "image/image_state.h"
#include "image/value_utils.h"

namespace {

// Everything one decision found.
struct PLAN {
  REENCODEPLAN run;
  bool required = false;  // the output must have the change (never-larger does not apply)
  bool jpxSource = false, jbig2Source = false, ccittSource = false, dctSource = false;
  bool colorKey = false;
  bool indexed = false;
  bool moveOpacity = false;  // JPEG 2000 opacity goes to a soft mask of its own
  bool rewriteSpace = false;
};

// Resampling without a limit resolution acts on images above this multiple of the asked one.
constexpr double kResampleThreshold = 1.5;

// Why an image stays as it is; null for "nothing asked of it".
struct VERDICT {
  bool go = false;
  const char* why = nullptr;
};

VERDICT Leave(const char* why) { return {false, why}; }
VERDICT Nothing() { return {false, nullptr}; }

bool NothingToDo(const REENCODEPLAN& run, const PLAN& plan) {
  return run.method == RESAMPLE_NONE && run.coding == CODING_KEEP && run.outBits == run.bits &&
         run.outComponents == run.components && !plan.required;
}

bool JpxForbidden(const PDFDOC* doc) { return doc->profile.pdfA1 || doc->options.maxVersion <= 4; }
bool Jbig2Forbidden(const PDFDOC* doc) { return doc->options.maxVersion <= 3 || doc->profile.reportOnly; }

void WarnOnce(PDFDOC* doc, int coding) {
  IMAGESTATE& state = ImageState(doc);
  const unsigned bit = 1u << coding;
  if (state.warnedCodings & bit) return;
  state.warnedCodings |= bit;
  LogPrintf("WARNING: %s codes bilevel images only: colour and gray images keep their coding\n",
            CodingName(coding));
}

// The source's own lossless coding where the output depth allows it, else Flate.
int LosslessCoding(PDFDOC* doc, const PLAN& plan, int* quality) {
  if (plan.run.outBits == 1 && plan.run.outComponents == 1) {
    if (plan.ccittSource) return CODING_CCITT;
    if (plan.jbig2Source && !Jbig2Forbidden(doc)) {
      *quality = 100;
      return CODING_JBIG2;
    }
  }
  return CODING_FLATE;
}

// Source components and depth as the dictionary states them.
VERDICT ReadSource(const PDFOBJ& image, PLAN& plan) {
  REENCODEPLAN& run = plan.run;
  run.width = image.DictGetInt(Atom(N_Width), 0);
  run.height = image.DictGetInt(Atom(N_Height), 0);
  if (run.width < 1 || run.height < 1) return Leave("its width or height is not positive");
  const PDFOBJ last = LastFilterName(image);
  plan.jpxSource = PDFOBJ::IsName(last, Atom(N_JPXDecode));
  plan.jbig2Source = PDFOBJ::IsName(last, Atom(N_JBIG2Decode));
  plan.ccittSource = PDFOBJ::IsName(last, Atom(N_CCITTFaxDecode)) || PDFOBJ::IsName(last, Atom(N_CCF));
  plan.dctSource = PDFOBJ::IsName(last, Atom(N_DCTDecode)) || PDFOBJ::IsName(last, Atom(N_DCT));
  const PDFOBJ space = image.DictGet(Atom(N_ColorSpace));
  plan.indexed = ColorFamily(space) == N_Indexed;
  run.components = 1;
  run.bits = 1;
  if (!IsTrue(image.DictGet(Atom(N_ImageMask)))) {
    run.bits = plan.jpxSource ? 8 : int(image.DictGetInt(Atom(N_BitsPerComponent), 1));
    if (space.type != OBJ_NULL) run.components = ColorSpaceComponents(space);
    else if (plan.jpxSource) run.components = 3;
    PDFOBJ mask = image.DictGet(Atom(N_Mask));
    plan.colorKey = mask.Deref() == OBJ_ARRAY;
  }
  if (run.components < 1) return Leave("its colour space has no component count");
  if (run.components == 2 || run.components > 4) return Nothing();
  if (run.bits != 1 && run.bits != 2 && run.bits != 4 && run.bits != 8 && run.bits != 16)
    return Leave("its depth is not 1, 2, 4, 8 or 16");
  if (run.width > kMaxRecompressSamples / run.height / run.components) return Leave("it has too many samples");
  return {true, nullptr};
}

// Output components and depth, and whether the output requires them.
VERDICT ChooseOutput(const PDFDOC* doc, PLAN& plan) {
  const SAVEOPTIONS& options = doc->options;
  REENCODEPLAN& run = plan.run;
  run.outBits = run.bits;
  run.outComponents = run.components;
  if (run.bits == 16 && options.maxVersion <= 4) run.outBits = 8;
  if (options.imagesToBW) {
    run.outComponents = 1;
    run.outBits = 1;
  } else if (options.imagesToGray) {
    run.outComponents = 1;
    if (run.outBits < 8 && run.components > 1) run.outBits = 8;
  } else if (options.imagesToCmyk && run.components > 1) {
    run.outComponents = 4;
    if (run.outBits < 8) run.outBits = 8;
  }
  // Palette indexes are no intensities: no depth or colour change.
  if (plan.indexed) {
    run.outBits = run.bits;
    run.outComponents = run.components;
  }
  if (run.outBits != run.bits || run.outComponents != run.components) plan.required = true;
  if (plan.colorKey && plan.required) return Leave("its colour-key mask would no longer fit");
  return {true, nullptr};
}

// The class record's coding, within what the output version and profile allow.
VERDICT ChooseCoding(PDFDOC* doc, PLAN& plan) {
  const SAVEOPTIONS& options = doc->options;
  REENCODEPLAN& run = plan.run;
  const IMAGEOPTIONS& record = run.outBits == 1         ? options.bwImages
                               : run.outComponents == 1 ? options.grayImages
                                                        : options.colorImages;
  run.coding = record.compression;
  run.quality = record.quality;
  run.method = record.resample_method;
  // An image whose colours a colour pass converts is coded once: as its class asks, else Flate,
  // or JPEG 80 for a JPEG or JPEG 2000 source.
  if (run.coding == CODING_KEEP && (options.convertToGray || options.imagesToCmyk) &&
      run.outComponents != run.components) {
    const bool lossySource = plan.dctSource || plan.jpxSource;
    run.coding = lossySource ? CODING_JPEG : CODING_FLATE;
    run.quality = lossySource ? 80 : 0;
  }

  // Caps hold for the source's coding and for the asked one alike.
  if (JpxForbidden(doc)) {
    if (plan.jpxSource) plan.required = true;
    if (run.coding == CODING_JPX || (plan.jpxSource && run.coding == CODING_KEEP)) {
      run.coding = CODING_JPEG;
      run.quality = 80;
    }
  }
  if (Jbig2Forbidden(doc)) {
    if (plan.jbig2Source) plan.required = true;
    if (run.coding == CODING_JBIG2 || (plan.jbig2Source && run.coding == CODING_KEEP)) {
      run.coding = CODING_CCITT;
      run.quality = 0;
    }
  }
  if (run.coding == CODING_JPEG) {
    if (run.outBits != 8) {
      run.coding = CODING_FLATE;
    } else if (plan.indexed) {
      LogPrintf("JPEG vs. Indexed\n");
      run.coding = CODING_FLATE;
    }
  }
  // Lossy coding of palette indexes or of colour-keyed samples changes what they name.
  if ((plan.indexed || plan.colorKey) &&
      (run.coding == CODING_JPX || run.coding == CODING_JPEG || (run.coding == CODING_JBIG2 && run.quality < 98)))
    run.coding = CODING_FLATE;
  if ((run.coding == CODING_CCITT || run.coding == CODING_JBIG2) && run.outBits != 1) {
    WarnOnce(doc, run.coding);
    if (!plan.required) return Leave("its coding is kept: the codec asked codes bilevel images only");
    run.coding = CODING_KEEP;
  }
  // Only nearest sampling keeps a colour key's exact values, and only on 1- or 8-bit samples.
  if (plan.colorKey && run.method != RESAMPLE_NONE) {
    run.method = RESAMPLE_SUBSAMPLE;
    if (run.bits != 8 && !(run.bits == 1 && run.components == 1)) return Leave("its colour-key mask would no longer fit");
  }
  return {true, nullptr};
}

// The resolution of the largest placement and the output size.
void ChooseSize(PDFDOC* doc, PLAN& plan, double inverseDeterminant) {
  REENCODEPLAN& run = plan.run;
  const IMAGEOPTIONS& record = run.outBits == 1         ? doc->options.bwImages
                               : run.outComponents == 1 ? doc->options.grayImages
                                                        : doc->options.colorImages;
  run.dpi = 72 * std::sqrt(std::fabs(double(run.width) * double(run.height) * inverseDeterminant));
  run.outWidth = run.width;
  run.outHeight = run.height;
  if (run.method == RESAMPLE_NONE) return;
  // Without a limit, only images above 1.5 times the asked resolution are resampled: a smaller
  // step saves little and costs the sharpness of scanned text at every viewing size.
  const double limit = record.resample_limit_dpi > 0 ? record.resample_limit_dpi : kResampleThreshold * record.resample_dpi;
  if (limit > run.dpi || run.dpi <= 0) {
    run.method = RESAMPLE_NONE;
    return;
  }
  int64_t w = int64_t(double(int64_t(record.resample_dpi) * run.width) / run.dpi + 0.5);
  int64_t h = int64_t(double(int64_t(record.resample_dpi) * run.height) / run.dpi + 0.5);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w >= run.width && h >= run.height) {
    run.method = RESAMPLE_NONE;
    return;
  }
  run.outWidth = w;
  run.outHeight = h;
  LogPrintf(" ---> Resampling to %d x %d, %g dpi\n", int(w), int(h),
            72 * std::sqrt(std::fabs(double(w) * double(h) * inverseDeterminant)));
}

VERDICT Decide(PDFDOC* doc, const PDFOBJ& image, double inverseDeterminant, PLAN& plan) {
  VERDICT verdict = ReadSource(image, plan);
  if (verdict.go) verdict = ChooseOutput(doc, plan);
  if (verdict.go) verdict = ChooseCoding(doc, plan);
  if (!verdict.go) return verdict;
  if (plan.jpxSource) {
    const int inData = IsTrue(image.DictGet(Atom(N_SMaskInData))) ? 1 : int(image.DictGetInt(Atom(N_SMaskInData), 0));
    if (inData != 0) {
      // Our JPEG 2000 encoder writes colours only: the opacity moves out or the image stays.
      if (!plan.required) return Leave("its soft mask is in its JPEG 2000 data");
      if (inData != 1) return Leave("its premultiplied soft mask is in its JPEG 2000 data");
      plan.moveOpacity = true;
    }
  }
  if (NothingToDo(plan.run, plan)) return Nothing();
  ChooseSize(doc, plan, inverseDeterminant);
  if (NothingToDo(plan.run, plan)) return Nothing();
  return {true, nullptr};
}

// What the JPEG 2000 decoder delivers replaces what the dictionary says.
VERDICT ReadJpxDelivery(PDFDOC* doc, const PDFOBJ& image, PLAN& plan) {
  REENCODEPLAN& run = plan.run;
  FILTER* data = nullptr;
  IMAGEINFO info;
  try {
    if (OpenImageData(image, &data) != IMAGEDATA_OPEN || !data) return Leave("its data cannot be decoded");
    auto* decoder = dynamic_cast<DECODINGFILTER*>(data);
    if (decoder) decoder->GetImageInfo(info);
    CloseAndDeleteFilter(&data);
    if (!decoder) return Leave("its data cannot be decoded");
  } catch (ZARVOL_RETURN_CODE code) {
    if (data) CloseAndDeleteFilter(&data);
    LogPrintf("INFO: image left as it is: JPXDecode refused it (%s)\n", ReturnCodeName(code));
    return Nothing();
  }
  const SAVEOPTIONS& options = doc->options;
  if (info.components != run.components) {
    const int asked = run.outComponents;
    run.components = info.components;
    if (asked == run.outComponents && !options.imagesToGray && !options.imagesToBW && !options.imagesToCmyk)
      run.outComponents = run.components;
    plan.rewriteSpace = true;
  }
  run.bits = info.bitsPerComponent;
  if (run.components == 2 || run.components > 4 || run.components < 1) return Leave("its components are not 1, 3 or 4");
  if (image.DictGet(Atom(N_ColorSpace)).type == OBJ_NULL) plan.rewriteSpace = true;
  return {true, nullptr};
}

void RewriteDictionary(PDFDOC* doc, const PDFOBJ& image, const PLAN& plan, REENCODED& result) {
  const REENCODEPLAN& run = plan.run;
  const int64_t dictionaryBits = image.DictGetInt(Atom(N_BitsPerComponent), -1);
  ReplaceStreamData(image, result);
  PDFOBJ dict = image;
  // The new data carries no opacity of its own.
  dict.DictRemove(Atom(N_SMaskInData));
  const bool imageMask = IsTrue(dict.DictGet(Atom(N_ImageMask)));
  bool writeBits = false;
  if (plan.rewriteSpace || result.colourConverted) {
    // Samples converted to gray are in the gray target's space; gray that was gray (a JPEG 2000
    // source naming no space) stays device gray.
    PDFOBJ target = run.outComponents == 3   ? NameObject(Atom(N_DeviceRGB))
                    : run.outComponents == 4 ? NameObject(Atom(N_DeviceCMYK))
                    : result.colourConverted ? GrayTargetSpace(doc)
                                             : NameObject(Atom(N_DeviceGray));
    if (!imageMask) dict.DictPut(Atom(N_ColorSpace), target);
    dict.DictRemove(Atom(N_Decode));
    writeBits = true;
  }
  if (result.decodeMapped) dict.DictRemove(Atom(N_Decode));
  if (run.outWidth != run.width) dict.DictPut(Atom(N_Width), IntObject(run.outWidth));
  if (run.outHeight != run.height) dict.DictPut(Atom(N_Height), IntObject(run.outHeight));
  if (imageMask) {
    dict.DictRemove(Atom(N_BitsPerComponent));
  } else if (writeBits || result.outBits != dictionaryBits || plan.jpxSource) {
    dict.DictPut(Atom(N_BitsPerComponent), IntObject(result.outBits));
  }
}

void LogLeft(const REENCODED& result) {
  switch (result.status) {
    case REENCODE_NOT_SMALLER:
      LogPrintf("INFO: image left as it is: its new %s data is not smaller\n", CodingName(result.coding));
      break;
    case REENCODE_TOO_LOSSY:
      LogPrintf("INFO: image left as it is: its new %s data would lose too much\n", CodingName(result.coding));
      break;
    case REENCODE_SOURCE_FAILED:
    case REENCODE_ENCODER_FAILED:
      LogPrintf("INFO: image left as it is: %s refused it (%s)\n", result.coder, result.why);
      break;
    default:
      LogPrintf("INFO: image left as it is: %s\n", result.why);
      break;
  }
}

void Recompress(PDFDOC* doc, const PDFOBJ& image, double inverseDeterminant) {
  PLAN plan;
  VERDICT verdict = Decide(doc, image, inverseDeterminant, plan);
  if (verdict.go && plan.jpxSource) verdict = ReadJpxDelivery(doc, image, plan);
  if (!verdict.go) {
    if (verdict.why) LogPrintf("INFO: image left as it is: %s\n", verdict.why);
    return;
  }
  REENCODEPLAN run = plan.run;
  if (run.coding == CODING_KEEP) run.coding = LosslessCoding(doc, plan, &run.quality);
  if (!plan.required) {
    run.sizeLimit = StoredLength(image);
    if (run.sizeLimit <= 0) {
      LogPrintf("INFO: image left as it is: its stored data cannot be measured\n");
      return;
    }
  }

  REENCODED opacity;
  if (plan.moveOpacity) {
    opacity = EncodeJpxOpacity(doc, image);
    if (opacity.status != REENCODE_DONE) {
      LogPrintf("INFO: image left as it is: its JPEG 2000 opacity cannot be moved to a soft mask (%s)\n", opacity.why);
      return;
    }
  }
  REENCODED result = Reencode(doc, image, run);
  // Only the encoder's own refusal is worth a second try: Flate codes every depth.
  if (result.status == REENCODE_ENCODER_FAILED && run.coding != CODING_FLATE) {
    LogPrintf("INFO: %s refused the image (%s), Flate used\n", result.coder, result.why);
    run.coding = CODING_FLATE;
    result = Reencode(doc, image, run);
  } else if (result.status == REENCODE_TOO_LOSSY && plan.required) {
    LogPrintf("INFO: %s data of the image would lose too much, Flate used\n", result.coder);
    run.coding = CODING_FLATE;
    result = Reencode(doc, image, run);
  }
  if (result.status != REENCODE_DONE) {
    LogLeft(result);
    return;
  }
  const int64_t sourceWidth = run.width, sourceHeight = run.height;
  RewriteDictionary(doc, image, plan, result);
  if (plan.moveOpacity) AttachSoftMask(doc, image, opacity, sourceWidth, sourceHeight);
}

bool AnyResampling(const SAVEOPTIONS& options) {
  return options.colorImages.resample_method != RESAMPLE_NONE || options.grayImages.resample_method != RESAMPLE_NONE ||
         options.bwImages.resample_method != RESAMPLE_NONE;
}

}  // namespace

bool ImagesStayUnderOptions(const SAVEOPTIONS& options) {
  if (options.imagesToBW || options.imagesToGray || options.imagesToCmyk || options.maxVersion <= 4) return false;
  for (const IMAGEOPTIONS* record : {&options.colorImages, &options.grayImages, &options.bwImages})
    if (record->compression != CODING_KEEP || record->resample_method != RESAMPLE_NONE) return false;
  return true;
}

void OptimizeImage(PDFDOC* doc, const PDFOBJ& value, bool placed) {
  if (!placed) return;
  PDFOBJ image = value;
  if (image.Deref() != OBJ_DICT || !image.IsStream()) return;
  IMAGESTATE& state = ImageState(doc);
  const PDFDICT* body = image.DictBody();
  if (state.decidedImages.count(body)) return;
  double r = std::fabs(doc->gstate.inverseDeterminant);
  if (r == 0) r = 1;
  auto slot = state.offerSlots.find(body);
  if (slot != state.offerSlots.end()) {
    double& smallest = state.offers[slot->second].inverseDeterminant;
    if (r < smallest) smallest = r;
    return;
  }
  state.offerSlots.emplace(body, state.offers.size());
  state.offers.push_back({image, r});
  // A form drawn again is replayed without its content unless its images may need the placement.
  CONTENTSTATE& content = ContentState(doc);
  if (!content.formsInProgress.empty() && AnyResampling(doc->options)) content.reofferFormImages = true;
}

void RecompressOfferedImages(PDFDOC* doc) {
  IMAGESTATE& state = ImageState(doc);
  std::vector<IMAGEOFFER> offers;
  offers.swap(state.offers);
  state.offerSlots.clear();
  for (const IMAGEOFFER& offer : offers) {
    state.decidedImages.emplace(offer.image.DictBody(), offer.image);
    try {
      Recompress(doc, offer.image, offer.inverseDeterminant);
      FollowParentImage(doc, offer.image);
    } catch (ZARVOL_RETURN_CODE code) {
      LogPrintf("INFO: image left as it is (%s)\n", ReturnCodeName(code));
    } catch (const std::bad_alloc&) {
      LogPrintf("INFO: image left as it is (no memory)\n");
    }
  }
}
