// FONTSTATE: the fonts subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include "engine/pdfdoc.h"
#include "fonts/codemap.h"

struct FONTSTATE {
  CMAPCACHE encodingCMaps;
  CMAPCACHE toUnicodeCMaps;
  FONTLIST fonts;
  FONTREC* currentFont = nullptr;

  // The document reset keeps the caches and the font list.
  void ResetForDocument(PDFDOC*) {}
};

// The document's block, made on first use.
inline FONTSTATE& FontState(PDFDOC* doc) { return doc->fontState.Get(doc); }
