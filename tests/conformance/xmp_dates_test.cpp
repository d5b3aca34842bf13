// Dates of PDF and XMP: parsing, keys against Python's datetime, formatting, the save clock in
// several time zones, the /Info date operations; PDF text strings to UTF-8 and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "common/test_support.h"
#include "conformance/xmp_dates.h"
#include "conformance/xmp_support.h"
#include "engine/pdfdoc_edits.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"

namespace {

using namespace testsupport;

// The key of 1970-01-01T00:00:00Z: keys of zoned dates are Unix times plus this.
const int64_t kEpochKey = [] {
  // The value comes from the parser itself, so the tests depend on differences between keys and
  // not on where the keys start.
  XMPDATE date;
  return date.ParseXmp("1970-01-01T00:00:00Z", true);
}();
// The key of a date with a time but no zone lies this much above the key of the same clock time in
// UTC. The last check of the parse test holds this.
constexpr int64_t kNoZoneShift = 12345678;

// Sets TZ (and SOURCE_DATE_EPOCH) for the life of the object.
class Clock {
 public:
  // A null value removes the variable for the life of the object. tzset must follow the change,
  // because the C library keeps the zone it read before. The environment belongs to the whole
  // process, so no other thread may use it meanwhile.
  Clock(const char* zone, const char* epoch) {
    Save("TZ", zone, savedZone_, hadZone_);
    Save("SOURCE_DATE_EPOCH", epoch, savedEpoch_, hadEpoch_);
    tzset();
  }
  ~Clock() {
    Restore("TZ", savedZone_, hadZone_);
    Restore("SOURCE_DATE_EPOCH", savedEpoch_, hadEpoch_);
    tzset();
  }

