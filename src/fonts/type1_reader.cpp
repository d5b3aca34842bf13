// T1PARSER: tokeniser, eexec and charstring decryption, Encoding and FontMatrix capture,
// CharStrings and Subrs storage, the width-only charstring run and the FONTREC widths.
#include "fonts/type1_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/api_log.h"
#include "engine/pdfname.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "engine/stringpool.h"
#include "fonts/font_bytes.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"

namespace {

// Bits tested in modeword by Load: one logs the font's Encoding value, the other logs each code's
// glyph name and unscaled width.
constexpr uint32_t kTraceType1Encoding = 0x80;
constexpr uint32_t kTraceType1Widths = 0x400;
// Start keys of the two cipher layers. Both layers use the same step in NextKey and differ only in
// the start key.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;
constexpr uint16_t kCryptC1 = 52845;
constexpr uint16_t kCryptC2 = 22719;

// The position in this table is the keyword number NextToken returns, so the order must match the
// kT1 constants. ReadEncodingEntries also relies on the order: numbers below kT1dup, def among
// them, end the Encoding.
const char* const kKeywords[kT1Other] = {
    "BlueValues", "CharStrings",   "Encoding", "FamilyName", "FontInfo",   "FontMatrix",
    "FontName",   "FontType",      "FullName", "ItalicAngle", "Notice",    "StandardEncoding",
    "Subrs",      "UnderlinePosition", "UnderlineThickness", "UniqueID", "Weight", "isFixedPitch",
    "def",        "dup",           "version",  "eexec",      "closefile",  "RD",
    "-|",         "ND",            "|-",       "NP",         "|",          "lenIV"};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns -1 for any other character, which callers use as the end or absence of hexadecimal data.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// wx × scale + 0.5 truncated toward zero, clamped to the int range.
int32_t ScaledWidth(double scale, double width) {
  // With a 0.001 matrix the scale is 1 and a width of 500 gives 500.5, stored as 500. The 0.5
  // rounds positive widths to the nearest integer.
  double value = scale * width + 0.5;
  // Only NaN differs from itself. It becomes -1, which Load skips as a negative width; converting
  // NaN to an integer would be undefined.
  if (!(value == value)) return -1;
  if (value > 2147483647.0) return 2147483647;
  if (value < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(value);
}

// A name token without its "/".
std::string NameOf(const std::string& token) {
  return !token.empty() && token[0] == '/' ? token.substr(1) : token;
}

// The next key depends on the encrypted byte, not on the plain one, so bytes must be decrypted in
// order and none may be skipped. Key 55665 with encrypted byte 0 gives 2941639644, whose low 16
// bits are 56284.
uint16_t NextKey(uint16_t key, int cipher) {
  // In 32 unsigned bits: the product passes INT_MAX, and only its low 16 bits count.
  return static_cast<uint16_t>((uint32_t(cipher) + key) * uint32_t(kCryptC1) + uint32_t(kCryptC2));
}

}  // namespace

void T1PARSER::SetProgram(FILTER* source) {
  // Data beyond the size limit raises an error instead of being parsed as a shortened program.
  bool cut = false;
  std::vector<uint8_t> bytes = ReadFilterBytes(source, kMaxDecodedFontBytes, &cut);
  if (cut) ThrowLimitCheck();
  SetProgramBytes(std::move(bytes));
}

void T1PARSER::SetProgramBytes(std::vector<uint8_t> bytes) {
  program = std::move(bytes);
  // The step count restarts only here, so one budget covers all the charstrings run for a program,
  // not each charstring separately.
  readPos = 0;
  charstringSteps = 0;
  // Some writers embed the .pfb file itself: its segments (0x80, type 1 ASCII or 2 binary,
  // 32-bit little-endian length) are joined, up to the end segment (type 3) or the data's end.
  if (program.size() < 6 || program[0] != 0x80 || program[1] != 1) return;
  std::vector<uint8_t> joined;
  size_t at = 0;
  while (at + 6 <= program.size() && program[at] == 0x80 && (program[at + 1] == 1 || program[at + 1] == 2)) {
    size_t length = Little32(&program[at + 2]);
    at += 6;
    // A segment length that reaches past the data is cut to what is left, so a truncated file
    // still yields its available bytes.
    length = std::min(length, program.size() - at);
    joined.insert(joined.end(), program.begin() + static_cast<std::ptrdiff_t>(at),
                  program.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  // Only the joined segment contents remain; every later position, readPos included, counts in
  // this headerless data.
  program.swap(joined);
}

// Delivers the next byte before decryption, or -1 at the end. In hexadecimal eexec data it joins
// two digits and skips white space between them, so "4 F" gives 0x4F; a single digit left at the
// end is dropped.
int T1PARSER::RawByte() {
  if (!hexEexec || !decrypting) return readPos < static_cast<int64_t>(program.size()) ? program[readPos++] : -1;
  int high = -1;
  while (readPos < static_cast<int64_t>(program.size())) {
    int c = program[readPos++];
    if (IsSpace(c)) continue;
    int v = HexValue(c);
    if (v < 0) return -1;  // the hexadecimal part ends at the first other character
    if (high < 0) {
      high = v;
    } else {
      return high << 4 | v;
    }
  }
  return -1;
}

int T1PARSER::ReadByte() {
  // The pushed-back byte is already plain text, so it is returned without decryption and without
  // moving the key a second time.
  if (pushedBack >= 0) {
    int c = pushedBack;
    pushedBack = -1;
    return c;
  }
  int c = RawByte();
  if (c < 0 || !decrypting) return c;
  // The high byte of the key masks the data byte. The key then moves on with c, the encrypted
  // byte, so both lines must use the same c.
  int plain = (c ^ (eexecKey >> 8)) & 0xFF;
  eexecKey = NextKey(eexecKey, c);
  return plain;
}

// Leaves the token text in token and returns its keyword number, kT1Other for anything else, or -1
// at the end of the data. Strings, hexadecimal strings and whole procedures each come back as one
// token.
int T1PARSER::NextToken() {
  token.clear();
  int c;
  for (;;) {
    c = ReadByte();
    if (c < 0) return -1;
    if (IsSpace(c)) continue;
    if (c == '%') {
      do c = ReadByte();
      while (c >= 0 && c != '\n' && c != '\r');
      continue;
    }
    break;
  }
  if (c == '(') {
    // The stored text starts with "(", so callers can tell a string from a name or number; the
    // closing parenthesis is not stored.
    ReadString();
    return kT1Other;
  }
  if (c == ')' || c == '>' || c == '[' || c == ']') {
    token.assign(1, static_cast<char>(c));
    return kT1Other;
  }
  if (c == '<') {
    do c = ReadByte();
    while (c >= 0 && c != '>');
    token = "<>";
    return kT1Other;
  }
  if (c == '{') {
    token.assign(1, '{');
    // Braces are counted so that a nested procedure is swallowed whole and keywords inside it do
    // not trigger anything. Text beyond kT1MaxTokenText is read but not kept; a procedure that
    // never closes is an error.
    int nesting = 1;
    while (nesting > 0) {
      c = ReadByte();
      if (c < 0) ThrowInvalidFont();
      if (c == '{') ++nesting;
      if (c == '}') --nesting;
      if (static_cast<int>(token.size()) < kT1MaxTokenText) token.push_back(static_cast<char>(c));
    }
    return kT1Other;
  }
  token.assign(1, static_cast<char>(c));
  for (;;) {
    c = ReadByte();
    // The single white-space byte that ends a token is consumed. ReadBinaryEntry depends on this:
    // after "RD " the next byte read is the first byte of the charstring.
    if (c < 0 || IsSpace(c)) break;
    // These characters begin or end another token, so the byte is given back for the next call.
    if (c == '%' || c == '(' || c == '/' || c == '[' || c == '{' || c == '}') {
      pushedBack = c;
      break;
    }
    if (static_cast<int>(token.size()) < kT1MaxTokenText) token.push_back(static_cast<char>(c));
  }
  const char* text = token.c_str();
  // One leading slash is ignored for the comparison, so "/RD" and "RD" give the same number.
  // Callers that must separate a definition from a use look at token[0].
  if (*text == '/') ++text;
  for (int k = 0; k < kT1Other; ++k) {
    if (std::strcmp(text, kKeywords[k]) == 0) return k;
  }
  return kT1Other;
}

void T1PARSER::ReadString() {
  token.assign(1, '(');
  int nesting = 1;
  auto keep = [this](int byte) {
    if (static_cast<int>(token.size()) < kT1MaxTokenText) {
      token.push_back(static_cast<char>(byte));
    } else {
      // Once the token is full, each further byte overwrites the last one, so the length stays
      // within the limit while the string is still read to its end.
      token.back() = static_cast<char>(byte);
    }
  };
  for (;;) {
    int c = ReadByte();
    if (c < 0) return;
    if (c == '(') ++nesting;
    // Only the parenthesis that closes the outermost level ends the string; balanced inner pairs
    // belong to the text.
    if (c == ')' && --nesting == 0) return;
    if (c != '\\') {
      keep(c);
      continue;
    }
    c = ReadByte();
    // A backslash before a line end joins the lines and adds nothing to the text.
    if (c < 0 || c == '\n' || c == '\r') continue;
    if (c >= '0' && c <= '7') {
      int value = c - '0';
      // Takes up to three octal digits: \101 is 65, the letter A. The first character that is not
      // an octal digit is pushed back, since it belongs to the string.
      for (int digits = 1; digits < 3; ++digits) {
        int d = ReadByte();
        if (d < '0' || d > '7') {
          if (d >= 0) pushedBack = d;
          break;
        }
        value = value * 8 + (d - '0');
      }
      keep(value & 0xFF);
      continue;
    }
    switch (c) {
      case 'b': keep(8); break;
      case 'f': keep(12); break;
      case 'n': keep(10); break;
      case 'r': keep(13); break;
      case 't': keep(9); break;
      // Any other escaped character stands for itself, so \( and \) are kept without changing the
      // nesting count.
      default: keep(c); break;
    }
  }
}

// Reads an optional sign and decimal digits, or a radix number such as 16#1F, which gives 31. Text
// without leading digits gives 0, which ReadPrivate accepts for operators that pass through its
// number history.
int T1PARSER::ParseInt() const {
  const char* p = token.c_str();
  int negative = 0;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The limit is 2^31 and not 2^31 - 1 so that -2147483648 can still be reached. Clamping after
  // each digit keeps the 64-bit value from overflowing on long digit runs.
  const int64_t kLimit = int64_t{1} << 31;
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > kLimit) value = kLimit;
  }
  if (*p == '#') {
    ++p;
    int64_t radix = value;
    value = 0;
    if (radix < 2 || radix > 36) return 0;
    for (;; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      else if (*p >= 'a' && *p <= 'z') digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'Z') digit = *p - 'A' + 10;
      else break;
      value = value * radix + digit;
      if (value > kLimit) value = kLimit;
      if (digit >= radix) break;
    }
  }
  if (negative) value = -value;
  if (value > 2147483647) return 2147483647;
  if (value < -2147483647 - 1) return -2147483647 - 1;
  return static_cast<int>(value);
}

