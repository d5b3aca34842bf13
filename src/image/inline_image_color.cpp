// Inline-image colour conversion: the data read through InlinePass and the image's decoders,
// the row pipeline's depth, /Decode and colour stages, and the new 8-bit image.
#include "image/inline_image_color.h"

#include <cstdint>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/graphics_state.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/content_images.h"
#include "fonts/content_resources.h"
#include "image/color_cache.h"
#include "image/color_spaces.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/image_state.h"
#include "image/row_pipeline.h"

namespace {

// The bottom of an inline image's decoder chain: the content stream's bytes, one per fill, so no
// decoder takes more of the content than it asks for. The content stream is not owned: deleting
// the chain (also when a codec's set-up fails) leaves it open.
class InlinePass : public DECODINGFILTER {
 public:
  explicit InlinePass(FILTER* content) : DECODINGFILTER(content) {}
  ~InlinePass() override { source = nullptr; }

  void Fill() override {
    start = get = put = buffer;
    end = buffer + sizeof buffer;
    if (eof) return;
    const int byte = source ? source->GetByte() : -1;
    if (byte < 0) {
      eof = 1;
      return;
    }
    *put++ = static_cast<uint8_t>(byte);
  }

  int Close() override {
    source = nullptr;
    return FILTER::Close();
  }
};

struct INLINEPLAN {
  int64_t width = 0, height = 0;
  int bits = 1;
  int components = 0;
  int outComponents = 0;
  PDFOBJ space;  // as resolved through the ColorSpace resources
};

bool IsTrue(const PDFOBJ& value) {
  PDFOBJ v = value;
  return v.Deref() == OBJ_BOOL && v.u.integer != 0;
}

// Whether the image converts, with what it needs; the state's source space becomes the image's.
bool Describe(PDFDOC* doc, const PDFOBJ& dict, INLINEPLAN* plan) {
  plan->width = dict.DictGet(Atom(N_Width)).GetInt();
  plan->height = dict.DictGet(Atom(N_Height)).GetInt();
  if (IsTrue(dict.DictGet(Atom(N_ImageMask)))) return false;
  PDFOBJ bits = dict.DictGet(Atom(N_BitsPerComponent));
  const int bitsType = bits.Deref();
  plan->bits = bitsType == OBJ_INT || bitsType == OBJ_REAL ? bits.GetIntOr(1) : 1;
  plan->space = dict.DictGet(Atom(N_ColorSpace));
  plan->components = ColorSpaceComponents(plan->space);
  if (plan->components == 0 && plan->space.type != OBJ_NULL) {
    OPSTACK::Push(plan->space);
    LookupResource(doc, N_ColorSpace);
    OPSTACK::PopInto(plan->space);
    plan->components = ColorSpaceComponents(plan->space);
  }
  const int n = plan->components;
  plan->outComponents = ColorTargetIsCmyk(doc) ? 4 : 1;
  if (n <= 1 || n == 2 || n > 4 || n == plan->outComponents) return false;
  if (plan->bits != 1 && plan->bits != 2 && plan->bits != 4 && plan->bits != 8 && plan->bits != 16) return false;
  if (plan->width < 1 || plan->height < 1) return false;
  if (plan->width > kMaxInlineImageBytes || plan->height > kMaxInlineImageBytes ||
      plan->width * plan->height * plan->outComponents > kMaxInlineImageBytes)
    return false;
  COLORSTATE& state = ImageState(doc).imageColor;
  if (!state.SetSpace(plan->space) || state.inputChannels != n || state.outputChannels != plan->outComponents)
    return false;
  // Unfiltered data whose stated length is shorter than its rows.
  PDFOBJ length = dict.DictGet(Atom(N_Length));
  const int64_t rowBytes = (int64_t(n) * plan->bits * plan->width + 7) / 8;
  if (dict.DictGet(Atom(N_Filter)).type == OBJ_NULL && length.Deref() == OBJ_INT &&
      length.u.integer < rowBytes * plan->height)
    return false;
  return true;
}

int FilterCount(const PDFOBJ& value) {
  PDFOBJ filter = value;
  const int type = filter.Deref();
  return type == OBJ_ARRAY ? filter.Count() : type == OBJ_NAME ? 1 : 0;
}

// Reads what a chain that is not the image's samples still gives, so the content stands after
// the image's data as the content walk leaves it.
void Drain(FILTER* chain) {
  uint8_t chunk[4096];
  while (chain->Read(chunk, sizeof chunk) > 0) {
  }
}

// The rows through the pipeline into converted; false when the data ends before the last row or
// is not the image's samples.
bool ConvertRows(PDFDOC* doc, const PDFOBJ& dict, const INLINEPLAN& plan, FILTER* content, PDFOSTREAM* converted) {
  PDFOBJ described = dict.CloneContainer();
  described.DictPut(Atom(N_ColorSpace), plan.space);
  IMAGEPIPE pipe;
  pipe.Setup(described, plan.width, plan.height, plan.components, plan.bits);
  pipe.AddDepthExpand();
  pipe.AddDecodeLookup();
  if (!pipe.AddColorTransform(&ImageState(doc).imageColor) || pipe.bits != 8 ||
      pipe.components != plan.outComponents) {
    // Not reached for a plan that Describe accepted; the data is consumed as the content walk does.
    DiscardInlineImageData(doc, content, dict);
    return false;
  }

  FILTER* source = content;
  struct ChainOwner {
    FILTER* chain = nullptr;
    ~ChainOwner() { delete chain; }
  } owner;
  const PDFOBJ filter = dict.DictGet(Atom(N_Filter));
  if (filter.type != OBJ_NULL) {
    owner.chain = new InlinePass(content);
    int stoppedAt = 0;
    ApplyFilterChain(&owner.chain, dict, &stoppedAt);
    const int count = FilterCount(filter);
    if (stoppedAt < count) {
      int status = IMAGEDATA_OPEN;
      const int goOn = PushImageDecoder(&owner.chain, filter, dict.DictGet(Atom(N_DecodeParms)), stoppedAt, &status,
                                        &described);
      if (!owner.chain) return false;
      if (goOn || status != IMAGEDATA_OPEN || stoppedAt + 1 < count) {
        Drain(owner.chain);
        return false;
      }
    }
    source = owner.chain;
  }
  const int64_t rowBytes = pipe.SourceRowBytes();
  const int64_t outRowBytes = pipe.RowBytes();
  uint8_t* row = pipe.SourceRow();
  for (int64_t j = 0; j < plan.height; ++j) {
    if (source->Read(row, rowBytes) != rowBytes) return false;
    converted->Write(pipe.Run(row), outRowBytes);
  }
  // The rest of the encoded data (a checksum, an end marker) goes with the old image.
  if (owner.chain) Drain(owner.chain);
  return true;
}

}  // namespace

bool ConvertInlineImage(PDFDOC* doc, const PDFOBJ& dictValue, FILTER* content, FILTER* out) {
  PDFOBJ dict = dictValue;
  if (dict.Deref() != OBJ_DICT) return false;
  INLINEPLAN plan;
  if (!Describe(doc, dict, &plan)) {
    DiscardInlineImageData(doc, content, dict);
    return false;
  }
  PDFOSTREAM converted;
  try {
    if (!ConvertRows(doc, dict, plan, content, &converted)) {
      LogPrintf("INFO: inline image left as it is: its data is shorter than its size or not its samples\n");
      return false;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("INFO: inline image left as it is (%s)\n", ReturnCodeName(code));
    return false;
  }
  out->WriteString("BI/W ");
  out->WriteInt(plan.width);
  out->WriteString("/H ");
  out->WriteInt(plan.height);
  out->WriteString(plan.outComponents == 4 ? "/CS/CMYK/BPC 8 ID " : "/CS/G/BPC 8 ID ");
  out->Write(converted.Data(), converted.Size());
  return true;
}
