// The content colour rewriter's dispatch: colour operators, the graphics state it follows, and
// the images, shadings and forms it hands to the pass.
#include "image/color_rewriter.h"

#include <algorithm>
#include <string>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/graphics_state.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/content_images.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "image/color_pass.h"
#include "image/color_spaces.h"
#include "image/image_limits.h"
#include "image/image_state.h"
#include "image/inline_image_color.h"

namespace {

// Operands of a colour operator left at the end of a stream are dumped under this trace bit,
// at most kMaxLeftoverDump bytes: they are document content.
constexpr uint32_t kTraceOperands = 0x20;
constexpr int kMaxLeftoverDump = 256;

bool IsNumber(const PDFOBJ& value) { return value.type == OBJ_INT || value.type == OBJ_INT2 || value.type == OBJ_REAL; }

COLORSTATE& ColorState(PDFDOC* doc) { return ImageState(doc).imageColor; }

}  // namespace

void COLORREWRITER::WriteConverted(int skip, char letter) {
  // Copies the input up to the first operand, so the converted numbers take the operands' place.
  // The caller must follow with SkipTo, or the old operands would go out as well.
  CopyTo(SpanStart(0));
  ColorState(doc).WriteConverted(output, skip);
  if (letter) output->PutByte(static_cast<uint8_t>(letter));
  // COLORPASS::RewriteStream reads this count to decide whether the stream's resources may need a
  // /DefaultGray.
  ++rewrites;
}

void COLORREWRITER::RewriteSetColor(bool stroke, const PDFOBJ& space) {
  // Every test that can refuse comes before the first output, so a refused operator is copied
  // through unchanged.
  if (IsTargetSpace(doc, space)) return;
  COLORSTATE& state = ColorState(doc);
  if (!state.SetSpace(space)) return;
  const int n = state.inputChannels, m = state.outputChannels;
  if (n < 1 || n > 4 || (m != 1 && m != 4) || Operands() != n) return;
  for (int i = 0; i < n; ++i)
    if (!IsNumber(opstack.ptr[base + i])) return;
  // The operator follows the target's component count: "1 0 0 RG" becomes four numbers and K for a
  // CMYK target, one number and G for a gray one.
  WriteConverted(0, m == 4 ? (stroke ? 'K' : 'k') : (stroke ? 'G' : 'g'));
  SkipTo(operatorEnd);
}

void COLORREWRITER::RewritePatternColor(const PDFOBJ& space) {
  PDFOBJ array = space;
  // Only an uncoloured pattern's space, such as [/Pattern /DeviceRGB], carries components to
  // convert; a plain /Pattern name ends here.
  if (array.Deref() != OBJ_ARRAY || array.Count() < 2 || IsTargetSpace(doc, array.GetAt(1))) return;
  COLORSTATE& state = ColorState(doc);
  if (!state.SetSpace(space)) return;
  const int n = state.inputChannels, m = state.outputChannels;
  // One operand more than the components: in "1 0 0 /P1 scn", n is 3 and the pattern name is the
  // fourth.
  if (n < 1 || n > 4 || (m != 1 && m != 4) || Operands() != n + 1) return;
  for (int i = 0; i < n; ++i)
    if (!IsNumber(opstack.ptr[base + i])) return;
  // Skips the name on top of the components and writes no operator letter, since the original
  // operator is kept.
  WriteConverted(1, 0);
  // The pattern name, the operator and what follows go out as they are.
  SkipTo(SpanStart(n));
}

void COLORREWRITER::SetColor(bool stroke) {
  PAINTCOLOR& colour = stroke ? doc->gstate.stroke : doc->gstate.fill;
  // A name as the last operand marks a pattern colour; otherwise all operands are components of
  // the current space.
  if (Operands() > 0 && OPSTACK::ResolvedTypeAt(1) == OBJ_NAME) {
    LookupResource(doc, N_Pattern);
    // A pattern selected while another kind of space is current sets plain /Pattern, which
    // RewritePatternColor then leaves alone.
    if (!colour.IsPattern()) colour.space.SetName(Atom(N_Pattern));
    RewritePatternColor(colour.space);
    return;
  }
  RewriteSetColor(stroke, colour.space);
}

