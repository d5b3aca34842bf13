// Drivers that are not built yet. Each fails the way a driver that catches a thrown code does, so an
// export returns UNDEFINED and never pretends success. A driver leaves this file once it is built.
#include "api/drivers.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"

namespace {

int NotBuiltYet() {
  try {
    ThrowUndefined();
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Exception: %s\n", ReturnCodeName(code));
    return code;
  }
}

}  // namespace

int SavePDFAWorker(const char*, const char*, const char*, int, const SAVEOPTIONS*) { return NotBuiltYet(); }

int CheckDocument(const char*, const char*, int) { return NotBuiltYet(); }
