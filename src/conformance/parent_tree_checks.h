// The rules that join the structure tree and the page content: the ParentTree walk after the
// element walk, and the marked-content rules the content interpreter applies to shown text,
// painted paths and images (the marked-content stack itself is the interpreter's).
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// Every /Nums array of the ParentTree, its /Kids nodes each walked once and at most
// kMaxNumberTreeDepth deep: under level A each element an array names for MCID j must list j in
// its /K (157, kind 4). A key that is no number, a node met again and a tree too deep are 157 too
// and are skipped.
void CheckParentTree(PDFDOC* doc, const PDFOBJ& parentTree);

// Shown text ("TEXT") and, under PDF/UA, painted paths (the operator's name) must lie in an
// artifact or in marked content whose MCID an element owns, when the document has a structure
// tree: 131, kind 4 (1 when auto-tagging runs). The owner is entry MCID of the current parent
// array; in page content that the ParentTree does not answer for, an element whose /K lists the
// MCID on the page owns it too. Under PDF/UA, content in an artifact inside tagged content, or
// tagged inside an artifact, is 462 (kind 4). Installed as g_contentChecks.checkMarks.
void CheckMarkedContent(PDFDOC* doc, const char* label);

// An image ("Image", "Inline image") outside tiling patterns: the marks as above, then an /Alt on
// an enclosing marked-content sequence or on the element its MCID names; otherwise 132 (318 for a
// Figure under the accessibility profile), kind 4, at that element. Installed as
// g_contentChecks.checkMarkedFigureAlt.
void CheckMarkedImageAlt(PDFDOC* doc, const char* label);
