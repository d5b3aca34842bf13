// The content colour rewriter: one content stream rewritten for the colour target of the
// document's colour state. Set-colour operators whose space converts become g/G (gray) or k/K
// (CMYK) with the converted components; pattern colours keep their name with converted
// components; inline images are re-emitted in the target (an Indexed one with a converted
// palette, every other dictionary entry kept); forms drawn by "Do" are rewritten through the
// pass, images and shadings converted. The graphics state is followed for the colour spaces and
// the CTM (q/Q, cm, CS/cs and the colour operators).
//
// An operator is copied unchanged when its space needs no conversion or has no transform, when
// its operand count is not the space's, or when an operand is no number.
#pragma once

#include <cstdint>

#include "engine/pdfobj.h"
#include "image/content_rewrite.h"

class COLORPASS;
struct PAINTCOLOR;

class COLORREWRITER : public STREAMREWRITER {
 public:
  COLORREWRITER(PDFDOC* document, COLORPASS& colorPass) : STREAMREWRITER(document), pass(colorPass) {}

 protected:
  void Operator(int64_t serial) override;
  void Leftover(int64_t from, int64_t to) override;

 private:
  void RewriteSetColor(bool stroke, const PDFOBJ& space);
  void RewritePatternColor(const PDFOBJ& space);
  void SetColor(bool stroke);
  void InlineImage();
  // The /ColorSpace value of an Indexed inline image, at its span, replaced by the Indexed space
  // over the target with the converted palette.
  void RewriteIndexedPalette(const PDFOBJ& dict, int valueDepth);
  // The converted components and the operator letter replace the operands from the first one.
  void WriteConverted(int skip, char letter);

  COLORPASS& pass;
};
