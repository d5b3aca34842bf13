// Documents with broken or stripped font entries for the font loading and font check tests: mutool
// and Ghostscript files edited with pikepdf.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"

namespace fontfixtures {

using testsupport::ShellQuote;

struct DOCOWNER {
  PDFDOC* doc = nullptr;
  ~DOCOWNER() {
    delete doc;
    OPSTACK::Clear();
  }
};

inline PDFDOC* Open(const std::string& path) {
  FILTER* input = FILTER::OpenRead(path.c_str());
  if (!input) return nullptr;
  return PDFDOC::OpenFile(input, nullptr, 0xDF);
}

inline PDFOBJ FirstFont(PDFDOC* doc) {
  PDFOBJ fonts = doc->GetPage(0).DictGet(Atom(N_Resources)).DictGet(Atom(N_Font));
  fonts.Deref();
  PDFOBJ font = fonts.GetAt(0);
  font.Deref();
  return font;
}

inline testsupport::CommandResult Python(const std::string& script, const std::string& arguments) {
  return testsupport::Run(std::string(testsupport::kSystemPython) + " -c " + ShellQuote(script) + " " + arguments);
}

// The one-page file mutool create makes of the page text (its %%MediaBox and %%Font lines, then
// the content) as out.
inline void MakeMutoolPage(const testsupport::TempDir& dir, const std::string& pageText, const std::string& out) {
  testsupport::WriteFileText(dir.File("page.txt"), pageText);
  testsupport::CommandResult made =
      testsupport::Run("mutool create -o " + ShellQuote(out) + " " + ShellQuote(dir.File("page.txt")));
  ASSERT_EQ(made.status, 0) << made.output;
}

// A mutool DejaVuSans page whose FontFile2 stream is cut to its first 200 bytes (pikepdf).
inline void MakeTruncatedFontFile2(const testsupport::TempDir& dir, const std::string& out) {
  MakeMutoolPage(dir,
                 "%%MediaBox 0 0 200 100\n%%Font F1 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
                 "BT /F1 24 Tf 20 40 Td (Hello) Tj ET\n",
                 dir.File("whole.pdf"));
  if (::testing::Test::HasFatalFailure()) return;
  testsupport::CommandResult cut = Python(
      "import pikepdf,sys\n"
      "pdf=pikepdf.open(sys.argv[1])\n"
      "for k,f in pdf.pages[0].Resources.Font.items():\n"
      "  s=f.FontDescriptor.FontFile2; s.write(s.read_bytes()[:200])\n"
      "pdf.save(sys.argv[2])\n",
      ShellQuote(dir.File("whole.pdf")) + " " + ShellQuote(out));
  ASSERT_EQ(cut.status, 0) << cut.output;
}

// The first of the page's fonts edited by a pikepdf statement over f (the font) and d (its
// /FontDescriptor, or the descendant's for a Type0 font), saved to out.
inline void EditFirstFont(const std::string& in, const std::string& statement, const std::string& out) {
  testsupport::CommandResult edited = Python(
      "import pikepdf,sys\n"
      "pdf=pikepdf.open(sys.argv[1])\n"
      "f=list(pdf.pages[0].Resources.Font.items())[0][1]\n"
      "c=f.DescendantFonts[0] if '/DescendantFonts' in f else f\n"
      "d=c.FontDescriptor if '/FontDescriptor' in c else None\n" +
          statement + "\npdf.save(sys.argv[2])\n",
      ShellQuote(in) + " " + ShellQuote(out));
  ASSERT_EQ(edited.status, 0) << edited.output;
}

}  // namespace fontfixtures
