// FONTSTATE: the fonts subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include "engine/pdfdoc.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/codemap.h"

struct FONTSTATE {
  CMAPCACHE encodingCMaps;
  CMAPCACHE toUnicodeCMaps;
  FONTLIST fonts;
  FONTREC* currentFont = nullptr;
  CIDCONVERSIONLIST cidConversions;  // simple TrueType fonts queued for CID keying

  // The document reset keeps the caches and the font list; the conversion queue is per document.
  void ResetForDocument(PDFDOC*) { cidConversions.entries.clear(); }
};

// The document's block, made on first use.
inline FONTSTATE& FontState(PDFDOC* doc) { return doc->fontState.Get(doc); }
