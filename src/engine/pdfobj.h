// The PDF value model: PDFOBJ, a 24-byte tagged value, and the reference-counted bodies it shares
// (PDFARRAY, PDFSTRING, PDFDICT with DICTENTRY slots and an optional STREAMINFO).
//
// Copying a value adds a reference to its body; releasing the last reference frees the body.
// Releasing is iterative, so a value nested arbitrarily deep is freed without deep recursion.
// Operations described as "resolving" replace a reference by its target in place (Deref); never
// resolve a dictionary or array slot, or a slot of the operand stack, in place: resolve a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pdfname.h"

class FILTER;
class PDFDOC;
struct XREFENTRY;
struct PDFARRAY;
struct PDFSTRING;
struct PDFDICT;

enum PdfObjType : uint8_t {
  OBJ_NULL = 0,
  OBJ_BOOL = 1,
  OBJ_INT = 2,
  OBJ_INT2 = 3,  // second integer kind: read as an integer, refused by GetInt; nothing creates it
  OBJ_REAL = 4,
  OBJ_REF = 5,
  OBJ_KEYWORD = 6,
  OBJ_NAME = 7,
  OBJ_ARRAY = 8,
  OBJ_STRING = 9,
  OBJ_DICT = 10,  // dictionary or stream
  OBJ_MARK = 11,
  OBJ_MISSING = 12,  // not-loaded placeholder of a cross-reference entry
};

// The 4096th reference met in one chain is a syntax error.
constexpr int kMaxReferenceChain = 4095;

class PDFOBJ {
 public:
  union Payload {
    uint32_t words[4];
    int64_t integer;  // OBJ_INT, OBJ_INT2, and OBJ_BOOL (0 or 1)
    double real;
    struct {
      int32_t number;
      int32_t generation;
      PDFDOC* doc;
    } ref;
    PDFNAME* atom;  // OBJ_KEYWORD, OBJ_NAME (may be null: a name without an atom)
    PDFARRAY* array;
    PDFSTRING* string;
    PDFDICT* dict;
    uint32_t mark;       // 1 for the "[" mark, 0 for the "<<" mark
    int32_t entryKind;   // OBJ_MISSING
  } u;
  uint8_t type;

  PDFOBJ() : type(OBJ_NULL) { ZeroPayload(); }
  ~PDFOBJ() { Clear(); }
  PDFOBJ(const PDFOBJ& source) : type(OBJ_NULL) { InitCopy(source); }
  PDFOBJ(PDFOBJ&& source) noexcept : u(source.u), type(source.type) {
    source.type = OBJ_NULL;
    source.ZeroPayload();
  }
  PDFOBJ& operator=(const PDFOBJ& source) {
    Assign(source);
    return *this;
  }
  PDFOBJ& operator=(PDFOBJ&& source) noexcept {
    if (this != &source) {
      Payload moved = source.u;
      uint8_t movedType = source.type;
      source.type = OBJ_NULL;
      source.ZeroPayload();
      Clear();
      u = moved;
      type = movedType;
    }
    return *this;
  }

  // Copy of source adding a reference to its body; the old contents are not released.
  void InitCopy(const PDFOBJ& source) {
    if (HasBody(source.type)) source.AddRefBody();
    u = source.u;
    type = source.type;
  }
  // Reference the source first, then release the old value, then copy (self-assignment safe).
  void Assign(const PDFOBJ& source) {
    if (HasBody(source.type)) source.AddRefBody();
    const Payload copied = source.u;
    const uint8_t copiedType = source.type;
    Clear();
    u = copied;
    type = copiedType;
  }
  // Release the body and leave null.
  void Clear() {
    if (HasBody(type)) {
      ReleaseBody();
      return;
    }
    type = OBJ_NULL;
    ZeroPayload();
  }

  // Constructors of each kind. InitName treats the old contents as empty; the others release
  // them first.
  void InitName(PDFNAME* atom);
  void SetName(PDFNAME* atom);
  void InitString(const char* text);                      // bytes up to the NUL
  void InitString(const void* bytes, size_t length);      // any bytes, NUL bytes included
  void InitArray(int count);                              // count null elements
  void InitDict(int count);                               // count + 2 free slots
  void SetBool(bool value) {
    Clear();
    type = OBJ_BOOL;
    u.integer = value ? 1 : 0;
  }
  void SetInt(int64_t value) {
    Clear();
    type = OBJ_INT;
    u.integer = value;
  }
  void SetReal(double value) {
    Clear();
    type = OBJ_REAL;
    u.real = value;
  }
  void SetRef(int32_t number, int32_t generation, PDFDOC* doc) {
    Clear();
    type = OBJ_REF;
    u.ref.number = number;
    u.ref.generation = generation;
    u.ref.doc = doc;
  }
  void SetKeyword(PDFNAME* atom);
  void SetMark(bool arrayMark);
  void SetPlaceholder(int32_t entryKind);

