// The CID-conversion queue of simple TrueType fonts.
#include "fonts/cid_conversion_list.h"

#include <cstring>

int CIDCONVERSIONLIST::Append(const PDFOBJ& font, const int32_t codeToGlyph[256]) {
  // The scan keeps entries unique: a font queued twice keeps the array of its first call, and the
  // later array is ignored.
  for (const CIDCONVERSION& entry : entries)
    if (PDFOBJ::Equals(entry.font, font)) return 0;
  entries.emplace_back();
  CIDCONVERSION& added = entries.back();
  added.font = font;
  std::memcpy(added.codeToGlyph, codeToGlyph, sizeof added.codeToGlyph);
  return 1;
}
