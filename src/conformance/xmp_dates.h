// XMPDATE: a date of the information dictionary (D:YYYYMMDDHHmmSS+HH'mm') or of XMP
// (YYYY-MM-DDThh:mm:ss+hh:mm), with a key that orders instants: equal keys are the same instant,
// 0 is no valid date. The current time comes from the save clock (SaveTime: SOURCE_DATE_EPOCH
// when set) in the process's local zone.
#pragma once

#include <cstddef>
#include <cstdint>

class PDFOBJ;

// Room for every text FormatPdf writes.
constexpr size_t kXmpDateTextSize = 40;

struct XMPDATE {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t zoneSign = 0;  // '+', '-', 'Z', or 0 when no zone was given
  int32_t zoneHours = 0;
  int32_t zoneMinutes = 0;
  int32_t secondsOfDay = 0;  // in UTC, before the day is counted
  int32_t zoneOffset = 0;    // seconds
  int64_t key = 0;
  const char* cursor = "";  // where the last parse stopped
  int32_t digitsRead = 0;   // of the last ReadDigits

  // At most n decimal digits at the cursor (0 when there is none).
  int32_t ReadDigits(int n);
  // The PDF form, "D:" optional. Missing month and day are 01 (ISO 32000), and a text that ends
  // after the date is in UTC. Strict: exact digit counts, the zone closed by its apostrophe and
  // nothing left over. Returns the key.
  int64_t ParsePdf(const char* text, bool strict);
  // The XMP form (the ISO 8601 profile of XMP): year, then optional month, day, time and
  // fractions. Strict: exact digit counts, a zone after a time and nothing left over.
  int64_t ParseXmp(const char* text, bool strict);
  // Seconds from a fixed origin before year 0 (proleptic Gregorian calendar); a date without a
  // zone is moved by 12345678 s so that it never equals a zoned one. 0 for an invalid date.
  int64_t ComputeKey();
  // D:YYYYMMDD, then HHmmSS and the zone unless time and zone are all zero.
  void FormatPdf(char (&out)[kXmpDateTextSize]) const;
  // The save clock's time in the local zone; the key is not computed.
  void SetNow();
  // The local time of the given seconds since 1970.
  void SetLocalTime(int64_t seconds);
};

// A PDF text string for UTF-8 text: the bytes themselves when all are below 0x80, else UTF-16BE
// with its byte-order mark (bytes that are no UTF-8 taken as Latin-1).
void Utf8ToPdfText(PDFOBJ& out, const char* text);
