#include "fonts/font_widths.h"

#include <algorithm>
#include <vector>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_state.h"
#include "fonts/font_usage.h"
#include "fonts/text_showing.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr int kMaxKnownWidth = 32768;

bool Used(const FONTREC* record, int code) { return HasKeyBit(record->usedCids, code); }

// The record's width of the code. A record whose map was never filled (a failed load) knows no
// width: its identity map would give every code its own number as width.
int Width(const FONTREC* record, int code) {
  if (!record->widths.storage.ptr) return kNoGlyphWidth;
  return record->widths.Get(code);
}

bool Known(int width) { return width > 0 && width < kMaxKnownWidth; }

}  // namespace

namespace {

// Whether the program's widths are placeholders: every glyph it gives a code has one advance
// (converters write the em for each) while the dictionary gives the shown codes different
// widths. Such advances are no glyph's width, and writing them would move the text.
bool PlaceholderWidths(const FONTREC* used, const FONTREC* program, const SIMPLEWIDTHS& dictionary) {
  int programWidth = kNoGlyphWidth;
  int glyphs = 0;
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    const int width = Width(program, code);
    if (!Known(width)) continue;
    if (glyphs++ && width != programWidth) return false;
    programWidth = width;
  }
  if (glyphs < 2) return false;
  int shownWidth = kNoGlyphWidth;
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    if (!Used(used, code)) continue;
    const int width = dictionary.Width(code);
    if (shownWidth != kNoGlyphWidth && width != shownWidth) return true;
    shownWidth = width;
  }
  return false;
}

}  // namespace

void FixSimpleWidths(FONTREC* used, FONTREC* widths, const PDFOBJ& fontValue) {
  if (!used || !widths) return;
  PDFOBJ font = Resolved(fontValue);
  if (font.type != OBJ_DICT) return;
  const SIMPLEWIDTHS dictionary(font);
  if (PlaceholderWidths(used, widths, dictionary)) {
    LogPrintf("Widths of %s left as they are: the program gives every glyph one advance\n",
              NameText(font.DictGet(Atom(N_BaseFont))));
    return;
  }
  int first = kSimpleCodeCount, last = -1;
  for (int code = 0; code < kSimpleCodeCount; ++code)
    if (Used(used, code)) {
      first = std::min(first, code);
      last = std::max(last, code);
    }
  // The codes 0 to 255 the array gives (64-bit: /FirstChar and /LastChar may be anything).
  PDFOBJ array = dictionary.widths;
  int64_t fc = kSimpleCodeCount, lc = -1;
  if (dictionary.HasArray()) {
    fc = dictionary.firstChar;
    lc = std::min<int64_t>(dictionary.lastChar, kSimpleCodeCount - 1);
  }
  if (first <= last && (first < fc || last > lc)) {
    // The array grows to the used codes; codes it did not give keep the width they read as.
    const int64_t newFirst = fc <= lc ? std::min<int64_t>(first, fc) : first;
    const int64_t newLast = fc <= lc ? std::max<int64_t>(last, lc) : last;
    PDFOBJ grown;
    grown.InitArray(static_cast<int>(newLast - newFirst + 1));
    for (int64_t code = newFirst; code <= newLast; ++code) {
      const int c = static_cast<int>(code);
      grown.SetAt(code - newFirst, dictionary.Covers(c) ? array.GetAt(code - dictionary.firstChar)
                                                        : IntObject(dictionary.Width(c) == kNoGlyphWidth ? 0 : dictionary.Width(c)));
    }
    font.DictPut(Atom(N_Widths), grown);
    font.DictPut(Atom(N_FirstChar), IntObject(newFirst));
    font.DictPut(Atom(N_LastChar), IntObject(newLast));
    array = grown;
    fc = newFirst;
    lc = newLast;
  }
  // Only a width the program gives the code's glyph replaces an entry.
  for (int64_t code = std::max<int64_t>(fc, 0); code <= lc; ++code) {
    const int width = Width(widths, static_cast<int>(code));
    if (Known(width)) array.SetAt(code - fc, IntObject(width));
  }
}

