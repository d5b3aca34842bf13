/*
 * Turns the result code of a failed job into one line for the user, and finds the version of the
 * loaded library. Since a code such as IOERROR or -1 has several possible causes, the message is
 * found by probing the file system after the failure: first the input, then files named in
 * options, then the output or its parts. The probes return the system's error text, or an empty
 * string when they find nothing wrong, and the first one with a finding decides the message. They
 * describe the state at the time of the call, not at the time of the failure.
 */
#include "failure_messages.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "save_options.h"
#include "zarvol.h"

#ifndef ZARVOL_VERSION_TEXT
#define ZARVOL_VERSION_TEXT "unknown"
#endif

namespace {

// The meaning of each return code that stops a job, for the file it was reading.
const char* CodeMeaning(int code) {
  // Codes without a wording here, -1 among them, give nullptr, so a caller has to test the result
  // unless it passes a listed code.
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

// Purely textual: "a.pdf" gives ".", "/a.pdf" gives "/" and "x/y.pdf" gives "x".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why the input cannot be read, or "" when it can be opened.
std::string InputProblem(const std::string& path) {
  // Really opening the file gives the same errors a reader would meet. A directory can be opened
  // read-only as well, hence the extra fstat.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  struct stat info;
  const bool directory = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
  close(descriptor);
  return directory ? std::strerror(EISDIR) : "";
}

std::string WithCode(const std::string& text, int result) { return text + " (" + std::to_string(result) + ")"; }

bool WritesOutput(const FailedJob& job) { return job.verb != "check"; }

// The job the library ran: a save runs the conforming, linearizing or split driver by its options.
SaveJob JobOf(const FailedJob& job) {
  // The verb decides first; the options matter just for verbs not named here, such as save.
  if (job.verb == "split") return SaveJob::kSplit;
  if (job.verb == "pdfa") return SaveJob::kConforming;
  if (job.verb == "linearize") return SaveJob::kLinearized;
  return JobOfOptions(job.options);
}

// A part file of the split that cannot be created: the first of OUTBASE.0001.pdf, ... in the way.
std::string PartProblem(const std::string& base, std::string* part) {
  // Parts that exist and can be replaced are passed over. The search ends at the first part with a
  // problem, or at the first that does not exist yet and could be created, which gives "". If part
  // 1 is writable and part 2 is read-only, the answer names part 2.
  for (int number = 1; number <= 9999; ++number) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%04d.pdf", number);
    *part = base + suffix;
    const std::string problem = OutputProblem(*part);
    struct stat info;
    if (!problem.empty() || stat(part->c_str(), &info) != 0) return problem;
  }
  return "";
}

// An AttachFile or AddImage file that explains an I/O error, as the failure line; "" for none.
std::string EditFileProblem(const FailedJob& job) {
  for (const std::string& value : OptionValues(job.options, "AttachFile")) {
    // Steps past three colons and takes the rest as the path, which may itself contain colons. For
    // Data:text/plain:note.txt:/tmp/a the position moves to 5, 16 and 25. Too few colons or an
    // empty path lead to the message about the format.
    size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) {
      at = value.find(':', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at == value.size())
      return "AttachFile:" + value + ": no file to attach: the value is RELATIONSHIP:SUBTYPE:NAME:PATH";
    const std::string path = value.substr(at);
    const std::string problem = InputProblem(path);
    if (!problem.empty()) return path + ": the file to attach cannot be opened: " + problem;
  }
  for (const std::string& path : OptionValues(job.options, "AddImage")) {
    const std::string problem = InputProblem(path);
    if (!problem.empty()) return path + ": the image file cannot be opened: " + problem;
  }
  return "";
}

}  // namespace

