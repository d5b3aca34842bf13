// The conforming save behind SavePDFA and the conformance options of SaveZarvol: the check, the
// guards, then the fix-and-write loop into the same output target as the plain save.
#include <new>

#include "api/driver_passes.h"
#include "api/drivers.h"
#include "conformance/check_driver.h"
#include "conformance/check_log.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/api_save_target.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/process_state.h"

int SavePDFAWorker(const char* inputPath, const char* outputPath, const char* password, int flags,
                   const SAVEOPTIONS* record) {
  InstallSubsystemPasses();
  modeword = static_cast<uint32_t>(flags);
  const uint32_t mode = static_cast<uint32_t>(flags) >> 24;
  PDFDOC* doc = nullptr;
  FILTER* output = nullptr;
  SaveTarget target(outputPath);
  try {
    if (record && record->createNew) {
      doc = NewDocument(password, static_cast<int>(mode));
    } else {
      FILTER* input = FILTER::OpenRead(inputPath);
      if (!input) {
        OPSTACK::Clear();
        return -1;
      }
      doc = PDFDOC::OpenFile(input, password, mode);
    }
    doc->saving = 1;
    if (record) doc->options = *record;
    doc->options.conformance = flags | 0x800000;
    // The opener's total is the page count; the check's own passes raise it further.
    if (doc->progressTotal == 0) doc->progressTotal = doc->pageCount;
    doc->progressTotal += doc->pageCount;
    if (doc->profile.autoTag) doc->progressTotal += doc->pageCount;
    if (record) ApplyDocumentOptions(doc->options, doc);
    if (CheckXfaAbort(doc)) ThrowIoError();
    RunChecks(doc);
    CheckOwnerRights(doc);
    int result = -1;
    output = target.Open();
    if (output) {
      FILTER* written = output;
      output = nullptr;  // the document holds it from here on
      AutofixAndWrite(doc, written);
      result = ConformanceResult(doc);
      if (target.Commit() != 0) {
        result = -1;
      } else if (result != 0) {
        // -1 also means an output that could not be created: the host hears which.
        const long left = FindingsLeft(doc);
        LogWarning(&doc->messages, "%ld finding%s left after the fixes: the output is written all the same", left,
                   left == 1 ? "" : "s");
      }
    }
    if (g_hooks.progress) g_hooks.progress(doc->progressTotal, doc->progressTotal);
    PDFDOC::Delete(doc);
    OPSTACK::Clear();
    return result;
  } catch (ZARVOL_RETURN_CODE code) {
    return FailWritingDriver(code, doc, output, target);
  } catch (const std::bad_alloc&) {
    // Out of memory: released like any other failure.
    return FailWritingDriver(LIMITCHECK, doc, output, target);
  }
}
