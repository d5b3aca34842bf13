// Structure-tree lookups of the content checks: number trees, the /ParentTree entry of a page or
// form, and non-empty text entries.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct PDFNAME;

// Bound on the /Kids levels of a number tree: a deeper tree (a /Kids cycle) ends the lookup.
constexpr int kMaxNumberTreeDepth = 64;

// The value stored under the key, or null; null too at a malformed kid or past the depth bound.
PDFOBJ LookupNumberTree(PDFDOC* doc, const PDFOBJ& node, int key);
// The routine of the loadParentTreeEntry slot: the current parent-tree array := the /ParentTree entry of the object's /StructParents, or null.
void LoadParentTreeArray(PDFDOC* doc, const PDFOBJ& owner);
// True when the entry is a string of at least one byte other than a bare FE FF.
bool HasNonEmptyTextEntry(PDFNAME* key, const PDFOBJ& dictionary);
// The same of a value (references resolved).
bool IsNonEmptyText(const PDFOBJ& value);
