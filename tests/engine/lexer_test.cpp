// The lexer's text rules: byte classes, numbers, regular tokens with "#xx" escapes, literal and
// hex strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/lexer.h"

namespace {

// Bytes of a text with pushed-back bytes read again newest first, as the document's streams do.
struct TextInput {
  explicit TextInput(std::string text) : data(std::move(text)) {}
  int GetByte() {
    if (!pushed.empty()) {
      int c = static_cast<unsigned char>(pushed.back());
      pushed.pop_back();
      return c;
    }
    return pos < data.size() ? static_cast<unsigned char>(data[pos++]) : -1;
  }
  void UngetByte(int c) {
    if (c >= 0) pushed.push_back(static_cast<char>(c));
  }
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

TEST(ScanNumberText, NegativeZeroRealKeepsItsSign) {
  NumberText got = ScanNumberText("-0.0", 4);
  ASSERT_EQ(got.kind, NumberText::kReal);
  EXPECT_TRUE(std::signbit(got.real));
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
    EXPECT_EQ(in.Rest(), row.rest) << testing::PrintToString(row.input);
  }
}

TEST(DecodeLiteralString, Escapes) {
  struct Row {
    std::string input;  // the bytes after "("
    std::string bytes;
    std::string rest;
  };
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

TEST(DecodeHexString, BadBytesAreSyntaxError) {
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
