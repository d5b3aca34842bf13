// The document-level rules of the check driver: the trailer, the catalogue (optional content,
// name trees, outlines, open and additional actions, keys a profile forbids, permissions), the
// interactive form dictionary and the PDF/UA and accessibility document rules. Each repairs
// what it can in memory and reports the rest.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// PDF/A and PDF/E: the newest trailer's /ID (19, taken from an older trailer or computed), the
// encryption (38, removed; PDF/E keeps /V 1, 2 or 4, else 386), and under PDF/A-1 the identifiers
// of a linearized file's two trailers (48, 49). Installed as g_checkPasses.checkTrailer.
void CheckFileTrailer(PDFDOC* doc);

// The catalogue rules of the profile: optional content (148, 258 to 262, 383), name trees (28,
// 46, 242, 376, the embedded files), every outline item's action however deep the outline,
// /OpenAction and /AA (1), PDF 2.0 and PDF/A-2 keys (239, 240, 442, 448 to 451), permissions
// (254 to 257), the catalogue's associated files. Installed as g_checkPasses.checkCatalog.
void CheckCatalogDictionary(PDFDOC* doc);

// The interactive form dictionary (4, 179, 447; under PDF/A the /A and /AA of every field of
// the field tree, 2 and 3). Installed as g_checkPasses.checkAcroForm.
void CheckInteractiveForm(PDFDOC* doc);

// PDF/UA-1 and accessibility: 296, 297, 299, 300, 316, the role map, and the JavaScript note.
// Installed as g_checkPasses.checkUaDocument.
void CheckAccessibleDocument(PDFDOC* doc);
