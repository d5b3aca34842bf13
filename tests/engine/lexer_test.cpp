// The lexer: byte classes, numbers, regular tokens with "#xx" escapes, literal and hex strings,
// then NextToken and SkipWhitespace of the document over a memory stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

// Bytes of a text with pushed-back bytes read again newest first, as the document's streams do.
struct TextInput {
  explicit TextInput(std::string text) : data(std::move(text)) {}
  int GetByte() {
    if (!pushed.empty()) {
      // Goes through unsigned char, so byte 0xFF reads as 255 and can't be taken for the -1 that
      // marks the end of data.
      int c = static_cast<unsigned char>(pushed.back());
      pushed.pop_back();
      return c;
    }
    return pos < data.size() ? static_cast<unsigned char>(data[pos++]) : -1;
  }
  void UngetByte(int c) {
    // Pushing back the end of data does nothing, so a reader can return whatever it read without
    // testing for -1.
    if (c >= 0) pushed.push_back(static_cast<char>(c));
  }
  // Pushed bytes are stored oldest first but read newest first, hence the reversed copy ahead of
  // the unread data: after pushing 'b' and then 'a', the rest starts with "ab".
  std::string Rest() const { return std::string(pushed.rbegin(), pushed.rend()) + data.substr(pos); }

  std::string data;
  size_t pos = 0;
  std::string pushed;
};

TEST(LexByteClass, Classes) {
  struct Row {
    int byte;
    LexByteClass expected;
  };
  const Row rows[] = {
      {0, kLexWhitespace},   {9, kLexWhitespace},   {10, kLexWhitespace},  {12, kLexWhitespace},
      {13, kLexWhitespace},  {32, kLexWhitespace},  {11, kLexRegular},     {8, kLexRegular},
      {'%', kLexDelimiter},  {'(', kLexDelimiter},  {')', kLexDelimiter},  {'/', kLexDelimiter},
      {'<', kLexDelimiter},  {'>', kLexDelimiter},  {'[', kLexDelimiter},  {']', kLexDelimiter},
      {'{', kLexDelimiter},  {'}', kLexDelimiter},  {'#', kLexRegular},    {'a', kLexRegular},
      {'.', kLexRegular},    {'-', kLexRegular},    {127, kLexRegular},    {128, kLexRegular},
      {255, kLexRegular},
  };
  for (const Row& row : rows) EXPECT_EQ(LexClassOf(row.byte), row.expected) << "byte " << row.byte;
  // The rows name all 6 white-space bytes and all 10 delimiters, so these totals over the 256
  // values prove that no other byte falls in either class.
  int whitespace = 0, delimiters = 0;
  for (int c = 0; c < 256; ++c) {
    whitespace += LexClassOf(c) == kLexWhitespace;
    delimiters += LexClassOf(c) == kLexDelimiter;
  }
  EXPECT_EQ(whitespace, 6);
  EXPECT_EQ(delimiters, 10);
}

