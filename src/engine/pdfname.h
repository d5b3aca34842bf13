// PDFNAME: interned name atoms. Two names are equal when they are the same atom. The 665
// predefined atoms are permanent and their serial is their position in the table; dynamic atoms
// get serials from 666 up and live while something references them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// A reference count at or above this marks a permanent atom; increments stop here.
constexpr uint32_t kPermanentRefs = 0x40000000;

struct PDFNAME {
  uint32_t refs = 0;
  PDFNAME* next = nullptr;
  PDFNAME** link = nullptr;  // the link that points to this atom, so it can unlink itself
  const char* text = nullptr;
  int64_t serial = 0;
  uint64_t stamp = 0;     // duplicate-key stamp of OPSTACK::MakeDict
  int32_t stampSlot = 0;  // slot that holds this key in the dictionary of that stamp
  uint32_t hash = 0;

  // The atom of a text, created when new: from record (permanent table) or as a new atom with
  // its own copy of the text. A new atom has reference count 0.
  static PDFNAME* Intern(const char* text, PDFNAME* record = nullptr);
  // As Intern, for the length bytes at text (none of them NUL).
  static PDFNAME* InternBytes(const char* text, size_t length);

  // Drops one reference and returns the new count; at 0 the atom has unlinked itself and freed
  // its text, and the caller deletes it. Permanent atoms are returned unchanged.
  uint32_t Release();

  void AddRef() {
    if (refs < kPermanentRefs) ++refs;
  }
};

// Key and cell of a text of 1 to 7 bytes in the short-name cache of NAMETABLE.
inline uint64_t ShortNameKey(const char* text, size_t length) {
  uint64_t key = length;
  for (size_t i = 0; i < length; ++i) key |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (i + 1));
  return key;
}
inline size_t ShortNameCell(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 54); }

// Release, deleting the atom when that was its last reference. Null is allowed.
inline void ReleaseAtom(PDFNAME* atom) {
  if (atom && atom->Release() == 0) delete atom;
}

// Serials of the predefined names (N_Type, N_R, N_obj, ...).
enum PredefinedName : int {
#define ZARVOL_NAME(serial, text, ident) ident = serial,
#include "engine/pdfname_predefined.inc"
#undef ZARVOL_NAME
  kPredefinedNameCount = 665
};

// Text of a predefined name by serial (null outside 0..664).
const char* PredefinedNameText(int serial);

// Registers the predefined names once per process (thread-safe); Intern and PDFDOC call it.
void RegisterPredefinedNames();

// The permanent atom of a predefined name.
PDFNAME* Atom(PredefinedName serial);

// The process-wide name table: a chained hash that doubles when it fills up.
struct NAMETABLE {
  PDFNAME** heads = nullptr;
  uint32_t mask = 0;     // chain count - 1
  size_t atoms = 0;      // atoms linked in the table
  int64_t serialCounter = 0;
  uint64_t stampCounter = 0;
  std::once_flag registered;
  PDFNAME permanent[kPredefinedNameCount];
  // Permanent atoms of texts of 1 to 7 bytes by their packed bytes (length in the low byte),
  // looked up before the chains; a key of 0 marks an empty cell.
  static constexpr int kShortCells = 1024;
  uint64_t shortKeys[kShortCells] = {};
  PDFNAME* shortAtoms[kShortCells] = {};
};
static_assert(NAMETABLE::kShortCells == 1024, "ShortNameCell takes the top 10 bits of the hash");

// Number of atoms in the table (for tests and statistics).
size_t NameTableSize();