double T1PARSER::ParseReal() const {
  const char* p = token.c_str();
  int negative = 0;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  if (*p == '.') {
    ++p;
    double scale = 0.1;
    for (; *p >= '0' && *p <= '9'; ++p, scale /= 10) value += (*p - '0') * scale;
  }
  return negative ? -value : value;
}

// Keys are stored without their slash and a repeated key replaces the earlier value, so the size
// limit applies only to new keys.
void T1PARSER::SetEntry(std::vector<T1SUBR>& table, const std::string& name, const std::string& value) {
  std::string key = !name.empty() && name[0] == '/' ? name.substr(1) : name;
  for (T1SUBR& entry : table) {
    if (entry.name == key) {
      entry.value = value;
      return;
    }
  }
  if (table.size() >= kT1MaxTableEntries) ThrowInvalidFont();
  table.push_back({key, value});
}

void T1PARSER::SetEncodingTable(const char* const* names) {
  // The table must hold 256 non-null names, because a string is built from each pointer.
  encoding.assign(names, names + 256);
}

void T1PARSER::ReadEncodingEntries() {
  encoding.assign(256, kGlyphNameNotdef);
  for (;;) {
    int keyword = NextToken();
    // Any keyword numbered below dup ends the table, normally the closing def. Other words, such
    // as those of the loop that fills in .notdef, are passed over.
    if (keyword < 0 || keyword < kT1dup) return;
    if (keyword != kT1dup) continue;
    NextToken();
    // In "dup 65 /A put" this is 65 and the next token is "/A". An index outside 0 to 255 would
    // write beyond the 256 names, so it is refused.
    int index = ParseInt();
    if (index < 0 || index > 255) ThrowInvalidFont();
    NextToken();
    if (token.empty() || token[0] != '/') return;
    std::string name = token.substr(1);
    // A later entry for the same code wins; the replacement is only logged.
    if (encoding[index] != kGlyphNameNotdef) {
      LogPrintf("!!! Encoding[%d] %s -> %s\n", index, encoding[index].c_str(), name.c_str());
    }
    encoding[index] = name;
  }
}