TEST(ScanNumberText, Numbers) {
  struct Row {
    const char* text;
    NumberText::Kind kind;
    int64_t integer;
    double real;
    bool longInteger;
  };
  const NumberText::Kind N = NumberText::kNotANumber, I = NumberText::kInteger, R = NumberText::kReal;
  // Reading stops at the first byte that can't continue the number, so "12abc" and "1e5" give 12
  // and 1, but a second point rejects the whole text. In these rows a doubled minus is accepted
  // only with a point: "--5.5" is -5.5, "--5" is not a number. Leading zeros don't count towards
  // the 18 digits an integer may have.
  const Row rows[] = {
      {"0", I, 0, 0, false},
      {"-5", I, -5, 0, false},
      {"+5", I, 5, 0, false},
      {"007", I, 7, 0, false},
      {"--5", N, 0, 0, false},
      {"--5.5", R, 0, -5.5, false},
      {"+.5", R, 0, 0.5, false},
      {"-.5", R, 0, -0.5, false},
      {"3.", R, 0, 3.0, false},
      {"1.2.3", N, 0, 0, false},
      {".5.", N, 0, 0, false},
      {"12abc", I, 12, 0, false},
      {"1e5", I, 1, 0, false},
      {"1e-39", I, 1, 0, false},
      {"1.5e3", R, 0, 1.5, false},
      {"5-", I, 5, 0, false},
      {"-", I, 0, 0, false},
      {"+", I, 0, 0, false},
      {".", R, 0, 0.0, false},
      {"abc", N, 0, 0, false},
      {"-abc", N, 0, 0, false},
      {"++5", N, 0, 0, false},
      {"+-5", N, 0, 0, false},
      {"0.1", R, 0, 0.1, false},
      {"123.456", R, 0, 123.456, false},
      {"-0.000001", R, 0, -0.000001, false},
      {"2147483648", I, 2147483648LL, 0, false},
      {"-2147483649", I, -2147483649LL, 0, false},
      {"123456789012345678", I, 123456789012345678LL, 0, false},
      {"-123456789012345678", I, -123456789012345678LL, 0, false},
      {"0000000000000000000000001", I, 1, 0, false},
      // More than 18 significant digits: the real of all digits, never a cut integer.
      {"1234567890123456789", R, 0, 1234567890123456789.0, true},
      {"12345678901234567890", R, 0, 12345678901234567890.0, true},
      {"-99999999999999999999", R, 0, -99999999999999999999.0, true},
      {"9223372036854775807", R, 0, 9223372036854775807.0, true},
      {"0.00000000000000000000000000000000000001", R, 0, 1e-38, false},
      {"1234567890123456789.5", R, 0, 1234567890123456789.5, false},
  };
  for (const Row& row : rows) {
    NumberText got = ScanNumberText(row.text, std::strlen(row.text));
    ASSERT_EQ(got.kind, row.kind) << row.text;
    if (row.kind == I) {
      EXPECT_EQ(got.integer, row.integer) << row.text;
    }
    if (row.kind == R) {
      EXPECT_EQ(got.real, row.real) << row.text;
    }
    EXPECT_EQ(got.longInteger, row.longInteger) << row.text;
  }
}

// Reals of few and of many digits, with short and long fractions, read as glibc's strtod reads
// them (correctly rounded), bit for bit.
TEST(ScanNumberText, RealsAreCorrectlyRounded) {
  // 9007199254740993.0 is 2^53 + 1, halfway between two doubles, and must round to the even one,
  // 9007199254740992.
  std::vector<std::string> texts = {"0.1", "0.2", "0.3", "5.", ".5", "0.", "-0.05", "123456789012345.6",
                                    "1234567890123456.7", "0.0000000000000000000001", "0.00000000000000000000001",
                                    "9007199254740993.0", "3.14159265358979323846", "-612.0004"};
  // A fixed seed and wrapping unsigned arithmetic give the same texts in each run. The draws use
  // the bits from 16 up because the low bits of such a generator repeat after short periods.
  unsigned state = 2024;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    state = state * 1103515245u + 12345u;
    const int length = 1 + static_cast<int>((state >> 16) % 24);
    state = state * 1103515245u + 12345u;
    // The point goes before one of the digits 0 to length - 1, so each text has one and must read
    // as a real; at 0 it leads, as in ".123".
    const int point = static_cast<int>((state >> 16) % static_cast<unsigned>(length));
    for (int k = 0; k < length; ++k) {
      if (k == point) text += '.';
      state = state * 1103515245u + 12345u;
      text += static_cast<char>('0' + (state >> 16) % 10);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    NumberText got = ScanNumberText(text.data(), text.size());
    ASSERT_EQ(got.kind, NumberText::kReal) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&got.real, &expected, sizeof expected), 0) << text << ": " << got.real;
  }
}

// -0.0 == 0.0 holds, so the value comparison in the Numbers table can't see a lost sign; the sign
// bit has to be looked at.
TEST(ScanNumberText, NegativeZeroRealKeepsItsSign) {
  NumberText got = ScanNumberText("-0.0", 4);
  ASSERT_EQ(got.kind, NumberText::kReal);
  EXPECT_TRUE(std::signbit(got.real));
}

