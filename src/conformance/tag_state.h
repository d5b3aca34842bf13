// TAGCHECKSTATE: what the tagged-PDF checks keep per document, in its CONFORMANCESTATE.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/pdfobj.h"

struct PDFNAME;

// A structure type resolved through the RoleMap: its class and the name it ended at.
struct RESOLVEDTYPE {
  PDFOBJ name;      // the type asked for, held so that its atom stays alive
  int typeClass = 0;
  PDFOBJ resolved;  // the standard type reached, or the last name of the chain
};

struct TAGCHECKSTATE {
  // Level of the last heading met in the current structure walk; 999 before the first.
  int lastHeadingLevel = 999;
  // Position in a /K array after the last MCID the ParentTree walk found there.
  int parentTreeSearchStart = 0;
  // Types already resolved through roleMapOfCache (a RoleMap the checks change drops them).
  PDFOBJ roleMapOfCache;
  int cachedForPdfA1a = -1;
  std::unordered_map<const PDFNAME*, RESOLVEDTYPE> resolvedTypes;
  // The elements the structure tree lists for each (page, MCID), read on the first MCID that the
  // ParentTree does not answer; the pages are held so that their bodies stay theirs.
  bool mcidOwnersRead = false;
  std::unordered_map<const PDFDICT*, std::unordered_map<int, PDFOBJ>> mcidOwners;
  std::vector<PDFOBJ> mcidOwnerPages;

  void ForgetResolvedTypes() {
    resolvedTypes.clear();
    roleMapOfCache.Clear();
    cachedForPdfA1a = -1;
  }
  void Reset() {
    lastHeadingLevel = 999;
    parentTreeSearchStart = 0;
    ForgetResolvedTypes();
    mcidOwnersRead = false;
    mcidOwners.clear();
    mcidOwnerPages.clear();
  }
};
