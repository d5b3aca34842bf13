// Structure types: which names are standard structure types, a type resolved through the
// document's RoleMap, the ancestor test the annotation checks ask of a /StructParent, and the
// PDF/UA RoleMap rules.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct PDFNAME;

// Class bits of a structure type: bit 0 a standard type, bit 1 the element needs an alternate
// description (Figure, Formula, Annot), bit 2 standard only from PDF 1.5 on (Ruby, Warichu and
// the table row groups). 0 for any other name and for a value that is not a name.
constexpr int kStructStandard = 1;
constexpr int kStructNeedsAlt = 2;
constexpr int kStructSincePdf15 = 4;

// The class bits of the (resolved) name.
int StructTypeClass(const PDFOBJ& name);

// The class of the type after the catalogue's /StructTreeRoot /RoleMap, at most kMaxRoleMapSteps
// steps (a longer chain, a cycle among them, is 0). Under PDF/A-1a a type standard only from PDF
// 1.5 on counts as not standard and is mapped further. *resolved gets the standard type reached,
// or the last name of the chain; the element's /S is never changed.
int ResolveStructType(PDFDOC* doc, const PDFOBJ& type, PDFOBJ* resolved);

// The ParentTree entry (as stored, a reference as a rule) of the /StructParent key, an integer
// from 0 to INT32_MAX; null for any other key, without a structure tree or without an entry.
PDFOBJ StructParentElement(PDFDOC* doc, const PDFOBJ& structParent);

// True when the ParentTree entry of the /StructParent key (an integer) is an element whose /S,
// as written, is the type, or one of its /P ancestors' is (at most kMaxStructParentSteps).
bool StructParentHasType(PDFDOC* doc, const PDFOBJ& structParent, PDFNAME* type);

// PDF/UA: each RoleMap entry in slot order: a type mapped to itself (453, the entry removed), a
// standard type remapped (378), a chain that ends at a type that is not standard (380) or runs
// longer than the map has slots (379). Installed as g_checkPasses.checkRoleMap.
void CheckRoleMapEntries(PDFDOC* doc);
