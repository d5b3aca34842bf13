#include "conformance/actions.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"

namespace {

// One walk of an action entry: the verdict of every action met (by body), and the /Next arrays
// being walked, so that a chain leading back into itself ends.
struct ACTIONWALK {
  PDFDOC* doc;
  const char* context;
  std::unordered_map<const PDFDICT*, bool> verdicts;
  std::unordered_set<const PDFARRAY*> arraysInProgress;
};

void ClearEntry(PDFOBJ& container, const PDFOBJ& key) {
  if (container.type == OBJ_DICT)
    container.DictRemove(key.u.atom);
  else
    container.Put(key, PDFOBJ());
}

void RemoveWithFinding(PDFDOC* doc, PDFOBJ& dictionary, PredefinedName key, int code) {
  if (dictionary.DictGet(Atom(key)).type == OBJ_NULL) return;
  dictionary.DictRemove(Atom(key));
  doc->Report(3, code);
}

// A name's text for a finding ("(nullname)" for a name without one), "NotAName" for any other value.
const char* FindingNameText(const PDFOBJ& value) {
  const PDFOBJ name = Resolved(value);
  return name.type == OBJ_NAME ? name.NameText() : "NotAName";
}

PDFOBJ ArrayOf(const std::vector<PDFOBJ>& elements) {
  PDFOBJ array;
  array.InitArray(static_cast<int>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) array.SetAt(static_cast<int64_t>(i), elements[i]);
  return array;
}

bool IsPageMove(const PDFOBJ& name) {
  switch (name.ResolvedType() == OBJ_NAME ? name.NameSerial() : -1) {
    case N_FirstPage:
    case N_LastPage:
    case N_NextPage:
    case N_PrevPage:
      return true;
    default:
      return false;
  }
}

// One entry under examination; while array is set, its elements are being walked.
struct ENTRYFRAME {
  PDFOBJ container;
  PDFOBJ key;
  PDFOBJ array;
  int index = 0;
};

// The elements of a walked /Next array are all examined: the array stays when none became null,
// goes when all did, and otherwise gives way to the dictionaries left. False when the entry is
// to be examined again.
bool CloseArray(ACTIONWALK& walk, ENTRYFRAME& frame) {
  const PDFOBJ array = frame.array;
  frame.array.Clear();
  walk.arraysInProgress.erase(array.u.array);
  const int count = array.Count();
  int nulls = 0;
  for (int i = 0; i < count; ++i) nulls += array.GetAt(i).ResolvedType() == OBJ_NULL;
  if (nulls == 0) return true;
  if (nulls == count) {
    ClearEntry(frame.container, frame.key);
    return false;
  }
  LogInfo(&walk.doc->messages, "%d elements null in array %s", nulls, array.DebugText());
  std::vector<PDFOBJ> kept;
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = array.GetAt(i);
    if (element.ResolvedType() == OBJ_DICT) kept.push_back(element);
  }
  frame.container.Put(frame.key, ArrayOf(kept));
  return false;
}

// The walk with a stack of its own: /Next arrays may nest as deep as the file has objects.
void WalkEntry(ACTIONWALK& walk, const PDFOBJ& container, const PDFOBJ& key) {
  std::vector<ENTRYFRAME> frames(1);
  frames.back().container = container;
  frames.back().key = key;
  while (!frames.empty()) {
    ENTRYFRAME& frame = frames.back();
    if (frame.array.type == OBJ_ARRAY) {
      if (frame.index < frame.array.Count()) {
        ENTRYFRAME element;
        element.container = frame.array;
        element.key = IntObject(frame.index++);
        frames.push_back(element);  // frame is not used past this point
      } else if (CloseArray(walk, frame)) {
        frames.pop_back();
      }
      continue;
    }
    PDFOBJ action = Resolved(frame.container.GetItem(frame.key));
    if (action.type == OBJ_DICT) {
      auto met = walk.verdicts.find(action.u.dict);
      if (met != walk.verdicts.end()) {
        // The chain leads back to an action of this walk: a refused one goes, a kept one ends it.
        if (!met->second) ClearEntry(frame.container, frame.key);
        frames.pop_back();
        continue;
      }
      const bool kept = CheckAction(walk.doc, walk.context, action);
      walk.verdicts[action.u.dict] = kept;
      if (kept) {
        frame.container = action;
        frame.key = NameObject(Atom(N_Next));
        continue;
      }
      PDFOBJ next = action.DictGet(Atom(N_Next));
      if (next.type != OBJ_NULL || frame.container.type != OBJ_DICT)
        frame.container.Put(frame.key, next);
      else
        frame.container.DictRemove(frame.key.u.atom);
      continue;
    }
    if (action.type == OBJ_ARRAY && walk.arraysInProgress.insert(action.u.array).second) {
      frame.array = action;
      frame.index = 0;
      continue;
    }
    // An array holding itself is cut there.
    if (action.type == OBJ_ARRAY) ClearEntry(frame.container, frame.key);
    frames.pop_back();
  }
}

}  // namespace

