/*
 * Walks a name tree of embedded files and holds its file specifications to the rules of the active
 * profile. Under PDF/A-3 faulty entries of the stream and its specification are repaired in place
 * and the file is registered; otherwise the stream is decoded into memory, opened as a document of
 * its own and run through the check driver. Verdicts and nesting depth live in the host document's
 * DOCUMENTCHECKSTATE, so a stream met again is not reopened and nesting stops at a limit. Reports
 * of level 1 here accompany a repair, those of level 4 a finding left as it is.
 */
#include "conformance/embedded_files.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "conformance/actions.h"
#include "conformance/check_driver.h"
#include "conformance/check_limits.h"
#include "conformance/check_log.h"
#include "conformance/conformance_state.h"
#include "conformance/xmp_dates.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "image/color_functions.h"

namespace {

// The embedded document is checked at the part its own metadata states: PDF/A-1b without one.
constexpr uint32_t kNestedProfileCode = 0;

// Without /EF a specification merely names a file and embeds nothing, so the tree walk passes over
// it.
bool IsEmbeddedFileSpecification(const PDFOBJ& value) {
  const PDFOBJ filespec = Resolved(value);
  return filespec.type == OBJ_DICT && PDFOBJ::IsName(filespec.DictGet(Atom(N_Type)), Atom(N_Filespec)) &&
         filespec.DictGet(Atom(N_EF)).type != OBJ_NULL;
}

// The embedded data decoded into memory (at most kMaxEmbeddedDocumentBytes), opened as a document
// and checked; 1 when it passes as PDF/A-1 or PDF/A-2. Whatever fails on the way fails the file.
int CheckEmbeddedDocument(PDFDOC* doc, const PDFOBJ& stream) {
  // A failing nested run can leave operands on the shared stack; this depth lets the end of the
  // function drop them before the host's check goes on.
  const int stackDepth = opp;
  PDFOSTREAM* copy = nullptr;
  PDFDOC* nested = nullptr;
  int passed = 0;
  try {
    {
      DECODEDDATA data(stream);
      copy = new PDFOSTREAM;
      const int64_t copied = copy->CopyFrom(data.data, kMaxEmbeddedDocumentBytes);
      // A full count alone does not tell whether data is left, so one more byte is read: a file of
      // exactly the bound is still checked, one byte more fails it.
      if (copied == kMaxEmbeddedDocumentBytes && data.data->GetByte() >= 0) {
        LogPrintf("embedded file of more than %lld bytes not checked\n", static_cast<long long>(copied));
        delete copy;
        return 0;
      }
    }
    copy->Seek(0);
    FILTER* input = copy;
    copy = nullptr;  // the document owns it from here, also when opening fails
    nested = PDFDOC::OpenFile(input, "", kNestedProfileCode);
    CONFORMANCESTATE& nestedState = ConformanceState(nested);
    // Must be set before RunChecks, because CheckNestedPdf compares it with kMaxNestedDocuments. A
    // file in the outermost document gets 1, a file inside that one 2.
    nestedState.documents.nestingDepth = ConformanceState(doc).documents.nestingDepth + 1;
    RunChecks(nested);
    // A PDF/A-2 host may embed PDF/A-1 and PDF/A-2 documents only.
    passed = ConformanceResult(nested) == 0 && nestedState.statedPdfaPart <= 2 ? 1 : 0;
    if (nestedState.statedPdfaPart > 2) LogPrintf("embedded file states PDF/A-%d\n", nestedState.statedPdfaPart);
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("embedded file not checked: %s\n", ReturnCodeName(code));
    passed = 0;
  } catch (const std::bad_alloc&) {
    LogPrintf("embedded file not checked: out of memory\n");
    passed = 0;
  }
  PDFDOC::Delete(nested);
  delete copy;
  if (opp > stackDepth) OPSTACK::PopN(opp - stackDepth);
  return passed;
}

// /Params /ModDate a strict PDF date; otherwise the document's own xmp:ModifyDate, or the save
// clock's time, in PDF form (294).
void RepairModificationDate(PDFDOC* doc, PDFOBJ& params) {
  XMPPROCESSOR& xmp = ConformanceState(doc).xmp;
  PDFOBJ stated = params.DictGet(Atom(N_ModDate));
  const char* text = xmp.PdfTextToUtf8(stated);
  XMPDATE date;
  if (date.ParsePdf(text, true) != 0) return;
  const XMPTRIPLE* modified = xmp.FindTriple(kXmpTopSubject, "xmp:ModifyDate");
  if (!modified || date.ParseXmp(modified->object, true) == 0) {
    // Earlier failed parses went through this object, so the clock's time starts from a fresh one.
    date = XMPDATE();
    date.SetNow();
  }
  char formatted[kXmpDateTextSize];
  date.FormatPdf(formatted);
  PDFOBJ value;
  // The local buffer ends with this function, so the string is built on text interned in the
  // document's XMP processor.
  value.InitString(xmp.Intern(formatted));
  params.DictPut(Atom(N_ModDate), value);
  doc->Report(1, 294);
}

}  // namespace

// The top-level type is matched without regard to case, then the rest is tested by character.
// "image/svg+xml" passes, as '+' is no special; "text/plain; charset=utf-8" fails at the
// semicolon.
bool IsValidMimeType(const PDFOBJ& value) {
  const PDFOBJ name = Resolved(value);
  if (name.type != OBJ_NAME || !name.u.atom) return false;
  static const char* const kTopLevelTypes[] = {"text/",      "image/",     "audio/",  "video/",
                                               "application/", "multipart/", "message/"};
  const char* text = name.u.atom->text;
  const char* subtype = nullptr;
  for (const char* prefix : kTopLevelTypes) {
    const size_t length = std::strlen(prefix);
    if (strncasecmp(text, prefix, length) == 0) {
      subtype = text + length;
      break;
    }
  }
  if (!subtype) return false;
  static const char kSpecials[] = "()<>@,;:\\\"/[]?=";
  for (const char* p = subtype; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 33 || c > 126 || std::strchr(kSpecials, c)) return false;
  }
  return true;
}

