// What the font-program tests share: fontTools' reference widths, loading a program from bytes
// into a FONTREC, the installed font files and the locale switch.
#pragma once

#include <clocale>
#include <dirent.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/return_codes.h"
#include "fonts/codemap.h"

namespace fonttest {

// The output of tests/fonts/reference_widths.py for one program.
struct Reference {
  int status = -1;
  std::string output;
  bool cid = false;
  std::map<int, int> codes;           // code (or CID) → width
  std::map<std::string, int> glyphs;  // glyph name → width
};

inline Reference ReferenceWidths(const std::string& kind, const std::string& path) {
  Reference ref;
  testsupport::CommandResult run = testsupport::Run(
      std::string(testsupport::kSystemPython) + " " +
      testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/reference_widths.py") + " " + kind + " " +
      testsupport::ShellQuote(path) + " 2>&1");
  ref.status = run.status;
  ref.output = run.output;
  std::istringstream lines(run.output);
  std::string tag, key;
  int width = 0;
  while (lines >> tag >> key) {
    if (tag == "K") {
      ref.cid = key == "cid";
      continue;
    }
    lines >> width;
    if (tag == "C") ref.codes[std::stoi(key)] = width;
    if (tag == "G") ref.glyphs[key] = width;
  }
  return ref;
}

// Files of the folder whose names end with the suffix, sorted.
inline std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        files.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

constexpr const char* kUrwOpenTypeDir = "/usr/share/fonts/opentype/urw-base35";
constexpr const char* kUrwType1Dir = "/usr/share/fonts/type1/urw-base35";

// Widths of codes 0 to last as a map, kNoGlyphWidth for codes without a glyph.
inline std::map<int, int> WidthsOf(const CODEMAP& widths, int last) {
  std::map<int, int> out;
  for (int code = 0; code <= last; ++code) {
    if (widths.Get(code) != kNoGlyphWidth) out[code] = widths.Get(code);
  }
  return out;
}

// Makes the German UTF-8 locale available (generating it with locale-gen when missing) and
// switches to it; false when that cannot be done. The locale is made before this process first
// asks for it: the C library does not see a locale archive that changed after its first look.
inline bool UseGermanLocale() {
  testsupport::Run("locale -a | grep -qix 'de_DE.utf8' || { "
                   "grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || "
                   "echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen >/dev/null 2>&1; }");
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace fonttest
