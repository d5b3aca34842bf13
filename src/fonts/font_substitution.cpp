// The fonts-to-embed pass and the request to the host's FindFontFile; see font_embedding.h.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/font_embedding.h"
#include "fonts/font_loading.h"
#include "fonts/font_state.h"
#include "fonts/text_showing.h"
#include "engine/pdfobj_helpers.h"

namespace {

constexpr uint32_t kTraceFonts = 0x80;
// Ten digits and two alphabets of 26. The count has to match WidthCode, where an index of 62 would
// already give '{'.
constexpr int kWidthCount = 62;
// A /Panose string starts with two bytes of family class, so the ten PANOSE digits are bytes 2 to
// 11 and a string under 12 bytes is ignored.
constexpr int kPanoseOffset = 2;
constexpr int kPanoseBytes = 10;

// A name's text or a string's bytes; null and 0 for anything else or an empty text. The value
// is kept so that the text outlives the call.
void SetText(std::vector<PDFOBJ>* keep, const PDFOBJ& value, const char** text, size_t* length) {
  PDFOBJ resolved = Resolved(value);
  const char* bytes = nullptr;
  size_t count = 0;
  if (resolved.type == OBJ_NAME && resolved.u.atom) {
    bytes = resolved.u.atom->text;
    count = std::strlen(bytes);
  } else if (resolved.type == OBJ_STRING && resolved.u.string) {
    bytes = resolved.u.string->bytes;
    count = static_cast<size_t>(resolved.u.string->length);
  }
  // The outputs are left untouched here, so the null and 0 come from the caller having cleared
  // them first.
  if (!count) return;
  *text = bytes;
  *length = count;
  // The pointer handed out goes into the atom or string body, so the list may grow freely but must
  // live as long as the text is read.
  keep->push_back(resolved);
}

// An integer as it is, a real rounded, anything else 0.
int32_t IntegerField(const PDFOBJ& value) {
  PDFOBJ resolved = Resolved(value);
  if (resolved.type == OBJ_INT || resolved.type == OBJ_INT2) return static_cast<int32_t>(resolved.u.integer);
  if (resolved.type == OBJ_REAL) {
    const double rounded = std::floor(resolved.u.real + 0.5);
    // Tested before the cast, since converting a double outside the int range is undefined. The
    // negated form also turns NaN into 0.
    if (!(rounded > -2147483648.0 && rounded < 2147483647.0)) return 0;
    return static_cast<int32_t>(rounded);
  }
  return 0;
}

void SetSystemInfo(std::vector<PDFOBJ>* keep, const PDFOBJ& holder, const char** registry, size_t* registryLength,
                   const char** ordering, size_t* orderingLength) {
  PDFOBJ value = Resolved(holder);
  // An encoding CMap given by name ends here and leaves its registry and ordering null; an
  // embedded CMap stream counts as a dictionary and goes on.
  if (value.type != OBJ_DICT) return;
  PDFOBJ info = Resolved(value.DictGet(Atom(N_CIDSystemInfo)));
  if (info.type != OBJ_DICT) return;
  SetText(keep, info.DictGet(Atom(N_Registry)), registry, registryLength);
  SetText(keep, info.DictGet(Atom(N_Ordering)), ordering, orderingLength);
}

// The codes of "0"-"9", "A"-"Z", "a"-"z".
int WidthCode(int index) {
  // Index 9 gives '9', 10 gives 'A', 35 gives 'Z', 36 gives 'a' and 61 gives 'z'.
  if (index < 10) return '0' + index;
  if (index < 36) return 'A' + index - 10;
  return 'a' + index - 36;
}

}  // namespace

int FontsQueuedForEmbedding(PDFDOC* doc) { return FontState(doc).fontsToEmbed.empty() ? 0 : 1; }

