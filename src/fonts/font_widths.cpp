#include "fonts/font_widths.h"

#include <algorithm>
#include <vector>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "fonts/codemap.h"
#include "fonts/font_state.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr int kMaxKnownWidth = 32768;

bool Used(const FONTREC* record, int code) {
  uint32_t at = static_cast<uint32_t>(code >> 3) & 0x1FFF;
  return at < record->usedCids.maxidx && (record->usedCids.ptr[at] >> (code & 7) & 1);
}

// The record's width of the code. A record whose map was never filled (a failed load) knows no
// width: its identity map would give every code its own number as width.
int Width(const FONTREC* record, int code) {
  if (!record->widths.storage.ptr) return kNoGlyphWidth;
  return record->widths.Get(code);
}

bool Known(int width) { return width > 0 && width < kMaxKnownWidth; }

}  // namespace

void FixSimpleWidths(FONTREC* used, FONTREC* widths, const PDFOBJ& fontValue) {
  if (!used || !widths) return;
  PDFOBJ font = Resolved(fontValue);
  if (font.type != OBJ_DICT) return;
  int first = 256, last = 0;
  for (int code = 0; code < 256; ++code)
    if (Used(used, code)) {
      first = std::min(first, code);
      last = std::max(last, code);
    }
  PDFOBJ array = Resolved(font.DictGet(Atom(N_Widths)));
  int fc = 256, lc = 0, arrayFirst = 0;
  if (array.type == OBJ_ARRAY) {
    int n = array.Count();
    arrayFirst = font.DictGetInt(Atom(N_FirstChar), 0);
    fc = std::max(0, arrayFirst);
    lc = std::min(font.DictGetInt(Atom(N_LastChar), fc + n - 1), fc + n - 1);
  }
  int arrayLast = arrayFirst + (array.type == OBJ_ARRAY ? array.Count() : 0) - 1;
  if (first < fc || last > lc) {
    int newFirst = std::min(first, fc), newLast = std::max(last, lc);
    PDFOBJ grown;
    grown.InitArray(newLast - newFirst + 1);
    for (int code = fc; code <= lc; ++code)
      if (code >= arrayFirst && code <= arrayLast) grown.SetAt(code - newFirst, array.GetAt(code - arrayFirst));
    font.DictPut(Atom(N_Widths), grown);
    font.DictPut(Atom(N_FirstChar), IntObject(newFirst));
    font.DictPut(Atom(N_LastChar), IntObject(newLast));
    array = grown;
    arrayFirst = fc = newFirst;
    arrayLast = lc = newLast;
  }
  for (int code = fc; code <= lc; ++code) {
    if (code < arrayFirst || code > arrayLast) continue;
    int64_t entry = code - arrayFirst;
    int width = Width(widths, code);
    if (Known(width)) {
      array.SetAt(entry, IntObject(width));
    } else if (array.GetAt(entry).ResolvedType() == OBJ_NULL) {
      int fallback = Width(used, code);
      array.SetAt(entry, IntObject(Known(fallback) ? fallback : 0));
    }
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

void FixEmbeddedSimpleWidths(PDFDOC* doc, const PDFOBJ& font) {
  FONTSTATE& state = FontState(doc);
  FixSimpleWidths(state.fonts.Find(Resolved(font)), state.currentFont, font);
}

void FixEmbeddedCIDWidths(PDFDOC* doc, const PDFOBJ& font) {
  FONTSTATE& state = FontState(doc);
  FixCIDWidths(state.fonts.Find(Resolved(font)), state.currentFont, font);
}

void FixQueuedWidths(PDFDOC* doc) {
  FONTSTATE& state = FontState(doc);
  std::vector<PDFOBJ> queue;
  queue.swap(state.widthsToFix);
  for (const PDFOBJ& entry : queue) {
    PDFOBJ font = Resolved(entry);
    if (PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_Type0)))
      font = Resolved(Resolved(font.DictGet(Atom(N_DescendantFonts))).GetAt(0));
    if (font.type != OBJ_DICT) continue;
    PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
    LogPrintf("Widths to fix: %s (%s)\n", NameText(font.DictGet(Atom(N_BaseFont))), NameText(subtype));
    FONTREC* record = state.fonts.Find(font);
    if (PDFOBJ::IsName(subtype, Atom(N_CIDFontType0)) || PDFOBJ::IsName(subtype, Atom(N_CIDFontType2)))
      FixCIDWidths(record, record, font);
    else
      FixSimpleWidths(record, record, font);
  }
}
