// CID conversion of simple TrueType fonts; see cid_conversion.h.
#include "fonts/cid_conversion.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "fonts/cmap_loader.h"
#include "fonts/cmap_writer.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/font_usage.h"
#include "fonts/font_widths.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"
#include "fonts/text_showing.h"
#include "fonts/truetype_reader.h"
#include "engine/pdfobj_helpers.h"

namespace {

// Whether a code the record used has no glyph in the code-to-glyph array (an encoding name that
// neither the glyph list nor the program's post table knows).
bool UsedCodeWithoutGlyph(const FONTREC& record, const int32_t codeToGlyph[256]) {
  for (int code = 0; code < 256; ++code)
    if ((HasKeyBit(record.usedCids, code) || HasKeyBit(record.usedCodes, code)) && codeToGlyph[code] < 0) return true;
  return false;
}

// A plain save loads no font while it walks: the shown simple TrueType fonts are loaded now, so
// that the loader queues them for conversion. Their records keep the codes the walk marked.
void LoadShownTrueTypeFonts(PDFDOC* doc) {
  FONTLIST& fonts = FontState(doc).fonts;
  for (int i = 0; i < fonts.count; ++i) {
    PDFOBJ font = Resolved(fonts.entries.ptr[i].key);
    FONTREC* record = fonts.entries.ptr[i].pointer;
    if (!record || record->handled || font.type != OBJ_DICT) continue;
    if (!PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_TrueType))) continue;
    PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
    if (descriptor.type != OBJ_DICT || !Resolved(descriptor.DictGet(Atom(N_FontFile2))).IsStream()) continue;
    LoadFontProgram(doc, descriptor, font, nullptr, nullptr);
  }
}

// The Unicode of each code through the glyph names of the program's 'post' table (format 2), as a
// viewer finds the text of a symbolic font without an encoding; false when no code gets one.
bool PostNameUnicode(const PDFOBJ& descriptor, const int32_t codeToGlyph[256], int32_t out[256]) {
  for (int code = 0; code < 256; ++code) out[code] = -1;
  PDFOBJ stream = Resolved(descriptor.DictGet(Atom(N_FontFile2)));
  if (!stream.IsStream()) return false;
  TTSTREAM program;
  try {
    bool cut = false;
    const std::vector<uint8_t> bytes = DecodedStreamBytes(stream, kMaxDecodedFontBytes, &cut);
    if (cut) return false;
    program.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    program.ReadTables();
    program.ReadPost();
  } catch (ZARVOL_RETURN_CODE) {
    return false;
  }
  bool any = false;
  for (int code = 0; code < 256; ++code) {
    const char* name = program.PostGlyphName(codeToGlyph[code]);
    int32_t unicodes[kMaxGlyphNameUnicodes];
    if (name && GlyphNameUnicodes(name, unicodes) > 0 && unicodes[0] > 0 && unicodes[0] <= 0xFFFF) {
      out[code] = unicodes[0];
      any = true;
    }
  }
  return any;
}

// Whether the font's ToUnicode map gives any code the record used. Viewers read the text of a
// simple font whose map gives none through its encoding; a Type0 font has no such fallback.
bool ToUnicodeMapsUsedCodes(PDFDOC* doc, const PDFOBJ& toUnicode, const FONTREC& record) {
  const CMAP* map = LoadCMap(doc, &FontState(doc).toUnicodeCMaps, toUnicode, 0);
  if (!map || !map->codeMap.storage.ptr) return false;
  for (int code = 0; code < 256; ++code)
    if ((HasKeyBit(record.usedCids, code) || HasKeyBit(record.usedCodes, code)) && map->codeMap.Get(code) >= 0) return true;
  return false;
}

