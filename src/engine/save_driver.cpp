// The plain save driver, the two guards every save runs before its output exists, and the
// hand-off of the option edits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/document_edits.h"
#include "engine/drivers.h"
#include "engine/filter.h"
#include "engine/linearizer.h"
#include "engine/log.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/return_codes.h"
#include "engine/xref.h"

namespace {

// The text after "KEYWORD:" (or the empty text after a bare keyword), else null.
const char* OptionValue(const char* option, const char* keyword) {
  const size_t length = std::strlen(keyword);
  if (std::strncmp(option, keyword, length) != 0) return nullptr;
  if (option[length] == ':') return option + length + 1;
  if (option[length] == '\0') return option + length;
  return nullptr;
}

// The output of a save: through the POSIX layer a temporary file next to the target, renamed
// over it only when the write succeeded; through the host's file primitives the target itself.
class SaveTarget {
 public:
  explicit SaveTarget(const char* path) : path_(path) {}
  ~SaveTarget() { Discard(); }
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // The stream to write, or null when it cannot be created.
  FILTER* Open() {
    if (g_hooks.open) return FILTER::OpenWrite(path_);
    temporary_ = path_;
    temporary_ += ".zvXXXXXX";
    const int descriptor = mkstemp(&temporary_[0]);
    if (descriptor < 0) {
      temporary_.clear();
      return nullptr;
    }
    close(descriptor);
    FILTER* stream = FILTER::OpenWrite(temporary_.c_str());
    if (!stream) Discard();
    return stream;
  }

  // Puts the written file in place: 0, or -1 when that fails (the temporary file is removed).
  int Commit() {
    if (temporary_.empty()) return 0;
    struct stat existing = {};
    mode_t mode;
    if (stat(path_, &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    chmod(temporary_.c_str(), mode);
    if (rename(temporary_.c_str(), path_) != 0) {
      Discard();
      return -1;
    }
    temporary_.clear();
    return 0;
  }

  void Discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    temporary_.clear();
  }

 private:
  const char* path_;
  std::string temporary_;
};

}  // namespace

void ApplyDocumentOptions(const SAVEOPTIONS& record, PDFDOC* doc) {
  for (int i = 0; i < record.optionCount; ++i) {
    const char* option = record.options ? record.options[i] : nullptr;
    if (!option) continue;
    const char* value = nullptr;
    if ((value = OptionValue(option, "AttachFile"))) {
      AttachFileToDocument(doc, value);
    } else if ((value = OptionValue(option, "AddImage"))) {
      AddImagePage(doc, value);
    } else if ((value = OptionValue(option, "OwnerPassword"))) {
      SetOwnerPassword(doc, value);
    } else if ((value = OptionValue(option, "MetaAdd")) || (value = OptionValue(option, "MetaRemove")) ||
               (value = OptionValue(option, "MetaReplace"))) {
      MetaEdit(doc, value);
    } else if ((value = OptionValue(option, "MagicComment"))) {
      SetMagicComment(doc, value);
    }
  }
}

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
  if (doc->stringCrypt.method == 0 && doc->streamCrypt.method == 0 && doc->fileCrypt.method == 0) return;
  if (doc->options.conformance != 0 && !doc->profile.pdfE1 && !doc->profile.pdf20 && !doc->profile.pdfUA1) {
    ThrowAccessRights();
  }
  if (doc->ownerRights) return;
  if (doc->ownerPassword[0]) {
    try {
      doc->OpenEncryption(doc->ownerPassword);
    } catch (ZARVOL_RETURN_CODE code) {
      if (code == ENCRYPTED) ThrowAccessRights();
      throw;
    }
    if (doc->ownerRights) return;
  }
  ThrowAccessRights();
}

namespace {

// The plain and the linearizing save: the linearizing one leaves the saving flag clear and writes
// through the linearizer.
int SaveWith(const char* inputPath, const char* outputPath, const char* password, const SAVEOPTIONS* record,
             bool linearized) {
  PDFDOC* doc = nullptr;
  FILTER* output = nullptr;
  SaveTarget target(outputPath);
  try {
    if (record && record->createNew) {
      doc = NewDocument(password, 0xDF);
    } else {
      FILTER* input = FILTER::OpenRead(inputPath);
      if (!input) return 3;
      doc = PDFDOC::OpenFile(input, password, 0xDF);
    }
    if (record) {
      doc->options = *record;
      ApplyDocumentOptions(doc->options, doc);
    }
    if (CheckXfaAbort(doc)) ThrowAbortOnXfa();
    if (!linearized) doc->saving = 1;
    CheckOwnerRights(doc);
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
      result = target.Commit();
    }
    PDFDOC::Delete(doc);
    return result;
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Exception: %s\n", ReturnCodeName(code));
    if (output && (!doc || doc->output != output)) {
      try {
        output->Close();
      } catch (ZARVOL_RETURN_CODE) {
        // The stream goes with the temporary file; its own failure changes nothing.
      }
      delete output;
    }
    PDFDOC::Delete(doc);
    target.Discard();
    OPSTACK::Clear();
    return code;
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
