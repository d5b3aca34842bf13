// Embedded files under PDF/A-2 and PDF/A-3. PDF/A-2: an embedded file must itself be a PDF/A-1
// or PDF/A-2 document; it is opened as a document of its own and put through the whole check.
// PDF/A-3: any file may be embedded, with a MIME type, a parameter dictionary with a modification
// date and a relationship; each is recorded as an associated file.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

// The /EmbeddedFiles name tree from its root node: every value that is a file spec dictionary
// with /EF is checked, a direct one first made an indirect object. Each node is walked once,
// however the /Kids point.
void CheckEmbeddedFilesTree(PDFDOC* doc, const PDFOBJ& root);

// One file spec dictionary (a reference, or the dictionary): /F and /UF (267, 268), then the
// PDF/A-3 entries or the PDF/A-2 check of the embedded document. Installed as
// g_checkPasses.checkEmbeddedFile.
void CheckEmbeddedFileSpecification(PDFDOC* doc, const PDFOBJ& fileSpecification);

// PDF/A-3: the MIME type (292), /Params (293), /Params /ModDate (294) and /AFRelationship (295),
// each repaired; the file is recorded as embedded.
void CheckEmbeddedFileParams(PDFDOC* doc, const PDFOBJ& stream, const PDFOBJ& fileSpecification);

// PDF/A-2: the embedded data opened as a document and checked at the PDF/A part its own
// metadata states; 266 unless it passes as PDF/A-1 or PDF/A-2. Data past
// kMaxEmbeddedDocumentBytes, documents nested past kMaxNestedDocuments and every failure to
// decode, open or check the data are 266 too, and the outer check goes on. A stream's verdict is
// kept, so a file met twice is checked once.
void CheckNestedPdf(PDFDOC* doc, const PDFOBJ& stream);

// Whether the name, a MIME type, begins with a known top-level type and a slash, followed only
// by the characters a MIME token allows.
bool IsValidMimeType(const PDFOBJ& name);