void T1PARSER::ReadFontMatrix() {
  int c;
  do c = ReadByte();
  while (c >= 0 && c != '[' && c != '{');
  if (c < 0) return;
  // The matrix may be written as an array or as a procedure, and the closing character must match
  // the opening one.
  int close = c == '[' ? ']' : '}';
  std::string text;
  for (;;) {
    c = ReadByte();
    if (c < 0 || c == close) break;
    if (static_cast<int>(text.size()) < kT1MaxTokenText) text.push_back(static_cast<char>(c));
  }
  SetEntry(fontTable, "FontMatrix", text);
  size_t first = text.find_first_not_of(" \t\r\n");
  // ParseReal works on token, so the matrix text is placed there without leading white space, and
  // only its first number is read.
  token = first == std::string::npos ? std::string() : text.substr(first);
  // Turns charstring units into thousandths of an em: a first value of 0.001 gives 1, and
  // 0.000488281 gives 0.488281, so a width of 1024 is stored as 500.
  widthScale = 1000 * ParseReal();
}

// Reads the clear-text part and hands over to ReadPrivate at eexec. Keywords it does not handle
// are passed over token by token, and data that ends before eexec simply stops the reading.
void T1PARSER::ReadFontDict() {
  for (;;) {
    int keyword = NextToken();
    switch (keyword) {
      case -1:
        return;
      case kT1Encoding:
        // The token after /Encoding is consumed by this test; for a custom table it is normally
        // the array size, which ReadEncodingEntries does not need.
        if (NextToken() == kT1StandardEncoding) {
          SetEncodingTable(SimpleEncodingNames(kStandardEncodingId));
        } else {
          ReadEncodingEntries();
        }
        break;
      case kT1FontMatrix:
        ReadFontMatrix();
        break;
      case kT1FontName:
      case kT1FontType:
      case kT1FamilyName:
      case kT1FullName:
      case kT1ItalicAngle:
      case kT1Notice:
      case kT1UnderlinePosition:
      case kT1UnderlineThickness:
      case kT1Weight:
      case kT1isFixedPitch:
      case kT1version: {
        // The key comes from the keyword table and so has no slash; the value is the next token in
        // raw form, with the opening parenthesis if it is a string.
        std::string key = kKeywords[keyword];
        NextToken();
        SetEntry(keyword == kT1FontName || keyword == kT1FontType ? fontTable : infoTable, key, token);
        break;
      }
      case kT1eexec:
        ReadPrivate();
        return;
      default:
        break;
    }
  }
}

