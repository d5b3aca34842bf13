/*
 * Forwards each check to the routine installed in g_checkPasses, so the driver and the page pass
 * can call checks that other layers build. A call through an empty slot returns without effect,
 * and the two queries then answer 0. The table is shared by all documents, while results go into
 * the document passed in. ReleaseFontList alone uses no slot and works on the font state directly.
 */
#include "conformance/check_passes.h"

#include "fonts/font_state.h"

// The slots are null by constant initialization, so a layer may fill them even from a static
// initializer.
CHECKPASSES g_checkPasses;

void PrepareObjectWalk(PDFDOC* doc) {
  if (g_checkPasses.prepareObjectWalk) g_checkPasses.prepareObjectWalk(doc);
}
void CheckMetadataStream(PDFDOC* doc, int mode) {
  if (g_checkPasses.checkMetadataStream) g_checkPasses.checkMetadataStream(doc, mode);
}
void ReadPdfaIdentification(PDFDOC* doc) {
  if (g_checkPasses.readPdfaIdentification) g_checkPasses.readPdfaIdentification(doc);
}
void CheckTrailer(PDFDOC* doc) {
  if (g_checkPasses.checkTrailer) g_checkPasses.checkTrailer(doc);
}
void CheckCatalog(PDFDOC* doc) {
  if (g_checkPasses.checkCatalog) g_checkPasses.checkCatalog(doc);
}
void CheckUaDocument(PDFDOC* doc) {
  if (g_checkPasses.checkUaDocument) g_checkPasses.checkUaDocument(doc);
}
void CheckRoleMap(PDFDOC* doc) {
  if (g_checkPasses.checkRoleMap) g_checkPasses.checkRoleMap(doc);
}
// RunChecks passes firstPass 1, the recheck in AutofixAndWrite passes 0.
void CheckAllObjects(PDFDOC* doc, int firstPass) {
  if (g_checkPasses.checkAllObjects) g_checkPasses.checkAllObjects(doc, firstPass);
}
void CheckOutputIntents(PDFDOC* doc) {
  if (g_checkPasses.checkOutputIntents) g_checkPasses.checkOutputIntents(doc);
}
void CheckOutputIntentRefs(PDFDOC* doc) {
  if (g_checkPasses.checkOutputIntentRefs) g_checkPasses.checkOutputIntentRefs(doc);
}
void EnsureOutputIntentPdfA(PDFDOC* doc) {
  if (g_checkPasses.ensureOutputIntentPdfA) g_checkPasses.ensureOutputIntentPdfA(doc);
}
void EnsureOutputIntentPdfX(PDFDOC* doc) {
  if (g_checkPasses.ensureOutputIntentPdfX) g_checkPasses.ensureOutputIntentPdfX(doc);
}
void EnsureOutputIntentPdfE(PDFDOC* doc) {
  if (g_checkPasses.ensureOutputIntentPdfE) g_checkPasses.ensureOutputIntentPdfE(doc);
}
// With 0, RunChecks skips the PDF/X-1a colour conversion unless gray was asked for, and mixed
// colours under PDF/A or PDF/E get a default CMYK space instead of /DefaultRGB.
int HasCmykIntentProfile(PDFDOC* doc) {
  return g_checkPasses.hasCmykIntentProfile ? g_checkPasses.hasCmykIntentProfile(doc) : 0;
}
void CheckAcroForm(PDFDOC* doc) {
  if (g_checkPasses.checkAcroForm) g_checkPasses.checkAcroForm(doc);
}
void CheckCatalogAF(PDFDOC* doc) {
  if (g_checkPasses.checkCatalogAF) g_checkPasses.checkCatalogAF(doc);
}
void CheckTags(PDFDOC* doc) {
  if (g_checkPasses.checkTags) g_checkPasses.checkTags(doc);
}
void CheckIdentification(PDFDOC* doc, int recheck) {
  if (g_checkPasses.checkIdentification) g_checkPasses.checkIdentification(doc, recheck);
}
// Must follow the recheck, whose counters decide the flag: a single repaired finding makes
// ConformanceResult -1 and conforming 0.
void UpdateIdentification(PDFDOC* doc, int conforming) {
  if (g_checkPasses.updateIdentification) g_checkPasses.updateIdentification(doc, conforming);
}
// An answer of 0 also spares RunChecks the extra page pass that follows embedding.
int FontsAwaitEmbedding(PDFDOC* doc) {
  return g_checkPasses.fontsAwaitEmbedding ? g_checkPasses.fontsAwaitEmbedding(doc) : 0;
}
void EmbedMissingFonts(PDFDOC* doc) {
  if (g_checkPasses.embedMissingFonts) g_checkPasses.embedMissingFonts(doc);
}
// Runs twice in a save: before ReleaseFontList empties the list, and again on the fonts the
// recheck loaded.
void FixWidths(PDFDOC* doc) {
  if (g_checkPasses.fixWidths) g_checkPasses.fixWidths(doc);
}
void ReleaseFontList(PDFDOC* doc) {
  // The recheck loads and judges every font afresh: a font the fixes left unembedded is found again.
  FONTSTATE& fonts = FontState(doc);
  fonts.fonts.Clear();
  // Reset together with the list, so it cannot go on naming a font that was dropped.
  fonts.currentFont = nullptr;
}
void CheckAnnotations(PDFDOC* doc, const PDFOBJ& page) {
  if (g_checkPasses.checkAnnotations) g_checkPasses.checkAnnotations(doc, page);
}
// The bounds in the parameter list are not enforced: both boxes arrive as pointers, so a caller
// must supply four doubles for each.
void CheckPrintAnnotation(PDFDOC* doc, const double bleed[4], const double trim[4], const PDFOBJ& annotation) {
  if (g_checkPasses.checkPrintAnnotation) g_checkPasses.checkPrintAnnotation(doc, bleed, trim, annotation);
}
void CheckAnnotationTags(PDFDOC* doc, const PDFOBJ& page) {
  if (g_checkPasses.checkAnnotationTags) g_checkPasses.checkAnnotationTags(doc, page);
}
void CheckPageAssociatedFiles(PDFDOC* doc, const PDFOBJ& page) {
  if (g_checkPasses.checkPageAssociatedFiles) g_checkPasses.checkPageAssociatedFiles(doc, page);
}
void CheckEmbeddedFile(PDFDOC* doc, const PDFOBJ& reference) {
  if (g_checkPasses.checkEmbeddedFile) g_checkPasses.checkEmbeddedFile(doc, reference);
}
