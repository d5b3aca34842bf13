// IMAGESTATE: the image subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include "engine/pdfdoc.h"
#include "image/color_cache.h"

struct IMAGESTATE {
  COLORCACHE colorCache;
  COLORSTATE imageColor;

  // The document reset keeps the caches.
  void ResetForDocument(PDFDOC*) {}
};

// The document's block, made on first use.
inline IMAGESTATE& ImageState(PDFDOC* doc) { return doc->imageState.Get(doc); }
