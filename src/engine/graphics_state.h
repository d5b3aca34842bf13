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
  // Where a colour operator last judged this colour's space under a profile (the space, the
  // resources and the usage context then): a paint in the same place judges nothing new.
  PDFOBJ judgedSpace;
  PDFOBJ judgedResources;
  int judgedContext = -1;

  PAINTCOLOR() = default;
  PAINTCOLOR(const PAINTCOLOR&) = delete;
  PAINTCOLOR& operator=(const PAINTCOLOR&) = delete;
  ~PAINTCOLOR();

  // Drops one reference of the shared block, freeing it at zero.
  void ReleaseValues();
  // Colour space and pattern null, values released, nothing judged; the overprint flag stays.
  void Reset();
  // Shares the other's value block; copies space, pattern, overprint flag and where it was judged.
  void Assign(const PAINTCOLOR& from);
  // The space is the name Pattern or an array whose first element is that name.
  bool IsPattern() const;
  // "CS"/"cs": the top operand (null on an empty stack) becomes the space; a one-element array
  // is replaced by its element.
  void SetColorSpace();
  // The colour operators: pops the components of the space (a coloured pattern: the pattern
  // name only, which becomes the pattern value). Component values are not stored.
  void PopColorOperands();
};

// Colour spaces nest (Pattern, Indexed bases) at most this deep when they are measured.
constexpr int kMaxColorSpaceNesting = 8;
// A singular CTM's determinant is clamped to this, so the inverse stays finite.
constexpr double kMinDeterminant = 1e-10;

// Number of colour components of a colour-space value; 0 when unknown.
int ColorSpaceComponents(const PDFOBJ& space);
// CMYK, DeviceCMYK, an array starting with either, or an ICCBased stream with /N 4.
bool IsCmykColorSpace(const PDFOBJ& space);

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
  // The whole state to its initial values (colours released, CTM identity, line width 1).
  void Reset();
  // Copies every field; colours share their value blocks.
  void Assign(const GSTATEREC& from);
  // CTM := m x CTM, then the inverse determinant (|det| below kMinDeterminant counts as it).
  void ConcatMatrix(const double m[6]);
};
