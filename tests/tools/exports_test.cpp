#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "engine/opstack.h"
#include "engine/process_state.h"
#include "zarvol.h"

namespace {

using testsupport::FileExists;
using testsupport::ShellQuote;
using testsupport::TempDir;

const std::vector<std::string> kNineExports = {"CheckPDFA",  "LinearizePDFA", "LinearizePDFW",
                                               "SavePDFA",   "SaveZarvol",    "SplitPDFA",
                                               "SplitPDFExA", "SplitPDFExW",  "SplitPDFW"};

// The nine exports of the built shared library, loaded with dlopen.
struct Library {
  void* handle = nullptr;
  decltype(&::SaveZarvol) SaveZarvol = nullptr;
  decltype(&::SavePDFA) SavePDFA = nullptr;
  decltype(&::CheckPDFA) CheckPDFA = nullptr;
  decltype(&::LinearizePDFA) LinearizePDFA = nullptr;
  decltype(&::LinearizePDFW) LinearizePDFW = nullptr;
  decltype(&::SplitPDFA) SplitPDFA = nullptr;
  decltype(&::SplitPDFW) SplitPDFW = nullptr;
  decltype(&::SplitPDFExA) SplitPDFExA = nullptr;
  decltype(&::SplitPDFExW) SplitPDFExW = nullptr;

