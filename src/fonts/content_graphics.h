// Graphics-state, colour and ExtGState operations of the content interpreter, and the colour-use
// checks of painting operations (tiling-pattern content included).
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct PAINTCOLOR;

// "Q": the last saved state back (nothing when none is saved); a changed clip ends the item.
void RestoreGState(PDFDOC* doc);
// The current state to its initial values with DeviceGray colours; no state saved.
void ResetGraphicsState(PDFDOC* doc);
// "gs": the ExtGState dictionary on top of the stack (TYPECHECK otherwise) applied and popped.
void ApplyExtGState(PDFDOC* doc);
// "ri" and /RI: pop the intent and report 22 when the profile refuses it.
void CheckRenderingIntentOperand(PDFDOC* doc);
// A painted path: flags bit 1 stroke, 2 fill (8 even-odd, 32 close); the colours are checked.
void RecordPaint(PDFDOC* doc, int flags);
// The colour's space and, for a pattern, its base space and content, checked with the usage.
void CheckColorUse(PDFDOC* doc, PAINTCOLOR& colour, int usage);
// A coloured tiling pattern's content, once per pass.
void CheckPatternContent(PDFDOC* doc, PDFOBJ pattern);
// The shading's /ColorSpace checked with usage 4.
void CheckShadingColorSpace(PDFDOC* doc, const PDFOBJ& shading);
