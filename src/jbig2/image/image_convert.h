// Converters between the typed image kinds (tags 1 to 9, except 7): 56 cells of a table indexed by
// source and target type. Each makes a new image of the source's geometry and origins.
#pragma once

#include <cstdint>

struct VekImage;

using VekImageConverter = VekImage* (*)(const VekImage* source);

struct VekConvertCell {
  uint8_t flag;    // 1: the value scaled and offset as below; 0: the cell's fixed rule
  double scale;
  double offset;
  VekImageConverter convert;
};

// The cell for a pair of types, or null for an empty cell (type 0 or 7, or the diagonal).
const VekConvertCell* VekImage_convertCell(int sourceType, int targetType);
// Converts, or null when the pair has no converter or the target cannot be made.
VekImage* VekImage_convert(const VekImage* source, int targetType);
