/*
 * Checks how a path given as bytes becomes an open file: first the conversion alone, then real
 * files opened through FILTER, and last the calls that reach the host's hooks. The first three
 * tests leave g_hooks alone, while the last one swaps in recording functions and relies on
 * HookScope to put the old hooks back. Those functions write to global lists, which must be
 * emptied before the test uses them.
 */
#include "engine/api_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/process_state.h"

using testsupport::TempDir;

namespace {

// Copies the whole hook table on entry and restores it on exit, also when a failed ASSERT returns
// early. It must be created before the first hook is changed, or it would save and restore the
// changed one.
class HookScope {
 public:
  HookScope() : saved_(g_hooks) {}
  ~HookScope() { g_hooks = saved_; }

 private:
  HostHooks saved_;
};

// The path as the W exports hand it over: each UTF-16 unit as its own sequence (surrogates as
// three bytes each).
std::string PerUnitPath(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | unit >> 6);
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      // Surrogates fall in this branch too and are not paired up. U+1F600 is the units D83D and
      // DE00, which become ED A0 BD and ED B8 80, six bytes where real UTF-8 has four.
      out += static_cast<char>(0xE0 | unit >> 12);
      out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

TEST(FileIo, PathConversionRows) {
  struct Row {
    const char* name;
    std::string path;
    bool accepted;
    std::string joined;
  };
  // The overlong rows spell a character in more bytes than it needs: C0 AF would decode to "/",
  // and F0 82 82 AC to U+20AC. F4 90 80 80 would be U+110000, one past the limit. Literals are
  // split before "a" because the hex escape would otherwise swallow it as a digit. PATH_MAX counts
  // the closing zero byte, so PATH_MAX - 1 characters are the most that fit.
  const std::vector<Row> rows = {
      {"plain", "/tmp/a.pdf", true, "/tmp/a.pdf"},
      {"two-byte", "/tmp/\xC3\xA9.pdf", true, "/tmp/\xC3\xA9.pdf"},
      {"three-byte", "/tmp/\xE2\x82\xAC", true, "/tmp/\xE2\x82\xAC"},
      {"four-byte", "/tmp/\xF0\x9F\x98\x80", true, "/tmp/\xF0\x9F\x98\x80"},
      {"surrogate pair as two three-byte sequences", "/tmp/\xED\xA0\xBD\xED\xB8\x80", true,
       "/tmp/\xF0\x9F\x98\x80"},
      {"a lone three-byte surrogate", "/tmp/\xED\xA0\xBD", true, "/tmp/\xED\xA0\xBD"},
      {"overlong two-byte slash", "/tmp\xC0\xAF" "a", false, ""},
      {"overlong three-byte slash", "/tmp\xE0\x80\xAF" "a", false, ""},
      {"overlong four-byte form", "\xF0\x82\x82\xAC", false, ""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, ""},
      {"stray continuation byte", "/tmp/\x80", false, ""},
      {"missing continuation byte", "/tmp/\xC3", false, ""},
      {"five-byte lead", "/tmp/\xF8\x88\x80\x80\x80", false, ""},
      {"longest path that fits", std::string(PATH_MAX - 1, 'a'), true, std::string(PATH_MAX - 1, 'a')},
      {"path of PATH_MAX bytes", std::string(PATH_MAX, 'a'), false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<char> out(PATH_MAX);
    bool accepted = JoinUtf8Path(row.path.c_str(), out.data(), out.size());
    EXPECT_EQ(accepted, row.accepted);
    // The buffer is read only after a success that was also expected; a wrong verdict is already
    // reported above.
    if (accepted && row.accepted) {
      EXPECT_EQ(std::string(out.data()), row.joined);
    }
  }
  EXPECT_FALSE(JoinUtf8Path(nullptr, nullptr, 0));
  // A path that cannot be converted gives -1, the same value as a failed open.
  EXPECT_EQ(OpenFileUtf8(nullptr, kOpenReadOnly, 0), -1);
  EXPECT_EQ(OpenFileUtf8("/tmp\xC0\xAF", kOpenReadOnly, 0), -1);
}

// A file named with a character outside the BMP opens by its UTF-8 name and by the W form.
TEST(FileIo, NameWithFourByteCharacterOpensBothWays) {
  TempDir temp;
  std::string utf8Name = temp.File("grin-\xF0\x9F\x98\x80.pdf");
  // Made by an independent program so that the name on disk is the real UTF-8 one.
  auto made = testsupport::Run(std::string(testsupport::kSystemPython) +
                               " -c \"import sys; open(sys.argv[1].encode('utf-8', 'surrogateescape'), 'wb').write(b'%PDF')\" " +
                               testsupport::ShellQuote(utf8Name));
  ASSERT_EQ(made.status, 0) << made.output;
  std::u16string wide;
  // Widening byte by byte is right only while the temporary directory's path is plain ASCII; a
  // multi-byte character there would turn into several wrong units.
  for (unsigned char c : temp.path() + "/grin-") wide += static_cast<char16_t>(c);
  wide += u"\U0001F600.pdf";
  struct Row {
    const char* name;
    std::string path;
  };
  const std::vector<Row> rows = {{"A path", utf8Name}, {"W path", PerUnitPath(wide)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FILTER* stream = FILTER::OpenRead(row.path.c_str());
    ASSERT_NE(stream, nullptr);
    // The four bytes "%PDF" read as one big-endian number, which shows that both spellings reach
    // the file Python wrote.
    EXPECT_EQ(stream->ReadBE(4), 0x25504446u);
    CloseAndDeleteFilter(&stream);
  }
}

TEST(FileIo, OpenFlagsAndModes) {
  TempDir temp;
  std::string path = temp.File("new.pdf");
  // A fixed umask keeps the expected 0644 independent of the environment. It is restored straight
  // after the open, before an ASSERT can leave the test.
  mode_t mask = umask(022);
  FILTER* stream = FILTER::OpenWrite(path.c_str());
  umask(mask);
  ASSERT_NE(stream, nullptr);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_TRUE(fcntl(stream->fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(fcntl(stream->fd, F_GETFL) & O_ACCMODE, O_RDWR);
  // Ten bytes go in first, so that size 0 after the second open proves truncation and not just a
  // file that was empty all along.
  stream->WriteString("0123456789");
  CloseAndDeleteFilter(&stream);
  // Opening for writing again truncates.
  stream = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(stream, nullptr);
  CloseAndDeleteFilter(&stream);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  stream = FILTER::OpenRead(path.c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(fcntl(stream->fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(fcntl(stream->fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  CloseAndDeleteFilter(&stream);
}

struct OpenCall {
  std::string path;
  int flags;
  int mode;
};
std::vector<OpenCall> g_openCalls;
std::vector<int> g_closeCalls;

int RecordingOpen(const char* path, int flags, int mode) {
  g_openCalls.push_back({path, flags, mode});
  return 42;
}
int RecordingClose(int fd) {
  g_closeCalls.push_back(fd);
  return 0;
}
int64_t FixedLength(int) { return 12345; }

// The host's hooks receive the runtime flag values, and every descriptor they hand out.
TEST(FileIo, HooksReceiveRuntimeValues) {
  HookScope scope;
  g_hooks.open = RecordingOpen;
  g_hooks.close = RecordingClose;
  g_hooks.length = FixedLength;
  g_openCalls.clear();
  g_closeCalls.clear();
  struct Row {
    // Static member functions fit an ordinary function pointer, so both ways of opening run
    // through the same loop.
    FILTER* (*open)(const char*);
    int flags;
    int mode;
  };
  const std::vector<Row> rows = {{FILTER::OpenRead, 0x8000, 0}, {FILTER::OpenWrite, 0x8302, 0x180}};
  for (const Row& row : rows) {
    FILTER* stream = row.open("host-path");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->fd, 42);
    EXPECT_EQ(stream->Length(), 12345);
    CloseAndDeleteFilter(&stream);
    ASSERT_FALSE(g_openCalls.empty());
    EXPECT_EQ(g_openCalls.back().path, "host-path");
    EXPECT_EQ(g_openCalls.back().flags, row.flags);
    EXPECT_EQ(g_openCalls.back().mode, row.mode);
  }
  EXPECT_EQ(g_closeCalls, (std::vector<int>{42, 42}));
  // Descriptor -1 is never handed to the Close hook.
  EXPECT_EQ(CloseFile(-1), 0);
  // Destroyed before scope, as it is declared later, so its destructor still runs with the
  // recording hooks in place.
  FILTER noFile(-1);
  noFile.Close();
  EXPECT_EQ(g_closeCalls.size(), 2u);
}

}  // namespace
