#include "engine/pdfname.h"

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

PDFNAME* InternText(const char* text, PDFNAME* record) {
  NAMETABLE& table = g_names;
  GrowTable(table);
  const uint32_t hash = TextHash(text);
  for (PDFNAME* atom = table.heads[hash & table.mask]; atom; atom = atom->next) {
    if (atom->hash == hash && std::strcmp(atom->text, text) == 0) return atom;
  }
  PDFNAME* atom = record;
  if (!atom) {
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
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

void RegisterAll() {
  NAMETABLE& table = g_names;
  for (int serial = 0; serial < kPredefinedNameCount; ++serial) {
    PDFNAME* atom = InternText(kPredefinedTexts[serial], &table.permanent[serial]);
    atom->serial = serial;
    atom->refs = kPermanentRefs;
  }
  table.serialCounter = kPredefinedNameCount;
  table.stampCounter = 1;
}

}  // namespace

const char* PredefinedNameText(int serial) {
  if (serial < 0 || serial >= kPredefinedNameCount) return nullptr;
  return kPredefinedTexts[serial];
}

void RegisterPredefinedNames() { std::call_once(g_names.registered, RegisterAll); }

PDFNAME* Atom(PredefinedName serial) {
  RegisterPredefinedNames();
  return &g_names.permanent[serial];
}

PDFNAME* PDFNAME::Intern(const char* text, PDFNAME* record) {
  RegisterPredefinedNames();
  return InternText(text, record);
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
