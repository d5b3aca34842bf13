// FONTSTATE: the fonts subsystem's block of document state, owned by the PDFDOC.
#pragma once

#include "engine/pdfdoc.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/codemap.h"
#include "fonts/content_state.h"

struct FONTSTATE {
  CMAPCACHE encodingCMaps;
  CMAPCACHE toUnicodeCMaps;
  FONTLIST fonts;
  FONTREC* currentFont = nullptr;
  CIDCONVERSIONLIST cidConversions;  // simple TrueType fonts queued for CID keying
  CONTENTSTATE content;

  // The document reset keeps the caches and the font list; the conversion queue and the content
  // state are per document.
  void ResetForDocument(PDFDOC* doc) {
    cidConversions.entries.clear();
    content.ResetForDocument(doc);
  }
};

// The document's block, made on first use.
inline FONTSTATE& FontState(PDFDOC* doc) { return doc->fontState.Get(doc); }
