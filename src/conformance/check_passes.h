// The checks the check driver and the page pass run that their own issues build. Each is one
// named call; the layer that builds a check puts its routine in g_checkPasses, and an empty slot
// does nothing (a query answers its default).
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

struct CHECKPASSES {
  void (*prepareObjectWalk)(PDFDOC* doc) = nullptr;
  void (*checkMetadataStream)(PDFDOC* doc, int mode) = nullptr;
  void (*readPdfaIdentification)(PDFDOC* doc) = nullptr;
  void (*checkTrailer)(PDFDOC* doc) = nullptr;
  void (*checkCatalog)(PDFDOC* doc) = nullptr;
  void (*checkUaDocument)(PDFDOC* doc) = nullptr;
  // The PDF/UA role map, called by the PDF/UA document check.
  void (*checkRoleMap)(PDFDOC* doc) = nullptr;
  void (*checkAllObjects)(PDFDOC* doc, int firstPass) = nullptr;
  void (*checkOutputIntents)(PDFDOC* doc) = nullptr;
  void (*checkOutputIntentRefs)(PDFDOC* doc) = nullptr;
  void (*ensureOutputIntentPdfA)(PDFDOC* doc) = nullptr;
  void (*ensureOutputIntentPdfX)(PDFDOC* doc) = nullptr;
  void (*ensureOutputIntentPdfE)(PDFDOC* doc) = nullptr;
  // 1 when the output intent carries a CMYK profile; an empty slot answers 0.
  int (*hasCmykIntentProfile)(PDFDOC* doc) = nullptr;
  void (*checkAcroForm)(PDFDOC* doc) = nullptr;
  void (*checkCatalogAF)(PDFDOC* doc) = nullptr;
  void (*checkTags)(PDFDOC* doc) = nullptr;
  void (*checkIdentification)(PDFDOC* doc, int recheck) = nullptr;
  // Writes the identification; conforming is 1 only when the recheck left no error, no fix and
  // no XMP error, so a file that still breaks the profile never claims it (ForcePDFA aside).
  void (*updateIdentification)(PDFDOC* doc, int conforming) = nullptr;
  // 1 when fonts wait for embedding; an empty slot answers 0.
  int (*fontsAwaitEmbedding)(PDFDOC* doc) = nullptr;
  void (*embedMissingFonts)(PDFDOC* doc) = nullptr;
  void (*fixWidths)(PDFDOC* doc) = nullptr;
  void (*checkAnnotations)(PDFDOC* doc, const PDFOBJ& page) = nullptr;
  void (*checkPrintAnnotation)(PDFDOC* doc, const double bleed[4], const double trim[4],
                               const PDFOBJ& annotation) = nullptr;
  void (*checkAnnotationTags)(PDFDOC* doc, const PDFOBJ& page) = nullptr;
  void (*checkPageAssociatedFiles)(PDFDOC* doc, const PDFOBJ& page) = nullptr;
  // A PDF/A-2 or 3 file dictionary (/Filespec) with /EF, given by its reference.
  void (*checkEmbeddedFile)(PDFDOC* doc, const PDFOBJ& reference) = nullptr;
};

// Process-wide, set by the layers that build the checks before any document is checked; the
// tests put recorders in it.
extern CHECKPASSES g_checkPasses;

void PrepareObjectWalk(PDFDOC* doc);
void CheckMetadataStream(PDFDOC* doc, int mode);
void ReadPdfaIdentification(PDFDOC* doc);
void CheckTrailer(PDFDOC* doc);
void CheckCatalog(PDFDOC* doc);
void CheckUaDocument(PDFDOC* doc);
void CheckRoleMap(PDFDOC* doc);
void CheckAllObjects(PDFDOC* doc, int firstPass);
void CheckOutputIntents(PDFDOC* doc);
void CheckOutputIntentRefs(PDFDOC* doc);
void EnsureOutputIntentPdfA(PDFDOC* doc);
void EnsureOutputIntentPdfX(PDFDOC* doc);
void EnsureOutputIntentPdfE(PDFDOC* doc);
int HasCmykIntentProfile(PDFDOC* doc);
void CheckAcroForm(PDFDOC* doc);
void CheckCatalogAF(PDFDOC* doc);
void CheckTags(PDFDOC* doc);
void CheckIdentification(PDFDOC* doc, int recheck);
void UpdateIdentification(PDFDOC* doc, int conforming);
int FontsAwaitEmbedding(PDFDOC* doc);
void EmbedMissingFonts(PDFDOC* doc);
void FixWidths(PDFDOC* doc);
void ReleaseFontList(PDFDOC* doc);
void CheckAnnotations(PDFDOC* doc, const PDFOBJ& page);
void CheckPrintAnnotation(PDFDOC* doc, const double bleed[4], const double trim[4], const PDFOBJ& annotation);
void CheckAnnotationTags(PDFDOC* doc, const PDFOBJ& page);
void CheckPageAssociatedFiles(PDFDOC* doc, const PDFOBJ& page);
void CheckEmbeddedFile(PDFDOC* doc, const PDFOBJ& reference);
