// Font resource checks; see font_checks.h.
#include "fonts/font_checks.h"

#include <cstring>
#include <string>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cmap_loader.h"
#include "fonts/cmap_writer.h"
#include "fonts/codemap.h"
#include "fonts/content_checks.h"
#include "fonts/content_interpreter.h"
#include "fonts/content_resources.h"
#include "fonts/content_state.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/simple_encodings.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr uint32_t kTraceFontLoading = 0x80;

// Writes only when the trace bit is set in modeword; the text goes through "%s", so a percent sign
// in it is not taken as a format.
void Trace(const char* text) {
  if (modeword & kTraceFontLoading) LogPrintf("%s", text);
}

// The predefined CMaps of ISO 32000-1 other than Identity-H and Identity-V.
const char* const kPredefinedCMaps[] = {
    "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H", "GBKp-EUC-V",
    "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V", "B5pc-H", "B5pc-V",
    "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H", "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V",
    "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H", "UniCNS-UTF16-V", "83pv-RKSJ-H", "90ms-RKSJ-H",
    "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V",
    "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V", "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V",
    "UniJIS-UTF16-H", "UniJIS-UTF16-V", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H",
    "KSCms-UHC-HW-V", "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"};

// Gives a null object when the array is missing, is empty or is no array, so callers test for
// OBJ_DICT before they read keys from the result. Entries after the first are ignored.
PDFOBJ FirstDescendant(const PDFOBJ& font) {
  PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
  if (descendants.type != OBJ_ARRAY || descendants.Count() == 0) return PDFOBJ();
  return Resolved(descendants.GetAt(0));
}

// Embedded CMap against the descendant: Registry, Ordering and WMode.
void CheckEmbeddedCMap(PDFDOC* doc, const PDFOBJ& encoding, const PDFOBJ& descendant) {
  PDFOBJ stream = Resolved(encoding);
  PDFOBJ base = stream.DictGet(Atom(N_UseCMap));
  // A CMap built on an Identity CMap is left out of the whole comparison, its writing mode
  // included.
  if (PDFOBJ::IsName(base, Atom(N_Identity_H)) || PDFOBJ::IsName(base, Atom(N_Identity_V))) return;
  PDFOBJ fontInfo = descendant.type == OBJ_DICT ? Resolved(descendant.DictGet(Atom(N_CIDSystemInfo))) : PDFOBJ();
  PDFOBJ cmapInfo = Resolved(stream.DictGet(Atom(N_CIDSystemInfo)));
  // With either dictionary missing, Registry and Ordering are not compared, but the writing mode
  // below still is. Orderings Japan1 and GB1 under the same Registry give code 24 alone.
  if (fontInfo.type == OBJ_DICT && cmapInfo.type == OBJ_DICT) {
    if (!PDFOBJ::Equals(Resolved(fontInfo.DictGet(Atom(N_Registry))), Resolved(cmapInfo.DictGet(Atom(N_Registry)))))
      doc->Report(4, 25);
    if (!PDFOBJ::Equals(Resolved(fontInfo.DictGet(Atom(N_Ordering))), Resolved(cmapInfo.DictGet(Atom(N_Ordering)))))
      doc->Report(4, 24);
  }
  // A stream that gives no CMAP is not compared.
  CMAP* cmap = LoadCMap(doc, &FontState(doc).encodingCMaps, encoding, 1);
  // Compares the mode read from the CMap's own data with the WMode key of its stream dictionary. A
  // missing key counts as 0, so data that sets mode 1 without the key is reported.
  if (cmap && cmap->wMode != stream.DictGetInt(Atom(N_WMode), 0)) doc->Report(4, 26);
}

// Keeps a Type 3 font on the list of fonts being checked for the life of the scope.
struct TYPE3SCOPE {
  // A reference to the shared list in FONTSTATE. pop_back removes the right font because scopes
  // nest: a font entered later has left before this one ends, also when an exception unwinds the
  // stack.
  std::vector<PDFOBJ>& list;
  explicit TYPE3SCOPE(std::vector<PDFOBJ>& checking, const PDFOBJ& font) : list(checking) { list.push_back(font); }
  ~TYPE3SCOPE() { list.pop_back(); }
};

}  // namespace