 private:
  // The old value is copied before setenv or unsetenv runs, since either may invalidate the
  // pointer from getenv. The flag tells a variable that was unset from one that was empty.
  static void Save(const char* name, const char* value, std::string& saved, bool& had) {
    const char* old = std::getenv(name);
    had = old != nullptr;
    if (old) saved = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A variable that was not set is removed again and not left empty: an empty TZ means UTC, while
  // a missing one means the system's zone.
  static void Restore(const char* name, const std::string& saved, bool had) {
    if (had)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  }
  std::string savedZone_, savedEpoch_;
  bool hadZone_ = false, hadEpoch_ = false;
};

// One text with its expected outcome; the fields are compared only where the date is valid.
struct ParseRow {
  const char* text;
  bool xmp;
  bool strict;
  bool valid;
  const char* fields;  // "YYYY-MM-DD hh:mm:ss S zh:zm" of a valid date (S: the zone sign or '.')
};

// A date without a zone has the sign 0, which is printed as '.', because a NUL character would end
// the text before the zone fields.
std::string Fields(const XMPDATE& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c %02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second, d.zoneSign ? d.zoneSign : '.', d.zoneHours, d.zoneMinutes);
  return text;
}

TEST(XmpDates, ParsePdfAndXmpForms) {
  // The rows fix where the two forms differ: a PDF date without a time gets the zone Z, while an
  // XMP date without one stays zoneless. Strict reading also refuses a PDF zone without its
  // closing apostrophe and an XMP time without a zone, both of which lenient reading takes.
  const ParseRow rows[] = {
      {"D:20200315", false, true, true, "2020-03-15 00:00:00 Z 00:00"},
      {"D:20200315103000", false, true, true, "2020-03-15 10:30:00 . 00:00"},
      {"D:20200315103000+01'00'", false, true, true, "2020-03-15 10:30:00 + 01:00"},
      {"D:20200315103000+01'00", false, true, false, ""},
      {"D:20200315103000+01'00", false, false, true, "2020-03-15 10:30:00 + 01:00"},
      {"D:20200315103000-05", false, true, true, "2020-03-15 10:30:00 - 05:00"},
      {"D:20200315103000Z", false, true, true, "2020-03-15 10:30:00 Z 00:00"},
      {"D:20200315103000Z00'00'", false, true, true, "2020-03-15 10:30:00 Z 00:00"},
      {"D:20200315103000+01'20'", false, true, true, "2020-03-15 10:30:00 + 01:00"},  // zone minutes 20 read as 0
      {"20200315", false, true, true, "2020-03-15 00:00:00 Z 00:00"},
      {"D:2019", false, true, true, "2019-01-01 00:00:00 Z 00:00"},
      {"D:201903", false, true, true, "2019-03-01 00:00:00 Z 00:00"},
      {"D:2019031", false, true, false, ""},
      {"D:20190230", false, true, false, ""},
      {"D:20200229", false, true, true, "2020-02-29 00:00:00 Z 00:00"},
      {"D:21000229", false, true, false, ""},
      {"D:20200315240000Z", false, true, false, ""},
      {"D:20200315103000 junk", false, true, false, ""},
      {"D:", false, false, false, ""},
      {"2020-03-15", true, true, true, "2020-03-15 00:00:00 . 00:00"},
      {"2020-03", true, true, true, "2020-03-01 00:00:00 . 00:00"},
      {"2020", true, true, true, "2020-01-01 00:00:00 . 00:00"},
      {"2020-03-15T10:30:00", true, true, false, ""},
      {"2020-03-15T10:30:00", true, false, true, "2020-03-15 10:30:00 . 00:00"},
      {"2020-03-15T10:30+01:00", true, true, true, "2020-03-15 10:30:00 + 01:00"},
      {"2020-03-15T10:30:00.25+01:00", true, true, true, "2020-03-15 10:30:00 + 01:00"},
      {"2020-03-15T10:30:00Z", true, true, true, "2020-03-15 10:30:00 Z 00:00"},
      {"2020-3-15", true, true, false, ""},
      {"2020-03-15T10:30:00+01:00x", true, true, false, ""},
      {"", true, true, false, ""},
      {"yesterday", true, false, false, ""},
  };
  for (const ParseRow& row : rows) {
    XMPDATE date;
    // A key of 0 means that the text is no date, so validity is read from the key alone.
    const int64_t key = row.xmp ? date.ParseXmp(row.text, row.strict) : date.ParsePdf(row.text, row.strict);
    EXPECT_EQ(key != 0, row.valid) << row.text;
    if (row.valid) {
      EXPECT_EQ(Fields(date), row.fields) << row.text;
    }
  }
  // The same clock time without and with Z: the keys must differ by exactly the shift, so the two
  // never count as equal.
  XMPDATE zoneless, zoned;
  EXPECT_EQ(zoneless.ParsePdf("D:20200315103000", true), zoned.ParsePdf("D:20200315103000Z", true) + kNoZoneShift);
}

// Keys against Python: every date is valid exactly when datetime takes it, and the key of a
// zoned date is its Unix time plus one constant; equal instants in different zones are equal keys.
TEST(XmpDates, KeysAgreeWithPythonDatetime) {
  ZARVOL_REQUIRE_TOOL(kSystemPython);
  std::ostringstream lines;
  int rows = 0;
  // The last entry, with sign 0, writes no zone at all. The quarter-hour and half-hour zones show
  // whether the minutes enter the key with the right sign.
  const struct {
    char sign;
    int hours, minutes;
  } zones[] = {{'Z', 0, 0}, {'+', 14, 0}, {'-', 12, 0}, {'+', 5, 45}, {'-', 3, 30}, {0, 0, 0}};
  // The loops give 14 years x 12 months x 5 days x 3 times x 6 zones = 15120 texts. Impossible
  // ones such as 30 February are included on purpose, as both sides must refuse them. 1900 and
  // 2100 are no leap years, 2000 and 2400 are.
  for (int year : {1, 4, 100, 400, 1582, 1900, 1970, 1999, 2000, 2019, 2020, 2100, 2400, 9999}) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 28, 29, 30, 31}) {
        for (const char* time : {"00:00:00", "23:59:59", "24:00:00"}) {
          for (const auto& zone : zones) {
            char text[64];
            int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%s", year, month, day, time);
            if (zone.sign == 'Z')
              std::snprintf(text + length, sizeof text - length, "Z");
            else if (zone.sign)
              std::snprintf(text + length, sizeof text - length, "%c%02d:%02d", zone.sign, zone.hours, zone.minutes);
            XMPDATE date;
            // Lenient reading, because strict reading refuses the texts that have a time but no
            // zone.
            const int64_t key = date.ParseXmp(text, false);
            // Writes the text, the Unix time derived from the key and the validity. For a refused
            // date the number means nothing, and the script then looks only at the last column.
            lines << text << " " << key - kEpochKey - (zone.sign ? 0 : kNoZoneShift) << " " << (key != 0) << "\n";
            ++rows;
          }
        }
      }
    }
  }
  TempDir dir;
  WriteFileText(dir.File("dates.txt"), lines.str());
  // The script treats a text as zoneless when it has no '+' and no more than the two hyphens of
  // the date; a third hyphen is a negative zone. It reads zoneless times as UTC, which fits the
  // shift already taken off above.
  WriteFileText(dir.File("check.py"),
                "import datetime, sys\n"
                "bad = 0\n"
                "for line in open(sys.argv[1]):\n"
                "    text, seconds, valid = line.split()\n"
                "    stamp = text.replace('Z', '+00:00')\n"
                "    naive = not ('+' in stamp or stamp.count('-') > 2)\n"
                "    try:\n"
                "        when = datetime.datetime.fromisoformat(stamp)\n"
                "        if naive: when = when.replace(tzinfo=datetime.timezone.utc)\n"
                "        expected = (when - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)) // "
                "datetime.timedelta(seconds=1)\n"
                "        ok = valid == '1' and int(seconds) == expected\n"
                "    except ValueError:\n"
                "        ok = valid == '0'\n"
                "    if not ok:\n"
                "        bad += 1\n"
                "        if bad < 10: print('differs:', line.strip())\n"
                "print('checked', sum(1 for _ in open(sys.argv[1])), 'dates,', bad, 'differ')\n"
                "sys.exit(1 if bad else 0)\n");
  CommandResult checked = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(dir.File("check.py")) + " " + ShellQuote(dir.File("dates.txt")));
  EXPECT_EQ(checked.status, 0) << checked.output;
  std::printf("%s", checked.output.c_str());
  EXPECT_GT(rows, 10000);

  // Each pair is one instant whose UTC date falls on another day, month or year. 00:30 at +01:00
  // on 1 March 2100 is 23:30 UTC on 28 February, as 2100 has no 29th; the last pair is midnight
  // UTC on 1 January 2020, reached from both sides.
  const char* same[][2] = {{"2019-03-01T00:30:00+01:00", "2019-02-28T23:30:00Z"},
                           {"2100-03-01T00:30:00+01:00", "2100-02-28T23:30:00Z"},
                           {"2020-01-01T05:45:00+05:45", "2019-12-31T20:30:00-03:30"}};
  for (const auto& pair : same) {
    XMPDATE a, b;
    EXPECT_EQ(a.ParseXmp(pair[0], true), b.ParseXmp(pair[1], true)) << pair[0] << " " << pair[1];
    // Two refused texts would also have equal keys, both 0, so equality alone would not be enough.
    EXPECT_NE(a.key, 0);
  }
  // Midnight at +14:00 on the first day of year 0 is 14 hours earlier in UTC, before the year
  // begins. The key must still be above 0, which stands for failure, and must grow with the next
  // second.
  XMPDATE first, last;
  EXPECT_GT(first.ParseXmp("0000-01-01T00:00:00+14:00", true), 0);  // no wrap-around from year 0
  EXPECT_LT(first.key, last.ParseXmp("0000-01-01T00:00:01+14:00", true));
}

