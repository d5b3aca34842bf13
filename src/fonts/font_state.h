// FONTSTATE: the fonts subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include <vector>

#include "engine/pdfdoc.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/codemap.h"

struct FONTSTATE {
  CMAPCACHE encodingCMaps;
  CMAPCACHE toUnicodeCMaps;
  FONTLIST fonts;
  FONTREC* currentFont = nullptr;
  CIDCONVERSIONLIST cidConversions;  // simple TrueType fonts queued for CID keying
  std::vector<PDFOBJ> cmapSubsetQueue;  // Type0 fonts whose encoding CMaps are subset on save
  std::vector<PDFOBJ> cmapsLoading;     // keys of the CMaps being loaded (usecmap chains)

  // The document reset keeps the caches and the font list; the queues are per document.
  void ResetForDocument(PDFDOC*) {
    cidConversions.entries.clear();
    cmapSubsetQueue.clear();
    cmapsLoading.clear();
  }
};

// The document's block, made on first use.
inline FONTSTATE& FontState(PDFDOC* doc) { return doc->fontState.Get(doc); }
