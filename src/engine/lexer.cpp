// PDFDOC's lexer: one token at a time from the current input onto the operand stack.
#include <cmath>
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

int PDFDOC::ParseNumber() {
  NumberText number = ScanNumberText(nameBuffer.c_str(), std::strlen(nameBuffer.c_str()));
  switch (number.kind) {
    case NumberText::kNotANumber:
      return 0;
    case NumberText::kInteger:
      currentToken.SetInt(number.integer);
      if (profile.pdfA && (number.integer < INT32_MIN || number.integer > INT32_MAX)) Report(4, 163);
      return 1;
    case NumberText::kReal:
      currentToken.SetReal(number.real);
      if (number.longInteger) {
        if (profile.pdfA) Report(4, 163);
        return 1;
      }
      {
        double magnitude = std::fabs(number.real);
        if ((profile.pdfA23 && magnitude > 3.403e38) || (magnitude != 0 && magnitude < 1.175e-38))
          Report(4, 245);
      }
      return 1;
  }
  return 0;
}

void PDFDOC::ReadRegularToken() {
  RegularTokenText text = ScanRegularToken(*currentInput, nameBuffer);
  terminator = text.terminator;
  if (text.cut && profile.pdfA) Report(4, 164);
  if (profile.pdfA23 && !IsValidUtf8(nameBuffer.c_str())) Report(4, 236);
  if (currentToken.type == OBJ_KEYWORD && ParseNumber()) return;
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
  bool odd = DecodeHexString(*currentInput, sink, lenientSyntax != 0);
  if (odd && profile.pdfA) Report(1, 147);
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
        if (lenientSyntax) OPSTACK::KeepNamedPairs();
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