// The encrypted part starts after the white space that follows eexec (its first byte is never
// white space); it is hexadecimal when its first four characters are hexadecimal digits, as the
// Type 1 format defines, else binary.
void T1PARSER::StartEexec() {
  // A byte pushed back before this point is clear text and would otherwise be returned as if it
  // were decrypted.
  pushedBack = -1;
  int64_t size = static_cast<int64_t>(program.size());
  int64_t first = readPos;
  while (first < size && IsSpace(program[first])) ++first;
  // The length test comes first so that the four-character probe cannot read past the end of the
  // program.
  hexEexec = first + 4 <= size;
  for (int k = 0; k < 4 && hexEexec; ++k) hexEexec = HexValue(program[first + k]) >= 0;
  readPos = first;
  eexecKey = kEexecKey;
  decrypting = 1;
  // The first four decrypted bytes are random filler. They must be read through ReadByte, not
  // skipped, because each one moves the key on.
  for (int k = 0; k < 4; ++k) ReadByte();
}

// Reads one Subrs or CharStrings entry. ReadByte removes the eexec layer, and this loop removes
// the charstring layer on top of it.
void T1PARSER::ReadBinaryEntry(int64_t length) {
  if (length < 0 || length > kT1MaxCharstring) ThrowInvalidFont();
  pendingEntry.clear();
  havePending = 0;
  // Each entry is encrypted on its own, so the key starts again for every one.
  uint16_t key = kCharstringKey;
  for (int64_t k = 0; k < length; ++k) {
    int c = ReadByte();
    if (c < 0) ThrowInvalidFont();
    if (lenIV < 0) {
      pendingEntry.push_back(static_cast<char>(c));  // lenIV -1: charstrings in the clear
      continue;
    }
    int plain = (c ^ (key >> 8)) & 0xFF;
    key = NextKey(key, c);
    // The first lenIV bytes only drive the key: with lenIV 4, an entry of 10 bytes yields 6 bytes
    // of charstring.
    if (k >= lenIV) pendingEntry.push_back(static_cast<char>(plain));
  }
  // An entry shorter than its lenIV bytes is dropped.
  havePending = lenIV < 0 || length >= lenIV;
}

