// The nine exports: the one place where nothing thrown may pass. Each holds g_exportMutex for the
// whole call, installs the hooks and hands its job to a driver.
#include <cstring>
#include <mutex>
#include <new>

#include "api/api_option_parser.h"
#include "api/driver_passes.h"
#include "api/drivers.h"
#include "engine/api_host_hooks.h"
#include "engine/api_log.h"
#include "engine/api_path_utf8.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/process_state.h"
#include "zarvol.h"

namespace {

// Bit 29, the same bit ParseSaveOptions sets for ReTag. It lies inside the top byte that
// CheckDocument hands to OpenFile, so CheckPDFA has to clear it first: 0x2D000000 becomes
// 0x0D000000 and the mode byte is 0x0D, not 0x2D.
constexpr int kAutoTagBit = 0x20000000;

// Releases what a call leaves on the operand stack, whatever its outcome.
void EndCall() { OPSTACK::Clear(); }

// For exceptions that carry no result code of their own. Codes thrown as ZARVOL_RETURN_CODE bypass
// this and are returned by RunJob without a log line.
int UnexpectedException(ZARVOL_RETURN_CODE code) {
  try {
    LogPrintf("Exception: %s\n", ReturnCodeName(code));
  } catch (...) {
    // A throwing Log hook must not take the result with it.
  }
  return code;
}

// Runs a job, turning whatever escapes it into a result; the caller holds the mutex.
template <typename Job>
int RunJob(Job job) {
  int result;
  try {
    result = job();
  } catch (ZARVOL_RETURN_CODE code) {
    result = code;
  } catch (const std::bad_alloc&) {
    result = UnexpectedException(LIMITCHECK);
  } catch (...) {
    result = UnexpectedException(IOERROR);
  }
  // Runs after the result is settled, on success and on failure alike. A throw from the cleanup is
  // swallowed, so it can neither replace the result nor cross the C boundary.
  try {
    EndCall();
  } catch (...) {
  }
  return result;
}

template <typename Job>
int RunExport(Job job) {
  // The mutex is not recursive and stays locked while host hooks run, so neither a job nor a hook
  // may call another export on the same thread.
  std::lock_guard<std::mutex> lock(g_exportMutex);
  return RunJob(job);
}

// Accepts exactly one argument that starts with "sl" and returns a pointer into the caller's
// string: "sl1-3" gives "1-3", a bare "sl" gives an empty text. Any other count or prefix gives
// null, the value SplitPDFA passes for no list.
const char* SplitListArgument(int argumentCount, const char* const* arguments) {
  if (argumentCount != 1 || !arguments || !arguments[0]) return nullptr;
  return std::strncmp(arguments[0], "sl", 2) == 0 ? arguments[0] + 2 : nullptr;
}

int SaveWithOptions(const char* inputPath, const char* outputPath, const char* password, int optionCount,
                    const char* const* options) {
  SAVEOPTIONS record;
  ParseSaveOptions(&record, optionCount, options);
  // The first test that holds picks the driver, so a profile wins over Linearize and Linearize
  // wins over the split options. PDFA_NONE and the plain version keywords have code 0 and fall
  // through to the later tests.
  if (record.conformance) return SavePDFAWorker(inputPath, outputPath, password, record.conformance, &record);
  if (record.linearize) return LinearizeDocument(inputPath, outputPath, password, &record);
  if (record.splitPages || record.splitSize || record.splitList) {
    // The in-place passes run before the parts (SubsetFonts among them).
    InstallSubsystemPasses();
    // The byte limit goes before the page limit, as in SplitPDFA. Both are integers, so swapping
    // them would still compile.
    return SplitDocument(inputPath, outputPath, password, record.splitSize, record.splitPages, record.splitList,
                         &record);
  }
  return SaveDocument(inputPath, outputPath, password, &record);
}

}  // namespace

