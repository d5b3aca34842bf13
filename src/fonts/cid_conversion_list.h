// The document's list of simple TrueType fonts queued for conversion to CID keying: each font
// once, in the order queued, with its code-to-glyph array. Filled by the TrueType loader and
// consumed by the CID conversion; held in the fonts block of the document.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pdfobj.h"

struct CIDCONVERSION {
  PDFOBJ font;
  int32_t codeToGlyph[256];
};

struct CIDCONVERSIONLIST {
  std::vector<CIDCONVERSION> entries;

  // Appends the font and a copy of its array unless an entry holds an equal font value
  // (PDFOBJ::Equals): 1 when appended, 0 when it was queued already.
  int Append(const PDFOBJ& font, const int32_t codeToGlyph[256]);
};
