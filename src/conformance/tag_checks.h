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
// with each run, the recheck of a save included. Under PDF/UA the places of row groups (463, 464),
// a table's Caption (465), TOC and TOCI (466, 467) and H (468) are checked, unnumbered and
// numbered headings are not mixed (469), and a Note's /ID is a non-empty string of its own (414,
// 470); under PDF/UA and level A a /Lang of the catalogue or an element is a language tag (461).
void CheckTaggedPdf(PDFDOC* doc);

// 0 for the type H, n for H followed by the decimal digits of n (saturating at 999999), -1 for
// anything else, null included.
int HeadingLevel(const PDFNAME* type);
