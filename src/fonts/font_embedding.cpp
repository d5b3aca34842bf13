// Embedding of the host's font files; see font_embedding.h.
#include "fonts/font_embedding.h"

#include <cstring>
#include <vector>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/content_interpreter.h"
#include "fonts/font_bytes.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/fonts_limits.h"
#include "fonts/font_widths.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"
#include "fonts/truetype_reader.h"
#include "fonts/type1_reader.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr uint32_t kTraceFonts = 0x80;
// Compared with the low four bits as one value, while kBitmapEmbeddingOnly is tested as a single
// bit.
constexpr int kRestrictedLicence = 2;       // fsType & 0xF: no embedding
constexpr int kBitmapEmbeddingOnly = 0x200;  // fsType: outlines may not be embedded
constexpr int64_t kMaxCollectionDirectory = 4096;
// The size of the tables indexed by Unicode value, CID or character code in BuildCIDToGIDMap;
// valid indexes are 0 to 65535.
constexpr int kUnicodeCount = 65536;

bool IsCIDFont(const PDFOBJ& font) {
  PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
  return PDFOBJ::IsName(subtype, Atom(N_CIDFontType0)) || PDFOBJ::IsName(subtype, Atom(N_CIDFontType2));
}

// A finding that carries the font's object number and generation.
void ReportForFont(PDFDOC* doc, int kind, int code, const char* text, const PDFOBJ& font) {
  // Borrows the report position of the document for one finding and puts it back, so that later
  // findings still name the object being checked. A font that is not an indirect object is
  // reported as object 0.
  PDFOBJ reference = doc->FindReference(font);
  const int number = doc->reportPos.objectNumber;
  const int generation = doc->reportPos.generation;
  doc->reportPos.objectNumber = reference.type == OBJ_REF ? reference.u.ref.number : 0;
  doc->reportPos.generation = reference.type == OBJ_REF ? reference.u.ref.generation : 0;
  doc->Report(kind, code, text);
  doc->reportPos.objectNumber = number;
  doc->reportPos.generation = generation;
}

// The FontDescriptor of the font, made when it has none.
PDFOBJ DescriptorOf(PDFDOC* doc, const PDFOBJ& font, int* flags) {
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  *flags = descriptor.type == OBJ_DICT ? descriptor.DictGetInt(Atom(N_Flags), 0) : 0;
  // For a descriptor made here *flags stays 0, although the new dictionary itself says
  // nonsymbolic.
  if (descriptor.type != OBJ_DICT) descriptor = Resolved(NewFontDescriptor(doc, font));
  return descriptor;
}

// Also the test for a failed load: the loaders remove the key of a program they reject, so callers
// ask again after loading.
bool HasProgram(const PDFOBJ& descriptor, PredefinedName key) {
  return Resolved(descriptor.DictGet(Atom(key))).IsStream();
}

// A PFB segment length: four bytes, little-endian (0 at the end of the file).
uint32_t LittleEndian32(FILTER* file) {
  // The bytes 00 10 00 00 give 0x1000 = 4096. An end inside the four bytes gives 0, which the
  // caller takes as an empty segment.
  uint8_t bytes[4];
  for (uint8_t& byte : bytes) {
    const int value = file->GetByte();
    if (value < 0) return 0;
    byte = static_cast<uint8_t>(value);
  }
  return Little32(bytes);
}

// One PFB segment body into the data: at most the header's count, and no more than the file holds.
int64_t ReadPfbSegment(FILTER* file, uint32_t declared, PDFOSTREAM* into) {
  const int64_t remaining = file->Length() - file->Tell();
  // A segment that claims 5000 bytes with 3000 left is cut to 3000. The count returned becomes
  // Length1 or Length2, so it has to be what was copied and not what the header claimed.
  const int64_t wanted = static_cast<int64_t>(declared) < remaining ? declared : (remaining > 0 ? remaining : 0);
  if (wanted < static_cast<int64_t>(declared))
    LogPrintf("PFB: segment of %u bytes cut to %lld\n", declared, static_cast<long long>(wanted));
  return into->CopyFrom(file, wanted);
}

