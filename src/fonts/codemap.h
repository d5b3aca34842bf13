// Code maps and font containers: CODEMAP (16-bit keys to 32-bit values), the CMap object, the
// document's CMap caches and its list of parsed font programs. All are owned by the PDFDOC.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/growarray.h"
#include "engine/pdfobj.h"

class FILTER;

// A map from 16-bit keys to 32-bit values. Slots 0-255 hold keys 0-255; slot 256 + h holds the
// first slot of the page of high byte h (0: none); pages of 256 slots start at 512. A map whose
// storage is null is the identity. Keys above 0xFFFF (unsigned) are never stored and read as
// the default.
struct CODEMAP {
  GROWARRAY<int32_t> storage;
  int32_t defaultValue = 0;
  int32_t nextPage = 0;

  // Empties the map: every key reads as the value.
  void Reset(int32_t value);
  void Set(int key, int value);
  int Get(int key) const {
    if (!storage.ptr) return key;
    uint32_t code = static_cast<uint32_t>(key);
    if (code > 0xFFFF) return defaultValue;
    if (code < 256) return storage.ptr[code];
    int32_t page = storage.ptr[256 + (code >> 8)];
    return page > 0 ? storage.ptr[page + (code & 0xFF)] : defaultValue;
  }
  // Frees the storage: the map becomes the identity; a later Set starts a fresh page table.
  void Free() {
    storage.Free();
    nextPage = 0;
  }
};

// Widths of a FONTREC: a code without a glyph, and "take the width of the font dictionary".
constexpr int32_t kNoGlyphWidth = -123456789;
constexpr int32_t kDictionaryWidth = 123456789;

// A codespace range: codes of exactly byteCount bytes, big-endian in the first bytes of low and high.
struct CODESPACERANGE {
  uint8_t low[4];
  uint8_t high[4];
  int32_t byteCount;
};

// Unicode values too long to pack in one int live in the pool: bit 28, the byte count in bits
// 23-27 and the pool offset in bits 0-22.
constexpr int32_t kPooledUnicode = 0x10000000;
constexpr int32_t kMaxUnicodePool = 0x800000;

// One parsed CMap, encoding (code to CID) or ToUnicode (code to packed Unicode); unmapped codes
// read as -1.
class CMAP {
 public:
  CMAP();
  ~CMAP();
  CMAP(const CMAP&) = delete;
  CMAP& operator=(const CMAP&) = delete;

  // Stores the UTF-16BE bytes for the code: 2 bytes as one unit, 4 or 6 bytes of units below
  // 0x100 packed, other lengths up to 14 pooled. An empty, odd or longer text changes nothing,
  // and so does a text that would take the pool past its 23-bit offsets.
  void SetUnicode(int code, const uint8_t* bytes, int length);
  // The UTF-16BE bytes of a stored value into out (at most 14); their count, 0 for -1.
  int UnicodeBytes(int32_t value, uint8_t out[14]) const;
  // Takes over the other CMap's map, pool, ranges and lengths (the base named by usecmap); the
  // used-code set is not copied and the written stream is cleared.
  void CopyFrom(const CMAP& other);
  static void Delete(CMAP* cmap) { delete cmap; }

  // A CMap with one two-byte codespace range 0000..FFFF and an identity code map; the caller owns it.
  static CMAP* NewIdentity();
  // Codes 0 to 255 := -1, then the codes with a glyph in WinAnsiEncoding, MacRomanEncoding or
  // MacExpertEncoding (the name) map to themselves; simple_encodings.cpp.
  void FromSimpleEncoding(const PDFOBJ& name);
  // One mapping of a CMap program: the code (an integer, or a string read big-endian) to the
  // destination (a string through SetUnicode, an integer as it is); other values store nothing.
  void SetCodeValue(const PDFOBJ& code, const PDFOBJ& destination);
  // Appends a codespace range of byteCount bytes (false once 16 are held).
  bool AddRange(const uint8_t* low, const uint8_t* high, int byteCount);
  // The byte count of the codespace range that holds the code, else that of the first range (1
  // when there is none).
  int CodeLength(int code) const;
  // Codespace header and CID sections of the used codes (code to CID); cmap_writer.cpp.
  void WriteCidBody(FILTER* out) const;
  // Codespace header and bf sections of the used codes: code to this map's value, through the
  // second CMap when its map has storage (code to CID to Unicode, values in its pool).
  void WriteBfBody(const CMAP* second, FILTER* out) const;

  CODEMAP codeMap;
  GROWARRAY<uint8_t> unicodePool;
  GROWARRAY<uint8_t>* usedCodes = nullptr;  // owned bit set of shown codes, or null
  CODESPACERANGE ranges[16] = {};
  int32_t poolLength = 0;
  int32_t rangeCount = 0;
  int32_t minCodeLength = 4;
  int32_t maxCodeLength = 0;
  int32_t wMode = 0;
  PDFOBJ writtenStream;  // the CMap stream written from this CMap, so that it is written once
};

// Bytes of a CID bit set: CIDs 0 to 65535.
constexpr int kCidSetBytes = 8192;

// The existing /CIDSet of a CID font and its CID to glyph relation.
struct CIDSETREC {
  CODEMAP cidToGid;                // default 0; identity while empty
  GROWARRAY<uint8_t> existingSet;  // bit set of the CIDs the stream lists, least significant bit first
  int32_t missingCount = 0;
  int32_t cidCount = 0;

  static void Delete(CIDSETREC* record) { delete record; }
};