  template <typename Function>
  void Bind(Function* slot, const char* name) {
    *slot = reinterpret_cast<Function>(dlsym(handle, name));
  }
  Library() {
    handle = dlopen(testsupport::LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    Bind(&SaveZarvol, "SaveZarvol");
    Bind(&SavePDFA, "SavePDFA");
    Bind(&CheckPDFA, "CheckPDFA");
    Bind(&LinearizePDFA, "LinearizePDFA");
    Bind(&LinearizePDFW, "LinearizePDFW");
    Bind(&SplitPDFA, "SplitPDFA");
    Bind(&SplitPDFW, "SplitPDFW");
    Bind(&SplitPDFExA, "SplitPDFExA");
    Bind(&SplitPDFExW, "SplitPDFExW");
  }
  bool Complete() const {
    return handle && SaveZarvol && SavePDFA && CheckPDFA && LinearizePDFA && LinearizePDFW && SplitPDFA &&
           SplitPDFW && SplitPDFExA && SplitPDFExW;
  }
};

Library& Shared() {
  static Library library;
  return library;
}

// What the host sees of a call: log text and file opens.
std::string g_log;
int g_opens = 0;
int CaptureLog(const char* text) {
  g_log += text;
  return 0;
}
int RefuseOpen(const char*, int, int) {
  ++g_opens;
  return -1;
}

HOSTCALLBACKS CaptureTable() {
  HOSTCALLBACKS table{};
  table.log = CaptureLog;
  table.marker = ZARVOL_FILE_HOOKS_MARKER;
  table.open = RefuseOpen;
  return table;
}

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.compare(0, prefix.size(), prefix) == 0;
  return count;
}

std::u16string Ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(SharedLibrary, ExportsExactlyTheNineFunctions) {
  ZARVOL_REQUIRE_TOOL("nm");
  auto listing = testsupport::Run("nm -D --defined-only " + ShellQuote(testsupport::LibraryPath()));
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::vector<std::string> names;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (!name.empty()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kNineExports) << listing.output;
  ASSERT_TRUE(Shared().Complete()) << dlerror();
}

// Rows call one export each and say what its result must be whatever the drivers do.
struct ResultRow {
  const char* name;
  std::function<int(Library&, const TempDir&)> call;
  int exact;        // the result, or 0 for "any failure"
  bool silent;      // nothing logged, no file opened
};

TEST(SharedLibrary, ResultsNeverPretendSuccess) {
  Library& lib = Shared();
  ASSERT_TRUE(lib.Complete());
  const HOSTCALLBACKS capture = CaptureTable();
  const std::string tooLong(780, 'a');
  const std::u16string tooLong16 = Ascii16(tooLong);
  const std::u16string fits16 = Ascii16(std::string(779, 'a'));
  const std::vector<ResultRow> rows = {
      {"SavePDFA without a table", [](Library& l, const TempDir& d) {
         return l.SavePDFA(nullptr, d.File("in.pdf").c_str(), d.File("out.pdf").c_str(), "", 0x08000000); },
       RANGECHECK, true},
      {"CheckPDFA without a table", [](Library& l, const TempDir& d) {
         return l.CheckPDFA(nullptr, d.File("in.pdf").c_str(), "", 0x08000000); },
       RANGECHECK, true},
      {"LinearizePDFW output of 780 bytes", [&](Library& l, const TempDir& d) {
         return l.LinearizePDFW(Ascii16(d.File("in.pdf")).c_str(), tooLong16.c_str(), ""); },
       ENCRYPTED, true},
      {"LinearizePDFW input of 780 bytes", [&](Library& l, const TempDir& d) {
         return l.LinearizePDFW(tooLong16.c_str(), Ascii16(d.File("out.pdf")).c_str(), ""); },
       ENCRYPTED, true},
      {"SplitPDFW base of 780 bytes", [&](Library& l, const TempDir& d) {
         return l.SplitPDFW(Ascii16(d.File("in.pdf")).c_str(), tooLong16.c_str(), "", 0, 1); },
       ENCRYPTED, true},
      {"SplitPDFExW input of 780 bytes", [&](Library& l, const TempDir& d) {
         const char* list[] = {"sl1-2"};
         return l.SplitPDFExW(tooLong16.c_str(), Ascii16(d.File("out")).c_str(), "", 0, 0, 1, list); },
       ENCRYPTED, true},
      {"LinearizePDFW path of 779 bytes goes on", [&](Library& l, const TempDir& d) {
         int result = l.LinearizePDFW(fits16.c_str(), Ascii16(d.File("out.pdf")).c_str(), "");
         return result == ENCRYPTED ? 0 : result; },
       0, false},
      {"SaveZarvol missing input", [&](Library& l, const TempDir& d) {
         return l.SaveZarvol(&capture, d.File("missing.pdf").c_str(), d.File("out.pdf").c_str(), "", 0, nullptr); },
       0, false},
      {"SaveZarvol null table", [](Library& l, const TempDir& d) {
         const char* options[] = {"Linearize"};
         return l.SaveZarvol(nullptr, d.File("missing.pdf").c_str(), d.File("out.pdf").c_str(), "", 1, options); },
       0, false},
      {"SaveZarvol profile", [&](Library& l, const TempDir& d) {
         const char* options[] = {"PDFA_2B"};
         return l.SaveZarvol(&capture, d.File("missing.pdf").c_str(), d.File("out.pdf").c_str(), "", 1, options); },
       0, false},
      {"SaveZarvol split", [&](Library& l, const TempDir& d) {
         const char* options[] = {"SplitPages:1"};
         return l.SaveZarvol(&capture, d.File("missing.pdf").c_str(), d.File("out").c_str(), "", 1, options); },
       0, false},
      {"SavePDFA missing input", [&](Library& l, const TempDir& d) {
         return l.SavePDFA(&capture, d.File("missing.pdf").c_str(), d.File("out.pdf").c_str(), "", 0x0D000000); },
       0, false},
      {"CheckPDFA missing input", [&](Library& l, const TempDir& d) {
         return l.CheckPDFA(&capture, d.File("missing.pdf").c_str(), "", 0x0D000000); },
       0, false},
      {"LinearizePDFA missing input", [](Library& l, const TempDir& d) {
         return l.LinearizePDFA(d.File("missing.pdf").c_str(), d.File("out.pdf").c_str(), ""); },
       0, false},
      {"SplitPDFA missing input", [](Library& l, const TempDir& d) {
         return l.SplitPDFA(d.File("missing.pdf").c_str(), d.File("out").c_str(), "", 0, 1); },
       0, false},
      {"SplitPDFExA missing input", [](Library& l, const TempDir& d) {
         const char* list[] = {"sl1"};
         return l.SplitPDFExA(d.File("missing.pdf").c_str(), d.File("out").c_str(), "", 0, 0, 1, list); },
       0, false},
  };
  for (const ResultRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    testsupport::WriteFileText(dir.File("in.pdf"), "%PDF-1.4\n%%EOF\n");
    // Leaves the capturing hooks in place for the exports that take no table.
    lib.SaveZarvol(&capture, dir.File("missing.pdf").c_str(), dir.File("x.pdf").c_str(), "", 0, nullptr);
    g_log.clear();
    g_opens = 0;
    int result = row.call(lib, dir);
    if (row.exact)
      EXPECT_EQ(result, row.exact);
    else
      EXPECT_NE(result, 0);
    EXPECT_LE(CountLines(g_log, "Exception: "), 1) << g_log;
    EXPECT_FALSE(FileExists(dir.File("out.pdf")));
    if (row.silent) {
      EXPECT_EQ(g_log, "");
      EXPECT_EQ(g_opens, 0);
    }
  }
}

TEST(SharedLibrary, UnknownOptionsAreLoggedByKeywordOnly) {
  Library& lib = Shared();
  ASSERT_TRUE(lib.Complete());
  struct Row {
    std::vector<const char*> options;
    std::string logged;
    std::string hidden;  // must not reach the log
  };
  const Row rows[] = {
      {{"Foo"}, "!!! UNKNOWN PARAMETER: Foo\n", ""},
      {{"Ownerpassword:secret"}, "!!! UNKNOWN PARAMETER: Ownerpassword\n", "secret"},
      {{"OwnerPassword:secret", "Linearized:x:y"}, "!!! UNKNOWN PARAMETER: Linearized\n", "secret"},
      {{"BWImages:PNG"}, "!!! UNKNOWN PARAMETER: PNG\n", ""},
  };
  const HOSTCALLBACKS capture = CaptureTable();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.logged);
    TempDir dir;
    g_log.clear();
    lib.SaveZarvol(&capture, dir.File("in.pdf").c_str(), dir.File("out.pdf").c_str(), "", int(row.options.size()),
                   row.options.data());
    EXPECT_EQ(CountLines(g_log, "!!! UNKNOWN PARAMETER: "), 1) << g_log;
    EXPECT_NE(g_log.find(row.logged), std::string::npos) << g_log;
    if (!row.hidden.empty()) {
      EXPECT_EQ(g_log.find(row.hidden), std::string::npos) << g_log;
    }
  }
}

