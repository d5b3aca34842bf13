// Files for the tagged-PDF checks: one page of content with a structure tree given element by
// element, the checks run in process (as the colour checks' files are), and the findings of the
// structure rules read back with the object each names.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/color_fixtures.h"

namespace tagtest {

using namespace colortest;

constexpr int kPdfUA = ZARVOL_PROFILE_PDFUA_1;
constexpr int kPdfA1a = ZARVOL_PROFILE_PDFA_1A;
constexpr int kPdfA2a = ZARVOL_PROFILE_PDFA_2A;
constexpr int kAccessibility = 0x0A;  // the accessibility profile, the level stated in the file not asked for

struct TagFinding {
  int kind;
  int code;
  int page;
  int object;
  std::string text1;
};

inline std::vector<TagFinding>& TagFindings() {
  static std::vector<TagFinding> findings;
  return findings;
}

// The codes of the structure, ParentTree, marked-content and RoleMap rules.
inline bool IsTagCode(int code) {
  static const std::set<int> codes = {47,  51,  52,  53,  131, 132, 155, 156, 157, 158, 174, 175, 290, 291,
                                      305, 306, 307, 308, 309, 310, 311, 313, 314, 315, 318, 324, 325, 326,
                                      327, 377, 378, 379, 380, 407, 414, 453, 454, 455, 456, 457, 458, 459, 460,
                                      461, 462, 463, 464, 465, 466, 467, 468, 469, 470};
  return codes.count(code) != 0;
}

inline int RecordTagFinding(const REPORTREC* record) {
  TagFindings().push_back({record->kind, record->code, record->pageIndex, record->objectNumber, record->text1 ? record->text1 : ""});
  return 0;
}

// Default hooks with every finding recorded and the checks' routines installed.
inline void PrepareTagChecks() {
  Prepare();
  TagFindings().clear();
  g_hooks.report = RecordTagFinding;
}

// "code@object" of each structure finding, sorted: object 0 for none, "/pN" after it for a
// finding on page N, ":text" when the text is asked for.
inline std::vector<std::string> TagCodes(bool withTexts = false) {
  std::vector<std::string> codes;
  for (const TagFinding& finding : TagFindings()) {
    if (!IsTagCode(finding.code)) continue;
    std::string entry = std::to_string(finding.code) + "@" + std::to_string(finding.object);
    if (finding.page >= 0) entry += "/p" + std::to_string(finding.page + 1);
    if (withTexts && !finding.text1.empty()) entry += ":" + finding.text1;
    codes.push_back(entry);
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

inline int CountOf(int code) {
  int count = 0;
  for (const TagFinding& finding : TagFindings()) count += finding.code == code;
  return count;
}

inline int KindOf(int code) {
  for (const TagFinding& finding : TagFindings())
    if (finding.code == code) return finding.kind;
  return -1;
}

// A structure element of the type with the kids (written as given: "0", "[21 0 R 22 0 R]", ...)
// on page 4.
inline std::string Element(const std::string& type, const std::string& kids, const std::string& more = "") {
  return "<< /Type /StructElem /S /" + type + " /Pg 4 0 R /K " + kids + " " + more + " >>";
}

// Objects 1 catalogue, 2 pages, 3 content, 4 page, 5 font, 10 structure tree root, 11 ParentTree;
// the elements and any other objects from 20 on.
// A metadata stream with a title and the PDF/UA-1 identification, for files meant to pass PDF/UA.
inline std::string UaMetadata() {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Tags"
      "</rdf:li></rdf:Alt></dc:title><pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  return Stream("/Type /Metadata /Subtype /XML", packet);
}

struct TAGSPEC {
  std::string catalogKeys = "/MarkInfo << /Marked true >> /Lang (en)";
  bool structTree = true;
  std::string rootKeys = "/Type /StructTreeRoot";
  std::string rootKids = "[20 0 R]";
  std::string parentTree = "<< /Nums [0 [20 0 R]] >>";
  std::string content = "/P <</MCID 0>> BDC BT /F1 12 Tf 10 10 Td (x) Tj ET EMC";
  std::string resources = "<< /Font << /F1 5 0 R >> >>";
  std::string pageKeys = "/StructParents 0";
  std::map<int, std::string> objects = {{20, Element("P", "0")}};
};

inline std::string TaggedFile(const std::string& name, const TAGSPEC& spec) {
  pdftest::PdfBuilder pdf("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(spec.structTree ? "/StructTreeRoot 10 0 R " : "") +
                 spec.catalogKeys + " >>");
  pdf.Obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  pdf.Obj(3, Stream("", spec.content));
  pdf.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + spec.resources + " " +
                 spec.pageKeys + " /Contents 3 0 R >>");
  pdf.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  if (spec.structTree) {
    pdf.Obj(10, "<< " + spec.rootKeys + " /K " + spec.rootKids + " /ParentTree 11 0 R >>");
    pdf.Obj(11, spec.parentTree);
  }
  for (const auto& object : spec.objects) pdf.Obj(object.first, object.second);
  pdf.Table("/Root 1 0 R");
  const std::string path = CheckDir() + "/" + name;
  WriteFileText(path, pdf.text);
  return path;
}

// Every check of the profile over the file, in process; the document stays for inspection.
inline PDFDOC* CheckedTags(const std::string& path, int code) {
  PrepareTagChecks();
  return Checked(path, code);
}

inline std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

}  // namespace tagtest
