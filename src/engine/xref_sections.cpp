// The cross-reference section index of a document: the section list, the index from object
// number to entries and from loaded bodies back to entries, lookups and new object numbers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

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

size_t BODYMAP::Home(const void* body) const {
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body));
  return static_cast<size_t>(((address >> 4) * 0x9E3779B97F4A7C15ull) >> shift);
}

size_t BODYMAP::Probe(const void* body) const {
  size_t slot = Home(body);
  while (cells[slot].body && cells[slot].body != body) slot = (slot + 1) & mask;
  return slot;
}

void BODYMAP::Resize(size_t capacity) {
  CELL* old = cells;
  const size_t oldCapacity = old ? mask + 1 : 0;
  CELL* fresh = static_cast<CELL*>(std::calloc(capacity, sizeof(CELL)));
  if (!fresh) throw std::bad_alloc();
  cells = fresh;
  mask = capacity - 1;
  shift = 64;
  for (size_t size = capacity; size > 1; size >>= 1) --shift;
  for (size_t i = 0; i < oldCapacity; ++i)
    if (old[i].body) cells[Probe(old[i].body)] = old[i];
  std::free(old);
}

void BODYMAP::Reserve(size_t count) {
  if (cells) return;
  size_t capacity = 16;
  while (capacity < count + count / 4) capacity *= 2;
  Resize(capacity);
}

void BODYMAP::Set(const void* body, XREFENTRY* entry) {
  if (!cells) Reserve(0);
  size_t slot = Probe(body);
  if (!cells[slot].body) {
    // At most four of five cells in use.
    if ((used + 1) * 5 > (mask + 1) * 4) {
      Resize((mask + 1) * 2);
      slot = Probe(body);
    }
    ++used;
    cells[slot].body = body;
  }
  cells[slot].entry = entry;
}

XREFENTRY* BODYMAP::Get(const void* body) const {
  if (!cells) return nullptr;
  const size_t slot = Probe(body);
  return cells[slot].body ? cells[slot].entry : nullptr;
}

void BODYMAP::Erase(const void* body) {
  if (!cells) return;
  size_t hole = Probe(body);
  if (!cells[hole].body) return;
  --used;
  // Backward shift: later cells of the run move up unless their home lies after the hole.
  for (size_t next = (hole + 1) & mask; cells[next].body; next = (next + 1) & mask) {
    const size_t home = Home(cells[next].body);
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    cells[hole] = cells[next];
    hole = next;
  }
  cells[hole].body = nullptr;
  cells[hole].entry = nullptr;
}

void BODYMAP::Clear() {
  std::free(cells);
  cells = nullptr;
  mask = 0;
  shift = 64;
  used = 0;
}

void XREFSECTIONS::NoteValue(XREFENTRY* entry) {
  const void* body = BodyOf(entry->value);
  if (!body) return;
  // Sized once for every entry, so loading seldom grows it.
  entryByBody.Reserve(static_cast<size_t>(totalEntries));
  entryByBody.Set(body, entry);
}

XREFENTRY* XREFSECTIONS::FindByBody(const void* body) {
  XREFENTRY* found = entryByBody.Get(body);
  if (!found) return nullptr;
  if (BodyOf(found->value) != body) {
    entryByBody.Erase(body);
    return nullptr;
  }
  return found;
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
  entryByBody.Clear();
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