void T1PARSER::ReadPrivate() {
  StartEexec();
  enum { kNone, kCharStringsMode, kSubrsMode, kSkipMode } mode = kNone;
  // The last two number tokens. For "dup 5 23 RD" older is 5, the subroutine's index, and newer is
  // 23, the byte count; for "/A 120 RD" only newer is used.
  int older = 0, newer = 0;
  auto bytesLeft = [this] { return static_cast<int64_t>(program.size()) - readPos; };
  for (;;) {
    int keyword = NextToken();
    // The encrypted part must end with closefile; running out of data before it is an error.
    if (keyword < 0) ThrowInvalidFont();
    bool isName = !token.empty() && token[0] == '/';
    if (keyword == kT1CharStrings) {
      NextToken();
      int n = ParseInt();
      // Every entry takes at least one byte, so a count larger than the remaining data cannot be
      // true. Refusing it keeps a false count from reserving a large amount of memory.
      if (n > kT1MaxEntries || n > bytesLeft()) ThrowInvalidFont();
      if (n > 0 && charStringsDeclared == 0) {
        charStrings.reserve(n);
        charStringsDeclared = n;
        mode = kCharStringsMode;
      } else {
        // A second CharStrings section, or one with no positive count, is read through but not
        // stored, so the first one stays in force.
        mode = kSkipMode;
      }
    } else if (keyword == kT1Subrs) {
      NextToken();
      int n = ParseInt();
      if (n > kT1MaxEntries || n > bytesLeft()) ThrowInvalidFont();
      if (n > 0 && subrsDeclared == 0) {
        subrs.assign(n, std::string());
        // Records which slots were filled, so callsubr can tell an undefined subroutine from an
        // empty one.
        subrSet.assign(n, 0);
        subrsDeclared = n;
        mode = kSubrsMode;
      } else {
        mode = kSkipMode;
      }
    } else if (keyword == kT1lenIV) {
      NextToken();
      lenIV = ParseInt();
    } else if ((keyword == kT1RD || keyword == kT1MinusBar) && !isName) {
      // Runs in every mode: even an unwanted entry must be consumed, or its binary bytes would be
      // read as tokens.
      ReadBinaryEntry(newer);
      if (mode == kSubrsMode) {
        // A slot outside the declared count is refused.
        if (havePending && older >= 0 && older < subrsDeclared) {
          if (subrSet[older]) LogPrintf("Subrs[%d] doubly defined\n", older);
          subrs[older] = pendingEntry;
          subrSet[older] = 1;
        }
        havePending = 0;
      } else if (mode != kCharStringsMode) {
        havePending = 0;
      }
    } else if ((keyword == kT1ND || keyword == kT1BarMinus) && !isName) {
      // A glyph is stored only when its closing ND or |- arrives, under the last name token seen;
      // a subroutine is stored directly after its bytes.
      if (mode == kCharStringsMode && havePending) {
        std::string name = NameOf(lastName);
        auto found = charStringIndex.find(name);
        // A repeated glyph name replaces the earlier charstring and does not count against the
        // declared number.
        if (found != charStringIndex.end()) {
          charStrings[found->second].value = pendingEntry;
        } else {
          if (static_cast<int64_t>(charStrings.size()) >= charStringsDeclared) ThrowInvalidFont();
          charStringIndex.emplace(name, static_cast<int>(charStrings.size()));
          charStrings.push_back({name, pendingEntry});
        }
        havePending = 0;
      }
    } else if (keyword == kT1closefile) {
      return;
    } else if (isName) {
      lastName = token;
    } else {
      // A token starting with a byte of 128 or more is not Type 1 text here, as happens when
      // decryption yields garbage.
      if (static_cast<uint8_t>(token[0]) >= 128) ThrowInvalidFont();
      older = newer;
      newer = ParseInt();
    }
  }
}