void EmbedQueuedFonts(PDFDOC* doc) {
  std::vector<PDFOBJ> queue;
  // The queue is taken out before the loop, so a font queued during embedding waits for the next
  // call and cannot disturb the iteration.
  queue.swap(FontState(doc).fontsToEmbed);
  for (const PDFOBJ& entry : queue) {
    PDFOBJ queued = Resolved(entry);
    PDFOBJ font = queued;
    // A Type0 font keeps its descriptor and program in its descendant, so font becomes the
    // descendant while queued stays the outer dictionary. A missing or empty /DescendantFonts
    // gives a null object, which is logged and then skipped.
    if (PDFOBJ::IsName(queued.DictGet(Atom(N_Subtype)), Atom(N_Type0))) {
      PDFOBJ descendants = Resolved(queued.DictGet(Atom(N_DescendantFonts)));
      font = descendants.type == OBJ_ARRAY && descendants.Count() > 0 ? Resolved(descendants.GetAt(0)) : PDFOBJ();
    }
    LogPrintf("Font to embed: %s (%s)\n", NameText(font.DictGet(Atom(N_BaseFont))),
              NameText(font.DictGet(Atom(N_Subtype))));
    if (font.type != OBJ_DICT) continue;
    try {
      SubstituteFont(doc, font, queued);
    } catch (ZARVOL_RETURN_CODE error) {
      // A damaged font dictionary ends its embedding, not the save: the font stays without a program.
      LogPrintf("Font %s not embedded (error %d)\n", FontNameText(font), static_cast<int>(error));
      RemoveFontPrograms(font);
      doc->Report(8, 31, FontNameText(font));
    }
  }
}

namespace {

// Distinct 16-bit Unicode values, marked in a 65536-bit set, handed out in ascending order.
struct COVERAGE {
  // One bit per value: 0x0041 is bit 1 of byte 8 (65 >> 3 and 65 & 7).
  std::vector<uint8_t> marked = std::vector<uint8_t>(65536 / 8, 0);
  int distinct = 0;

  void Mark(int code, int value) {
    if (value < 0 || value >= 0x10000) return;  // packed sequences have no single unit
    uint8_t& byte = marked[static_cast<size_t>(value) >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (value & 7));
    // A value reached from several codes counts once, which keeps distinct equal to the number of
    // set bits that HandOut sizes its array by.
    if (byte & bit) return;
    byte |= bit;
    ++distinct;
    if (modeword & kTraceFonts) LogPrintf("U: %04X -> %04X\n", code, value);
  }
  // The caller owns the array and frees it with delete[]. It is non-null even with no values, so a
  // ToUnicode map that yields nothing still keeps SubstituteFont from falling back to
  // EncodingCoverage.
  void HandOut(uint16_t** array, size_t* count) const {
    if (modeword & kTraceFonts) LogPrintf("nmaps: %d\n", distinct);
    auto* values = new uint16_t[distinct ? distinct : 1];
    size_t n = 0;
    for (int value = 0; value < 0x10000; ++value)
      if (marked[static_cast<size_t>(value) >> 3] >> (value & 7) & 1) values[n++] = static_cast<uint16_t>(value);
    *array = values;
    *count = n;
  }
};

// A predefined CMap whose codes are Unicode values (UniGB-UCS2-H, UniJIS-UTF16-H, ...).
bool IsUnicodeCMapName(const PDFOBJ& encoding) {
  PDFOBJ name = Resolved(encoding);
  return name.type == OBJ_NAME && name.u.atom && std::strncmp(name.u.atom->text, "Uni", 3) == 0;
}

}  // namespace

// Without a stream or a loadable CMap the outputs stay as the caller set them, so a null array
// means that there was no map to read.
void ToUnicodeCoverage(PDFDOC* doc, uint16_t** array, size_t* count, const PDFOBJ& font) {
  PDFOBJ stream = Resolved(font.DictGet(Atom(N_ToUnicode)));
  if (!stream.IsStream()) return;
  CMAP* cmap = LoadCMap(doc, &FontState(doc).toUnicodeCMaps, font.DictGet(Atom(N_ToUnicode)), 0);
  if (!cmap) return;
  const CODEMAP& map = cmap->codeMap;
  COVERAGE coverage;
  for (int code = 0; code <= 0xFFFE; ++code) {
    const int value = map.Get(code);
    // The storage holds a page entry per high byte from index 256 on, and one of 0 or less means
    // no page. At code 0x3000 the jump to 0x30FF makes the loop go on at 0x3100.
    if (value < 0 && code > 255 && map.storage.ptr && map.storage.ptr[256 + (code >> 8)] <= 0) {
      code |= 0xFF;  // no page for this high byte
      continue;
    }
    coverage.Mark(code, value);
  }
  coverage.HandOut(array, count);
}