// The Latin ligatures U+FB00 to U+FB04 as the letters they join, the way text extraction reads
// the glyph names ff, fi, fl, ffi and ffl of a simple font.
void DecomposeLigatures(int32_t values[256]) {
  static const char* const kLetters[] = {"ff", "fi", "fl", "ffi", "ffl"};
  CMAP packer;
  for (int code = 0; code < 256; ++code) {
    if (values[code] < 0xFB00 || values[code] > 0xFB04) continue;
    uint8_t units[6];
    const char* letters = kLetters[values[code] - 0xFB00];
    int length = 0;
    for (const char* p = letters; *p; ++p) {
      units[length++] = 0;
      units[length++] = static_cast<uint8_t>(*p);
    }
    packer.SetUnicode(code, units, length);
    values[code] = packer.codeMap.Get(code);
  }
}

// /W holds the record's integer widths; a /Widths entry that is a real keeps its exact value, so
// that the text does not move by the fractions.
void KeepRealWidths(const PDFOBJ& descendant, const CMAP& cmap, const SIMPLEWIDTHS& simple) {
  int codeOfCid[kSimpleCodeCount + 1];
  std::fill(codeOfCid, codeOfCid + kSimpleCodeCount + 1, -1);
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    const int cid = HasKeyBit(*cmap.usedCodes, code) ? cmap.codeMap.Get(code) : -1;
    if (cid > 0 && cid <= kSimpleCodeCount) codeOfCid[cid] = code;
  }
  auto keep = [&](PDFOBJ& holder, int64_t index, int64_t cid) {
    if (cid <= 0 || cid > kSimpleCodeCount || codeOfCid[cid] < 0) return;
    PDFOBJ value = simple.Value(codeOfCid[cid]);
    if (value.type == OBJ_REAL) holder.SetAt(index, value);
  };
  PDFOBJ w = Resolved(descendant.DictGet(Atom(N_W)));
  const int count = w.type == OBJ_ARRAY ? w.Count() : 0;
  for (int k = 0; k + 1 < count;) {
    const int64_t first = w.GetAt(k).GetIntOr(0);
    PDFOBJ next = Resolved(w.GetAt(k + 1));
    if (next.type == OBJ_ARRAY) {
      for (int i = 0; i < next.Count(); ++i) keep(next, i, first + i);
      k += 2;
    } else {
      if (k + 2 < count) keep(w, k + 2, first);
      k += 3;
    }
  }
}

}  // namespace

CMAP* BuildConversionCMap(const FONTREC* used, const int32_t codeToGlyph[256], PDFOSTREAM* data) {
  auto cmap = std::make_unique<CMAP>();
  const uint8_t low = 0, high = 0xFF;
  cmap->AddRange(&low, &high, 1);
  cmap->codeMap.Reset(-1);
  cmap->usedCodes = new GROWARRAY<uint8_t>;
  cmap->usedCodes->At(31);
  data->PutByte(0);
  data->PutByte(0);
  int limit = 256;
  if (used) {
    const int64_t bits = 8 * static_cast<int64_t>(std::max(used->usedCids.maxidx, used->usedCodes.maxidx));
    limit = bits < 256 ? static_cast<int>(bits) : 256;
  }
  int cid = 1;
  for (int code = 0; code < limit; ++code) {
    if (used && !HasKeyBit(used->usedCids, code) && !HasKeyBit(used->usedCodes, code)) continue;
    cmap->codeMap.Set(code, cid++);
    cmap->usedCodes->ptr[code >> 3] |= static_cast<uint8_t>(1u << (code & 7));
    const int glyph = codeToGlyph[code] < 0 ? 0 : codeToGlyph[code];
    data->PutByte(glyph >> 8 & 0xFF);
    data->PutByte(glyph & 0xFF);
  }
  return cmap.release();
}