TEST(XmpDates, FormatsOfPdfAndXmp) {
  // The PDF and the XMP text of each row come from the same source string. A zone of +00'00' and a
  // missing zone are both written as Z, and missing months, days and times are filled with their
  // first value.
  const struct {
    const char* pdf;
    const char* formatted;
    const char* xmp;
  } rows[] = {
      {"D:20200315", "D:20200315000000Z", "2020-03-15T00:00:00Z"},
      {"D:20200315103000+01'00'", "D:20200315103000+01'00'", "2020-03-15T10:30:00+01:00"},
      {"D:20200315103000-05'30'", "D:20200315103000-05'30'", "2020-03-15T10:30:00-05:30"},
      {"D:20200315103000+00'00'", "D:20200315103000Z", "2020-03-15T10:30:00Z"},
      {"D:20200315103000", "D:20200315103000Z", "2020-03-15T10:30:00Z"},
      {"D:2019", "D:20190101000000Z", "2019-01-01T00:00:00Z"},
      {"D:201903", "D:20190301000000Z", "2019-03-01T00:00:00Z"},
  };
  XMPPROCESSOR xmp;
  for (const auto& row : rows) {
    XMPDATE date;
    date.ParsePdf(row.pdf, false);
    char text[kXmpDateTextSize];
    date.FormatPdf(text);
    EXPECT_STREQ(text, row.formatted) << row.pdf;
    EXPECT_STREQ(xmp.PdfDateToXmpDate(row.pdf, true), row.xmp) << row.pdf;
  }
  // Filled by hand and never parsed, so it has neither time nor zone, and only the day is written.
  // The same day read from "D:20200315" gets the zone Z and is written with its time, as in the
  // first row.
  XMPDATE plain;
  plain.year = 2020, plain.month = 3, plain.day = 15;
  char text[kXmpDateTextSize];
  plain.FormatPdf(text);
  EXPECT_STREQ(text, "D:20200315");
  // A text that is no date gives an empty string, not a null pointer.
  EXPECT_STREQ(xmp.PdfDateToXmpDate("D:20200315103000 junk", true), "");
}

