// Text showing and glyph checks; see text_showing.h.
#include "fonts/text_showing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cid_iterator.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/content_checks.h"
#include "fonts/content_graphics.h"
#include "fonts/font_bytes.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/simple_encodings.h"
#include "fonts/structure_lookup.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr uint32_t kTraceWidths = 0x2;
constexpr uint32_t kTraceToUnicode = 0x200;

// A finding that carries the current font's object number and generation.
void ReportForFont(PDFDOC* doc, int kind, int code, const char* text = nullptr) {
  const PDFOBJ& font = doc->gstate.font;
  const int number = doc->reportPos.objectNumber;
  const int generation = doc->reportPos.generation;
  if (font.type == OBJ_REF) {
    doc->reportPos.objectNumber = font.u.ref.number;
    doc->reportPos.generation = font.u.ref.generation;
  }
  doc->Report(kind, code, text);
  doc->reportPos.objectNumber = number;
  doc->reportPos.generation = generation;
}

// Queues the font once in the list; 1 when it was new.
int QueueOnce(std::vector<PDFOBJ>& list, const PDFOBJ& font) {
  for (const PDFOBJ& entry : list)
    if (PDFOBJ::Equals(entry, font)) return 0;
  list.push_back(font);
  return 1;
}

bool Usable(int u) { return (u >= 32 || u == 9 || u == 10) && u != 0xFFFD && u != 0xFFFF; }

// Private-use units in a pooled Unicode text.
bool PooledHasPrivateUse(const CMAP& cmap, int32_t value) {
  uint8_t units[14];
  const int count = cmap.UnicodeBytes(value, units);
  for (int i = 0; i + 1 < count; i += 2) {
    const int unit = static_cast<int>(Big16(units + i));
    if ((unit >= 0xE000 && unit <= 0xF7FF) || (unit >= 0xDB80 && unit <= 0xDBFF)) return true;
  }
  return false;
}

// Finding 275 unless an enclosing marked-content sequence carries ActualText.
void CheckActualText(PDFDOC* doc) {
  for (int depth = doc->markedContentDepth - 1; depth >= 0; --depth)
    if (HasNonEmptyTextEntry(Atom(N_ActualText), doc->markedContent.ptr[depth].properties)) return;
  doc->Report(4, 275);
}

}  // namespace

SIMPLEWIDTHS::SIMPLEWIDTHS(const PDFOBJ& fontValue) {
  PDFOBJ font = Resolved(fontValue);
  widths = Resolved(font.DictGet(Atom(N_Widths)));
  if (widths.type != OBJ_ARRAY) return;
  firstChar = Resolved(font.DictGet(Atom(N_FirstChar))).GetIntOr(0);
  if (firstChar < 0) ThrowRangeCheck();
  const int64_t arrayLast = firstChar + widths.Count() - 1;
  lastChar = std::min<int64_t>(Resolved(font.DictGet(Atom(N_LastChar))).GetIntOr(INT32_MAX), arrayLast);
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type == OBJ_DICT) missingWidth = descriptor.DictGetInt(Atom(N_MissingWidth), 0);
}

PDFOBJ SIMPLEWIDTHS::Value(int code) const {
  return Covers(code) ? Resolved(widths.GetAt(code - firstChar)) : IntObject(missingWidth);
}

int SIMPLEWIDTHS::Width(int code) const {
  if (!HasArray()) return kNoGlyphWidth;
  if (!Covers(code)) return missingWidth;
  return widths.GetAt(code - firstChar).GetIntOr(0);
}

bool SIMPLEWIDTHS::FillTable(int32_t out[256]) const {
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    if (!Covers(code)) {
      out[code] = HasArray() ? missingWidth : kNoGlyphWidth;
      continue;
    }
    PDFOBJ entry = widths.GetAt(code - firstChar);
    if (entry.type == OBJ_REF) return false;
    out[code] = entry.GetIntOr(0);
  }
  return true;
}

