// TrueType program loading: a FontFile2 program into the FONTREC of its font (widths per code
// or per CID), the code-to-glyph array of a simple font and its CID-conversion decision, and a
// fresh /CIDSet of a CIDFontType2.
//
// A /CIDToGIDMap is read two bytes at a time up to kMaxCidToGidEntries entries (a Flate bomb
// ends there); an odd last byte ends it, glyphs at or above the glyph count are passed over.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/filter_decode.h"
#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/cid_conversion_list.h"
#include "fonts/cid_to_gid_map.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"
#include "fonts/truetype_reader.h"

namespace {

bool Tracing() { return (modeword & kTraceFontParsing) != 0; }

}  // namespace

// Works in one fixed order: the program bytes, then the tables, then the post indices, which need
// postOffset and glyphCount from ReadTables. After that a simple font is measured per code and a
// CIDFont per CID, and the two paths do not mix.
void TTSTREAM::Load(FILTER* source, FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, PDFNAME* compareKey,
                    uint8_t strict, const PDFOBJ& font) {
  Destroy();
  CopyFontProgram(this, source);
  ReadTables();
  ReadPost();
  record->widths.Reset(kNoGlyphWidth);
  if (Tracing()) LogPrintf("Number of Glyphs: %d\n", glyphCount);
  PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
  double advance = 0;

  // A font whose /Subtype is neither CIDFont name, or is absent, takes the simple path of 256
  // codes.
  if (!PDFOBJ::IsName(subtype, Atom(N_CIDFontType2)) && !PDFOBJ::IsName(subtype, Atom(N_CIDFontType0))) {
    int32_t codeToGlyph[256];
    int result = LoadSimpleEncoding(codeToGlyph, font, strict);
    // With subsetFonts on, each simple font is appended, even with a result of 0; otherwise a
    // nonzero result counts only under the two profiles.
    if ((result && (doc->profile.pdfEX4OrA1 || doc->profile.pdfA)) || doc->options.subsetFonts) {
      FontState(doc).cidConversions.Append(font, codeToGlyph);
    }
    for (int code = 0; code < 256; ++code) {
      int glyph = codeToGlyph[code];
      // GlyphByName gives -1 for a name without a glyph, so no width is set for that code.
      if (glyph < 0) continue;
      int width = GlyphWidth(glyph, &advance);
      if (Tracing()) LogPrintf("%02X => %04X %d => %d (%g)\n", code, glyph, glyph, width, advance);
      record->widths.Set(code, width);
    }
    return;
  }

  cmapRecordCount = 1;
  PDFOBJ map = font.DictGet(Atom(N_CIDToGIDMap));
  // Runs before the map is read because the callback below fills cidToGid and cidCount only when a
  // cidSet already exists.
  if (compareKey && compareKey == Atom(N_CIDSet)) record->ReadCIDSet(glyphCount, font);
  if (map.IsStream()) {
    if (!record->cidSet && (doc->profile.pdfX4Family || doc->profile.pdfA23)) {
      record->ReadCIDSet(glyphCount, font);
      // The result of At is unused; the call is made so that the buffer reaches its last byte
      // before memset writes kCidSetBytes bytes through ptr. The fill sets the bit of each CID.
      record->cidSet->existingSet.At(kCidSetBytes - 1);
      std::memset(record->cidSet->existingSet.ptr, 0xFF, kCidSetBytes);
    }
    if (Tracing()) LogPrintf("TTFPARSE: CIDFontType2, with CIDToGIDMap\n");
    ReadCidToGidMap(map, [&](int cid, int glyph) {
      if (glyph >= glyphCount) return;
      int width = GlyphWidth(glyph, &advance);
      if (Tracing()) LogPrintf("%04X %d => %04X %d => %d (%g)\n", cid, cid, glyph, glyph, width, advance);
      record->widths.Set(cid, width);
      if (CIDSETREC* set = record->cidSet) {
        set->cidToGid.Set(cid, glyph);
        // Ends as the highest accepted CID plus one: CIDs 3 and 7 give 8. A CID whose glyph was
        // passed over does not raise it.
        if (set->cidCount < cid + 1) set->cidCount = cid + 1;
      }
    });
  } else {
    if (Tracing()) LogPrintf("TTFPARSE: CIDFontType2, no CIDToGIDMap\n");
    // Without a map stream the CID is the glyph index itself, so no table is kept and the widths
    // are stored by glyph number.
    if (record->cidSet) record->cidSet->cidToGid.Free();
    for (int glyph = 0; glyph < glyphCount; ++glyph) {
      int width = GlyphWidth(glyph, &advance);
      if (Tracing()) LogPrintf("%04X %d => %d (%g)\n", glyph, glyph, width, advance);
      record->widths.Set(glyph, width);
    }
  }
  if (buildKey && buildKey == Atom(N_CIDSet)) WriteCIDSet(doc, font);
}

