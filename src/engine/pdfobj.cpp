// PDFOBJ construction, copying and release.
#include "engine/pdfobj.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/growarray.h"

namespace {

// Largest element and slot counts a body may be asked for: the same bound in bytes as GROWARRAY,
// so a hostile count ends in LIMITCHECK instead of a block the system cannot back.
constexpr int kMaxArrayCount = static_cast<int>(kGrowArrayMaxBytes / sizeof(PDFOBJ));
constexpr int kMaxDictCount = static_cast<int>(kGrowArrayMaxBytes / sizeof(DICTENTRY));

struct DeadBody {
  uint8_t type;  // OBJ_ARRAY or OBJ_DICT
  void* body;
};

// Drops the reference that child holds and leaves it null. A container whose count reaches 0
// is queued instead of freed here, so freeing a nest never recurses.
void DropChild(PDFOBJ& child, std::vector<DeadBody>& pending) {
  uint8_t type = child.type;
  if (type == OBJ_ARRAY || type == OBJ_DICT) {
    uint32_t* refs = type == OBJ_ARRAY ? &child.u.array->refs : &child.u.dict->refs;
    if (--*refs == 0) {
      try {
        pending.push_back({type, type == OBJ_ARRAY ? static_cast<void*>(child.u.array)
                                                   : static_cast<void*>(child.u.dict)});
      } catch (const std::bad_alloc&) {
        // No room for the queue: free this one directly.
        *refs = 1;
        child.Clear();
        return;
      }
    }
    child.type = OBJ_NULL;
    child.u.integer = 0;
    child.u.words[2] = child.u.words[3] = 0;
    return;
  }
  child.Clear();
}

void FreeArrayBody(PDFARRAY* array, std::vector<DeadBody>& pending) {
  for (int32_t i = 0; i < array->count; ++i) DropChild(array->elements[i], pending);
  PDFARRAY::Destroy(array);
}

void FreeDictBody(PDFDICT* dict, std::vector<DeadBody>& pending) {
  for (int32_t i = 0; i < dict->slotCount; ++i) {
    DICTENTRY& slot = dict->slots[i];
    ReleaseAtom(slot.key);
    slot.key = nullptr;
    DropChild(slot.value, pending);
  }
  if (dict->stream) STREAMINFO::Release(dict->stream);
  PDFDICT::Destroy(dict);
}

void FreeContainers(DeadBody first) {
  // One queue per thread, kept between calls; a nested free (through a stream's release) has its own.
  thread_local std::vector<DeadBody> shared;
  thread_local bool sharedBusy = false;
  std::vector<DeadBody> own;
  const bool useShared = !sharedBusy;
  std::vector<DeadBody>& pending = useShared ? shared : own;
  if (useShared) sharedBusy = true;
  struct Release {
    bool active;
    ~Release() {
      if (active) sharedBusy = false;
    }
  } release{useShared};
  pending.clear();
  DeadBody current = first;
  for (;;) {
    if (current.type == OBJ_ARRAY)
      FreeArrayBody(static_cast<PDFARRAY*>(current.body), pending);
    else
      FreeDictBody(static_cast<PDFDICT*>(current.body), pending);
    if (pending.empty()) return;
    current = pending.back();
    pending.pop_back();
  }
}

}  // namespace

PDFARRAY* PDFARRAY::Create(int n) {
  static_assert(sizeof(PDFARRAY) % alignof(PDFOBJ) == 0, "elements follow the record aligned");
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  void* block = ::operator new(sizeof(PDFARRAY) + count * sizeof(PDFOBJ));
  auto* array = new (block) PDFARRAY;
  array->elements = reinterpret_cast<PDFOBJ*>(array + 1);
  for (size_t i = 0; i < count; ++i) new (array->elements + i) PDFOBJ;
  array->count = static_cast<int32_t>(count);
  return array;
}

void PDFARRAY::Destroy(PDFARRAY* array) {
  for (int32_t i = 0; i < array->count; ++i) array->elements[i].~PDFOBJ();
  array->~PDFARRAY();
  ::operator delete(array);
}

PDFSTRING* PDFSTRING::Create(const void* source, size_t length) {
  void* block = ::operator new(sizeof(PDFSTRING) + length + 1);
  auto* string = new (block) PDFSTRING;
  string->bytes = reinterpret_cast<char*>(string + 1);
  if (length) std::memcpy(string->bytes, source, length);
  string->bytes[length] = 0;
  string->length = static_cast<int32_t>(length);
  return string;
}

void PDFSTRING::Destroy(PDFSTRING* string) {
  string->~PDFSTRING();
  ::operator delete(string);
}

uint64_t PDFSTRING::BigEndianValue() const {
  uint64_t value = 0;
  for (int32_t i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void PDFOBJ::ReleaseBody() {
  uint8_t oldType = type;
  Payload old = u;
  type = OBJ_NULL;
  ZeroPayload();
  switch (oldType) {
    case OBJ_KEYWORD:
    case OBJ_NAME:
      ReleaseAtom(old.atom);
      break;
    case OBJ_STRING:
      if (--old.string->refs == 0) PDFSTRING::Destroy(old.string);
      break;
    case OBJ_ARRAY:
      if (--old.array->refs == 0) FreeContainers({OBJ_ARRAY, old.array});
      break;
    case OBJ_DICT:
      if (--old.dict->refs == 0) FreeContainers({OBJ_DICT, old.dict});
      break;
    default:
      break;
  }
}

void PDFOBJ::InitName(PDFNAME* atom) {
  type = OBJ_NAME;
  ZeroPayload();
  u.atom = atom;
  if (atom) atom->AddRef();
}

void PDFOBJ::SetName(PDFNAME* atom) {
  if (atom) atom->AddRef();
  Clear();
  type = OBJ_NAME;
  u.atom = atom;
}

void PDFOBJ::SetKeyword(PDFNAME* atom) {
  if (atom) atom->AddRef();
  Clear();
  type = OBJ_KEYWORD;
  u.atom = atom;
}

void PDFOBJ::InitString(const char* text) { InitString(text, text ? std::strlen(text) : 0); }

void PDFOBJ::InitString(const void* bytes, size_t length) {
  if (length > static_cast<size_t>(INT32_MAX) - 1) ThrowLimitCheck();
  PDFSTRING* body = PDFSTRING::Create(bytes, length);
  Clear();
  type = OBJ_STRING;
  u.string = body;
}

void PDFOBJ::InitArray(int count) {
  if (count < 0) ThrowRangeCheck();
  if (count > kMaxArrayCount) ThrowLimitCheck();
  auto* body = PDFARRAY::Create(count);
  Clear();
  type = OBJ_ARRAY;
  u.array = body;
}

void PDFOBJ::InitDict(int count) {
  if (count < 0) ThrowRangeCheck();
  if (count > kMaxDictCount - 2) ThrowLimitCheck();
  auto* body = PDFDICT::Create(count + 2);
  Clear();
  type = OBJ_DICT;
  u.dict = body;
}

void PDFOBJ::SetMark(bool arrayMark) {
  Clear();
  type = OBJ_MARK;
  u.mark = arrayMark ? 1 : 0;
}

void PDFOBJ::SetPlaceholder(int32_t entryKind) {
  Clear();
  type = OBJ_MISSING;
  u.entryKind = entryKind;
}
