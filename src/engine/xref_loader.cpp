// Lazy loading of indirect objects: object headers, object streams and the ring of recently
// loaded objects (the section index they load through is xref_sections.cpp).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/xref.h"

namespace {

// Decoded object stream data is read in steps of this many bytes, up to the limit (LIMITCHECK).
constexpr int64_t kObjectStreamReadStep = 1 << 16;
constexpr size_t kMaxObjectStreamBytes = size_t{1} << 28;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The value as "%d" writes it, NUL-terminated (text holds at least 12 bytes).
void FormatDecimal(char* text, int32_t value) {
  char digits[12];
  int count = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *text++ = '-';
  while (count > 0) *text++ = digits[--count];
  *text = '\0';
}

bool IsWhitespaceByte(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Restores the finding position's object when a load ends, however it ends.
struct ReportObjectScope {
  REPORTPOS& pos;
  int savedNumber;
  int savedGeneration;
  ReportObjectScope(REPORTPOS& p, int number, int generation)
      : pos(p), savedNumber(p.objectNumber), savedGeneration(p.generation) {
    pos.objectNumber = number;
    pos.generation = generation;
  }
  ~ReportObjectScope() {
    pos.objectNumber = savedNumber;
    pos.generation = savedGeneration;
  }
};

// Skips "0" bytes that lead a number; returns false at the end of data.
void SkipLeadingZeros(FILTER* in) {
  for (;;) {
    int c = in->GetByte();
    if (c != '0') {
      LexUngetByte(*in, c);
      return;
    }
    int next = in->GetByte();
    LexUngetByte(*in, next);
    if (!IsDigit(next)) {
      LexUngetByte(*in, c);
      return;
    }
  }
}

// Reads the decimal text exactly; false on the first byte that differs.
bool MatchText(FILTER* in, const char* text) {
  for (; *text; ++text) {
    if (in->GetByte() != static_cast<uint8_t>(*text)) return false;
  }
  return true;
}

// Whitespace bytes (no comments) at the input: how many were consumed.
int SkipBlanks(FILTER* in) {
  int n = 0;
  for (;;) {
    int c = in->GetByte();
    if (c < 0) return n;
    if (!IsWhitespaceByte(c)) {
      LexUngetByte(*in, c);
      return n;
    }
    ++n;
  }
}

const PDFOBJ* LoadedTarget(const PDFOBJ& reference) {
  XREFENTRY* entry = reference.LoadReferenced();
  if (!entry || entry->value.type == OBJ_MISSING) return nullptr;
  return &entry->value;
}

}  // namespace

// ---- loading

XREFENTRY* PDFOBJ::LoadReferenced() const {
  if (type != OBJ_REF || !u.ref.doc) return nullptr;
  return u.ref.doc->LoadEntry(u.ref.number, u.ref.generation);
}

int PDFOBJ::Deref() { return DerefWith(LoadedTarget); }

int PDFDOC::SeekObjectHeader(int64_t position, int32_t objectNumber, int32_t generation) {
  char numberText[16];
  char generationText[16];
  FormatDecimal(numberText, objectNumber);
  FormatDecimal(generationText, generation);
  FILTER* in = pdffile;
  currentInput = in;
  int byteBefore = -1;
  bool matched = false;
  if (position >= 0 && position < in->Length()) {
    if (position > 0) {
      in->Seek(position - 1);
      int c = in->GetByte();
      if (IsWhitespaceByte(c) || c == '%') {
        LexUngetByte(*in, c);
        SkipWhitespace();
        byteBefore = whitespaceRecord < 0 ? -1 : (whitespaceRecord & 0xFF);
      } else {
        byteBefore = c;
      }
    } else {
      in->Seek(0);
    }
    SkipLeadingZeros(in);
    matched = MatchText(in, numberText);
    if (matched) {
      const int blanks = SkipBlanks(in);
      matched = blanks > 0;
      if (blanks > 1 && profile.pdfA) ReportAt(objectNumber, generation, 145);
    }
    if (matched) {
      SkipLeadingZeros(in);
      matched = MatchText(in, generationText);
    }
    if (matched) {
      int blanks = SkipBlanks(in);
      if (blanks == 0 && generation == 0) {
        // "N 00obj": extra zeros stand for the blank.
        int c = in->GetByte();
        while (c == '0') {
          ++blanks;
          c = in->GetByte();
        }
        LexUngetByte(*in, c);
      }
      matched = blanks > 0;
      if (blanks > 1 && profile.pdfA) ReportAt(objectNumber, generation, 144);
    }
    if (matched) matched = MatchText(in, "obj");
  }
  if (!matched) {
    if (profile.pdfA) ReportAt(0, 0, 180);
    ++searchCounter;
    char header[48];
    std::snprintf(header, sizeof header, "%s %s obj", numberText, generationText);
    if (!SearchObjectHeader(position, header)) {
      LogPrintf("'%s' not found\n", header);
      return 0;
    }
    byteBefore = 10;
  }
  if (profile.pdfA) {
    if (byteBefore != 13 && byteBefore != 10) ReportAt(objectNumber, generation, 139);
    int c = in->GetByte();
    if (c == 13) {
      c = in->GetByte();
      if (c != 10) LexUngetByte(*in, c);
    } else if (c != 10) {
      LexUngetByte(*in, c);
      ReportAt(objectNumber, generation, 136);
    }
  }
  currentInput = in;
  return 1;
}

XREFENTRY* PDFDOC::LoadEntry(int32_t objectNumber, int32_t generation) {
  if (objectNumber <= 0 || objectNumber >= kMaxSectionObjects * 2 || generation < 0) return nullptr;
  XREFENTRY* entry = FindXrefEntry(objectNumber, generation);
  // A number not yet handed out by NewObjectNumber is unknown: the entry added for it keeps the
  // number from being handed out later.
  const bool unassigned = entry && newObjectSection && entry->generation == kFreeGeneration &&
                          entry >= newObjectSection->entries &&
                          entry < newObjectSection->entries + newObjectSection->count;
  if (!entry || unassigned) {
    XREFSECTION* section = AppendSection(objectNumber, 1);
    entry = &section->entries[0];
    entry->SetKind(XREF_IN_FILE);
    entry->position = pdffile ? pdffile->Length() : 0;
    entry->generation = static_cast<uint32_t>(generation);
  }
  if (entry->IsLoaded()) return entry;
  switch (entry->Kind()) {
    case XREF_HANDED_BACK:
      return entry;
    case XREF_IN_FILE:
    case XREF_IN_FILE_STREAM: {
      if (!pdffile || !SeekObjectHeader(entry->position, objectNumber, static_cast<int32_t>(entry->generation))) {
        entry->value.Clear();
        break;
      }
      entry->SetKind(XREF_LOADING);
      ReportObjectScope scope(reportPos, objectNumber, static_cast<int>(entry->generation));
      // The strings of a cross-reference stream's dictionary are stored in the clear.
      struct StringCryptOff {
        CRYPTSTATE& state;
        int32_t saved;
        ~StringCryptOff() { state.method = saved; }
      } cryptOff{stringCrypt, stringCrypt.method};
      if (xrefStreamPositions.count(entry->position)) stringCrypt.method = 0;
      const int depth = opp;
      try {
        ParseObjectBody(objectNumber, static_cast<int>(entry->generation));
      } catch (...) {
        // The object stays null; the code goes on to the caller.
        entry->value.Clear();
        OPSTACK::PopN(opp - depth);
        throw;
      }
      if (opp > depth) {
        OPSTACK::PopInto(entry->value);
      } else {
        entry->value.Clear();
      }
      OPSTACK::PopN(opp - depth);
      break;
    }
    case XREF_IN_OBJSTM:
      LoadObjectStream(static_cast<int32_t>(-entry->position));
      if (!entry->IsLoaded() && entry->Kind() == XREF_IN_OBJSTM && !(searchCounter & kRepairScanDone)) {
        // Not in the stream the cross-reference data names: the repair scan may find it in the file.
        RebuildXref();
        searchCounter = kRepairScanDone;
        if (!entry->IsLoaded() && entry->Kind() == XREF_IN_FILE) return LoadEntry(objectNumber, generation);
      }
      break;
    case XREF_LOADING:
      ThrowUndefinedResult();
    default:
      // A free or newly numbered entry: the reference resolves to null, the entry is kept.
      return entry;
  }
  if (entry->value.type == OBJ_MISSING || entry->value.type == OBJ_MARK) entry->value.Clear();
  if (entry->value.type == OBJ_ARRAY || entry->value.type == OBJ_DICT) {
    objectRing[ringIndex].entry = entry;
    objectRing[ringIndex].number = objectNumber;
    ringIndex = (ringIndex + 1) & 0xFF;
  }
  sections.NoteValue(entry);
  return entry;
}

// ---- object streams

namespace {

// The two integers under "R" or "obj" in an object stream, checked.
void CheckObjectId(int base) {
  if (opp - base < 2 || opstack.ptr[opp - 1].type != OBJ_INT || opstack.ptr[opp - 2].type != OBJ_INT)
    ThrowTypeCheck();
  const int64_t number = opstack.ptr[opp - 2].u.integer;
  const int64_t generation = opstack.ptr[opp - 1].u.integer;
  if (number <= 0 || generation < 0 || generation > 65535) ThrowRangeCheck();
  if (number >= kMaxSectionObjects) ThrowLimitCheck();
}

}  // namespace

void PDFDOC::LoadObjectStream(int32_t objectNumber) {
  if (objectStreamsStarted.count(objectNumber)) return;
  XREFENTRY* streamEntry = FindXrefEntry(objectNumber, 0);
  if (!streamEntry) return;
  if (!streamEntry->IsLoaded() && streamEntry->Kind() == XREF_IN_OBJSTM) {
    // An object stream inside an object stream is refused: its members stay null.
    LogPrintf("Object stream %d lies in an object stream\n", objectNumber);
    return;
  }
  objectStreamsStarted.insert(objectNumber);
  PDFOBJ stream;
  stream.SetRef(objectNumber, 0, this);
  stream.Deref();
  if (stream.type != OBJ_DICT || !stream.u.dict->stream || IsNotName(stream.DictGet(Atom(N_Type)), Atom(N_ObjStm))) {
    // A damaged cross-reference stream: its members are looked for in the file instead.
    LogPrintf("INFO: object %d 0 is no object stream; the objects placed in it are looked for in the file\n",
              objectNumber);
    return;
  }
  PDFOBJ count = stream.DictGet(Atom(N_N));
  if (count.Deref() != OBJ_INT || count.u.integer < 0) ThrowTypeCheck();
  const int64_t members = count.u.integer;

  ReportObjectScope scope(reportPos, objectNumber, 0);
  std::vector<uint8_t> bytes;
  {
    FILTER* data = OpenStream(1, stream);
    struct CloseData {
      FILTER* data;
      ~CloseData() { CloseAndDeleteFilter(&data); }
    } closeData{data};
    for (;;) {
      const size_t have = bytes.size();
      if (have >= kMaxObjectStreamBytes) ThrowLimitCheck();
      bytes.resize(have + kObjectStreamReadStep);
      const int64_t got = data->Read(bytes.data() + have, kObjectStreamReadStep);
      bytes.resize(have + static_cast<size_t>(std::max<int64_t>(got, 0)));
      if (got < kObjectStreamReadStep) break;
    }
  }
  const int64_t size = static_cast<int64_t>(bytes.size());
  // The header holds two integers per member; a member cannot take less than two bytes of it.
  if (members > size / 2 + 1) ThrowRangeCheck();

  const int base = opp;
  FILTER* savedInput = currentInput;
  struct Cleanup {
    PDFDOC* doc;
    FILTER* savedInput;
    int base;
    ~Cleanup() {
      OPSTACK::PopN(opp - base);
      doc->currentInput = savedInput;
    }
  } cleanup{this, savedInput, base};

  // The header: object number and offset of every member.
  std::vector<std::pair<int64_t, int64_t>> header;  // (offset, number)
  int64_t headerEnd = 0;
  {
    MEMSTREAM text(bytes.data(), size);
    currentInput = &text;
    for (int64_t i = 0; i < 2 * members; ++i) {
      currentInput = &text;
      // A header of fewer pairs than /N says.
      if (!NextToken() || currentToken.type != OBJ_INT) ThrowRangeCheck();
    }
    headerEnd = text.Tell();
    for (int64_t i = 0; i < members; ++i)
      header.emplace_back(opstack.ptr[base + 2 * i + 1].u.integer, opstack.ptr[base + 2 * i].u.integer);
    OPSTACK::PopN(opp - base);
    text.Close();
  }
  PDFOBJ firstValue = stream.DictGet(Atom(N_First));
  firstValue.Deref();
  const int64_t first = firstValue.type == OBJ_INT && firstValue.u.integer >= headerEnd &&
                                firstValue.u.integer <= size
                            ? firstValue.u.integer
                            : headerEnd;

  // Each member is the first complete value from its offset on: an offset a few bytes early
  // still finds its member, which may run past the next member's offset.
  for (const auto& item : header) {
    const int64_t number = item.second;
    if (number <= 0 || number >= kMaxSectionObjects || item.first < 0 || item.first > size - first) continue;
    XREFENTRY* member = FindXrefEntry(static_cast<int32_t>(number), 0);
    if (!member || member->position != -int64_t{objectNumber} || member->IsLoaded() ||
        member->Kind() != XREF_IN_OBJSTM)
      continue;
    const int64_t start = first + item.first;
    const int depth = opp;
    try {
      member->value = ParseObjectStreamMember(bytes.data() + start, size - start);
    } catch (ZARVOL_RETURN_CODE) {
      // One member that does not parse is null; the others are still read.
      OPSTACK::PopN(opp - depth);
      member->value.Clear();
    }
    sections.NoteValue(member);
  }
}

PDFOBJ PDFDOC::ParseObjectStreamMember(uint8_t* text, int64_t length) {
  const int base = opp;
  // Damage is named by the object stream's number: the member's is not known here.
  ContainerRepair repair(*this, reportPos.objectNumber, reportPos.generation);
  MEMSTREAM slice(text, length);
  struct Close {
    MEMSTREAM& slice;
    ~Close() { slice.Close(); }
  } close{slice};
  const int marks = opmarks;
  // The first value is complete once no container is open and two more values follow it (so it
  // cannot be the object number of "N G R").
  auto firstValueDone = [&] { return opmarks == marks && opp - base >= 3; };
  for (;;) {
    currentInput = &slice;
    if (!NextToken()) break;
    if (currentToken.type != OBJ_KEYWORD) {
      if (firstValueDone()) break;
      continue;
    }
    const int64_t keyword = currentToken.u.atom->serial;
    OPSTACK::PopN(1);
    // A keyword after a complete value belongs to what follows the member.
    if (keyword != N_R && keyword != N_obj && opmarks == marks && opp > base) break;
    if (keyword == N_R) {
      // A reference outside the object numbers (qpdf writes "0 0 R" for a lost one) is null.
      if (opp - base < 2 || opstack.ptr[opp - 1].type != OBJ_INT || opstack.ptr[opp - 2].type != OBJ_INT)
        ThrowTypeCheck();
      const int64_t number = opstack.ptr[opp - 2].u.integer;
      const int64_t generation = opstack.ptr[opp - 1].u.integer;
      PDFOBJ reference;
      if (number > 0 && number < kMaxSectionObjects && generation >= 0 && generation <= 65535)
        reference.SetRef(static_cast<int32_t>(number), static_cast<int32_t>(generation), this);
      OPSTACK::PopN(2);
      OPSTACK::Push(reference);
    } else if (keyword == N_obj) {
      // "N G obj" before a member is dropped.
      CheckObjectId(base);
      OPSTACK::PopN(2);
    } else if (keyword != N_endobj) {
      // A stray word inside the member's containers holds a null's place, as in an object body.
      if (opmarks == marks) ThrowSyntaxError();
      NoteDamagedObject("a stray word dropped");
      OPSTACK::Push(PDFOBJ());
    }
  }
  PDFOBJ value;
  if (opp > base && opstack.ptr[base].type != OBJ_MARK) value = opstack.ptr[base];
  OPSTACK::PopN(opp - base);
  return value;
}

// ---- questions about loaded objects

PDFOBJ PDFDOC::FindReference(const PDFOBJ& value) {
  if (value.type == OBJ_REF || value.type == OBJ_NULL) return value;
  PDFOBJ result;
  const void* body = value.type == OBJ_ARRAY ? static_cast<const void*>(value.u.array)
                     : value.type == OBJ_DICT ? static_cast<const void*>(value.u.dict)
                     : value.type == OBJ_STRING ? static_cast<const void*>(value.u.string)
                                                : nullptr;
  if (body) {
    if (XREFENTRY* entry = sections.FindByBody(body)) {
      result.SetRef(entry->objectNumber, static_cast<int32_t>(entry->generation), this);
      return result;
    }
    // Containers match only their very same body.
    if (value.type != OBJ_STRING) return result;
  }
  for (int back = 1; back <= 256; ++back) {
    const OBJECTRINGSLOT& slot = objectRing[(ringIndex - back) & 0xFF];
    if (!slot.entry) break;
    if (PDFOBJ::Equals(slot.entry->value, value)) {
      result.SetRef(slot.number, static_cast<int32_t>(slot.entry->generation), this);
      return result;
    }
  }
  for (XREFSECTION* section = sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      const XREFENTRY& entry = section->entries[i];
      if (entry.IsLoaded() && PDFOBJ::Equals(entry.value, value)) {
        result.SetRef(entry.objectNumber, static_cast<int32_t>(entry.generation), this);
        return result;
      }
    }
  }
  return result;
}

void PDFDOC::ClearWriterState() {
  for (XREFSECTION* section = sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      XREFENTRY& entry = section->entries[i];
      entry.passStamp = entry.ownerKey = entry.markKey = entry.sequence = entry.outputIndex = 0;
    }
  }
}
