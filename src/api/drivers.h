// The jobs behind the exports. Each returns 0, -1 or a return code: it catches a thrown code, logs
// "Exception: %s\n" with its name, releases the document and returns the code. A null record means
// the document keeps its default options.
#pragma once

#include "engine/api_options.h"
#include "zarvol.h"

// Plain save.
int SaveDocument(const char* inputPath, const char* outputPath, const char* password, const SAVEOPTIONS* record);
// Linearizing save.
int LinearizeDocument(const char* inputPath, const char* outputPath, const char* password,
                      const SAVEOPTIONS* record);
// Splits into linearized parts named outputBase + ".%04d.pdf"; 0 limits mean no limit, a null list
// means every page.
int SplitDocument(const char* inputPath, const char* outputBase, const char* password, int maxBytes, int maxPages,
                  const char* pageList, const SAVEOPTIONS* record);
// PDF/A (or other profile) save; stores the flags word in modeword.
int SavePDFAWorker(const char* inputPath, const char* outputPath, const char* password, int flags,
                   const SAVEOPTIONS* record);
// Conformance check only.
int CheckDocument(const char* inputPath, const char* password, int flags);

class FILTER;
class PDFDOC;
class SaveTarget;

// The way out of a writing driver that failed with the code: logs it, closes and deletes an output
// the document does not hold yet, deletes the document, discards the target's file and clears the
// operand stack. Returns the code.
int FailWritingDriver(ZARVOL_RETURN_CODE code, PDFDOC* doc, FILTER* output, SaveTarget& target);

// The option edits in the order of the record's option strings (AttachFile, AddImage,
// OwnerPassword, MetaAdd, MetaRemove, MetaReplace, MagicComment); other strings pass.
void ApplyDocumentOptions(const SAVEOPTIONS& record, PDFDOC* doc);
// 1 (after finding 394) when the document is refused for its XFA form under AbortOnXFA, else 0.
int CheckXfaAbort(PDFDOC* doc);
// Returns when the document may be changed; ACCESS_RIGHTS otherwise.
void CheckOwnerRights(PDFDOC* doc);
