// The plain save driver, the two guards every save runs before its output exists, and the
// hand-off of the option edits.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/driver_passes.h"
#include "api/drivers.h"
#include "conformance/metadata_options.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfdoc_edits.h"
#include "engine/process_state.h"
#include "engine/api_save_target.h"
#include "engine/xref.h"
#include "image/image_import.h"

namespace {

// The text after "KEYWORD:" (or the empty text after a bare keyword), else null.
const char* OptionValue(const char* option, const char* keyword) {
  // The value starts after the first colon and keeps later ones, so "AttachFile:a:b" yields "a:b".
  // The result points into the option string and is not a copy.
  const size_t length = std::strlen(keyword);
  if (std::strncmp(option, keyword, length) != 0) return nullptr;
  if (option[length] == ':') return option + length + 1;
  if (option[length] == '\0') return option + length;
  return nullptr;
}

}  // namespace

// Runs once the document is open and applies edits in the order of the host's strings, so repeated
// options each take effect. Other keywords are passed over silently, because ParseSaveOptions has
// already handled or logged them.
void ApplyDocumentOptions(const SAVEOPTIONS& record, PDFDOC* doc) {
  for (int i = 0; i < record.optionCount; ++i) {
    const char* option = record.options ? record.options[i] : nullptr;
    if (!option) continue;
    const char* value = nullptr;
    // The assignment inside the condition is intended. A bare keyword gives an empty, non-null
    // text, so its handler is still called.
    if ((value = OptionValue(option, "AttachFile"))) {
      AttachFileToDocument(doc, value);
    } else if ((value = OptionValue(option, "AddImage"))) {
      AddImageFilePage(doc, value);
    } else if ((value = OptionValue(option, "OwnerPassword"))) {
      SetOwnerPassword(doc, value);
    } else if ((value = OptionValue(option, "MetaAdd"))) {
      MetaAdd(doc, value);
    } else if ((value = OptionValue(option, "MetaRemove"))) {
      MetaRemove(doc, value);
    } else if ((value = OptionValue(option, "MetaReplace"))) {
      MetaReplace(doc, value);
    } else if ((value = OptionValue(option, "MagicComment"))) {
      SetMagicComment(doc, value);
    }
  }
}

// Returns 1 only when the option is on, AcroForm resolves to a dictionary and its XFA entry is not
// null. The finding is reported here, but the caller chooses the error: the plain save and the
// conforming save throw different ones.
int CheckXfaAbort(PDFDOC* doc) {
  if (!doc->options.abortOnXfa) return 0;
  PDFOBJ form = doc->catalog.DictGet(Atom(N_AcroForm));
  if (form.Deref() != OBJ_DICT) return 0;
  PDFOBJ xfa = form.DictGet(Atom(N_XFA));
  if (xfa.Deref() == OBJ_NULL) return 0;
  doc->Report(4, 394);
  return 1;
}

void CheckOwnerRights(PDFDOC* doc) {
  // A document with no string, stream or file encryption needs no rights and passes at once.
  if (doc->stringCrypt.method == 0 && doc->streamCrypt.method == 0 && doc->fileCrypt.method == 0) return;
  // An encrypted document is refused under a conformance profile even when the owner rights are
  // present, except for the three profiles named here.
  if (doc->options.conformance != 0 && !doc->profile.pdfE1 && !doc->profile.pdf20 && !doc->profile.pdfUA1) {
    ThrowAccessRights();
  }
  if (doc->ownerRights) return;
  if (doc->ownerPassword[0]) {
    try {
      doc->OpenEncryption(doc->ownerPassword);
    } catch (ZARVOL_RETURN_CODE code) {
      // A rejected owner password is turned into the access-rights error, while other codes pass
      // through unchanged. Opening without an error is not enough either, so ownerRights is tested
      // again below.
      if (code == ENCRYPTED) ThrowAccessRights();
      throw;
    }
    if (doc->ownerRights) return;
  }
  ThrowAccessRights();
}

int FailWritingDriver(ZARVOL_RETURN_CODE code, PDFDOC* doc, FILTER* output, SaveTarget& target) {
  LogPrintf("Exception: %s\n", ReturnCodeName(code));
  // The stream is deleted here only if the document does not hold it; otherwise it would be
  // released twice.
  if (output && (!doc || doc->output != output)) {
    try {
      output->Close();
    } catch (ZARVOL_RETURN_CODE) {
      // The stream goes with the temporary file; its own failure changes nothing.
    }
    delete output;
  }
  // The document goes before the target because it may still hold a stream on the temporary file
  // that Discard removes.
  PDFDOC::Delete(doc);
  target.Discard();
  OPSTACK::Clear();
  return static_cast<int>(code);
}

namespace {

// The plain and the linearizing save: the linearizing one leaves the saving flag clear and writes
// through the linearizer.
int SaveWith(const char* inputPath, const char* outputPath, const char* password, const SAVEOPTIONS* record,
             bool linearized) {
  InstallSubsystemPasses();
  PDFDOC* doc = nullptr;
  FILTER* output = nullptr;
  SaveTarget target(outputPath);
  // Captures by reference, so it sees doc and output as they are at the moment of the throw,
  // including the null set at the hand-over.
  auto Fail = [&](ZARVOL_RETURN_CODE code) { return FailWritingDriver(code, doc, output, target); };
  try {
    if (record && record->createNew) {
      doc = NewDocument(password, 0xDF);
    } else {
      FILTER* input = FILTER::OpenRead(inputPath);
      if (!input) return 3;
      doc = PDFDOC::OpenFile(input, password, 0xDF);
    }
    if (record) {
      // The options must be in the document before the guards, as CheckXfaAbort and
      // CheckOwnerRights read them from there. With a null record the document keeps the options
      // it was opened with.
      doc->options = *record;
      ApplyDocumentOptions(doc->options, doc);
    }
    if (CheckXfaAbort(doc)) ThrowAbortOnXfa();
    if (!linearized) doc->saving = 1;
    // Both guards come before target.Open, so a refused document never gets an output.
    CheckOwnerRights(doc);
    // Stays -1 when the target cannot be opened.
    int result = -1;
    output = target.Open();
    if (output) {
      FILTER* written = output;
      output = nullptr;  // the document holds it from here on
      if (linearized) {
        WriteLinearizedDocument(*doc, written);
      } else {
        doc->WriteDocument(written);
      }
      // Reached only when the writer returned normally; a thrown code goes to Fail, which discards
      // the target instead.
      result = target.Commit();
    }
    PDFDOC::Delete(doc);
    return result;
  } catch (ZARVOL_RETURN_CODE code) {
    return Fail(code);
  } catch (const std::bad_alloc&) {
    // Out of memory: released like any other failure, so a long-running host loses nothing.
    return Fail(LIMITCHECK);
  }
}

}  // namespace

int SaveDocument(const char* inputPath, const char* outputPath, const char* password, const SAVEOPTIONS* record) {
  return SaveWith(inputPath, outputPath, password, record, false);
}

int LinearizeDocument(const char* inputPath, const char* outputPath, const char* password,
                      const SAVEOPTIONS* record) {
  return SaveWith(inputPath, outputPath, password, record, true);
}
