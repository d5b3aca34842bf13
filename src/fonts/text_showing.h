// Text showing: the font of a text operator prepared as a TEXTFONT (dictionary widths, encoding
// and ToUnicode CMaps, the program's record) and the per-glyph checks of the shown strings.
// Every render mode marks the shown codes and CIDs; only invisible text skips the glyph findings.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pdfobj.h"

class PDFDOC;
class CMAP;
struct FONTREC;

// The widths a simple font's dictionary gives its codes, as viewers read them: the /Widths entry
// of a code from /FirstChar up to /LastChar (and the array's end), the FontDescriptor's
// /MissingWidth (0 without one) for any other code; kNoGlyphWidth for every code of a font
// without /Widths. The one reader of them: text showing, CID conversion and width fixing.
class SIMPLEWIDTHS {
 public:
  // RANGECHECK for a negative /FirstChar.
  explicit SIMPLEWIDTHS(const PDFOBJ& font);
  int Width(int code) const;
  // Width of every code 0 to 255 into out; false (out undefined) when an entry the codes read is
  // indirect, whose resolving is left to Width.
  bool FillTable(int32_t out[256]) const;
  // The number the width comes from: the /Widths entry (resolved), else /MissingWidth.
  PDFOBJ Value(int code) const;
  bool HasArray() const { return widths.type == OBJ_ARRAY; }
  // Whether the code falls inside the array's codes.
  bool Covers(int code) const { return HasArray() && code >= firstChar && code <= lastChar; }

  PDFOBJ widths;
  int64_t firstChar = 0;
  int64_t lastChar = -1;  // /LastChar cut at the array's end
  int missingWidth = 0;
};

// The ranges of a CIDFont's /W as Width walks them, read once when every number is direct.
struct CIDWIDTHRANGE {
  int64_t first;
  int64_t last;
  int32_t width;   // of every CID of a "first last width" range
  int32_t values;  // of a "first [w...]" range: index of its first width in the values, else -1
};

class TEXTFONT {
 public:
  TEXTFONT(PDFDOC* doc, const PDFOBJ& font);
  TEXTFONT(const TEXTFONT&) = delete;
  TEXTFONT& operator=(const TEXTFONT&) = delete;
  // The dictionary's width of a code (simple fonts) or CID (Type0 fonts).
  int Width(int code) const;
  // Tables of the widths and of the .notdef codes, read again only when the document's values
  // changed since they were read (serial: FontFactsSerial); Width answers from them after it.
  void RefreshTables(uint64_t serial);
  // Negative for the codes /Encoding maps to .notdef (EncodingNotdefTable), after RefreshTables.
  const int32_t* NotdefTable();

  PDFOBJ font;
  SIMPLEWIDTHS simple;
  PDFOBJ w;
  PDFOBJ descriptor;
  int defaultWidth = 0;
  int type0 = 0;
  CMAP* encoding = nullptr;
  CMAP* toUnicode = nullptr;  // /ToUnicode, else what the encoding or the character collection gives
  bool toUnicodeByCid = false;  // toUnicode maps CIDs (a character collection's map), not codes
  FONTREC* record = nullptr;
  uint64_t preparedAt = 0;  // the FontFactsSerial the fields above were read at

 private:
  int RangeWidth(int code) const;

  uint64_t tablesAt = 0;
  bool tablesRead = false;
  bool simpleTable = false;  // simpleWidths holds the widths of codes 0 to 255
  bool rangesRead = false;   // ranges and rangeValues hold /W
  bool rangesOrdered = false;
  bool notdefRead = false;
  int32_t simpleWidths[256];
  int32_t notdef[256];
  std::vector<CIDWIDTHRANGE> ranges;
  std::vector<int32_t> rangeValues;
};

// The count that changes whenever a fact a prepared font keeps may have changed: a dictionary or
// array of the document, the font list or a CMap cache.
uint64_t FontFactsSerial(PDFDOC* doc);

// The walk of a text operator's operand: a string, or the array of TJ (numbers skipped, other
// elements TYPECHECK).
void ShowText(PDFDOC* doc, const PDFOBJ& operand);
void CheckShownGlyphs(PDFDOC* doc, TEXTFONT& textFont, const PDFOBJ& string);
// Queue the font once; a new entry logs "Font to embed: ..." or "Widths to fix: ...".
void NoteFontToEmbed(PDFDOC* doc, const PDFOBJ& font);
void NoteWidthsToFix(PDFDOC* doc, const PDFOBJ& font);
// A font that Tf selects in a save under a profile is embedded even when no glyph of it is shown
// (a "BT /F1 1 Tf ET" left by a generator): validators judge the fonts a content selects.
void NoteSelectedFont(PDFDOC* doc, const PDFOBJ& font);
