// PDFDOC's lexer: one token at a time from the current input onto the operand stack.
#include <cstring>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

// Appends decoded string bytes to the document's token text buffer.
struct TokenTextSink {
  PDFDOC& doc;
  void push_back(char byte) { doc.TokenAppend(static_cast<uint8_t>(byte)); }
};

// Units counted in the whitespace record; a longer run keeps this count instead of overflowing.
constexpr int kMaxWhitespaceUnits = 0x7FFFFF;

}  // namespace

void PDFDOC::SkipWhitespace() {
  FILTER* in = currentInput;
  int lastUnit = -1;
  int units = -1;
  // Blanks and line ends straight from the buffer while GetByte would take them inline; the
  // loop below goes on from there (comments, the buffer's last byte, the byte after the run).
  if (!in->pending && !in->writeMode && in->put - in->get >= 2) {
    const uint8_t* p = in->get;
    const uint8_t* const last = in->put - 1;
    for (; p < last; ++p) {
      const int c = *p;
      if (c == 10) {
        if (lastUnit != 13 && units < kMaxWhitespaceUnits) ++units;
      } else if (c == 0 || c == 9 || c == 12 || c == 13 || c == 32) {
        if (units < kMaxWhitespaceUnits) ++units;
      } else {
        break;
      }
      lastUnit = c;
    }
    in->get = const_cast<uint8_t*>(p);
    if (p < last && *p != '%') {
      whitespaceRecord = lastUnit < 0 ? -1 : (lastUnit | (units << 8));
      return;
    }
  }
  for (;;) {
    int c = in->GetByte();
    if (c < 0) break;
    if (c == 10) {
      if (lastUnit != 13 && units < kMaxWhitespaceUnits) ++units;
      lastUnit = 10;
    } else if (c == 0 || c == 9 || c == 12 || c == 13 || c == 32) {
      if (units < kMaxWhitespaceUnits) ++units;
      lastUnit = c;
    } else if (c == '%') {
      if (units < kMaxWhitespaceUnits) ++units;
      lastUnit = '%';
      for (;;) {
        c = in->GetByte();
        if (c < 0 || c == 10) break;
        if (c == 13) {
          int next = in->GetByte();
          if (next != 10) LexUngetByte(*in, next);
          break;
        }
      }
    } else {
      LexUngetByte(*in, c);
      break;
    }
  }
  whitespaceRecord = lastUnit < 0 ? -1 : (lastUnit | (units << 8));
}

int PDFDOC::ParseNumber(const char* text, size_t length) {
  NumberText number = ScanNumberText(text, length);
  switch (number.kind) {
    case NumberText::kNotANumber:
      return 0;
    case NumberText::kInteger:
      currentToken.SetInt(number.integer);
      if (profile.pdfA && OutsidePdfAIntegers(number.integer)) Report(4, 163);
      return 1;
    case NumberText::kReal:
      currentToken.SetReal(number.real);
      if (number.longInteger) {
        if (profile.pdfA) Report(4, 163);
        return 1;
      }
      if (OutsidePdfAReals(number.real, profile.pdfA23 != 0)) Report(4, 245);
      return 1;
  }
  return 0;
}

bool PDFDOC::SetPlainNumber(const char* text, size_t length) {
  const NumberText number = ScanPlainNumber(text, length);
  if (number.kind == NumberText::kInteger) {
    currentToken.SetInt(number.integer);
    if (profile.pdfA && OutsidePdfAIntegers(number.integer)) Report(4, 163);
    return true;
  }
  if (number.kind == NumberText::kReal) {
    currentToken.SetReal(number.real);
    if (OutsidePdfAReals(number.real, profile.pdfA23 != 0)) Report(4, 245);
    return true;
  }
  return false;
}