std::string OutputProblem(const std::string& given) {
  // The library replaces a symlink's target: its folder is the one that must be writable.
  char real[PATH_MAX];
  std::string path = given;
  if (realpath(given.c_str(), real)) {
    path = real;
  } else {
    // realpath fails for a link whose target does not exist yet. Its relative target counts from
    // the link's folder: out/a.pdf pointing to b.pdf gives out/b.pdf. readlink adds no terminator,
    // so the length is passed on; for a path that is no link it fails and the given path stays.
    const ssize_t length = readlink(given.c_str(), real, sizeof real - 1);
    if (length > 0) {
      const std::string target(real, static_cast<size_t>(length));
      path = target[0] == '/' ? target : DirectoryOf(given) + "/" + target;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
  }
  const std::string directory = DirectoryOf(path);
  if (stat(directory.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  // Creating or replacing an entry in a folder takes both write and search permission on it.
  if (access(directory.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// The order of the tests matters: the causes the caller already knows come first, then probes for
// the ambiguous codes, and last the fixed meaning of the code.
std::string FailureMessage(const FailedJob& job, int result, bool notBuilt) {
  if (!job.foreignImage.empty())
    return WithCode(job.foreignImage + ": AddImage reads JPEG, JPEG 2000 and JBIG2 files; this file is none of them",
                    result);
  if (notBuilt) {
    if (job.verb == "save")
      return WithCode("save: this job or one of its options is not built in this library yet", result);
    return WithCode(job.verb + ": this job is not built in this library yet", result);
  }
  const SaveJob kind = JobOf(job);
  // A missing or unreadable input explains IOERROR and -1 alike; a new document reads none.
  const bool readsInput = OptionValues(job.options, "CreateNew").empty();
  // Checked before the kinds of job are told apart, so a missing input is not reported as findings
  // or as an output problem.
  if ((result == IOERROR || result == -1) && readsInput) {
    const std::string problem = InputProblem(job.input);
    if (!problem.empty()) return WithCode(job.input + ": the file cannot be opened: " + problem, result);
  }
  if (result == IOERROR) {
    const std::string edit = EditFileProblem(job);
    if (!edit.empty()) return WithCode(edit, result);
    if (kind == SaveJob::kSplit) {
      std::string part;
      const std::string problem = PartProblem(job.output, &part);
      if (!problem.empty()) return WithCode(part + ": a part file cannot be created: " + problem, result);
    }
    if (WritesOutput(job))
      return WithCode(job.input + ": reading the file or writing " + job.output + " failed", result);
    return WithCode(job.input + ": " + CodeMeaning(result), result);
  }
  if (result == -1) {
    if (job.verb == "check") return WithCode(job.input + ": findings remain", result);
    if (kind == SaveJob::kSplit)
      return WithCode(job.input + ": a part of one page stays above the byte limit (it is written all the same)",
                      result);
    // A negative count means that no number of findings is known; the message then falls through
    // to the output file.
    if (kind == SaveJob::kConforming && job.findingsLeft >= 0)
      return WithCode(job.output + ": written with " + std::to_string(job.findingsLeft) +
                          (job.findingsLeft == 1 ? " finding left" : " findings left"),
                      result);
    // -1 of a conforming save means findings left or no output: the library's line said which.
    const std::string problem = OutputProblem(job.output);
    if (kind == SaveJob::kConforming)
      return WithCode(job.output + " could not be created" + (problem.empty() ? "" : ": " + problem), result);
    if (!problem.empty()) return WithCode(job.output + ": the output file cannot be created: " + problem, result);
    return WithCode(job.output + ": the output file cannot be created", result);
  }
  if (const char* meaning = CodeMeaning(result)) return WithCode(job.input + ": " + meaning, result);
  // The number is already in the text, so WithCode is not used.
  return job.input + ": result " + std::to_string(result);
}

std::string LibraryVersion() {
  std::string library;
  // The lambda captures nothing because it must convert to a C function pointer; the string
  // reaches it through the void pointer. Returning 1 ends the walk at the first match.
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
    // Follows the links to the real file, whose name carries the full version: libzarvol.so.1 may
    // lead to libzarvol.so.1.2.3.
    if (realpath(library.c_str(), real)) {
      const std::string name = real;
      const size_t at = name.rfind("libzarvol.so.");
      if (at != std::string::npos) {
        const std::string version = name.substr(at + std::strlen("libzarvol.so."));
        // Two dots mean a three-part version such as 1.2.3. Anything else, like a bare 1, falls
        // back to the text set at build time.
        if (std::count(version.begin(), version.end(), '.') == 2) return version;
      }
    }
  }
  return ZARVOL_VERSION_TEXT;
}
