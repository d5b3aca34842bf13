/*
 * Installs host callback tables in various sequences and checks which function ends up in each
 * slot of the global g_hooks. Host<1> and Host<2> provide functions whose addresses show which
 * table a slot came from, and DescribeHookSlots turns the slots into words that each row compares
 * with its expected text. The eight hooks follow the latest installation, while the six file
 * primitives change only when a table carries the marker. g_hooks is shared by the whole process,
 * so the sequence test clears it before each row and puts it back at the end. A second test calls
 * the default hooks directly.
 */
#include "engine/api_host_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/process_state.h"

namespace {

// Two sets of host functions told apart by their addresses.
template <int Set>
struct Host {
  static int Log(const char*) { return Set; }
  static int Progress(int, int) { return Set; }
  static int FindFontFile(void*) { return Set; }
  static const char* GetProfile(int) { return "profile"; }
  static const char* FindCMapFile(const char*) { return "cmap"; }
  static int LineSink(const char*) { return Set; }
  static int Report(const REPORTREC*) { return Set; }
  static int PageStructure(int, void*) { return Set; }
  static int Read(int, void*, unsigned) { return Set; }
  static int Write(int, const void*, unsigned) { return Set; }
  static int64_t Seek(int, int64_t, int) { return Set; }
  static int64_t Length(int) { return Set; }
  static int Open(const char*, int, int) { return Set; }
  static int Close(int) { return Set; }

