// The tagged-PDF checks of the level-A, PDF/UA-1 and accessibility profiles: the catalogue's
// /Lang and /MarkInfo, then every element of the structure tree (types through the RoleMap,
// heading order, nesting of lists and tables, alternate descriptions, tables and figures), then
// the ParentTree.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;
struct PDFNAME;

// Installed as g_checkPasses.checkTags. The element walk keeps its own stack: a /K entry that
// leads back to an enclosing element, or an element deeper than kMaxStructureDepth, is finding
// 156 and is not walked again. The list and table tallies (324, 326, 313) belong to each element,
// so a nested list or table never answers for the one around it; the heading order starts afresh
// with each run, the recheck of a save included.
void CheckTaggedPdf(PDFDOC* doc);

// 0 for the type H, n for H followed by the decimal digits of n (saturating at 999999), -1 for
// anything else, null included.
int HeadingLevel(const PDFNAME* type);