// One font whose program was parsed or whose shown widths were collected.
struct FONTREC {
  CODEMAP widths;  // thousandths of text space; kNoGlyphWidth for a code without a glyph
  GROWARRAY<uint8_t> usedCids;
  GROWARRAY<uint8_t> usedCodes;
  CIDSETREC* cidSet = nullptr;  // owned
  int32_t placeholder = 0;      // made by the text checks for a font without a loaded program
  int32_t handled = 0;          // a program was loaded, or its absence dealt with
  // A simple font's Type 1 or CFF program: the glyph name each code 0 to 255 draws, its
  // encoding with the font's /Encoding applied ("" for a code without a glyph); empty until read.
  std::vector<std::string> codeGlyphNames;

  FONTREC() = default;
  ~FONTREC() { CIDSETREC::Delete(cidSet); }
  // Replaces the CID set record by a fresh one (map default 0, the CID count given) holding the
  // font's /FontDescriptor /CIDSet stream (at most 65,536 CIDs); cmap_writer.cpp.
  void ReadCIDSet(int cidCount, const PDFOBJ& font);
  // Records the CID (modulo 65536; -1, an unmapped code, as CID 0) as used: 1 when the existing
  // /CIDSet has it or there is none, 0 when it is missing (counted); cmap_writer.cpp.
  int MarkCID(int cid);
  FONTREC(const FONTREC&) = delete;
  FONTREC& operator=(const FONTREC&) = delete;
  static void Delete(FONTREC* record) { delete record; }
};

// A key value and the record it owns (a CMAP of a cache, a FONTREC of the font list).
template <class T>
struct KEYEDENTRY {
  PDFOBJ key;
  T* pointer = nullptr;

  KEYEDENTRY() = default;
  KEYEDENTRY(KEYEDENTRY&& other) noexcept : key(std::move(other.key)), pointer(other.pointer) {
    other.pointer = nullptr;
  }
  KEYEDENTRY(const KEYEDENTRY&) = delete;
  KEYEDENTRY& operator=(const KEYEDENTRY&) = delete;
  ~KEYEDENTRY() {
    T::Delete(pointer);
    pointer = nullptr;
    key.Clear();
  }
};

// The hash of a cache key; agrees with PDFOBJ::Equals (equal values hash alike).
uint32_t CacheKeyHash(const PDFOBJ& key);

// An open-addressing index over an array of keyed entries, kept from 16 entries on (below that
// the owner searches linearly). Of equal keys the newest entry is the one found.
struct KEYINDEX {
  KEYINDEX() = default;
  ~KEYINDEX() { Reset(); }
  KEYINDEX(const KEYINDEX&) = delete;
  KEYINDEX& operator=(const KEYINDEX&) = delete;

  void Reset();
  // The newest entry of the key among the first count, or null; builds the index when due.
  template <class T>
  T* Find(const KEYEDENTRY<T>* entries, int count, const PDFOBJ& key);
  // Indexes entry count - 1 after it was appended, growing the index when it is full.
  template <class T>
  void Appended(const KEYEDENTRY<T>* entries, int count);
  bool Built() const { return slots != nullptr; }
  uint32_t Size() const { return slots ? mask + 1 : 0; }

 private:
  template <class T>
  void Put(const KEYEDENTRY<T>* entries, int number);
  template <class T>
  void Rebuild(const KEYEDENTRY<T>* entries, int count);

  int32_t* slots = nullptr;  // entry numbers, -1 for a free slot
  uint32_t mask = 0;
};

// CMaps by the value that names or holds them; searched linearly below 16 entries, through an
// open-addressing index from 16 on. Of equal keys the newest entry is found. Owns its CMAPs.
class CMAPCACHE {
 public:
  CMAPCACHE() = default;
  ~CMAPCACHE();
  CMAPCACHE(const CMAPCACHE&) = delete;
  CMAPCACHE& operator=(const CMAPCACHE&) = delete;

  CMAP* Find(const PDFOBJ& key);
  // A null cmap is not added.
  void Add(const PDFOBJ& key, CMAP* cmap);
  // Deletes every CMAP; the cache is empty after it.
  void Clear();

  GROWARRAY<KEYEDENTRY<CMAP>> entries;
  int32_t count = 0;
  uint64_t changes = 0;  // Add and Clear, counted for the readers that keep a found CMAP
  KEYINDEX index;
};

// The document's parsed font programs, keyed by font dictionary value, searched from the newest:
// linearly below 16 entries, through an open-addressing index from 16 on.
class FONTLIST {
 public:
  FONTLIST() = default;
  ~FONTLIST();
  FONTLIST(const FONTLIST&) = delete;
  FONTLIST& operator=(const FONTLIST&) = delete;

  FONTREC* Find(const PDFOBJ& font);
  // Appends an entry owning the record.
  void Append(const PDFOBJ& font, FONTREC* record);
  // Deletes every record; the list is empty after it.
  void Clear();

  GROWARRAY<KEYEDENTRY<FONTREC>> entries;
  int32_t count = 0;
  uint64_t changes = 0;  // Append and Clear, counted for the readers that keep a found record

 private:
  KEYINDEX index;
};

// Scoped owners that make early exits safe.
struct FILTEROWNER {
  FILTER* filter = nullptr;
  ~FILTEROWNER();
};
struct CMAPOWNER {
  CMAP* cmap = nullptr;
  ~CMAPOWNER() {
    CMAP::Delete(cmap);
    cmap = nullptr;
  }
};

// 0 when the resolved value is a string of exactly the text's bytes, else 1.
int IsNotString(const PDFOBJ& value, const char* text);
