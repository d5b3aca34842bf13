// The PDF lexer's text rules: byte classes, numbers, UTF-8 names, name escapes and the two string
// forms. The scanners are templates over any input with `int GetByte()` (-1 at the end) and
// `void UngetByte(int)`, so the document's FILTER runs them with its inlined fast paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/api_return_codes.h"
#include "engine/filter.h"

// Byte classes of PDF syntax. VT (11) and every byte from 127 up are regular.
enum LexByteClass : uint8_t { kLexRegular = 0, kLexWhitespace = 1, kLexDelimiter = 2 };

struct LexTables {
  uint8_t byteClass[256];
  int8_t hexValue[256];  // 0..15 for a hex digit of either case, -1 otherwise
};

constexpr LexTables MakeLexTables() {
  LexTables tables{};
  for (int c = 0; c < 256; ++c) {
    tables.byteClass[c] = kLexRegular;
    tables.hexValue[c] = -1;
  }
  for (int c : {0, 9, 10, 12, 13, 32}) tables.byteClass[c] = kLexWhitespace;
  for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
    tables.byteClass[static_cast<uint8_t>(c)] = kLexDelimiter;
  for (int c = '0'; c <= '9'; ++c) tables.hexValue[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) tables.hexValue[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) tables.hexValue[c] = static_cast<int8_t>(c - 'A' + 10);
  return tables;
}

inline constexpr LexTables kLexTables = MakeLexTables();

// Class of a byte 0..255; the end of data (-1) is not asked.
inline LexByteClass LexClassOf(int byte) { return static_cast<LexByteClass>(kLexTables.byteClass[byte & 0xFF]); }
inline int LexHexValue(int byte) { return byte < 0 ? -1 : kLexTables.hexValue[byte & 0xFF]; }

// Pushes back the byte just read. A FILTER steps its get pointer back inline when it can, as
// FILTER::UngetByte would; other inputs use their own UngetByte.
inline void LexUngetByte(FILTER& in, int byte) {
  if (byte >= 0 && !in.writeMode && !in.pending && in.get > in.start) {
    --in.get;
  } else {
    in.UngetByte(byte);
  }
}
template <class Input>
inline void LexUngetByte(Input& in, int byte) {
  in.UngetByte(byte);
}

// One UTF-8 sequence at the cursor, by RFC 3629 (no overlong form, no surrogate, nothing above
// U+10FFFF): its code point with the cursor moved past it, or -1 with the cursor unmoved for a
// malformed or cut-short sequence and at the end.
int32_t DecodeUtf8(const uint8_t*& cursor, const uint8_t* end);
// 1 when the NUL-terminated text is well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 for null, empty or ill-formed text.
int IsValidUtf8(const char* text);
// The same for length bytes (NUL bytes are bytes like any other); 0 when empty.
int IsValidUtf8Bytes(const char* text, size_t length);

// A regular token read as a number.
struct NumberText {
  enum Kind { kNotANumber, kInteger, kReal };
  Kind kind = kNotANumber;
  int64_t integer = 0;
  double real = 0.0;
  // Written as an integer but with more than 18 significant digits: held as the real of its
  // digits, never as a different integer.
  bool longInteger = false;
};

// Reads the text (length bytes, no NUL needed) by the number rules of the lexer: an optional "+"
// or a run of "-", digits with at most one ".", then anything; "12abc" is 12, "-", "+" and "."
// alone are zero; "--5" is not a number but "--5.5" is -5.5.
NumberText ScanNumberText(const char* text, size_t length);
// The plain forms most content is made of, read in one pass: digits with an optional sign, with
// at most one "." and at most 18 bytes after the sign, a real's digits below 10 to the 15th. The
// same value as ScanNumberText for these; kNotANumber for any other text.
NumberText ScanPlainNumber(const char* text, size_t length);

// Longest name the PDF/A profiles allow; longer tokens are read whole and give their finding.
constexpr int kNameTokenMax = 127;
// The number limits of the PDF/A profiles: integers of 32 bits (finding 163), and reals within
// the single-precision range (finding 245; its upper bound under PDF/A-2 and 3 only).
inline bool OutsidePdfAIntegers(int64_t value) { return value < INT32_MIN || value > INT32_MAX; }
inline bool OutsidePdfAReals(double real, bool pdfA23) {
  const double magnitude = real < 0 ? -real : real;
  return (pdfA23 && magnitude > 3.403e38) || (magnitude != 0 && magnitude < 1.175e-38);
}
// Implementation limits of the PDF/A profiles on arrays, dictionaries (PDF/A-1) and strings
// (PDF/A-2 and 3), checked where values are parsed and where the object walk meets them.
constexpr int kMaxPdfA1ArrayElements = 8191;
constexpr int kMaxPdfA1DictPairs = 4095;
constexpr int kMaxPdfA23StringBytes = 32767;

struct RegularTokenText {
  int length = 0;        // bytes kept in the buffer
  int terminator = -1;   // whitespace consumed (10 for CR LF), delimiter pushed back, -1 at the end
  bool cut = false;      // more than kNameTokenMax bytes were collected
};

