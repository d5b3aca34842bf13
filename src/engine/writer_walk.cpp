// The explicit-stack object walk shared by the writer's passes, and reference-chain collapsing.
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

XREFENTRY* PDFDOC::CollapseReference(PDFOBJ* slot) {
  for (int links = 0; slot->type == OBJ_REF; ++links) {
    if (links >= kMaxReferenceChain) {
      // A reference cycle: nothing can be written for it.
      slot->Clear();
      return nullptr;
    }
    XREFENTRY* entry = nullptr;
    try {
      entry = slot->LoadReferenced();
    } catch (ZARVOL_RETURN_CODE) {
      // An object that cannot be loaded is left out; the reference is written as a comment.
      return nullptr;
    }
    if (!entry) return nullptr;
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