// Makes the face's offset table and table records the start of the collection's data, which
// then reads as one font (the records' offsets count from the start of the collection).
void SelectCollectionFace(PDFOSTREAM* data, int face) {
  // Edits the stream's own buffer in place; its size stays the same, and only the directory at the
  // start is replaced.
  uint8_t* bytes = const_cast<uint8_t*>(data->Data());
  const int64_t size = data->Size();
  // Reads outside the data give 0, so a short header yields no faces rather than a bad read.
  auto u32 = [&](int64_t at) -> uint32_t { return at < 0 || at + 4 > size ? 0 : Big32(bytes + at); };
  const uint32_t faces = u32(8);
  if (face < 0 || static_cast<uint32_t>(face) >= faces) face = 0;
  // The offsets of the faces follow a 12-byte header, four bytes each: for face 2 the offset is
  // read at 12 + 8 = 20. A face number out of range has become 0 above.
  const int64_t offset = u32(12 + 4 * static_cast<int64_t>(face));
  if (offset + 6 > size) return;
  // An offset table takes 12 bytes and each table record 16, with the table count at byte 4: nine
  // tables make 12 + 144 = 156 bytes.
  const int64_t directoryLength = 12 + 16 * static_cast<int64_t>(Big16(bytes + offset + 4));
  // memmove and not memcpy, since the directory of an early face can overlap its new place. When
  // the test fails, the data keeps its collection header.
  if (offset >= 20 && directoryLength < kMaxCollectionDirectory && offset + directoryLength <= size)
    std::memmove(bytes, bytes + offset, static_cast<size_t>(directoryLength));
}

// The codes or CIDs the walk saw the font show.
const FONTREC* ShownBy(PDFDOC* doc, const PDFOBJ& font) { return FontState(doc).fonts.Find(Resolved(font)); }

// A substitute serves only when every CID the font shows reaches a glyph through the new map;
// else finding 34 and the font stays without a program.
bool ShownCidsHaveGlyphs(PDFDOC* doc, const PDFOSTREAM& map, const PDFOBJ& font) {
  const FONTREC* shown = ShownBy(doc, font);
  // A font without a record has shown nothing as far as the walk knows, so there is nothing to
  // refuse.
  if (!shown) return true;
  const uint8_t* entries = map.Data();
  const int64_t size = map.Size();
  // Starts at 1 because CID 0 is the missing glyph, and the map holds 0 for it.
  for (int cid = 1; cid <= kMaxCid; ++cid) {
    if (!HasKeyBit(shown->usedCids, cid)) continue;
    // BuildCIDToGIDMap leaves off zeros at the end, so a CID past the end of the map has no glyph.
    // CID 5 needs bytes 10 and 11, that is a map of at least 12 bytes.
    if (2 * int64_t{cid} + 2 <= size && Big16(entries + 2 * cid) != 0) continue;
    LogPrintf("Substitute for %s has no glyph for CID %d: not embedded\n", FontNameText(font), cid);
    ReportForFont(doc, 1, 34, FontNameText(font), font);
    return false;
  }
  return true;
}

// The shown codes of a simple font that must reach a glyph: every one of a symbolic font, and of a
// nonsymbolic font those its encoding names a glyph for (viewers draw nothing for the others).
std::vector<int> CodesNeedingGlyphs(PDFDOC* doc, const PDFOBJ& font) {
  std::vector<int> codes;
  const FONTREC* shown = ShownBy(doc, font);
  if (!shown) return codes;
  // The flags are read from the descriptor as it is now, which is why EmbedTrueType writes them
  // before it asks for the codes.
  const bool nonsymbolic = (Resolved(font.DictGet(Atom(N_FontDescriptor))).DictGetInt(Atom(N_Flags), 0) & kNonsymbolicFlag) != 0;
  PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
  const char* const* base = BaseEncodingTable(encoding);
  // Filled in two steps: first from the base table, or the standard encoding without one, then
  // with the Differences on top, so a later entry for a code replaces the earlier name.
  const char* names[kSimpleCodeCount];
  for (int code = 0; code < kSimpleCodeCount; ++code)
    names[code] = base ? base[code] : SimpleEncodingGlyph(kStandardEncodingId, code);
  ForEachEncodingDifference(encoding, [&](int code, const char* glyph) { names[code] = glyph; });
  for (int code = 0; code < kSimpleCodeCount; ++code) {
    // For a simple font usedCids holds character codes, so 0 to 255 is the whole range looked at.
    if (!HasKeyBit(shown->usedCids, code)) continue;
    // Tested by the kGlyphNameNotdef pointer and then by text, because a Differences array can
    // spell out .notdef itself. A symbolic font skips the test and keeps every shown code.
    if (nonsymbolic && (names[code] == kGlyphNameNotdef || std::strcmp(names[code], ".notdef") == 0)) continue;
    codes.push_back(code);
  }
  return codes;
}

