// Stand-in for the writer's numbering: every reference is written under its own object number.
#include "engine/pdfdoc.h"

int PDFDOC::ReferenceOutputNumber(const PDFOBJ& reference) {
  if (reference.type != OBJ_REF || reference.u.ref.number < 1) return -1;
  return reference.u.ref.number;
}