// Reads one regular token, decoding "#xx" escapes, handing each collected byte to keep(index,
// byte). The result's length is the number of bytes collected.
template <class Input, class Keep>
RegularTokenText ScanRegularTokenBytes(Input& in, Keep&& keep) {
  RegularTokenText result;
  int collected = 0;
  int c = in.GetByte();
  for (;;) {
    if (c < 0) {
      result.terminator = -1;
      break;
    }
    LexByteClass cls = LexClassOf(c);
    if (cls == kLexWhitespace) {
      if (c == 13) {
        int next = in.GetByte();
        if (next == 10) {
          c = 10;
        } else {
          LexUngetByte(in, next);
        }
      }
      result.terminator = c;
      break;
    }
    if (cls == kLexDelimiter) {
      LexUngetByte(in, c);
      result.terminator = c;
      break;
    }
    int next = -2;  // -2: nothing read ahead
    if (c == '#') {
      int first = in.GetByte();
      int high = LexHexValue(first);
      if (high < 0) {
        next = first;  // "#" stays, the byte is read again
      } else {
        int second = in.GetByte();
        int low = LexHexValue(second);
        if (low < 0) {
          c = high << 4;
          next = second;
        } else {
          c = (high << 4) | low;
        }
      }
    }
    keep(collected, static_cast<char>(c));
    ++collected;
    c = next == -2 ? in.GetByte() : next;
  }
  result.cut = collected > kNameTokenMax;
  result.length = collected;
  return result;
}

// Reads one regular token into buffer (NUL-terminated), keeping its first N - 1 bytes.
template <class Input, size_t N>
RegularTokenText ScanRegularToken(Input& in, char (&buffer)[N]) {
  static_assert(N > 1, "room for a byte and the NUL");
  RegularTokenText result = ScanRegularTokenBytes(in, [&buffer](int index, char c) {
    if (index < static_cast<int>(N) - 1) buffer[index] = c;
  });
  if (result.length > static_cast<int>(N) - 1) result.length = static_cast<int>(N) - 1;
  buffer[result.length] = '\0';
  return result;
}

// Reads one regular token whole into text.
template <class Input>
RegularTokenText ScanRegularToken(Input& in, std::string& text) {
  text.clear();
  return ScanRegularTokenBytes(in, [&text](int, char c) { text.push_back(c); });
}

// Decodes a literal string after its "(" up to the balancing ")" into out (any sink with
// push_back(char)). Line ends become LF; backslash escapes as in PDF. The end of data inside the
// string throws SYNTAXERROR.
template <class Input, class Sink>
void DecodeLiteralString(Input& in, Sink& out) {
  int depth = 0;
  for (;;) {
    int c = in.GetByte();
    switch (c) {
      case -1:
        ThrowSyntaxError();
      case '(':
        ++depth;
        break;
      case ')':
        if (--depth < 0) return;
        break;
      case 13: {
        int next = in.GetByte();
        if (next != 10) LexUngetByte(in, next);
        c = 10;
        break;
      }
      case '\\': {
        c = in.GetByte();
        switch (c) {
          case -1:
            ThrowSyntaxError();
          case 'n': c = 10; break;
          case 'r': c = 13; break;
          case 't': c = 9; break;
          case 'b': c = 8; break;
          case 'f': c = 12; break;
          case 13: {
            int next = in.GetByte();
            if (next != 10) LexUngetByte(in, next);
            continue;
          }
          case 10:
            continue;
          default:
            if (c >= '0' && c <= '7') {
              int value = c - '0';
              for (int digits = 1; digits < 3; ++digits) {
                int next = in.GetByte();
                if (next < '0' || next > '7') {
                  LexUngetByte(in, next);
                  break;
                }
                value = value * 8 + (next - '0');
              }
              c = value & 0xFF;
            }
            break;
        }
        break;
      }
      default:
        break;
    }
    out.push_back(static_cast<char>(c));
  }
}

// What ended a hex string other than its ">": the byte it stopped before, or -1 at the end of data.
constexpr int kHexStringClosed = -2;

// Decodes a hex string after its "<" up to ">" into out. Whitespace between digits is skipped;
// any other byte, or the end of data, throws SYNTAXERROR; with stopAtBadByte the string ends
// before such a byte instead, and stoppedAt (when given) gets that byte (-1 for the end of data;
// kHexStringClosed after ">"). Returns true when the digit count was odd (the last digit was
// padded with 0).
template <class Input, class Sink>
bool DecodeHexString(Input& in, Sink& out, bool stopAtBadByte = false, int* stoppedAt = nullptr) {
  if (stoppedAt) *stoppedAt = kHexStringClosed;
  int high = -1;
  for (;;) {
    int c = in.GetByte();
    int digit = LexHexValue(c);
    if (digit >= 0) {
      if (high < 0) {
        high = digit;
      } else {
        out.push_back(static_cast<char>((high << 4) | digit));
        high = -1;
      }
      continue;
    }
    if (c == '>') break;
    if (c < 0 || LexClassOf(c) != kLexWhitespace) {
      if (!stopAtBadByte) ThrowSyntaxError();
      if (stoppedAt) *stoppedAt = c;
      LexUngetByte(in, c);
      break;
    }
  }
  if (high < 0) return false;
  out.push_back(static_cast<char>(high << 4));
  return true;
}
