// Glyph-name lookups over the generated tables.
#include "fonts/glyph_names.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {
#include "fonts/glyph_names_table.inc"

constexpr int kMacStandardCount = 258;
// Must stay a power of two, because FindSlot takes the slot with a mask of size - 1.
constexpr uint32_t kMacCodeHashSize = 512;

// FNV-1a over the name's bytes, with the high bits folded down because FindSlot keeps only the low
// ones. The generated tables must be laid out by this same hash, or names that are in them would
// not be found.
uint32_t NameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = (h ^ *p) * 16777619u;
  return h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30);
}

// The slot holding the name, 0 when absent.
uint32_t FindSlot(const uint32_t* table, uint32_t size, const char* name) {
  if (!name) return 0;
  uint32_t slot = NameHash(name) & (size - 1);
  // Linear probing from the hashed slot; the bound ends the search even in a table without a free
  // slot.
  for (uint32_t probes = 0; probes < size; ++probes) {
    // An entry packs the glyph list index in its low 16 bits and the value or code in its high 16
    // bits.
    uint32_t entry = table[slot];
    // A free slot ends the run of colliding names, so the name is absent.
    if (!entry) return 0;
    if (std::strcmp(kGlyphList[entry & 0xFFFF], name) == 0) return entry;
    slot = (slot + 1) & (size - 1);
  }
  return 0;
}
// The value of count hex digits, -1 when one is not a hex digit.
int32_t HexDigits(const char* text, int count) {
  int32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return -1;
    // Callers pass at most six digits, so the value stays below 2^24 and never turns negative.
    value = value << 4 | digit;
  }
  return value;
}

// The -1 of HexDigits fails here too, so callers need no test of their own for bad digits.
bool IsCharacter(int32_t value) { return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

}  // namespace

int GlyphNameUnicodes(const char* name, int32_t out[kMaxGlyphNameUnicodes]) {
  if (!name) return 0;
  const int listed = GlyphNameToUnicode(name);
  if (listed >= 0) {
    out[0] = listed;
    return 1;
  }
  const size_t length = std::strlen(name);
  // "uni00410042" has 11 characters, so two groups, giving 0x41 and 0x42. One bad group rejects
  // the whole name, though out may already hold earlier groups.
  if (length >= 7 && std::strncmp(name, "uni", 3) == 0 && (length - 3) % 4 == 0 &&
      (length - 3) / 4 <= static_cast<size_t>(kMaxGlyphNameUnicodes)) {
    const int count = static_cast<int>((length - 3) / 4);
    for (int i = 0; i < count; ++i) {
      out[i] = HexDigits(name + 3 + 4 * i, 4);
      if (!IsCharacter(out[i])) return 0;
    }
    return count;
  }
  // Four to six digits after the "u"; names of the "uni" form with whole groups have already
  // returned above.
  if (length >= 5 && length <= 7 && name[0] == 'u') {
    out[0] = HexDigits(name + 1, static_cast<int>(length - 1));
    return IsCharacter(out[0]) ? 1 : 0;
  }
  return 0;
}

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
  // The hash tables hold only names with a value or a Mac code; the few left over are compared one
  // by one below.
  if (entry) return static_cast<int>(entry & 0xFFFF);
  // The names without a value besides apple.
  for (int index : {0, 1, 2})
    if (std::strcmp(kGlyphList[index], name) == 0) return index;
  return -1;
}

int MacStandardGlyphIndex(const char* name) {
  int index = GlyphListIndex(name);
  // The -1 of an absent name passes this test unchanged.
  return index < kMacStandardCount ? index : -1;
}

int EncodingTableGlyphIndex(int table, int code) {
  static const uint16_t* const tables[5] = {kStandardEncodingGlyphs, kMacRomanEncodingGlyphs,
                                            kWinAnsiEncodingGlyphs, kMacExpertEncodingGlyphs,
                                            kSymbolEncodingGlyphs};
  return table >= 0 && table < 5 ? tables[table][code & 0xFF] : 0;
}
