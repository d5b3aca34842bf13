// Shared pieces of the check driver and page pass tests: findings and progress recorded through
// the host hooks, documents opened from files, and files made by Ghostscript and qpdf.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "conformance/check_passes.h"
#include "engine/api_host_hooks.h"
#include "engine/filter.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/pdf_builder.h"

namespace checktest {

using namespace testsupport;

struct Finding {
  int kind;
  int code;
  int page;
};

inline std::vector<Finding>& Findings() {
  static std::vector<Finding> findings;
  return findings;
}
inline std::vector<std::pair<int, int>>& ProgressCalls() {
  static std::vector<std::pair<int, int>> calls;
  return calls;
}

// Default hooks with the findings and progress recorded; the pass slots emptied.
inline void RecordHooks() {
  InstallDefaultHostCallbacks();
  Findings().clear();
  ProgressCalls().clear();
  g_hooks.report = [](const REPORTREC* record) {
    Findings().push_back({record->kind, record->code, record->pageIndex});
    return 0;
  };
  g_hooks.progress = [](int current, int total) {
    ProgressCalls().push_back({current, total});
    return 0;
  };
  g_checkPasses = CHECKPASSES();
}

inline int CountCode(int code, int kind = -1) {
  int count = 0;
  for (const Finding& finding : Findings())
    if (finding.code == code && (kind < 0 || finding.kind == kind)) ++count;
  return count;
}

// Flags word of a profile code.
inline int ProfileFlags(int code) { return code << 24; }

inline PDFDOC* OpenDocument(const std::string& path, int code, const char* password = "") {
  FILTER* input = FILTER::OpenRead(path.c_str());
  if (!input) return nullptr;
  return PDFDOC::OpenFile(input, password, static_cast<uint32_t>(code));
}

inline std::string CheckDir() {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/zarvol-check-XXXXXX";
    dir = mkdtemp(pattern);
  }
  return dir;
}

// A page text of Ghostscript: npages pages of text with the font embedded, in a file of its own.
inline std::string GhostscriptFile(const std::string& name, int pages = 1) {
  const std::string path = CheckDir() + "/" + name;
  if (FileExists(path)) return path;
  std::string program = "/Helvetica findfont 20 scalefont setfont ";
  for (int i = 0; i < pages; ++i) program += "72 700 moveto (Page " + std::to_string(i + 1) + ") show showpage ";
  CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -sOutputFile=" + ShellQuote(path) +
                           " -c " + ShellQuote(program));
  EXPECT_EQ(made.status, 0) << made.output;
  return path;
}

// One page with the given page-dictionary keys, written as a classic file.
inline std::string PageFile(const std::string& name, const std::string& pageKeys, int pages = 1) {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  pdf.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  pdf.Obj(3, "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream");
  for (int i = 0; i < pages; ++i)
    pdf.Obj(4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R " + pageKeys + " >>");
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

inline void RequireTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) ASSERT_TRUE(HaveTool(tool)) << tool << " is needed by this test and is missing";
}

}  // namespace checktest
