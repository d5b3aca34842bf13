// Size estimates of a split: bytes each page brings into a part, from one walk of the document.
// The estimate counts value text and stored stream data; the driver corrects it with the sizes
// of the parts it writes.
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/splitter.h"
#include "engine/xref.h"

namespace {

// "N 0 obj", "endobj" and the cross-reference line of one object.
constexpr int64_t kObjectOverhead = 40;
// "stream" and "endstream" with their line ends.
constexpr int64_t kStreamOverhead = 18;

class SIZEWALK {
 public:
  SIZEWALK(const std::unordered_set<const XREFENTRY*>& pageEntries) : pageEntries_(pageEntries) {}

  // Bytes of the value and of every object it reaches that no earlier walk counted; the page
  // entries other than `own` and /Parent links are not entered.
  int64_t Walk(const PDFOBJ& start, const XREFENTRY* own) {
    int64_t total = 0;
    std::vector<PDFOBJ> pending{start};
    while (!pending.empty()) {
      PDFOBJ value = pending.back();
      pending.pop_back();
      switch (value.type) {
        case OBJ_REF: {
          total += 8;
          XREFENTRY* entry = nullptr;
          try {
            entry = value.LoadReferenced();
          } catch (ZARVOL_RETURN_CODE) {
            entry = nullptr;  // the writer reports it; it adds nothing here
          }
          if (!entry || !entry->IsLoaded()) break;
          if (entry != own && pageEntries_.count(entry)) break;
          if (!counted_.insert(entry).second) break;
          total += kObjectOverhead;
          pending.push_back(entry->value);
          break;
        }
        case OBJ_NAME:
          total += 2 + static_cast<int64_t>(std::strlen(value.NameText()));
          break;
        case OBJ_STRING:
          total += 2 + value.u.string->length;
          break;
        case OBJ_ARRAY: {
          total += 2;
          const int count = value.Count();
          for (int i = 0; i < count; ++i) pending.push_back(value.GetAt(i));
          break;
        }
        case OBJ_DICT: {
          if (!entered_.insert(value.u.dict).second) break;
          PDFDICT* dict = value.u.dict;
          total += 4;
          for (int32_t i = 0; i < dict->slotCount; ++i) {
            const DICTENTRY& slot = dict->slots[i];
            if (!slot.key || slot.key == Atom(N_Parent)) continue;
            PDFOBJ key;
            key.InitName(slot.key);
            total += 2 + static_cast<int64_t>(std::strlen(key.NameText()));
            pending.push_back(slot.value);
          }
          if (dict->stream) {
            PDFOBJ length = value.DictGet(Atom(N_Length));
            int64_t bytes = 0;
            if (length.Deref() == OBJ_INT) bytes = length.u.integer;
            if (length.type == OBJ_REAL) bytes = static_cast<int64_t>(std::floor(length.u.real + 0.5));
            if (bytes > 0) total += bytes;
            total += kStreamOverhead;
          }
          break;
        }
        default:
          total += 6;
          break;
      }
    }
    return total;
  }

 private:
  const std::unordered_set<const XREFENTRY*>& pageEntries_;
  std::unordered_set<const XREFENTRY*> counted_;
  std::unordered_set<const void*> entered_;
};

}  // namespace

void EstimatePageSizes(PDFDOC& doc, SPLITTER& split) {
  std::unordered_set<const XREFENTRY*> pageEntries;
  std::vector<XREFENTRY*> entries;
  for (const PDFOBJ& reference : split.pageRefs) {
    XREFENTRY* entry = reference.LoadReferenced();
    entries.push_back(entry);
    if (entry) pageEntries.insert(entry);
  }
  SIZEWALK walk(pageEntries);
  split.pageSizes.assign(split.pageRefs.size(), 0);
  for (size_t i = 0; i < split.pageRefs.size(); ++i) {
    split.pageSizes[i] = walk.Walk(split.pageRefs[i], entries[i]);
  }
  // The catalog and what hangs off it besides the page tree.
  PDFOBJ catalog = doc.catalog;
  split.baseSize = 0;
  if (catalog.type == OBJ_DICT) {
    PDFDICT* dict = catalog.u.dict;
    for (int32_t i = 0; i < dict->slotCount; ++i) {
      const DICTENTRY& slot = dict->slots[i];
      if (!slot.key || slot.key == Atom(N_Pages)) continue;
      split.baseSize += walk.Walk(slot.value, nullptr);
    }
  }
  split.baseSize += walk.Walk(doc.TrailerGet(Atom(N_Info)), nullptr) + 1024;
}
