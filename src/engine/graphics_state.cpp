#include "engine/graphics_state.h"

#include <cstdlib>

void PAINTCOLOR::ReleaseValues() {
  COLORVALUES* block = values;
  values = nullptr;
  if (!block || --block->refs > 0) return;
  if (block->capacity > 4) free(block->heap);
  delete block;
}

PAINTCOLOR::~PAINTCOLOR() {
  pattern.Clear();
  space.Clear();
  ReleaseValues();
}

void PAINTCOLOR::Reset() {
  space.Clear();
  pattern.Clear();
  ReleaseValues();
}

void GSTATEREC::ResetTextState() {
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) textLineMatrix[i] = textMatrix[i] = textParamMatrix[i] = kIdentity[i];
  leading = charSpacing = rise = wordSpacing = 0;
  horizontalScaling = 1;
  renderMode = 0;
}
