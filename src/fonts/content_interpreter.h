// The content interpreter: walks a content stream token by token, keeping the graphics, text and
// marked-content state, and hands paints, images, text and colours to their checks. It renders
// nothing; it keeps the books the page checks and the writer's passes read.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

class PDFDOC;
class FILTER;

// Interpret one content stream (a page's, a form's, a pattern cell's or a glyph procedure's).
// A stream that cannot be decoded is left alone with an INFO line. Without a conformance
// profile an operator with a missing or mistyped operand is skipped with its operands and an
// INFO line; under a profile TYPECHECK and STACKUNDERFLOW propagate.
void CheckContentStream(PDFDOC* doc, PDFOBJ stream);

// Log and drop whatever is left on the operand stack.
void CheckStackEmpty(PDFDOC* doc);
// The current token and the operands, from the top down, to the log (trace bit 0x20).
void TraceOperands(PDFDOC* doc);
// The top operand as a number (integers converted); STACKUNDERFLOW, TYPECHECK.
void PopNumber(double* out);
// The six topmost operands, deepest first, as a b c d e f; STACKUNDERFLOW, TYPECHECK.
void PopMatrix(double out[6]);

// A new content item of the finding position (1 Text, 2 Path, 3 Image, 6 Form, 11 Place,
// 12 Container, 16 Shading), traced under bit 0x800.
void BeginElement(PDFDOC* doc, int kind);
// "BMC"/"BDC": push a marked-content entry and open a Container item one level deeper.
void TrackMarkedContent(PDFDOC* doc, const PDFOBJ& tag, const PDFOBJ& properties);

// An INFO line to the host's line sink, once per text.
void ContentInfo(PDFDOC* doc, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One page's content in a new pass: its inherited /Resources in scope, the graphics state reset,
// every stream of /Contents interpreted, the stack checked. 0 when the index is past the last
// page, else 1.
int InterpretPageContents(PDFDOC* doc, int pageIndex);
