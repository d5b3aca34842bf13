// The graphics-state records the content passes keep in the document: PAINTCOLOR and GSTATEREC.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"

// Colour component values shared between copies of a colour: up to 4 inline, more on the heap.
struct COLORVALUES {
  uint32_t refs = 1;
  int32_t count = 0;
  double inlineValues[4] = {};
  double* heap = nullptr;  // used when capacity is above 4
  int32_t capacity = 4;
};

// One fill or stroke colour.
struct PAINTCOLOR {
  COLORVALUES* values = nullptr;  // shared block, or null
  PDFOBJ space;
  PDFOBJ pattern;
  int overprint = 0;

  PAINTCOLOR() = default;
  PAINTCOLOR(const PAINTCOLOR&) = delete;
  PAINTCOLOR& operator=(const PAINTCOLOR&) = delete;
  ~PAINTCOLOR();

  // Drops one reference of the shared block, freeing it at zero.
  void ReleaseValues();
  // Colour space and pattern null, values released; the overprint flag stays.
  void Reset();
};

// One graphics state. Matrices are a b c d e f; in the text parameter matrix a is font size times
// horizontal scaling, d the font size and f the rise.
struct GSTATEREC {
  PAINTCOLOR fill;
  PAINTCOLOR stroke;
  double ctm[6] = {};
  double inverseDeterminant = 0;
  PDFOBJ font;
  PDFOBJ lastExtGState;
  double lineWidth = 0;
  int copiedWord = 0;  // copied with the state, read by nothing
  int overprintMode = 0;
  double textLineMatrix[6] = {};
  double textMatrix[6] = {};
  double textParamMatrix[6] = {};
  double leading = 0;
  double charSpacing = 0;
  double rise = 0;
  double wordSpacing = 0;
  double horizontalScaling = 0;  // a factor
  int renderMode = 0;
  int clipSerial = 0;
  uint8_t pathFlag = 0;

  GSTATEREC() = default;
  GSTATEREC(const GSTATEREC&) = delete;
  GSTATEREC& operator=(const GSTATEREC&) = delete;

  // Text matrices identity (font size 1), leading, spacings and rise 0, scaling 1, render mode 0.
  void ResetTextState();
};
