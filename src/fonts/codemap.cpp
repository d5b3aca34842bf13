/*
 * Stores code maps as two-level tables, and the CMaps and font records of a document in keyed
 * arrays with a hash index. SetUnicode packs a UTF-16 sequence into one table value, or into a
 * pool the value points to, and UnicodeBytes unpacks it against the same pool. CMAPCACHE and
 * FONTLIST append their entries and share one index type, which keeps entry numbers and not
 * addresses, so the arrays may move as they grow. Clearing either one deletes its records, and
 * pointers found earlier end with them.
 */
#include "fonts/codemap.h"

#include <cstdlib>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter.h"

// Slots 0 to 255 hold the values of codes 0 to 255, slots 256 to 511 the page start for each high
// byte, and pages of 256 values follow from 512. A page start of 0 can thus mean that there is no
// page.
void CODEMAP::Reset(int32_t value) {
  defaultValue = value;
  nextPage = 512;
  storage.At(511);
  for (int slot = 0; slot < 256; ++slot) storage.ptr[slot] = value;
  for (int slot = 256; slot < 512; ++slot) storage.ptr[slot] = 0;
}

void CODEMAP::Set(int key, int value) {
  // A negative key becomes a large number here and is ignored like any key above 0xFFFF.
  uint32_t code = static_cast<uint32_t>(key);
  if (code > 0xFFFF) return;
  // A map that was never reset has no page table yet.
  if (nextPage < 512) Reset(defaultValue);
  if (code < 256) {
    storage.ptr[code] = value;
    return;
  }
  // Code 0x1234 finds its page start in slot 256 + 0x12 = 274 and its value at page + 0x34.
  int32_t page = storage.ptr[256 + (code >> 8)];
  if (page == 0) {
    page = nextPage;
    storage.At(page + 255);
    // The whole page gets the default first, so its other 255 codes still read as unset.
    for (int slot = 0; slot < 256; ++slot) storage.ptr[page + slot] = defaultValue;
    storage.ptr[256 + (code >> 8)] = page;
    nextPage += 256;
  }
  storage.ptr[page + (code & 0xFF)] = value;
}

CMAP::CMAP() { codeMap.Reset(-1); }

CMAP::~CMAP() {
  delete usedCodes;
  usedCodes = nullptr;
  writtenStream.Clear();
}

// Takes big-endian UTF-16. One unit is stored as it is; two or three units below 0x100 are packed
// under their byte length, so 0066 0069 becomes 0x04006669. Other even lengths up to 14, surrogate
// pairs among them, go to the pool. Any other length leaves the code unchanged.
void CMAP::SetUnicode(int code, const uint8_t* b, int length) {
  if (length == 2) {
    codeMap.Set(code, b[0] << 8 | b[1]);
  } else if (length == 4 && b[0] == 0 && b[2] == 0) {
    codeMap.Set(code, 0x04000000 | b[1] << 8 | b[3]);
  } else if (length == 6 && b[0] == 0 && b[2] == 0 && b[4] == 0) {
    codeMap.Set(code, 0x06000000 | b[1] << 16 | b[3] << 8 | b[5]);
  } else if (length >= 4 && length <= 14 && length % 2 == 0) {
    // Offsets have 23 bits: a pool that would pass them keeps the code as it was.
    if (poolLength + length > kMaxUnicodePool) return;
    unicodePool.At(poolLength + length - 1);
    memcpy(unicodePool.ptr + poolLength, b, static_cast<size_t>(length));
    codeMap.Set(code, kPooledUnicode | length << 23 | poolLength);
    poolLength += length;
  }
}

