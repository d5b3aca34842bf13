// Text showing: the font of a text operator prepared as a TEXTFONT (dictionary widths, encoding
// and ToUnicode CMaps, the program's record) and the per-glyph checks of the shown strings.
// Every render mode marks the shown codes and CIDs; only invisible text skips the glyph findings.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
class CMAP;
struct FONTREC;

class TEXTFONT {
 public:
  TEXTFONT(PDFDOC* doc, const PDFOBJ& font);
  TEXTFONT(const TEXTFONT&) = delete;
  TEXTFONT& operator=(const TEXTFONT&) = delete;
  // The dictionary's width of a code (simple fonts) or CID (Type0 fonts).
  int Width(int code) const;

  PDFOBJ font;
  PDFOBJ widths;
  PDFOBJ w;
  PDFOBJ descriptor;
  int firstChar = 0;
  int lastChar = -1;
  int defaultWidth = 0;
  int type0 = 0;
  CMAP* encoding = nullptr;
  CMAP* toUnicode = nullptr;
  FONTREC* record = nullptr;
};

// The walk of a text operator's operand: a string, or the array of TJ (numbers skipped, other
// elements TYPECHECK).
void ShowText(PDFDOC* doc, const PDFOBJ& operand);
void CheckShownGlyphs(PDFDOC* doc, TEXTFONT& textFont, const PDFOBJ& string);
// Queue the font once; a new entry logs "Font to embed: ..." or "Widths to fix: ...".
void NoteFontToEmbed(PDFDOC* doc, const PDFOBJ& font);
void NoteWidthsToFix(PDFDOC* doc, const PDFOBJ& font);
