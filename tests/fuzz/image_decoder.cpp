// libFuzzer target: an image stream made of arbitrary bytes, its dictionary chosen by the first
// bytes (filters, parameters, depth, colour space, /Decode), decoded through OpenImageData and a
// row pipeline that resamples it. Every input must end in rows or a return code.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "image/image_decoder.h"
#include "image/row_pipeline.h"
#include "zarvol.h"

namespace {

const char* const kFilters[] = {
    "/FlateDecode", "[/AHx /Fl]", "/LZWDecode", "/RunLengthDecode", "/CCITTFaxDecode", "[/Foo /Fl]",
    "/DCTDecode", "[/Fl /JPXDecode]", "/JBIG2Decode", "[]", "[/A85 /CCF]", "[/Crypt /Fl]"};
const char* const kParms[] = {
    "", "/DecodeParms << /Predictor 15 /Colors 3 /Columns 9 >>", "/DecodeParms << /K -1 /Columns 37 >>",
    "/DecodeParms << /K 0 /Columns 20 /EndOfLine true /EncodedByteAlign true /Rows 3 >>",
    "/DecodeParms [null << /Predictor 12 /Columns 5 /BitsPerComponent 16 >>]", "/DecodeParms << /K 2 /Columns 0 >>"};
const char* const kSpaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK", "[/Indexed /DeviceRGB 3 <00112233445566778899aabb>]",
                               "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-50 50 -20 20] >>]"};
const char* const kDecodes[] = {"", "/Decode [1 0 1 0 1 0 1 0]", "/Decode [0 1 0 1 0 1 0 1]", "/Decode [0.5 0.2 3 -1 0 1 0 1]"};
const int kBits[] = {1, 2, 4, 8, 16};
const int kComponents[] = {1, 3, 4, 1, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int space = data[0] % 5;
  const int bits = space == 3 ? kBits[data[1] % 4] : kBits[data[1] % 5];
  const int width = 1 + data[2] % 64, height = 1 + data[3] % 64;
  std::string text = "<< /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                     " /BitsPerComponent " + std::to_string(bits) + " /ColorSpace " + kSpaces[space] + " /Filter " +
                     kFilters[data[4] % 12] + " " + kParms[(data[4] >> 4) % 6] + " " + kDecodes[data[5] % 4] + " >>";
  const int method = (data[5] >> 2) % 4;
  const int64_t outWidth = 1 + (data[5] >> 4) % width, outHeight = 1 + data[1] / 8 % height;
  PDFDOC doc;
  FILTER* chain = nullptr;
  try {
    OPSTACK::Clear();
    doc.ParseText(text.c_str());
    PDFOBJ image;
    OPSTACK::PopInto(image);
    // The rest of the bytes are the stream's data, held in memory.
    PDFOSTREAM* stored = new PDFOSTREAM;
    stored->Write(data + 6, int64_t(size - 6));
    stored->Seek(0);
    STREAMINFO* info = new STREAMINFO;
    info->source = stored;
    info->position = -1;
    image.u.dict->stream = info;
    if (OpenImageData(image, &chain) != IMAGEDATA_OPEN) return 0;
    IMAGEPIPE pipe;
    pipe.Setup(image, width, height, kComponents[space], bits);
    pipe.AddDepthExpand();
    pipe.AddDecodeLookup();
    if (method == RESAMPLE_SUBSAMPLE) pipe.AddThreshold();
    pipe.AddScaleRow(method, outWidth);
    pipe.SetVertical(method == RESAMPLE_NONE ? RESAMPLE_SUBSAMPLE : method, outHeight, method != RESAMPLE_SUBSAMPLE);
    int64_t k = 0;
    for (int64_t j = 0; j < height; ++j) {
      if (chain->Read(pipe.SourceRow(), pipe.SourceRowBytes()) < pipe.SourceRowBytes()) break;
      pipe.StoreRow(j, pipe.Run(pipe.SourceRow()));
      while (k < outHeight && pipe.VerticalRow(k)) ++k;
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  CloseAndDeleteFilter(&chain);
  OPSTACK::Clear();
  return 0;
}
