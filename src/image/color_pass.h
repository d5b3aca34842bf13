// The colour conversion pass: every colour of a document converted in memory to one target, gray
// (ConvertToGray) or the output intent's CMYK (the PDF/X-1a repair). Content colours go through
// the content colour rewriter, colour spaces, palettes, functions and shadings through the image
// layer's conversions (each once per save), images through the recompressor at every placement.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/pdfobj.h"
#include "image/content_rewrite.h"

class PDFDOC;

// The pass, for the writers' and the check driver's slot: gray mode with ConvertToGray, else
// CMYK mode, which needs an output-intent profile of 4 components (without one nothing changes,
// with an INFO line). The conversion flag for the recompressor (ImagesToGray, or the force-CMYK
// flag) stays set for the rest of the save, so the page walk's images convert too.
void ConvertColors(PDFDOC* doc);

// The walk of one run of the pass.
class COLORPASS : public CONTENTWALK {
 public:
  explicit COLORPASS(PDFDOC* document) : CONTENTWALK(document) {}

  // Colour spaces of the resource dictionaries met: converted after all content, so no content
  // is read against a space a previous page's conversion already changed.
  void ConvertResourceSpaces();

  // An image drawn by "Do" at the current CTM: its colour space converted, the image offered to
  // the recompressor, and its placement kept for the forms being drawn.
  void ConvertImage(const PDFOBJ& image);
  // A shading drawn by "sh" or named by a shading pattern.
  void ConvertShadingOnce(const PDFOBJ& shading);

 protected:
  void RewriteStream(const PDFOBJ& stream, STREAMKIND kind, const PDFOBJ& owner) override;
  void StreamBegins(STREAMKIND kind, const PDFOBJ& stream) override;
  void StreamEnds(STREAMKIND kind) override;
  void FormDrawnAgain(const PDFOBJ& form) override;
  void AnnotationDone(const PDFOBJ& annotation) override;
  void ResourcesMet(const PDFOBJ& resources) override;
  void OtherPattern(const PDFOBJ& pattern) override;

 private:
  // The largest placement of an image inside a form, as the area its unit square covers relative
  // to the form's own unit square (|det| of the image's CTM over the form's).
  struct PLACEDIMAGE {
    PDFOBJ image;
    double area = 0;
  };
  // A stream being rewritten: a form (its body and the |det| of its CTM) or, with a null body, a
  // stream whose CTM does not follow its drawer.
  struct OPENSTREAM {
    const PDFDICT* form = nullptr;
    double area = 1;
  };

  // The image offered as placed with the area (|det| of its CTM).
  void OfferImage(const PDFOBJ& image, double area);
  void AddDefaultGray(STREAMKIND kind);

  std::unordered_map<const PDFDICT*, std::unordered_map<const PDFDICT*, PLACEDIMAGE>> formImages;
  std::vector<OPENSTREAM> open;
  std::vector<PDFOBJ> resourceDictionaries;
};
