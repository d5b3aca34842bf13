// Files for the annotation tests: a one-page file (tag_fixtures.h) whose /Annots lists the
// objects of the row, the annotation findings read back as "code@object:text", what /Annots holds
// after the checks, and the findings of a command-line run.
#pragma once

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/tag_fixtures.h"
#include "engine/pdfobj_helpers.h"

namespace annottest {

using namespace tagtest;

// A form XObject that draws a line: the appearance of the rows' annotations.
constexpr int kAppearance = 90;

inline std::string AppearanceStream() {
  return Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 10 10 l S");
}

// An annotation dictionary of the subtype (written as given: "/Square", "7") with more keys;
// /Rect [20 20 60 60] unless the keys give one.
inline std::string Annotation(const std::string& subtype, const std::string& keys) {
  const std::string rect = keys.find("/Rect") == std::string::npos ? "/Rect [20 20 60 60] " : "";
  return "<< /Type /Annot /Subtype " + subtype + " " + rect + keys + " >>";
}

inline std::string WithAppearance(const std::string& subtype, const std::string& keys) {
  return Annotation(subtype, "/AP << /N " + std::to_string(kAppearance) + " 0 R >> " + keys);
}

// The page lists objects 30, 31, ... in /Annots; it has no structure tree unless one is asked for.
inline TAGSPEC AnnotatedPage(const std::vector<std::string>& annotations, const std::string& pageKeys = "") {
  TAGSPEC spec;
  spec.structTree = false;
  spec.catalogKeys = "";
  spec.content = "0 0 m 10 10 l S";
  spec.resources = "<< >>";
  spec.objects.clear();
  std::string list;
  for (size_t i = 0; i < annotations.size(); ++i) {
    spec.objects[30 + static_cast<int>(i)] = annotations[i];
    list += std::to_string(30 + i) + " 0 R ";
  }
  spec.objects[kAppearance] = AppearanceStream();
  spec.pageKeys = "/Annots [" + list + "] " + pageKeys;
  return spec;
}

// The codes the annotation checks and their page-pass neighbours report.
inline bool IsAnnotationCode(int code) {
  static const std::set<int> codes = {5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
                                      181, 182, 183, 184, 277, 278, 279, 298, 301, 302, 303, 304, 317, 323,
                                      365, 366, 384, 385, 387, 388, 408, 409, 410, 411, 412, 413, 431, 437, 452};
  return codes.count(code) != 0;
}

// "code@object" of each annotation finding in the order reported, ":text" after it when given;
// "/k3" after the object when the kind is asked for.
inline std::string AnnotationFindings(bool withKinds = false) {
  std::string text;
  for (const TagFinding& finding : TagFindings()) {
    if (!IsAnnotationCode(finding.code)) continue;
    std::string entry = std::to_string(finding.code) + "@" + std::to_string(finding.object);
    if (withKinds) entry += "/k" + std::to_string(finding.kind);
    if (!finding.text1.empty()) entry += ":" + finding.text1;
    text += (text.empty() ? "" : " ") + entry;
  }
  return text;
}

// "Subtype:F" of each element of page 4's /Annots after the checks ("-" for no /F, "?" for an
// element that is no dictionary); "none" when the page has no /Annots.
inline std::string AnnotationsLeft(PDFDOC* doc) {
  const PDFOBJ annotations = Resolved(Object(doc, 4).DictGet(Atom(N_Annots)));
  if (annotations.type != OBJ_ARRAY) return "none";
  std::string text;
  for (int i = 0; i < annotations.Count(); ++i) {
    const PDFOBJ annotation = Resolved(annotations.GetAt(i));
    std::string entry = "?";
    if (annotation.type == OBJ_DICT) {
      PDFOBJ flags = annotation.DictGet(Atom(N_F));
      entry = std::string(NameText(annotation.DictGet(Atom(N_Subtype)))) + ":" +
              (flags.ResolvedType() == OBJ_NULL ? "-" : std::to_string(flags.GetIntOr(-1)));
    }
    text += (text.empty() ? "" : " ") + entry;
  }
  return text;
}

// The numbers of a /Rect as %g texts, a name as its text.
inline std::string RectText(const PDFOBJ& value) {
  const PDFOBJ rect = Resolved(value);
  std::string text;
  for (int i = 0; rect.type == OBJ_ARRAY && i < rect.Count(); ++i) {
    PDFOBJ element = Resolved(rect.GetAt(i));
    char number[32];
    std::snprintf(number, sizeof number, "%g", element.type == OBJ_NAME ? 0.0 : element.GetReal());
    text += (i ? " " : "") + (element.type == OBJ_NAME ? std::string(NameText(element)) : std::string(number));
  }
  return text;
}

// A command-line run's finding lines as "code@object", in order.
inline std::string CommandLineFindings(const std::string& output) {
  static const std::regex line("code ([0-9]+) \\([^)]*\\)(?:[^:]*object ([0-9]+) [0-9]+)?");
  std::string text;
  std::istringstream lines(output);
  std::string row;
  std::smatch match;
  while (std::getline(lines, row)) {
    if (row.compare(0, 5, "code ") != 0 || !std::regex_search(row, match, line)) continue;
    text += (text.empty() ? "" : " ") + match[1].str() + "@" + (match[2].matched ? match[2].str() : "0");
  }
  return text;
}

}  // namespace annottest
