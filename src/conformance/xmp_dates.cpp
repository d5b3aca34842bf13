// Dates of the information dictionary and of XMP, and the date operations on /Info entries.
#include "conformance/xmp_dates.h"

#include <time.h>

#include <cstdio>

#include "conformance/xmp_processor.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfobj.h"

namespace {

// Larger than the widest zone offset the two-digit fields can hold (99 h 45 min is 359100 s), so
// the same written date read with and without a zone gets two different keys.
constexpr int64_t kNoZoneShift = 12345678;
// Days before 0000-01-01 counted from 1970-01-01, and a margin so that zone offsets of up to
// 99 hours never take a valid date to 0 or below.
constexpr int64_t kDaysToYearZero = 719528;
// For 0000-01-01T00:00:00+99:45 the ten days give 864000 s, and taking off 359100 leaves 504900,
// still above the 0 that marks an invalid date.
constexpr int64_t kMarginDays = 10;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table unchecked, so it must be 1 to 12; ComputeKey tests it earlier in the
// same condition that calls this.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year and keeps it out
  // of the month formula below.
  year -= month <= 2;
  // Division in C++ truncates toward zero, so negative years are moved first: January of year 0 is
  // year -1 here and falls in era -1, with yearOfEra 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the year is 1969, era 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080
  // and 584388 + 135080 - 719468 gives 0.
  return era * 146097 + dayOfEra - 719468;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A result of 0 can mean the digit 0 or no digit, so callers look at digitsRead. The terminating
// zero byte is no digit, which keeps the cursor inside the text.
int32_t XMPDATE::ReadDigits(int n) {
  int32_t value = 0;
  digitsRead = 0;
  while (digitsRead < n && IsDigit(*cursor)) {
    value = value * 10 + (*cursor++ - '0');
    ++digitsRead;
  }
  return value;
}

int64_t XMPDATE::ParsePdf(const char* text, bool strict) {
  *this = XMPDATE();
  cursor = text ? text : "";
  if (cursor[0] == 'D' && cursor[1] == ':') cursor += 2;
  bool exact = true;
  year = ReadDigits(4);
  if (digitsRead == 0) return key = 0;
  exact = exact && digitsRead == 4;
  month = ReadDigits(2);
  const bool hasMonth = digitsRead > 0;
  exact = exact && (!hasMonth || digitsRead == 2);
  day = hasMonth ? ReadDigits(2) : 0;
  const bool hasDay = hasMonth && digitsRead > 0;
  exact = exact && (!hasDay || digitsRead == 2);
  if (!hasMonth) month = 1;
  if (!hasDay) day = 1;
  // Without this, "D:20240315" would take the no-zone shift in ComputeKey.
  if (*cursor == 0) zoneSign = 'Z';  // a date alone
  int32_t* const times[3] = {&hour, &minute, &second};
  for (int32_t* field : times) {
    *field = ReadDigits(2);
    // A time may stop after any field; the ones not given read as 0 with no digits. One digit
    // alone is what makes the text inexact.
    exact = exact && (digitsRead == 0 || digitsRead == 2);
  }
  if (*cursor == '+' || *cursor == '-' || *cursor == 'Z') {
    // ISO 32000 gives every sign, Z included, the hours and minutes after it.
    const char sign = *cursor++;
    zoneSign = sign;
    zoneHours = ReadDigits(2);
    if (*cursor == '\'') {
      ++cursor;
      zoneMinutes = ReadDigits(2);
      if (*cursor == '\'')
        ++cursor;
      else if (strict)
        return key = 0;
    }
    // The digits after Z are still read, so that "Z00'00'" leaves nothing over for the strict
    // test, but they do not count.
    if (sign == 'Z') zoneHours = zoneMinutes = 0;
  }
  // A strict failure sets only the key to 0; the fields keep what was read.
  if (strict && (*cursor || !exact)) return key = 0;
  return ComputeKey();
}

// Unlike ParsePdf, a text that ends after the date keeps zoneSign 0, so ComputeKey shifts its key.
int64_t XMPDATE::ParseXmp(const char* text, bool strict) {
  *this = XMPDATE();
  cursor = text ? text : "";
  month = day = 1;
  bool exact = true;
  year = ReadDigits(4);
  if (digitsRead == 0) return key = 0;
  exact = digitsRead == 4;
  if (*cursor == '-') {
    ++cursor;
    month = ReadDigits(2);
    exact = exact && digitsRead == 2;
    if (*cursor == '-') {
      ++cursor;
      day = ReadDigits(2);
      exact = exact && digitsRead == 2;
    }
  }
  if (*cursor == 'T') {
    ++cursor;
    hour = ReadDigits(2);
    exact = exact && digitsRead == 2;
    if (*cursor == ':') {
      ++cursor;
      minute = ReadDigits(2);
      exact = exact && digitsRead == 2;
      if (*cursor == ':') {
        ++cursor;
        second = ReadDigits(2);
        exact = exact && digitsRead == 2;
        // Fractions are passed over and not stored, so two times that differ only in them get
        // equal keys.
        if (*cursor == '.') {
          ++cursor;
          while (IsDigit(*cursor)) ++cursor;
        }
      }
    }
    if (*cursor == '+' || *cursor == '-') {
      zoneSign = *cursor++;
      zoneHours = ReadDigits(2);
      exact = exact && digitsRead == 2;
      if (*cursor == ':') {
        ++cursor;
        zoneMinutes = ReadDigits(2);
        exact = exact && digitsRead == 2;
      }
    } else if (*cursor == 'Z') {
      ++cursor;
      zoneSign = 'Z';
    } else if (strict) {
      return key = 0;  // a time needs its zone
    }
  }
  if (strict && (*cursor || !exact)) return key = 0;
  return ComputeKey();
}

int64_t XMPDATE::ComputeKey() {
  key = 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return key;
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return key;
  // This is the time as written; the zone is applied to the copy in seconds.
  secondsOfDay = (hour * 60 + minute) * 60 + second;
  // Changes the field itself: an offset of 05:20 counts as 05:00, and a later format writes it
  // that way.
  if (zoneMinutes % 15 != 0 || zoneMinutes >= 60) zoneMinutes = 0;
  zoneOffset = zoneMinutes * 60 + zoneHours * 3600;
  // 12:00 at +02:00 is 43200 - 7200 = 36000, or 10:00 UTC. The sum may fall below 0 or pass 86400;
  // adding it to whole days carries it into the neighbouring day.
  int64_t seconds = secondsOfDay;
  if (zoneSign == '+')
    seconds -= zoneOffset;
  else if (zoneSign == '-')
    seconds += zoneOffset;
  else if (zoneSign != 'Z')
    seconds += kNoZoneShift;
  const int64_t days = DaysFromCivil(year, month, day) + kDaysToYearZero + kMarginDays;
  key = days * 86400 + seconds;
  return key;
}

void XMPDATE::FormatPdf(char (&out)[kXmpDateTextSize]) const {
  int length = std::snprintf(out, sizeof out, "D:%04d%02d%02d", year, month, day);
  if (!hour && !minute && !second && !zoneHours && !zoneMinutes && !zoneSign) return;
  length += std::snprintf(out + length, sizeof out - length, "%02d%02d%02d", hour, minute, second);
  // An offset of zero is written as Z whatever the sign, and so is a time that had no zone.
  if (zoneHours || zoneMinutes)
    std::snprintf(out + length, sizeof out - length, "%c%02d'%02d'", zoneSign, zoneHours, zoneMinutes);
  else
    std::snprintf(out + length, sizeof out - length, "Z");
}

void XMPDATE::SetLocalTime(int64_t seconds) {
  *this = XMPDATE();
  const time_t when = static_cast<time_t>(seconds);
  struct tm local = {};
  localtime_r(&when, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
  // tm_gmtoff: seconds east of UTC, daylight saving included.
  const long east = local.tm_gmtoff / 60;
  // The sign is kept apart from the size: -12600 s is -210 minutes, stored as '-', 3 and 30.
  const long magnitude = east < 0 ? -east : east;
  zoneSign = east > 0 ? '+' : east < 0 ? '-' : 'Z';
  zoneHours = static_cast<int32_t>(magnitude / 60);
  zoneMinutes = static_cast<int32_t>(magnitude % 60);
}

void XMPDATE::SetNow() { SetLocalTime(SaveTime()); }

const char* XMPPROCESSOR::PdfDateToXmpDate(const char* text, bool strict) {
  XMPDATE date;
  date.ParsePdf(text, strict);
  if (strict && *date.cursor) return vocabulary.empty;
  char out[64];
  int length = std::snprintf(out, sizeof out, "%04d-%02d-%02d", date.year, date.month, date.day);
  if (date.hour || date.minute || date.second || date.zoneHours || date.zoneMinutes || date.zoneSign) {
    length += std::snprintf(out + length, sizeof out - length, "T%02d:%02d:%02d", date.hour, date.minute, date.second);
    if (date.zoneHours || date.zoneMinutes)
      std::snprintf(out + length, sizeof out - length, "%c%02d:%02d", date.zoneSign, date.zoneHours, date.zoneMinutes);
    else
      std::snprintf(out + length, sizeof out - length, "Z");
  }
  // The buffer ends with this call, so the interned text is what the caller gets.
  return Intern(out);
}

namespace {

const char* StoreDate(XMPPROCESSOR& xmp, PDFOBJ& info, PDFNAME* key, const XMPDATE& date) {
  char text[kXmpDateTextSize];
  date.FormatPdf(text);
  PDFOBJ value;
  value.InitString(text);
  info.DictPut(key, value);
  return xmp.Intern(text);
}

}  // namespace

// Null means that the entry has no text, and then nothing is written. Otherwise the entry holds a
// date with a zone afterwards, and the result is its text.
const char* XMPPROCESSOR::NormalizeInfoDate(PDFOBJ& info, PDFNAME* key) {
  PDFOBJ entry = info.DictGet(key);
  const char* text = PdfTextToUtf8(entry);
  if (!text) return nullptr;
  XMPDATE date;
  if (date.ParsePdf(text, true) != 0) {
    // A valid date with a zone stays as it is. One without, such as D:20240315120000, is written
    // back with the same digits and a Z.
    if (date.zoneSign) return text;
    return StoreDate(*this, info, key, date);
  }
  // Replaces every field left by the failed parse, so no part of the unreadable date survives.
  date.SetNow();
  return StoreDate(*this, info, key, date);
}

const char* XMPPROCESSOR::SetInfoDateNow(PDFOBJ& info, PDFNAME* key) {
  XMPDATE date;
  date.SetNow();
  return StoreDate(*this, info, key, date);
}
