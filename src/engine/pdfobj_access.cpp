// PDFOBJ reading and writing: numbers, counts, elements, dictionary entries, comparison.
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/pdfobj.h"
#include "engine/process_state.h"

namespace {

bool RoundToInt(double x, int* out) {
  if (!std::isfinite(x)) return false;
  double rounded = std::floor(x + 0.5);
  if (rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX)) return false;
  *out = static_cast<int>(rounded);
  return true;
}

bool FitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// The dictionary body of a dictionary or of a reference to one, or null.
PDFDICT* ResolvedDict(const PDFOBJ& value) {
  if (value.type == OBJ_DICT) return value.u.dict;
  if (value.type != OBJ_REF) return nullptr;
  PDFOBJ copy(value);
  return copy.Deref() == OBJ_DICT ? copy.u.dict : nullptr;
}

}  // namespace

int PDFOBJ::GetInt() {
  switch (Deref()) {
    case OBJ_INT:
      if (!FitsInt(u.integer)) ThrowRangeCheck();
      return static_cast<int>(u.integer);
    case OBJ_REAL: {
      int value;
      if (!RoundToInt(u.real, &value)) ThrowRangeCheck();
      return value;
    }
    default:
      ThrowTypeCheck();
  }
}

int PDFOBJ::GetIntOr(int fallback) {
  switch (Deref()) {
    case OBJ_INT:
      return FitsInt(u.integer) ? static_cast<int>(u.integer) : fallback;
    case OBJ_REAL: {
      int value;
      return RoundToInt(u.real, &value) ? value : fallback;
    }
    default:
      return fallback;
  }
}

double PDFOBJ::GetReal() {
  switch (Deref()) {
    case OBJ_INT:
    case OBJ_INT2:
      return static_cast<double>(u.integer);
    case OBJ_REAL:
      return u.real;
    default:
      ThrowTypeCheck();
  }
}

int PDFOBJ::Count() const {
  PDFOBJ copy(*this);
  switch (copy.Deref()) {
    case OBJ_NULL:
      return 0;
    case OBJ_ARRAY:
      return copy.u.array->count;
    case OBJ_STRING:
      return copy.u.string->length;
    case OBJ_DICT:
      return copy.u.dict->Used();
    default:
      ThrowTypeCheck();
  }
}

PDFOBJ PDFOBJ::GetAt(int64_t i) const {
  if (type == OBJ_ARRAY) {
    if (i >= 0 && i < u.array->count) return u.array->elements[i];
  } else if (type == OBJ_DICT) {
    if (i >= 0 && i < u.dict->slotCount && u.dict->slots[i].key) return u.dict->slots[i].value;
  }
  return PDFOBJ();
}

void PDFOBJ::SetAt(int64_t i, const PDFOBJ& value) {
  if (type == OBJ_ARRAY) {
    if (i < 0 || i >= u.array->count) ThrowRangeCheck();
    if (!Equals(u.array->elements[i], value)) ++g_valueEdits;
    u.array->elements[i] = value;
  } else if (type == OBJ_DICT) {
    if (i < 0 || i >= u.dict->slotCount) ThrowRangeCheck();
    if (!Equals(u.dict->slots[i].value, value)) ++g_valueEdits;
    u.dict->slots[i].value = value;
  } else {
    ThrowTypeCheck();
  }
}

PDFOBJ PDFOBJ::GetItem(const PDFOBJ& key) const {
  if (type == OBJ_ARRAY) {
    PDFOBJ number(key);
    int i = number.GetInt();
    return GetAt(i);
  }
  if (type == OBJ_DICT && key.type == OBJ_NAME) return DictGet(key.u.atom);
  return PDFOBJ();
}

void PDFOBJ::Put(const PDFOBJ& key, const PDFOBJ& value) {
  if ((type == OBJ_DICT || type == OBJ_NULL) && key.type == OBJ_NAME && key.u.atom) {
    if (type == OBJ_NULL) InitDict(1);
    u.dict->Set(key.u.atom, value);
    return;
  }
  if (type == OBJ_ARRAY && (key.type == OBJ_INT || key.type == OBJ_REAL)) {
    PDFOBJ number(key);
    SetAt(number.GetInt(), value);
    return;
  }
  ThrowTypeCheck();
}

PDFOBJ PDFOBJ::DictGet(PDFNAME* atom) const {
  PDFOBJ holder;
  PDFDICT* dict;
  if (type == OBJ_DICT) {
    dict = u.dict;
  } else if (type == OBJ_REF) {
    holder = *this;
    if (holder.Deref() != OBJ_DICT) return PDFOBJ();
    dict = holder.u.dict;
  } else {
    return PDFOBJ();
  }
  int slot = dict->Find(atom);
  if (slot < 0) return PDFOBJ();
  return dict->slots[slot].value;
}

void PDFOBJ::DictPut(PDFNAME* atom, const PDFOBJ& value) {
  if (type == OBJ_NULL) InitDict(1);
  DictBody()->Set(atom, value);
}

void PDFOBJ::DictRemove(PDFNAME* atom) {
  if (PDFDICT* dict = ResolvedDict(*this)) dict->Remove(atom);
}