void CheckType3Font(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ procedures = Resolved(font.DictGet(Atom(N_CharProcs)));
  if (procedures.type != OBJ_DICT) return;
  FONTSTATE& state = FontState(doc);
  for (const PDFOBJ& checking : state.type3Checking)
    if (PDFOBJ::Equals(checking, font)) return;
  // The font goes on the list before its resources are checked, because they can name the font
  // itself and lead back here; the search above then ends the recursion.
  TYPE3SCOPE scope(state.type3Checking, font);
  PDFOBJ resources = font.DictGet(Atom(N_Resources));
  CheckResources(doc, resources);
  PDFOBJPAIR saved;
  EnterResourceScope(doc, saved, resources, font);
  // A copy, not a reference, since the line that sets itemIndex and the checks of the procedures
  // change doc->reportPos.
  const REPORTPOS position = doc->reportPos;
  // A glyph's d0 or d1 names the colour uses of that glyph only, not of the content after it.
  const int usage = doc->colorUsage.usageContext;
  doc->reportPos.itemIndex = kUnnumberedItemIndex;
  try {
    for (int i = 0; i < procedures.Count(); ++i) {
      PDFOBJ procedure = procedures.GetAt(i);
      // A stream has the type OBJ_DICT, its data hanging from the dictionary body, so glyph
      // procedures pass and null or other entries are skipped.
      if (procedure.ResolvedType() != OBJ_DICT) continue;
      ContentState(doc).parentTree.Clear();
      CheckContentStream(doc, procedure);
      CheckStackEmpty(doc);
      doc->colorUsage.usageContext = usage;
    }
  } catch (...) {
    // The same restoring as on the normal path, then the error goes on. The colour usage is reset
    // here as well because the failing glyph did not reach the reset at the end of the loop.
    doc->reportPos = position;
    doc->colorUsage.usageContext = usage;
    LeaveResourceScope(doc, saved);
    throw;
  }
  doc->reportPos = position;
  LeaveResourceScope(doc, saved);
}

// Compares the whole text and its case with the list, so "GBK-EUC-H" gives 1. Identity-H gives 0
// because the list leaves it out, and so does a value that is not a name.
int IsPredefinedCMapName(const PDFOBJ& name) {
  PDFOBJ value = Resolved(name);
  if (value.type != OBJ_NAME || !value.u.atom) return 0;
  for (const char* predefined : kPredefinedCMaps)
    if (strcmp(predefined, value.u.atom->text) == 0) return 1;
  return 0;
}

void CheckResourceFonts(PDFDOC* doc, const PDFOBJ& resources) {
  PDFOBJ dictionary = Resolved(resources);
  if (dictionary.type != OBJ_DICT) return;
  PDFOBJ fonts = Resolved(dictionary.DictGet(Atom(N_Font)));
  if (fonts.type != OBJ_DICT) return;
  for (int i = 0; i < fonts.Count(); ++i) {
    PDFOBJ font = Resolved(fonts.GetAt(i));
    // The 0 says that the font was reached directly and not through a Type0 font whose name has a
    // subset tag.
    if (font.type == OBJ_DICT) CheckFontResource(doc, font, 0);
  }
}

// parentSubset matters only for the two CIDFont types, where CheckType0Font passes on whether the
// parent's name has a subset tag; the other branches ignore it. A value that is no dictionary is
// skipped.
void CheckFontResource(PDFDOC* doc, const PDFOBJ& font, int parentSubset) {
  if (font.type != OBJ_DICT) return;
  PDFOBJ toUnicode = font.DictGet(Atom(N_ToUnicode));
  // Done for every subtype, before the dispatch below. The result is not used here.
  if (toUnicode.IsStream() || Resolved(toUnicode).IsStream()) LoadCMap(doc, &FontState(doc).toUnicodeCMaps, toUnicode, 1);
  // The copy refers to the same dictionary, so removing the key changes the font itself; the copy
  // is there because the parameter is const.
  PDFOBJ target = font;
  target.DictRemove(Atom(N_Name));
  const CONFORMANCEPROFILE& p = doc->profile;
  PDFOBJ subtype = Resolved(font.DictGet(Atom(N_Subtype)));
  if (PDFOBJ::IsName(subtype, Atom(N_CIDFontType0))) {
    Trace("@@Font CIDFontType0\n");
    if (p.pdf20 || p.anyConformance) CheckCharSet(doc, font, Atom(N_CIDSet), parentSubset);
  } else if (PDFOBJ::IsName(subtype, Atom(N_CIDFontType2))) {
    Trace("@@Font CIDFontType2\n");
    CheckCidSet(doc, font, parentSubset);
  } else if (PDFOBJ::IsName(subtype, Atom(N_Type1)) || PDFOBJ::IsName(subtype, Atom(N_Type1C)) ||
             PDFOBJ::IsName(subtype, Atom(N_MMType1))) {
    Trace("@@Font Type1,1C,MMType1\n");
    if (p.pdf20 || p.anyConformance) CheckCharSet(doc, font, Atom(N_CharSet), 0);
  } else if (PDFOBJ::IsName(subtype, Atom(N_TrueType))) {
    Trace("@@Font TrueType\n");
    CheckSimpleFont(doc, font);
  } else if (PDFOBJ::IsName(subtype, Atom(N_Type0))) {
    Trace("@@Font Type0\n");
    CheckType0Font(doc, font);
  } else if (PDFOBJ::IsName(subtype, Atom(N_Type3))) {
    // PDF/A runs the glyph procedures. PDF 2.0 without PDF/A checks the resources alone, and with
    // neither a Type 3 font gets no check here.
    if (p.pdfA) {
      Trace("@@Font Type3\n");
      CheckType3Font(doc, font);
    } else if (p.pdf20) {
      CheckResources(doc, font.DictGet(Atom(N_Resources)));
    }
  } else {
    LogPrintf("@@Font Subtype: %s\n", subtype.type == OBJ_NAME && subtype.u.atom ? subtype.u.atom->text : "");
  }
}

