#include "fonts/codemap.h"

#include <cstdlib>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter.h"

void CODEMAP::Reset(int32_t value) {
  defaultValue = value;
  nextPage = 512;
  storage.At(511);
  for (int slot = 0; slot < 256; ++slot) storage.ptr[slot] = value;
  for (int slot = 256; slot < 512; ++slot) storage.ptr[slot] = 0;
}

void CODEMAP::Set(int key, int value) {
  uint32_t code = static_cast<uint32_t>(key);
  if (code > 0xFFFF) return;
  // A map that was never reset has no page table yet.
  if (nextPage < 512) Reset(defaultValue);
  if (code < 256) {
    storage.ptr[code] = value;
    return;
  }
  int32_t page = storage.ptr[256 + (code >> 8)];
  if (page == 0) {
    page = nextPage;
    storage.At(page + 255);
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
    if (length > 14 || offset + length > poolLength) return 0;
    memcpy(out, unicodePool.ptr + offset, static_cast<size_t>(length));
    return length;
  }
  int units = value >> 24;
  if (units != 4 && units != 6) return 0;
  units /= 2;
  for (int i = 0; i < units; ++i) {
    out[2 * i] = 0;
    out[2 * i + 1] = static_cast<uint8_t>(value >> (8 * (units - 1 - i)));
  }
  return 2 * units;
}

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
  writtenStream.Clear();
}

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

CMAPCACHE::~CMAPCACHE() {
  free(index);
  index = nullptr;
  entries.Free();
}

void CMAPCACHE::IndexEntry(int number) {
  if (!index) return;
  const PDFOBJ& key = entries.ptr[number].key;
  uint32_t slot = CacheKeyHash(key) * 13u & indexMask;
  while (index[slot] >= 0) {
    // Of equal keys the newest is the one found, as by the linear search.
    if (PDFOBJ::Equals(entries.ptr[index[slot]].key, key)) {
      index[slot] = number;
      return;
    }
    slot = (slot + 1) & indexMask;
  }
  index[slot] = number;
}

void CMAPCACHE::RebuildIndex() {
  free(index);
  index = nullptr;
  indexMask = 0;
  if (count < 16) return;
  uint32_t size = 1;
  while (size * 2 <= 3u * static_cast<uint32_t>(count)) size *= 2;
  index = static_cast<int32_t*>(malloc(size * sizeof(int32_t)));
  if (!index) ThrowLimitCheck();
  for (uint32_t slot = 0; slot < size; ++slot) index[slot] = -1;
  indexMask = size - 1;
  for (int number = 0; number < count; ++number) IndexEntry(number);
}

void CMAPCACHE::Add(const PDFOBJ& key, CMAP* cmap) {
  if (!cmap) return;
  KEYEDENTRY<CMAP>& entry = entries.At(count);
  entry.key = key;
  entry.pointer = cmap;
  ++count;
  if (index) {
    if (static_cast<uint32_t>(count) > indexMask)
      RebuildIndex();
    else
      IndexEntry(count - 1);
  }
}

CMAP* CMAPCACHE::Find(const PDFOBJ& key) {
  if (index) {
    uint32_t slot = CacheKeyHash(key) * 13u & indexMask;
    for (; index[slot] >= 0; slot = (slot + 1) & indexMask) {
      const KEYEDENTRY<CMAP>& entry = entries.ptr[index[slot]];
      if (PDFOBJ::Equals(entry.key, key)) return entry.pointer;
    }
    return nullptr;
  }
  if (count >= 16) RebuildIndex();
  for (int number = count - 1; number >= 0; --number)
    if (PDFOBJ::Equals(entries.ptr[number].key, key)) return entries.ptr[number].pointer;
  return nullptr;
}

FONTLIST::~FONTLIST() {
  free(index);
  index = nullptr;
}

void FONTLIST::IndexEntry(int number) {
  const PDFOBJ& key = entries.ptr[number].key;
  uint32_t slot = CacheKeyHash(key) * 13u & indexMask;
  while (index[slot] >= 0) {
    // Of equal keys the newest is the one found, as by the linear search.
    if (PDFOBJ::Equals(entries.ptr[index[slot]].key, key)) {
      index[slot] = number;
      return;
    }
    slot = (slot + 1) & indexMask;
  }
  index[slot] = number;
}

void FONTLIST::RebuildIndex() {
  free(index);
  index = nullptr;
  indexMask = 0;
  if (count < 16) return;
  uint32_t size = 1;
  while (size * 2 <= 3u * static_cast<uint32_t>(count)) size *= 2;
  index = static_cast<int32_t*>(malloc(size * sizeof(int32_t)));
  if (!index) ThrowLimitCheck();
  for (uint32_t slot = 0; slot < size; ++slot) index[slot] = -1;
  indexMask = size - 1;
  for (int number = 0; number < count; ++number) IndexEntry(number);
}

FONTREC* FONTLIST::Find(const PDFOBJ& font) {
  if (index) {
    for (uint32_t slot = CacheKeyHash(font) * 13u & indexMask; index[slot] >= 0; slot = (slot + 1) & indexMask) {
      const KEYEDENTRY<FONTREC>& entry = entries.ptr[index[slot]];
      if (PDFOBJ::Equals(entry.key, font)) return entry.pointer;
    }
    return nullptr;
  }
  if (count >= 16) {
    RebuildIndex();
    return Find(font);
  }
  for (int number = count - 1; number >= 0; --number)
    if (PDFOBJ::Equals(entries.ptr[number].key, font)) return entries.ptr[number].pointer;
  return nullptr;
}

void FONTLIST::Append(const PDFOBJ& font, FONTREC* record) {
  KEYEDENTRY<FONTREC>& entry = entries.At(count);
  entry.key = font;
  entry.pointer = record;
  ++count;
  if (index) {
    if (static_cast<uint32_t>(count) > indexMask)
      RebuildIndex();
    else
      IndexEntry(count - 1);
  }
}

void FONTLIST::Clear() {
  for (int32_t number = 0; number < count; ++number) {
    FONTREC::Delete(entries.ptr[number].pointer);
    entries.ptr[number].pointer = nullptr;
    entries.ptr[number].key.Clear();
  }
  count = 0;
  free(index);
  index = nullptr;
  indexMask = 0;
}

FILTEROWNER::~FILTEROWNER() {
  delete filter;
  filter = nullptr;
}

int IsNotString(const PDFOBJ& value, const char* text) {
  PDFOBJ copy(value);
  if (copy.Deref() != OBJ_STRING) return 1;
  size_t length = strlen(text);
  const PDFSTRING* string = copy.u.string;
  return static_cast<size_t>(string->length) == length && memcmp(string->bytes, text, length) == 0 ? 0 : 1;
}
