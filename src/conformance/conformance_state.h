// CONFORMANCESTATE: the conformance subsystem's block of document state, owned by the PDFDOC.
// The profile flags are not here: every subsystem reads them, so they stay in the PDFDOC.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "conformance/tag_state.h"
#include "conformance/xmp_processor.h"
#include "engine/pdfdoc.h"
#include "fonts/content_state.h"

// What the page passes count and the checks around them record, per document.
struct PAGECHECKSTATE {
  int progressBase = 0;           // pages already announced to the Progress hook
  int imagesPainted = 0;          // images drawn by content in the current page pass
  int fontResources = 0;          // font dictionaries met in resources (resource checks)
  int imageResources = 0;         // image XObjects met in resources (resource checks)
  int multiLinkPages = 0;         // pages with several Link annotations (annotation checks)
  int signatureFields = 0;        // signature fields met (annotation checks)
  int pageUsesTransparency = 0;   // set by the graphics-state and XObject checks
  int usesJavaScript = 0;         // set by the document and annotation checks
  int pagePasses = 0;             // CheckPages runs on this document
};

// A profile file of the host, asked for and loaded once per GetProfile kind (0 RGB, 1 full CMYK,
// 2 basic CMYK); every default space, replaced ICCBased profile and new output intent of that kind
// shares its one stream.
struct HOSTPROFILE {
  bool asked = false;
  bool named = false;  // the host answered with a path
  std::string path;
  int state = 0;  // 0: not loaded yet, 1: loaded, -1: none (no answer, no file, unusable)
  PDFOBJ stream;  // reference to the profile stream
  uint8_t header[128] = {};
  std::string description;
};

// One colour use of a page pass that the pass reporting the uses would name, where it was met.
struct COLORUSEEVENT {
  enum KIND : uint8_t { kDeviceUse, kSpecialUse };
  KIND kind = kDeviceUse;
  uint8_t family = 0;  // kDeviceUse: 0 gray, 1 RGB, 2 CMYK
  int bits = 0;        // usage bits
  uint32_t repeats = 1;  // met this many times in a row at the same place
  REPORTPOS position;
};

// The first page pass of a check, kept page by page so that the pass reporting uncovered colour
// uses can replay it instead of walking the pages again (page_pass.cpp).
struct COLORUSERECORD {
  // The counts the page walk moves, before and after a page.
  struct WALKCOUNTS {
    int checkPass = 0;
    uint32_t clips = 0;
    int64_t markedContentOverflow = 0;
    int64_t pageBoundEvents = 0;
    int64_t detachedFontText = 0;
    CONTENTTALLY tally;
  };
  // What a page added: its uses end at eventsEnd; the counts, page counts, report position and
  // FontFactsSerial after it.
  struct KEPTPAGE {
    size_t eventsEnd = 0;
    WALKCOUNTS counts;
    PAGECHECKSTATE pages;
    REPORTPOS position;
    uint64_t serial = 0;
  };
  bool replayable = false;
  std::vector<COLORUSEEVENT> events;
  WALKCOUNTS countsBefore;
  std::vector<KEPTPAGE> pages;
  int lastChangedPage = -1;  // the last page whose walk moved FontFactsSerial

  void Clear() { *this = COLORUSERECORD(); }
};

// What the colour checks keep through a check pass.
struct COLORCHECKSTATE {
  HOSTPROFILE hostProfiles[3];
  // Whether an uncovered gray, RGB or CMYK use can be repaired (an intent or a default space can
  // be had): -1 until first asked.
  int repairable[3] = {-1, -1, -1};
  // Separation spaces met, by colorant atom (null for a name without one or no name), each
  // distinct from the others of its name by value.
  std::unordered_map<const PDFNAME*, std::vector<PDFOBJ>> separationSpaces;
  // Every Separation array already judged in this pass, held so that its body stays its own.
  std::vector<PDFOBJ> judgedSeparations;
  std::unordered_set<const void*> judgedBodies;
  // Digests of decoded streams compared by value, each held with its stream.
  std::unordered_map<const PDFDICT*, std::pair<PDFOBJ, std::string>> streamDigests;
  COLORUSERECORD useRecord;
  // While a page pass is kept: where the uncovered uses go, and whether one could not be kept.
  std::vector<COLORUSEEVENT>* keptUses = nullptr;
  bool keptUsesCut = false;
  // g_valueEdits moved by the host profiles a colour report loads (new objects no page reads).
  uint64_t reportEdits = 0;

  // Before the recheck: the spaces are judged afresh.
  void ClearSeparations() {
    separationSpaces.clear();
    judgedSeparations.clear();
    judgedBodies.clear();
    streamDigests.clear();
  }
  void Reset() {
    for (HOSTPROFILE& profile : hostProfiles) profile = HOSTPROFILE();
    for (int& answer : repairable) answer = -1;
    ClearSeparations();
    useRecord.Clear();
    keptUses = nullptr;
    keptUsesCut = false;
    reportEdits = 0;
  }
};

// What the document-level checks record: associated files, embedded documents checked.
struct DOCUMENTCHECKSTATE {
  // Pairs (file spec dictionary, owner), the owner null for a file met only as embedded; kept
  // through the recheck of a save.
  std::vector<PDFOBJ> associatedFiles;
  // Embedded file streams already checked as documents, each with its verdict (1 passed).
  std::vector<std::pair<PDFOBJ, int>> nestedVerdicts;
  int nestingDepth = 0;  // documents this one is embedded in
};

struct CONFORMANCESTATE {
  XMPPROCESSOR xmp;
  PAGECHECKSTATE pages;
  COLORCHECKSTATE colors;
  DOCUMENTCHECKSTATE documents;
  // The PDF/A part (0: none stated) and level letter the metadata states, read by the
  // identification reader before the profile is re-derived.
  int statedPdfaPart = 0;
  char statedPdfaLevel = 0;
  // Resource walks and resource-reached form checks in progress: images offered inside them are
  // not placed where a page draws them.
  int resourceCheckDepth = 0;
  int formCheckDepth = 0;
  TAGCHECKSTATE tags;

  // The XMP processor reports through the document again, with its counts at zero.
  void ResetForDocument(PDFDOC* doc) {
    xmp.owner = doc;
    xmp.report = &PDFDOC::Report;
    xmp.changeCount = xmp.errorCount = 0;
    pages = PAGECHECKSTATE();
    colors.Reset();
    documents = DOCUMENTCHECKSTATE();
    statedPdfaPart = 0;
    statedPdfaLevel = 0;
    tags.Reset();
  }
};

// The document's block, made on first use.
inline CONFORMANCESTATE& ConformanceState(PDFDOC* doc) { return doc->conformanceState.Get(doc); }
