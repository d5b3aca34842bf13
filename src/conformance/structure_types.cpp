/*
 * Classifies structure types, following the catalogue's /RoleMap from a name that is not standard
 * until a standard one turns up or the chain ends. ResolveStructType puts a cache, kept in the
 * document's conformance state, in front of that walk. The RoleMap pass edits the map it reads and
 * so has to empty the cache. The /StructParent functions use neither: they start from the
 * ParentTree and climb /P.
 */
#include "conformance/structure_types.h"

#include "conformance/conformance_state.h"
#include "conformance/tag_limits.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/structure_lookup.h"

namespace {

constexpr uint32_t kTraceStructure = 0x8;

PDFOBJ RoleMapOf(PDFDOC* doc) {
  return Resolved(Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot))).DictGet(Atom(N_RoleMap)));
}

bool IsNamed(const PDFOBJ& value) { return value.type == OBJ_NAME && value.u.atom; }

// Under PDF/A-1a a class with the PDF 1.5 bit becomes 0, so THead (1 + 4 = 5) is followed through
// the RoleMap like a custom name.
int ClassUnderProfile(PDFDOC* doc, const PDFOBJ& name) {
  const int typeClass = StructTypeClass(name);
  return (typeClass & kStructSincePdf15) && doc->profile.pdfA1a ? 0 : typeClass;
}

int WalkRoleMap(PDFDOC* doc, const PDFOBJ& type, PDFOBJ* resolved) {
  if (modeword & kTraceStructure) LogPrintf("RoleMap: checking %s\n", type.NameText());
  // The type itself is tested before the map is read, so a standard type keeps its class even when
  // the RoleMap has an entry for it.
  int typeClass = ClassUnderProfile(doc, type);
  if (typeClass != 0) return typeClass;
  const PDFOBJ roleMap = RoleMapOf(doc);
  PDFOBJ current = type;
  // With /Foo mapped to /Bar and /Bar to /P, Foo takes two steps and ends with P and class 1. A
  // cycle runs into the step limit and leaves its last name in *resolved.
  for (int step = 0; step < kMaxRoleMapSteps && roleMap.type == OBJ_DICT; ++step) {
    const PDFOBJ next = Resolved(roleMap.DictGet(current.u.atom));
    if (!IsNamed(next)) break;
    current = next;
    *resolved = current;
    typeClass = ClassUnderProfile(doc, current);
    if (typeClass != 0) return typeClass;
  }
  return 0;
}

}  // namespace

int StructTypeClass(const PDFOBJ& name) {
  const PDFOBJ value = Resolved(name);
  if (value.type != OBJ_NAME) return 0;
  if (modeword & kTraceStructure) LogPrintf("basic structure type: checking %s\n", value.NameText());
  switch (value.NameSerial()) {
    case N_Art: case N_Artifact: case N_BibEntry: case N_BlockQuote: case N_Caption: case N_Code:
    case N_Div: case N_Document: case N_Form: case N_H: case N_H1: case N_H2: case N_H3: case N_H4:
    case N_H5: case N_H6: case N_Index: case N_L: case N_LBody: case N_LI: case N_Lbl: case N_Link:
    case N_NonStruct: case N_Note: case N_P: case N_Part: case N_Private: case N_Quote:
    case N_Reference: case N_Sect: case N_Span: case N_TD: case N_TH: case N_TOC: case N_TOCI:
    case N_TR: case N_Table:
      return kStructStandard;
    case N_Figure: case N_Formula:
      return kStructStandard | kStructNeedsAlt;
    case N_RB: case N_RP: case N_RT: case N_Ruby: case N_TBody: case N_TFoot: case N_THead: case N_WP:
    case N_WT: case N_Warichu:
      return kStructStandard | kStructSincePdf15;
    case N_Annot:
      return kStructStandard | kStructNeedsAlt | kStructSincePdf15;
    default:
      return 0;
  }
}