void COLORREWRITER::RewriteIndexedPalette(const PDFOBJ& dict, int valueDepth) {
  PDFOBJ space = dict.DictGet(Atom(N_ColorSpace));
  if (space.Deref() != OBJ_ARRAY || space.Count() != 4) return;
  const int64_t family = space.GetAt(0).NameSerial();
  if (family != N_I && family != N_Indexed) return;
  PDFOBJ baseSpace = space.GetAt(1);
  int n = ColorSpaceComponents(baseSpace);
  // A base that is a name without a known component count is looked up among the /ColorSpace
  // resources. The lookup works on the operand stack, so the name is pushed and the result popped,
  // which leaves the stack as deep as before.
  if (n == 0 && baseSpace.type == OBJ_NAME) {
    OPSTACK::Push(baseSpace);
    LookupResource(doc, N_ColorSpace);
    OPSTACK::PopInto(baseSpace);
    n = ColorSpaceComponents(baseSpace);
  }
  const bool cmyk = ColorTargetIsCmyk(doc);
  // For a CMYK target only three-component bases are rewritten, so a gray base stays; for a gray
  // target, bases of more than one component are.
  if ((cmyk ? n != 3 : n <= 1) || IsTargetSpace(doc, baseSpace)) return;
  PDFOBJ hivalValue = space.GetAt(2);
  if (hivalValue.Deref() != OBJ_INT || hivalValue.u.integer < 0 || hivalValue.u.integer > 255) {
    LogInfo(&doc->messages, "Indexed inline image with hival %s left as it is", hivalValue.DebugText());
    return;
  }
  const int hival = int(hivalValue.u.integer);
  PDFOBJ lookup = space.GetAt(3);
  if (lookup.Deref() != OBJ_STRING) return;
  COLORSTATE& state = ColorState(doc);
  if (!state.SetSpace(baseSpace) || state.inputChannels != n) return;
  const PDFOBJ palette = ConvertIndexedPalette(doc, hival, reinterpret_cast<const uint8_t*>(lookup.u.string->bytes),
                                               int64_t(lookup.u.string->length));
  if (palette.type != OBJ_STRING) return;
  // Only the colour space value is replaced. The dictionary text before it is copied here, and the
  // pixel indexes keep their meaning because hival is written unchanged.
  CopyTo(SpanStart(valueDepth));
  output->WriteString(cmyk ? "[/I/CMYK " : "[/I/G ");
  output->WriteInt(hival);
  output->WriteString(" <");
  static const char kHex[] = "0123456789ABCDEF";
  const PDFSTRING* bytes = palette.u.string;
  for (int32_t i = 0; i < bytes->length; ++i) {
    const uint8_t byte = static_cast<uint8_t>(bytes->bytes[i]);
    // Two digits a byte, high half first: A7 goes out as "A7". Hex needs no escaping, whereas a
    // literal string would for parentheses and backslashes.
    output->PutByte(static_cast<uint8_t>(kHex[byte >> 4]));
    output->PutByte(static_cast<uint8_t>(kHex[byte & 15]));
  }
  output->WriteString(">]");
  SkipTo(SpanEnd(valueDepth));
  ++rewrites;
}

void COLORREWRITER::InlineImage() {
  if (!InInlineImage()) {
    // Even an image outside a proper BI sequence has its data skipped, or binary bytes would be
    // read as operators.
    SkipInlineImageData(&input);
    return;
  }
  const int spaceDepth = InlineValueDepth(Atom(N_CS), Atom(N_ColorSpace));
  const PDFOBJ dict = TakeInlineDictionary();
  doc->reportPos.itemKind = 3;
  if (spaceDepth > 0) RewriteIndexedPalette(dict, spaceDepth);
  // The image as the target's samples replaces everything from "BI", where the mark stands.
  if (ConvertInlineImage(doc, dict, &input, output)) {
    ++rewrites;
    SkipTo(input.Tell());
  }
  SkipInlineImageData(&input);
}

void COLORREWRITER::Operator(int64_t serial) {
  GSTATEREC& gs = doc->gstate;
  switch (serial) {
    case N_ID:
      InlineImage();
      break;
    case N_CS:
    case N_cs:
      if (Operands() < 1) break;
      LookupResource(doc, N_ColorSpace);
      (serial == N_CS ? gs.stroke : gs.fill).SetColorSpace();
      break;
    case N_G:
    case N_g:
      (serial == N_G ? gs.stroke : gs.fill).space.SetName(Atom(N_DeviceGray));
      break;
    case N_K:
    case N_k:
    case N_RG:
    case N_rg: {
      const bool stroke = serial == N_K || serial == N_RG;
      PAINTCOLOR& colour = stroke ? gs.stroke : gs.fill;
      // These operators choose the space as well as the colour, so the space is set first and
      // stays set for later colour operators, even when the operator itself is rewritten.
      colour.space.SetName(Atom(serial == N_K || serial == N_k ? N_DeviceCMYK : N_DeviceRGB));
      RewriteSetColor(stroke, colour.space);
      break;
    }
    case N_SC:
    case N_SCN:
      SetColor(true);
      break;
    case N_sc:
    case N_scn:
      SetColor(false);
      break;
    case N_q:
      pass.SaveState();
      break;
    case N_Q:
      pass.RestoreState();
      break;
    case N_cm: {
      // The matrix is applied only when there are exactly six numeric operands. The CTM has to be
      // followed because the pass takes the area of each image placement from it.
      if (Operands() != 6) break;
      double matrix[6];
      bool numbers = true;
      for (int i = 0; i < 6 && numbers; ++i) {
        const PDFOBJ& operand = opstack.ptr[base + i];
        numbers = IsNumber(operand);
        if (numbers) matrix[i] = operand.type == OBJ_REAL ? operand.u.real : double(operand.u.integer);
      }
      if (numbers) gs.ConcatMatrix(matrix);
      break;
    }
    case N_Do: {
      const PDFOBJ xobject = TakeResource(N_XObject);
      const int64_t subtype = xobject.DictGet(Atom(N_Subtype)).NameSerial();
      if (subtype == N_Form) {
        pass.DrawForm(xobject);
      } else if (subtype == N_Image) {
        pass.ConvertImage(xobject);
      }
      break;
    }
    case N_sh: {
      if (Operands() < 1) break;
      BeginElement(doc, 16);
      pass.ConvertShadingOnce(TakeResource(N_Shading));
      break;
    }
    default:
      break;
  }
}

void COLORREWRITER::Leftover(int64_t from, int64_t to) {
  if (!(modeword & kTraceOperands)) return;
  // from and to are offsets into the input bytes; the minimum is taken in 64 bits before the
  // narrowing to int.
  HexDump(InputBytes() + from, int(std::min<int64_t>(to - from, kMaxLeftoverDump)), "left");
}