// Goes from code to CID through the encoding, then from CID to Unicode through the descendant's
// map. Without that second map, only an encoding whose codes are themselves Unicode can tell
// anything.
void EncodingCoverage(PDFDOC* doc, uint16_t** array, size_t* count, const PDFOBJ& type0Font) {
  FONTSTATE& state = FontState(doc);
  PDFOBJ encodingValue = type0Font.DictGet(Atom(N_Encoding));
  CMAP* encoding = LoadCMap(doc, &state.encodingCMaps, encodingValue, 1);
  CMAP* adobe = LoadDescendantUnicodeCMap(doc, type0Font);
  // A map without storage answers each code with its own number, so the storage is tested before
  // an answer is taken as a real mapping.
  const bool mapped = encoding && encoding->codeMap.storage.ptr;
  COVERAGE coverage;
  if (adobe && adobe->codeMap.storage.ptr) {
    for (int code = 0; code <= 0xFFFF; ++code) {
      // With no filled encoding map the codes are taken as CIDs, as in an identity encoding.
      const int cid = mapped ? encoding->codeMap.Get(code) : code;
      if (cid >= 0) coverage.Mark(cid, adobe->codeMap.Get(cid));
    }
  } else if (mapped && IsUnicodeCMapName(encodingValue)) {
    for (int code = 0; code <= 0xFFFF; ++code)
      if (encoding->codeMap.Get(code) >= 0) coverage.Mark(code, code);
  } else {
    // The array stays null and the request goes out without coverage.
    return;
  }
  coverage.HandOut(array, count);
}