int CMAP::UnicodeBytes(int32_t value, uint8_t out[14]) const {
  if (value < 0) return 0;
  if (value <= 0xFFFF) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
    return 2;
  }
  if (value & kPooledUnicode) {
    int length = value >> 23 & 0x1F;
    int offset = value & 0x7FFFFF;
    // Guards both copies' bounds: the caller's 14 bytes and the filled part of the pool.
    if (length > 14 || offset + length > poolLength) return 0;
    memcpy(out, unicodePool.ptr + offset, static_cast<size_t>(length));
    return length;
  }
  // The top byte is the length in bytes. The first unit sits highest: 0x04006669 gives 00 66 00
  // 69.
  int units = value >> 24;
  if (units != 4 && units != 6) return 0;
  units /= 2;
  for (int i = 0; i < units; ++i) {
    out[2 * i] = 0;
    out[2 * i + 1] = static_cast<uint8_t>(value >> (8 * (units - 1 - i)));
  }
  return 2 * units;
}

// The used-code marks are not copied. A missing table is carried over as missing, since the
// writers treat that case separately.
void CMAP::CopyFrom(const CMAP& other) {
  if (other.codeMap.storage.ptr) {
    codeMap.storage.At(other.codeMap.storage.maxidx - 1);
    memcpy(codeMap.storage.ptr, other.codeMap.storage.ptr, other.codeMap.storage.maxidx * sizeof(int32_t));
  } else {
    codeMap.storage.Free();
  }
  codeMap.defaultValue = other.codeMap.defaultValue;
  codeMap.nextPage = other.codeMap.nextPage;
  if (other.unicodePool.ptr) {
    unicodePool.At(other.unicodePool.maxidx - 1);
    memcpy(unicodePool.ptr, other.unicodePool.ptr, other.unicodePool.maxidx);
  }
  memcpy(ranges, other.ranges, sizeof ranges);
  poolLength = other.poolLength;
  rangeCount = other.rangeCount;
  minCodeLength = other.minCodeLength;
  maxCodeLength = other.maxCodeLength;
  wMode = other.wMode;
  // A stream written from the former contents no longer matches this map.
  writtenStream.Clear();
}

// Equal keys must hash alike; different keys may collide, as Equals decides in the end. Reference
// 12 0 gives 12 * 31 + 0 = 372.
uint32_t CacheKeyHash(const PDFOBJ& key) {
  switch (key.type) {
    case OBJ_NAME:
    case OBJ_KEYWORD:
      return key.u.atom ? static_cast<uint32_t>(key.u.atom->serial) : 0;
    case OBJ_DICT: {
      uintptr_t address = reinterpret_cast<uintptr_t>(key.u.dict);
      return static_cast<uint32_t>(address >> 4 ^ address >> 32);
    }
    case OBJ_REF:
      return static_cast<uint32_t>(key.u.ref.number) * 31u + static_cast<uint32_t>(key.u.ref.generation);
    default:
      return 0;
  }
}

void KEYINDEX::Reset() {
  free(slots);
  slots = nullptr;
  mask = 0;
}

// Linear probing that ends at a negative slot, so the table must always keep one free.
template <class T>
void KEYINDEX::Put(const KEYEDENTRY<T>* entries, int number) {
  const PDFOBJ& key = entries[number].key;
  uint32_t slot = CacheKeyHash(key) * 13u & mask;
  while (slots[slot] >= 0) {
    // Of equal keys the newest is the one found, as by the linear search.
    if (PDFOBJ::Equals(entries[slots[slot]].key, key)) {
      slots[slot] = number;
      return;
    }
    slot = (slot + 1) & mask;
  }
  slots[slot] = number;
}

template <class T>
void KEYINDEX::Rebuild(const KEYEDENTRY<T>* entries, int count) {
  Reset();
  if (count < 16) return;
  // The smallest power of two above one and a half times the count, so that mask can replace a
  // modulo: 16 entries get 32 slots.
  uint32_t size = 1;
  while (size * 2 <= 3u * static_cast<uint32_t>(count)) size *= 2;
  slots = static_cast<int32_t*>(malloc(size * sizeof(int32_t)));
  if (!slots) ThrowLimitCheck();
  for (uint32_t slot = 0; slot < size; ++slot) slots[slot] = -1;
  mask = size - 1;
  for (int number = 0; number < count; ++number) Put(entries, number);
}