// The one-pass reader gives ScanNumberText's kind and value, bit for bit, for every text it takes,
// and takes the plain forms content streams are made of.
TEST(ScanNumberText, PlainNumbersReadAsTheFullReader) {
  std::vector<std::string> texts = {"0", "-5", "+5", "007", "3.", "-.5", "+.5", "123.456", "-0.0", "-0.000001",
                                    "123456789012345678", "-123456789012345678", "12345678901234.5"};
  // The texts up to here must be taken by the one-pass reader. Those added below may be refused,
  // but when taken they must match.
  const size_t taken = texts.size();
  for (const char* other : {"--5", "--5.5", ".", "-", "+", "", "1.2.3", "12abc", "1e5", "5-", "+-5",
                            "1234567890123456789", "0000000000000000000000001", "123456789012345.6"}) {
    texts.push_back(other);
  }
  unsigned state = 64;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    std::string text = (state >> 16) % 3 == 0 ? "-" : (state >> 16) % 3 == 1 ? "+" : "";
    state = state * 1103515245u + 12345u;
    const int length = 1 + static_cast<int>((state >> 16) % 20);
    state = state * 1103515245u + 12345u;
    // A point at or past length is never written, so 4 of the length + 4 outcomes leave an integer
    // text.
    const int point = static_cast<int>((state >> 16) % static_cast<unsigned>(length + 4));
    for (int k = 0; k < length; ++k) {
      if (k == point) text += '.';
      state = state * 1103515245u + 12345u;
      text += static_cast<char>('0' + (state >> 16) % 10);
    }
    texts.push_back(text);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const NumberText plain = ScanPlainNumber(text.data(), text.size());
    if (i < taken) {
      EXPECT_NE(plain.kind, NumberText::kNotANumber) << text;
    }
    // Here kNotANumber means only that the one-pass reader declined. The text may still be a
    // number, such as "1234567890123456789", which the full reader flags as a long integer.
    if (plain.kind == NumberText::kNotANumber) continue;
    const NumberText full = ScanNumberText(text.data(), text.size());
    ASSERT_EQ(plain.kind, full.kind) << text;
    EXPECT_FALSE(full.longInteger) << text;
    // Both fields are compared whatever the kind, so the readers must also agree on the field that
    // the kind leaves unused.
    EXPECT_EQ(plain.integer, full.integer) << text;
    EXPECT_EQ(std::memcmp(&plain.real, &full.real, sizeof full.real), 0) << text << ": " << plain.real;
  }
}

TEST(ScanRegularToken, NamesAndEscapes) {
  struct Row {
    std::string input;  // the bytes after "/" (or the first byte of a keyword)
    std::string text;
    int terminator;
    bool cut;
    std::string rest;   // what the next read sees
  };
  const std::string x200(200, 'x');
  // A white-space terminator is consumed and a delimiter is left for the next read; CR LF is
  // consumed as a pair and reported as 10. One hex digit after "#" counts as the high half of the
  // byte, so "A#4" ends in 0x40. A "#" with no digit stays as text: in "##41" the first stays and
  // the second starts the escape for "A". An escaped delimiter doesn't end the token, and the
  // 127-byte limit counts decoded bytes.
  const Row rows[] = {
      {"A#42C ", "ABC", ' ', false, ""},
      {"A#4 ", "A\x40", ' ', false, ""},
      {"A#zz ", "A#zz", ' ', false, ""},
      {"A#", "A#", -1, false, ""},
      {"A#4", "A\x40", -1, false, ""},
      {"x# y", "x#", ' ', false, "y"},
      {"##41", "#A", -1, false, ""},
      {"#4#41", "\x40" "A", -1, false, ""},
      {"#6a#6B", "jk", -1, false, ""},
      {"a#20b c", "a b", ' ', false, "c"},
      {"a#2Fb", "a/b", -1, false, ""},
      {"A/B", "A", '/', false, "/B"},
      {"A[", "A", '[', false, "["},
      {"true]", "true", ']', false, "]"},
      {"12%c", "12", '%', false, "%c"},
      {"A\r\nB", "A", 10, false, "B"},
      {"A\rB", "A", 13, false, "B"},
      {"A\r", "A", 13, false, ""},
      {"A\nB", "A", 10, false, "B"},
      {"A\tB", "A", 9, false, "B"},
      {"A\fB", "A", 12, false, "B"},
      {std::string("A\0B", 3), "A", 0, false, "B"},
      {"A\vB ", "A\vB", ' ', false, ""},
      {"\x80\xff ", "\x80\xff", ' ', false, ""},
      {std::string(127, 'a'), std::string(127, 'a'), -1, false, ""},
      {std::string(128, 'a'), std::string(127, 'a'), -1, true, ""},
      {x200 + " next", std::string(127, 'x'), ' ', true, "next"},
      {[] { std::string s; for (int i = 0; i < 130; ++i) s += "#41"; return s + "/"; }(),
       std::string(127, 'A'), '/', true, "/"},
  };
  for (const Row& row : rows) {
    TextInput in(row.input);
    char buffer[kNameTokenMax + 1];
    RegularTokenText got = ScanRegularToken(in, buffer);
    EXPECT_EQ(std::string(buffer, got.length), row.text) << testing::PrintToString(row.input);
    EXPECT_EQ(buffer[got.length], '\0');
    EXPECT_EQ(got.terminator, row.terminator) << testing::PrintToString(row.input);
    EXPECT_EQ(got.cut, row.cut) << testing::PrintToString(row.input);
    // A cut token is still read to its end, so the 200-byte name leaves "next" and not its own
    // tail for the next read.
    EXPECT_EQ(in.Rest(), row.rest) << testing::PrintToString(row.input);
  }
}

