// Resolution of references. Until cross-reference reading exists, LoadTarget is a stand-in under
// which no reference has a target, so every reference resolves to null.
#include "engine/pdfobj.h"
#include "engine/return_codes.h"

namespace {

const PDFOBJ* LoadTarget(const PDFOBJ& reference) {
  (void)reference;
  return nullptr;
}

}  // namespace

XREFENTRY* PDFOBJ::LoadReferenced() const { return nullptr; }

int PDFOBJ::Deref() { return DerefWith(LoadTarget); }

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