void MarkUsedCodes(PDFDOC* doc, const CMAP* cmap, const FONTREC* old, const PDFOBJ& oldFont,
                   const PDFOBJ& descriptor, const PDFOBJ& descendant) {
  FONTSTATE& state = FontState(doc);
  LoadFontProgram(doc, descriptor, descendant, nullptr, nullptr);
  FONTREC* fresh = state.fonts.Find(descendant);
  if (!fresh) {
    LogPrintf("! newuse\n");
    return;
  }
  for (int code = 0; code < 256; ++code) {
    if (!HasKeyBit(*cmap->usedCodes, code) || !(old && HasKeyBit(old->usedCids, code))) continue;
    fresh->MarkCID(cmap->codeMap.Get(code));
  }
  // The text keeps its layout: each CID takes the width the simple font gave its code, read as
  // text showing reads it (/FirstChar, /LastChar, /MissingWidth).
  const SIMPLEWIDTHS simple(oldFont);
  if (!simple.HasArray()) {
    FixEmbeddedCIDWidths(doc, descendant);
    return;
  }
  FONTREC widths;
  widths.widths.Reset(kNoGlyphWidth);
  for (int code = 0; code < 256; ++code)
    if (HasKeyBit(*cmap->usedCodes, code)) widths.widths.Set(cmap->codeMap.Get(code), simple.Width(code));
  FixCIDWidths(fresh, &widths, descendant);
  KeepRealWidths(descendant, *cmap, simple);
}