TEXTFONT::TEXTFONT(PDFDOC* doc, const PDFOBJ& fontValue) : font(Resolved(fontValue)), simple(font) {
  FONTSTATE& state = FontState(doc);
  descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  PDFOBJ subtype = Resolved(font.DictGet(Atom(N_Subtype)));
  if (PDFOBJ::IsName(subtype, Atom(N_Type0))) {
    type0 = 1;
    encoding = LoadCMap(doc, &state.encodingCMaps, font.DictGet(Atom(N_Encoding)), 1);
    defaultWidth = 1000;
    PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
    if (descendants.type == OBJ_ARRAY) {
      PDFOBJ descendant = Resolved(descendants.GetAt(0));
      if (descendant.type == OBJ_DICT) {
        w = Resolved(descendant.DictGet(Atom(N_W)));
        PDFOBJ dw = descendant.DictGet(Atom(N_DW));
        if (dw.ResolvedType() != OBJ_NULL) {
          const int type = dw.ResolvedType();
          if (type != OBJ_INT && type != OBJ_REAL) ThrowTypeCheck();
          defaultWidth = static_cast<int>(dw.GetReal());
        }
        record = state.fonts.Find(descendant);
      }
    }
  } else {
    record = state.fonts.Find(font);
    defaultWidth = kNoGlyphWidth;
  }
  // Without /ToUnicode a simple font's characters are those its encoding names (Symbol and
  // ZapfDingbats have their own, a font program without /Encoding its own encoding), and a
  // CIDFont's those of its Adobe character collection, wherever a shown code may lack a value.
  PDFOBJ toUnicodeValue = font.DictGet(Atom(N_ToUnicode));
  if (Resolved(toUnicodeValue).type == OBJ_DICT) {
    toUnicode = LoadCMap(doc, &state.toUnicodeCMaps, toUnicodeValue, 0);
  } else if (!encoding) {
    toUnicode = LoadSimpleEncoding(doc, Resolved(font.DictGet(Atom(N_Encoding))));
    if (!toUnicode) toUnicode = LoadSymbolicEncoding(doc, Resolved(font.DictGet(Atom(N_BaseFont))));
    if (!toUnicode && !type0) toUnicode = LoadProgramEncoding(doc, font, record);
  } else if ((doc->profile.levelU || doc->profile.checkTags) && EncodingUsesDescendantCollection(font)) {
    toUnicode = LoadDescendantUnicodeCMap(doc, font);
    toUnicodeByCid = toUnicode != nullptr;
  }
}

int TEXTFONT::Width(int code) const {
  if (simple.HasArray()) {
    if (simpleTable && code >= 0 && code < kSimpleCodeCount) return simpleWidths[code];
    return simple.Width(code);
  }
  if (w.type != OBJ_ARRAY) return defaultWidth;
  if (rangesRead) return RangeWidth(code);
  const int count = w.Count();
  for (int k = 0; k + 1 < count;) {
    const int64_t first = w.GetAt(k).GetIntOr(0);
    PDFOBJ next = Resolved(w.GetAt(k + 1));
    if (next.type == OBJ_ARRAY) {
      const int64_t index = static_cast<int64_t>(code) - first;
      if (index >= 0 && index < next.Count()) return next.GetAt(index).GetIntOr(0);
      k += 2;
      continue;
    }
    if (k + 2 >= count) break;
    const int64_t last = next.GetIntOr(0);
    if (code >= first && code <= last) return w.GetAt(k + 2).GetIntOr(0);
    k += 3;
  }
  return defaultWidth;
}

int TEXTFONT::RangeWidth(int code) const {
  auto widthIn = [&](const CIDWIDTHRANGE& range) {
    return range.values < 0 ? range.width : rangeValues[static_cast<size_t>(range.values + (code - range.first))];
  };
  if (rangesOrdered) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), static_cast<int64_t>(code),
                                  [](int64_t cid, const CIDWIDTHRANGE& range) { return cid < range.first; });
    if (after == ranges.begin()) return defaultWidth;
    const CIDWIDTHRANGE& range = *(after - 1);
    return code <= range.last ? widthIn(range) : defaultWidth;
  }
  for (const CIDWIDTHRANGE& range : ranges)
    if (code >= range.first && code <= range.last) return widthIn(range);
  return defaultWidth;
}

