// The command-line host's GetProfile answers: a --profiles folder, or the installed defaults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol/host_callbacks.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

const char kSrgb[] = "/usr/share/color/icc/sRGB.icc";
const char kGsCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Asks for one kind and turns a null into "(none)", so that the expected answers can be compared
// as text.
std::string Answer(const HOSTCALLBACKS& table, int kind) {
  const char* path = table.getProfile(kind);
  return path ? path : "(none)";
}

TEST(HostProfiles, AnswersByKind) {
  ASSERT_TRUE(FileExists(kSrgb)) << "icc-profiles-free is not installed (./test.sh installs it)";
  ASSERT_TRUE(FileExists(kGsCmyk)) << "ghostscript's ICC profiles are not installed (./test.sh installs them)";
  TempDir rgbOnly, both, none;
  // Copies of the installed profiles under new names: an answer then shows by its path that it
  // came from the folder and not from the defaults.
  WriteFileBytes(rgbOnly.File("b-rgb.icc"), ReadFileBytes(kSrgb));
  WriteFileBytes(both.File("a-cmyk.icc"), ReadFileBytes(kGsCmyk));
  WriteFileBytes(both.File("b-rgb.icc"), ReadFileBytes(kSrgb));
  WriteFileBytes(both.File("c-rgb.icc"), ReadFileBytes(kSrgb));
  // This name sorts before the others but its bytes are no ICC profile, so a host that took the
  // first .icc file without looking inside would fail here.
  WriteFileBytes(both.File("0-not-a-profile.icc"), std::vector<uint8_t>(200, 'x'));

  struct Row {
    std::string folder;  // empty: the defaults
    // The position in the list is the kind, and the loop below reads positions 0 to 3, so each row
    // needs four entries.
    std::vector<std::string> answers;  // kinds 0, 1, 2, 3
  };
  // Kinds 1 and 2 share the CMYK file. The folder with RGB only gives "(none)" for them, so a
  // given folder is not topped up from the defaults. With both b-rgb.icc and c-rgb.icc present,
  // the first by name is expected.
  const std::vector<Row> rows = {
      {"", {kSrgb, kGsCmyk, kGsCmyk, "(none)"}},
      {rgbOnly.path(), {rgbOnly.File("b-rgb.icc"), "(none)", "(none)", "(none)"}},
      {both.path(), {both.File("b-rgb.icc"), both.File("a-cmyk.icc"), both.File("a-cmyk.icc"), "(none)"}},
      {none.path(), {"(none)", "(none)", "(none)", "(none)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    HostSettings settings;
    settings.profilesDir = row.folder;
    HOSTCALLBACKS table = MakeHostCallbacks(settings);
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(Answer(table, kind), row.answers[kind]) << "kind " << kind;
  }
}

}  // namespace