// Finding 34 for a substitute without a glyph for a code the font shows.
bool RefuseForMissingGlyph(PDFDOC* doc, const PDFOBJ& font, int code) {
  LogPrintf("Substitute for %s has no glyph for code %d: not embedded\n", FontNameText(font), code);
  ReportForFont(doc, 1, 34, FontNameText(font), font);
  return false;
}

// The same for a simple font and a TrueType program, read as the loader will read it (the
// descriptor's flags already set).
bool ShownCodesHaveGlyphs(PDFDOC* doc, const PDFOSTREAM& program, const PDFOBJ& font) {
  const std::vector<int> codes = CodesNeedingGlyphs(doc, font);
  if (codes.empty()) return true;
  int32_t glyphs[kSimpleCodeCount];
  try {
    TTSTREAM reader;
    // The reader works on its own copy, so the caller can still embed the untouched program.
    reader.Write(program.Data(), program.Size());
    reader.ReadTables();
    reader.ReadPost();
    reader.LoadSimpleEncoding(glyphs, font, 0);
  } catch (ZARVOL_RETURN_CODE) {
    return true;  // the load reports a program it cannot read
  }
  // Both -1 and 0 count as no glyph. The first such code is enough to refuse the substitute, so
  // one finding is made for the font and not one for each code.
  for (int code : codes)
    if (glyphs[code] <= 0) return RefuseForMissingGlyph(doc, font, code);
  return true;
}

// And for a Type 1 program: its CharStrings hold the glyph each shown code names.
bool ShownCodesHaveType1Glyphs(PDFDOC* doc, const PDFOBJ& program, const PDFOBJ& font) {
  const std::vector<int> codes = CodesNeedingGlyphs(doc, font);
  if (codes.empty()) return true;
  // A scratch record: the parser fills in widths here, and the font's real record in FONTSTATE is
  // not changed by a program that may still be refused.
  FONTREC widths;
  try {
    FILTEROWNER input;
    input.filter = OpenStream(1, program);
    T1PARSER parser;
    parser.Load(input.filter, &widths, nullptr, font, &FontState(doc).type1Reads);
    CloseAndDeleteFilter(&input.filter);
  } catch (ZARVOL_RETURN_CODE) {
    return true;
  }
  // The parser leaves kNoGlyphWidth at a code whose glyph the program lacks, so the widths double
  // as a list of the glyphs present.
  for (int code : codes)
    if (widths.widths.Get(code) == kNoGlyphWidth) return RefuseForMissingGlyph(doc, font, code);
  return true;
}

}  // namespace

// The box and the angle are zeros, and ascent, descent and cap height are fixed numbers, not
// measurements of the font. The descriptor becomes an indirect object, as PDF requires, and is
// already linked into the font on return. A caller that gives up on the font has to remove the key
// again, as EmbedTrueType does.
PDFOBJ NewFontDescriptor(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ descriptor;
  descriptor.InitDict(8);
  descriptor.DictPut(Atom(N_Type), NameObject(Atom(N_FontDescriptor)));
  descriptor.DictPut(Atom(N_FontName), Resolved(font.DictGet(Atom(N_BaseFont))));
  descriptor.DictPut(Atom(N_Flags), IntObject(kNonsymbolicFlag));
  PDFOBJ box;
  box.InitArray(4);
  for (int i = 0; i < 4; ++i) box.SetAt(i, IntObject(0));
  descriptor.DictPut(Atom(N_FontBBox), box);
  descriptor.DictPut(Atom(N_ItalicAngle), IntObject(0));
  descriptor.DictPut(Atom(N_Ascent), IntObject(905));
  descriptor.DictPut(Atom(N_Descent), IntObject(-210));
  descriptor.DictPut(Atom(N_CapHeight), IntObject(728));
  PDFOBJ reference;
  doc->NewIndirectObject(reference, descriptor);
  PDFOBJ(font).DictPut(Atom(N_FontDescriptor), reference);
  return reference;
}

