// The cross-reference section index of a document: the section list, the index from object
// number to entries and from loaded bodies back to entries, lookups and new object numbers.
#include <algorithm>
#include <cstdint>

#include "engine/pdfdoc.h"
#include "engine/xref.h"

namespace {

constexpr int32_t kNewObjectSectionSize = 4096;

}  // namespace

const void* XREFSECTIONS::BodyOf(const PDFOBJ& value) {
  switch (value.type) {
    case OBJ_ARRAY:
      return value.u.array;
    case OBJ_DICT:
      return value.u.dict;
    case OBJ_STRING:
      return value.u.string;
    default:
      return nullptr;
  }
}

void XREFSECTIONS::Index(XREFENTRY* entry) {
  const int32_t number = entry->objectNumber;
  if (number < 0) return;
  if (static_cast<size_t>(number) >= firstByNumber.size())
    firstByNumber.resize(std::max<size_t>(static_cast<size_t>(number) + 1, firstByNumber.size() * 2), nullptr);
  if (!firstByNumber[number]) {
    firstByNumber[number] = entry;
  } else {
    moreByNumber[number].push_back(entry);
  }
}

XREFSECTION* XREFSECTIONS::Append(int32_t first, int32_t count) {
  XREFSECTION* section = new XREFSECTION(first, count);
  if (tail) {
    tail->next = section;
  } else {
    head = section;
  }
  tail = section;
  totalEntries += count;
  for (int32_t i = 0; i < count; ++i) Index(&section->entries[i]);
  return section;
}

XREFENTRY* XREFSECTIONS::Find(int32_t objectNumber, uint32_t generation) const {
  if (objectNumber <= 0 || static_cast<size_t>(objectNumber) >= firstByNumber.size()) return nullptr;
  auto matches = [generation](const XREFENTRY* entry) {
    return entry->generation == generation || (generation == 0 && entry->position < 0);
  };
  XREFENTRY* first = firstByNumber[objectNumber];
  if (!first) return nullptr;
  // A free entry in the newest section deletes the number: older versions stay hidden.
  if (first->generation == kFreeGeneration || matches(first)) return first;
  auto more = moreByNumber.find(objectNumber);
  if (more == moreByNumber.end()) return nullptr;
  for (XREFENTRY* entry : more->second) {
    if (matches(entry)) return entry;
  }
  return nullptr;
}

bool XREFSECTIONS::Holds(int32_t objectNumber) const {
  return objectNumber >= 0 && static_cast<size_t>(objectNumber) < firstByNumber.size() &&
         firstByNumber[objectNumber] != nullptr;
}

bool XREFSECTIONS::IsOnlyEntry(const XREFENTRY* entry) const {
  const int32_t number = entry->objectNumber;
  return Holds(number) && firstByNumber[number] == entry && moreByNumber.find(number) == moreByNumber.end();
}

void XREFSECTIONS::NoteValue(XREFENTRY* entry) {
  const void* body = BodyOf(entry->value);
  if (!body) return;
  // Sized once for every entry, so loading never rehashes.
  if (entryByBody.empty()) entryByBody.reserve(static_cast<size_t>(totalEntries));
  entryByBody[body] = entry;
}

XREFENTRY* XREFSECTIONS::FindByBody(const void* body) {
  auto found = entryByBody.find(body);
  if (found == entryByBody.end()) return nullptr;
  if (BodyOf(found->second->value) != body) {
    entryByBody.erase(found);
    return nullptr;
  }
  return found->second;
}

void XREFSECTIONS::Free() {
  XREFSECTION* section = head;
  while (section) {
    XREFSECTION* next = section->next;
    delete section;
    section = next;
  }
  head = tail = nullptr;
  totalEntries = 0;
  firstByNumber.clear();
  moreByNumber.clear();
  entryByBody.clear();
}

// Lookups and new numbers of the document.

XREFSECTION* PDFDOC::AppendSection(int32_t first, int32_t count) {
  XREFSECTION* section = sections.Append(first, count);
  const int64_t end = std::min<int64_t>(int64_t{first} + count, INT32_MAX);
  if (end > highestObjectNumber) highestObjectNumber = static_cast<int32_t>(end);
  return section;
}

XREFENTRY* PDFDOC::FindXrefEntry(int32_t objectNumber, int32_t generation) {
  return sections.Find(objectNumber, static_cast<uint32_t>(generation));
}

XREFENTRY* PDFDOC::NewObjectNumber(int32_t& objectNumber) {
  if (nextNewObject < 1) nextNewObject = 1;
  for (;;) {
    const int32_t number = nextNewObject++;
    if (!newObjectSection || number < newObjectSection->first ||
        number >= newObjectSection->first + newObjectSection->count) {
      if (sections.Holds(number)) continue;
      newObjectSection = AppendSection(number, kNewObjectSectionSize);
      for (int32_t i = 0; i < kNewObjectSectionSize; ++i) newObjectSection->entries[i].generation = kFreeGeneration;
    }
    XREFENTRY* entry = &newObjectSection->entries[number - newObjectSection->first];
    // A number some other section holds (an unknown object added after this section) is skipped.
    if (!sections.IsOnlyEntry(entry) || entry->IsLoaded() || entry->generation != kFreeGeneration) continue;
    entry->generation = 0;
    objectNumber = number;
    return entry;
  }
}
