/*
 * Runs the text operators on the shared operand stack, where operands are read by their distance
 * from the top and popped once they are read. Line moves go through Translate, which changes the
 * text line matrix and copies it over the text matrix, so a new line starts from the origin of the
 * last line and not from where its text ended. Font, size, leading and spacing stay in the
 * graphics state for the strings that ShowText handles later.
 */
#include "fonts/content_text.h"

#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/text_showing.h"

namespace {

double OperandNumber(int fromTop) {
  PDFOBJ value = opstack.ptr[opp - fromTop];
  switch (value.Deref()) {
    case OBJ_INT:
    case OBJ_INT2:
      return static_cast<double>(value.u.integer);
    case OBJ_REAL:
      return value.u.real;
    default:
      ThrowTypeCheck();
  }
}

// The offset is in text line space, so the matrix scales it: from [2 0 0 2 10 20], a move by 5 and
// -3 gives m[4] = 10 + 2*5 = 20 and m[5] = 20 + 2*(-3) = 14.
void Translate(GSTATEREC& gs, double tx, double ty) {
  double* m = gs.textLineMatrix;
  m[4] += m[0] * tx + m[2] * ty;
  m[5] += m[1] * tx + m[3] * ty;
  for (int i = 0; i < 6; ++i) gs.textMatrix[i] = m[i];
}

}  // namespace

void MoveTextPosition(PDFDOC* doc, int64_t serial) {
  GSTATEREC& gs = doc->gstate;
  if (serial == N_T_star) {
    Translate(gs, 0, -gs.leading);
    return;
  }
  if (opp < 2) ThrowStackUnderflow();
  const double tx = OperandNumber(2);
  const double ty = OperandNumber(1);
  OPSTACK::PopN(2);
  // "0 -14 TD" stores a leading of 14, so a later T* moves down by 14 again.
  if (serial == N_TD) gs.leading = -ty;
  Translate(gs, tx, ty);
}

void SetTextFont(PDFDOC* doc) {
  GSTATEREC& gs = doc->gstate;
  // The size lies above the font name and has to come off first.
  PopNumber(&gs.textParamMatrix[3]);
  gs.textParamMatrix[0] = gs.horizontalScaling * gs.textParamMatrix[3];
  gs.textParamMatrix[5] = gs.rise;
  if (opp > 0 && OPSTACK::ResolvedTypeAt(1) == OBJ_NAME) LookupResource(doc, N_Font);
  OPSTACK::PopInto(gs.font);
  NoteSelectedFont(doc, gs.font);
}

void CheckTextOperator(PDFDOC* doc, int64_t serial) {
  GSTATEREC& gs = doc->gstate;
  if (opp < 1) ThrowStackUnderflow();
  // Copied before the pop below, because ShowText needs the string after its stack slot is
  // released.
  PDFOBJ operand = opstack.ptr[opp - 1];
  if (serial == N_quote) {
    // aw ac string: word and character spacing, then the next line.
    if (opp < 3) ThrowStackUnderflow();
    const double aw = OperandNumber(3);
    const double ac = OperandNumber(2);
    gs.wordSpacing = aw;
    gs.charSpacing = ac;
  }
  if (serial == N_apostrophe || serial == N_quote) Translate(gs, 0, -gs.leading);
  OPSTACK::PopN(serial == N_quote ? 3 : 1);
  ShowText(doc, operand);
}