// The caller gets a stream of its own either way: a copy of the kept bytes on a hit, or the fresh
// result while the entry keeps a copy. Entries hold the full source and compare every byte, so two
// different inputs can't be taken for each other.
PDFOSTREAM* DEFLATEDDATA::Deflate(const uint8_t* bytes, int64_t n) {
  auto copyOf = [](const std::vector<uint8_t>& deflated) {
    auto* copy = new PDFOSTREAM();
    copy->Write(deflated.data(), static_cast<int64_t>(deflated.size()));
    return copy;
  };
  for (const ENTRY& entry : entries) {
    // The cheap size test runs first and also makes the memcmp below stay inside the entry.
    if (static_cast<int64_t>(entry.source.size()) != n) continue;
    if (std::memcmp(entry.source.data(), bytes, static_cast<size_t>(n)) == 0) return copyOf(entry.deflated);
  }
  PDFOSTREAM* deflated = DeflateBytes(bytes, n);
  const int64_t size = deflated->Size();
  // Source and result both count: 100000 bytes deflated to 60000 use up 160000. Beyond the cap the
  // result is still returned but not kept, and older entries are not dropped to make room.
  if (keptBytes + n + size <= kMaxKeptDeflatedBytes) {
    entries.push_back({std::vector<uint8_t>(bytes, bytes + n), std::vector<uint8_t>(deflated->Data(), deflated->Data() + size)});
    keptBytes += n + size;
  }
  return deflated;
}

// Compresses the data into dict, then looks for an equal stream made earlier and returns its
// reference instead of adding a second object. The returned stream can therefore belong to several
// fonts, and changing its dictionary for one of them changes it for the others.
PDFOBJ NewSharedFlateStream(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, const PDFOBJ& dict) {
  FONTSTATE& state = FontState(doc);
  // release() hands the data over to the compression, so the pointer is empty from here on and the
  // bytes are reached through the dictionary's stream.
  FlateCompressStream(dict, data.release(), 0,
                      [&state](const uint8_t* bytes, int64_t n) { return state.deflatedData.Deflate(bytes, n); });
  PDFDICT* body = dict.DictBody();
  auto* source = body->stream ? dynamic_cast<PDFOSTREAM*>(body->stream->source) : nullptr;
  const int64_t length = dict.DictGetInt(Atom(N_Length), -1);
  if (source && length >= 0) {
    for (const PDFOBJ& earlier : state.generatedStreams) {
      PDFOBJ stream = Resolved(earlier);
      if (!stream.IsStream()) continue;
      PDFDICT* other = stream.DictBody();
      auto* otherSource = other->stream ? dynamic_cast<PDFOSTREAM*>(other->stream->source) : nullptr;
      // Only streams whose bytes lie in a PDFOSTREAM, with no position set, are compared; others
      // are passed over.
      if (!otherSource || other->stream->position >= 0) continue;
      // The two defaults differ, -1 above and -2 here, so two missing lengths can't pass as equal.
      if (stream.DictGetInt(Atom(N_Length), -2) != length) continue;
      // Equal bytes are not enough: Length1 and Length2 say where the parts of a Type 1 program
      // end, and a different split makes it another program.
      if (stream.DictGetInt(Atom(N_Length1), -1) != dict.DictGetInt(Atom(N_Length1), -1)) continue;
      if (stream.DictGetInt(Atom(N_Length2), -1) != dict.DictGetInt(Atom(N_Length2), -1)) continue;
      // The same bytes mean different data with and without FlateDecode.
      if (PDFOBJ::IsName(stream.DictGet(Atom(N_Filter)), Atom(N_FlateDecode)) !=
          PDFOBJ::IsName(dict.DictGet(Atom(N_Filter)), Atom(N_FlateDecode)))
        continue;
      if (length && std::memcmp(source->Data(), otherSource->Data(), static_cast<size_t>(length)) != 0) continue;
      // The new dictionary was not yet made an object, so it is dropped without leaving anything
      // in the document.
      return earlier;
    }
  }
  PDFOBJ reference;
  doc->NewIndirectObject(reference, dict);
  state.generatedStreams.push_back(reference);
  return reference;
}