void FixCIDWidths(FONTREC* used, FONTREC* widths, const PDFOBJ& fontValue) {
  if (!used || !widths) return;
  PDFOBJ font = Resolved(fontValue);
  if (font.type != OBJ_DICT) return;
  int first = 65536, last = 0;
  for (int cid = 0; cid < 65536; ++cid)
    if (Used(used, cid)) {
      // A record that takes the dictionary's widths has none of its own to write.
      if (Width(widths, cid) == kDictionaryWidth) return;
      first = std::min(first, cid);
      last = std::max(last, cid);
    }
  if (first > last) return;
  std::vector<PDFOBJ> groups;
  for (int cid = first; cid <= last; ++cid) {
    if (!Used(used, cid) || Width(widths, cid) <= 0) continue;
    int start = cid, end = cid, zeros = 0;
    for (int next = start + 1; next <= last; ++next) {
      int width = Width(widths, next);
      int value = Used(used, next) && width >= 0 ? width : 0;
      if (value) {
        end = next;
        zeros = 0;
      } else if (++zeros == 4 || (zeros == 3 && end == start)) {
        break;
      }
    }
    groups.push_back(IntObject(start));
    if (end == start) {
      groups.push_back(IntObject(start));
      groups.push_back(IntObject(Width(widths, start)));
    } else {
      PDFOBJ run;
      run.InitArray(end - start + 1);
      for (int c = start; c <= end; ++c) {
        int width = Width(widths, c);
        run.SetAt(c - start, IntObject(width < 0 || width >= kMaxKnownWidth ? 0 : width));
      }
      groups.push_back(run);
    }
    cid = end;
  }
  PDFOBJ w;
  w.InitArray(static_cast<int>(groups.size()));
  for (size_t i = 0; i < groups.size(); ++i) w.SetAt(static_cast<int64_t>(i), groups[i]);
  font.DictPut(Atom(N_W), w);
  font.DictPut(Atom(N_DW), IntObject(0));
}

namespace {

// FixCIDWidths for the CIDs the walk proves shown, or for every CID the program gives a width
// where it cannot prove them (a /W of the shown CIDs with /DW 0 would give the others no width).
void FixProvenCIDWidths(const UNPROVABLEFONTS& unprovable, FONTREC* used, FONTREC* widths, const PDFOBJ& fontValue) {
  PDFOBJ font = Resolved(fontValue);
  if (!used || !widths || font.type != OBJ_DICT) return;
  if (!unprovable.all && !unprovable.fonts.count(font.u.dict)) return FixCIDWidths(used, widths, font);
  FONTREC every;
  for (int cid = 0; cid <= kMaxCid; ++cid)
    if (Used(used, cid) || Known(Width(widths, cid))) SetKeyBit(every.usedCids, cid);
  FixCIDWidths(&every, widths, font);
}

}  // namespace

void FixEmbeddedSimpleWidths(PDFDOC* doc, const PDFOBJ& font) {
  FONTSTATE& state = FontState(doc);
  FixSimpleWidths(state.fonts.Find(Resolved(font)), state.currentFont, font);
}

void FixEmbeddedCIDWidths(PDFDOC* doc, const PDFOBJ& font) {
  FONTSTATE& state = FontState(doc);
  FixProvenCIDWidths(FindUnprovableFonts(doc), state.fonts.Find(Resolved(font)), state.currentFont, font);
}

void FixQueuedWidths(PDFDOC* doc) {
  FONTSTATE& state = FontState(doc);
  std::vector<PDFOBJ> queue;
  queue.swap(state.widthsToFix);
  if (queue.empty()) return;
  const UNPROVABLEFONTS unprovable = FindUnprovableFonts(doc);
  for (const PDFOBJ& entry : queue) {
    PDFOBJ font = Resolved(entry);
    if (PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_Type0)))
      font = Resolved(Resolved(font.DictGet(Atom(N_DescendantFonts))).GetAt(0));
    if (font.type != OBJ_DICT) continue;
    PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
    LogPrintf("Widths to fix: %s (%s)\n", NameText(font.DictGet(Atom(N_BaseFont))), NameText(subtype));
    FONTREC* record = state.fonts.Find(font);
    if (PDFOBJ::IsName(subtype, Atom(N_CIDFontType0)) || PDFOBJ::IsName(subtype, Atom(N_CIDFontType2)))
      FixProvenCIDWidths(unprovable, record, record, font);
    else
      FixSimpleWidths(record, record, font);
  }
}
