// The document's TrueType subsetting pass; see truetype_subset_pass.h.
#include "fonts/truetype_subset_pass.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "engine/xref.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/font_usage.h"
#include "fonts/truetype_reader.h"
#include "fonts/truetype_subset.h"
#include "engine/pdfobj_helpers.h"

namespace {

// One distinct FontFile2 of the document.
struct SUBSETENTRY {
  // Kept unresolved because RewriteProgram needs the reference to find the object whose value it
  // replaces.
  PDFOBJ program;  // as the descriptor holds it (a reference)
  PDFOBJ font;     // the first font met with it, for the log
  // A bit set indexed by glyph number, merged over every CIDFontType2 font that shares this
  // program.
  std::vector<uint8_t> glyphs;
  // Sticky: one font that needs the whole program sets it for all fonts sharing the program, and
  // no later font clears it.
  bool keep = false;  // left as it is
};

// The glyphs of the record's used CIDs, through the font's CIDToGIDMap; false when the map is
// neither a stream nor /Identity (nothing can be said about the glyphs).
bool MarkUsedGlyphs(const PDFOBJ& font, const FONTREC& record, std::vector<uint8_t>* glyphs) {
  PDFOBJ map = Resolved(font.DictGet(Atom(N_CIDToGIDMap)));
  std::vector<uint8_t> table;
  // A missing map falls through to the identity case, the same as the name /Identity: the CID is
  // then the glyph index.
  const bool mapped = map.IsStream();
  if (mapped)
    table = DecodedStreamBytes(map, 2 * static_cast<int64_t>(kMaxCidToGidEntries));
  else if (map.type != OBJ_NULL && !PDFOBJ::IsName(map, Atom(N_Identity)))
    return false;
  // The loop is bounded by the bytes the record really holds and by kCidSetBytes, so ptr is not
  // read past maxidx.
  const uint32_t bytes = record.usedCids.maxidx < kCidSetBytes ? record.usedCids.maxidx : kCidSetBytes;
  for (uint32_t byte = 0; byte < bytes; ++byte) {
    const uint8_t bits = record.usedCids.ptr[byte];
    for (int bit = 0; bits && bit < 8; ++bit) {
      if (!(bits >> bit & 1)) continue;
      // Bits count from the low end: bit 1 of byte 4 is CID 33, whose glyph index stands
      // big-endian in bytes 66 and 67 of the map. A CID beyond a short map marks nothing.
      const size_t cid = byte * 8 + static_cast<size_t>(bit);
      if (!mapped) {
        SetKeyBit(*glyphs, static_cast<int>(cid));
      } else if (2 * cid + 1 < table.size()) {
        SetKeyBit(*glyphs, static_cast<int>(Big16(&table[2 * cid])));
      }
    }
  }
  return true;
}

// Rebuilds the program in its own object: a new stream dictionary with only /Length1.
// A program that cannot be read is left as it is, as a save without SubsetFonts leaves it.
void RewriteProgram(PDFDOC* doc, SUBSETENTRY& entry) {
  const char* name = NameText(entry.font.DictGet(Atom(N_BaseFont)));
  // Declared outside the try block because the log line at the end still reports the source size.
  std::vector<uint8_t> source;
  std::vector<uint8_t> subset;
  try {
    bool cut = false;
    source = DecodedStreamBytes(entry.program, kMaxDecodedFontBytes, &cut);
    // A program cut at the limit would be subset from partial tables, so it is not passed on.
    if (cut) {
      LogPrintf("Subset: %s left as it is (program larger than %lld bytes)\n", name,
                static_cast<long long>(kMaxDecodedFontBytes));
      return;
    }
    if (!SubsetTrueTypeProgram(source.data(), static_cast<int64_t>(source.size()), entry.glyphs, &subset)) {
      LogPrintf("Subset: %s left as it is (licence, no glyf, head or maxp, a damaged loca, or a subset larger than its source)\n", name);
      return;
    }
  } catch (ZARVOL_RETURN_CODE code) {
    LogPrintf("Subset: %s left as it is (program damaged: %s)\n", name, ReturnCodeName(code));
    return;
  }
  // When the descriptor holds the stream without a reference, the document is searched for one.
  // Without a cross-reference entry nothing has been changed yet, so returning keeps the old
  // program.
  PDFOBJ reference = entry.program.type == OBJ_REF ? entry.program : doc->FindReference(Resolved(entry.program));
  XREFENTRY* target = reference.type == OBJ_REF ? reference.LoadReferenced() : nullptr;
  if (!target) return;
  PDFOBJ dict;
  // Starting from an empty dictionary drops the old stream's entries, such as a filter that no
  // longer describes the new data.
  dict.InitDict(1);
  PDFOBJ length;
  // Length1 is the size of the program before compression, so it is taken from subset and not from
  // the compressed stream.
  length.SetInt(static_cast<int64_t>(subset.size()));
  dict.DictPut(Atom(N_Length1), length);
  auto data = std::make_unique<PDFOSTREAM>();
  if (!subset.empty()) data->Write(subset.data(), static_cast<int64_t>(subset.size()));
  // The value is replaced inside the existing entry, so every descriptor that refers to this
  // object gets the subset without being edited.
  target->value = dict;
  doc->sections.NoteValue(target);
  ++g_valueEdits;
  // release() gives up ownership of the stream data here; data must not be used after this call.
  FlateCompressStream(dict, data.release(), 0);
  LogPrintf("Subset: %s, %lld bytes to %lld\n", name, static_cast<long long>(source.size()),
            static_cast<long long>(subset.size()));
}

}  // namespace

