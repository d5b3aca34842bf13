// The check driver behind CheckPDFA.
#include "api/driver_passes.h"
#include "api/drivers.h"
#include "conformance/check_driver.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"

int CheckDocument(const char* inputPath, const char* password, int flags) {
  InstallSubsystemPasses();
  PDFDOC* doc = nullptr;
  try {
    FILTER* input = FILTER::OpenRead(inputPath);
    // An input that does not open gives -1, where the plain save returns 3 for the same case.
    if (!input) {
      OPSTACK::Clear();
      return -1;
    }
    // The top byte of the flags is the mode: 0x0D000000 gives 0x0D. The unsigned cast prevents
    // sign extension.
    doc = PDFDOC::OpenFile(input, password, static_cast<uint32_t>(flags) >> 24);
    if (doc->progressTotal == 0) doc->progressTotal = doc->pageCount;
    RunChecks(doc);
    const int result = ConformanceResult(doc);
    // Passing the total twice reports completion, however many steps were counted before. The
    // result is taken earlier because it needs the document.
    if (g_hooks.progress) g_hooks.progress(doc->progressTotal, doc->progressTotal);
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return result;
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Exception: %s\n", ReturnCodeName(code));
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return code;
  }
}