// Joins two relations, CID to Unicode and Unicode to glyph, into the two-byte entries of a
// CIDToGIDMap. Null means that no useful map could be made, and the caller then leaves the font
// without a program.
std::unique_ptr<PDFOSTREAM> BuildCIDToGIDMap(PDFDOC* doc, int vertical, const uint8_t* program, int64_t size,
                                             const PDFOBJ& cidFont, const PDFOBJ& type0Font) {
  // -1 marks a Unicode value for which the program has no glyph; 0 would look like an answer from
  // the table.
  std::vector<int32_t> unicodeToGlyph(kUnicodeCount, -1);
  std::unique_ptr<uint16_t[]> verticalForms;
  try {
    TTSTREAM reader;
    reader.Write(program, size);
    reader.ReadTables();
    reader.ReadCmapArray(unicodeToGlyph.data(), 3, kUnicodeCount);
    if (vertical) verticalForms.reset(reader.ReadGSUBSingles());
  } catch (ZARVOL_RETURN_CODE) {
    return nullptr;  // no table to map through: the font stays without a program
  }

  // CID to Unicode: the collection's Adobe map, else the font's own codes (encoding CMap to CID,
  // /ToUnicode to Unicode). CIDs are never taken as Unicode values.
  std::vector<int32_t> cidToUnicode(kUnicodeCount, -1);
  bool anyUnicode = false;
  CMAP* adobe = LoadCIDUnicodeCMap(doc, cidFont);
  if (adobe && adobe->codeMap.storage.ptr) {
    for (int cid = 0; cid < kUnicodeCount; ++cid) {
      const int value = adobe->codeMap.Get(cid);
      if (value >= 0 && value < 0x10000) {
        cidToUnicode[cid] = value;
        anyUnicode = true;
      }
    }
  } else {
    FONTSTATE& state = FontState(doc);
    CMAP* encoding = LoadCMap(doc, &state.encodingCMaps, type0Font.DictGet(Atom(N_Encoding)), 1);
    PDFOBJ toUnicodeValue = type0Font.DictGet(Atom(N_ToUnicode));
    CMAP* toUnicode = Resolved(toUnicodeValue).IsStream() ? LoadCMap(doc, &state.toUnicodeCMaps, toUnicodeValue, 0)
                                                          : nullptr;
    if (encoding && toUnicode && toUnicode->codeMap.storage.ptr) {
      for (int code = 0; code < kUnicodeCount; ++code) {
        const int cid = encoding->codeMap.Get(code);
        // The first code that reaches a CID with a usable Unicode value wins; later codes for the
        // same CID are skipped. With code 0x41 mapped to CID 34 and to U+0041, cidToUnicode[34]
        // becomes 0x41.
        if (cid < 0 || cid >= kUnicodeCount || cidToUnicode[cid] >= 0) continue;
        const int value = toUnicode->codeMap.Get(code);
        if (value <= 0 || value >= 0x10000) continue;  // packed sequences have no single unit
        cidToUnicode[cid] = value;
        anyUnicode = true;
      }
    }
  }
  if (!anyUnicode) return nullptr;

  auto data = std::make_unique<PDFOSTREAM>();
  // The entry of CID 0, which is glyph 0 by definition; the loop below starts at 1.
  data->PutByte(0);
  data->PutByte(0);
  // Zeros are held back until a glyph follows, so the map ends at the last CID with one. Glyphs 0,
  // 0 and 7 for CIDs 1 to 3 give the two bytes of CID 0, four zero bytes and 00 07, 8 bytes in all
  // and not 131072.
  int heldZeros = 0;
  bool anyGlyph = false;
  for (int cid = 1; cid < kUnicodeCount; ++cid) {
    int unicode = cidToUnicode[cid];
    // Values from the replacement character U+FFFD upward count as no character, like a CID
    // without a value.
    if (unicode < 0 || unicode >= 0xFFFD) unicode = 0;
    int glyph = unicodeToGlyph[unicode];
    if (glyph < 0) glyph = 0;
    if (verticalForms) {
      // The vertical form replaces the glyph after the lookup by Unicode, since the substitution
      // goes from glyph to glyph. A program without such a table leaves the pointer null and the
      // glyphs as they are.
      const int substitute = verticalForms[glyph & 0xFFFF];
      if (substitute != glyph && (modeword & kTraceFontParsing)) LogPrintf("GSUB map: %04X -> %04X\n", glyph, substitute);
      glyph = substitute;
    }
    if (modeword & kTraceFontParsing) LogPrintf("c2u: %04X => %04X => %04X => %04X\n", cid, unicode, glyph, glyph);
    if (!glyph) {
      ++heldZeros;
      continue;
    }
    for (; heldZeros > 0; --heldZeros) {
      data->PutByte(0);
      data->PutByte(0);
    }
    data->PutByte(glyph >> 8 & 0xFF);
    data->PutByte(glyph & 0xFF);
    anyGlyph = true;
  }
  if (!anyGlyph) return nullptr;  // a map of zeros would hide every glyph
  return data;
}