// Works in two passes over the programs: the glyphs of all fonts are collected first, and only
// then is a program rewritten. Rewriting during the first loop would lose glyphs that a later font
// with the same program needs.
void SubsetTrueTypeFonts(PDFDOC* doc) {
  FONTSTATE& state = FontState(doc);
  const UNPROVABLEFONTS unprovable = FindUnprovableFonts(doc);
  if (unprovable.all) return;
  std::vector<SUBSETENTRY> entries;
  std::unordered_map<const PDFDICT*, size_t> byProgram;
  FONTLIST& fonts = state.fonts;
  for (int i = 0; i < fonts.count; ++i) {
    PDFOBJ font = Resolved(fonts.entries.ptr[i].key);
    const FONTREC* record = fonts.entries.ptr[i].pointer;
    if (!record || font.type != OBJ_DICT) continue;
    PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
    PDFOBJ programValue = descriptor.DictGet(Atom(N_FontFile2));
    PDFOBJ program = Resolved(programValue);
    if (descriptor.type != OBJ_DICT || !program.IsStream()) continue;
    // The key is the resolved stream dictionary, so two descriptors pointing at one stream share
    // one entry and one glyph set.
    auto found = byProgram.find(program.u.dict);
    if (found == byProgram.end()) {
      found = byProgram.emplace(program.u.dict, entries.size()).first;
      entries.emplace_back();
      entries.back().program = programValue;
      entries.back().font = font;
      entries.back().keep = unprovable.programs.count(program.u.dict) != 0;
    }
    // The reference is taken after emplace_back, which may move the elements of entries.
    SUBSETENTRY& entry = entries[found->second];
    PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
    if (PDFOBJ::IsName(subtype, Atom(N_CIDFontType2))) {
      // The glyph set is complete only if every such font could be mapped; a single failure keeps
      // the whole program.
      if (unprovable.fonts.count(font.u.dict) || !MarkUsedGlyphs(font, *record, &entry.glyphs)) entry.keep = true;
    } else if (!state.usage.convertedFonts.count(font.u.dict)) {
      // A simple font reaches its glyphs through the program's cmap, which a subset drops.
      entry.keep = true;
    }
  }
  for (SUBSETENTRY& entry : entries) {
    // An empty set means no glyph was marked through any CID font, so there is no usage to subset
    // by.
    if (entry.keep || entry.glyphs.empty()) {
      LogPrintf("Subset: %s left as it is\n", NameText(entry.font.DictGet(Atom(N_BaseFont))));
      continue;
    }
    RewriteProgram(doc, entry);
  }
  if (!doc->profile.pdfA1 && !doc->profile.pdfE1) return;
  // Runs after the rewriting, so the CID sets are made from the programs as they now stand.
  for (int i = 0; i < fonts.count; ++i) {
    PDFOBJ font = Resolved(fonts.entries.ptr[i].key);
    PDFOBJ descendants = Resolved(font.DictGet(Atom(N_DescendantFonts)));
    // A composite font is followed to its first descendant; any other font is tested itself, so
    // CID fonts listed directly are handled too.
    PDFOBJ cidFont = descendants.type == OBJ_ARRAY ? Resolved(descendants.GetAt(0)) : font;
    if (cidFont.type != OBJ_DICT || !PDFOBJ::IsName(cidFont.DictGet(Atom(N_Subtype)), Atom(N_CIDFontType2))) continue;
    PDFOBJ descriptor = Resolved(cidFont.DictGet(Atom(N_FontDescriptor)));
    if (!HasSubsetTag(cidFont) || descriptor.type != OBJ_DICT || !Resolved(descriptor.DictGet(Atom(N_FontFile2))).IsStream())
      continue;
    LoadFontProgram(doc, descriptor, cidFont, Atom(N_CIDSet), nullptr);
  }
}
