#include "engine/opstack.h"

#include <utility>

#include "engine/api_return_codes.h"
#include "engine/process_state.h"

namespace {

// Stores value (moved) on top and checks the depth afterwards.
void PushMoved(PDFOBJ&& value) {
  if (value.type == OBJ_MARK) {
    if (opmarks >= kMaxNesting) ThrowLimitCheck();
    ++opmarks;
  }
  bool isMark = value.type == OBJ_MARK;
  try {
    opstack.At(opp) = std::move(value);
  } catch (...) {
    if (isMark) --opmarks;
    throw;
  }
  ++opp;
  if (opp >= kOpStackLimit) ThrowStackOverflow();
}

// Index of the topmost mark, or -1.
int TopmostMark() {
  for (int i = opp - 1; i >= 0; --i)
    if (opstack.ptr[i].type == OBJ_MARK) return i;
  return -1;
}

void ForgetMark() {
  if (opmarks > 0) --opmarks;
}

}  // namespace

void OPSTACK::Push(const PDFOBJ& value) {
  // A value that is no mark, with room on the stack: copied straight into its slot.
  if (value.type != OBJ_MARK && static_cast<uint32_t>(opp) < opstack.maxidx) {
    opstack.ptr[opp] = value;
    ++opp;
    if (opp >= kOpStackLimit) ThrowStackOverflow();
    return;
  }
  PushMoved(PDFOBJ(value));
}

void OPSTACK::PushName(PDFNAME* atom) {
  PDFOBJ value;
  value.InitName(atom);
  PushMoved(std::move(value));
}

void OPSTACK::PushInt(int32_t value) {
  PDFOBJ number;
  number.SetInt(value);
  PushMoved(std::move(number));
}

void OPSTACK::PushReal(double value) {
  PDFOBJ number;
  number.SetReal(value);
  PushMoved(std::move(number));
}

void OPSTACK::PushDictMark() {
  PDFOBJ mark;
  mark.SetMark(false);
  PushMoved(std::move(mark));
}

void OPSTACK::PushArrayMark() {
  PDFOBJ mark;
  mark.SetMark(true);
  PushMoved(std::move(mark));
}

void OPSTACK::PopInto(PDFOBJ& value) {
  if (opp <= 0) return;
  PDFOBJ& top = opstack.ptr[--opp];
  if (top.type == OBJ_MARK) ForgetMark();
  value = std::move(top);
}

void OPSTACK::PopN(int n) {
  while (n-- > 0 && opp > 0) {
    PDFOBJ& top = opstack.ptr[--opp];
    if (top.type == OBJ_MARK) ForgetMark();
    top.Clear();
  }
}

int OPSTACK::PopInt() {
  if (ResolvedTypeAt(1) != OBJ_INT) ThrowTypeCheck();
  int value = opstack.ptr[opp - 1].GetInt();
  PopN(1);
  return value;
}

int OPSTACK::ResolvedTypeAt(int n) {
  if (n < 1 || n > opp) ThrowStackUnderflow();
  const int slot = opp - n;
  if (opstack.ptr[slot].type != OBJ_REF) return opstack.ptr[slot].type;
  PDFOBJ copy(opstack.ptr[slot]);
  int type = copy.Deref();
  // Loading may have grown the stack: index it again.
  opstack.ptr[slot] = std::move(copy);
  return type;
}

void OPSTACK::MakeArray() {
  int mark = TopmostMark();
  if (mark < 0) return;
  int count = opp - 1 - mark;
  if (count > kMaxArrayValues) ThrowLimitCheck();
  PDFOBJ array;
  array.InitArray(count);
  for (int i = 0; i < count; ++i) array.u.array->elements[i] = std::move(opstack.ptr[mark + 1 + i]);
  opp = mark + 1;
  opstack.ptr[mark] = std::move(array);
  ForgetMark();
}

bool OPSTACK::InDictionary() {
  const int mark = TopmostMark();
  return mark >= 0 && opstack.ptr[mark].u.mark == 0;
}

bool OPSTACK::KeepNamedPairs() {
  const int mark = TopmostMark();
  if (mark < 0) return false;
  bool changed = false;
  int kept = mark + 1;
  auto keep = [&kept](int from) {
    if (from != kept) opstack.ptr[kept] = std::move(opstack.ptr[from]);
    ++kept;
  };
  for (int i = mark + 1; i < opp;) {
    if (opstack.ptr[i].type != OBJ_NAME || !opstack.ptr[i].u.atom) {
      opstack.ptr[i++].Clear();
      changed = true;
      continue;
    }
    keep(i++);
    if (i < opp) keep(i++);
  }
  const int top = opp;
  opp = kept;
  for (int i = kept; i < top; ++i) opstack.ptr[i].Clear();
  if ((opp - 1 - mark) & 1) {
    Push(PDFOBJ());
    changed = true;
  }
  return changed;
}

void OPSTACK::MakeDict(int extra) {
  int mark = TopmostMark();
  if (mark < 0) return;
  int count = opp - 1 - mark;
  if (count & 1) ThrowRangeCheck();
  if (count > kMaxDictValues) ThrowLimitCheck();
  const int first = mark + 1;
  for (int i = first; i < opp; i += 2) {
    const PDFOBJ& key = opstack.ptr[i];
    if (key.type != OBJ_NAME || !key.u.atom) ThrowTypeCheck();
  }
  if (extra < 0) extra = 0;
  int pairs = count / 2;
  PDFOBJ dict;
  dict.type = OBJ_DICT;
  dict.u.dict = PDFDICT::Create(pairs + extra);
  PDFDICT* body = dict.u.dict;
  const uint64_t stamp = ++g_names.stampCounter;
  for (int k = 0; k < pairs; ++k) {
    PDFOBJ& value = opstack.ptr[first + 2 * k + 1];
    if (value.type == OBJ_NULL) continue;
    PDFNAME* key = opstack.ptr[first + 2 * k].u.atom;
    if (key->stamp == stamp) {
      DICTENTRY& earlier = body->slots[key->stampSlot];
      ReleaseAtom(earlier.key);
      earlier.key = nullptr;
      earlier.value.Clear();
    }
    key->AddRef();
    body->slots[k].key = key;
    body->slots[k].value = std::move(value);
    key->stamp = stamp;
    key->stampSlot = k;
  }
  body->firstFree = body->slotCount;
  for (int32_t i = 0; i < body->slotCount; ++i) {
    if (!body->slots[i].key) {
      body->firstFree = i;
      break;
    }
  }
  body->BuildIndex();
  PopN(count);
  opstack.ptr[mark] = std::move(dict);
  ForgetMark();
}

void OPSTACK::PushElements(const PDFOBJ& value) {
  PDFOBJ resolved(value);
  switch (resolved.Deref()) {
    case OBJ_ARRAY: {
      const PDFARRAY* array = resolved.u.array;
      for (int32_t i = 0; i < array->count; ++i) Push(array->elements[i]);
      break;
    }
    case OBJ_NULL:
    case OBJ_MISSING:
      break;
    default:
      Push(value);
      break;
  }
}

void OPSTACK::Clear() {
  opstack.Free();
  opp = 0;
  opmarks = 0;
}
