/*
 * Checks the conversion of UTF-16 paths to bytes and that the result opens the right file.
 * PathToUtf8 encodes each 16-bit unit separately, so a surrogate pair becomes two three-byte
 * sequences rather than one four-byte sequence. OpenFileUtf8 must still reach the file whose name
 * holds the four-byte form, which the last test proves by reading the name back from the file's
 * content.
 */
#include "engine/api_path_utf8.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/test_support.h"
#include "engine/api_file_io.h"
#include "engine/process_state.h"

namespace {

std::u16string Repeat(const std::u16string& unit, size_t count) {
  std::u16string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

std::string RepeatBytes(const std::string& bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += bytes;
  return text;
}

// The limit counts bytes, not units: 259 three-byte units and 2 ASCII ones make 777 + 2 = 779 and
// pass, while 778 ASCII units and a two-byte one make 780 and fail.
TEST(PathToUtf8, EncodesEachUnitOnItsOwnWithin779Bytes) {
  struct Row {
    const char* name;
    std::u16string text;
    int result;
    std::string bytes;  // the buffer's text when the result is 1
  };
  const Row rows[] = {
      {"empty", u"", 1, ""},
      {"ascii", u"/tmp/a b.pdf", 1, "/tmp/a b.pdf"},
      {"two-byte", u"\u00e9\u07ff", 1, "\xC3\xA9\xDF\xBF"},
      {"three-byte", u"\u0800\u20ac\uffff", 1, "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair as two sequences", u"\U0001F600", 1, "\xED\xA0\xBD\xED\xB8\x80"},
      {"lone surrogate", std::u16string(1, char16_t(0xDC00)), 1, "\xED\xB0\x80"},
      {"779 ascii", Repeat(u"a", 779), 1, RepeatBytes("a", 779)},
      {"780 ascii", Repeat(u"a", 780), 0, ""},
      {"259 three-byte and 2 ascii", Repeat(u"\u20ac", 259) + u"ab", 1, RepeatBytes("\xE2\x82\xAC", 259) + "ab"},
      {"260 three-byte", Repeat(u"\u20ac", 260), 0, ""},
      {"778 ascii and a two-byte unit", Repeat(u"a", 778) + u"\u00e9", 0, ""},
      {"777 ascii and a two-byte unit", Repeat(u"a", 777) + u"\u00e9", 1, RepeatBytes("a", 777) + "\xC3\xA9"},
      {"long text far over", Repeat(u"\uffff", 5000), 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[kUtf8PathBufferSize];
    ASSERT_EQ(PathToUtf8(row.text.c_str(), buffer), row.result);
    if (row.result == 1) {
      EXPECT_EQ(std::string(buffer), row.bytes);
    }
  }
}

TEST(PathToUtf8, NullTextConvertsToEmpty) {
  char buffer[kUtf8PathBufferSize];
  // A leftover character shows that the call really writes the terminator.
  buffer[0] = 'x';
  EXPECT_EQ(PathToUtf8(nullptr, buffer), 1);
  EXPECT_EQ(std::string(buffer), "");
}

// The converted W path reaches the file whose name holds the real characters.
TEST(PathToUtf8, ConvertedPathsOpenTheirFiles) {
  struct Row {
    std::u16string name;
    std::string utf8Name;
  };
  const Row rows[] = {
      {u"plain.pdf", "plain.pdf"},
      {u"caf\u00e9 \u20ac.pdf", "caf\xC3\xA9 \xE2\x82\xAC.pdf"},
      {u"\U0001F600.pdf", "\xF0\x9F\x98\x80.pdf"},
      {u"a\U0001D11E\U0001F600b.pdf", "a\xF0\x9D\x84\x9E\xF0\x9F\x98\x80" "b.pdf"},
  };
  const HostHooks saved = g_hooks;
  // Clears any installed file primitives, so the descriptor comes from the runtime and can be
  // given to read() below.
  g_hooks = HostHooks();
  testsupport::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utf8Name);
    testsupport::WriteFileText(dir.File(row.utf8Name), row.utf8Name);
    // Widens the folder's path one char at a time, which is right only while that path is ASCII.
    std::u16string path = std::u16string(dir.path().begin(), dir.path().end()) + u"/" + row.name;
    char buffer[kUtf8PathBufferSize];
    ASSERT_EQ(PathToUtf8(path.c_str(), buffer), 1);
    int descriptor = OpenFileUtf8(buffer, kOpenReadOnly, 0);
    ASSERT_GE(descriptor, 0);
    // The zero fill and the size less one keep the text terminated after read(), which adds no
    // terminator.
    char text[64] = {};
    EXPECT_EQ(read(descriptor, text, sizeof text - 1), static_cast<ssize_t>(row.utf8Name.size()));
    EXPECT_EQ(std::string(text), row.utf8Name);
    CloseFile(descriptor);
  }
  g_hooks = saved;
}

}  // namespace
