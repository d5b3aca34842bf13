// Simple encodings and the code tables of simple fonts.
#include "fonts/simple_encodings.h"

#include <cstring>
#include <vector>

#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"
#include "fonts/glyph_names.h"

namespace {

// The table a name value selects, or -1.
int SimpleEncodingOf(const PDFOBJ& name) {
  // IsNotName is zero on a match, hence the negation.
  if (!IsNotName(name, Atom(N_WinAnsiEncoding))) return kWinAnsiEncodingId;
  if (!IsNotName(name, Atom(N_MacRomanEncoding))) return kMacRomanEncodingId;
  if (!IsNotName(name, Atom(N_MacExpertEncoding))) return kMacExpertEncodingId;
  return -1;
}

// The base table of EncodingToUnicode and EncodingNotdefTable: StandardEncoding unless the name
// is one of the other three.
SimpleEncodingId UnicodeTableOf(const PDFOBJ& base) {
  int table = SimpleEncodingOf(base);
  return table < 0 ? kStandardEncodingId : static_cast<SimpleEncodingId>(table);
}

// Runs the /Differences array, calling visit(code, name value) for each name. An integer sets the
// code, which starts at start; codes outside 0..255 are skipped, never wrapped.
template <class Visit>
void ForEachDifference(const PDFOBJ& encoding, int64_t start, Visit visit) {
  // For [65 /A /B 200 /C] the visits are 65 A, 66 B and 200 C. Elements that are neither integers
  // nor names are passed over without moving the code.
  PDFOBJ differences = encoding.DictGet(Atom(N_Differences));
  if (differences.Deref() != OBJ_ARRAY) return;
  int64_t code = start;
  const int count = differences.Count();
  for (int i = 0; i < count; ++i) {
    PDFOBJ element = differences.GetAt(i);
    int type = element.Deref();
    if (type == OBJ_INT) {
      code = element.u.integer;
    } else if (type == OBJ_NAME) {
      // Tested in 64 bits before the cast, so a code of 4294967361 is skipped and not read as 65.
      if (code >= 0 && code <= 255) visit(static_cast<int>(code), element);
      // Skipped names count as well: after -1, the first name is dropped and the second gets code
      // 0.
      ++code;
    }
  }
}

bool IsDictionary(const PDFOBJ& value) { return value.ResolvedType() == OBJ_DICT; }

// The Unicode value of a /Differences name for a shown code: one UTF-16 unit, two or three units
// below 0x100 packed as a CMAP packs them, else the first unit; -1 for none.
int32_t DifferenceUnicode(const char* name) {
  int32_t units[kMaxGlyphNameUnicodes];
  const int count = GlyphNameUnicodes(name, units);
  // A character beyond one UTF-16 unit, such as that of "u1F600", counts as no value.
  if (count <= 0 || units[0] > 0xFFFF) return -1;
  bool small = count <= 3;
  for (int i = 0; i < count && small; ++i) small = units[i] < 0x100;
  // The top byte tells how the units are packed: "uni00660069" gives 0x04006669, and
  // "uni006600660069" gives 0x06666669. Any other sequence keeps only its first unit.
  if (count == 2 && small) return 0x04000000 | units[0] << 8 | units[1];
  if (count == 3 && small) return 0x06000000 | units[0] << 16 | units[1] << 8 | units[2];
  return units[0];
}

// The substitute map's value of a code drawn with the named glyph. A name of the standard Latin
// set gives the code itself (63 below 32): it only says there is a value. Under PDF/A-2 and 3
// any other name of the Adobe Glyph List, or of its uniXXXX and uXXXX forms, gives its value;
// under the other profiles (PDF/A-1 and PDF/UA name the Latin and the Symbol sets) a name of the
// Symbol font's set counts as the Latin ones. -1 for none.
int32_t NamedCodeValue(const PDFDOC* doc, int code, const char* name) {
  const int32_t present = code >= 32 ? code : 63;
  // Tested before the profile, so under PDF/A-2 and 3 too a Latin name gives the code: "A" at code
  // 200 gives 200, not 65.
  if (IsStandardGlyphName(name)) return present;
  if (doc->profile.pdfA23) return DifferenceUnicode(name);
  return IsSymbolGlyphName(name) ? present : -1;
}

}  // namespace

