/*
 * Holds the fill and stroke colours, matrices and text parameters of a graphics state, and resets,
 * copies and updates them. Colour copies share one reference-counted value block, so copying a
 * state allocates no new block here. The colour operators work on the operand stack: one stores
 * the space, and a later one measures that stored space to know how many operands to pop. The
 * inverse determinant is derived from the CTM, so the two have to change together.
 */
#include "engine/graphics_state.h"

#include <cmath>
#include <cstdlib>

#include "engine/opstack.h"
#include "engine/process_state.h"

void PAINTCOLOR::ReleaseValues() {
  COLORVALUES* block = values;
  values = nullptr;
  // The count drops only when a block was attached; the holder that takes it to zero frees it, and
  // other colours keep using it until then.
  if (!block || --block->refs > 0) return;
  if (block->capacity > 4) free(block->heap);
  delete block;
}

PAINTCOLOR::~PAINTCOLOR() {
  pattern.Clear();
  space.Clear();
  ReleaseValues();
}

void PAINTCOLOR::Reset() {
  space.Clear();
  pattern.Clear();
  judgedSpace.Clear();
  judgedResources.Clear();
  judgedContext = -1;
  ReleaseValues();
}

void GSTATEREC::ResetTextState() {
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) textLineMatrix[i] = textMatrix[i] = textParamMatrix[i] = kIdentity[i];
  leading = charSpacing = rise = wordSpacing = 0;
  horizontalScaling = 1;
  renderMode = 0;
}

void PAINTCOLOR::Assign(const PAINTCOLOR& from) {
  // Colours already sharing a block, self-assignment included, skip the release, which could
  // otherwise free the very block about to be shared.
  if (values != from.values) {
    ReleaseValues();
    values = from.values;
    if (values) ++values->refs;
  }
  space = from.space;
  pattern = from.pattern;
  overprint = from.overprint;
  judgedSpace = from.judgedSpace;
  judgedResources = from.judgedResources;
  judgedContext = from.judgedContext;
}

bool PAINTCOLOR::IsPattern() const {
  PDFOBJ resolved = space;
  const int type = resolved.Deref();
  if (type == OBJ_NAME) return resolved.u.atom == Atom(N_Pattern);
  if (type != OBJ_ARRAY) return false;
  return PDFOBJ::IsName(resolved.GetAt(0), Atom(N_Pattern));
}

void PAINTCOLOR::SetColorSpace() {
  PDFOBJ top;
  OPSTACK::PopInto(top);
  PDFOBJ resolved = top;
  if (resolved.Deref() == OBJ_ARRAY && resolved.Count() == 1) top = resolved.GetAt(0);
  space = top;
}

void PAINTCOLOR::PopColorOperands() {
  int n = ColorSpaceComponents(space);
  if (IsPattern()) {
    // The pattern name is the top operand and must be read before the pop below. On an empty stack
    // the earlier pattern stays and decides the count.
    if (opp > 0) pattern = opstack.ptr[opp - 1];
    // A missing PaintType counts as 1, coloured, so one operand goes. With another PaintType over
    // [/Pattern /DeviceRGB], n stays 4: three components and the name.
    if (pattern.DictGetInt(Atom(N_PaintType), 1) == 1) n = 1;
  }
  OPSTACK::PopN(n);
}

namespace {

int ComponentsAtDepth(const PDFOBJ& space, int depth) {
  // Depths 0 to 8 are measured; a deeper or self-referring space yields 0 instead of endless
  // recursion.
  if (depth > kMaxColorSpaceNesting) return 0;
  PDFOBJ resolved = space;
  const int type = resolved.Deref();
  if (type == OBJ_NAME) {
    switch (resolved.NameSerial()) {
      case N_CMYK:
      case N_DeviceCMYK:
        return 4;
      case N_DeviceGray:
      case N_G:
      case N_Pattern:
        return 1;
      case N_DeviceRGB:
      case N_RGB:
        return 3;
      default:
        return 0;
    }
  }
  if (type != OBJ_ARRAY) return 0;
  switch (resolved.GetAt(0).NameSerial()) {
    case N_CMYK:
    case N_DeviceCMYK:
      return 4;
    case N_CalGray:
    case N_DeviceGray:
    case N_G:
    case N_I:
    case N_Indexed:
    case N_Separation:
      return 1;
    case N_CalRGB:
    case N_DeviceRGB:
    case N_Lab:
    case N_RGB:
      return 3;
    case N_DeviceN: {
      PDFOBJ names = resolved.GetAt(1);
      return names.Deref() == OBJ_ARRAY ? names.Count() : 0;
    }
    case N_ICCBased:
      return resolved.GetAt(1).DictGetInt(Atom(N_N), 0);
    case N_Pattern:
      if (resolved.Count() < 2) return 1;
      // The extra 1 is the pattern name itself, so an unknown base still gives 1.
      return ComponentsAtDepth(resolved.GetAt(1), depth + 1) + 1;
    default:
      return 0;
  }
}

}  // namespace

