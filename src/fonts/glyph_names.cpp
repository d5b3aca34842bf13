// Glyph-name lookups over the generated tables.
#include "fonts/glyph_names.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {
#include "fonts/glyph_names_table.inc"

constexpr int kMacStandardCount = 258;
constexpr uint32_t kMacCodeHashSize = 512;

uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = (h ^ *p) * 16777619u;
  return h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30);
}

// The slot holding the name, 0 when absent.
uint32_t FindSlot(const uint32_t* table, uint32_t size, const char* name) {
  if (!name) return 0;
  uint32_t slot = NameHash(name) & (size - 1);
  for (uint32_t probes = 0; probes < size; ++probes) {
    uint32_t entry = table[slot];
    if (!entry) return 0;
    if (std::strcmp(kGlyphList[entry & 0xFFFF], name) == 0) return entry;
    slot = (slot + 1) & (size - 1);
  }
  return 0;
}
}  // namespace

const char* const kGlyphNameNotdef = kGlyphList[0];

int GlyphListCount() { return kGlyphCount; }

const char* GlyphListName(int index) { return index >= 0 && index < kGlyphCount ? kGlyphList[index] : nullptr; }

int GlyphNameToUnicode(const char* name) {
  uint32_t entry = FindSlot(kUnicodeHash, kUnicodeHashSize, name);
  return entry ? static_cast<int>(entry >> 16) : -1;
}

int GlyphNameToMacCode(const char* name) {
  uint32_t entry = FindSlot(kMacCodeHash, kMacCodeHashSize, name);
  return entry ? static_cast<int>(entry >> 16) : -1;
}

const char* MacStandardGlyphName(int index) {
  return index >= 0 && index < kMacStandardCount ? kGlyphList[index] : nullptr;
}

int GlyphListIndex(const char* name) {
  if (!name) return -1;
  uint32_t entry = FindSlot(kUnicodeHash, kUnicodeHashSize, name);
  if (!entry) entry = FindSlot(kMacCodeHash, kMacCodeHashSize, name);  // apple
  if (entry) return static_cast<int>(entry & 0xFFFF);
  // The names without a value besides apple.
  for (int index : {0, 1, 2})
    if (std::strcmp(kGlyphList[index], name) == 0) return index;
  return -1;
}

int MacStandardGlyphIndex(const char* name) {
  int index = GlyphListIndex(name);
  return index < kMacStandardCount ? index : -1;
}

int EncodingTableGlyphIndex(int table, int code) {
  static const uint16_t* const tables[4] = {kStandardEncodingGlyphs, kMacRomanEncodingGlyphs,
                                            kWinAnsiEncodingGlyphs, kMacExpertEncodingGlyphs};
  return table >= 0 && table < 4 ? tables[table][code & 0xFF] : 0;
}
