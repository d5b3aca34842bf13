// The font dictionary the font-program fuzz targets load against: a descriptor, and on request an
// /Encoding whose /Differences give the code the names in turn.
#pragma once

#include <initializer_list>

#include "engine/pdfname.h"
#include "engine/pdfobj.h"

inline PDFOBJ FuzzFontDict(bool withDifferences, int64_t code, std::initializer_list<const char*> names,
                           PDFNAME* baseEncoding) {
  PDFOBJ font;
  font.InitDict(4);
  PDFOBJ descriptor;
  descriptor.InitDict(4);
  font.DictPut(Atom(N_FontDescriptor), descriptor);
  if (!withDifferences) return font;
  PDFOBJ differences;
  differences.InitArray(static_cast<int>(names.size()) + 1);
  PDFOBJ value;
  value.SetInt(code);
  differences.SetAt(0, value);
  int64_t at = 1;
  for (const char* name : names) {
    value.SetName(PDFNAME::Intern(name));
    differences.SetAt(at++, value);
  }
  PDFOBJ encoding;
  encoding.InitDict(2);
  encoding.DictPut(Atom(N_Differences), differences);
  if (baseEncoding) {
    value.SetName(baseEncoding);
    encoding.DictPut(Atom(N_BaseEncoding), value);
  }
  font.DictPut(Atom(N_Encoding), encoding);
  return font;
}
