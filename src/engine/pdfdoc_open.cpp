// Opening a document on a file stream, releasing what was read, and the file identifier.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/api_log.h"
#include "engine/crypt.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/xref.h"

namespace {

constexpr size_t kPasswordMax = 255;
constexpr int kMaxIdStringBytes = 24000;
constexpr int kCountAllPages = 999999999;

void DigestBytes(MD5CTX& ctx, uint64_t value, int bytes) {
  uint8_t little[8];
  for (int i = 0; i < bytes; ++i) little[i] = static_cast<uint8_t>(value >> (8 * i));
  MD5Update(ctx, little, static_cast<size_t>(bytes));
}

// Digests a value and everything it contains; containers are entered once, references are not
// followed.
void DigestValue(MD5CTX& ctx, const PDFOBJ& root, std::unordered_set<const void*>& seen) {
  std::vector<const PDFOBJ*> pending{&root};
  while (!pending.empty()) {
    const PDFOBJ* value = pending.back();
    pending.pop_back();
    const uint8_t type = value->type;
    MD5Update(ctx, &type, 1);
    switch (type) {
      case OBJ_REF:
        DigestBytes(ctx, static_cast<uint32_t>(value->u.ref.number), 4);
        DigestBytes(ctx, static_cast<uint32_t>(value->u.ref.generation), 2);
        break;
      case OBJ_STRING:
        MD5Update(ctx, value->u.string->bytes, static_cast<size_t>(value->u.string->length));
        break;
      case OBJ_BOOL:
      case OBJ_INT:
      case OBJ_INT2:
      case OBJ_REAL:
        MD5Update(ctx, &value->u, 8);
        break;
      case OBJ_NAME:
      case OBJ_KEYWORD:
        if (value->u.atom) MD5Update(ctx, value->u.atom->text, std::strlen(value->u.atom->text));
        break;
      case OBJ_ARRAY: {
        const PDFARRAY* array = value->u.array;
        if (!seen.insert(array).second) break;
        DigestBytes(ctx, static_cast<uint32_t>(array->count), 4);
        for (int32_t i = array->count - 1; i >= 0; --i) pending.push_back(&array->elements[i]);
        break;
      }
      case OBJ_DICT: {
        const PDFDICT* dict = value->u.dict;
        if (!seen.insert(dict).second) break;
        DigestBytes(ctx, static_cast<uint32_t>(dict->slotCount), 4);
        for (int32_t i = dict->slotCount - 1; i >= 0; --i) {
          if (dict->slots[i].key) pending.push_back(&dict->slots[i].value);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

PDFDOC* PDFDOC::OpenFile(FILTER* input, const char* passwordText, uint32_t mode) {
  PDFDOC* doc = new PDFDOC;
  doc->pdffile = input;
  try {
    doc->messages.lineSink = g_hooks.lineSink;
    doc->SetProfileFlags(static_cast<int>(mode & 0xFF));
    doc->profile.autoTag = (mode & 0x20) ? 1 : 0;
    doc->messages.pool.Clear();
    if (passwordText) {
      const size_t length = std::min(std::strlen(passwordText), kPasswordMax);
      std::memcpy(doc->password, passwordText, length);
      doc->password[length] = '\0';
    }
    doc->ReadStructure();
    doc->OpenEncryption(doc->password);
    PDFOBJ resolved = doc->catalog;
    if (resolved.Deref() != OBJ_DICT) {
      // A /Root that names no catalog: scan the file for it once, else the document is refused.
      doc->RepairCatalog();
      resolved = doc->catalog;
      if (resolved.Deref() != OBJ_DICT) ThrowTypeCheck();
    }
    doc->catalog = resolved;
    PDFOBJ count = doc->GetPage(kCountAllPages);
    doc->pageCount = count.type == OBJ_INT ? static_cast<int>(count.u.integer) : 0;
  } catch (...) {
    delete doc;
    throw;
  }
  return doc;
}

void PDFDOC::ReleaseStructure() {
  for (OBJECTRINGSLOT& slot : objectRing) slot = OBJECTRINGSLOT();
  ringIndex = 0;
  InvalidatePageList();
  catalog.Clear();
  rootAsRead.Clear();
  fileId.Clear();
  sections.Free();
  newObjectSection = nullptr;
  objectStreamsStarted.clear();
  xrefStreamPositions.clear();
  lastTableKeyword = 0;
  lastTrailerKeyword = -1;
  pageCount = 0;
}

int IsValidIdArray(const PDFOBJ& value) {
  if (value.type != OBJ_ARRAY || value.u.array->count < 2) return 0;
  for (int i = 0; i < 2; ++i) {
    const PDFOBJ& element = value.u.array->elements[i];
    if (element.type != OBJ_STRING) return 0;
    const int32_t length = element.u.string->length;
    if (length < 1 || length > kMaxIdStringBytes) return 0;
  }
  return 1;
}

void PDFDOC::ComputeDocumentId(PDFOBJ& out) {
  MD5CTX ctx;
  MD5Init(ctx);
  std::unordered_set<const void*> seen;
  for (XREFSECTION* section = sections.head; section; section = section->next) {
    DigestValue(ctx, section->trailer, seen);
    for (int32_t i = 0; i < section->count; ++i) {
      const XREFENTRY& entry = section->entries[i];
      if (entry.objectNumber == 0 || entry.generation >= kFreeGeneration || !entry.IsLoaded()) continue;
      DigestValue(ctx, entry.value, seen);
    }
  }
  uint8_t digest[16];
  MD5Final(digest, ctx);
  PDFOBJ id;
  id.InitArray(2);
  for (int i = 0; i < 2; ++i) {
    PDFOBJ text;
    text.InitString(digest, sizeof digest);
    id.SetAt(i, text);
  }
  out = id;
}