  // Assigns by field name, so the table stays right whatever the field order of HOSTCALLBACKS. The
  // marker is the only thing that differs between two tables of the same set.
  static HOSTCALLBACKS Table(uintptr_t marker) {
    HOSTCALLBACKS table{};
    table.log = Log;
    table.progress = Progress;
    table.findFontFile = FindFontFile;
    table.getProfile = GetProfile;
    table.findCMapFile = FindCMapFile;
    table.lineSink = LineSink;
    table.report = Report;
    table.pageStructure = PageStructure;
    table.marker = marker;
    table.read = Read;
    table.write = Write;
    table.seek = Seek;
    // A non-null word here must not disturb the other slots; DescribeHookSlots does not report it.
    table.reserved = reinterpret_cast<void*>(1);
    table.length = Length;
    table.open = Open;
    table.close = Close;
    return table;
  }
};

const HOSTCALLBACKS kMarkedA = Host<1>::Table(ZARVOL_FILE_HOOKS_MARKER);
const HOSTCALLBACKS kMarkedB = Host<2>::Table(ZARVOL_FILE_HOOKS_MARKER);
// Its file functions are filled in although the marker is 0, so a row can show that the marker
// decides, not whether the pointers are null.
const HOSTCALLBACKS kUnmarkedB = Host<2>::Table(0);
// One off the marker: tells an exact comparison from a test for a nonzero word.
const HOSTCALLBACKS kNearMarkerB = Host<2>::Table(ZARVOL_FILE_HOOKS_MARKER + 1);
const HOSTCALLBACKS kEmpty{};
// Null primitives with a valid marker are a request of their own: they clear earlier primitives,
// where kEmpty leaves them in place.
const HOSTCALLBACKS kMarkedEmpty = [] {
  HOSTCALLBACKS table{};
  table.marker = ZARVOL_FILE_HOOKS_MARKER;
  return table;
}();
// Only two primitives are set, to show that a marked table replaces all six, nulls included, and
// is not merged with the earlier ones.
const HOSTCALLBACKS kMarkedReadOpenOnly = [] {
  HOSTCALLBACKS table{};
  table.marker = ZARVOL_FILE_HOOKS_MARKER;
  table.read = Host<2>::Read;
  table.open = Host<2>::Open;
  return table;
}();

// One installation step: a table (null: the null table of SaveZarvol), or the default installation.
struct Step {
  // Not looked at when defaultInstallation is true.
  const HOSTCALLBACKS* table;
  bool defaultInstallation;
};
constexpr Step Install(const HOSTCALLBACKS* table) { return {table, false}; }
constexpr Step kDefaults{nullptr, true};

template <typename Function>
const void* Address(Function* function) {
  return reinterpret_cast<const void*>(function);
}
// The template cannot deduce a function type from nullptr, which ZARVOL_SLOT passes as the default
// of the file primitives.
const void* Address(std::nullptr_t) { return nullptr; }

// Gives one word per slot, each followed by a space, so the expected texts end with a space too.
std::string DescribeHookSlots(const HostHooks& hooks) {
  // Null is tested first, so an empty file primitive reads "null" and never "default", although
  // its fallback is also null.
  auto name = [](const void* slot, const void* one, const void* two, const void* fallback) -> std::string {
    if (!slot) return "null";
    if (slot == one) return "A";
    if (slot == two) return "B";
    if (slot == fallback) return "default";
    return "other";
  };
// Expands to a call of the local lambda name and reads the parameter hooks, so it works only
// inside this function.
#define ZARVOL_SLOT(field, Fn, Default) \
  name(Address(hooks.field), Address(Host<1>::Fn), Address(Host<2>::Fn), Address(Default))
  std::vector<std::string> names = {
      ZARVOL_SLOT(log, Log, DefaultLog),
      ZARVOL_SLOT(progress, Progress, DefaultProgress),
      ZARVOL_SLOT(findFontFile, FindFontFile, DefaultFindFontFile),
      ZARVOL_SLOT(getProfile, GetProfile, DefaultGetProfile),
      ZARVOL_SLOT(findCMapFile, FindCMapFile, DefaultFindCMapFile),
      ZARVOL_SLOT(lineSink, LineSink, DefaultLineSink),
      ZARVOL_SLOT(report, Report, DefaultReport),
      ZARVOL_SLOT(pageStructure, PageStructure, DefaultPageStructure),
      "|",
      ZARVOL_SLOT(read, Read, nullptr),
      ZARVOL_SLOT(write, Write, nullptr),
      ZARVOL_SLOT(seek, Seek, nullptr),
      ZARVOL_SLOT(length, Length, nullptr),
      ZARVOL_SLOT(open, Open, nullptr),
      ZARVOL_SLOT(close, Close, nullptr),
  };
#undef ZARVOL_SLOT
  std::string text;
  for (const std::string& part : names) text += part + " ";
  return text;
}

TEST(InstallHostCallbacks, FileHooksNeedTheMarkerAndPersist) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::string slots;  // eight hooks | six file primitives
  };
  // Ends after the bar, so a row appends just the six primitives.
  const std::string kAllDefaults = "default default default default default default default default | ";
  const Row rows[] = {
      {"nothing installed yet", {}, "null null null null null null null null | null null null null null null "},
      {"marked table", {Install(&kMarkedA)}, "A A A A A A A A | A A A A A A "},
      {"unmarked table leaves the runtime", {Install(&kUnmarkedB)}, "B B B B B B B B | null null null null null null "},
      {"marker plus one is no marker", {Install(&kNearMarkerB)}, "B B B B B B B B | null null null null null null "},
      {"null words select the defaults", {Install(&kEmpty)}, kAllDefaults + "null null null null null null "},
      {"null table", {Install(nullptr)}, kAllDefaults + "null null null null null null "},
      {"default installation", {kDefaults}, kAllDefaults + "null null null null null null "},
      {"unmarked after marked keeps the primitives", {Install(&kMarkedA), Install(&kUnmarkedB)},
       "B B B B B B B B | A A A A A A "},
      {"null table after marked keeps them", {Install(&kMarkedA), Install(nullptr)}, kAllDefaults + "A A A A A A "},
      {"defaults after marked keep them", {Install(&kMarkedA), kDefaults}, kAllDefaults + "A A A A A A "},
      {"later marked table replaces them", {Install(&kMarkedA), Install(&kMarkedB)}, "B B B B B B B B | B B B B B B "},
      {"marked null primitives select the runtime", {Install(&kMarkedA), Install(&kMarkedEmpty)},
       kAllDefaults + "null null null null null null "},
      {"partial marked table", {Install(&kMarkedA), Install(&kMarkedReadOpenOnly)},
       kAllDefaults + "B null null null B null "},
      {"hooks back to the caller's after defaults", {kDefaults, Install(&kMarkedA), kDefaults, Install(&kUnmarkedB)},
       "B B B B B B B B | A A A A A A "},
  };
  const HostHooks saved = g_hooks;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this reset the primitives of an earlier marked row would persist into the next one.
    g_hooks = HostHooks();
    for (const Step& step : row.steps) {
      if (step.defaultInstallation)
        InstallDefaultHostCallbacks();
      else
        InstallHostCallbacks(step.table);
    }
    EXPECT_EQ(DescribeHookSlots(g_hooks), row.slots);
  }
  // Later tests in the same process would otherwise run with the last row's callbacks.
  g_hooks = saved;
}

// The arguments are deliberately not all null or zero: the result must be 0 or null whatever the
// host would have been told.
TEST(InstallHostCallbacks, DefaultsDoNothingAndReturnZero) {
  REPORTREC record{};
  EXPECT_EQ(DefaultLog("text"), 0);
  EXPECT_EQ(DefaultProgress(1, 2), 0);
  EXPECT_EQ(DefaultFindFontFile(&record), 0);
  EXPECT_EQ(DefaultGetProfile(0), nullptr);
  EXPECT_EQ(DefaultFindCMapFile("UniJIS-UCS2-H"), nullptr);
  EXPECT_EQ(DefaultLineSink("text"), 0);
  EXPECT_EQ(DefaultReport(&record), 0);
  EXPECT_EQ(DefaultPageStructure(0, nullptr), 0);
}

}  // namespace