// Returns null for a glyph the font does not define. The pointer leads into charStrings and is
// valid only while that table is unchanged.
const std::string* T1PARSER::CharstringFor(const std::string& name) const {
  auto found = charStringIndex.find(name);
  return found == charStringIndex.end() ? nullptr : &charStrings[found->second].value;
}

void T1PARSER::ApplyFontEncoding(const PDFOBJ& encodingValue) {
  // Without a base table the encoding read from the program stays in place, and the differences
  // are laid over it.
  if (const char* const* table = BaseEncodingTable(encodingValue)) SetEncodingTable(table);
  ForEachEncodingDifference(encodingValue, [&](int code, const char* glyph) {
    if (encoding.empty()) encoding.assign(256, kGlyphNameNotdef);
    encoding[code] = glyph;
  });
}

void T1PARSER::RunCharstring(const uint8_t* bytes, int64_t length) {
  // Only the width is wanted, so the run stops at hsbw or sbw; the outline that follows is never
  // interpreted.
  wx = wy = -1;
  numberCount = 0;
  if (RunCommands(bytes, length, 0) != kT1WidthFound) ThrowInvalidFont();  // no hsbw or sbw
}

// Subsetted fonts may keep hsbw in a subroutine, so callsubr is followed (kT1MaxSubrDepth deep).
int T1PARSER::RunCommands(const uint8_t* bytes, int64_t length, int nesting) {
  // The depth limit stops subroutines that call themselves; the step limit below stops wide call
  // trees that stay shallow but repeat a lot of work.
  if (nesting > kT1MaxSubrDepth) ThrowInvalidFont();
  int64_t pos = 0;
  auto push = [this](double value) {
    if (numberCount >= kT1MaxNumbers) ThrowInvalidFont();
    numbers[numberCount++] = value;
  };
  while (pos < length) {
    if (++charstringSteps > kT1MaxCharstringSteps) ThrowInvalidFont();
    int b = bytes[pos++];
    if (b >= 32) {
      if (b <= 246) {
        // One-byte numbers: 139 is 0 and 239 is 100.
        push(b - 139);
      } else if (b <= 254) {
        if (pos >= length) break;
        int next = bytes[pos++];
        // Two-byte numbers continue the range on both sides: 247 followed by 0 is 108, 250
        // followed by 255 is 1131, and 251 followed by 0 is -108.
        push(b <= 250 ? (b - 247) * 256 + next + 108 : -(b - 251) * 256 - next - 108);
      } else {
        // An operand cut off by the end of the data stops the run without a width, which
        // RunCharstring reports as an invalid font.
        if (length - pos < 4) break;
        const uint32_t value = Big32(bytes + pos);
        pos += 4;
        push(static_cast<int32_t>(value));
      }
      continue;
    }
    int command = b;
    if (b == 12) {
      if (pos >= length) break;
      // Two-byte commands are numbered from 32 up, so they cannot collide with the one-byte
      // commands below 32: 12 7 becomes 39, which is sbw.
      command = 32 + bytes[pos++];
    }
    switch (command) {
      case 13:  // hsbw: sbx wx
        if (numberCount < 2) ThrowInvalidFont();
        // Operands are taken from the top of the stack, so numbers left below by ignored commands
        // do not disturb the width.
        wx = numbers[numberCount - 1];
        wy = 0;
        return kT1WidthFound;
      case 32 + 7:  // sbw: sbx sby wx wy
        if (numberCount < 4) ThrowInvalidFont();
        wx = numbers[numberCount - 2];
        wy = numbers[numberCount - 1];
        return kT1WidthFound;
      case 32 + 12:  // div
        // Division expresses values that are not whole: 1001 2 div leaves 500.5 in place of the
        // two operands.
        if (numberCount < 2 || numbers[numberCount - 1] == 0) ThrowInvalidFont();
        numbers[numberCount - 2] /= numbers[numberCount - 1];
        --numberCount;
        break;
      case 10: {  // callsubr
        if (numberCount < 1) ThrowInvalidFont();
        double number = numbers[--numberCount];
        // The negated comparison also refuses NaN. The range test must come before subrSet is
        // indexed, and a slot never filled is refused.
        if (!(number >= 0) || number >= static_cast<double>(subrs.size()) || !subrSet[static_cast<size_t>(number)]) {
          ThrowInvalidFont();
        }
        const std::string& subr = subrs[static_cast<size_t>(number)];
        int result = RunCommands(reinterpret_cast<const uint8_t*>(subr.data()), static_cast<int64_t>(subr.size()), nesting + 1);
        // Only a plain return resumes the caller; a width found or an endchar inside the
        // subroutine ends the whole run.
        if (result != kT1Returned) return result;
        break;
      }
      case 11:  // return
        return kT1Returned;
      case 14:  // endchar
        return kT1Ended;
      default:
        break;
    }
  }
  return kT1Ended;
}

