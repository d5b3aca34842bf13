// The two parsers over the lexer: indirect object bodies and trailer-like bodies from the
// document's file, and PDF text held in memory.
#include <cstring>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

// Highest object number a reference may carry.
constexpr int64_t kMaxObjectNumber = 0x7FFFFF;
constexpr int64_t kMaxGeneration = 65535;
// Surplus values of one object body listed in the log; the rest are counted in one line.
constexpr int kMaxListedExtraObjects = 16;

// True when the two values on top were read by this parse (above base) and are integers.
bool TopTwoAreIntegers(int base) {
  return opp - base >= 2 && opstack.ptr[opp - 1].type == OBJ_INT && opstack.ptr[opp - 2].type == OBJ_INT;
}

// The object number and generation of "N G R" or "N G obj" in a trailer-like body: TYPECHECK
// without two integers, RANGECHECK for a number of 0 or less or a generation outside 0..65535,
// LIMITCHECK for a number past kMaxObjectNumber.
void CheckedObjectId(int base, int64_t& number, int64_t& generation) {
  if (!TopTwoAreIntegers(base)) ThrowTypeCheck();
  number = opstack.ptr[opp - 2].u.integer;
  generation = opstack.ptr[opp - 1].u.integer;
  if (number <= 0 || generation < 0 || generation > kMaxGeneration) ThrowRangeCheck();
  if (number > kMaxObjectNumber) ThrowLimitCheck();
}

void ReplaceTopTwo(const PDFOBJ& value) {
  OPSTACK::PopN(2);
  OPSTACK::Push(value);
}

// True when the top value was read by this parse (above base) and is a dictionary.
bool TopIsDict(int base) { return opp > base && opstack.ptr[opp - 1].type == OBJ_DICT; }

// Tokens of ReadRegularToken, whose terminator is the byte after them; the other kinds end on a
// delimiter.
bool TokenIsRegular(int type) {
  return type == OBJ_NULL || type == OBJ_BOOL || type == OBJ_INT || type == OBJ_REAL || type == OBJ_KEYWORD ||
         type == OBJ_NAME;
}

}  // namespace

void PDFDOC::ScanBody() {
  const int base = opp;
  const int baseMarks = opmarks;
  int64_t objectNumber = 0;
  int64_t generation = 0;
  for (;;) {
    currentInput = pdffile;
    if (!NextToken()) return;
    if (currentToken.type != OBJ_KEYWORD) continue;
    const int64_t keyword = currentToken.u.atom->serial;
    OPSTACK::PopN(1);
    switch (keyword) {
      case N_R: {
        int64_t number, gen;
        CheckedObjectId(base, number, gen);
        PDFOBJ reference;
        reference.SetRef(static_cast<int32_t>(number), static_cast<int32_t>(gen), this);
        ReplaceTopTwo(reference);
        break;
      }
      case N_obj:
        CheckedObjectId(base, objectNumber, generation);
        break;
      case N_stream:
        MarkStreamStart(static_cast<int>(objectNumber), static_cast<int>(generation));
        return;
      case N_startxref:
        if (!TopIsDict(base)) ThrowTypeCheck();
        return;
      default:
        if (lenientSyntax && opmarks > baseMarks) {
          // A word that is no keyword inside a damaged trailer's container.
          OPSTACK::Push(PDFOBJ());
          break;
        }
        if (opp > base && !TopIsDict(base)) ThrowTypeCheck();
        return;
    }
  }
}

void PDFDOC::MarkStreamStart(int objectNumber, int generation) {
  if (!TopIsDict(0)) ThrowTypeCheck();
  if (profile.pdfA && terminator != 10) ReportAt(objectNumber, generation, 140);
  FILTER* in = currentInput;
  if (terminator != 10 && terminator != 13 && terminator != -1) {
    for (;;) {
      int c = in->GetByte();
      if (c < 0 || c == 10) break;
      if (c == 13) {
        int next = in->GetByte();
        if (next != 10) LexUngetByte(*in, next);
        break;
      }
    }
  }
  PDFDICT* dict = opstack.ptr[opp - 1].u.dict;
  STREAMINFO* info = new STREAMINFO;
  info->source = in;
  info->position = in->Tell();
  info->objectNumber = objectNumber;
  info->generation = generation;
  info->doc = this;
  if (dict->stream) STREAMINFO::Release(dict->stream);
  dict->stream = info;
}

void PDFDOC::NoteDamagedObject(const char* what) {
  if (damageNoted) return;
  damageNoted = 1;
  if (damagedObject > 0) {
    LogPrintf("INFO: object %d %d: %s\n", damagedObject, damagedGeneration, what);
  } else {
    LogPrintf("INFO: trailer: %s\n", what);
  }
}