// A symbolic font takes its glyphs from the cmap alone; a nonsymbolic one starts from the cmap for
// its base encoding and then applies /Differences. Entries start at glyph 0 and may become -1.
int TTSTREAM::LoadSimpleEncoding(int32_t* array, const PDFOBJ& font, int strict) {
  for (int code = 0; code < 256; ++code) array[code] = 0;
  int result = 0;
  int flags = font.DictGet(Atom(N_FontDescriptor)).DictGetInt(Atom(N_Flags), 0);

  // Missing /Flags read as 0, so such a font counts as symbolic.
  if (!(flags & kNonsymbolicFlag)) {
    int count = ReadCmapArray(array, -1, 256);
    cmapRecordCount = count;
    // Strict drops the 0x100 mark of a (3,0) record and judges by the number of records alone. A
    // count of 0x102 gives 2 and so result 1 when strict, but 0 with cmapRecordCount 1 otherwise.
    if (strict) {
      cmapRecordCount = count & 0xFF;
      count = cmapRecordCount;
    } else if (count & 0x100) {
      cmapRecordCount = 1;
      return 0;
    }
    if (count == 1) return 0;
    if (Tracing()) {
      LogPrintf("SYMBOLIC ncmaps: %d\n", count);
      LogPrintf("TTLOAD: needs CID conversion\n");
    }
    return 1;
  }

  PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
  encoding.Deref();
  if (Tracing()) LogPrintf("TrueType Encoding: %s\n", encoding.DebugText());
  PDFOBJ base = encoding;
  PDFOBJ differences;
  const bool isDictionary = encoding.type == OBJ_DICT;
  if (isDictionary) {
    base = encoding.DictGet(Atom(N_BaseEncoding));
    base.Deref();
    differences = encoding.DictGet(Atom(N_Differences));
    differences.Deref();
    if (strict) {
      bool simpleBase = PDFOBJ::IsName(base, Atom(N_MacRomanEncoding)) || PDFOBJ::IsName(base, Atom(N_WinAnsiEncoding));
      // A dictionary that adds nothing to a simple base is replaced by the base name and needs no
      // conversion; any other dictionary does when strict.
      if (simpleBase && differences.type != OBJ_ARRAY) {
        PDFOBJ target = font;
        target.DictPut(Atom(N_Encoding), base);
      } else {
        result = 1;
      }
    }
  }
  int platform = 3;
  if (PDFOBJ::IsName(base, Atom(N_MacRomanEncoding))) {
    platform = 1;
  } else if (!PDFOBJ::IsName(base, Atom(N_WinAnsiEncoding)) && strict) {
    result = 1;
  }
  int count = ReadCmapArray(array, platform, 256);
  cmapRecordCount = count;
  // Without a cmap the codes go by StandardEncoding names, whatever the base encoding is. Unused
  // codes are told by the shared kGlyphNameNotdef pointer, not by comparing text.
  if (count == 0) {
    for (int code = 0; code < 256; ++code) {
      const char* name = SimpleEncodingGlyph(kStandardEncodingId, code);
      if (name != kGlyphNameNotdef) array[code] = GlyphByName(name, &result);
    }
  }
  if (isDictionary && differences.type == OBJ_ARRAY) {
    if (PDFOBJ::IsName(font.DictGet(Atom(N_BaseFont)), Atom(N_Symbol))) {
      if (Tracing()) LogPrintf("Type 1 Symbol font\n");
      // Must be set before the loop, since GlyphByName reads this bit through the flags argument
      // to choose symbol mode.
      result |= 2;
    }
    // A number sets the code and each name takes the next one: [65 /A /B 200 /x] fills 65, 66 and
    // 200. Names outside 0..255 are skipped but still counted, so [-1 /a /b] puts b at 0.
    int64_t code = 0;
    const int elements = differences.Count();
    for (int i = 0; i < elements; ++i) {
      PDFOBJ element = differences.GetAt(i);
      element.Deref();
      if (element.type == OBJ_INT || element.type == OBJ_INT2) {
        code = element.u.integer;
      } else if (element.type == OBJ_NAME) {
        if (code >= 0 && code <= 255 && element.u.atom) array[code] = GlyphByName(element.u.atom->text, &result);
        // A number at the top of the range stays there, as adding one would overflow.
        if (code < INT64_MAX) ++code;
      }
    }
    if (result && Tracing()) LogPrintf("TTLOAD: needs CID conversion\n");
  }
  return result;
}

void TTSTREAM::WriteCIDSet(PDFDOC* doc, const PDFOBJ& font) {
  if (Tracing() && !font.DictGet(Atom(N_CIDToGIDMap)).IsStream()) LogPrintf("TTFPARSE: CIDFontType2, no CIDToGIDMap\n");
  WriteCidSetFromMap(doc, font, glyphCount);
}