namespace {

// The ranges of /W in the order Width walks them, ranges that hold no CID left out; false when a
// number is indirect (Width then walks the array itself).
bool ReadWidthRanges(const PDFOBJ& w, std::vector<CIDWIDTHRANGE>& ranges, std::vector<int32_t>& values) {
  ranges.clear();
  values.clear();
  const PDFARRAY* array = w.u.array;
  const int count = array->count;
  for (int k = 0; k + 1 < count;) {
    PDFOBJ firstValue = array->elements[k];
    const PDFOBJ& next = array->elements[k + 1];
    if (firstValue.type == OBJ_REF || next.type == OBJ_REF) return false;
    const int64_t first = firstValue.GetIntOr(0);
    if (next.type == OBJ_ARRAY) {
      const PDFARRAY* widths = next.u.array;
      const CIDWIDTHRANGE range{first, first + widths->count - 1, 0, static_cast<int32_t>(values.size())};
      for (int i = 0; i < widths->count; ++i) {
        PDFOBJ width = widths->elements[i];
        if (width.type == OBJ_REF) return false;
        values.push_back(width.GetIntOr(0));
      }
      if (widths->count > 0) ranges.push_back(range);
      k += 2;
      continue;
    }
    if (k + 2 >= count) break;
    PDFOBJ lastValue = next;
    PDFOBJ width = array->elements[k + 2];
    if (width.type == OBJ_REF) return false;
    const int64_t last = lastValue.GetIntOr(0);
    if (first <= last) ranges.push_back({first, last, width.GetIntOr(0), -1});
    k += 3;
  }
  return true;
}

}  // namespace

void TEXTFONT::RefreshTables(uint64_t serial) {
  if (tablesRead && tablesAt == serial) return;
  tablesRead = true;
  tablesAt = serial;
  notdefRead = false;
  simpleTable = simple.HasArray() && simple.FillTable(simpleWidths);
  rangesRead = !simple.HasArray() && w.type == OBJ_ARRAY && ReadWidthRanges(w, ranges, rangeValues);
  rangesOrdered = true;
  for (size_t i = 1; rangesRead && rangesOrdered && i < ranges.size(); ++i)
    rangesOrdered = ranges[i].first > ranges[i - 1].last;
}

const int32_t* TEXTFONT::NotdefTable() {
  if (!notdefRead) {
    EncodingNotdefTable(font.DictGet(Atom(N_Encoding)), notdef);
    notdefRead = true;
  }
  return notdef;
}

uint64_t FontFactsSerial(PDFDOC* doc) {
  const FONTSTATE& state = FontState(doc);
  // Each count only grows, so the sum stays only while every one of them does.
  return g_valueEdits + state.fonts.changes + state.encodingCMaps.changes + state.toUnicodeCMaps.changes;
}

namespace {

// The font prepared for a text operator under a profile: the one kept for the dictionary while
// nothing it was read from has changed, else a new one.
std::shared_ptr<TEXTFONT> PreparedFont(PDFDOC* doc, const PDFOBJ& font) {
  FONTSTATE& state = FontState(doc);
  auto found = state.preparedFonts.find(font.u.dict);
  if (found != state.preparedFonts.end() && found->second->preparedAt == FontFactsSerial(doc)) return found->second;
  auto prepared = std::make_shared<TEXTFONT>(doc, font);
  // What preparing added (CMaps loaded) is found again by the next preparation: the fields stand
  // for the state after it.
  prepared->preparedAt = FontFactsSerial(doc);
  if (found != state.preparedFonts.end()) {
    found->second = prepared;
  } else {
    if (state.preparedFonts.size() >= kMaxPreparedFonts) state.preparedFonts.clear();
    state.preparedFonts.emplace(font.u.dict, prepared);
  }
  return prepared;
}

// A font program in the font's descriptor (for a Type0 font, its descendant's), whether or not the
// resource checks have loaded it yet.
bool HasEmbeddedProgram(const PDFOBJ& font) {
  PDFOBJ holder = font;
  PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
  if (descendants.type == OBJ_ARRAY && descendants.Count() > 0) holder = Resolved(descendants.GetAt(0));
  if (holder.type != OBJ_DICT) return false;
  PDFOBJ descriptor = Resolved(holder.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type != OBJ_DICT) return false;
  for (PredefinedName key : {N_FontFile, N_FontFile2, N_FontFile3})
    if (Resolved(descriptor.DictGet(Atom(key))).IsStream()) return true;
  return false;
}

}  // namespace

