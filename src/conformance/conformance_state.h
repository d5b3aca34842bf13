// CONFORMANCESTATE: the conformance subsystem's block of document state, owned by the PDFDOC.
// The profile flags are not here: every subsystem reads them, so they stay in the PDFDOC.
#pragma once

#include "conformance/xmp_processor.h"
#include "engine/pdfdoc.h"

struct CONFORMANCESTATE {
  XMPPROCESSOR xmp;

  // The XMP processor reports through the document again, with its counts at zero.
  void ResetForDocument(PDFDOC* doc) {
    xmp.owner = doc;
    xmp.report = &PDFDOC::Report;
    xmp.changeCount = xmp.errorCount = 0;
  }
};

// The document's block, made on first use.
inline CONFORMANCESTATE& ConformanceState(PDFDOC* doc) { return doc->conformanceState.Get(doc); }
