// The command-line host's FindCMapFile answers: a --cmaps folder and its subfolders, or
// poppler-data's CMaps by default; names that could leave the folder get no answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "zarvol/host_callbacks.h"

namespace {

using testsupport::FileExists;
using testsupport::TempDir;
using testsupport::WriteFileText;

// A null from findCMapFile becomes "(none)", so a row can state a missing answer as plain text.
// The returned string holds its own copy of the path.
std::string Answer(const HOSTCALLBACKS& table, const char* name) {
  const char* path = table.findCMapFile(name);
  return path ? path : "(none)";
}

TEST(HostCMaps, FolderSubfoldersAndDefault) {
  const std::string poppler = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF16-H";
  ASSERT_TRUE(FileExists(poppler)) << "poppler-data is not installed (./test.sh installs it)";
  // The folder gets one CMap at its top and one a level down in Adobe-Test, so both depths of the
  // search are asked for.
  TempDir folder;
  WriteFileText(folder.File("Flat-H"), "%!");
  ASSERT_EQ(testsupport::Run("mkdir -p " + testsupport::ShellQuote(folder.File("Adobe-Test"))).status, 0);
  WriteFileText(folder.File("Adobe-Test/Nested-H"), "%!");
  struct Row {
    std::string folder;  // empty: the default
    const char* name;
    std::string answer;
  };
  // Nested-H is found by its bare name, yet "Adobe-Test/Nested-H" gets no answer although that
  // file exists: a name is not taken as a relative path. UniJIS-UTF16-H is found by default but
  // not with the test folder set, so a given folder replaces the default and does not add to it.
  const std::vector<Row> rows = {
      {"", "UniJIS-UTF16-H", poppler},
      {"", "Adobe-Japan1-UCS2", "/usr/share/poppler/cMap/Adobe-Japan1/Adobe-Japan1-UCS2"},
      {"", "No-Such-CMap", "(none)"},
      {folder.path(), "Flat-H", folder.path() + "/Flat-H"},
      {folder.path(), "Nested-H", folder.path() + "/Adobe-Test/Nested-H"},
      {folder.path(), "UniJIS-UTF16-H", "(none)"},
      {folder.path(), "../Flat-H", "(none)"},
      {folder.path(), "Adobe-Test/Nested-H", "(none)"},
      {folder.path(), "", "(none)"},
  };
  for (const Row& row : rows) {
    HostSettings settings;
    settings.cmapsDir = row.folder;
    const HOSTCALLBACKS table = MakeHostCallbacks(settings);
    EXPECT_EQ(Answer(table, row.name), row.answer) << row.folder << " " << row.name;
  }
}

}  // namespace