void NoteFontToEmbed(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ value = Resolved(font);
  if (QueueOnce(FontState(doc).fontsToEmbed, value))
    LogPrintf("Font to embed: %s (%s)\n", NameText(value.DictGet(Atom(N_BaseFont))), NameText(value.DictGet(Atom(N_Subtype))));
}

void NoteSelectedFont(PDFDOC* doc, const PDFOBJ& font) {
  if (!doc->saving || !doc->profile.anyConformance) return;
  PDFOBJ value = Resolved(font);
  if (value.type != OBJ_DICT || PDFOBJ::IsName(value.DictGet(Atom(N_Subtype)), Atom(N_Type3))) return;
  if (!HasEmbeddedProgram(value)) NoteFontToEmbed(doc, value);
}

void NoteWidthsToFix(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ value = Resolved(font);
  if (QueueOnce(FontState(doc).widthsToFix, value))
    LogPrintf("Widths to fix: %s (%s)\n", NameText(value.DictGet(Atom(N_BaseFont))), NameText(value.DictGet(Atom(N_Subtype))));
}

void ShowText(PDFDOC* doc, const PDFOBJ& operand) {
  PDFOBJ font = Resolved(doc->gstate.font);
  CONTENTSTATE& content = ContentState(doc);
  if (!content.detachedFonts.empty() &&
      content.detachedFonts.back() == (font.type == OBJ_DICT ? font.u.dict : nullptr))
    content.detachedFontText = SaturatingAdd(content.detachedFontText, 1);
  if (font.type != OBJ_DICT) return;
  PDFOBJ value = Resolved(operand);
  if (value.type != OBJ_ARRAY && value.type != OBJ_STRING) return;
  // A plain save loads no font between the text operators of a page, so the prepared font stays
  // valid until the page ends; checks may load fonts and change them, and keep a font only while
  // nothing it was read from has changed.
  std::shared_ptr<TEXTFONT> prepared;
  FONTSTATE& state = FontState(doc);
  if (doc->profile.anyConformance) {
    prepared = PreparedFont(doc, font);
  } else if (state.shownFont && state.shownFont->font.u.dict == font.u.dict) {
    prepared = state.shownFont;
  } else {
    prepared = std::make_shared<TEXTFONT>(doc, font);
    state.shownFont = prepared;
  }
  TEXTFONT& textFont = *prepared;
  if (value.type == OBJ_STRING) {
    CheckShownGlyphs(doc, textFont, value);
    return;
  }
  for (int i = 0; i < value.Count(); ++i) {
    PDFOBJ element = Resolved(value.GetAt(i));
    if (element.type == OBJ_STRING)
      CheckShownGlyphs(doc, textFont, element);
    else if (element.type != OBJ_INT && element.type != OBJ_REAL)
      ThrowTypeCheck();
  }
}