// Call it after the new entry is filled and counted, since it indexes entry count - 1. Without an
// index it does nothing; Find builds one from 16 entries on.
template <class T>
void KEYINDEX::Appended(const KEYEDENTRY<T>* entries, int count) {
  if (!slots) return;
  // With 32 slots the 32nd entry causes a rebuild, so at least one slot stays free to end a
  // search.
  if (static_cast<uint32_t>(count) > mask)
    Rebuild(entries, count);
  else
    Put(entries, count - 1);
}

template <class T>
T* KEYINDEX::Find(const KEYEDENTRY<T>* entries, int count, const PDFOBJ& key) {
  if (!slots && count >= 16) Rebuild(entries, count);
  if (slots) {
    for (uint32_t slot = CacheKeyHash(key) * 13u & mask; slots[slot] >= 0; slot = (slot + 1) & mask) {
      const KEYEDENTRY<T>& entry = entries[slots[slot]];
      if (PDFOBJ::Equals(entry.key, key)) return entry.pointer;
    }
    return nullptr;
  }
  // Runs backwards so that the newest of equal keys wins, as in the index.
  for (int number = count - 1; number >= 0; --number)
    if (PDFOBJ::Equals(entries[number].key, key)) return entries[number].pointer;
  return nullptr;
}

namespace {

// Deletes the records of the first count entries; the array and its index are empty after it.
template <class T>
void DeleteEntries(GROWARRAY<KEYEDENTRY<T>>& entries, int32_t* count, KEYINDEX* index) {
  for (int32_t number = 0; number < *count; ++number) {
    T::Delete(entries.ptr[number].pointer);
    entries.ptr[number].pointer = nullptr;
    entries.ptr[number].key.Clear();
  }
  *count = 0;
  index->Reset();
}

}  // namespace

CMAPCACHE::~CMAPCACHE() {
  index.Reset();
  entries.Free();
}

void CMAPCACHE::Add(const PDFOBJ& key, CMAP* cmap) {
  // A failed load is not remembered.
  if (!cmap) return;
  KEYEDENTRY<CMAP>& entry = entries.At(count);
  entry.key = key;
  entry.pointer = cmap;
  ++count;
  ++changes;
  index.Appended(entries.ptr, count);
}

void CMAPCACHE::Clear() {
  DeleteEntries(entries, &count, &index);
  ++changes;
}

CMAP* CMAPCACHE::Find(const PDFOBJ& key) { return index.Find(entries.ptr, count, key); }

FONTLIST::~FONTLIST() = default;

FONTREC* FONTLIST::Find(const PDFOBJ& font) { return index.Find(entries.ptr, count, font); }

void FONTLIST::Append(const PDFOBJ& font, FONTREC* record) {
  KEYEDENTRY<FONTREC>& entry = entries.At(count);
  entry.key = font;
  entry.pointer = record;
  ++count;
  ++changes;
  index.Appended(entries.ptr, count);
}

void FONTLIST::Clear() {
  DeleteEntries(entries, &count, &index);
  ++changes;
}

FILTEROWNER::~FILTEROWNER() {
  // Covers the ways out on which the filter was not closed explicitly.
  delete filter;
  filter = nullptr;
}

// The result is inverted: 0 means a match. The lengths are compared first, so a string that merely
// begins with the text does not match, and the caller's value is not dereferenced, only a copy.
int IsNotString(const PDFOBJ& value, const char* text) {
  PDFOBJ copy(value);
  if (copy.Deref() != OBJ_STRING) return 1;
  size_t length = strlen(text);
  const PDFSTRING* string = copy.u.string;
  return static_cast<size_t>(string->length) == length && memcmp(string->bytes, text, length) == 0 ? 0 : 1;
}
