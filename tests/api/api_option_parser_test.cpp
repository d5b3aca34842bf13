/*
 * Runs the option parsers over tables of rows and compares the whole outcome, both the filled
 * record and the text logged on the way. A row starts from a default or given record, LogCapture
 * diverts the two log hooks into g_log for the length of one parse, and Describe turns the parsed
 * and the expected record into strings, so that a failure prints the fields side by side. The
 * hooks and g_log are global, so a capture has to exist before the parse and g_log has to be read
 * before the next capture clears it. Two smaller tests cover pointer ownership and null or
 * negative input.
 */
#include "api/api_option_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/process_state.h"

namespace {

// The log lines and the WARNING lines of the LineSink, in the order the parse writes them.
std::string g_log;
// Serves both hooks, so log lines and warnings land in one string and their relative order is part
// of what a row compares. Nothing is added to the text: the newlines in the expected logs have to
// come from the parser itself.
int CaptureLog(const char* text) {
  g_log += text;
  return 0;
}

// Scope guard for the two log hooks. Declare it before the parse it should record; captures must
// not overlap, since a second one would clear the shared g_log.
struct LogCapture {
  LogCapture() {
    g_log.clear();
    // The old hooks are saved before they are overwritten; in the other order the destructor would
    // put CaptureLog back and the tests that follow would keep writing into g_log.
    saved = g_hooks.log;
    savedLines = g_hooks.lineSink;
    g_hooks.log = CaptureLog;
    g_hooks.lineSink = CaptureLog;
  }
  // Runs at the end of a row's loop body, also after a failed expectation, and restores the hooks
  // without touching g_log.
  ~LogCapture() {
    g_hooks.log = saved;
    g_hooks.lineSink = savedLines;
  }
  int (*saved)(const char*);
  int (*savedLines)(const char*);
};

// Prints the fields in the order in which the rows brace-initialise them, so {3, 75, 1, 72, 96}
// reads "3/75/1/72/96" in a failure message.
std::string Describe(const IMAGEOPTIONS& image) {
  return std::to_string(image.compression) + "/" + std::to_string(image.quality) + "/" +
         std::to_string(image.resample_method) + "/" + std::to_string(image.resample_dpi) + "/" +
         std::to_string(image.resample_limit_dpi);
}

// Every field, so a row fails on any field it did not mean to change.
std::string Describe(const SAVEOPTIONS& o) {
  // snprintf cuts the text at 511 characters instead of overrunning. A field added to the format
  // needs room here, because two records that differ only in a cut-off part would compare equal.
  char words[512];
  snprintf(words, sizeof words,
           "createNew=%d compressObjects=%d linearize=%d reTag=%d removeTags=%d xrefStream=%d "
           "minVersion=%d maxVersion=%d conformance=0x%08X subsetFonts=%d debug=%d imagesToBW=%d "
           "imagesToCmyk=%d imagesToGray=%d fixMetadata=%d zipStreams=%d security=%d permissions=%d "
           "convertToGray=%d abortOnXfa=%d splitPages=%d splitSize=%d",
           o.createNew, o.compressObjects, o.linearize, o.reTag, o.removeTags, o.xrefStream, o.minVersion,
           o.maxVersion, static_cast<unsigned>(o.conformance), o.subsetFonts, o.debug, o.imagesToBW,
           o.imagesToCmyk, o.imagesToGray, o.fixMetadata, o.zipStreams, o.security, o.permissions,
           o.convertToGray, o.abortOnXfa, o.splitPages, o.splitSize);
  // A null splitList prints as null and an empty one as a pair of quotes, because the keyword
  // SplitList without a value gives "" while the default record holds null. The test for null also
  // keeps std::string from being built from a null pointer. The text is compared here, not the
  // address.
  return std::string(words) + " splitList=" + (o.splitList ? "\"" + std::string(o.splitList) + "\"" : "null") +
         " color=" + Describe(o.colorImages) + " gray=" + Describe(o.grayImages) + " bw=" + Describe(o.bwImages);
}

// One call of ParseSaveOptions with its expected outcome. A row states only what differs from the
// default record, so a changed default does not have to be repeated through the table.
struct OptionsRow {
  // Passed to the parser in this order, which matters: "PDFA_1B", "PDF17" ends with versions 7 and
  // 7 and no conformance, while "PDF13", "PDFA_3B" ends with minimum version 4 and the conformance
  // set.
  std::vector<const char*> options;
  std::function<void(SAVEOPTIONS&)> expect;  // edits the default record into the expected one
  // Compared as a whole, so an empty string claims that the parse logs nothing.
  std::string log;                           // the whole log the parse writes
};

// Keywords in table order, then the rules after the loop, then the matching edge cases.
const std::vector<OptionsRow> kOptionRows = {
    {{}, [](SAVEOPTIONS&) {}, ""},
    {{"CompressObjects"}, [](SAVEOPTIONS& o) { o.compressObjects = 1; o.xrefStream = 1; o.minVersion = 5; }, ""},
    {{"Linearize"}, [](SAVEOPTIONS& o) { o.linearize = 1; }, ""},
    {{"RemoveTags"}, [](SAVEOPTIONS& o) { o.removeTags = 1; }, ""},
    {{"XRef"}, [](SAVEOPTIONS& o) { o.xrefStream = 1; o.minVersion = 5; }, ""},
    {{"PDFA_1B", "PDFA_NONE"}, [](SAVEOPTIONS&) {}, ""},
    {{"PDFA_1A"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.conformance = 0x09000000; }, ""},
    {{"PDFA_1B"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.conformance = 0x08000000; }, ""},
    {{"PDFA_2A"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x0E000000; }, ""},
    {{"PDFA_2B"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x0D000000; }, ""},
    {{"PDFA_2U"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x0C000000; }, ""},
    {{"PDFA_3A"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x1E000000; }, ""},
    {{"PDFA_3B"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x1D000000; }, ""},
    {{"PDFA_3U"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x1C000000; }, ""},
    {{"PDF13"}, [](SAVEOPTIONS& o) { o.minVersion = 3; o.maxVersion = 3; }, ""},
    {{"PDF14"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; }, ""},
    {{"PDF15"}, [](SAVEOPTIONS& o) { o.minVersion = 5; o.maxVersion = 5; }, ""},
    {{"PDF16"}, [](SAVEOPTIONS& o) { o.minVersion = 6; o.maxVersion = 6; }, ""},
    {{"PDF17"}, [](SAVEOPTIONS& o) { o.minVersion = 7; o.maxVersion = 7; }, ""},
    {{"PDF20"}, [](SAVEOPTIONS& o) { o.minVersion = 10; o.maxVersion = 10; o.conformance = 0x0F000000; }, ""},
    {{"ForcePDFA"}, [](SAVEOPTIONS&) {}, ""},
    {{"ReTag"}, [](SAVEOPTIONS& o) { o.reTag = 1; }, ""},
    {{"Debug"}, [](SAVEOPTIONS& o) { o.debug = 0xFFFF; }, ""},
    {{"PDFX_1A"}, [](SAVEOPTIONS& o) { o.maxVersion = 4; o.conformance = 0x1A000000; }, ""},
    {{"PDFX_3"}, [](SAVEOPTIONS& o) { o.maxVersion = 4; o.conformance = 0x1B000000; }, ""},
    {{"PDFX_4"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x1F000000; }, ""},
    {{"PDFX_4P"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x4A000000; }, ""},
    {{"PDFX_5G"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x4B000000; }, ""},
    {{"PDFX_5PG"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x4F000000; }, ""},
    {{"PDFVT_1"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x5A000000; }, ""},
    {{"PDFVT_2"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 6; o.conformance = 0x5B000000; }, ""},
    {{"PDFE_1"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x5F000000; }, ""},
    {{"PDFUA_1"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x0B000000; }, ""},
    {{"SubsetFonts"}, [](SAVEOPTIONS& o) { o.subsetFonts = 1; }, ""},
    {{"ColorImages:ZIP"}, [](SAVEOPTIONS& o) { o.colorImages.compression = 1; }, ""},
    {{"GrayImages:CCITTFax"}, [](SAVEOPTIONS& o) { o.grayImages.compression = 2; }, ""},
    {{"BWImages:JBIG2:20"}, [](SAVEOPTIONS& o) { o.bwImages = {4, 20, 0, 0, 0}; },
     "c.compression: 4\nc.quality: 20\n"},
    {{"ImagesToGray"}, [](SAVEOPTIONS& o) { o.imagesToGray = 1; }, ""},
    {{"ImagesToBW"}, [](SAVEOPTIONS& o) { o.imagesToBW = 1; }, ""},
    {{"FixMetadata"}, [](SAVEOPTIONS& o) { o.fixMetadata = 1; }, ""},
    {{"AttachFile:a.txt", "AddImage:x.jpg", "MetaAdd:Title:T", "MetaRemove:Author", "MetaReplace:<x/>",
      "OwnerPassword:secret", "MagicComment:hello"},
     [](SAVEOPTIONS&) {}, ""},
    {{"ZIPstreams"}, [](SAVEOPTIONS& o) { o.zipStreams = 1; }, ""},
    {{"CreateNew"}, [](SAVEOPTIONS& o) { o.createNew = 1; }, ""},
    {{"Permissions:-3904"}, [](SAVEOPTIONS& o) { o.permissions = -3904; }, ""},
    {{"Sec40"}, [](SAVEOPTIONS& o) { o.security = 2; }, ""},
    {{"Sec128"}, [](SAVEOPTIONS& o) { o.security = 3; }, ""},
    {{"Sec128AES"}, [](SAVEOPTIONS& o) { o.security = 4; }, ""},
    {{"Sec256X"}, [](SAVEOPTIONS& o) { o.security = 5; }, ""},
    {{"Sec256"}, [](SAVEOPTIONS& o) { o.security = 6; }, ""},
    {{"NoSec"}, [](SAVEOPTIONS& o) { o.security = -1; }, ""},
    {{"ConvertToGray"}, [](SAVEOPTIONS& o) { o.convertToGray = 1; }, ""},
    {{"AbortOnXFA"}, [](SAVEOPTIONS& o) { o.abortOnXfa = 1; }, ""},
    {{"SplitPages:5"}, [](SAVEOPTIONS& o) { o.splitPages = 5; }, ""},
    {{"SplitSize:100000"}, [](SAVEOPTIONS& o) { o.splitSize = 100000; }, ""},
    {{"SplitList:1-3,7"}, [](SAVEOPTIONS& o) { o.splitList = "1-3,7"; }, ""},
    {{"SplitList"}, [](SAVEOPTIONS& o) { o.splitList = ""; }, ""},

    // The conformance word and the stream rules after the loop.
    {{"PDFA_2B", "XRef", "CompressObjects"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x0D000000; },
     "WARNING: 'XRef and CompressObjects: not written under a conformance profile: a cross-reference table is "
     "written'\n"},
    {{"PDF14", "CompressObjects"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; },
     "WARNING: 'CompressObjects: needs PDF 1.5, and the output version is at most PDF 1.4: a cross-reference table "
     "is written'\n"},
    {{"XRef", "PDF13"}, [](SAVEOPTIONS& o) { o.minVersion = 3; o.maxVersion = 3; },
     "WARNING: 'XRef: needs PDF 1.5, and the output version is at most PDF 1.3: a cross-reference table is "
     "written'\n"},
    {{"PDF16", "XRef"}, [](SAVEOPTIONS& o) { o.minVersion = 6; o.maxVersion = 6; o.xrefStream = 1; }, ""},
    {{"Debug:7"}, [](SAVEOPTIONS& o) { o.debug = 7; }, ""},
    {{"PDFA_1B", "Debug"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.debug = 0xFFFF; o.conformance = 0x0800FFFF; }, ""},
    {{"PDFA_1B", "Debug:"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.debug = 0xFFFF; o.conformance = 0x0800FFFF; }, ""},
    {{"PDFA_1B", "Debug:-1"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.debug = -1; o.conformance = 0x0800FFFF; }, ""},
    {{"PDFA_1B", "Debug:0x10"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.debug = 0xFFFF; o.conformance = 0x0800FFFF; },
     "WARNING: 'Debug:0x10: the value is not a number: 65535 (all) is used'\n"},
    {{"PDFA_1B", "ReTag", "ForcePDFA"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.maxVersion = 4; o.reTag = 1; o.conformance = 0x28010000; }, ""},
    {{"ForcePDFA", "ReTag", "Debug:3", "PDFUA_1"},
     [](SAVEOPTIONS& o) { o.minVersion = 4; o.reTag = 1; o.debug = 3; o.conformance = 0x2B010003; }, ""},
    {{"PDFA_1B", "PDF17"}, [](SAVEOPTIONS& o) { o.minVersion = 7; o.maxVersion = 7; }, ""},
    {{"PDF13", "PDFA_3B"}, [](SAVEOPTIONS& o) { o.minVersion = 4; o.conformance = 0x1D000000; }, ""},

    // Matching: ":" or the end after the keyword; values on keywords without one are ignored.
    {{"Linearize:yes"}, [](SAVEOPTIONS& o) { o.linearize = 1; }, ""},
    {{"Linearized"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Linearized\n"},
    {{"linearize"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: linearize\n"},
    {{"Sec128AESX"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Sec128AESX\n"},
    {{"Sec256:x"}, [](SAVEOPTIONS& o) { o.security = 6; }, ""},
    {{""}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: \n"},
    {{"Ownerpassword:secret"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Ownerpassword\n"},
    {{"Foo", "Linearize"}, [](SAVEOPTIONS& o) { o.linearize = 1; }, "!!! UNKNOWN PARAMETER: Foo\n"},

    // Numbers: whole decimal texts, low 32 bits of a 64-bit reading. Permission bits that are no
    // number are an unknown value; a limit that is none, or below 0, is no limit, with a warning.
    {{"Permissions"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Permissions\n"},
    {{"Permissions:"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Permissions:\n"},
    {{"Permissions:-4", "Permissions:abc"}, [](SAVEOPTIONS& o) { o.permissions = -4; },
     "!!! UNKNOWN PARAMETER: Permissions:abc\n"},
    {{"Permissions: 12x"}, [](SAVEOPTIONS&) {}, "!!! UNKNOWN PARAMETER: Permissions: 12x\n"},
    {{"Permissions:+12"}, [](SAVEOPTIONS& o) { o.permissions = 12; }, ""},
    {{"Permissions:4294967292"}, [](SAVEOPTIONS& o) { o.permissions = -4; }, ""},
    {{"Permissions:4294967297"}, [](SAVEOPTIONS& o) { o.permissions = 1; }, ""},
    {{"Permissions:99999999999999999999"}, [](SAVEOPTIONS&) {},
     "!!! UNKNOWN PARAMETER: Permissions:99999999999999999999\n"},
    {{"SplitPages:-2", "SplitSize:-5"}, [](SAVEOPTIONS&) {},
     "WARNING: 'SplitPages:-2: the limit is below 0: 0 is used'\nWARNING: 'SplitSize:-5: the limit is below 0: 0 is "
     "used'\n"},
    {{"SplitSize:abc", "SplitPages"}, [](SAVEOPTIONS&) {},
     "WARNING: 'SplitSize:abc: the limit is not a number: 0 (no limit) is used'\nWARNING: 'SplitPages: the limit is "
     "missing: 0 (no limit) is used'\n"},

    // Later options overwrite earlier ones, field by field.
    {{"Sec40", "Sec256X", "Permissions:1", "Permissions:2"}, [](SAVEOPTIONS& o) { o.security = 5; o.permissions = 2; }, ""},
    {{"ColorImages:JPEG:75", "ColorImages:Bicubic:150:225", "ColorImages:JPEG2000:40"},
     [](SAVEOPTIONS& o) { o.colorImages = {5, 40, 3, 150, 225}; },
     "c.compression: 3\nc.quality: 75\nc.resample_method: 3\nc.resample_dpi: 150\nc.resample_limit_dpi: 225\n"
     "c.compression: 5\nc.quality: 40\n"},
    {{"GrayImages:Average:300", "BWImages:PNG"}, [](SAVEOPTIONS& o) { o.grayImages = {0, 0, 2, 300, 0}; },
     "c.resample_method: 2\nc.resample_dpi: 300\nc.resample_limit_dpi: 0\n!!! UNKNOWN PARAMETER: PNG\n"},
};

// Runs the table row by row with a fresh capture and a fresh record, so no row sees what an
// earlier one set. A failed EXPECT does not stop the loop, and one run reports the failing rows
// together.
TEST(ParseSaveOptions, FillsTheRecordFromKeywordsInTableOrder) {
  for (const OptionsRow& row : kOptionRows) {
    // Joins the options into a label such as [PDF14][CompressObjects], which the trace prints with
    // a failure. An empty option shows as [], which tells it apart from the row without options.
    std::string label;
    for (const char* option : row.options) label += std::string("[") + option + "]";
    SCOPED_TRACE(label);
    LogCapture capture;
    SAVEOPTIONS parsed;
    // For the row without options the count is 0 and data() may be null, so that row also shows
    // that an empty list leaves the defaults.
    ParseSaveOptions(&parsed, static_cast<int>(row.options.size()), row.options.data());
    SAVEOPTIONS expected;
    // Applies the row's edits to a second default record. For "PDFA_1B", "ReTag", "ForcePDFA" the
    // conformance word is 0x08000000 from the profile with 0x20010000 added by the other two,
    // which gives 0x28010000. With a profile set, the low 16 bits carry the debug value: Debug:-1
    // leaves -1 in debug but 0xFFFF in the word.
    row.expect(expected);
    EXPECT_EQ(Describe(parsed), Describe(expected));
    EXPECT_EQ(g_log, row.log);
    // The count and the array are not part of Describe, because they differ from the default
    // record in nearly any row; they are compared here instead.
    EXPECT_EQ(parsed.optionCount, static_cast<int>(row.options.size()));
    // Compares addresses: the record refers to the caller's array and holds no copy, so the array
    // has to outlive the use of the record.
    EXPECT_EQ(parsed.options, row.options.data());
  }
}

// Fixes the ownership of splitList by comparing addresses, which the table cannot do since
// Describe prints the text only.
TEST(ParseSaveOptions, SplitListPointsIntoTheCallersString) {
  const char* options[] = {"SplitList:2-4"};
  SAVEOPTIONS parsed;
  ParseSaveOptions(&parsed, 1, options);
  // "SplitList:" is 10 characters long, so the pointer must stand on the "2" of "2-4". The
  // caller's string therefore has to stay alive as long as splitList is read.
  EXPECT_EQ(parsed.splitList, options[0] + 10);
}

// Input without a usable option must leave the default record and log nothing.
TEST(ParseSaveOptions, NullOrNegativeInputGivesTheDefaults) {
  struct Row {
    int count;
    std::vector<const char*> strings;  // empty: a null array
  };
  // In order: a count of 3 with no array behind it, a count of -1 with a real keyword that must
  // not be read, and two null entries. A null entry is passed over silently, whereas an empty
  // string is logged as an unknown parameter in the table above.
  const Row rows[] = {{3, {}}, {-1, {"Linearize"}}, {2, {nullptr, nullptr}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    LogCapture capture;
    SAVEOPTIONS parsed;
    // The null is passed explicitly, because data() of an empty vector is not guaranteed to be
    // null.
    ParseSaveOptions(&parsed, row.count, row.strings.empty() ? nullptr : row.strings.data());
    // Says nothing about optionCount and options, which Describe leaves out.
    EXPECT_EQ(Describe(parsed), Describe(SAVEOPTIONS()));
    EXPECT_EQ(g_log, "");
  }
}

// Feeds single settings to ParseImageOptions, the part that follows "ColorImages:" and its
// siblings in a save option. The start record is part of the row, because what a setting leaves
// untouched matters as much as what it writes.
TEST(ParseImageOptions, ReadsOneSettingOfEachKind) {
  struct Row {
    const char* value;
    // The record before the call; fields that the setting does not concern must come out as they
    // went in.
    IMAGEOPTIONS start;
    IMAGEOPTIONS expected;
    const char* log;
  };
  // Three start records. With the resampled one a compression setting must keep 1, 72 and 96; with
  // the compressed one a resampling setting must keep 3 and 50.
  const IMAGEOPTIONS none{};
  const IMAGEOPTIONS resampled{0, 0, 1, 72, 96};
  const IMAGEOPTIONS compressed{3, 50, 0, 0, 0};
  // ZIP on the compressed record gives quality 0, so an old quality does not survive a method
  // without one. The lower quality bound depends on the method: JPEG2000:0 is raised to 1 with a
  // warning, JBIG2:0 stays 0. Subsample:200:300:400 takes 200 and 300 and ignores the third
  // number. Average:150:x still resamples at 150, since only the limit is unusable, while
  // Average:x:9 changes nothing.
  const Row rows[] = {
      {"ZIP", compressed, {1, 0, 0, 0, 0}, ""},
      {"ZIP:9", none, {1, 0, 0, 0, 0}, ""},
      {"CCITTFax", resampled, {2, 0, 1, 72, 96}, ""},
      {"JPEG:75", resampled, {3, 75, 1, 72, 96}, "c.compression: 3\nc.quality: 75\n"},
      // A quality missing, no number or out of range: its default or nearest bound, warned.
      {"JPEG", none, {3, 75, 0, 0, 0},
       "WARNING: 'JPEG: the quality is missing: 75 is used'\nc.compression: 3\nc.quality: 75\n"},
      {"JPEG2000:", none, {5, 75, 0, 0, 0},
       "WARNING: 'JPEG2000:: the quality is missing: 75 is used'\nc.compression: 5\nc.quality: 75\n"},
      {"JPEG:200", none, {3, 100, 0, 0, 0},
       "WARNING: 'JPEG:200: the quality is above 100: 100 is used'\nc.compression: 3\nc.quality: 100\n"},
      {"JPEG:-5", none, {3, 1, 0, 0, 0},
       "WARNING: 'JPEG:-5: the quality is below 1: 1 is used'\nc.compression: 3\nc.quality: 1\n"},
      {"JPEG2000:0", none, {5, 1, 0, 0, 0},
       "WARNING: 'JPEG2000:0: the quality is below 1: 1 is used'\nc.compression: 5\nc.quality: 1\n"},
      {"JBIG2:abc", none, {4, 99, 0, 0, 0},
       "WARNING: 'JBIG2:abc: the quality is not a number: 99 (lossless) is used'\nc.compression: 4\nc.quality: "
       "99\n"},
      {"JBIG2:0", none, {4, 0, 0, 0, 0}, "c.compression: 4\nc.quality: 0\n"},
      {"JBIG2:150", none, {4, 100, 0, 0, 0},
       "WARNING: 'JBIG2:150: the quality is above 100: 100 is used'\nc.compression: 4\nc.quality: 100\n"},
      {"JPEG2000:40", none, {5, 40, 0, 0, 0}, "c.compression: 5\nc.quality: 40\n"},
      {"JPEG2", none, none, "!!! UNKNOWN PARAMETER: JPEG2\n"},
      {"Average:300", compressed, {3, 50, 2, 300, 0},
       "c.resample_method: 2\nc.resample_dpi: 300\nc.resample_limit_dpi: 0\n"},
      {"Bicubic:150:225", none, {0, 0, 3, 150, 225},
       "c.resample_method: 3\nc.resample_dpi: 150\nc.resample_limit_dpi: 225\n"},
      {"Subsample:200:300:400", none, {0, 0, 1, 200, 300},
       "c.resample_method: 1\nc.resample_dpi: 200\nc.resample_limit_dpi: 300\n"},
      // Without a resolution nothing is resampled (an earlier setting stays).
      {"Subsample", resampled, resampled, "WARNING: 'Subsample: the resolution is missing: the images are not resampled'\n"},
      {"Bicubic::225", none, none, "WARNING: 'Bicubic::225: the resolution is missing: the images are not resampled'\n"},
      {"Average:0", none, none, "WARNING: 'Average:0: the resolution is below 1: the images are not resampled'\n"},
      {"Average:x:9", none, none, "WARNING: 'Average:x:9: the resolution is not a number: the images are not resampled'\n"},
      {"Average:150:x", none, {0, 0, 2, 150, 0},
       "WARNING: 'Average:150:x: the limit is not a number: 0 (no limit) is used'\nc.resample_method: 2\n"
       "c.resample_dpi: 150\nc.resample_limit_dpi: 0\n"},
      {"PNG", compressed, compressed, "!!! UNKNOWN PARAMETER: PNG\n"},
      {"zip", none, none, "!!! UNKNOWN PARAMETER: zip\n"},
      {"", resampled, resampled, "!!! UNKNOWN PARAMETER: \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    LogCapture capture;
    // The parser edits the record in place, so it works on a copy and the row stays as written for
    // the messages.
    IMAGEOPTIONS image = row.start;
    ParseImageOptions(&image, row.value);
    EXPECT_EQ(Describe(image), Describe(row.expected));
    // Warnings come before the lines with the values taken, so this also checks the order:
    // JPEG:200 first warns and then logs quality 100.
    EXPECT_EQ(g_log, row.log);
  }
}

}  // namespace