// A host hook that throws: the export must return a code, never let the exception through.
std::function<void()> g_thrower;
int ThrowingLog(const char* text) {
  if (g_thrower && std::string(text).compare(0, 3, "!!!") == 0) {
    auto thrower = g_thrower;
    g_thrower = nullptr;
    thrower();
  }
  g_log += text;
  return 0;
}

TEST(SharedLibrary, NoExceptionCrossesTheInterface) {
  Library& lib = Shared();
  ASSERT_TRUE(lib.Complete());
  struct Row {
    const char* name;
    std::function<void()> thrower;
    int result;
    std::string log;
  };
  const Row rows[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, LIMITCHECK, "Exception: LIMITCHECK\n"},
      {"runtime_error", [] { throw std::runtime_error("host"); }, IOERROR, "Exception: IOERROR\n"},
      {"an int", [] { throw 42; }, IOERROR, "Exception: IOERROR\n"},
  };
  HOSTCALLBACKS table{};
  table.log = ThrowingLog;
  const char* options[] = {"Unknown"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    g_log.clear();
    g_thrower = row.thrower;
    int result = lib.SaveZarvol(&table, dir.File("in.pdf").c_str(), dir.File("out.pdf").c_str(), "", 1, options);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(g_log, row.log);
  }
}

// Two threads calling at once: the hooks of one call never run inside another call.
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
int ExclusiveLog(const char*) {
  if (g_inside.fetch_add(1) != 0) ++g_overlaps;
  std::this_thread::yield();
  g_inside.fetch_sub(1);
  return 0;
}