TEST(ScanRegularToken, WholeIntoText) {
  // The document's lexer keeps names whole; "cut" still marks the PDF/A limit passed.
  struct Row {
    std::string input;
    std::string text;
    bool cut;
  };
  const Row rows[] = {
      {"abc ", "abc", false},
      {std::string(127, 'n') + " ", std::string(127, 'n'), false},
      {std::string(200, 'n') + "/", std::string(200, 'n'), true},
      {std::string(100000, 'n'), std::string(100000, 'n'), true},
      {"F#78" + std::string(196, 'x') + " ", "Fx" + std::string(196, 'x'), true},
  };
  for (const Row& row : rows) {
    TextInput in(row.input);
    // The old content shows that the scan replaces the text and doesn't append to it.
    std::string text = "old";
    RegularTokenText got = ScanRegularToken(in, text);
    EXPECT_EQ(text, row.text) << row.input.size();
    EXPECT_EQ(got.length, static_cast<int>(row.text.size()));
    EXPECT_EQ(got.cut, row.cut) << row.input.size();
  }
}

TEST(DecodeLiteralString, Escapes) {
  struct Row {
    std::string input;  // the bytes after "("
    std::string bytes;
    std::string rest;
  };
  // Balanced parentheses stay in the string and only the unmatched one ends it. A backslash before
  // a line end removes both, with CR LF taken as one line end, while an unescaped CR or CR LF
  // becomes LF; so CR CR LF gives two LFs. An octal escape takes at most three digits, so "\0053"
  // is byte 5 and then "3". Before 8, which is no octal digit, and before "q" the backslash is
  // just dropped.
  const Row rows[] = {
      {")", "", ""},
      {"a(b)c)", "a(b)c", ""},
      {"a)b", "a", "b"},
      {"((()))x)", "((()))x", ""},
      {"a\\\nb)", "ab", ""},
      {"a\\\rb)", "ab", ""},
      {"a\\\r\nb)", "ab", ""},
      {"\\101)", "A", ""},
      {"\\0053)", std::string("\x05" "3"), ""},
      {"\\12x)", "\nx", ""},
      {"\\0)", std::string(1, '\0'), ""},
      {"\\777)", "\xff", ""},
      {"\\8)", "8", ""},
      {"\\n\\r\\t\\b\\f)", "\n\r\t\b\f", ""},
      {"\\(\\)\\\\)", "()\\", ""},
      {"\\q)", "q", ""},
      {"a\rb)", "a\nb", ""},
      {"a\r\nb)", "a\nb", ""},
      {"a\r\r\nb)", "a\n\nb", ""},
      {"a\n\rb)", "a\n\nb", ""},
      {std::string("a\0b)", 4), std::string("a\0b", 3), ""},
      {"\xe9\xff)", "\xe9\xff", ""},
  };
  for (const Row& row : rows) {
    TextInput in(row.input);
    std::string out;
    DecodeLiteralString(in, out);
    EXPECT_EQ(out, row.bytes) << testing::PrintToString(row.input);
    EXPECT_EQ(in.Rest(), row.rest) << testing::PrintToString(row.input);
  }
}

TEST(DecodeLiteralString, EndOfDataIsSyntaxError) {
  // The data runs out at different points: before any byte, after a backslash, inside an octal
  // escape, after a CR that may start a CR LF, and in "(a)", where the inner pair is closed but
  // the outer one is still open.
  for (const char* input : {"", "abc", "a\\", "(a)", "a\\1", "a\r"}) {
    TextInput in(input);
    std::string out;
    try {
      DecodeLiteralString(in, out);
      ADD_FAILURE() << "no error for " << testing::PrintToString(std::string(input));
    } catch (ZARVOL_RETURN_CODE code) {
      EXPECT_EQ(code, SYNTAXERROR) << input;
    }
  }
}

