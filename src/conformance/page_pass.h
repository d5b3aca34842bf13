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
// The PDF/X page-box rules with their repairs (343, 344, 393).
void CheckPageBoxes(PDFDOC* doc, const PDFOBJ& page);
// The writer's page pre-pass: every page interpreted without a profile; noTransparency follows
// the maximum output version for the pass's duration.
void PassPageContents(PDFDOC* doc);