TEST(SharedLibrary, CallsFromTwoThreadsAreSerialized) {
  Library& lib = Shared();
  ASSERT_TRUE(lib.Complete());
  TempDir dir;
  HOSTCALLBACKS table{};
  table.log = ExclusiveLog;
  const char* options[] = {"A", "B", "C", "D"};
  auto caller = [&] {
    for (int i = 0; i < 200; ++i)
      lib.SaveZarvol(&table, dir.File("in.pdf").c_str(), dir.File("out.pdf").c_str(), "", 4, options);
  };
  std::thread first(caller), second(caller);
  first.join();
  second.join();
  EXPECT_EQ(g_overlaps.load(), 0);
}

// The same exports linked statically, where the hook slots and modeword can be read.
template <int Set>
int OpenSet(const char*, int, int) {
  return -1 - Set;
}

TEST(StaticExports, FileHooksPersistModewordFollowsTheCheckAndTheStackEndsEmpty) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> call;
    int (*open)(const char*, int, int);  // the Open slot afterwards
    bool defaultLog;                      // the Log slot holds no host function
    uint32_t modeword;
  };
  HOSTCALLBACKS markedA{};
  markedA.log = CaptureLog;
  markedA.marker = ZARVOL_FILE_HOOKS_MARKER;
  markedA.open = OpenSet<1>;
  HOSTCALLBACKS unmarkedB = markedA;
  unmarkedB.marker = 0;
  unmarkedB.open = OpenSet<2>;
  HOSTCALLBACKS markedNull{};
  markedNull.marker = ZARVOL_FILE_HOOKS_MARKER;
  auto in = [](const TempDir& d) { return d.File("in.pdf"); };
  auto out = [](const TempDir& d) { return d.File("out.pdf"); };
  const Row rows[] = {
      {"SaveZarvol with the marker installs",
       [&](const TempDir& d) { SaveZarvol(&markedA, in(d).c_str(), out(d).c_str(), "", 0, nullptr); },
       OpenSet<1>, false, 0x11},
      {"LinearizePDFA keeps them",
       [&](const TempDir& d) { LinearizePDFA(in(d).c_str(), out(d).c_str(), ""); }, OpenSet<1>, true, 0x11},
      {"SplitPDFA keeps them", [&](const TempDir& d) { SplitPDFA(in(d).c_str(), out(d).c_str(), "", 0, 1); },
       OpenSet<1>, true, 0x11},
      {"SplitPDFExW keeps them",
       [&](const TempDir& d) {
         SplitPDFExW(Ascii16(in(d)).c_str(), Ascii16(out(d)).c_str(), "", 0, 0, 0, nullptr);
       },
       OpenSet<1>, true, 0x11},
      {"SaveZarvol without a table keeps them, Debug alone leaves modeword",
       [&](const TempDir& d) {
         const char* options[] = {"Debug"};
         SaveZarvol(nullptr, in(d).c_str(), out(d).c_str(), "", 1, options);
       },
       OpenSet<1>, true, 0x11},
      {"CheckPDFA without the marker keeps them, stores modeword without bit 29",
       [&](const TempDir& d) { CheckPDFA(&unmarkedB, in(d).c_str(), "", 0x2D01FFFF); }, OpenSet<1>, false,
       0x0D01FFFF},
      {"SavePDFA without a table changes nothing",
       [&](const TempDir& d) { SavePDFA(nullptr, in(d).c_str(), out(d).c_str(), "", 0x08000000); }, OpenSet<1>,
       false, 0x0D01FFFF},
      {"CheckPDFA without a table changes nothing",
       [&](const TempDir& d) { CheckPDFA(nullptr, in(d).c_str(), "", 0x08000000); }, OpenSet<1>, false,
       0x0D01FFFF},
      {"a marked table of nulls selects the runtime",
       [&](const TempDir& d) { SaveZarvol(&markedNull, in(d).c_str(), out(d).c_str(), "", 0, nullptr); }, nullptr,
       true, 0x0D01FFFF},
  };
  const HostHooks savedHooks = g_hooks;
  const uint32_t savedModeword = modeword;
  g_hooks = HostHooks();
  modeword = 0x11;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    OPSTACK::PushInt(7);
    row.call(dir);
    EXPECT_EQ(opp, 0);
    EXPECT_EQ(g_hooks.open, row.open);
    EXPECT_EQ(g_hooks.log != CaptureLog, row.defaultLog);
    EXPECT_NE(g_hooks.log, nullptr);
    EXPECT_EQ(modeword, row.modeword);
  }
  g_hooks = savedHooks;
  modeword = savedModeword;
}

