#include "failure_messages.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zarvol.h"

#ifndef ZARVOL_VERSION_TEXT
#define ZARVOL_VERSION_TEXT "unknown"
#endif

namespace {

// The meaning of each return code that stops a job, for the file it was reading.
const char* CodeMeaning(int code) {
  switch (code) {
    case ENCRYPTED: return "the file is encrypted and the password does not open it";
    case INVALIDFONT: return "a font program in the file is damaged";
    case IOERROR: return "reading the file failed";
    case LIMITCHECK: return "the file exceeds a limit of the library, or is damaged";
    case RANGECHECK: return "the file is damaged: a value is out of range";
    case STACKOVERFLOW: return "the file is damaged: too many operands";
    case STACKUNDERFLOW: return "the file is damaged: an operator lacks operands";
    case SYNTAXERROR: return "the file is damaged or not a PDF file: a syntax error";
    case TYPECHECK: return "the file is damaged: a value has the wrong type";
    case UNDEFINED: return "the file is damaged: a required entry is missing";
    case UNDEFINEDRESULT: return "the file is damaged: a number gives no result";
    case UNMATCHEDMARK: return "the file is damaged: an unmatched mark";
    case ABORT_ON_XFA: return "the file has an XFA form, which AbortOnXFA refuses";
    case ACCESS_RIGHTS: return "the file is encrypted and the password gives no owner rights to change it";
    default: return nullptr;
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why the input cannot be read, or "" when it can be opened.
std::string InputProblem(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  struct stat info;
  const bool directory = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
  close(descriptor);
  return directory ? std::strerror(EISDIR) : "";
}

// Why a file cannot be created at the path, or "" when nothing stands in the way that can be seen.
std::string OutputProblem(const std::string& given) {
  // The library replaces a symlink's target: its folder is the one that must be writable.
  char real[PATH_MAX];
  std::string path = given;
  if (realpath(given.c_str(), real)) {
    path = real;
  } else {
    const ssize_t length = readlink(given.c_str(), real, sizeof real - 1);
    if (length > 0) {
      const std::string target(real, static_cast<size_t>(length));
      path = target[0] == '/' ? target : DirectoryOf(given) + "/" + target;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  const std::string directory = DirectoryOf(path);
  if (stat(directory.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (access(directory.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

std::string WithCode(const std::string& text, int result) { return text + " (" + std::to_string(result) + ")"; }

bool WritesOutput(const FailedJob& job) { return job.verb != "check"; }

}  // namespace

std::string FailureMessage(const FailedJob& job, int result, bool notBuilt) {
  if (notBuilt) {
    if (job.verb == "save")
      return WithCode("save: this job or one of its options is not built in this library yet", result);
    return WithCode(job.verb + ": this job is not built in this library yet", result);
  }
  // A missing or unreadable input explains IOERROR and -1 alike.
  if (result == IOERROR || result == -1) {
    const std::string problem = InputProblem(job.input);
    if (!problem.empty()) return WithCode(job.input + ": the file cannot be opened: " + problem, result);
  }
  if (result == IOERROR) {
    if (job.verb == "split") {
      const std::string problem = OutputProblem(job.output);
      if (!problem.empty()) return WithCode(job.output + ": a part file cannot be created: " + problem, result);
    }
    if (WritesOutput(job))
      return WithCode(job.input + ": reading the file or writing " + job.output + " failed", result);
    return WithCode(job.input + ": " + CodeMeaning(result), result);
  }
  if (result == -1) {
    if (job.verb == "check") return WithCode(job.input + ": findings remain", result);
    if (job.verb == "split")
      return WithCode(job.input + ": a part of one page stays above the byte limit (it is written all the same)",
                      result);
    const std::string problem = OutputProblem(job.output);
    if (!problem.empty()) return WithCode(job.output + ": the output file cannot be created: " + problem, result);
    if (job.findings == 0) return WithCode(job.output + ": the output file cannot be created", result);
    return WithCode(job.input + ": findings remain after the fixes, or " + job.output + " cannot be created",
                    result);
  }
  if (const char* meaning = CodeMeaning(result)) return WithCode(job.input + ": " + meaning, result);
  return job.input + ": result " + std::to_string(result);
}

std::string LibraryVersion() {
  std::string library;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libzarvol.so")) {
          *static_cast<std::string*>(found) = info->dlpi_name;
          return 1;
        }
        return 0;
      },
      &library);
  if (!library.empty()) {
    char real[PATH_MAX];
    if (realpath(library.c_str(), real)) {
      const std::string name = real;
      const size_t at = name.rfind("libzarvol.so.");
      if (at != std::string::npos) {
        const std::string version = name.substr(at + std::strlen("libzarvol.so."));
        if (std::count(version.begin(), version.end(), '.') == 2) return version;
      }
    }
  }
  return ZARVOL_VERSION_TEXT;
}
