// Resource scope of the content being interpreted, resource lookup, and form XObjects.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

void EnterResourceScope(PDFDOC* doc, PDFOBJPAIR& saved, const PDFOBJ& resources, const PDFOBJ& owner);
void LeaveResourceScope(PDFDOC* doc, const PDFOBJPAIR& saved);
// Replace the name on top of the stack by its entry in the category (a predefined name serial:
// ColorSpace, ExtGState, Font, Pattern, Properties, Shading, XObject) of the current resources,
// falling back to the page's. Anything else on top, or a name not found, stays. Under PDF/A-2/3
// a scope without a resource dictionary of its own is 471 (repaired where its owner gets one), a
// name the dictionary lacks 472.
void LookupResource(PDFDOC* doc, int category);
// True when the current resources (the page's, for a scope without its own, as LookupResource
// takes them) define the default space (/DefaultGray, /DefaultRGB or /DefaultCMYK) as a space
// other than a device one. The colour checks and the colour conversion ask it.
bool FindResourceColorSpace(PDFDOC* doc, PDFNAME* name);
// Puts the space under the name into the current resources' /ColorSpace (made when missing). A
// scope without resources gets a new dictionary as its owner's /Resources, with the warning
// "Inserting Resources", only when newResources is set and the owner is a dictionary; false when
// nothing was put.
bool PutResourceColorSpace(PDFDOC* doc, PDFNAME* name, const PDFOBJ& space, bool newResources);
// The form on top of the stack: popped and its content interpreted in its own resource scope.
// A form already being drawn, or one drawn deeper than kMaxFormNesting, is skipped with an
// INFO line; a form drawn again in the same pass adds what it added the first time.
void CheckFormDo(PDFDOC* doc);