  // Resolving. Integer or real (floor(x + 0.5)) as an int; TYPECHECK for other types (OBJ_INT2
  // included), RANGECHECK when the value does not fit an int or is not finite.
  int GetInt();
  // As GetInt, with the default for a value of another type or out of range.
  int GetIntOr(int fallback);
  // Resolving: OBJ_INT and OBJ_INT2 converted, OBJ_REAL unchanged; TYPECHECK otherwise.
  double GetReal();
  // Resolving a copy: array elements, string length, occupied dictionary slots, 0 for null;
  // TYPECHECK otherwise.
  int Count() const;

  // Copy of the i-th array element or the value of the i-th dictionary slot (null for a free
  // slot); null out of range or for other types.
  PDFOBJ GetAt(int64_t i) const;
  // Assign the i-th array element or dictionary slot value; TYPECHECK, RANGECHECK.
  void SetAt(int64_t i, const PDFOBJ& value);
  // Array with a numeric key: element at GetInt(key) (TYPECHECK for a non-number); dictionary
  // with a name key: the entry; null otherwise.
  PDFOBJ GetItem(const PDFOBJ& key) const;
  // Dictionary (a null receiver becomes one of 3 slots) with a name key, or array with a
  // numeric key (RANGECHECK out of range); TYPECHECK for anything else.
  void Put(const PDFOBJ& key, const PDFOBJ& value);

  // Copy of the entry, null when absent or when this is not a dictionary or a reference to one
  // (the reference is resolved on a copy).
  PDFOBJ DictGet(PDFNAME* atom) const;
  // A null receiver first becomes a dictionary of 3 slots.
  void DictPut(PDFNAME* atom, const PDFOBJ& value);
  void DictRemove(PDFNAME* atom);
  // The body of a dictionary or of a reference to one; TYPECHECK otherwise.
  PDFDICT* DictBody() const;
  // The entry as an int (integers, rounded reals); the default for anything else, absent and
  // out-of-range values included.
  int DictGetInt(PDFNAME* atom, int fallback) const;
  // The resolved entry: an array, or null when absent; TYPECHECK otherwise.
  PDFOBJ DictGetArray(PDFNAME* atom) const;
  // The resolved entry of the required type: UNDEFINED when absent; a real where an integer is
  // required comes back rounded (the dictionary keeps the real); TYPECHECK otherwise.
  PDFOBJ DictGetTyped(PDFNAME* atom, int requiredType) const;

  // A (resolved) dictionary that carries a STREAMINFO.
  bool IsStream() const;
  // Serial of the atom of a name or keyword (a reference resolved on a copy); -1 otherwise.
  int64_t NameSerial() const;
  // True when the resolved copy of value is the name of atom.
  static bool IsName(PDFOBJ value, PDFNAME* atom);
  // Equality without resolution.
  static bool Equals(const PDFOBJ& a, const PDFOBJ& b);

  // Resolve in place; returns the final type. SYNTAXERROR on the 4096th reference of a chain.
  int Deref();
  // The chain walk of Deref with an explicit loader: loadTarget gives the value a reference
  // names, or null for a missing object (the value then becomes null).
  typedef const PDFOBJ* (*TargetLoader)(const PDFOBJ& reference);
  int DerefWith(TargetLoader loadTarget);
  // The type after resolution, computed on a copy.
  int ResolvedType() const;
  // The cross-reference entry of a reference (the document's reader).
  XREFENTRY* LoadReferenced() const;

  // A dictionary without the key takes it from the nearest /Parent ancestor that has it (at most
  // 4096 levels up); pdfdoc_pages.cpp.
  void InheritFromParent(PDFNAME* key);

  // New body for the resolved value: an array gets one more (null) element at the end, a
  // dictionary the same slot layout with its index built; contents shared. Other values: a
  // copy of this value, unresolved.
  PDFOBJ CloneContainer() const;

  // Text of a resolved name: "NullName" for null, "NotAName" for another type, "(nullname)"
  // for a name without an atom.
  const char* NameText() const;

  // Short debug text in one of 8 rotating buffers (up to 8 texts may be in use at once).
  static const char* DebugText(const PDFOBJ* value);
  const char* DebugText() const { return DebugText(this); }

