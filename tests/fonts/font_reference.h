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
#include "engine/api_return_codes.h"
#include "fonts/codemap.h"

namespace fonttest {

// The output of tests/fonts/reference_widths.py for one program.
struct Reference {
  int status = -1;     // of the script
  std::string output;  // all of it
  bool readable = false;  // fontTools read the program
  bool cid = false;
  std::map<int, int> codes;           // code (or CID) → width
  std::map<std::string, int> glyphs;  // glyph name → width
};

// References of many programs of one kind ("cff" or "type1") in one run of the script, by path.
inline std::map<std::string, Reference> ReferenceWidthsOf(const std::string& kind, const std::vector<std::string>& paths) {
  std::string command = std::string(testsupport::kSystemPython) + " " +
                        testsupport::ShellQuote(testsupport::SourceDir() + "/tests/fonts/reference_widths.py") + " " + kind;
  for (const std::string& path : paths) command += " " + testsupport::ShellQuote(path);
  testsupport::CommandResult run = testsupport::Run(command + " 2>&1");
  std::map<std::string, Reference> refs;
  Reference* ref = nullptr;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag, key;
    int width = 0;
    fields >> tag;
    std::getline(fields >> std::ws, key);
    if (tag == "F") {
      ref = &refs[key];
      ref->status = run.status;
      ref->output = run.output;
      ref->readable = true;
      continue;
    }
    if (!ref) continue;
    if (tag == "E") ref->readable = false;
    if (tag == "K") ref->cid = key == "cid";
    if (tag != "C" && tag != "G") continue;
    size_t space = key.rfind(' ');
    if (space == std::string::npos) continue;
    width = std::stoi(key.substr(space + 1));
    key.resize(space);
    if (tag == "C") ref->codes[std::stoi(key)] = width;
    if (tag == "G") ref->glyphs[key] = width;
  }
  for (const std::string& path : paths) {
    if (!refs.count(path)) refs[path].output = run.output;
  }
  return refs;
}

inline Reference ReferenceWidths(const std::string& kind, const std::string& path) {
  Reference ref = ReferenceWidthsOf(kind, {path})[path];
  if (!ref.readable) ref.status = ref.status == 0 ? 1 : ref.status;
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

// The font programs that mutool extract takes out of the corpus's pdf.js files that qpdf reads,
// ending with one of the suffixes (".cff", ".otf", ".pfa"), one path per distinct program.
inline std::vector<std::string> CorpusFontPrograms(const testsupport::TempDir& dir, const std::vector<std::string>& suffixes) {
  testsupport::WriteFileText(dir.File("extract.sh"),
                             "cd \"$1\" || exit 1\n"
                             "i=0\n"
                             "while IFS=$'\\t' read -r name status; do\n"
                             "  case \"$status\" in 0|3) ;; *) continue ;; esac\n"
                             "  i=$((i + 1)); mkdir -p $i\n"
                             "  (cd $i && timeout 20 mutool extract \"$2/pdfjs/$name\" >/dev/null 2>&1\n"
                             "   find . -type f ! -name '*.cff' ! -name '*.otf' ! -name '*.pfa' -delete)\n"
                             "done < \"$2/pdfjs-manifest.tsv\"\n");
  testsupport::Run("bash " + testsupport::ShellQuote(dir.File("extract.sh")) + " " + testsupport::ShellQuote(dir.path()) +
                   " " + testsupport::ShellQuote(testsupport::CorpusDir()));
  std::vector<std::string> programs;
  std::map<std::string, bool> seen;
  testsupport::CommandResult list = testsupport::Run("cd " + testsupport::ShellQuote(dir.path()) + " && find . -type f | sort");
  std::istringstream lines(list.output);
  std::string line;
  while (std::getline(lines, line)) {
    bool wanted = false;
    for (const std::string& suffix : suffixes) {
      wanted |= line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    if (!wanted) continue;
    std::string path = dir.path() + "/" + line.substr(2);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    std::string content(bytes.begin(), bytes.end());
    if (seen[content]) continue;
    seen[content] = true;
    programs.push_back(path);
  }
  return programs;
}

}  // namespace fonttest