const char* SimpleEncodingGlyph(SimpleEncodingId table, int code) {
  // Index 0 yields the very pointer held in kGlyphNameNotdef, which is what lets callers compare
  // pointers instead of text.
  return GlyphListName(EncodingTableGlyphIndex(table, code));
}

// All five tables are filled on the first call and live as long as the process, so the pointers
// returned stay valid. The id indexes directly and must be one of the enum's values.
const char* const* SimpleEncodingNames(SimpleEncodingId table) {
  static const struct TABLES {
    const char* names[5][256];
    TABLES() {
      for (int id = 0; id < 5; ++id)
        for (int code = 0; code < 256; ++code)
          names[id][code] = SimpleEncodingGlyph(static_cast<SimpleEncodingId>(id), code);
    }
  } tables;
  return tables.names[table];
}

const char* const* PredefinedEncodingTable(const PDFOBJ& value) {
  if (PDFOBJ::IsName(value, Atom(N_MacExpertEncoding))) return SimpleEncodingNames(kMacExpertEncodingId);
  if (PDFOBJ::IsName(value, Atom(N_MacRomanEncoding))) return SimpleEncodingNames(kMacRomanEncodingId);
  if (PDFOBJ::IsName(value, Atom(N_WinAnsiEncoding))) return SimpleEncodingNames(kWinAnsiEncodingId);
  return nullptr;
}

const char* const* BaseEncodingTable(const PDFOBJ& encoding) {
  PDFOBJ base = encoding;
  // Deref changes the value in place, so it works on a copy of the caller's object.
  if (base.Deref() == OBJ_DICT) base = base.DictGet(Atom(N_BaseEncoding));
  return PredefinedEncodingTable(base);
}

void ForEachEncodingDifference(const PDFOBJ& encoding, const std::function<void(int code, const char* glyph)>& visit) {
  PDFOBJ dict = encoding;
  if (dict.Deref() != OBJ_DICT) return;
  // Starting at 0 gives names before the first integer the codes 0, 1 and so on, while
  // EncodingToUnicode and EncodingNotdefTable start at 256 and so skip them.
  ForEachDifference(dict, 0, [&](int code, const PDFOBJ& name) { visit(code, name.NameText()); });
}

int IsStandardGlyphName(const char* name) {
  static const struct MEMBERS {
    std::vector<bool> member;
    MEMBERS() : member(GlyphListCount(), false) {
      for (int table = 0; table < 4; ++table)
        for (int code = 0; code < 256; ++code) member[EncodingTableGlyphIndex(table, code)] = true;
      // Codes without a glyph have index 0 and marked ".notdef" as a member in the loop above.
      member[0] = false;
      // Relies on "minus" being in the glyph list: an index of -1 would fall outside the vector.
      member[GlyphListIndex("minus")] = true;
    }
  } members;
  int index = GlyphListIndex(name);
  return index > 0 && members.member[index] ? 1 : 0;
}

// Works as IsStandardGlyphName does, with a set built once from the Symbol table alone.
int IsSymbolGlyphName(const char* name) {
  static const struct MEMBERS {
    std::vector<bool> member;
    MEMBERS() : member(GlyphListCount(), false) {
      for (int code = 0; code < 256; ++code) member[EncodingTableGlyphIndex(kSymbolEncodingId, code)] = true;
      member[0] = false;
    }
  } members;
  int index = GlyphListIndex(name);
  return index > 0 && members.member[index] ? 1 : 0;
}