bool CheckAction(PDFDOC* doc, const char* context, const PDFOBJ& action) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const PDFOBJ type = Resolved(action.DictGet(Atom(N_S)));
  const char* typeText = FindingNameText(type);
  const int64_t serial = type.type == OBJ_NAME ? type.NameSerial() : -1;
  if (profile.pdfX) {
    doc->Report(3, 127, typeText, context);
    return false;
  }
  if (profile.pdf20) {
    if (serial == N_Launch) {
      PDFOBJ launch = action;
      RemoveWithFinding(doc, launch, N_Win, 437);
      RemoveWithFinding(doc, launch, N_Mac, 438);
      RemoveWithFinding(doc, launch, N_Unix, 439);
      return true;
    }
    if (serial == N_Movie || serial == N_Sound) {
      doc->Report(3, 430, typeText);
      return false;
    }
    return true;
  }
  const bool pdfE = !profile.pdfA;
  int code = 0;
  switch (serial) {
    case N_GoTo:
    case N_GoToR:
    case N_SubmitForm:
    case N_Thread:
    case N_URI:
      return true;
    case N_Hide:
      if (pdfE || profile.pdfA1) return true;
      code = 127;
      break;
    case N_Goto3DView:
    case N_Launch:
    case N_Movie:
    case N_Rendition:
    case N_ResetForm:
    case N_SetOCGState:
    case N_Sound:
    case N_Trans:
      if (pdfE) return true;
      code = 127;
      break;
    case N_ImportData:
    case N_JavaScript:
      code = 127;
      break;
    case N_NOP:
    case N_SetState:
      code = 129;
      break;
    case N_Named: {
      const PDFOBJ name = action.DictGet(Atom(N_N));
      if (pdfE || IsPageMove(name)) return true;
      doc->Report(3, 128, FindingNameText(name), context);
      return false;
    }
    default:
      if (pdfE) return true;
      code = 130;
      break;
  }
  doc->Report(3, code, typeText, context);
  return false;
}

void CheckActionChain(PDFDOC* doc, const char* context, const PDFOBJ& container, const PDFOBJ& key) {
  if (!doc->profile.pdf20 && !doc->profile.pdfAEOrX) return;
  PDFOBJ holder = Resolved(container);
  if (holder.type != OBJ_DICT && holder.type != OBJ_ARRAY) return;
  ACTIONWALK walk{doc, context, {}, {}};
  WalkEntry(walk, holder, key);
  if (holder.type != OBJ_DICT || key.type != OBJ_NAME || key.u.atom == Atom(N_Next)) return;
  // A refused action whose /Next is an array leaves the array where one action must stand.
  PDFOBJ entry = Resolved(holder.DictGet(key.u.atom));
  if (entry.type != OBJ_ARRAY) return;
  const int count = entry.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = entry.GetAt(i);
    if (element.ResolvedType() != OBJ_DICT) continue;
    if (count > 1) LogInfo(&doc->messages, "%s: the first of %d actions kept", context, count);
    holder.DictPut(key.u.atom, element);
    return;
  }
  holder.DictRemove(key.u.atom);
}

