// The explicit-stack object walk shared by the writer's passes, and reference-chain collapsing.
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/xref.h"

void PDFDOC::WalkStackPush() {
  if (!walkValue) return;
  switch (walkValue->type) {
    case OBJ_ARRAY:
    case OBJ_DICT:
    case OBJ_REF:
    case OBJ_STRING:
      walkIndex = 0;
      walkStack.push_back(WALKFRAME{walkValue, 0, walkMarkMode, walkClaimDepth, walkTag});
      if (static_cast<int>(walkStack.size()) > walkMaxDepth) walkMaxDepth = static_cast<int>(walkStack.size());
      break;
    default:
      break;
  }
}

int PDFDOC::WalkStackNext() {
  while (!walkStack.empty()) {
    WALKFRAME& top = walkStack.back();
    walkValue = top.value;
    walkIndex = top.index++;
    walkMarkMode = top.markMode;
    walkClaimDepth = top.claimDepth;
    walkTag = top.tag;
    if (walkValue->type == OBJ_ARRAY) {
      if (walkIndex < walkValue->u.array->count) return 1;
    } else if (walkValue->type == OBJ_DICT) {
      if (walkIndex < walkValue->u.dict->slotCount) return 1;
    } else {
      walkStack.pop_back();
      return 1;
    }
    walkStack.pop_back();
  }
  walkValue = nullptr;
  walkMaxDepth = 0;
  return 0;
}

XREFENTRY* PDFDOC::LoadForWrite(const PDFOBJ& reference) {
  try {
    return reference.LoadReferenced();
  } catch (ZARVOL_RETURN_CODE) {
    // Tried again below, once the repair scan has had its chance.
  }
  XREFENTRY* entry = nullptr;
  if (!(searchCounter & kRepairScanDone)) {
    // The object's place may be wrong: scan the file once and load it from where it is found.
    XREFENTRY* failed = FindXrefEntry(reference.u.ref.number, reference.u.ref.generation);
    if (failed && failed->value.type == OBJ_NULL) failed->SetKind(XREF_IN_FILE);
    RebuildXref();
    searchCounter = kRepairScanDone;
    try {
      entry = reference.LoadReferenced();
    } catch (ZARVOL_RETURN_CODE) {
      entry = nullptr;
    }
  }
  if (entry && entry->value.type != OBJ_NULL) return entry;
  // Lost for good: the host is told which object became null.
  LogPrintf("INFO: object %d %d cannot be loaded and is written as null\n", reference.u.ref.number,
            reference.u.ref.generation);
  return entry;
}

XREFENTRY* PDFDOC::CollapseReference(PDFOBJ* slot) {
  for (int links = 0; slot->type == OBJ_REF; ++links) {
    if (links >= kMaxReferenceChain) {
      // A reference cycle: nothing can be written for it.
      slot->Clear();
      return nullptr;
    }
    XREFENTRY* entry = LoadForWrite(*slot);
    if (!entry) {
      slot->Clear();
      return nullptr;
    }
    switch (entry->value.type) {
      case OBJ_REF:
        *slot = PDFOBJ(entry->value);
        break;
      case OBJ_NULL:
      case OBJ_BOOL:
      case OBJ_INT:
      case OBJ_INT2:
      case OBJ_REAL:
      case OBJ_KEYWORD:
      case OBJ_NAME:
        *slot = PDFOBJ(entry->value);
        return nullptr;
      case OBJ_MISSING:
        return nullptr;
      default:
        return entry;
    }
  }
  return nullptr;
}