void T1PARSER::BuildCharSet(const CODEMAP& widths, const PDFOBJ& font) {
  STRINGPOOL pool;
  // Entering .notdef beforehand makes it count as already seen, so it is never written to the
  // CharSet.
  pool.Intern(".notdef");
  PDFOSTREAM text;
  for (int code = 0; code < 256 && !encoding.empty(); ++code) {
    // Codes without a stored width are left out, so Load must fill the widths before calling this.
    if (widths.Get(code) < 0) continue;
    int added = 0;
    pool.Intern(encoding[code].c_str(), &added);
    // A glyph used by several codes is written once: two codes for A give a single /A.
    if (!added) continue;
    text.PutByte('/');
    text.WriteString(encoding[code].c_str());
  }
  PDFOBJ charSet;
  charSet.InitString(text.Data(), static_cast<size_t>(text.Size()));
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  descriptor.Deref();
  if (descriptor.type == OBJ_DICT) descriptor.DictPut(Atom(N_CharSet), charSet);
}

// Reuses an earlier parse when the program bytes are identical. Copying the kept parser restores
// its complete state as it was straight after ReadFontDict.
void T1PARSER::ReadFontDictKept(FILTER* source, T1READS* reads) {
  bool cut = false;
  std::vector<uint8_t> bytes = ReadFilterBytes(source, kMaxDecodedFontBytes, &cut);
  if (cut) ThrowLimitCheck();
  for (const T1READS::ENTRY& entry : reads->entries) {
    if (entry.source != bytes) continue;
    *this = *entry.parser;
    return;
  }
  const int64_t size = static_cast<int64_t>(bytes.size());
  // Counts the size twice because both the comparison bytes and the parser's own program are held.
  // Over the budget, the font is parsed but not kept.
  const bool keep = reads->keptBytes + 2 * size <= kMaxKeptType1Bytes;
  std::vector<uint8_t> kept;
  // The copy must be made before the bytes are moved into the parser.
  if (keep) kept = bytes;
  SetProgramBytes(std::move(bytes));
  ReadFontDict();
  if (!keep) return;
  // Reached only if parsing did not throw, and before Load applies the PDF font's Encoding, so the
  // kept copy holds nothing specific to one font.
  reads->entries.push_back({std::move(kept), std::shared_ptr<const T1PARSER>(new T1PARSER(*this))});
  reads->keptBytes += 2 * size;
}

