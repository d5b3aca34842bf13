// The services every check uses: once-only INFO and WARNING lines, hexadecimal trace dumps, and
// the object number a finding is reported at.
#pragma once

// The INFO and WARNING lines and the dumps live in the engine's log, where the lower layers reach them.
#include "engine/api_log.h"
#include "engine/pdfobj.h"

class PDFDOC;

// The finding position's object number and generation: those of the indirect object holding the
// value, or 0 when none does.
void SetCurrentObject(PDFDOC* doc, const PDFOBJ& value);
// A finding at the object holding the value; the position's object is 0 afterwards.
void ReportForObject(PDFDOC* doc, int kind, int code, const char* text1, const char* text2, const char* text3,
                     const char* text4, const PDFOBJ& object);
