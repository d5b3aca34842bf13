/*
 * Links the test programs to their surroundings: paths from the environment, shell commands,
 * whole-file reads and writes, and a temporary folder. Run is the base for much of it: RunApart,
 * HaveTool, PdfImagesRows and the TempDir destructor build a command line for it and pass file and
 * tool names through ShellQuote first. A failing command shows in the returned status or as
 * missing rows, while a file that can't be opened or a folder that can't be made throws
 * std::runtime_error.
 */
#include "common/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// A variable set to the empty string counts as unset and gives the fallback.
static std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

std::string CorpusDir() { return EnvOr("ZARVOL_CORPUS", "../shared/corpus"); }
std::string SourceDir() { return EnvOr("ZARVOL_SOURCE_DIR", "."); }
std::string BinDir() { return EnvOr("ZARVOL_BIN_DIR", "build/bin"); }
std::string LibraryPath() { return EnvOr("ZARVOL_LIBRARY", "build/libzarvol.so"); }

CommandResult Run(const std::string& command) {
  CommandResult result;
  // The parentheses make the redirection cover the whole line: in "a; b" the errors of both are
  // captured, not just those of b.
  std::string full = "(" + command + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = pclose(pipe);
  // Follows the shell's convention, so SIGKILL (9) gives 137. When popen fails, status keeps its
  // initial -1.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

ApartResult RunApart(const std::string& command, const std::string& errFile) {
  // The inner redirection takes effect before Run's own 2>&1, so result.output holds standard
  // output alone.
  const CommandResult result = Run("(" + command + ") 2>" + ShellQuote(errFile));
  const std::vector<uint8_t> err = ReadFileBytes(errFile);
  std::remove(errFile.c_str());
  return {result.status, result.output, std::string(err.begin(), err.end())};
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote can't stand inside single quotes, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool HaveTool(const std::string& name) {
  return Run("command -v " + ShellQuote(name) + " >/dev/null").status == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::vector<std::string>> PdfImagesRows(const std::string& pdf) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(Run("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null").output);
  std::string line;
  for (int n = 0; std::getline(lines, line);) {
    if (++n <= 2) continue;  // the heading and its rule
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    // Shorter lines are dropped, so callers may index fields 0 to 8 unchecked.
    if (row.size() >= 9) rows.push_back(row);
  }
  return rows;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

TempDir::TempDir() {
  std::string pattern = EnvOr("TMPDIR", "/tmp") + "/zarvol-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() { Run("rm -rf " + ShellQuote(path_)); }

}  // namespace testsupport