 private:
  // Names, keywords, arrays, strings and dictionaries hold a counted body.
  static bool HasBody(uint8_t kind) { return kind >= OBJ_KEYWORD && kind <= OBJ_DICT; }
  void ZeroPayload() {
    u.words[0] = u.words[1] = u.words[2] = u.words[3] = 0;
  }
  inline void AddRefBody() const;
  // Clear for a value with a body.
  void ReleaseBody();
};

static_assert(sizeof(PDFOBJ) == 24, "PDFOBJ is a 16-byte payload and a type byte");

struct PDFARRAY {
  uint32_t refs = 1;
  PDFOBJ* elements = nullptr;  // in the record's own block, just past it
  int32_t count = 0;

  // One block for the record and its n null elements; given back by Destroy.
  static PDFARRAY* Create(int n);
  static void Destroy(PDFARRAY* array);

 private:
  PDFARRAY() = default;
};

struct PDFSTRING {
  uint32_t refs = 1;
  char* bytes = nullptr;  // own copy with one NUL after the last byte, just past the record
  int32_t length = 0;

  // One block for the record and a copy of the bytes; given back by Destroy.
  static PDFSTRING* Create(const void* source, size_t length);
  static void Destroy(PDFSTRING* string);

  // The bytes as a big-endian integer (only the last 8 bytes count); 0 when empty.
  uint64_t BigEndianValue() const;

 private:
  PDFSTRING() = default;
};

struct DICTENTRY {
  PDFNAME* key = nullptr;  // null marks a free slot; a slot holds one reference to its key
  PDFOBJ value;

  DICTENTRY() = default;
  ~DICTENTRY() {
    ReleaseAtom(key);
    key = nullptr;
  }
  DICTENTRY(const DICTENTRY&) = delete;
  DICTENTRY& operator=(const DICTENTRY&) = delete;
};

static_assert(sizeof(DICTENTRY) == 32, "DICTENTRY is a key pointer and a value");

// The data of a stream. A negative position means the source is an owned in-memory stream
// holding new data, deleted with the record.
struct STREAMINFO {
  FILTER* source = nullptr;
  uint32_t readerWord = 0;
  int64_t position = 0;
  int32_t objectNumber = 0;
  int32_t generation = 0;
  PDFDOC* doc = nullptr;

  // Frees the record, deleting an owned in-memory source (negative position).
  static void Release(STREAMINFO* record);
};

struct PDFDICT {
  uint32_t refs = 1;
  DICTENTRY* slots = nullptr;
  int32_t slotCount = 0;
  uint32_t checkStamp = 0;
  STREAMINFO* stream = nullptr;
  int32_t* index = nullptr;  // slot numbers, -1 for an empty cell
  uint32_t indexMask = 0;    // index size - 1
  int32_t firstFree = 0;     // no free slot lies below this one

  // One block for the record and its first n free slots (a dictionary that grows past them moves
  // its slots to a block of their own); given back by Destroy.
  static PDFDICT* Create(int n);
  static void Destroy(PDFDICT* dict);

  // Set the entry: an existing key gets the value, else the first free slot takes key and
  // value; a full dictionary grows geometrically.
  void Set(PDFNAME* atom, const PDFOBJ& value);
  // Remove the entry (key and value released, slot freed).
  void Remove(PDFNAME* atom);
  // Build the hash index (16 or more slots); fewer slots: no index.
  void BuildIndex();
  // Slot of atom through the index, or -1.
  int IndexFind(PDFNAME* atom) const;
  // Slot of atom, or -1: through the index, building it first for 16 or more slots.
  int Find(PDFNAME* atom);
  // Number of occupied slots.
  int Used() const;

 private:
  PDFDICT() = default;
  DICTENTRY* OwnSlots() { return reinterpret_cast<DICTENTRY*>(this + 1); }
  // Gives back the slot block when it is one of its own (the record's storage stays).
  void FreeSlotBlock();
};

inline void PDFOBJ::AddRefBody() const {
  switch (type) {
    case OBJ_KEYWORD:
    case OBJ_NAME:
      if (u.atom) u.atom->AddRef();
      break;
    case OBJ_ARRAY:
      ++u.array->refs;
      break;
    case OBJ_STRING:
      ++u.string->refs;
      break;
    case OBJ_DICT:
      ++u.dict->refs;
      break;
    default:
      break;
  }
}

// Two values kept and released together (for example saved resources and their owner).
struct PDFOBJPAIR {
  PDFOBJ first;
  PDFOBJ second;

  // Release the second value, then the first.
  void Release() {
    second.Clear();
    first.Clear();
  }
};