void PDFDOC::DropExtraObjects(int count) {
  LogPrintf("Extra objects (%d objects, last token: %s)\n", count, currentToken.DebugText());
  int listed = 0;
  for (int i = count + 1; i >= 1; --i) {
    if (i > opp) continue;
    if (listed == kMaxListedExtraObjects) {
      LogPrintf("  ... %d more\n", i);
      break;
    }
    LogPrintf("  OBJ[%d] = %s\n", i, opstack.ptr[opp - i].DebugText());
    ++listed;
  }
  OPSTACK::PopN(count);
}

void PDFDOC::ParseObjectBody(int objectNumber, int generation) {
  if (modeword & 0x2) LogPrintf("loading %d %d obj\n", objectNumber, generation);
  const int expectedDepth = opp + 1;
  const int baseMarks = opmarks;
  ContainerRepair repair(*this, objectNumber, generation);
  // The byte that ended the previous token when it was a regular one, else -1 (a delimiter).
  int previousEnd = terminator;
  for (;;) {
    currentInput = pdffile;
    if (!NextToken()) {
      // The data ended inside the body: the object is null, and what was read of it is dropped
      // so that the caller finds the value at the depth it expects.
      OPSTACK::PopN(opp - (expectedDepth - 1));
      OPSTACK::Push(PDFOBJ());
      return;
    }
    const int type = currentToken.type;
    if (type != OBJ_KEYWORD) {
      if (type == OBJ_STRING && stringCrypt.method != 0) DecryptStackString(objectNumber, generation);
      previousEnd = TokenIsRegular(type) ? terminator : -1;
      continue;
    }
    const int64_t keyword = currentToken.u.atom->serial;
    OPSTACK::PopN(1);
    bool done = true;
    switch (keyword) {
      case N_R: {
        if (!TopTwoAreIntegers(expectedDepth - 1)) ThrowTypeCheck();
        const int64_t number = opstack.ptr[opp - 2].u.integer;
        const int64_t gen = opstack.ptr[opp - 1].u.integer;
        PDFOBJ value;
        if (number >= 1 && number <= kMaxObjectNumber && gen >= 0 && gen <= kMaxGeneration)
          value.SetRef(static_cast<int32_t>(number), static_cast<int32_t>(gen), this);
        ReplaceTopTwo(value);
        previousEnd = terminator;
        done = false;
        break;
      }
      case N_endobj: {
        const int before = whitespaceRecord != -1 ? (whitespaceRecord & 0xFF) : previousEnd;
        whitespaceRecord = before;
        if (profile.pdfA && before != 10 && before != 13) ReportAt(objectNumber, generation, 137);
        if (profile.pdfA && terminator != 10 && terminator != 13) ReportAt(objectNumber, generation, 135);
        break;
      }
      case N_stream:
        MarkStreamStart(objectNumber, generation);
        break;
      case N_endstream:
        break;
      case N_obj:
        ReportAt(objectNumber, generation, 180);
        break;
      case N_startxref:
        ReportAt(objectNumber, generation, 180);
        break;
      default:
        // A body cut off by the table or trailer after it ("endobj" missing) ends there.
        if (std::strcmp(currentToken.u.atom->text, "xref") == 0 || std::strcmp(currentToken.u.atom->text, "trailer") == 0) {
          ReportAt(objectNumber, generation, 180);
          break;
        }
        // Any other word is a stray token: inside a container it holds a null's place (so a key
        // before it keeps its place too), outside one it is dropped; the object is kept.
        NoteDamagedObject("a stray word dropped");
        if (opmarks > baseMarks) OPSTACK::Push(PDFOBJ());
        previousEnd = terminator;
        done = false;
        break;
    }
    if (done) break;
  }
  // An empty body still leaves one value; an unclosed container leaves its mark, which is no value.
  if (opp < expectedDepth) OPSTACK::Push(PDFOBJ());
  if (opp > expectedDepth) DropExtraObjects(opp - expectedDepth);
  if (opstack.ptr[opp - 1].type == OBJ_MARK) {
    OPSTACK::PopN(1);
    OPSTACK::Push(PDFOBJ());
  }
}

void PDFDOC::ParseText(const char* text) {
  FILTER* saved = currentInput;
  MEMSTREAM stream(reinterpret_cast<uint8_t*>(const_cast<char*>(text)), static_cast<int64_t>(std::strlen(text)));
  struct Restore {
    PDFDOC& doc;
    FILTER* saved;
    MEMSTREAM& stream;
    ~Restore() {
      doc.currentInput = saved;
      stream.Close();
    }
  } restore{*this, saved, stream};
  currentInput = &stream;
  while (NextToken()) {
    if (currentToken.type == OBJ_KEYWORD) ThrowSyntaxError();
  }
}