// Runs the checks that can refuse the program first, then writes the program and the map, then
// loads them as for any embedded font, and changes the font's type, widths and names only if the
// load kept the program. font receives the program; queued supplies the Encoding and ToUnicode,
// which for a CIDFont belong to its Type0 parent.
void EmbedTrueType(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, const PDFOBJ& font, const PDFOBJ& queued) {
  const bool cidFont = IsCIDFont(font);
  std::unique_ptr<PDFOSTREAM> mapData;
  if (cidFont) {
    CMAP* encoding = LoadCMap(doc, &FontState(doc).encodingCMaps, queued.DictGet(Atom(N_Encoding)), 1);
    mapData = BuildCIDToGIDMap(doc, encoding ? encoding->wMode : 0, data->Data(), data->Size(), font, queued);
    if (!mapData) {
      LogPrintf("No CID to Unicode relation for %s: not embedded\n", FontNameText(font));
      ReportForFont(doc, 1, 34, FontNameText(font), font);
      return;
    }
    if (!ShownCidsHaveGlyphs(doc, *mapData, font)) return;
  }

  // Noted before DescriptorOf can add a descriptor, so that a refusal below can take it away
  // again.
  const bool hadDescriptor = Resolved(font.DictGet(Atom(N_FontDescriptor))).type == OBJ_DICT;
  int flags = 0;
  PDFOBJ descriptor = DescriptorOf(doc, font, &flags);
  const PDFOBJ oldFlags = descriptor.DictGet(Atom(N_Flags));
  PDFOBJ subtype = font.DictGet(Atom(N_Subtype));
  // The flags are settled before ShownCodesHaveGlyphs, because they decide which codes need a
  // glyph.
  if (!(flags & kNonsymbolicFlag) && (PDFOBJ::IsName(subtype, Atom(N_Type1)) || PDFOBJ::IsName(subtype, Atom(N_Type1C)) ||
                                      PDFOBJ::IsName(subtype, Atom(N_MMType1)))) {
    descriptor.DictPut(Atom(N_Flags), IntObject((flags & ~kSymbolicFlag) | kNonsymbolicFlag));
  } else {
    PDFOBJ base = font.DictGet(Atom(N_BaseFont));
    if (PDFOBJ::IsName(base, Atom(N_Symbol)) || PDFOBJ::IsName(base, Atom(N_ZapfDingbats)))
      descriptor.DictPut(Atom(N_Flags), IntObject((flags & ~kNonsymbolicFlag) | kSymbolicFlag));
  }
  if (!cidFont && !ShownCodesHaveGlyphs(doc, *data, font)) {
    // The font stays as it was: without a program, and without a descriptor if it had none.
    if (oldFlags.type == OBJ_NULL)
      descriptor.DictRemove(Atom(N_Flags));
    else
      descriptor.DictPut(Atom(N_Flags), oldFlags);
    if (!hadDescriptor) PDFOBJ(font).DictRemove(Atom(N_FontDescriptor));
    return;
  }
  // Taken now because std::move below empties the pointer. Length1 is the size before compression.
  const int64_t size = data->Size();
  PDFOBJ dict;
  dict.InitDict(4);
  dict.DictPut(Atom(N_Length1), IntObject(size));
  PDFOBJ program = NewSharedFlateStream(doc, std::move(data), dict);
  // A descriptor carries one program, so the keys of the other two kinds go before the new one is
  // set.
  descriptor.DictRemove(Atom(N_FontFile));
  descriptor.DictRemove(Atom(N_FontFile3));
  descriptor.DictPut(Atom(N_FontFile2), program);
  // Kept so that a failed load can put the old map back, or remove the new one when there was
  // none.
  PDFOBJ oldMap = font.DictGet(Atom(N_CIDToGIDMap));
  if (cidFont) {
    PDFOBJ mapDict;
    mapDict.InitDict(2);
    PDFOBJ(font).DictPut(Atom(N_CIDToGIDMap), NewSharedFlateStream(doc, std::move(mapData), mapDict));
  }

  PDFOBJ name;
  LoadTrueTypeProgram(doc, &name, program, nullptr, nullptr, font);
  // The loader reports failure by removing FontFile2 and not by a return value.
  if (!HasProgram(descriptor, N_FontFile2)) {
    // The load failed and removed the program: the font stays as it was.
    if (cidFont) {
      if (oldMap.type == OBJ_NULL)
        PDFOBJ(font).DictRemove(Atom(N_CIDToGIDMap));
      else
        PDFOBJ(font).DictPut(Atom(N_CIDToGIDMap), oldMap);
    }
    return;
  }
  if (cidFont) {
    // The type changes only after the load succeeded, so a failed load leaves the old Subtype. The
    // widths are then fitted to the new program.
    PDFOBJ(font).DictPut(Atom(N_Subtype), NameObject(Atom(N_CIDFontType2)));
    FixEmbeddedCIDWidths(doc, font);
  } else {
    PDFOBJ(font).DictPut(Atom(N_Subtype), NameObject(Atom(N_TrueType)));
    FixEmbeddedSimpleWidths(doc, font);
  }
  // Taken from the program only if it is valid UTF-8; BaseFont and FontName are set together so
  // that they stay equal.
  if (name.type == OBJ_NAME && name.u.atom && IsValidUtf8(name.u.atom->text)) {
    PDFOBJ(font).DictPut(Atom(N_BaseFont), name);
    descriptor.DictPut(Atom(N_FontName), name);
  }
}