PDFDICT* PDFOBJ::DictBody() const {
  PDFDICT* dict = ResolvedDict(*this);
  if (!dict) ThrowTypeCheck();
  return dict;
}

int PDFOBJ::DictGetInt(PDFNAME* atom, int fallback) const {
  PDFOBJ entry = DictGet(atom);
  switch (entry.type) {
    case OBJ_INT:
    case OBJ_INT2:
      return FitsInt(entry.u.integer) ? static_cast<int>(entry.u.integer) : fallback;
    case OBJ_REAL: {
      int value;
      return RoundToInt(entry.u.real, &value) ? value : fallback;
    }
    default:
      return fallback;
  }
}

PDFOBJ PDFOBJ::DictGetArray(PDFNAME* atom) const {
  PDFOBJ entry = DictGet(atom);
  int resolved = entry.Deref();
  if (resolved != OBJ_NULL && resolved != OBJ_ARRAY) ThrowTypeCheck();
  return entry;
}

PDFOBJ PDFOBJ::DictGetTyped(PDFNAME* atom, int requiredType) const {
  PDFOBJ entry = DictGet(atom);
  int resolved = entry.Deref();
  if (resolved == OBJ_NULL) ThrowUndefined();
  if (resolved == requiredType) return entry;
  if (requiredType == OBJ_INT && resolved == OBJ_REAL) {
    double x = entry.u.real;
    // 2^63 bounds the values an int64 holds after rounding.
    if (!std::isfinite(x) || std::floor(x + 0.5) < -9223372036854775808.0 ||
        std::floor(x + 0.5) >= 9223372036854775808.0)
      ThrowRangeCheck();
    entry.SetInt(static_cast<int64_t>(std::floor(x + 0.5)));
    return entry;
  }
  ThrowTypeCheck();
}

bool PDFOBJ::IsStream() const {
  PDFDICT* dict = ResolvedDict(*this);
  return dict && dict->stream;
}

int64_t PDFOBJ::NameSerial() const {
  if (type == OBJ_NAME || type == OBJ_KEYWORD) return u.atom ? u.atom->serial : -1;
  if (type != OBJ_REF) return -1;
  PDFOBJ copy(*this);
  int resolved = copy.Deref();
  if ((resolved == OBJ_NAME || resolved == OBJ_KEYWORD) && copy.u.atom) return copy.u.atom->serial;
  return -1;
}

bool PDFOBJ::IsName(PDFOBJ value, PDFNAME* atom) {
  return value.Deref() == OBJ_NAME && value.u.atom == atom;
}

bool PDFOBJ::Equals(const PDFOBJ& a, const PDFOBJ& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case OBJ_NULL:
    case OBJ_MARK:
    case OBJ_MISSING:
      return true;
    case OBJ_BOOL:
    case OBJ_INT:
    case OBJ_INT2:
      return a.u.integer == b.u.integer;
    case OBJ_REAL:
      return a.u.real == b.u.real;
    case OBJ_REF:
      return a.u.ref.number == b.u.ref.number && a.u.ref.generation == b.u.ref.generation &&
             a.u.ref.doc == b.u.ref.doc;
    case OBJ_STRING:
      return a.u.string->length == b.u.string->length &&
             std::memcmp(a.u.string->bytes, b.u.string->bytes, a.u.string->length) == 0;
    case OBJ_KEYWORD:
    case OBJ_NAME:
      return a.u.atom == b.u.atom;
    case OBJ_ARRAY:
      return a.u.array == b.u.array;
    case OBJ_DICT:
      return a.u.dict == b.u.dict;
    default:
      return std::memcmp(a.u.words, b.u.words, sizeof a.u.words) == 0;
  }
}

int PDFOBJ::ResolvedType() const {
  if (type != OBJ_REF) return type;
  PDFOBJ copy(*this);
  return copy.Deref();
}

PDFOBJ PDFOBJ::CloneContainer() const {
  PDFOBJ source(*this);
  PDFOBJ clone;
  switch (source.Deref()) {
    case OBJ_ARRAY: {
      const PDFARRAY* from = source.u.array;
      clone.InitArray(from->count + 1);
      for (int32_t i = 0; i < from->count; ++i) clone.u.array->elements[i] = from->elements[i];
      return clone;
    }
    case OBJ_DICT: {
      const PDFDICT* from = source.u.dict;
      clone.type = OBJ_DICT;
      clone.u.dict = PDFDICT::Create(from->slotCount);
      PDFDICT* to = clone.u.dict;
      to->firstFree = from->slotCount;
      for (int32_t i = 0; i < from->slotCount; ++i) {
        PDFNAME* key = from->slots[i].key;
        if (!key) {
          if (i < to->firstFree) to->firstFree = i;
          continue;
        }
        key->AddRef();
        to->slots[i].key = key;
        to->slots[i].value = from->slots[i].value;
      }
      to->BuildIndex();
      return clone;
    }
    default:
      return *this;
  }
}

const char* PDFOBJ::NameText() const {
  PDFOBJ copy(*this);
  switch (copy.Deref()) {
    case OBJ_NULL:
      return "NullName";
    case OBJ_NAME:
      return copy.u.atom ? copy.u.atom->text : "(nullname)";
    default:
      return "NotAName";
  }
}