// The installed library serves C and C++ hosts through its package files.
TEST(InstalledLibrary, ServesHostsThroughPkgConfigAndCMake) {
  ZARVOL_REQUIRE_TOOL("cmake");
  ZARVOL_REQUIRE_TOOL("pkg-config");
  ZARVOL_REQUIRE_TOOL("cc");
  ZARVOL_REQUIRE_TOOL("c++");
  std::string library = testsupport::LibraryPath();
  std::string buildDir = library.substr(0, library.rfind('/'));
  TempDir dir;
  std::string prefix = dir.File("prefix");
  auto install = testsupport::Run("cmake --install " + ShellQuote(buildDir) + " --prefix " + ShellQuote(prefix));
  ASSERT_EQ(install.status, 0) << install.output;

  const char* program =
      "#include <zarvol.h>\n"
      "#include <stdio.h>\n"
      "#include <string.h>\n"
      "int main(void) {\n"
      "  HOSTCALLBACKS table;\n"
      "  memset(&table, 0, sizeof table);\n"
      "  if (sizeof table != 16 * sizeof(void*)) return 20;\n"
      "  if (SavePDFA(NULL, \"in.pdf\", \"out.pdf\", \"\", ZARVOL_PROFILE_FLAGS(ZARVOL_PROFILE_PDFA_1B)) != RANGECHECK)\n"
      "    return 21;\n"
      "  table.marker = ZARVOL_FILE_HOOKS_MARKER;\n"
      "  puts(\"host ok\");\n"
      "  return 0;\n"
      "}\n";
  testsupport::WriteFileText(dir.File("host.c"), program);
  testsupport::WriteFileText(dir.File("host.cpp"), program);
  testsupport::WriteFileText(dir.File("CMakeLists.txt"),
                             "cmake_minimum_required(VERSION 3.18)\nproject(host C)\n"
                             "find_package(zarvol 0.1 REQUIRED CONFIG)\n"
                             "add_executable(host host.c)\ntarget_link_libraries(host PRIVATE zarvol::zarvol)\n");
  std::string pkg = "PKG_CONFIG_PATH=" + ShellQuote(prefix + "/lib/pkgconfig") + " pkg-config --cflags --libs zarvol";
  // A sanitized library loads its runtime late into these plain host programs.
  std::string run = "cd " + ShellQuote(dir.path()) + " && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 " +
                    "LD_LIBRARY_PATH=" + ShellQuote(prefix + "/lib") + " ";
  struct Row {
    const char* name;
    std::string build;
    std::string program;
  };
  const Row rows[] = {
      {"C11 through pkg-config", "cc -std=c11 -Wall -Wextra -Werror host.c $(" + pkg + ") -o host_c", "./host_c"},
      {"C++17 through pkg-config", "c++ -std=c++17 -Wall -Wextra -Werror host.cpp $(" + pkg + ") -o host_cpp",
       "./host_cpp"},
      {"C through find_package",
       "cmake -S . -B cmake-build -DCMAKE_PREFIX_PATH=" + ShellQuote(prefix) + " >/dev/null && cmake --build cmake-build",
       "cmake-build/host"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto built = testsupport::Run(run + row.build);
    ASSERT_EQ(built.status, 0) << built.output;
    auto ran = testsupport::Run(run + row.program);
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output, "host ok\n");
  }
}

}  // namespace