void EmbedType1(PDFDOC* doc, std::unique_ptr<PDFOSTREAM> data, int64_t length1, int64_t length2, const PDFOBJ& font) {
  PDFOBJ dict;
  dict.InitDict(5);
  dict.DictPut(Atom(N_Length1), IntObject(length1));
  dict.DictPut(Atom(N_Length2), IntObject(length2));
  // The third part, the zeros and cleartomark at the end of a Type 1 program, is optional, and
  // InsertFontFile copies two segments only.
  dict.DictPut(Atom(N_Length3), IntObject(0));
  PDFOBJ program = NewSharedFlateStream(doc, std::move(data), dict);
  // The check reads the program back through its stream object, so that object has to exist first.
  // The descriptor is made after it, so a refused font does not gain one.
  if (!ShownCodesHaveType1Glyphs(doc, program, font)) return;
  int flags = 0;
  PDFOBJ descriptor = DescriptorOf(doc, font, &flags);
  descriptor.DictRemove(Atom(N_FontFile2));
  descriptor.DictRemove(Atom(N_FontFile3));
  descriptor.DictPut(Atom(N_FontFile), program);
  LoadType1Program(doc, program, nullptr, font);
  if (!HasProgram(descriptor, N_FontFile)) return;  // the load failed and removed the program
  PDFOBJ(font).DictPut(Atom(N_Subtype), NameObject(Atom(N_Type1)));
  FixEmbeddedSimpleWidths(doc, font);
}