void CheckAdditionalActions(PDFDOC* doc, const char* context, const PDFOBJ& dictionary) {
  if (!doc->profile.pdfAEOrX) return;
  PDFOBJ additional = Resolved(dictionary.DictGet(Atom(N_AA)));
  if (additional.type != OBJ_DICT) return;
  PDFDICT* body = additional.u.dict;
  for (int slot = 0; slot < body->slotCount; ++slot) {
    PDFNAME* key = body->slots[slot].key;
    if (!key) continue;
    PDFOBJ keyName = NameObject(key);
    CheckActionChain(doc, context, additional, keyName);
    if (additional.DictGet(key).ResolvedType() == OBJ_NULL) additional.DictRemove(key);
  }
}

void NoteJavaScriptActions(PDFDOC* doc, const PDFOBJ& dictionary) {
  int& usesJavaScript = ConformanceState(doc).pages.usesJavaScript;
  if (usesJavaScript) return;
  const PDFOBJ additional = Resolved(dictionary.DictGet(Atom(N_AA)));
  if (additional.type != OBJ_DICT) return;
  auto isJavaScript = [](const PDFOBJ& action) {
    return PDFOBJ::IsName(Resolved(action).DictGet(Atom(N_S)), Atom(N_JavaScript));
  };
  const int slots = additional.u.dict->slotCount;
  for (int slot = 0; slot < slots; ++slot) {
    if (!additional.u.dict->slots[slot].key) continue;
    const PDFOBJ entry = Resolved(additional.GetAt(slot));
    bool found = entry.type == OBJ_DICT && isJavaScript(entry);
    if (entry.type == OBJ_ARRAY) {
      const int count = entry.Count();
      for (int i = 0; i < count && !found; ++i) found = isJavaScript(entry.GetAt(i));
    }
    if (found) {
      usesJavaScript = 1;
      return;
    }
  }
}

namespace {

// What makes two recorded files the same: their /EF, or the file spec dictionary itself when it
// has none.
PDFOBJ FileIdentity(const PDFOBJ& fileSpecification) {
  PDFOBJ embedded = fileSpecification.DictGet(Atom(N_EF));
  return embedded.type != OBJ_NULL ? embedded : Resolved(fileSpecification);
}

}  // namespace

void RegisterAssociatedFile(PDFDOC* doc, const PDFOBJ& fileSpecification, const PDFOBJ& owner) {
  std::vector<PDFOBJ>& files = ConformanceState(doc).documents.associatedFiles;
  const PDFOBJ identity = FileIdentity(fileSpecification);
  const PDFOBJ ownerValue = Resolved(owner);
  for (size_t i = 0; i + 1 < files.size(); i += 2) {
    if (!PDFOBJ::Equals(FileIdentity(files[i]), identity)) continue;
    PDFOBJ& recorded = files[i + 1];
    // One file may be associated with several objects (three images naming one file, two
    // pages naming one file): PDF/A-3 asks each file to have an owner, not only one.
    if (recorded.type == OBJ_NULL) recorded = ownerValue;
    return;
  }
  files.push_back(fileSpecification);
  files.push_back(ownerValue);
}

void RegisterAssociatedFiles(PDFDOC* doc, const PDFOBJ& owner) {
  const PDFOBJ files = Resolved(Resolved(owner).DictGet(Atom(N_AF)));
  if (files.type != OBJ_ARRAY) return;
  const int count = files.Count();
  for (int i = 0; i < count; ++i) RegisterAssociatedFile(doc, files.GetAt(i), owner);
}

void AddUnassociatedFilesToCatalog(PDFDOC* doc) {
  std::vector<PDFOBJ>& files = ConformanceState(doc).documents.associatedFiles;
  const PDFOBJ catalogFiles = Resolved(doc->catalog.DictGet(Atom(N_AF)));
  std::vector<PDFOBJ> elements;
  const int count = catalogFiles.type == OBJ_ARRAY ? catalogFiles.Count() : 0;
  for (int i = 0; i < count; ++i) elements.push_back(catalogFiles.GetAt(i));
  bool any = false;
  for (size_t i = 0; i + 1 < files.size(); i += 2) {
    if (files[i + 1].type != OBJ_NULL) continue;
    SetCurrentObject(doc, files[i]);
    doc->Report(1, 320);
    elements.push_back(files[i]);
    // The catalogue associates it from now on.
    files[i + 1] = doc->catalog;
    any = true;
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
  if (any) doc->catalog.DictPut(Atom(N_AF), ArrayOf(elements));
}