int ColorSpaceComponents(const PDFOBJ& space) { return ComponentsAtDepth(space, 0); }

bool IsCmykColorSpace(const PDFOBJ& space) {
  PDFOBJ resolved = space;
  const int type = resolved.Deref();
  if (type == OBJ_NAME) return resolved.NameSerial() == N_CMYK || resolved.NameSerial() == N_DeviceCMYK;
  if (type != OBJ_ARRAY) return false;
  const int64_t first = resolved.GetAt(0).NameSerial();
  if (first == N_CMYK || first == N_DeviceCMYK) return true;
  // An ICCBased space without /N reads as 0 and is not CMYK. The bases of Pattern and Indexed
  // arrays are not examined.
  return first == N_ICCBased && resolved.GetAt(1).DictGetInt(Atom(N_N), 0) == 4;
}

void GSTATEREC::Reset() {
  ResetTextState();
  fill.Reset();
  stroke.Reset();
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) ctm[i] = kIdentity[i];
  inverseDeterminant = 1;
  font.Clear();
  lastExtGState.Clear();
  lineWidth = 1;
  overprintMode = 0;
  // PAINTCOLOR::Reset leaves the overprint flags alone, so they are cleared here.
  fill.overprint = stroke.overprint = 0;
  clipSerial = 0;
  pathFlag = 0;
}

void GSTATEREC::Assign(const GSTATEREC& from) {
  if (this == &from) return;
  fill.Assign(from.fill);
  stroke.Assign(from.stroke);
  for (int i = 0; i < 6; ++i) {
    ctm[i] = from.ctm[i];
    textLineMatrix[i] = from.textLineMatrix[i];
    textMatrix[i] = from.textMatrix[i];
    textParamMatrix[i] = from.textParamMatrix[i];
  }
  inverseDeterminant = from.inverseDeterminant;
  font = from.font;
  lastExtGState = from.lastExtGState;
  lineWidth = from.lineWidth;
  copiedWord = from.copiedWord;
  overprintMode = from.overprintMode;
  leading = from.leading;
  charSpacing = from.charSpacing;
  rise = from.rise;
  wordSpacing = from.wordSpacing;
  horizontalScaling = from.horizontalScaling;
  renderMode = from.renderMode;
  clipSerial = from.clipSerial;
  pathFlag = from.pathFlag;
}

void GSTATEREC::ConcatMatrix(const double m[6]) {
  // All six results are computed before any is stored, since each needs the old CTM. With m = 2 0
  // 0 2 10 20 and CTM 1 0 0 1 5 5, the result is 2 0 0 2 15 25 and the inverse determinant 0.25.
  const double a = m[0] * ctm[0] + m[1] * ctm[2];
  const double b = m[0] * ctm[1] + m[1] * ctm[3];
  const double c = m[2] * ctm[0] + m[3] * ctm[2];
  const double d = m[2] * ctm[1] + m[3] * ctm[3];
  const double e = m[4] * ctm[0] + m[5] * ctm[2] + ctm[4];
  const double f = m[4] * ctm[1] + m[5] * ctm[3] + ctm[5];
  ctm[0] = a;
  ctm[1] = b;
  ctm[2] = c;
  ctm[3] = d;
  ctm[4] = e;
  ctm[5] = f;
  // Clamping affects only the determinant, not the stored matrix, and drops the sign: -1e-12
  // becomes +1e-10, while -4 passes unchanged.
  double det = a * d - b * c;
  // NaN fails the comparison too and is clamped.
  if (!(std::fabs(det) >= kMinDeterminant)) det = kMinDeterminant;
  inverseDeterminant = 1 / det;
}
