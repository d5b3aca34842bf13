// Width fixing: /Widths of simple fonts and /W, /DW of CIDFonts made to agree with the widths
// of the loaded program (a FONTREC's code map) for every code or CID the document shows.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct FONTREC;

// The pass over the widths-to-fix list (the check driver's FixWidths slot); the list is empty
// afterwards.
void FixQueuedWidths(PDFDOC* doc);
// The used record gives the shown codes and, for simple fonts, the fallback widths; the width
// record the program's widths. Nothing happens when either is null.
void FixSimpleWidths(FONTREC* used, FONTREC* widths, const PDFOBJ& font);
void FixCIDWidths(FONTREC* used, FONTREC* widths, const PDFOBJ& font);
// The same with the font's own record as used record and the record loaded last as widths.
void FixEmbeddedSimpleWidths(PDFDOC* doc, const PDFOBJ& font);
void FixEmbeddedCIDWidths(PDFDOC* doc, const PDFOBJ& font);