TEST(DecodeHexString, Digits) {
  struct Row {
    std::string input;  // the bytes after "<"
    std::string bytes;
    bool odd;
    std::string rest;
  };
  // An odd last digit is padded with a zero low half, so "41 42 4>" gives 0x41, 0x42, 0x40 and
  // reports odd. The row that starts with NUL passes its length, as the text would otherwise end
  // before its first byte.
  const Row rows[] = {
      {">", "", false, ""},
      {"41>", "A", false, ""},
      {"41 42 4>", "AB\x40", true, ""},
      {"4>x", "\x40", true, "x"},
      {"6a6B>", "jk", false, ""},
      {std::string("\0\t\n\f\r 4 1>", 10), "A", false, ""},
      {"00ff>", std::string("\0\xff", 2), false, ""},
  };
  for (const Row& row : rows) {
    TextInput in(row.input);
    std::string out;
    bool odd = DecodeHexString(in, out);
    EXPECT_EQ(out, row.bytes) << testing::PrintToString(row.input);
    EXPECT_EQ(odd, row.odd) << testing::PrintToString(row.input);
    EXPECT_EQ(in.Rest(), row.rest) << testing::PrintToString(row.input);
  }
}

// With stopAtBadByte the string ends before a byte that is neither a digit nor white space, and
// the caller learns which byte that was (-1 at the end of data).
TEST(DecodeHexString, StopsBeforeBadBytes) {
  struct Row {
    std::string input;
    std::string bytes;
    bool odd;
    int stoppedAt;
    std::string rest;
  };
  // The bad byte is pushed back and so heads the rest, while a closing ">" is consumed. A digit
  // still waiting at the stop is padded as at a normal end: "4!>" gives 0x40.
  const Row rows[] = {
      {"41 42>x", "AB", false, kHexStringClosed, "x"},
      {">", "", false, kHexStringClosed, ""},
      {"4!>", "\x40", true, '!', "!>"},
      {"41G2>", "A", false, 'G', "G2>"},
      {"414", "A\x40", true, -1, ""},
  };
  for (const Row& row : rows) {
    TextInput in(row.input);
    std::string out;
    int stoppedAt = 0;
    const bool odd = DecodeHexString(in, out, true, &stoppedAt);
    EXPECT_EQ(out, row.bytes) << row.input;
    EXPECT_EQ(odd, row.odd) << row.input;
    EXPECT_EQ(stoppedAt, row.stoppedAt) << row.input;
    EXPECT_EQ(in.Rest(), row.rest) << row.input;
  }
}

TEST(DecodeHexString, BadBytesAreSyntaxError) {
  // Without the stop argument bad bytes throw, and so does the end of data. A vertical tab isn't
  // white space here, and "%" starts no comment inside a hex string.
  for (const char* input : {"4G>", "", "41", "4\v1>", "41)>", "41<>", "%41>"}) {
    TextInput in(input);
    std::string out;
    try {
      DecodeHexString(in, out);
      ADD_FAILURE() << "no error for " << testing::PrintToString(std::string(input));
    } catch (ZARVOL_RETURN_CODE code) {
      EXPECT_EQ(code, SYNTAXERROR) << input;
    }
  }
}

}  // namespace

// ---- The document's lexer over a memory stream ----

