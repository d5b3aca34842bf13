// XMPPROCESSOR: the XMP metadata of one document, a member of its PDFDOC. The lexer, reader,
// validation, writer and synchronisation fill in their own state here.
#pragma once

#include <cstdint>

#include "engine/filter.h"
#include "engine/stringpool.h"

class PDFDOC;

// One statement of the store; texts are pooled, compared by identity.
struct XMPTRIPLE {
  const char* subject = nullptr;
  const char* predicate = nullptr;
  const char* object = nullptr;
  const char* qualifier = nullptr;
};

class XMPPROCESSOR {
 public:
  // The routine findings go to (PDFDOC::Report); null switches the reports off.
  typedef int (PDFDOC::*ReportRoutine)(int kind, int code, const char* text1, const char* text2,
                                       const char* text3, const char* text4);

  XMPPROCESSOR() = default;
  ~XMPPROCESSOR();
  XMPPROCESSOR(const XMPPROCESSOR&) = delete;
  XMPPROCESSOR& operator=(const XMPPROCESSOR&) = delete;

  // Whether the store holds any property.
  bool HasProperties() const { return tripleCount > 0; }

  FILTER* input = nullptr;  // decoded metadata stream being read, owned
  STRINGPOOL pool;
  PDFOSTREAM output;        // the packet being written
  int32_t tripleCount = 0;

  PDFDOC* owner = nullptr;
  ReportRoutine report = nullptr;
  int changeCount = 0;
  int errorCount = 0;
};