// The token read straight from the buffer when it and its terminator lie there whole, with no
// "#" escape: its bytes stay in the buffer at text, and the terminator and the get pointer are
// exactly as ScanRegularToken leaves them. False (nothing read) otherwise.
static bool ScanBufferedToken(FILTER& in, const char*& text, RegularTokenText& result) {
  if (in.pending || in.writeMode || in.put - in.get < 2) return false;
  const uint8_t* begin = in.get;
  // GetByte takes a byte inline while two or more are buffered.
  const uint8_t* const last = in.put - 1;
  for (const uint8_t* p = begin; p < last; ++p) {
    const int c = *p;
    const LexByteClass cls = LexClassOf(c);
    if (cls == kLexRegular) {
      if (c == '#') return false;
      continue;
    }
    const uint8_t* after = p;  // a delimiter is pushed back
    int ended = c;
    if (cls == kLexWhitespace) {
      after = p + 1;
      if (c == 13) {
        if (p + 1 >= last) return false;
        if (p[1] == 10) {
          ended = 10;
          after = p + 2;
        }
      }
    }
    text = reinterpret_cast<const char*>(begin);
    in.get = const_cast<uint8_t*>(after);
    result.length = static_cast<int>(p - begin);
    result.terminator = ended;
    result.cut = result.length > kNameTokenMax;
    return true;
  }
  return false;
}

// The name limit is for names: a long number (a real with many fraction digits) is not one.
static bool IsNumberText(const char* text, size_t length) {
  return ScanNumberText(text, length).kind != NumberText::kNotANumber;
}