void CheckShownGlyphs(PDFDOC* doc, TEXTFONT& textFont, const PDFOBJ& string) {
  const CONFORMANCEPROFILE& p = doc->profile;
  const int mode = doc->gstate.renderMode;
  const bool shown = mode != 3 || p.pdfX1a || p.pdfX3;  // 7 (clip) counts as shown
  // The glyphs paint in the fill colour, the stroke colour or both, as the render mode says.
  if (string.u.string->length > 0) {
    // Every glyph run is checked for its marked content (a run after EMC opens no new item).
    if (p.checkTags) CheckMarks(doc, "TEXT");
    if (!(mode & 1)) CheckColorUse(doc, doc->gstate.fill, 1);
    if ((mode + 1) & 2) CheckColorUse(doc, doc->gstate.stroke, 1);
  }
  FONTSTATE& state = FontState(doc);
  // The colour checks may have changed the font (a pattern's resources): the tables are read
  // again when they did.
  textFont.RefreshTables(FontFactsSerial(doc));
  // Negative for the codes the encoding maps to .notdef; read only where a check reads it.
  const int32_t* notdef = !textFont.encoding && p.pdfA23 ? textFont.NotdefTable() : nullptr;

  CIDITER iterator(reinterpret_cast<const uint8_t*>(string.u.string->bytes), string.u.string->length, textFont.encoding);
  for (int cid = 0; iterator.Next(&cid);) {
    const int code = iterator.lastCode;
    FONTREC* record = textFont.record;
    if (p.pdfA23 || p.pdfX4Family) {
      if (textFont.encoding) {
        if (cid > kMaxCid) doc->Report(4, 247);
        const int glyph = record && record->cidSet && record->cidSet->cidToGid.storage.ptr
                              ? record->cidSet->cidToGid.Get(cid)
                              : cid;
        if (glyph < 1) doc->Report(4, 329);
      } else if (notdef && code <= 255 && notdef[code] < 0) {
        doc->Report(4, 329);
      }
    }
    if (!record) {
      record = new FONTREC;
      record->widths.Reset(kNoGlyphWidth);
      record->placeholder = 1;
      PDFOBJ key = textFont.font;
      if (textFont.type0) {
        PDFOBJ descendants = Resolved(textFont.font.DictGet(Atom(N_DescendantFonts)));
        key = Resolved(descendants.GetAt(0));
      }
      if (state.fonts.Find(key)) {
        delete record;
        record = state.fonts.Find(key);
      } else {
        state.fonts.Append(key, record);
      }
      state.currentFont = record;
      textFont.record = record;
    }
    if (shown && p.anyConformance && !record->handled) {
      PDFOBJ subtype = Resolved(textFont.font.DictGet(Atom(N_Subtype)));
      if (!PDFOBJ::IsName(subtype, Atom(N_Type3)) && !HasEmbeddedProgram(textFont.font)) {
        ReportForFont(doc, 8, 35, FontNameText(textFont.font));
        NoteFontToEmbed(doc, textFont.font);
        record->handled = 1;
      }
    }
    // Codes and CIDs are marked in every render mode: clip-only text keeps its glyphs.
    if (!record->MarkCID(cid)) ReportForFont(doc, 1, 330);
    if (shown) {
      const int width = textFont.Width(cid);
      // A record never filled has no glyph for any CID (its empty map is not the identity here).
      if (!record->widths.storage.ptr) record->widths.Reset(kNoGlyphWidth);
      int glyphWidth = record->widths.Get(cid);
      if (glyphWidth != kNoGlyphWidth) {
        if (glyphWidth == kDictionaryWidth) glyphWidth = width;
        const int difference = std::abs(width - glyphWidth);
        if (modeword & kTraceWidths)
          LogPrintf("CHAR: %02X: %d %d%s\n", cid, width, glyphWidth, difference > 1 ? " !!! different width" : "");
        if (difference > 1 && p.pdfEX4AOrUA) {
          ReportForFont(doc, 1, 44);
          NoteWidthsToFix(doc, textFont.font);
        }
      } else if (!record->placeholder) {
        record->widths.Set(cid, width);
        if (modeword & kTraceWidths) LogPrintf("CHAR: %02X: %d !!! missing glyph\n", cid, width);
        if (p.anyConformance) {
          ReportForFont(doc, 8, 30);
          NoteFontToEmbed(doc, textFont.font);
        }
      } else {
        record->widths.Set(cid, width == kNoGlyphWidth ? kDictionaryWidth : width);
      }
    }
    if (textFont.toUnicode) {
      const int key = textFont.toUnicodeByCid ? cid : code;
      const CMAP& map = *textFont.toUnicode;
      const int u = map.codeMap.storage.ptr ? map.codeMap.Get(key) : key;
      SetKeyBit(record->usedCodes, key);
      if (Usable(u)) {
        if ((p.levelU || p.levelA23) && (u == 0xFFFE || u == 0xFEFF)) {
          if (modeword & kTraceToUnicode) LogPrintf("!!! ToUnicode: %02X -> %04X\n", code, u);
          ReportForFont(doc, 4, 276);
        }
        if (p.levelA23) {
          if (u >= kPooledUnicode) {
            if (PooledHasPrivateUse(map, u)) CheckActualText(doc);
          } else if (u >= 0xE000 && u <= 0xF7FF) {
            CheckActualText(doc);
          }
        }
      } else if (p.checkTags || p.levelU) {
        if (modeword & kTraceToUnicode) LogPrintf("!!! ToUnicode: %02X -> %04X\n", code, u);
        ReportForFont(doc, 4, 146);
      }
    } else if (p.checkTags || p.levelU) {
      if (modeword & kTraceToUnicode) LogPrintf("!!! no ToUnicode %02X\n", code);
      ReportForFont(doc, 4, 146);
    }
  }
}
