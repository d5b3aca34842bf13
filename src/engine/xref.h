// Cross-reference data of an open document: sections of object slots chained from the newest,
// the index that finds a slot by object number, and the keyword matcher the readers use.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/pdfobj.h"

// Kinds of a not-loaded entry (the payload of its OBJ_MISSING value).
enum XrefEntryKind : int32_t {
  XREF_HANDED_BACK = -1,  // handed back without loading
  XREF_IN_FILE = 0,       // at the position, from a table (or added for an unknown object)
  XREF_IN_FILE_STREAM = 1,  // at the position, from a cross-reference stream
  XREF_IN_OBJSTM = 2,     // in the object stream numbered -position
  XREF_LOADING = 3,       // its body is being parsed
  XREF_FREE = 4,          // free or newly numbered
};

constexpr uint32_t kFreeGeneration = 65535;
// The mark of the search counter once the repair scan has run.
constexpr uint32_t kRepairScanDone = 0x10000000;
// Object numbers of table and stream sections stay below this.
constexpr int32_t kMaxSectionObjects = 0x800000;
// A chain whose sections hold this many entries in all is refused.
constexpr int64_t kMaxChainEntries = 0x1000000;

struct XREFENTRY {
  PDFOBJ value;           // the object once loaded; OBJ_MISSING carrying the kind before
  int64_t position = 0;   // offset of "N G obj", or minus the containing object stream's number
  uint32_t generation = 0;
  int32_t objectNumber = 0;
  // Writer state: marks and ordering keys of the numbering passes; zero while reading.
  uint32_t passStamp = 0;
  uint32_t ownerKey = 0;
  uint32_t markKey = 0;
  uint32_t sequence = 0;
  uint32_t outputIndex = 0;

  bool IsLoaded() const { return value.type != OBJ_MISSING; }
  int32_t Kind() const { return value.type == OBJ_MISSING ? value.u.entryKind : -2; }
  void SetKind(int32_t kind) { value.SetPlaceholder(kind); }
};

static_assert(sizeof(XREFENTRY) == 64, "an entry is a value, a position and six words");

struct XREFSECTION {
  XREFSECTION* next = nullptr;
  PDFOBJ trailer;
  int64_t position = 0;
  int32_t first = 0;
  int32_t count = 0;
  XREFENTRY* entries = nullptr;

  // count entries numbered first.., each not loaded, free kind, generation 0.
  XREFSECTION(int32_t firstNumber, int32_t entryCount);
  ~XREFSECTION();
  XREFSECTION(const XREFSECTION&) = delete;
  XREFSECTION& operator=(const XREFSECTION&) = delete;
};

// Loaded container bodies to their entries: open addressing with linear probing, sized once
// for the expected count and doubled when it fills up.
class BODYMAP {
 public:
  BODYMAP() = default;
  ~BODYMAP() { Clear(); }
  BODYMAP(const BODYMAP&) = delete;
  BODYMAP& operator=(const BODYMAP&) = delete;

  // Makes room for count bodies when the map has no cells yet.
  void Reserve(size_t count);
  void Set(const void* body, XREFENTRY* entry);
  // The entry of the body, or null.
  XREFENTRY* Get(const void* body) const;
  void Erase(const void* body);
  void Clear();

 private:
  struct CELL {
    const void* body;
    XREFENTRY* entry;
  };
  size_t Home(const void* body) const;
  // The cell of the body, or of the free cell where it would go.
  size_t Probe(const void* body) const;
  void Resize(size_t capacity);

  CELL* cells = nullptr;
  size_t mask = 0;
  int shift = 64;
  size_t used = 0;
};

// The document's sections in list order (newest read first, later additions at the end), with
// an index from object number to its entries in that order and a map from loaded container
// bodies back to their entries.
class XREFSECTIONS {
 public:
  XREFSECTIONS() = default;
  ~XREFSECTIONS() { Free(); }
  XREFSECTIONS(const XREFSECTIONS&) = delete;
  XREFSECTIONS& operator=(const XREFSECTIONS&) = delete;

  XREFSECTION* head = nullptr;
  XREFSECTION* tail = nullptr;
  int64_t totalEntries = 0;

  // Hooks a new section in at the end and indexes its entries.
  XREFSECTION* Append(int32_t first, int32_t count);
  // The first entry in list order with the number whose generation matches (or, asking for
  // generation 0, one in an object stream); null when none. When the first entry of the number
  // is free, the number is deleted and that entry is the answer whatever the generation.
  XREFENTRY* Find(int32_t objectNumber, uint32_t generation) const;
  // Whether any section holds the number.
  bool Holds(int32_t objectNumber) const;
  // Whether no other section holds the entry's number.
  bool IsOnlyEntry(const XREFENTRY* entry) const;

  // Records the entry as holding its current body (arrays, dictionaries, strings). Code that
  // stores a new body into an entry calls it, so FindByBody (and FindReference) finds it.
  void NoteValue(XREFENTRY* entry);
  // The entry whose value has this body, or null.
  XREFENTRY* FindByBody(const void* body);

  // Frees every section.
  void Free();

 private:
  static const void* BodyOf(const PDFOBJ& value);
  void Index(XREFENTRY* entry);

  std::vector<XREFENTRY*> firstByNumber;
  // Further entries of numbers met in more than one section, in list order.
  std::unordered_map<int32_t, std::vector<XREFENTRY*>> moreByNumber;
  BODYMAP entryByBody;
};

// An incremental keyword matcher: finds a keyword in a byte stream without backing up.
struct KEYMATCHER {
  const char* keyword;
  int32_t length;
  int32_t matched = 0;

  explicit KEYMATCHER(const char* text);
  // 1 when the byte completes the keyword (matching restarts at 0), else 0.
  int Feed(int byte);
};

// A value that is a direct array of two or more elements whose first two are direct strings of
// 1 to 24000 bytes.
int IsValidIdArray(const PDFOBJ& value);