// Each code with a glyph maps to itself, not to its Unicode value: the substitute maps only need
// to say that a value exists. Any name outside the three encodings leaves every code at -1.
void CMAP::FromSimpleEncoding(const PDFOBJ& name) {
  codeMap.Reset(-1);
  int table = SimpleEncodingOf(name);
  if (table < 0) return;
  for (int code = 0; code < 256; ++code)
    if (EncodingTableGlyphIndex(table, code)) codeMap.Set(code, code);
}

void BuildStandardNameSet(PDFDOC* doc) {
  for (int code = 0; code < 256; ++code)
    for (SimpleEncodingId table : {kWinAnsiEncodingId, kMacRomanEncodingId, kMacExpertEncodingId, kStandardEncodingId}) {
      const char* name = SimpleEncodingGlyph(table, code);
      if (name != kGlyphNameNotdef) doc->glyphNames.Intern(name);
    }
  doc->glyphNames.Intern("minus");
  // LoadSimpleEncoding tests this flag, so the set is filled once per document.
  doc->glyphNamesFlag = 1;
}

// Both forms of /Encoding share the ToUnicode cache: names go through LoadCMap, while a
// dictionary's map is built here and found again under the dictionary.
CMAP* LoadSimpleEncoding(PDFDOC* doc, const PDFOBJ& encoding) {
  FONTSTATE& fonts = FontState(doc);
  if (SimpleEncodingOf(encoding) >= 0) return LoadCMap(doc, &fonts.toUnicodeCMaps, encoding, 0);
  if (!IsDictionary(encoding)) return nullptr;
  if (CMAP* cached = fonts.toUnicodeCMaps.Find(encoding)) return cached;
  if (!doc->glyphNamesFlag) BuildStandardNameSet(doc);

  CMAP* cmap = CMAP::NewIdentity();
  // CheckShownGlyphs reads a map without storage as the identity, so without this reset codes with
  // no glyph would seem to have a value.
  cmap->codeMap.Reset(-1);
  // The cache owns the map from here on; the filling below goes through the same pointer.
  fonts.toUnicodeCMaps.Add(encoding, cmap);
  PDFOBJ base = encoding.DictGet(Atom(N_BaseEncoding));
  if (SimpleEncodingOf(base) >= 0) {
    cmap->FromSimpleEncoding(base);
  } else if (base.ResolvedType() == OBJ_NULL) {
    for (int code = 0; code < 256; ++code)
      if (EncodingTableGlyphIndex(kStandardEncodingId, code)) cmap->codeMap.Set(code, code);
  }
  // Must follow the base: a difference replaces the base's value, and a name that gives none sets
  // the code back to -1.
  ForEachDifference(encoding, 0, [&](int code, const PDFOBJ& name) {
    cmap->codeMap.Set(code, NamedCodeValue(doc, code, name.NameText()));
  });
  return cmap;
}

// Keyed by the font, since there is no encoding object to key by. While the cache holds a map,
// later changes to the record's names do not reach it.
CMAP* LoadProgramEncoding(PDFDOC* doc, const PDFOBJ& font, const FONTREC* record) {
  // The names must cover exactly the 256 simple codes, or they are taken as not read.
  if (!record || record->codeGlyphNames.size() != static_cast<size_t>(kSimpleCodeCount)) return nullptr;
  FONTSTATE& fonts = FontState(doc);
  if (CMAP* cached = fonts.toUnicodeCMaps.Find(font)) return cached;
  CMAP* cmap = CMAP::NewIdentity();
  cmap->codeMap.Reset(-1);
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    const std::string& name = record->codeGlyphNames[code];
    // An empty name leaves its code at -1.
    if (!name.empty()) cmap->codeMap.Set(code, NamedCodeValue(doc, code, name.c_str()));
  }
  fonts.toUnicodeCMaps.Add(font, cmap);
  return cmap;
}

