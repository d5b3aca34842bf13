// Resolution of references: the chain walk of PDFOBJ::Deref. The loader that gives a reference its
// target lives with the cross-reference reader (xref_loader.cpp).
#include "engine/api_return_codes.h"
#include "engine/pdfobj.h"

int PDFOBJ::DerefWith(TargetLoader loadTarget) {
  int steps = 0;
  while (type == OBJ_REF) {
    if (++steps > kMaxReferenceChain) ThrowSyntaxError();
    const PDFOBJ* target = loadTarget(*this);
    if (!target) {
      Clear();
      break;
    }
    Assign(*target);
  }
  return type;
}
