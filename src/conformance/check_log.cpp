/*
 * Points doc->reportPos at the indirect object holding a value, so the finding reported next is
 * placed there.
 */
#include "conformance/check_log.h"

#include "engine/api_log.h"
#include "engine/pdfdoc.h"

void SetCurrentObject(PDFDOC* doc, const PDFOBJ& value) {
  PDFOBJ reference = doc->FindReference(value);
  if (reference.type == OBJ_REF) {
    doc->reportPos.objectNumber = reference.u.ref.number;
    doc->reportPos.generation = reference.u.ref.generation;
  } else {
    doc->reportPos.objectNumber = doc->reportPos.generation = 0;
  }
}

void ReportForObject(PDFDOC* doc, int kind, int code, const char* text1, const char* text2, const char* text3,
                     const char* text4, const PDFOBJ& object) {
  SetCurrentObject(doc, object);
  doc->Report(kind, code, text1, text2, text3, text4);
  // Without this reset, a later finding that sets no object would be placed at this one.
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}