// The font name alone decides, and the map is cached under that name value, so no glyph names are
// looked at.
CMAP* LoadSymbolicEncoding(PDFDOC* doc, const PDFOBJ& baseFont) {
  const bool dingbats = !IsNotName(baseFont, Atom(N_ZapfDingbats));
  if (!dingbats && IsNotName(baseFont, Atom(N_Symbol))) return nullptr;
  FONTSTATE& fonts = FontState(doc);
  if (CMAP* cached = fonts.toUnicodeCMaps.Find(baseFont)) return cached;
  CMAP* cmap = CMAP::NewIdentity();
  cmap->codeMap.Reset(-1);
  for (int code = 32; code < 256; ++code) cmap->codeMap.Set(code, code);
  // In ZapfDingbats, 160 and 240 are the only codes from 32 up that are left without a value.
  if (dingbats) {
    cmap->codeMap.Set(160, -1);
    cmap->codeMap.Set(240, -1);
  }
  fonts.toUnicodeCMaps.Add(baseFont, cmap);
  return cmap;
}

// Unlike the substitute maps, this gives real characters: in WinAnsiEncoding code 128 becomes
// 0x20AC, the Euro sign. Differences are applied last and override the base, with -1 where the
// name stands for no character.
void EncodingToUnicode(const PDFOBJ& encoding, int32_t out[256]) {
  for (int code = 0; code < 256; ++code) out[code] = -1;
  PDFOBJ base = IsDictionary(encoding) ? encoding.DictGet(Atom(N_BaseEncoding)) : encoding;
  SimpleEncodingId table = UnicodeTableOf(base);
  for (int code = 0; code < 256; ++code) {
    int index = EncodingTableGlyphIndex(table, code);
    if (index) out[code] = GlyphNameToUnicode(GlyphListName(index));
  }
  ForEachDifference(encoding, 256, [&](int code, const PDFOBJ& name) { out[code] = DifferenceUnicode(name.NameText()); });
}

// Stricter than EncodingToUnicode: names are looked up in the glyph list only, so "uni0041" or
// ".notdef" makes the answer false. Names at codes outside 0 to 255 are judged too.
bool EncodingHasUnicode(const PDFOBJ& encoding) {
  if (!IsDictionary(encoding)) return false;
  PDFOBJ base = encoding.DictGet(Atom(N_BaseEncoding));
  if (IsNotName(base, Atom(N_MacRomanEncoding)) && IsNotName(base, Atom(N_WinAnsiEncoding))) return false;
  bool all = true;
  PDFOBJ differences = encoding.DictGet(Atom(N_Differences));
  // Without differences the base encoding alone settles it.
  if (differences.Deref() != OBJ_ARRAY) return true;
  const int count = differences.Count();
  for (int i = 0; i < count && all; ++i) {
    PDFOBJ element = differences.GetAt(i);
    if (element.Deref() == OBJ_NAME && GlyphNameToUnicode(element.NameText()) < 0) all = false;
  }
  return all;
}

void EncodingNotdefTable(const PDFOBJ& encoding, int32_t out[256]) {
  for (int code = 0; code < 256; ++code) out[code] = -1;
  PDFOBJ base;
  int type = encoding.ResolvedType();
  if (type == OBJ_DICT) {
    base = encoding.DictGet(Atom(N_BaseEncoding));
  } else if (type == OBJ_NAME) {
    base = encoding;
  } else {
    // With no usable encoding nothing is known to be ".notdef", so CheckShownGlyphs reports no
    // code on account of this table.
    for (int code = 0; code < 256; ++code) out[code] = 0;
    return;
  }
  SimpleEncodingId table = UnicodeTableOf(base);
  for (int code = 0; code < 256; ++code)
    if (EncodingTableGlyphIndex(table, code)) out[code] = 0;
  ForEachDifference(encoding, 256, [&](int code, const PDFOBJ& name) {
    // Only the literal ".notdef" counts; an unknown glyph name still clears the -1 the base left.
    out[code] = std::strcmp(name.NameText(), ".notdef") == 0 ? -1 : 0;
  });
}