extern "C" {

int SaveZarvol(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* outputPath, const char* password,
               int optionCount, const char* const* options) {
  return RunExport([&] {
    // Installed before the options are parsed, because the parser already logs warnings and
    // unknown keywords.
    InstallHostCallbacks(callbacks);
    return SaveWithOptions(inputPath, outputPath, password, optionCount, options);
  });
}

int SavePDFA(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* outputPath, const char* password,
             int flags) {
  return RunExport([&] {
    // Refused before any hook or modeword changes. The cast gives both returns of the lambda the
    // same type, which its deduced return type requires.
    if (!callbacks) return static_cast<int>(RANGECHECK);
    InstallHostCallbacks(callbacks);
    return SavePDFAWorker(inputPath, outputPath, password, flags, nullptr);
  });
}

int CheckPDFA(const HOSTCALLBACKS* callbacks, const char* inputPath, const char* password, int flags) {
  return RunExport([&] {
    if (!callbacks) return static_cast<int>(RANGECHECK);
    int checkFlags = flags & ~kAutoTagBit;
    modeword = static_cast<uint32_t>(checkFlags);
    InstallHostCallbacks(callbacks);
    return CheckDocument(inputPath, password, checkFlags);
  });
}

int LinearizePDFA(const char* inputPath, const char* outputPath, const char* password) {
  return RunExport([&] {
    InstallDefaultHostCallbacks();
    return LinearizeDocument(inputPath, outputPath, password, nullptr);
  });
}

int LinearizePDFW(const char16_t* inputPath, const char16_t* outputPath, const char* password) {
  // Locks here and then calls RunJob, since RunExport would lock the same mutex again. The buffers
  // live in this frame and the job refers to them, so it must finish before the function returns.
  std::lock_guard<std::mutex> lock(g_exportMutex);
  InstallDefaultHostCallbacks();
  char input[kUtf8PathBufferSize];
  char output[kUtf8PathBufferSize];
  if (!PathToUtf8(inputPath, input) || !PathToUtf8(outputPath, output)) return 1;
  return RunJob([&] { return LinearizeDocument(input, output, password, nullptr); });
}

int SplitPDFA(const char* inputPath, const char* outputBase, const char* password, int maxBytes, int maxPages) {
  return RunExport([&] {
    InstallDefaultHostCallbacks();
    return SplitDocument(inputPath, outputBase, password, maxBytes, maxPages, nullptr, nullptr);
  });
}

int SplitPDFW(const char16_t* inputPath, const char16_t* outputBase, const char* password, int maxBytes,
              int maxPages) {
  std::lock_guard<std::mutex> lock(g_exportMutex);
  InstallDefaultHostCallbacks();
  char input[kUtf8PathBufferSize];
  char base[kUtf8PathBufferSize];
  // A path that cannot be converted ends the call with 1 before a job starts, so RunJob and its
  // cleanup are not reached.
  if (!PathToUtf8(inputPath, input) || !PathToUtf8(outputBase, base)) return 1;
  return RunJob([&] { return SplitDocument(input, base, password, maxBytes, maxPages, nullptr, nullptr); });
}

int SplitPDFExA(const char* inputPath, const char* outputBase, const char* password, int maxBytes, int maxPages,
                int argumentCount, const char* const* arguments) {
  return RunExport([&] {
    InstallDefaultHostCallbacks();
    return SplitDocument(inputPath, outputBase, password, maxBytes, maxPages,
                         SplitListArgument(argumentCount, arguments), nullptr);
  });
}

int SplitPDFExW(const char16_t* inputPath, const char16_t* outputBase, const char* password, int maxBytes,
                int maxPages, int argumentCount, const char* const* arguments) {
  std::lock_guard<std::mutex> lock(g_exportMutex);
  InstallDefaultHostCallbacks();
  char input[kUtf8PathBufferSize];
  char base[kUtf8PathBufferSize];
  if (!PathToUtf8(inputPath, input) || !PathToUtf8(outputBase, base)) return 1;
  return RunJob([&] {
    return SplitDocument(input, base, password, maxBytes, maxPages, SplitListArgument(argumentCount, arguments),
                         nullptr);
  });
}

}  // extern "C"
