// PDFDOC: the document context, one per open document. It owns everything read from one file
// and the state of the passes over it; its methods live in pdfdoc_*.cpp by concern.
#pragma once

#include <cstdint>
#include <string>

#include "conformance/conformance_profile.h"
#include "engine/pdfname.h"
#include "engine/stringpool.h"
#include "zarvol.h"

// The current finding position, set by the passes that walk objects, pages and content.
struct REPORTPOS {
  int pageIndex = -1;
  int itemIndex = -1;
  int itemKind = -1;
  int objectNumber = 0;
  int generation = 0;
  int itemPosition = 0;
  int depth = 0;
};

// The host's line sink and the pool of lines already delivered (INFO, WARNING and findings).
struct MESSAGESINK {
  int (*lineSink)(const char* text) = nullptr;
  STRINGPOOL pool;
};

class PDFDOC {
 public:
  PDFDOC() { RegisterPredefinedNames(); }
  ~PDFDOC() = default;
  PDFDOC(const PDFDOC&) = delete;
  PDFDOC& operator=(const PDFDOC&) = delete;

  CONFORMANCEPROFILE profile;

  int errorCount = 0;
  int repairedCount = 0;
  MESSAGESINK messages;

  REPORTPOS reportPos;

  // Report a finding at the current position: folds PDF/X codes, counts it (odd kinds as
  // repaired, even kinds as errors) and delivers it to the host's Report hook once. Returns the
  // hook's result, or 0 when not delivered. Texts may be null. Never throws.
  int Report(int kind, int code, const char* text1 = nullptr, const char* text2 = nullptr,
             const char* text3 = nullptr, const char* text4 = nullptr);
  // Report a finding of kind 1 without texts at the given object; the position is kept.
  int ReportAt(int objectNumber, int generation, int code);
  // Normalise the record's item fields and pool its finding key: 1 when new, 0 when known.
  int AddReportLine(REPORTREC& record);
};

// The once-only key of a finding: "ERROR%d,%03d,%d,%d,%d,%d,%d,%d" (kind, code, page, item index,
// item kind, object, generation, item position), then for each of the four texts "|" and the
// text with "\" and "|" escaped by "\", or "|\0" for a null text.
std::string FindingKey(const REPORTREC& record);