// The save clock: SOURCE_DATE_EPOCH in the local zone, as the engine stamps /ModDate and as
// Python's zoneinfo gives it.
TEST(XmpDates, NowIsTheSaveClockInTheLocalZone) {
  ZARVOL_REQUIRE_TOOL(kSystemPython);
  // Berlin appears with a September and a January time, so both +02'00' and +01'00' are needed
  // from one zone. Epoch 0 must count as a time and not as a missing value: in Los Angeles it is
  // 16:00 on 31 December 1969.
  const struct {
    const char* zone;
    const char* epoch;
  } rows[] = {{"UTC", "1600000000"},           {"Europe/Berlin", "1600000000"}, {"Europe/Berlin", "1610000000"},
              {"America/St_Johns", "1610000000"}, {"Asia/Kathmandu", "1600000000"}, {"America/Los_Angeles", "0"}};
  for (const auto& row : rows) {
    char ours[kXmpDateTextSize];
    char engine[kPdfDateSize];
    {
      // Both texts are made while this object lives, so they see the same zone and epoch. The old
      // environment is back before Python starts, which gets zone and epoch as arguments instead.
      Clock clock(row.zone, row.epoch);
      XMPDATE now;
      now.SetNow();
      now.FormatPdf(ours);
      FormatPdfDate(SaveTime(), engine);
    }
    EXPECT_STREQ(ours, engine) << row.zone << " " << row.epoch;
    // The offset is split by absolute value so that the minutes stay right west of UTC: St John's
    // at -210 minutes gives 3 hours and 30 minutes with the sign in front, -03'30'. Rounding down
    // the signed value would give -4 hours.
    CommandResult python = testsupport::Run(std::string(kSystemPython) +
                               " -c \"import datetime, zoneinfo, sys; t = datetime.datetime.fromtimestamp(int(sys.argv[1]), "
                               "zoneinfo.ZoneInfo(sys.argv[2])); o = int(t.utcoffset().total_seconds() // 60); "
                               "z = 'Z' if o == 0 else \\\"%s%02d'%02d'\\\" % ('+' if o > 0 else '-', abs(o) // 60, abs(o) % 60); "
                               "print(t.strftime('D:%Y%m%d%H%M%S') + z)\" " +
                               row.epoch + " " + row.zone);
    EXPECT_EQ(python.output, std::string(ours) + "\n") << row.zone << " " << row.epoch;
  }
}

TEST(XmpDates, InfoDatesNormalisedAndStamped) {
  // Fixes the save time at 2020-09-13 12:26:40 UTC, the stamp expected below wherever the present
  // time is written.
  Clock clock("UTC", "1600000000");
  XMPPROCESSOR xmp;
  // Three outcomes: a date without a time stays as stored, a time without a zone gains Z, and a
  // text that is no date gives way to the save time.
  const struct {
    const char* stored;
    const char* result;  // returned and left in /Info
  } rows[] = {
      {"D:20200315103000+01'00'", "D:20200315103000+01'00'"},
      {"D:20200315", "D:20200315"},
      {"D:2019", "D:2019"},  // a partial date is a date: never replaced by the save time
      {"D:20200315103000", "D:20200315103000Z"},
      {"last Tuesday", "D:20200913122640Z"},
  };
  for (const auto& row : rows) {
    PDFOBJ info;
    info.InitDict(2);
    PDFOBJ value;
    value.InitString(row.stored);
    info.DictPut(Atom(N_CreationDate), value);
    EXPECT_STREQ(xmp.NormalizeInfoDate(info, Atom(N_CreationDate)), row.result) << row.stored;
    // Read back from the dictionary, because the returned text alone would not show that the entry
    // was replaced.
    PDFOBJ stored = info.DictGet(Atom(N_CreationDate));
    ASSERT_EQ(stored.type, OBJ_STRING);
    EXPECT_EQ(std::string(stored.u.string->bytes, stored.u.string->length), row.result) << row.stored;
  }
  PDFOBJ info;
  info.InitDict(2);
  // Normalising does not invent a missing entry, it returns null; SetInfoDateNow below adds the
  // entry.
  EXPECT_EQ(xmp.NormalizeInfoDate(info, Atom(N_ModDate)), nullptr);
  EXPECT_STREQ(xmp.SetInfoDateNow(info, Atom(N_ModDate)), "D:20200913122640Z");
  PDFOBJ stamped = info.DictGet(Atom(N_ModDate));
  EXPECT_EQ(std::string(stamped.u.string->bytes, stamped.u.string->length), "D:20200913122640Z");
}