void ConvertToCID(PDFDOC* doc, const int32_t codeToGlyph[256], const PDFOBJ& fontValue) {
  PDFOBJ font = Resolved(fontValue);
  PDFOBJ reference = doc->FindReference(font);
  if (reference.type != OBJ_REF || font.type != OBJ_DICT) return;
  PDFOBJ baseFont = font.DictGet(Atom(N_BaseFont));
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  if (Resolved(descriptor).type != OBJ_DICT) return;
  FONTSTATE& state = FontState(doc);
  FONTREC* record = state.fonts.Find(font);
  // A program that failed to load left an empty record: its codes are unknown.
  if (!record || !record->handled) {
    LogPrintf("CID conversion: %s left as it is (no program loaded)\n", NameText(baseFont));
    return;
  }

  // A shown code without a glyph would be drawn as glyph 0, where viewers find the glyph
  // through the font's own cmap: such a font stays simple under every profile too.
  if (UsedCodeWithoutGlyph(*record, codeToGlyph)) {
    LogPrintf("CID conversion: %s left as it is (a shown code has no glyph the encoding names)\n", NameText(baseFont));
    return;
  }

  // A UCMap is written from the simple encoding (nonsymbolic fonts, and symbolic ones that name
  // an /Encoding) or from the program's glyph names. Without a profile, a font whose text would
  // lose its Unicode stays as it is.
  PDFOBJ toUnicode = font.DictGet(Atom(N_ToUnicode));
  if (toUnicode.type != OBJ_NULL && !ToUnicodeMapsUsedCodes(doc, toUnicode, *record)) toUnicode.Clear();
  const bool nonsymbolic = (Resolved(descriptor).DictGetInt(Atom(N_Flags), 0) & kNonsymbolicFlag) != 0;
  const bool fromEncoding = nonsymbolic || font.DictGet(Atom(N_Encoding)).ResolvedType() != OBJ_NULL;
  int32_t postUnicode[256];
  const bool fromPost = toUnicode.type == OBJ_NULL && !fromEncoding && PostNameUnicode(Resolved(descriptor), codeToGlyph, postUnicode);
  const bool writeUCMap = toUnicode.type == OBJ_NULL && (fromEncoding || fromPost);
  if (toUnicode.type == OBJ_NULL && !writeUCMap && !doc->profile.anyConformance) {
    LogPrintf("CID conversion: %s left as it is (its text has no Unicode to keep)\n", NameText(baseFont));
    return;
  }

  PDFOBJ info;
  info.InitDict(3);
  PDFOBJ registry, ordering;
  registry.InitString("Morvel");
  ordering.InitString(NameText(baseFont));
  info.DictPut(Atom(N_Registry), registry);
  info.DictPut(Atom(N_Ordering), ordering);
  info.DictPut(Atom(N_Supplement), IntObject(0));
  PDFOBJ descendant;
  descendant.InitDict(7);
  descendant.DictPut(Atom(N_Type), NameObject(Atom(N_Font)));
  descendant.DictPut(Atom(N_Subtype), NameObject(Atom(N_CIDFontType2)));
  descendant.DictPut(Atom(N_FontDescriptor), descriptor);
  descendant.DictPut(Atom(N_BaseFont), baseFont);
  descendant.DictPut(Atom(N_CIDSystemInfo), info);
  descendant.DictPut(Atom(N_CIDToGIDMap), IntObject(0));
  PDFOBJ descendantRef;
  doc->NewIndirectObject(descendantRef, descendant);

  PDFOBJ type0;
  type0.InitDict(6);
  type0.DictPut(Atom(N_Type), NameObject(Atom(N_Font)));
  type0.DictPut(Atom(N_Subtype), NameObject(Atom(N_Type0)));
  type0.DictPut(Atom(N_BaseFont), baseFont);
  type0.DictPut(Atom(N_Encoding), IntObject(0));
  if (toUnicode.type != OBJ_NULL) type0.DictPut(Atom(N_ToUnicode), toUnicode);
  PDFOBJ descendants;
  descendants.InitArray(1);
  descendants.SetAt(0, descendantRef);
  type0.DictPut(Atom(N_DescendantFonts), descendants);

  auto data = std::make_unique<PDFOSTREAM>();
  std::unique_ptr<CMAP> built(BuildConversionCMap(record, codeToGlyph, data.get()));
  PDFOBJ map;
  map.InitDict(0);
  PDFOBJ mapRef;
  doc->NewIndirectObject(mapRef, map);
  FlateCompressStream(map, data.release(), 0);
  descendant.DictPut(Atom(N_CIDToGIDMap), mapRef);

  PDFOBJ encoding = WriteCidCMap(doc, "CID-", built.get(), type0);
  CMAP* cmap = built.release();
  state.encodingCMaps.Add(encoding, cmap);  // the cache owns it from here on
  type0.DictPut(Atom(N_Encoding), encoding);

  if (writeUCMap) {
    // The map is written for the converted codes: the record marks shown codes by ToUnicode key
    // only when the font had a ToUnicode map.
    FONTREC codes;
    codes.usedCodes.At(31);
    for (int i = 0; i < 32; ++i) codes.usedCodes.ptr[i] = cmap->usedCodes->ptr[i];
    int32_t values[256];
    if (fromPost)
      std::copy(postUnicode, postUnicode + 256, values);
    else
      EncodingToUnicode(font.DictGet(Atom(N_Encoding)), values);
    DecomposeLigatures(values);
    type0.DictPut(Atom(N_ToUnicode), WriteUCMapToUnicode(doc, &codes, font, values));
  }

  XREFENTRY* entry = reference.LoadReferenced();
  if (!entry) return;
  entry->value = type0;
  doc->sections.NoteValue(entry);
  ++g_valueEdits;
  state.usage.convertedFonts.insert(font.u.dict);
  MarkUsedCodes(doc, cmap, record, font, descriptor, descendant);
}

void ConvertFontsToCID(PDFDOC* doc) {
  FONTSTATE& state = FontState(doc);
  if (doc->options.subsetFonts) LoadShownTrueTypeFonts(doc);
  if (state.cidConversions.entries.empty()) return;
  const UNPROVABLEFONTS unprovable = FindUnprovableFonts(doc);
  for (size_t i = 0; i < state.cidConversions.entries.size(); ++i) {
    const CIDCONVERSION entry = state.cidConversions.entries[i];
    PDFOBJ font = Resolved(entry.font);
    if (font.type != OBJ_DICT) continue;
    LogPrintf("CID conversion: %s (%s)\n", NameText(font.DictGet(Atom(N_BaseFont))),
              NameText(font.DictGet(Atom(N_Subtype))));
    if (unprovable.all || unprovable.fonts.count(font.u.dict)) {
      LogPrintf("CID conversion: %s left as it is (content outside the page walk may use it)\n",
                NameText(font.DictGet(Atom(N_BaseFont))));
      continue;
    }
    ConvertToCID(doc, entry.codeToGlyph, font);
  }
}