// Only these first bytes can start a number; a NUL ends the text, which then reads as zero.
static bool MayStartNumber(char first) {
  return (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.' || first == '\0';
}

void PDFDOC::ReadRegularToken() {
  const char* bytes = nullptr;
  RegularTokenText text;
  // The buffered bytes are used in place: they hold no NUL and no escape, so they are the
  // token's text as the slow path collects it.
  if (ScanBufferedToken(*currentInput, bytes, text)) {
    terminator = text.terminator;
    const size_t length = static_cast<size_t>(text.length);
    const bool mayBeNumber = currentToken.type == OBJ_KEYWORD && MayStartNumber(length ? bytes[0] : '\0');
    // A plain number is short ASCII, so neither the length nor the UTF-8 finding applies to it.
    if (mayBeNumber && SetPlainNumber(bytes, length)) return;
    if (text.cut && profile.pdfA && !(mayBeNumber && IsNumberText(bytes, length))) Report(4, 164);
    if (profile.pdfA23 && !IsValidUtf8Bytes(bytes, length)) Report(4, 236);
    if (mayBeNumber && ParseNumber(bytes, length)) return;
    PDFNAME* atom = PDFNAME::InternBytes(bytes, length);
    atom->AddRef();
    currentToken.u.atom = atom;
    return;
  }
  text = ScanRegularToken(*currentInput, nameBuffer);
  terminator = text.terminator;
  const bool mayBeNumber = currentToken.type == OBJ_KEYWORD && MayStartNumber(nameBuffer.c_str()[0]);
  if (text.cut && profile.pdfA && !(mayBeNumber && IsNumberText(nameBuffer.c_str(), std::strlen(nameBuffer.c_str()))))
    Report(4, 164);
  if (profile.pdfA23 && !IsValidUtf8(nameBuffer.c_str())) Report(4, 236);
  if (mayBeNumber) {
    if (SetPlainNumber(nameBuffer.data(), nameBuffer.size())) return;
    // Up to a NUL byte (from "#00"), as the name is interned.
    if (ParseNumber(nameBuffer.c_str(), std::strlen(nameBuffer.c_str()))) return;
  }
  PDFNAME* atom = PDFNAME::Intern(nameBuffer.c_str());
  atom->AddRef();
  currentToken.u.atom = atom;
}

void PDFDOC::MakeStringToken() {
  PDFOBJ value;
  value.InitString(tokenText.ptr, static_cast<size_t>(tokenLength));
  currentToken = value;
  OPSTACK::Push(value);
  if (profile.pdfA23 && tokenLength > kMaxPdfA23StringBytes) Report(4, 244);
}

void PDFDOC::ReadLiteralString() {
  tokenLength = 0;
  TokenTextSink sink{*this};
  DecodeLiteralString(*currentInput, sink);
  MakeStringToken();
}

void PDFDOC::ReadHexString() {
  tokenLength = 0;
  TokenTextSink sink{*this};
  int stoppedAt = kHexStringClosed;
  const bool odd = DecodeHexString(*currentInput, sink, true, &stoppedAt);
  if (profile.pdfA && stoppedAt >= 0) {
    // A byte that is neither a digit nor white space ends the string there (or, outside lenient
    // syntax, the read): what the file meant by the string is not known, so no save repairs it.
    Report(4, 147);
  } else if (profile.pdfA && odd) {
    // A value of an object is written anew with every digit; a content stream keeps its bytes.
    Report(repairContainers ? 1 : 4, 147);
  }
  if (stoppedAt != kHexStringClosed && !lenientSyntax) ThrowSyntaxError();
  MakeStringToken();
}

// A "]" or ">>" with no open container is dropped with a log line, and lexing goes on: a stray
// closer never ends a content stream.
static void LogUnmatchedClose(const char* closer) { LogPrintf("Unmatched %s ignored\n", closer); }

int PDFDOC::NextToken() {
  currentToken.Clear();
  for (;;) {
    SkipWhitespace();
    FILTER* in = currentInput;
    int c = in->GetByte();
    switch (c) {
      case -1:
        return 0;
      case '(':
        ReadLiteralString();
        return 1;
      case '<': {
        int next = in->GetByte();
        if (next == '<') {
          OPSTACK::PushDictMark();
          currentToken = opstack.ptr[opp - 1];
          return 1;
        }
        LexUngetByte(*in, next);
        ReadHexString();
        return 1;
      }
      case '>': {
        int next = in->GetByte();
        if (next != '>') {
          LexUngetByte(*in, next);
          if (lenientSyntax) continue;
          ThrowSyntaxError();
        }
        if (opmarks == 0) {
          LogUnmatchedClose(">>");
          continue;
        }
        const int before = opp;
        if (lenientSyntax) {
          OPSTACK::KeepNamedPairs();
        } else if (repairContainers && OPSTACK::KeepNamedPairs()) {
          NoteDamagedObject("a dictionary's stray values dropped");
        }
        OPSTACK::MakeDict(2);
        currentToken = opstack.ptr[opp - 1];
        if (profile.pdfA1 && currentToken.type == OBJ_DICT && (before - opp) / 2 > kMaxPdfA1DictPairs)
          Report(4, 162);
        return 1;
      }
      case '[':
        OPSTACK::PushArrayMark();
        currentToken = opstack.ptr[opp - 1];
        return 1;
      case ']':
        if (opmarks == 0) {
          LogUnmatchedClose("]");
          continue;
        }
        if ((lenientSyntax || repairContainers) && OPSTACK::InDictionary()) {
          // A "]" inside a dictionary closes nothing of it.
          NoteDamagedObject("a stray ] in a dictionary dropped");
          continue;
        }
        OPSTACK::MakeArray();
        currentToken = opstack.ptr[opp - 1];
        if (profile.pdfA1 && currentToken.type == OBJ_ARRAY && currentToken.u.array->count > kMaxPdfA1ArrayElements)
          Report(4, 161);
        return 1;
      case ')':
      case '{':
      case '}':
        if (!lenientSyntax) ThrowSyntaxError();
        currentToken.Clear();
        OPSTACK::Push(currentToken);
        return 1;
      case '/':
        currentToken.type = OBJ_NAME;
        ReadRegularToken();
        OPSTACK::Push(currentToken);
        return 1;
      default:
        LexUngetByte(*in, c);
        currentToken.type = OBJ_KEYWORD;
        ReadRegularToken();
        if (currentToken.type == OBJ_KEYWORD) {
          const int64_t serial = currentToken.u.atom->serial;
          if (serial == N_true || serial == N_false) {
            currentToken.SetBool(serial == N_true);
          } else if (serial == N_null) {
            currentToken.Clear();
          }
        }
        OPSTACK::Push(currentToken);
        return 1;
    }
  }
}
