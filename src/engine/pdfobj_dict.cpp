// PDFDICT: slots in insertion order with an open-addressing index for 16 or more slots.
#include <new>
#include <utility>

#include "engine/api_return_codes.h"
#include "engine/growarray.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

constexpr int kIndexedSlots = 16;
// Slot blocks stay within the byte bound of GROWARRAY.
constexpr int64_t kMaxSlots = static_cast<int64_t>(kGrowArrayMaxBytes / sizeof(DICTENTRY));

uint32_t ProbeStart(const PDFNAME* atom, uint32_t mask) {
  return static_cast<uint32_t>(static_cast<uint64_t>(atom->serial) * 13u) & mask;
}

}  // namespace

PDFDICT* PDFDICT::Create(int n) {
  static_assert(sizeof(PDFDICT) % alignof(DICTENTRY) == 0, "slots follow the record aligned");
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  void* block = ::operator new(sizeof(PDFDICT) + count * sizeof(DICTENTRY));
  auto* dict = new (block) PDFDICT;
  dict->slots = dict->OwnSlots();
  for (size_t i = 0; i < count; ++i) new (dict->slots + i) DICTENTRY;
  dict->slotCount = static_cast<int32_t>(count);
  return dict;
}

void PDFDICT::FreeSlotBlock() {
  if (slots == OwnSlots()) {
    for (int32_t i = 0; i < slotCount; ++i) slots[i].~DICTENTRY();
  } else {
    delete[] slots;
  }
  slots = nullptr;
}

void PDFDICT::Destroy(PDFDICT* dict) {
  dict->FreeSlotBlock();
  delete[] dict->index;
  dict->~PDFDICT();
  ::operator delete(dict);
}

void PDFDICT::BuildIndex() {
  delete[] index;
  index = nullptr;
  indexMask = 0;
  if (slotCount < kIndexedSlots) return;
  uint64_t triple = 3 * static_cast<uint64_t>(slotCount);
  uint64_t cells = 1;
  while (cells * 2 <= triple) cells *= 2;
  index = new int32_t[cells];
  for (uint64_t i = 0; i < cells; ++i) index[i] = -1;
  indexMask = static_cast<uint32_t>(cells - 1);
  for (int32_t slot = 0; slot < slotCount; ++slot) {
    PDFNAME* key = slots[slot].key;
    if (!key) continue;
    uint32_t cell = ProbeStart(key, indexMask);
    while (index[cell] >= 0 && slots[index[cell]].key != key) cell = (cell + 1) & indexMask;
    if (index[cell] < 0) index[cell] = slot;
  }
}

int PDFDICT::IndexFind(PDFNAME* atom) const {
  if (!index || !atom) return -1;
  for (uint32_t cell = ProbeStart(atom, indexMask);; cell = (cell + 1) & indexMask) {
    int32_t slot = index[cell];
    if (slot < 0) return -1;
    if (slots[slot].key == atom) return slot;
  }
}

int PDFDICT::Find(PDFNAME* atom) {
  if (!atom) return -1;
  if (!index && slotCount >= kIndexedSlots) BuildIndex();
  if (index) return IndexFind(atom);
  for (int32_t slot = 0; slot < slotCount; ++slot)
    if (slots[slot].key == atom) return slot;
  return -1;
}

int PDFDICT::Used() const {
  int used = 0;
  for (int32_t slot = 0; slot < slotCount; ++slot)
    if (slots[slot].key) ++used;
  return used;
}

void PDFDICT::Set(PDFNAME* atom, const PDFOBJ& value) {
  if (!atom) ThrowTypeCheck();
  PDFOBJ copy(value);  // value may live in one of our slots, which growth moves
  int slot = Find(atom);
  if (slot >= 0) {
    if (!PDFOBJ::Equals(slots[slot].value, copy)) ++g_valueEdits;
    slots[slot].value = std::move(copy);
    return;
  }
  ++g_valueEdits;
  int freeSlot = -1;
  for (int32_t i = firstFree < 0 ? 0 : firstFree; i < slotCount; ++i) {
    if (!slots[i].key) {
      freeSlot = i;
      break;
    }
  }
  bool grew = false;
  if (freeSlot < 0) {
    int64_t newCount = slotCount < 8 ? slotCount + 8 : 2 * static_cast<int64_t>(slotCount);
    if (newCount > kMaxSlots) ThrowLimitCheck();
    auto* block = new DICTENTRY[newCount];
    for (int32_t i = 0; i < slotCount; ++i) {
      block[i].key = slots[i].key;
      slots[i].key = nullptr;
      block[i].value = std::move(slots[i].value);
    }
    FreeSlotBlock();
    slots = block;
    freeSlot = slotCount;
    slotCount = static_cast<int32_t>(newCount);
    grew = true;
  }
  atom->AddRef();
  slots[freeSlot].key = atom;
  slots[freeSlot].value = std::move(copy);
  firstFree = freeSlot + 1;
  if (grew || (!index && slotCount >= kIndexedSlots)) {
    BuildIndex();
  } else if (index) {
    uint32_t cell = ProbeStart(atom, indexMask);
    while (index[cell] >= 0) cell = (cell + 1) & indexMask;
    index[cell] = freeSlot;
  }
}

void PDFDICT::Remove(PDFNAME* atom) {
  int slot = Find(atom);
  if (slot < 0) return;
  ++g_valueEdits;
  if (index) {
    // Delete the cell and shift later cells of the run back, so probing stays correct.
    uint32_t hole = ProbeStart(atom, indexMask);
    while (index[hole] != slot) hole = (hole + 1) & indexMask;
    index[hole] = -1;
    for (uint32_t cell = (hole + 1) & indexMask; index[cell] >= 0; cell = (cell + 1) & indexMask) {
      uint32_t home = ProbeStart(slots[index[cell]].key, indexMask);
      if (((cell - home) & indexMask) >= ((cell - hole) & indexMask)) {
        index[hole] = index[cell];
        index[cell] = -1;
        hole = cell;
      }
    }
  }
  PDFNAME* key = slots[slot].key;
  slots[slot].key = nullptr;
  PDFOBJ old(std::move(slots[slot].value));
  ReleaseAtom(key);
  if (slot < firstFree) firstFree = slot;
}
