// The trailer rules: the file identifier, the encryption, and the identifiers of a linearized
// PDF/A-1 file.
#include "conformance/catalog_checks.h"

#include "conformance/check_log.h"
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/xref.h"

namespace {

// The first-page section of a linearized file lies near the start of the file.
constexpr int64_t kMaxFirstPageSectionOffset = 1024;

PDFOBJ ValidId(const PDFOBJ& trailer) {
  if (trailer.type != OBJ_DICT) return PDFOBJ();
  PDFOBJ id = Resolved(trailer.DictGet(Atom(N_ID)));
  return IsValidIdArray(id) ? id : PDFOBJ();
}

// The newest trailer gets a valid identifier: the first of the older trailers', or a new one.
void RepairFileId(PDFDOC* doc, PDFOBJ& trailer) {
  if (ValidId(trailer).type != OBJ_NULL) return;
  doc->Report(1, 19);
  PDFOBJ id;
  for (XREFSECTION* section = doc->sections.head->next; section && id.type == OBJ_NULL; section = section->next)
    id = ValidId(section->trailer);
  if (id.type == OBJ_NULL) doc->ComputeDocumentId(id);
  trailer.DictPut(Atom(N_ID), id);
  doc->fileId = id;
}

// PDF/E keeps encryption of /V 1, 2 or 4; under the other profiles it goes from every trailer,
// and an indirect encryption dictionary becomes null.
void CheckEncryption(PDFDOC* doc, PDFOBJ& trailer) {
  const PDFOBJ encrypt = trailer.DictGet(Atom(N_Encrypt));
  if (encrypt.type == OBJ_NULL) return;
  if (doc->profile.pdfE1) {
    const int version = Resolved(encrypt).DictGetInt(Atom(N_V), 0);
    if (version != 1 && version != 2 && version != 4) doc->Report(4, 386);
    return;
  }
  doc->Report(3, 38);
  for (XREFSECTION* section = doc->sections.head; section; section = section->next)
    if (section->trailer.type == OBJ_DICT) section->trailer.DictRemove(Atom(N_Encrypt));
  if (encrypt.type == OBJ_REF) {
    if (XREFENTRY* entry = encrypt.LoadReferenced()) entry->value.Clear();
  }
}

// A linearized file: two sections, the first-page one (newest) near the start and before the
// main one, which starts at object 0 and ends where the first-page one begins; its first object
// is the linearization dictionary. A /Linearized that is no number leaves the file linearized by
// its layout: the damaged dictionary is 180, repaired in memory (it is never written, the save
// lays the file out anew), and the check goes on.
bool IsLinearizedPdfA1(PDFDOC* doc) {
  XREFSECTION* firstPage = doc->sections.head;
  XREFSECTION* main = firstPage->next;
  if (!main || main->next) return false;
  if (firstPage->position > kMaxFirstPageSectionOffset || firstPage->position > main->position) return false;
  if (main->first != 0 || firstPage->first != main->count) return false;
  PDFOBJ dictionary;
  dictionary.SetRef(firstPage->first, 0, doc);
  try {
    if (dictionary.Deref() != OBJ_DICT) return false;
  } catch (ZARVOL_RETURN_CODE) {
    return false;  // an object that cannot be loaded is no linearization dictionary
  }
  const PDFOBJ marker = Resolved(dictionary.DictGet(Atom(N_Linearized)));
  if (marker.type != OBJ_INT && marker.type != OBJ_REAL) {
    LogInfo(&doc->messages, "Linearized: /Linearized is %s", marker.DebugText());
    doc->Report(1, 180);
    dictionary.DictPut(Atom(N_Linearized), IntObject(1));
    return true;
  }
  PDFOBJ number = marker;
  return number.GetIntOr(0) == 1;
}

void CheckLinearizedIds(PDFDOC* doc) {
  if (!IsLinearizedPdfA1(doc)) return;
  LogInfo(&doc->messages, "Linearized");
  PDFOBJ& firstPageTrailer = doc->sections.head->trailer;
  PDFOBJ& mainTrailer = doc->sections.head->next->trailer;
  if (mainTrailer.type != OBJ_DICT) return;
  // Only identifiers present in both trailers must agree: a main trailer without /ID is valid.
  if (mainTrailer.DictGet(Atom(N_ID)).type == OBJ_NULL) return;
  const PDFOBJ firstPageId = ValidId(firstPageTrailer);
  const PDFOBJ mainId = ValidId(mainTrailer);
  if (mainId.type == OBJ_NULL) {
    doc->Report(1, 49);
  } else if (!PDFOBJ::Equals(Resolved(mainId.GetAt(0)), Resolved(firstPageId.GetAt(0))) ||
             !PDFOBJ::Equals(Resolved(mainId.GetAt(1)), Resolved(firstPageId.GetAt(1)))) {
    doc->Report(1, 48);
  } else {
    return;
  }
  mainTrailer.DictPut(Atom(N_ID), firstPageId);
}

}  // namespace

void CheckFileTrailer(PDFDOC* doc) {
  if (!doc->profile.pdfAOrE || !doc->sections.head) return;
  PDFOBJ& trailer = doc->sections.head->trailer;
  if (trailer.type != OBJ_DICT) return;
  RepairFileId(doc, trailer);
  CheckEncryption(doc, trailer);
  if (doc->profile.pdfE1 && trailer.DictGet(Atom(N_Encrypt)).type != OBJ_NULL) return;
  if (doc->profile.pdfA1) CheckLinearizedIds(doc);
}
