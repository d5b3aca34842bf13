// Helpers shared by every test program: paths, temporary folders, running the independent checkers.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the shared corpus (real and damaged PDFs, JBIG2 streams).
std::string CorpusDir();

// Paths of the corpus files qpdf reads (exit status 0 or 3 in its manifest), in manifest order.
inline std::vector<std::string> QpdfReadableCorpusFiles() {
  std::vector<std::string> files;
  std::ifstream manifest(CorpusDir() + "/qpdf-manifest.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string status = line.substr(tab + 1);
    if (status != "0" && status != "3") continue;
    files.push_back(CorpusDir() + "/qpdf/" + line.substr(0, tab));
  }
  return files;
}

// Top of the source checkout, and the folder holding the built programs (zarvol, jbig2-driver).
std::string SourceDir();
std::string BinDir();
// Path of the built shared library (for dlopen tests).
std::string LibraryPath();

struct CommandResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error together
};

// Runs a shell command line, capturing what it prints.
CommandResult Run(const std::string& command);

struct ApartResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs a shell command line with its standard error kept apart, in errFile while it runs.
ApartResult RunApart(const std::string& command, const std::string& errFile);

// True when the named program is on PATH.
bool HaveTool(const std::string& name);

// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// Reads a binary PGM or PPM of maxval 255: width, height, channels and samples.
struct PNMIMAGE {
  int64_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> samples;
};
inline PNMIMAGE ReadPnm(const std::string& path) {
  PNMIMAGE image;
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
  image.channels = bytes[1] == '5' ? 1 : 3;
  size_t at = 2;
  int64_t fields[3] = {0, 0, 0};
  for (int f = 0; f < 3; ++f) {
    while (at < bytes.size() && isspace(bytes[at])) ++at;
    while (at < bytes.size() && isdigit(bytes[at])) fields[f] = fields[f] * 10 + (bytes[at++] - '0');
  }
  ++at;
  image.width = fields[0];
  image.height = fields[1];
  if (at <= bytes.size()) image.samples.assign(bytes.begin() + int64_t(at), bytes.end());
  return image;
}

// The image rows of `pdfimages -list`, each split into its fields (page, num, type, width,
// height, color, comp, bpc, enc, ...).
std::vector<std::vector<std::string>> PdfImagesRows(const std::string& pdf);

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Debian's Python, which has PIL; never the one first on PATH.
constexpr const char* kSystemPython = "/usr/bin/python3";

// Whether this is the sanitizer tree, whose runs are several times slower (corpus sweeps take a
// part of the files there).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerTree = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerTree = true;
#else
constexpr bool kSanitizerTree = false;
#endif
#else
constexpr bool kSanitizerTree = false;
#endif

}  // namespace testsupport

// Fails the current test with a clear message when an independent checker is missing.
#define ZARVOL_REQUIRE_TOOL(name)                                                         \
  do {                                                                                    \
    if (!::testsupport::HaveTool(name)) {                                                 \
      FAIL() << "required checker '" << (name) << "' is not installed (./test.sh installs it)"; \
    }                                                                                     \
  } while (0)