void CheckSimpleFont(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type != OBJ_DICT) return;
  CheckCharSet(doc, font, nullptr, 0);
  // A descriptor without Flags counts as 0 and so takes the symbolic path at the end.
  const int flags = descriptor.DictGetInt(Atom(N_Flags), 0);
  PDFOBJ encoding = Resolved(font.DictGet(Atom(N_Encoding)));
  PDFOBJ target = font;
  const CONFORMANCEPROFILE& p = doc->profile;
  if (flags & kNonsymbolicFlag) {
    if (PDFOBJ::IsName(encoding, Atom(N_WinAnsiEncoding)) || PDFOBJ::IsName(encoding, Atom(N_MacRomanEncoding)))
      return;
    // The first matching branch wins, so at most one finding is made. Under PDF/A-2 and A-3 an
    // encoding that EncodingHasUnicode accepts gives none.
    if (p.pdfX4Family || p.pdfA1)
      doc->Report(1, 33);
    else if (p.pdfA23 && !EncodingHasUnicode(encoding))
      doc->Report(1, 280);
    // Runs under every profile. A name such as StandardEncoding is removed, while
    // MacExpertEncoding and an encoding dictionary with its Differences stay.
    if (encoding.type == OBJ_NAME && !PDFOBJ::IsName(encoding, Atom(N_MacExpertEncoding)))
      target.DictRemove(Atom(N_Encoding));
    return;
  }
  // ResolvedType follows a reference, so an Encoding that points to a null object counts as
  // absent. Outside PDF/X and PDF/A a symbolic font keeps its Encoding.
  if ((p.pdfX || p.pdfA) && font.DictGet(Atom(N_Encoding)).ResolvedType() != OBJ_NULL) {
    doc->Report(3, 159);
    target.DictRemove(Atom(N_Encoding));
  }
}

void CheckType0Font(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ descendant = FirstDescendant(font);
  PDFOBJ descendantType = descendant.type == OBJ_DICT ? Resolved(descendant.DictGet(Atom(N_Subtype))) : PDFOBJ();
  // Letting only the two CIDFont types through also ends the recursion: a Type0 font that names
  // itself as its descendant would otherwise come back here without end.
  if (PDFOBJ::IsName(descendantType, Atom(N_CIDFontType0)) || PDFOBJ::IsName(descendantType, Atom(N_CIDFontType2)))
    CheckFontResource(doc, descendant, HasSubsetTag(font));
  else if (descendant.type == OBJ_DICT)
    LogPrintf("Type0 font %s: descendant is not a CIDFont; not followed\n", FontNameText(font));
  if (!doc->profile.pdfAOrE) return;
  PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
  PDFOBJ resolved = Resolved(encoding);
  if (resolved.IsStream()) {
    CheckEmbeddedCMap(doc, encoding, descendant);
    return;
  }
  if (PDFOBJ::IsName(resolved, Atom(N_Identity_H)) || PDFOBJ::IsName(resolved, Atom(N_Identity_V))) {
    // Identity is accepted without a finding. Under PDF/A-1a a CMap subset is queued as well,
    // provided that a Unicode CMap for the descendant can be loaded.
    if (doc->profile.pdfA1a && LoadDescendantUnicodeCMap(doc, font)) QueueCMapSubset(doc, font);
    return;
  }
  // Under PDF/A-2 and A-3 a name like 90ms-RKSJ-H ends here. Under the other profiles that reach
  // this point it is reported and queued, as is a missing or unknown Encoding under all of them.
  if (doc->profile.pdfA23 && IsPredefinedCMapName(resolved)) return;
  doc->Report(9, 20);
  QueueCMapSubset(doc, font);
}