// Picks the path by the first two bytes: PFB to EmbedType1, TrueType or a collection to
// EmbedTrueType, and the rest is logged and left out. Problems with a font program end in a log
// line or a finding and a plain return, so one bad font does not stop the others.
void InsertFontFile(PDFDOC* doc, const char* path, int face, const PDFOBJ& font, const PDFOBJ& queued) {
  FILTEROWNER file;
  file.filter = FILTER::OpenRead(path);
  if (!file.filter) {
    doc->Report(1, 34, path);
    return;
  }
  const int b0 = file.filter->GetByte();
  const int b1 = file.filter->GetByte();
  // For the log line at the end, with the first byte low: the bytes 77 4F are printed as 4F77. A
  // missing byte counts as 0.
  const int type = (b0 < 0 ? 0 : b0) + 256 * (b1 < 0 ? 0 : b1);

  if (b0 == 0x80 && b1 == 0x01) {
    // A name-keyed Type 1 program is no program of a CIDFont.
    if (IsCIDFont(font)) {
      LogPrintf("PFB not inserted for a CIDFont\n");
      ReportForFont(doc, 1, 34, path, font);
      return;
    }
    auto data = std::make_unique<PDFOSTREAM>();
    int64_t length1 = 0, length2 = 0;
    // The marker bytes 80 01 are already read, so the four length bytes come next. The length is
    // read while the arguments are prepared, before the segment itself.
    length1 = ReadPfbSegment(file.filter, LittleEndian32(file.filter), data.get());
    int marker = file.filter->GetByte();
    // A wrong marker is logged and reading goes on. At the end of the data the -1 is printed as FF
    // and the second segment is empty.
    if (marker != 0x80) LogPrintf("PFB: expected 80, found: %02X\n", marker & 0xFF);
    marker = file.filter->GetByte();
    if (marker != 2) LogPrintf("PFB: expected 02, found: %02X\n", marker & 0xFF);
    length2 = ReadPfbSegment(file.filter, LittleEndian32(file.filter), data.get());
    EmbedType1(doc, std::move(data), length1, length2, font);
    return;
  }
  if (b0 == 'O' && b1 == 'T') {
    LogPrintf("OpenType not inserted\n");
    return;
  }
  // Takes the version number 00 01 00 00 and the tag ttcf by their first two bytes. Data starting
  // with the tag "true" does not match and ends as an unknown type.
  if ((b0 == 0 && b1 == 1) || (b0 == 't' && b1 == 't')) {
    auto data = std::make_unique<PDFOSTREAM>();
    // The two bytes read for the test are put back in front, because table offsets count from the
    // start of the data.
    data->PutByte(b0);
    data->PutByte(b1);
    try {
      CopyFontProgram(data.get(), file.filter);
    } catch (ZARVOL_RETURN_CODE) {
      LogPrintf("TrueType file %s not inserted: larger than %lld bytes\n", path,
                static_cast<long long>(kMaxDecodedFontBytes));
      ReportForFont(doc, 1, 34, path, font);
      return;
    }
    // Comes before the tables are read, since the reader expects the offset table at byte 0 and
    // not a collection header.
    if (b0 == 't') SelectCollectionFace(data.get(), face);
    int fsType = -1;
    try {
      TTSTREAM reader;
      reader.Write(data->Data(), data->Size());
      reader.ReadTables();
      fsType = reader.ReadFsType();
    } catch (ZARVOL_RETURN_CODE) {
      // Without head, hhea, hmtx or maxp the file serves no font; the save goes on.
      LogPrintf("TrueType file %s not inserted: tables missing\n", path);
      ReportForFont(doc, 8, 31, path, font);
      return;
    }
    if (modeword & kTraceFonts) ContentInfo(doc, "fsType: %d", fsType);
    // An fsType of 2 is refused, 4 passes, and 0x204 is refused by the bitmap bit. A negative
    // value means that no fsType was found, and the program is then embedded.
    if (fsType >= 0 && ((fsType & 0xF) == kRestrictedLicence || (fsType & kBitmapEmbeddingOnly))) {
      ReportForFont(doc, 4, 390, nullptr, font);
      return;
    }
    EmbedTrueType(doc, std::move(data), font, queued);
    return;
  }
  LogPrintf("Unknown font type %04X not inserted\n", type);
}