// Uses its own stack instead of recursion, so a deep tree cannot exhaust the call stack. Nodes are
// remembered by dictionary address, which ends a /Kids cycle.
void CheckEmbeddedFilesTree(PDFDOC* doc, const PDFOBJ& root) {
  std::unordered_set<const PDFDICT*> walked;
  std::vector<PDFOBJ> pending{root};
  while (!pending.empty()) {
    const PDFOBJ node = Resolved(pending.back());
    pending.pop_back();
    if (node.type != OBJ_DICT || !walked.insert(node.u.dict).second) continue;
    PDFOBJ names = Resolved(node.DictGet(Atom(N_Names)));
    if (names.type == OBJ_ARRAY && names.Count() > 1) {
      // Keys and values alternate, so values sit at odd indexes: 1 and 3 of four entries. A
      // trailing key without a value is ignored.
      for (int i = 1; i < names.Count(); i += 2) {
        PDFOBJ value = names.GetAt(i);
        if (!IsEmbeddedFileSpecification(value)) continue;
        // A direct specification becomes an object of its own, so the check below is handed a
        // reference.
        if (value.type != OBJ_REF) {
          PDFOBJ reference;
          doc->NewIndirectObject(reference, value);
          names.SetAt(i, reference);
          value = reference;
        }
        CheckEmbeddedFileSpecification(doc, value);
      }
    }
    const PDFOBJ kids = Resolved(node.DictGet(Atom(N_Kids)));
    // Pushed last to first, so that they are popped in document order.
    for (int i = kids.type == OBJ_ARRAY ? kids.Count() - 1 : -1; i >= 0; --i) pending.push_back(kids.GetAt(i));
  }
}

void CheckEmbeddedFileSpecification(PDFDOC* doc, const PDFOBJ& fileSpecification) {
  LogPrintf("checking embedded file %s\n", fileSpecification.DebugText());
  SetCurrentObject(doc, fileSpecification);
  const PDFOBJ filespec = Resolved(fileSpecification);
  if (Resolved(filespec.DictGet(Atom(N_F))).type != OBJ_STRING) doc->Report(4, 267);
  if (Resolved(filespec.DictGet(Atom(N_UF))).type != OBJ_STRING) doc->Report(4, 268);
  const PDFOBJ stream = Resolved(filespec.DictGet(Atom(N_EF))).DictGet(Atom(N_F));
  // PDF/A-3 allows embedded files of any format, so their describing entries are checked, not
  // their content. In the other branch a missing stream also reaches CheckNestedPdf and fails
  // there with 266.
  if (doc->profile.pdfA3) {
    if (Resolved(stream).IsStream()) CheckEmbeddedFileParams(doc, stream, fileSpecification);
  } else {
    CheckNestedPdf(doc, stream);
  }
}

void CheckEmbeddedFileParams(PDFDOC* doc, const PDFOBJ& streamValue, const PDFOBJ& fileSpecification) {
  PDFOBJ stream = Resolved(streamValue);
  if (!IsValidMimeType(stream.DictGet(Atom(N_Subtype)))) {
    doc->Report(1, 292);
    stream.DictPut(Atom(N_Subtype), NameObject(PDFNAME::Intern("application/octet-stream")));
  }
  PDFOBJ params = Resolved(stream.DictGet(Atom(N_Params)));
  if (params.type != OBJ_DICT) {
    doc->Report(1, 293);
    params.InitDict(1);
    // Attached before the date repair, which writes through params; this relies on both values
    // sharing one dictionary.
    stream.DictPut(Atom(N_Params), params);
  }
  RepairModificationDate(doc, params);
  PDFOBJ filespec = Resolved(fileSpecification);
  if (Resolved(filespec.DictGet(Atom(N_AFRelationship))).type != OBJ_NAME) {
    doc->Report(1, 295);
    filespec.DictPut(Atom(N_AFRelationship), NameObject(Atom(N_Unspecified)));
  }
  RegisterAssociatedFile(doc, fileSpecification, PDFOBJ());
}

void CheckNestedPdf(PDFDOC* doc, const PDFOBJ& streamValue) {
  const PDFOBJ stream = Resolved(streamValue);
  DOCUMENTCHECKSTATE& documents = ConformanceState(doc).documents;
  int passed = 0;
  bool known = false;
  for (const auto& verdict : documents.nestedVerdicts) {
    if (stream.type == OBJ_DICT && PDFOBJ::Equals(verdict.first, stream)) {
      passed = verdict.second;
      known = true;
      break;
    }
  }
  if (!known) {
    if (!stream.IsStream()) {
      LogPrintf("embedded file is no stream\n");
    } else if (documents.nestingDepth >= kMaxNestedDocuments) {
      LogPrintf("embedded file nested %d documents deep not checked\n", documents.nestingDepth + 1);
    } else {
      passed = CheckEmbeddedDocument(doc, stream);
    }
    // Failures are remembered too, including a file refused for its depth.
    if (stream.type == OBJ_DICT) ConformanceState(doc).documents.nestedVerdicts.push_back({stream, passed});
  }
  // Reported per specification, not per stream: two specifications sharing one failing stream give
  // one check and two reports.
  if (!passed) doc->Report(4, 266);
}