void T1PARSER::Load(FILTER* source, FONTREC* record, PDFNAME* buildKey, const PDFOBJ& font, T1READS* reads) {
  PDFOBJ enc = font.DictGet(Atom(N_Encoding));
  if (modeword & kTraceType1Encoding) LogPrintf("T1PARSE:Encoding: %s\n", enc.DebugText());
  if (reads) {
    ReadFontDictKept(source, reads);
  } else {
    SetProgram(source);
    ReadFontDict();
  }
  record->widths.Reset(kNoGlyphWidth);
  // Applied after the program is read, because the font dictionary's encoding overrides the one
  // the program defines.
  ApplyFontEncoding(enc);
  if (encoding.empty()) ThrowInvalidFont();
  int notdefDone = 0;
  for (int code = 0; code < 256; ++code) {
    const std::string& name = encoding[code];
    const std::string* charstring = CharstringFor(name);
    // A code whose glyph is missing keeps kNoGlyphWidth from the reset above.
    if (!charstring) continue;
    if (name == kGlyphNameNotdef) {
      // Only the first code that maps to .notdef receives its width; the remaining ones stay
      // without a width.
      if (notdefDone) continue;
      notdefDone = 1;
    }
    RunCharstring(reinterpret_cast<const uint8_t*>(charstring->data()), static_cast<int64_t>(charstring->size()));
    int32_t value = ScaledWidth(widthScale, wx);
    if (modeword & kTraceType1Widths) LogPrintf("%02X => %s: %g\n", code, name.c_str(), wx);
    if (value < 0) continue;
    record->widths.Set(code, value);
  }
  record->codeGlyphNames.assign(256, std::string());
  for (int code = 0; code < 256; ++code)
    if (CharstringFor(encoding[code])) record->codeGlyphNames[code] = encoding[code];
  // Names are compared by pointer, so buildKey must be the name object Atom returns.
  if (buildKey == Atom(N_CharSet)) BuildCharSet(record->widths, font);
}
