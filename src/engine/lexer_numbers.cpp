// Number tokens: the digits of a regular token read as an integer or a real.
#include <cfloat>
#include <cstdint>
#include <charconv>
#include <system_error>

#include "engine/lexer.h"

namespace {

// Exact doubles, as are integers below 2 to the 53rd: the quotient of the two is correctly rounded.
const double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A run of digits with at most one "." (no sign) gathered byte by byte, and its value when it has
// at most 15 significant digits and 22 fraction digits: digits and power of ten are exact
// doubles, so their quotient is the correctly rounded value. False for any other run. The digits
// are gathered as they are scanned, so a short real is read in one pass.
class SHORTDIGITS {
 public:
  // One byte of the run, a digit; afterPoint once the "." was seen.
  void Digit(char c, bool afterPoint) {
    if (afterPoint) ++fraction;
    if (digits == 0 && c == '0') return;
    if (++significant <= 15) digits = digits * 10 + static_cast<uint64_t>(c - '0');
  }
  bool Value(double& value) const {
    if (significant > 15 || fraction > 22) return false;
    value = static_cast<double>(digits) / kPowersOfTen[fraction];
    return true;
  }

 private:
  uint64_t digits = 0;
  int significant = 0;
  int fraction = 0;
};

bool ShortDigitsToDouble(const char* begin, const char* end, double& value) {
  SHORTDIGITS run;
  bool point = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    run.Digit(*p, point);
  }
  return run.Value(value);
}

// The real value of a run of digits with at most one "." (no sign). Correctly rounded; a value
// beyond the double range saturates instead of becoming infinite.
double DigitsToDouble(const char* begin, const char* end, bool hasNonzeroIntegerDigit) {
  if (begin == end || (end - begin == 1 && *begin == '.')) return 0.0;
  double value = 0.0;
  if (ShortDigitsToDouble(begin, end, value)) return value;
  auto [ptr, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) return hasNonzeroIntegerDigit ? DBL_MAX : 0.0;
  if (error != std::errc() || ptr != end) return 0.0;
  return value;
}

}  // namespace

NumberText ScanNumberText(const char* text, size_t length) {
  NumberText result;
  size_t pos = 0;
  if (pos < length && text[pos] == '+') {
    ++pos;
  } else {
    while (pos < length && text[pos] == '-') ++pos;
  }
  const bool negative = length > 0 && text[0] == '-';

  const size_t digitsBegin = pos;
  int significantDigits = 0;
  int64_t integer = 0;
  bool sawDigit = false;
  bool sawPoint = false;
  SHORTDIGITS shortRun;
  for (; pos < length; ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      sawDigit = true;
      shortRun.Digit(c, sawPoint);
      if (!sawPoint && (significantDigits > 0 || c != '0')) {
        if (++significantDigits <= 18) integer = integer * 10 + (c - '0');
      }
    } else if (c == '.') {
      if (sawPoint) return result;
      sawPoint = true;
    } else {
      break;
    }
  }
  if (!sawDigit && pos < length) return result;

  if (sawPoint) {
    result.kind = NumberText::kReal;
    if (!shortRun.Value(result.real))
      result.real = DigitsToDouble(text + digitsBegin, text + pos, significantDigits > 0);
    if (negative) result.real = -result.real;
    return result;
  }
  if (negative && length > 1 && text[1] == '-') return result;
  if (significantDigits > 18) {
    result.kind = NumberText::kReal;
    result.longInteger = true;
    result.real = DigitsToDouble(text + digitsBegin, text + pos, true);
    if (negative) result.real = -result.real;
    return result;
  }
  result.kind = NumberText::kInteger;
  result.integer = negative ? -integer : integer;
  return result;
}

NumberText ScanPlainNumber(const char* text, size_t length) {
  NumberText result;
  size_t pos = 0;
  if (length > 0 && (text[0] == '-' || text[0] == '+')) pos = 1;
  if (pos == length || length - pos > 18) return result;
  // At most 18 digits: their value fits, leading zeros and all.
  uint64_t value = 0;
  int fraction = 0;
  int point = 0;
  for (size_t i = pos; i < length; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit <= 9) {
      value = value * 10 + digit;
      fraction += point;
    } else if (text[i] == '.' && !point) {
      point = 1;
    } else {
      return result;
    }
  }
  const bool negative = text[0] == '-';
  if (!point) {
    result.kind = NumberText::kInteger;
    const int64_t integer = static_cast<int64_t>(value);
    result.integer = negative ? -integer : integer;
    return result;
  }
  // Fewer than 16 digits' worth: the quotient is the correctly rounded real the long form gives.
  if (length - pos < 2 || value >= 1000000000000000ULL) return result;
  result.kind = NumberText::kReal;
  result.real = static_cast<double>(value) / kPowersOfTen[fraction];
  if (negative) result.real = -result.real;
  return result;
}
