#include "engine/pdfname.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/process_state.h"
#include "engine/text_hash.h"

namespace {

const char* const kPredefinedTexts[kPredefinedNameCount] = {
#define ZARVOL_NAME(serial, text, ident) text,
#include "engine/pdfname_predefined.inc"
#undef ZARVOL_NAME
};

constexpr uint32_t kInitialChains = 1024;

// Set once the predefined names are registered: the hot paths skip call_once (and its TLS look-up).
std::atomic<bool> g_registered{false};

void LinkAtHead(PDFNAME** heads, uint32_t mask, PDFNAME* atom) {
  PDFNAME** head = &heads[atom->hash & mask];
  atom->next = *head;
  if (atom->next) atom->next->link = &atom->next;
  atom->link = head;
  *head = atom;
}

// Doubles the chain count when the table holds more than two atoms per chain. A failed
// allocation keeps the old table (longer chains, still correct).
void GrowTable(NAMETABLE& table) {
  uint32_t chains = table.mask + 1;
  if (table.heads && table.atoms <= 2 * static_cast<size_t>(chains)) return;
  uint32_t newChains = table.heads ? chains * 2 : kInitialChains;
  if (newChains == 0) return;
  auto** heads = static_cast<PDFNAME**>(std::calloc(newChains, sizeof(PDFNAME*)));
  if (!heads) {
    if (table.heads) return;
    throw std::bad_alloc();
  }
  if (table.heads) {
    for (uint32_t i = 0; i < chains; ++i) {
      PDFNAME* atom = table.heads[i];
      while (atom) {
        PDFNAME* next = atom->next;
        LinkAtHead(heads, newChains - 1, atom);
        atom = next;
      }
    }
    std::free(table.heads);
  }
  table.heads = heads;
  table.mask = newChains - 1;
}

// The atom of the length bytes at text (no NUL among them); record as for PDFNAME::Intern, whose
// text is then the given one.
PDFNAME* InternTextBytes(const char* text, size_t length, PDFNAME* record) {
  NAMETABLE& table = g_names;
  GrowTable(table);
  const uint32_t hash = TextHashBytes(text, length);
  for (PDFNAME* atom = table.heads[hash & table.mask]; atom; atom = atom->next) {
    if (atom->hash == hash && std::strncmp(atom->text, text, length) == 0 && atom->text[length] == '\0')
      return atom;
  }
  PDFNAME* atom = record;
  if (!atom) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    atom = new (std::nothrow) PDFNAME;
    if (!atom) {
      delete[] copy;
      throw std::bad_alloc();
    }
    atom->text = copy;
  } else {
    atom->text = text;
  }
  atom->refs = 0;
  atom->stamp = 0;
  atom->hash = hash;
  atom->serial = ++table.serialCounter;
  LinkAtHead(table.heads, table.mask, atom);
  ++table.atoms;
  return atom;
}

PDFNAME* InternText(const char* text, PDFNAME* record) { return InternTextBytes(text, std::strlen(text), record); }

void RegisterAll() {
  NAMETABLE& table = g_names;
  for (int serial = 0; serial < kPredefinedNameCount; ++serial) {
    PDFNAME* atom = InternText(kPredefinedTexts[serial], &table.permanent[serial]);
    atom->serial = serial;
    atom->refs = kPermanentRefs;
  }
  table.serialCounter = kPredefinedNameCount;
  table.stampCounter = 1;
  g_registered.store(true, std::memory_order_release);
}

}  // namespace

const char* PredefinedNameText(int serial) {
  if (serial < 0 || serial >= kPredefinedNameCount) return nullptr;
  return kPredefinedTexts[serial];
}

void RegisterPredefinedNames() {
  if (!g_registered.load(std::memory_order_acquire)) std::call_once(g_names.registered, RegisterAll);
}

PDFNAME* Atom(PredefinedName serial) {
  RegisterPredefinedNames();
  return &g_names.permanent[serial];
}

PDFNAME* PDFNAME::Intern(const char* text, PDFNAME* record) {
  RegisterPredefinedNames();
  return InternText(text, record);
}

PDFNAME* PDFNAME::InternBytes(const char* text, size_t length) {
  RegisterPredefinedNames();
  if (length == 0 || length > 7) return InternTextBytes(text, length, nullptr);
  NAMETABLE& table = g_names;
  const uint64_t key = ShortNameKey(text, length);
  const size_t cell = ShortNameCell(key);
  if (table.shortKeys[cell] == key) return table.shortAtoms[cell];
  PDFNAME* atom = InternTextBytes(text, length, nullptr);
  if (atom->refs >= kPermanentRefs) {
    table.shortKeys[cell] = key;
    table.shortAtoms[cell] = atom;
  }
  return atom;
}

uint32_t PDFNAME::Release() {
  if (refs >= kPermanentRefs) return refs;
  if (refs > 0) --refs;
  if (refs != 0) return refs;
  if (link) {
    *link = next;
    if (next) next->link = link;
    --g_names.atoms;
  }
  next = nullptr;
  link = nullptr;
  delete[] text;
  text = nullptr;
  return 0;
}

size_t NameTableSize() { return g_names.atoms; }