// Uses the stored length, as UTF-16 text contains NUL bytes. The value must be a string object;
// its type is not tested here.
std::string Bytes(const PDFOBJ& value) { return std::string(value.u.string->bytes, value.u.string->length); }

TEST(XmpText, PdfTextToUtf8AndBack) {
  XMPPROCESSOR xmp;
  // Conversion may also rewrite the document's string, which the third column holds. Little-endian
  // text becomes big-endian and control characters other than tab become '?', but a lone surrogate
  // or an odd last byte stays in the string and is only replaced or dropped in the UTF-8. The pair
  // D83D DE00 is U+1F600, F0 9F 98 80 in UTF-8.
  const struct {
    std::string string;
    std::string utf8;
    std::string normalised;  // the document's string afterwards
  } rows[] = {
      {std::string("\xFF\xFE\x41\x00", 4), "A", std::string("\xFE\xFF\x00\x41", 4)},
      {"\x80", "\xE2\x80\xA2", "\x80"},
      {"a\x01" "b\tc", "a?b\tc", "a?b\tc"},
      {"\x7F\x9F\xAD", "\x7F\xC2\x9F\xC2\xAD", "\x7F\x9F\xAD"},
      {std::string("\xFE\xFF\x00\x41\x00\x02", 6), "A?", std::string("\xFE\xFF\x00\x41\x00\x3F", 6)},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
      {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\xEF\xBF\xBD" "A", std::string("\xFE\xFF\xD8\x3D\x00\x41", 6)},
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A", std::string("\xFE\xFF\x00\x41\x00", 5)},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9", "\xEF\xBB\xBF" "caf\xC3\xA9"},
  };
  for (const auto& row : rows) {
    PDFOBJ value;
    value.InitString(row.string.data(), row.string.size());
    EXPECT_STREQ(xmp.PdfTextToUtf8(value), row.utf8.c_str());
    EXPECT_EQ(Bytes(value), row.normalised);
  }
  // An object that is no string gives null, unlike an empty result.
  PDFOBJ number;
  number.SetInt(3);
  EXPECT_EQ(xmp.PdfTextToUtf8(number), nullptr);

  // ASCII text is stored byte for byte; anything else becomes big-endian UTF-16 with a mark, so
  // "café" takes 2 + 4 x 2 = 10 bytes. The literals are split because a hex escape would otherwise
  // swallow a following letter such as "a" or "c".
  const struct {
    const char* utf8;
    std::string pdf;
  } back[] = {
      {"abc", "abc"},
      {"caf\xC3\xA9", std::string("\xFE\xFF\x00" "c\x00" "a\x00" "f\x00\xE9", 10)},
      {"\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
      {"a\xFF", std::string("\xFE\xFF\x00" "a\x00\xFF", 6)},  // no UTF-8: the byte as Latin-1, and the rest kept
      {"", ""},
  };
  for (const auto& row : back) {
    PDFOBJ value;
    Utf8ToPdfText(value, row.utf8);
    EXPECT_EQ(Bytes(value), row.pdf) << row.utf8;
  }
}

// PDFDocEncoding as pikepdf's codec reads it, over every byte it defines.
TEST(XmpText, DocEncodingAgreesWithPikepdf) {
  ZARVOL_REQUIRE_TOOL(kSystemPython);
  XMPPROCESSOR xmp;
  std::string ours;
  // Starts at the space, because lower control characters are turned into '?' on conversion. The
  // 224 bytes less the three skipped ones leave 221, and the Python line must skip the same three,
  // since the results are compared as one text.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F || byte == 0x9F || byte == 0xAD) continue;  // undefined: pikepdf refuses them
    PDFOBJ value;
    const char text = static_cast<char>(byte);
    // The length is passed because a single char has no terminating NUL.
    value.InitString(&text, 1);
    ours += xmp.PdfTextToUtf8(value);
  }
  TempDir dir;
  WriteFileText(dir.File("ours.txt"), ours);
  CommandResult python = testsupport::Run(std::string(kSystemPython) +
                             " -c \"import pikepdf, sys; b = bytes(c for c in range(0x20, 0x100) if c not in (0x7f, 0x9f, 0xad)); "
                             "sys.exit(0 if b.decode('pdfdoc') == open(sys.argv[1], encoding='utf-8').read() else 1)\" " +
                             ShellQuote(dir.File("ours.txt")));
  EXPECT_EQ(python.status, 0) << python.output;
}

}  // namespace
