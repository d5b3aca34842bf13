// IMAGESTATE: the image subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/pdfdoc.h"
#include "image/color_cache.h"
#include "image/tag_structure.h"

// An image the page walk offered and the recompressor has not yet decided.
struct IMAGEOFFER {
  PDFOBJ image;
  double inverseDeterminant = 1;  // the smallest |1 / det(CTM)| of its placements: its largest
};

struct IMAGESTATE {
  COLORCACHE colorCache;
  COLORSTATE imageColor;
  // Offered images waiting for RecompressOfferedImages, in the order of their first offer, and
  // the slot of each by its dictionary body.
  std::vector<IMAGEOFFER> offers;
  std::unordered_map<const PDFDICT*, size_t> offerSlots;
  // The images the recompressor decided in this save (a document serves one save), each held
  // by its dictionary body.
  std::unordered_map<const PDFDICT*, PDFOBJ> decidedImages;
  // Codings asked for image classes they cannot code, warned about once per save (a bit each).
  unsigned warnedCodings = 0;
  // The colour spaces, functions and shadings converted in this save, each held by its body
  // (array or dictionary), so each is converted once however often it is reached.
  std::unordered_map<const void*, PDFOBJ> convertedColors;
  // The document's CalGray gray target: a reference, null until first asked for.
  PDFOBJ grayTarget;
  // The structure tree being built by automatic tagging.
  STRUCTBUILDER structure;

  // Profiles and transforms are keyed by the document's values: a reset empties them.
  void ResetForDocument(PDFDOC* doc) {
    offers.clear();
    offerSlots.clear();
    decidedImages.clear();
    warnedCodings = 0;
    convertedColors.clear();
    grayTarget.Clear();
    structure.Reset();
    imageColor.Reset();
    imageColor.doc = doc;
    colorCache.ClearTransforms();
    colorCache.ClearProfiles();
    colorCache.owner = doc;
  }
};

// The document's block, made on first use.
inline IMAGESTATE& ImageState(PDFDOC* doc) { return doc->imageState.Get(doc); }
