// Soft masks that follow their image, stencil masks made from soft masks, and JPEG 2000 opacity
// moved to a soft mask; see image_masks.h.
#include "image/image_masks.h"

#include <new>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_options.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/jpx_filter.h"
#include "image/row_pipeline.h"
#include "image/value_utils.h"

namespace {

// Rewrites soft masks so that they fit their image and the output. FollowParentImage shrinks or
// narrows an existing mask through Reencode, while SoftMaskToStencil thresholds one to 1 bit
// through ThresholdMask and moves it from /SMask to /Mask. For JPEG 2000 opacity, EncodeJpxOpacity
// produces the mask data and AttachSoftMask later hangs it on the image, calling SoftMaskToStencil
// when the profile bars transparency. New stream data is produced completely before a dictionary
// is changed, so a failed encoding leaves the existing mask as it was.
bool ValidDepth(int64_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// The mask's samples made 8 bits (its /Decode applied), thresholded at half coverage into
// 1-bit rows under Flate; *exact tells whether every sample was 0 or 255.
REENCODED ThresholdMask(const PDFOBJ& mask, int64_t width, int64_t height, int bits, bool* exact) {
  REENCODED result;
  result.status = REENCODE_NOT_POSSIBLE;
  FILTER* source = nullptr;
  if (OpenImageData(mask, &source) != IMAGEDATA_OPEN || !source) {
    result.why = "its data cannot be decoded";
    return result;
  }
  // Closes the source on each way out from here, early returns and exceptions included. The catch
  // keeps a return code from leaving the destructor, which would end the program.
  struct CLOSE {
    FILTER*& source;
    ~CLOSE() {
      try {
        CloseAndDeleteFilter(&source);
      } catch (ZARVOL_RETURN_CODE) {
        // Read to the end or failed already; nothing more to lose.
      }
    }
  } close{source};
  IMAGEPIPE pipe;
  pipe.Setup(mask, width, height, 1, bits);
  if (bits == 16) pipe.AddNarrow16To8();
  pipe.AddDepthExpand();
  pipe.AddDecodeLookup();
  result.data.reset(new PDFOSTREAM());
  FlateEncode encoder(result.data.get());
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
  std::vector<uint8_t> packed(size_t((width + 7) / 8));
  uint8_t* row = pipe.SourceRow();
  *exact = true;
  for (int64_t y = 0; y < height; ++y) {
    if (source->Read(row, pipe.SourceRowBytes()) != pipe.SourceRowBytes()) {
      result.why = "its data is shorter than its size";
      return result;
    }
    const uint8_t* samples = pipe.Run(row);
    // Bits are only ever OR-ed in below, so the previous row must be cleared first.
    std::fill(packed.begin(), packed.end(), 0);
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t v = samples[x];
      if (v != 0 && v != 255) *exact = false;
      // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1. A value of 127 leaves the
      // bit 0, 128 sets it.
      if (v >= 128) packed[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    encoder.Write(packed.data(), int64_t(packed.size()));
  }
  // The Flate data is complete only after Close, so the status becomes REENCODE_DONE after it.
  if (encoder.Close() != 0) ThrowIoError();
  result.filter = NameObject(Atom(N_FlateDecode));
  result.coding = CODING_FLATE;
  result.outBits = 1;
  result.status = REENCODE_DONE;
  return result;
}

}  // namespace

// Reads the image's size from its dictionary, so it has to run after the image itself was
// rewritten; RecompressOfferedImages calls it right after Recompress.
void FollowParentImage(PDFDOC* doc, const PDFOBJ& image) {
  PDFOBJ mask = Resolved(image.DictGet(Atom(N_SMask)));
  if (mask.type != OBJ_DICT || !mask.IsStream()) return;
  REENCODEPLAN run;
  run.width = mask.DictGetInt(Atom(N_Width), 0);
  run.height = mask.DictGetInt(Atom(N_Height), 0);
  run.bits = int(mask.DictGetInt(Atom(N_BitsPerComponent), 8));
  const int64_t parentWidth = image.DictGetInt(Atom(N_Width), 0);
  const int64_t parentHeight = image.DictGetInt(Atom(N_Height), 0);
  if (run.width < 1 || run.height < 1 || !ValidDepth(run.bits) || parentWidth < 1 || parentHeight < 1) return;
  // Dividing keeps the test free of overflow: at a height of 32768 the widest mask accepted is
  // 32768.
  if (run.width > kMaxRecompressSamples / run.height) return;
  const bool narrow = run.bits == 16 && doc->options.maxVersion <= 4;
  // /Matte needs the mask at the image's size; a mask only ever follows its image down.
  const bool resize = mask.DictGet(PDFNAME::Intern("Matte")).ResolvedType() != OBJ_NULL &&
                      (parentWidth != run.width || parentHeight != run.height) && parentWidth <= run.width &&
                      parentHeight <= run.height;
  // For an 800 x 600 mask with /Matte on an image now 400 x 300, resize is true; without /Matte
  // the size stays, and only a depth of 16 can still ask for work.
  if (!narrow && !resize) return;
  run.components = run.outComponents = 1;
  run.outWidth = resize ? parentWidth : run.width;
  run.outHeight = resize ? parentHeight : run.height;
  run.outBits = narrow ? 8 : run.bits;
  run.method = resize ? RESAMPLE_AVERAGE : RESAMPLE_NONE;
  run.coding = CODING_FLATE;
  REENCODED result = Reencode(doc, mask, run);
  if (result.status != REENCODE_DONE) {
    LogPrintf("INFO: soft mask left as it is: %s\n", result.why);
    return;
  }
  // Stream data and dictionary entries must change together, or the samples would be read with the
  // wrong size or depth.
  ReplaceStreamData(mask, result);
  mask.DictPut(Atom(N_Width), IntObject(run.outWidth));
  mask.DictPut(Atom(N_Height), IntObject(run.outHeight));
  mask.DictPut(Atom(N_BitsPerComponent), IntObject(result.outBits));
  // The new samples already include the /Decode mapping; leaving the entry would apply it twice.
  if (result.decodeMapped) mask.DictRemove(Atom(N_Decode));
  LogPrintf("INFO: soft mask follows its image: %d x %d, %d bits\n", int(run.outWidth), int(run.outHeight),
            result.outBits);
}

// Each failure returns before the first change to the mask or the image, so callers may keep or
// drop the /SMask on STENCIL_FAILED.
STENCILRESULT SoftMaskToStencil(PDFDOC*, const PDFOBJ& image) {
  const PDFOBJ maskValue = image.DictGet(Atom(N_SMask));
  PDFOBJ mask = Resolved(maskValue);
  if (mask.type != OBJ_DICT || !mask.IsStream()) return STENCIL_FAILED;
  const int64_t width = mask.DictGetInt(Atom(N_Width), 0);
  const int64_t height = mask.DictGetInt(Atom(N_Height), 0);
  // JPEG 2000 masks get depth 0, which ValidDepth refuses, so they end as STENCIL_FAILED.
  const int64_t bits = PDFOBJ::IsName(LastFilterName(mask), Atom(N_JPXDecode)) ? 0 : mask.DictGetInt(Atom(N_BitsPerComponent), 1);
  if (width < 1 || height < 1 || !ValidDepth(bits) || width > kMaxRecompressSamples / height) return STENCIL_FAILED;
  bool exact = false;
  REENCODED stencil;
  try {
    stencil = ThresholdMask(mask, width, height, int(bits), &exact);
  } catch (ZARVOL_RETURN_CODE) {
    return STENCIL_FAILED;
  } catch (const std::bad_alloc&) {
    return STENCIL_FAILED;
  }
  if (stencil.status != REENCODE_DONE) return STENCIL_FAILED;
  ReplaceStreamData(mask, stencil);
  // A stencil mask may have no colour space, and /Matte belongs to soft masks only.
  mask.DictRemove(Atom(N_ColorSpace));
  mask.DictRemove(PDFNAME::Intern("Matte"));
  mask.DictPut(Atom(N_BitsPerComponent), IntObject(1));
  PDFOBJ stencilFlag;
  stencilFlag.SetBool(true);
  mask.DictPut(Atom(N_ImageMask), stencilFlag);
  // A stencil paints where its sample is 0 unless /Decode says [1 0]; 1 marks the opaque samples.
  PDFOBJ inverted;
  inverted.InitArray(2);
  inverted.SetAt(0, IntObject(1));
  inverted.SetAt(1, IntObject(0));
  mask.DictPut(Atom(N_Decode), inverted);
  PDFOBJ target = image;
  // Stores the value as it was found in /SMask, not the resolved mask, so a reference stays a
  // reference to the same object.
  target.DictPut(Atom(N_Mask), maskValue);
  target.DictRemove(Atom(N_SMask));
  if (exact) return STENCIL_EXACT;
  LogPrintf("INFO: soft mask %s made a stencil mask: its edges are approximated at half coverage\n",
            maskValue.DebugText());
  return STENCIL_APPROXIMATED;
}

// Opens the data once just to learn whether there is an opacity channel and its size and depth,
// closes it, and then has Reencode produce the samples with jpxOpacity set.
REENCODED EncodeJpxOpacity(PDFDOC* doc, const PDFOBJ& image) {
  REENCODED failed;
  FILTER* data = nullptr;
  IMAGEINFO info;
  try {
    if (OpenImageData(image, &data) != IMAGEDATA_OPEN || !data) {
      failed.why = "its data cannot be decoded";
      return failed;
    }
    // The cast gives null when the opened filter is no JPEG 2000 decoder; that case is reported as
    // having no opacity channel.
    auto* jpx = dynamic_cast<JPXDecode*>(data);
    const bool opacity = jpx && jpx->DeliverOpacity();
    if (opacity) jpx->GetImageInfo(info);
    CloseAndDeleteFilter(&data);
    if (!opacity) {
      failed.why = "its JPEG 2000 data has no opacity channel";
      return failed;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    // data is null when opening failed before a filter was handed over, and then there is nothing
    // to close.
    if (data) CloseAndDeleteFilter(&data);
    failed.why = ReturnCodeName(code);
    return failed;
  }
  REENCODEPLAN run;
  run.width = run.outWidth = info.width;
  run.height = run.outHeight = info.height;
  run.components = run.outComponents = 1;
  run.bits = run.outBits = info.bitsPerComponent;
  run.coding = CODING_FLATE;
  run.jpxOpacity = true;
  return Reencode(doc, image, run);
}

// width and height must describe the samples held in mask, since they go into the new dictionary
// unchecked.
void AttachSoftMask(PDFDOC* doc, const PDFOBJ& image, REENCODED& mask, int64_t width, int64_t height) {
  PDFOBJ dict;
  dict.InitDict(8);
  dict.DictPut(Atom(N_Type), NameObject(Atom(N_XObject)));
  dict.DictPut(Atom(N_Subtype), NameObject(Atom(N_Image)));
  dict.DictPut(Atom(N_Width), IntObject(width));
  dict.DictPut(Atom(N_Height), IntObject(height));
  dict.DictPut(Atom(N_ColorSpace), NameObject(Atom(N_DeviceGray)));
  dict.DictPut(Atom(N_BitsPerComponent), IntObject(mask.outBits));
  ReplaceStreamData(dict, mask);
  PDFOBJ reference;
  // The dictionary is filled and given its stream first; the image then refers to it as an
  // indirect object.
  doc->NewIndirectObject(reference, dict);
  PDFOBJ target = image;
  target.DictPut(Atom(N_SMask), reference);
  // The stencil step reads the mask back through the image's /SMask, so the entry is set even when
  // the output may not keep it; if the conversion fails, it is removed again.
  if (!doc->profile.noTransparency) return;
  // An output without soft masks gets the stencil at once.
  if (SoftMaskToStencil(doc, image) == STENCIL_FAILED) target.DictRemove(Atom(N_SMask));
}