// Fills the request from the dictionaries, lets the host name a file, then embeds that file. For a
// simple font, font and queued are the same dictionary; for a Type0 font, queued is the outer one.
void SubstituteFont(PDFDOC* doc, const PDFOBJ& font, const PDFOBJ& queued) {
  FONTFILEREQUEST request;
  // Every field that the steps below skip relies on this to read as null or 0.
  std::memset(&request, 0, sizeof request);
  request.size = sizeof request;
  request.version = ZARVOL_FONTFILEREQUEST_VERSION;
  uint16_t widths[kWidthCount] = {};
  // Must outlive the hook call and the log lines after it, which still read request.baseFont.
  std::vector<PDFOBJ> keep;

  PDFOBJ queuedSubtype = queued.DictGet(Atom(N_Subtype));
  if (PDFOBJ::IsName(queuedSubtype, Atom(N_Type0))) {
    request.kind = PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_CIDFontType0)) ? ZARVOL_FONT_CID_TYPE0
                                                                                       : ZARVOL_FONT_CID_OTHER;
    SetSystemInfo(&keep, font, &request.registry, &request.registryLength, &request.ordering,
                  &request.orderingLength);
    SetSystemInfo(&keep, queued.DictGet(Atom(N_Encoding)), &request.encodingRegistry,
                  &request.encodingRegistryLength, &request.encodingOrdering, &request.encodingOrderingLength);
  } else if (PDFOBJ::IsName(queuedSubtype, Atom(N_TrueType))) {
    request.kind = ZARVOL_FONT_TRUETYPE;
  } else if (PDFOBJ::IsName(queuedSubtype, Atom(N_Type3))) {
    request.kind = ZARVOL_FONT_TYPE3;
  } else {
    request.kind = ZARVOL_FONT_SIMPLE;
  }

  SetText(&keep, font.DictGet(Atom(N_BaseFont)), &request.baseFont, &request.baseFontLength);
  PDFOBJ descriptor = Resolved(font.DictGet(Atom(N_FontDescriptor)));
  if (descriptor.type == OBJ_DICT) {
    request.hasDescriptor = 1;
    SetText(&keep, descriptor.DictGet(Atom(N_FontName)), &request.fontName, &request.fontNameLength);
    SetText(&keep, descriptor.DictGet(Atom(N_FontFamily)), &request.fontFamily, &request.fontFamilyLength);
    request.fontWeight = IntegerField(descriptor.DictGet(Atom(N_FontWeight)));
    PDFOBJ flags = Resolved(descriptor.DictGet(Atom(N_Flags)));
    request.flags = IntegerField(flags);
    // Lets the host tell a /Flags of 0 from a missing entry.
    request.hasFlags = flags.type == OBJ_INT ? 1 : 0;
    request.stemV = IntegerField(descriptor.DictGet(Atom(N_StemV)));
    PDFOBJ style = Resolved(descriptor.DictGet(Atom(N_Style)));
    PDFOBJ panose = style.type == OBJ_DICT ? Resolved(style.DictGet(Atom(N_Panose))) : PDFOBJ();
    if (panose.type == OBJ_STRING && panose.u.string && panose.u.string->length >= kPanoseOffset + kPanoseBytes)
      std::memcpy(request.panose, panose.u.string->bytes + kPanoseOffset, kPanoseBytes);
  }

  uint16_t* coverage = nullptr;
  size_t coverageCount = 0;
  // Asked of queued, because /ToUnicode and /Encoding of a composite font sit in the Type0
  // dictionary and not in the descendant.
  ToUnicodeCoverage(doc, &coverage, &coverageCount, queued);
  if (!coverage && PDFOBJ::IsName(queuedSubtype, Atom(N_Type0))) EncodingCoverage(doc, &coverage, &coverageCount, queued);
  // Takes ownership at once, so the array is freed even if a later step throws.
  std::unique_ptr<uint16_t[]> coverageOwner(coverage);
  request.unicodes = coverage;
  request.unicodeCount = coverageCount;
  try {
    TEXTFONT textFont(doc, font);
    for (int i = 0; i < kWidthCount; ++i) {
      const int width = textFont.Width(WidthCode(i));
      widths[i] = static_cast<uint16_t>(width >= 0 && width <= 0xFFFF ? width : 0);  // "no glyph" gives 0
    }
  } catch (ZARVOL_RETURN_CODE) {
    // Widths read before the error are dropped too: the host gets a full set or zeros.
    std::memset(widths, 0, sizeof widths);  // a broken /Widths or /W gives no widths
  }
  request.widths = widths;
  request.widthCount = kWidthCount;
  // An empty path after the call is the sign that nothing was found, so a path left from the
  // previous font must go first. It also covers the case of no hook being set.
  doc->fontRequestPath2[0] = 0;
  doc->fontRequestPath[0] = 0;
  request.scratch = doc->fontRequestPath2;
  request.scratchSize = sizeof doc->fontRequestPath2;
  request.path = doc->fontRequestPath;
  request.pathSize = sizeof doc->fontRequestPath;
  request.faceIndex = -1;

  if (g_hooks.findFontFile) g_hooks.findFontFile(&request);
  // The coverage serves the hook alone; request.unicodes must not be read from here on.
  coverageOwner.reset();
  // Ends the text even if the host filled the buffer to its last byte.
  doc->fontRequestPath[sizeof doc->fontRequestPath - 1] = 0;

  const char* baseText = request.baseFont ? request.baseFont : "NotAName";
  if (!doc->fontRequestPath[0]) {
    LogPrintf("!!! NO SUBSTITUTE FONT for %s !!!\n", baseText);
    return;
  }
  // The path is copied: the buffer serves the next request.
  const std::string path = doc->fontRequestPath;
  LogPrintf("Found fontfile %s for %s\n", path.c_str(), baseText);
  InsertFontFile(doc, path.c_str(), request.faceIndex, font, queued);
  if (PDFOBJ::IsName(queuedSubtype, Atom(N_Type0))) {
    PDFOBJ base = font.DictGet(Atom(N_BaseFont));
    // Gives the Type0 font the descendant's name as it stands after the insertion. The temporary
    // only sidesteps the const reference, since it refers to the same dictionary.
    if (base.ResolvedType() != OBJ_NULL) PDFOBJ(queued).DictPut(Atom(N_BaseFont), Resolved(base));
  }
}
