// The conformance page pass and the writer's page pre-pass: every page's resources and content
// through the content interpreter, with the page-level checks of the profile around them.
#pragma once

#include "engine/pdfobj.h"
#include "engine/pdfobj_helpers.h"

class PDFDOC;

// Both read and the inner inside the outer, edges included.
bool BoxInside(const PDFOBJ& inner, const PDFOBJ& outer);

// The page pass of the conformance check (findings 169, 241, 243, 445, 312, 317, 387, 389, and
// the PDF/X page boxes); progress through the host hook once per page.
void CheckPages(PDFDOC* doc);
// The first page pass of a check, keeping the colour uses that the pass reporting them needs
// (COLORUSERECORD).
void CheckPagesKeepingColorUses(PDFDOC* doc);
// The pass that reports the uncovered colour uses (the driver set the mismatch bits): replayed
// from the kept pass when that pass changed no value and none changed since, else walked.
void CheckPagesReportingColorUses(PDFDOC* doc);
// The PDF/X page-box rules with their repairs (343, 344, 393).
void CheckPageBoxes(PDFDOC* doc, const PDFOBJ& page);
// The writer's page pre-pass: every page interpreted without a profile; noTransparency follows
// the maximum output version for the pass's duration.
void PassPageContents(PDFDOC* doc);
