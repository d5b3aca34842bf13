/*
 * Thin forwarding functions through which content code reaches the routines in g_contentChecks:
 * each tests its slot for null, then passes its arguments on unchanged, and only the
 * rendering-intent call hands back a result.
 */
#include "fonts/content_checks.h"

#include "fonts/content_state.h"

// The members' default initializers leave the slots null, so the table can be read before a layer
// has filled it.
CONTENTCHECKS g_contentChecks;

void CheckColorSpace(PDFDOC* doc, const PDFOBJ& space, int usage) {
  if (g_contentChecks.checkColorSpace) g_contentChecks.checkColorSpace(doc, space, usage);
}
void CheckIccBasedSpace(PDFDOC* doc, const PDFOBJ& space) {
  if (g_contentChecks.checkIccBasedSpace) g_contentChecks.checkIccBasedSpace(doc, space);
}
// The fallback is 1 because CheckRenderingIntentOperand reports 22 on a 0: with no routine
// installed, no intent becomes a finding.
int CheckRenderingIntent(PDFDOC* doc, const PDFOBJ& intent) {
  return g_contentChecks.checkRenderingIntent ? g_contentChecks.checkRenderingIntent(doc, intent) : 1;
}
// Also does nothing while appearanceDepth is nonzero. The slot is tested first, so ContentState is
// not called when there is no routine.
void CheckMarks(PDFDOC* doc, const char* text) {
  if (g_contentChecks.checkMarks && ContentState(doc).appearanceDepth == 0) g_contentChecks.checkMarks(doc, text);
}
void CheckMarkedFigureAlt(PDFDOC* doc, const char* text) {
  if (g_contentChecks.checkMarkedFigureAlt) g_contentChecks.checkMarkedFigureAlt(doc, text);
}
void CheckAssociatedFiles(PDFDOC* doc, const PDFOBJ& properties) {
  if (g_contentChecks.checkAssociatedFiles) g_contentChecks.checkAssociatedFiles(doc, properties);
}
void CheckImageXObject(PDFDOC* doc, const PDFOBJ& image) {
  if (g_contentChecks.checkImageXObject) g_contentChecks.checkImageXObject(doc, image);
}
void CheckInlineFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms) {
  if (g_contentChecks.checkInlineFilter) g_contentChecks.checkInlineFilter(doc, filter, parms);
}
void CheckResources(PDFDOC* doc, const PDFOBJ& resources) {
  if (g_contentChecks.checkResources) g_contentChecks.checkResources(doc, resources);
}
void CheckDrawnForm(PDFDOC* doc, const PDFOBJ& form) {
  if (g_contentChecks.checkDrawnForm) g_contentChecks.checkDrawnForm(doc, form);
}
void RewriteLZWInlineImages(PDFDOC* doc, const PDFOBJ& stream) {
  if (g_contentChecks.rewriteLZWInlineImages) g_contentChecks.rewriteLZWInlineImages(doc, stream);
}
void LoadParentTreeEntry(PDFDOC* doc, const PDFOBJ& owner) {
  if (g_contentChecks.loadParentTreeEntry) g_contentChecks.loadParentTreeEntry(doc, owner);
}