namespace {

// The prefixes keep kinds apart that would print alike: integer 3 is "3" and real 3.0 is "r:3",
// while a name, a keyword and a string differ by "/", "kw:" and parentheses.
std::string RenderToken(const PDFOBJ& value) {
  char buffer[64];
  switch (value.type) {
    case OBJ_NULL: return "null";
    case OBJ_BOOL: return value.u.integer ? "true" : "false";
    case OBJ_INT: return std::to_string(value.u.integer);
    case OBJ_REAL: std::snprintf(buffer, sizeof buffer, "r:%.17g", value.u.real); return buffer;
    case OBJ_KEYWORD: return std::string("kw:") + value.u.atom->text;
    case OBJ_NAME: return std::string("/") + value.u.atom->text;
    case OBJ_STRING: return "(" + std::string(value.u.string->bytes, value.u.string->length) + ")";
    case OBJ_ARRAY: {
      std::string out = "[";
      for (int i = 0; i < value.u.array->count; ++i) out += (i ? " " : "") + RenderToken(value.u.array->elements[i]);
      return out + "]";
    }
    case OBJ_DICT: {
      std::string out = "<<";
      for (int i = 0; i < value.u.dict->slotCount; ++i) {
        const DICTENTRY& slot = value.u.dict->slots[i];
        // Slots without a key are passed over. A size above 2 means an entry already follows "<<",
        // so a space goes before the next.
        if (slot.key) out += (out.size() > 2 ? " /" : "/") + std::string(slot.key->text) + " " + RenderToken(slot.value);
      }
      return out + ">>";
    }
    case OBJ_MARK: return value.u.mark ? "mark[" : "mark<<";
    default: return "?";
  }
}

struct TokenRun {
  std::vector<std::string> tokens;  // the current token after each NextToken that answered 1
  int code = 0;                     // return code that ended the run, 0 at the end of data
  std::string log;
};

std::string* g_log = nullptr;
int AppendLog(const char* text) {
  if (g_log) *g_log += text;
  return 0;
}

// Runs NextToken until it answers 0 or throws, then undoes what it did to the global hooks and the
// operand stack, so one run doesn't affect the next.
TokenRun Lex(const std::string& text) {
  TokenRun run;
  HostHooks saved = g_hooks;
  g_log = &run.log;
  g_hooks.log = AppendLog;
  PDFDOC doc;
  std::string data = text;
  MEMSTREAM input(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
  doc.currentInput = &input;
  // The operand stack is global, so only what lies above this height may be popped.
  const int base = opp;
  try {
    while (doc.NextToken()) {
      run.tokens.push_back(RenderToken(doc.currentToken));
      EXPECT_EQ(RenderToken(opstack.ptr[opp - 1]), run.tokens.back()) << "the token is on the stack: " << text;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    run.code = code;
  }
  // Reached after a throw too, when open marks and finished tokens may still lie on the stack.
  OPSTACK::PopN(opp - base);
  // The stream is destroyed before doc, so doc must not keep its address.
  doc.currentInput = nullptr;
  g_hooks = saved;
  g_log = nullptr;
  return run;
}

TEST(NextToken, TokenKinds) {
  struct Row {
    std::string text;
    std::vector<std::string> tokens;
    int code;
  };
  // A closer gives the finished container as one more token, after its mark and elements have each
  // been reported. In a dictionary the last value of a repeated key wins and a null value leaves
  // the entry out; a key without a value ends in RANGECHECK, and a key that isn't a name in
  // TYPECHECK. A regular token that doesn't read as a number, such as "--5", becomes a keyword.
  // After an error the tokens before it remain in the list.
  const Row rows[] = {
      {"", {}, 0},
      {"  \r\n % only a comment", {}, 0},
      {"/A#42C /A#4 /A#zz", {"/ABC", "/A\x40", "/A#zz"}, 0},
      {"-5 --5 --5.5 +.5 3. 1.2.3 12abc 1e5", {"-5", "kw:--5", "r:-5.5", "r:0.5", "r:3", "kw:1.2.3", "12", "1"}, 0},
      {"true false null True", {"true", "false", "null", "kw:True"}, 0},
      {"[1 2]", {"mark[", "1", "2", "[1 2]"}, 0},
      {"[]", {"mark[", "[]"}, 0},
      {"<< /A 1 /B [/C] >>", {"mark<<", "/A", "1", "/B", "mark[", "/C", "[/C]", "<</A 1 /B [/C]>>"}, 0},
      {"<<>>", {"mark<<", "<<>>"}, 0},
      {"<</A 1/A 2>>", {"mark<<", "/A", "1", "/A", "2", "<</A 2>>"}, 0},
      {"<</A 1/B null>>", {"mark<<", "/A", "1", "/B", "null", "<</A 1>>"}, 0},
      {"<41 42 4> <> <6a6B>", {"(AB\x40)", "()", "(jk)"}, 0},
      {"(a(b)c) () (x\\)y)", {"(a(b)c)", "()", "(x)y)"}, 0},
      {"1%c\n2%c\r3", {"1", "2", "3"}, 0},
      {"a/b(c)d[e]f<00>g", {"kw:a", "/b", "(c)", "kw:d", "mark[", "kw:e", "[kw:e]", "kw:f", std::string("(\0)", 3),
                            "kw:g"}, 0},
      {"/ /", {"/", "/"}, 0},
      {"BT /F1 12 Tf ET", {"kw:BT", "/F1", "12", "kw:Tf", "kw:ET"}, 0},
      {"' \" T*", {"kw:'", "kw:\"", "kw:T*"}, 0},
      {"\x80\xff", {"kw:\x80\xff"}, 0},
      {"a\vb", {"kw:a\vb"}, 0},
      // A stray closer is dropped and lexing goes on.
      {"] 5 >> 6", {"5", "6"}, 0},
      {"1 ]", {"1"}, 0},
      {"(a", {}, SYNTAXERROR},
      {"1 )", {"1"}, SYNTAXERROR},
      {"{", {}, SYNTAXERROR},
      {"}", {}, SYNTAXERROR},
      {"1 > 2", {"1"}, SYNTAXERROR},
      {"<4G>", {}, SYNTAXERROR},
      {"<< /A >>", {"mark<<", "/A"}, RANGECHECK},
      {"<< 1 2 >>", {"mark<<", "1", "2"}, TYPECHECK},
  };
  for (const Row& row : rows) {
    TokenRun run = Lex(row.text);
    EXPECT_EQ(run.tokens, row.tokens) << testing::PrintToString(row.text);
    EXPECT_EQ(run.code, row.code) << testing::PrintToString(row.text);
  }
}

TEST(NextToken, StrayCloserIsLogged) {
  TokenRun run = Lex("q ] Q >> S");
  EXPECT_EQ(run.tokens, (std::vector<std::string>{"kw:q", "kw:Q", "kw:S"}));
  EXPECT_EQ(run.log, "Unmatched ] ignored\nUnmatched >> ignored\n");
}

TEST(NextToken, NamesShareOneAtom) {
  PDFDOC doc;
  std::string data = "/Type /Type Type";
  MEMSTREAM input(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
  doc.currentInput = &input;
  const int base = opp;
  // The body is empty because each token stays on the operand stack, where the checks below find
  // all three. Lex would pop them before it returns.
  while (doc.NextToken()) {
  }
  ASSERT_EQ(opp - base, 3);
  // The pointers must be equal, not just the text: one atom serves both names and the keyword, and
  // only the type tells them apart.
  EXPECT_EQ(opstack.ptr[base].u.atom, Atom(N_Type));
  EXPECT_EQ(opstack.ptr[base + 1].u.atom, Atom(N_Type));
  EXPECT_EQ(opstack.ptr[base + 2].type, OBJ_KEYWORD);
  EXPECT_EQ(opstack.ptr[base + 2].u.atom, Atom(N_Type));
  OPSTACK::PopN(3);
  doc.currentInput = nullptr;
}

TEST(SkipWhitespace, Record) {
  struct Row {
    std::string text;
    int record;
    int next;  // the byte the next read gives
  };
  // The low byte holds the last item skipped and the bits above it the number of items less one;
  // -1 means nothing was skipped. CR LF is one item recorded as 10, and a comment with its line
  // end is one item recorded as "%". So "%a\n%b\n x" is three items ending in a space: 32 + (2 <<
  // 8) = 544.
  const Row rows[] = {
      {"x", -1, 'x'},
      {"", -1, -1},
      {" x", ' ', 'x'},
      {"\r\nx", 10, 'x'},
      {"\n\nx", 10 | (1 << 8), 'x'},
      {"\r\rx", 13 | (1 << 8), 'x'},
      {"\r\n\r\nx", 10 | (1 << 8), 'x'},
      {"\n\rx", 13 | (1 << 8), 'x'},
      {std::string("\0\t\fx", 4), 12 | (2 << 8), 'x'},
      {" % note\nx", '%' | (1 << 8), 'x'},
      {"%note\r\nx", '%', 'x'},
      {"%note\rx", '%', 'x'},
      {"%note", '%', -1},
      {"%a\n%b\n x", ' ' | (2 << 8), 'x'},
      {" \n x", ' ' | (2 << 8), 'x'},
      {"\vx", -1, 11},
      {"  ", ' ' | (1 << 8), -1},
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    std::string data = row.text;
    MEMSTREAM input(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
    doc.currentInput = &input;
    doc.SkipWhitespace();
    EXPECT_EQ(doc.whitespaceRecord, row.record) << testing::PrintToString(row.text);
    EXPECT_EQ(input.GetByte(), row.next) << testing::PrintToString(row.text);
    doc.currentInput = nullptr;
  }
}

TEST(SkipWhitespace, LongRunsSaturate) {
  PDFDOC doc;
  // The count less one, 19,999,999, shifted left by 8 is about 5.1 billion, more than a 32-bit int
  // holds. The count must therefore stop early, while the last byte stays right and the record
  // stays positive.
  std::string data(20 * 1000 * 1000, '\n');
  data += "x";
  MEMSTREAM input(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
  doc.currentInput = &input;
  doc.SkipWhitespace();
  EXPECT_EQ(doc.whitespaceRecord & 0xFF, 10);
  EXPECT_GT(doc.whitespaceRecord, 0);
  EXPECT_EQ(input.GetByte(), 'x');
  doc.currentInput = nullptr;
}

TEST(NextToken, Terminator) {
  struct Row {
    std::string text;
    int terminator;  // after the first token
    std::string second;
  };
  // A delimiter is reported and also left in the input, so it opens the second token: "12(s)"
  // gives '(' and then the string. A "%" opens a comment instead, which is skipped.
  const Row rows[] = {
      {"abc\r\nx", 10, "kw:x"}, {"abc\rx", 13, "kw:x"}, {"abc\nx", 10, "kw:x"}, {"abc x", ' ', "kw:x"},
      {"abc/x", '/', "/x"},     {"abc", -1, ""},         {"12(s)", '(', "(s)"}, {"/N%c\nx", '%', "kw:x"},
  };
  for (const Row& row : rows) {
    PDFDOC doc;
    std::string data = row.text;
    MEMSTREAM input(reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()));
    doc.currentInput = &input;
    const int base = opp;
    ASSERT_EQ(doc.NextToken(), 1);
    EXPECT_EQ(doc.terminator, row.terminator) << testing::PrintToString(row.text);
    std::string second = doc.NextToken() ? RenderToken(doc.currentToken) : "";
    EXPECT_EQ(second, row.second) << testing::PrintToString(row.text);
    OPSTACK::PopN(opp - base);
    doc.currentInput = nullptr;
  }
}

}  // namespace

namespace {

// Tokens read from a file stream, whose 4096-byte blocks put token ends, pushed-back bytes and
// CR LF pairs on block boundaries, equal the tokens read from memory.
TEST(NextToken, FileStreamBlockBoundariesReadAsMemory) {
  std::string text;
  const char* pieces[] = {"/Name", " ",      "12",   "\r\n", "(str\\\r\ning)", "<41 42>", "[1 /N (s)]", "<</K 1/L[2]>>",
                          "-3.5",  "\r",     "%c\r\n", "kw",   "/A#42",          "\n",     "true",       "\t",
                          "()",    "<>",     "null"};
  unsigned state = 12345;
  while (text.size() < 3 * 4096) {
    state = state * 1103515245u + 12345u;
    text += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
    // A space follows only some pieces, so others run together, as in "12kw", and tokens also end
    // without white space.
    if ((state >> 8) % 3 == 0) text += " ";
  }
  // The same tokens for every starting shift, so that each byte meets a block boundary.
  testsupport::TempDir dir;
  // At shift s the first boundary falls at text offset 4096 - s. The 24 shifts thus move it over
  // 24 neighbouring bytes, more than the 13 of the longest piece.
  for (size_t shift = 0; shift < 24; ++shift) {
    std::string shifted = std::string(shift, ' ') + text;
    const std::string path = dir.File("tokens.txt");
    testsupport::WriteFileText(path, shifted);
    TokenRun fromMemory = Lex(shifted);
    ASSERT_EQ(fromMemory.code, 0);

    PDFDOC doc;
    FILTER* file = FILTER::OpenRead(path.c_str());
    ASSERT_NE(file, nullptr);
    doc.currentInput = file;
    std::vector<std::string> tokens;
    const int base = opp;
    while (doc.NextToken()) tokens.push_back(RenderToken(doc.currentToken));
    OPSTACK::PopN(opp - base);
    // Cleared first, so that doc doesn't point at the file stream once it is deleted.
    doc.currentInput = nullptr;
    CloseAndDeleteFilter(&file);
    EXPECT_EQ(tokens, fromMemory.tokens) << "shift " << shift;
  }
}

}  // namespace
