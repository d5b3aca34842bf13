// Files for the trailer, catalogue, action and embedded-file tests: a one-page document with
// catalogue keys and objects of the row, qpdf JSON edits, Ghostscript PDF/A files, the check's
// codes, and pikepdf's view of a saved file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "api/driver_passes.h"
#include "api/drivers.h"
#include "conformance/check_support.h"

namespace docfixture {

using namespace checktest;
using namespace testsupport;

// Profile codes with bit 3 set: the file's own identification is not followed.
constexpr int kPdfA1B = 0x00 | 0x08;
constexpr int kPdfA2B = 0x05 | 0x08;
constexpr int kPdfA3B = 0x15 | 0x08;
constexpr int kPdfUA1 = 0x03 | 0x08;
constexpr int kPdf20 = 0x07 | 0x08;
constexpr int kPdfX4 = 0x17 | 0x08;
constexpr int kPdfE1 = 0x57 | 0x08;

// One page; the catalogue (object 1) gets the keys, the objects are numbered from 10, the trailer
// gets /ID and the extra keys.
inline std::string DocumentFile(const std::string& name, const std::string& catalogKeys,
                                const std::vector<std::string>& objects = {}, const std::string& trailerKeys = "",
                                const std::string& pageKeys = "") {
  pdftest::PdfBuilder pdf;
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogKeys + " >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  pdf.Obj(3, "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream");
  pdf.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R " + pageKeys + " >>");
  for (size_t i = 0; i < objects.size(); ++i) pdf.Obj(10 + static_cast<int>(i), objects[i]);
  pdf.Table("/Root 1 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>] " + trailerKeys);
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

// A value of PDF syntax, parsed by the document's parser.
inline PDFOBJ ParsedValue(PDFDOC* doc, const char* text) {
  doc->ParseText(text);
  PDFOBJ value;
  OPSTACK::PopInto(value);
  return value;
}

// The codes the check reports, in order, and its result.
struct CHECKRESULT {
  int result = 0;
  std::vector<int> codes;
  bool Has(int code) const { return std::count(codes.begin(), codes.end(), code) > 0; }
  int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

inline CHECKRESULT CheckCodes(const std::string& path, int code, const char* password = "") {
  RecordHooks();
  CHECKRESULT checked;
  checked.result = CheckDocument(path.c_str(), password, ProfileFlags(code));
  for (const Finding& finding : Findings()) checked.codes.push_back(finding.code);
  return checked;
}

inline CHECKRESULT SaveCodes(const std::string& in, const std::string& out, int code, const char* password = "") {
  RecordHooks();
  CHECKRESULT saved;
  saved.result = SavePDFAWorker(in.c_str(), out.c_str(), password, ProfileFlags(code), nullptr);
  for (const Finding& finding : Findings()) saved.codes.push_back(finding.code);
  return saved;
}

// What pikepdf prints for the expression over the opened file `pdf` (Debian's Python).
inline std::string Pike(const std::string& path, const std::string& expression) {
  CommandResult run = testsupport::Run(std::string(kSystemPython) + " -c " +
                                       ShellQuote("import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\nprint(" +
                                                  expression + ")") +
                                       " " + ShellQuote(path) + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string text = run.output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// pikepdf runs the statements over the opened file `pdf` (the embedded file streams in
// `embedded`) and saves the result as out.
inline std::string PikeEdit(const std::string& in, const std::string& out, const std::string& statements) {
  CommandResult run = testsupport::Run(
      std::string(kSystemPython) + " -c " +
      ShellQuote("import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                 "embedded = [o for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get('/Type') == '/EmbeddedFile']\n" +
                 statements + "\npdf.save(sys.argv[2])\n") +
      " " + ShellQuote(in) + " " + ShellQuote(out) + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  return out;
}

// qpdf's --update-from-json with the objects given as JSON members ("obj:N 0 R": {...}); the
// catalogue (object 1 of qpdf's numbering) gets the extra JSON members of catalogMembers.
inline std::string JsonEdit(const std::string& in, const std::string& out, const std::string& catalogMembers,
                            const std::string& objects) {
  const std::string script = CheckDir() + "/json_edit.py";
  WriteFileText(script,
                "import json, sys\n"
                "source = json.load(open(sys.argv[1]))\n"
                "header, objects = source['qpdf']\n"
                "root = objects['trailer']['value']['/Root']\n"
                "catalog = objects['obj:' + root]['value']\n"
                "catalog.update(json.loads('{' + sys.argv[3] + '}'))\n"
                "update = {'obj:' + root: {'value': catalog}}\n"
                "update.update(json.loads('{' + sys.argv[4] + '}'))\n"
                "json.dump({'qpdf': [header, update]}, open(sys.argv[2], 'w'))\n");
  const std::string full = out + ".full.json";
  const std::string edit = out + ".edit.json";
  EXPECT_EQ(testsupport::Run("qpdf --json-output " + ShellQuote(in) + " " + ShellQuote(full)).status, 0);
  CommandResult edited = testsupport::Run(std::string(kSystemPython) + " " + ShellQuote(script) + " " + ShellQuote(full) + " " +
                                          ShellQuote(edit) + " " + ShellQuote(catalogMembers) + " " + ShellQuote(objects));
  EXPECT_EQ(edited.status, 0) << edited.output;
  CommandResult updated = testsupport::Run("qpdf " + ShellQuote(in) + " --update-from-json=" + ShellQuote(edit) + " " +
                                           ShellQuote(out));
  EXPECT_EQ(updated.status, 0) << updated.output;
  return out;
}

// A one-page Ghostscript file, with -dPDFA=part when part is 1 to 3 (sRGB output intent).
inline std::string GhostscriptPdfa(const std::string& name, int part, const std::string& text = "Sub") {
  const std::string path = CheckDir() + "/" + name;
  if (FileExists(path)) return path;
  std::string options;
  if (part > 0) {
    CommandResult lib = testsupport::Run("ls /usr/share/ghostscript/*/lib/PDFA_def.ps | head -1");
    const std::string pdfaDef = lib.output.substr(0, lib.output.find('\n'));
    EXPECT_FALSE(pdfaDef.empty()) << "Ghostscript's PDFA_def.ps is needed by this test and is missing";
    const std::string profile = "/usr/share/color/icc/ghostscript/srgb.icc";
    EXPECT_TRUE(FileExists(profile)) << profile << " is needed by this test and is missing";
    const std::string definitions = CheckDir() + "/pdfa_def.ps";
    EXPECT_EQ(testsupport::Run("sed 's|(srgb.icc)|(" + profile + ")|' " + ShellQuote(pdfaDef) + " > " +
                               ShellQuote(definitions))
                  .status,
              0);
    options = "-dPDFA=" + std::to_string(part) + " -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB " +
              "--permit-file-read=" + profile + " " + ShellQuote(definitions);
  }
  CommandResult made = testsupport::Run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(path) +
                                        " " + options + " -c " +
                                        ShellQuote("/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + text +
                                                   ") show showpage"));
  EXPECT_EQ(made.status, 0) << made.output;
  return path;
}

}  // namespace docfixture
