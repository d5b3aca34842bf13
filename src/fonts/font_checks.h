// The per-font checks of the resource pass: the font branch of a resource dictionary, dispatch
// by /Subtype, the Encoding of simple TrueType fonts and the encoding CMap of Type0 fonts.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The /Font entry of a resource dictionary: every font dictionary through CheckFontResource.
void CheckResourceFonts(PDFDOC* doc, const PDFOBJ& resources);
// Loads the ToUnicode CMap, removes /Name and runs the check of the font's /Subtype.
void CheckFontResource(PDFDOC* doc, const PDFOBJ& font, int parentSubset);
void CheckSimpleFont(PDFDOC* doc, const PDFOBJ& font);
// Checks the descendant (only a CIDFontType0 or CIDFontType2: a Type0 descendant, the font
// itself included, is not followed) and, under PDF/A and PDF/E, the encoding CMap.
void CheckType0Font(PDFDOC* doc, const PDFOBJ& font);
// Interprets every glyph procedure with the font's resources in scope; items inside are not
// numbered. A Type 3 font reached again from its own glyph procedures is not checked again.
void CheckType3Font(PDFDOC* doc, const PDFOBJ& font);
// 1 for the predefined CMap names other than Identity-H and Identity-V.
int IsPredefinedCMapName(const PDFOBJ& name);