int ResolveStructType(PDFDOC* doc, const PDFOBJ& type, PDFOBJ* resolved) {
  const PDFOBJ name = Resolved(type);
  *resolved = name;
  if (!IsNamed(name)) return 0;
  // A document has few distinct types and many elements: each type walks the RoleMap once.
  TAGCHECKSTATE& tags = ConformanceState(doc).tags;
  const PDFOBJ roleMap = RoleMapOf(doc);
  const void* mapBody = roleMap.type == OBJ_DICT ? roleMap.u.dict : nullptr;
  const void* cachedBody = tags.roleMapOfCache.type == OBJ_DICT ? tags.roleMapOfCache.u.dict : nullptr;
  // Cached answers hold for one map body and one PDF/A-1a setting, since that setting changes the
  // class of types such as THead. Bodies are compared by pointer, so an edit inside the same
  // dictionary goes unnoticed here, and whoever makes it must call ForgetResolvedTypes.
  if (mapBody != cachedBody || tags.cachedForPdfA1a != doc->profile.pdfA1a) {
    tags.ForgetResolvedTypes();
    tags.roleMapOfCache = roleMap;
    tags.cachedForPdfA1a = doc->profile.pdfA1a;
  }
  auto found = tags.resolvedTypes.find(name.u.atom);
  if (found != tags.resolvedTypes.end()) {
    *resolved = found->second.resolved;
    return found->second.typeClass;
  }
  RESOLVEDTYPE entry;
  entry.name = name;
  // WalkRoleMap writes its result only after a step through the map, so the starting name has to
  // be in place beforehand.
  entry.resolved = name;
  entry.typeClass = WalkRoleMap(doc, name, &entry.resolved);
  *resolved = entry.resolved;
  const int typeClass = entry.typeClass;
  tags.resolvedTypes.emplace(name.u.atom, std::move(entry));
  return typeClass;
}

PDFOBJ StructParentElement(PDFDOC* doc, const PDFOBJ& structParent) {
  const PDFOBJ key = Resolved(structParent);
  // The range is tested before the cast to int below, which would turn a larger key into a
  // different one.
  if (key.type != OBJ_INT || key.u.integer < 0 || key.u.integer > INT32_MAX) return PDFOBJ();
  const PDFOBJ root = Resolved(doc->catalog.DictGet(Atom(N_StructTreeRoot)));
  if (root.type != OBJ_DICT) return PDFOBJ();
  return LookupNumberTree(doc, root.DictGet(Atom(N_ParentTree)), static_cast<int>(key.u.integer));
}

bool StructParentHasType(PDFDOC* doc, const PDFOBJ& structParent, PDFNAME* type) {
  PDFOBJ element = Resolved(StructParentElement(doc, structParent));
  if (element.type != OBJ_DICT) return false;
  // The element itself is tested first, then its parents; the step limit ends the climb when /P
  // entries form a loop.
  for (int step = 0; step < kMaxStructParentSteps && element.type != OBJ_NULL; ++step) {
    if (PDFOBJ::IsName(element.DictGet(Atom(N_S)), type)) return true;
    element = Resolved(element.DictGet(Atom(N_P)));
  }
  return false;
}

void CheckRoleMapEntries(PDFDOC* doc) {
  PDFOBJ roleMap = RoleMapOf(doc);
  if (roleMap.type != OBJ_DICT) return;
  // A chain longer than the map's slots, free ones included, has met some key twice.
  const int slots = roleMap.u.dict->slotCount;
  for (int slot = 0; slot < slots; ++slot) {
    PDFNAME* atom = roleMap.u.dict->slots[slot].key;
    if (!atom) continue;
    const PDFOBJ key = NameObject(atom);
    const PDFOBJ value = Resolved(roleMap.u.dict->slots[slot].value);
    if (value.type == OBJ_NAME && value.u.atom == atom) {
      doc->Report(1, 453, key.NameText());
      roleMap.DictRemove(atom);
      // The map keeps its body when an entry goes, so ResolveStructType would go on serving
      // answers from before the removal.
      ConformanceState(doc).tags.ForgetResolvedTypes();
      continue;
    }
    if (StructTypeClass(key) != 0) doc->Report(4, 378, key.NameText());
    PDFOBJ current = key;
    // In a map of 4 slots, A to B and B to A always yields a next name, and 379 is reported when
    // steps reaches 4. A chain that ends is judged by its last name alone.
    for (int steps = 0;; ++steps) {
      const PDFOBJ next = Resolved(roleMap.DictGet(current.u.atom));
      if (!IsNamed(next)) {
        if (StructTypeClass(current) == 0) doc->Report(4, 380, current.NameText());
        break;
      }
      current = next;
      if (steps >= slots) {
        doc->Report(4, 379, current.NameText());
        break;
      }
    }
  }
}
