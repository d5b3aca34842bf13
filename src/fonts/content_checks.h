// The checks the content interpreter calls that belong to later parts: the glyph checks and the
// colour, marked-content and image checks of the conformance layer. Each is one named call; the
// layer that builds it puts its routine in g_contentChecks, and an empty slot does nothing.
#pragma once

#include "engine/pdfobj.h"

class PDFDOC;

struct CONTENTCHECKS {
  void (*checkColorSpace)(PDFDOC* doc, const PDFOBJ& space, int usage) = nullptr;
  void (*checkIccBasedSpace)(PDFDOC* doc, const PDFOBJ& space) = nullptr;
  // 1 when the intent is acceptable; an empty slot accepts every intent.
  int (*checkRenderingIntent)(PDFDOC* doc, const PDFOBJ& intent) = nullptr;
  void (*checkMarks)(PDFDOC* doc, const char* text) = nullptr;
  void (*checkMarkedFigureAlt)(PDFDOC* doc, const char* text) = nullptr;
  void (*checkAssociatedFiles)(PDFDOC* doc, const PDFOBJ& properties) = nullptr;
  void (*checkImageXObject)(PDFDOC* doc, const PDFOBJ& image) = nullptr;
  void (*checkInlineFilter)(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms) = nullptr;
  void (*checkResources)(PDFDOC* doc, const PDFOBJ& resources) = nullptr;
  // A form that content draws, before the drawing interprets it.
  void (*checkDrawnForm)(PDFDOC* doc, const PDFOBJ& form) = nullptr;
  void (*rewriteLZWInlineImages)(PDFDOC* doc, const PDFOBJ& stream) = nullptr;
  void (*loadParentTreeEntry)(PDFDOC* doc, const PDFOBJ& owner) = nullptr;
};

// Process-wide, set once by the layers above before any document is interpreted.
extern CONTENTCHECKS g_contentChecks;

void CheckColorSpace(PDFDOC* doc, const PDFOBJ& space, int usage);
void CheckIccBasedSpace(PDFDOC* doc, const PDFOBJ& space);
int CheckRenderingIntent(PDFDOC* doc, const PDFOBJ& intent);
void CheckMarks(PDFDOC* doc, const char* text);
void CheckMarkedFigureAlt(PDFDOC* doc, const char* text);
void CheckAssociatedFiles(PDFDOC* doc, const PDFOBJ& properties);
void CheckImageXObject(PDFDOC* doc, const PDFOBJ& image);
void CheckInlineFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms);
void CheckResources(PDFDOC* doc, const PDFOBJ& resources);
void CheckDrawnForm(PDFDOC* doc, const PDFOBJ& form);
void RewriteLZWInlineImages(PDFDOC* doc, const PDFOBJ& stream);
void LoadParentTreeEntry(PDFDOC* doc, const PDFOBJ& owner);
