// CMap, ToUnicode and CIDSet writers.
#include "fonts/cmap_writer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/process_state.h"
#include "engine/writer_serializer.h"
#include "fonts/cmap_loader.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_state.h"
#include "fonts/font_usage.h"
#include "engine/pdfobj_helpers.h"
#include "fonts/simple_encodings.h"
#include "fonts/truetype_reader.h"

namespace {

// The two closing ends match the two begins of each program header written below: the one after
// findresource and the one after 12 dict.
const char kCMapTrailer[] = "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// One entry of a body: a char entry when first == last, else a range.
struct CMAPENTRY {
  int first;
  int last;
  // Value of the first code; a later code of the run stands for value + (code - first).
  int32_t value;
};

// What a body writes for each code.
struct BODYSOURCE {
  const CMAP* layout;        // code lengths and the codespace header
  const CMAP* unicode;       // pool of the values when they are Unicode; null for CIDs
  const uint8_t* used;       // used-code bits, least significant first
  // Bound of the scan: used must hold at least codeCount bits, since IsUsed does not check.
  int codeCount;
  // A negative result means the code has no value and gets no entry.
  int (*value)(const void* context, int code);
  const void* context;
};

// Code 10 is bit 2 of byte 1.
bool IsUsed(const uint8_t* used, int code) { return (used[code >> 3] >> (code & 7)) & 1; }

// Splits the used codes with a value into runs. A run stays within one 256-code block of the
// source and one code length; a bf run holds single units only and never carries the last byte of
// its destination past 0xFF.
std::vector<CMAPENTRY> CollectRuns(const BODYSOURCE& source) {
  // Codes are visited in ascending order, so the runs come out sorted and a new code needs
  // comparing with the last run only.
  std::vector<CMAPENTRY> runs;
  const bool bf = source.unicode != nullptr;
  for (int code = 0; code < source.codeCount; ++code) {
    if (!IsUsed(source.used, code)) continue;
    int32_t value = source.value(source.context, code);
    if (value < 0) continue;
    if (!runs.empty()) {
      CMAPENTRY& run = runs.back();
      int offset = code - run.first;
      // Equal high bytes keep the two ends of a range different in their last byte only. Equal
      // code lengths matter because WriteCode picks the digit count of each end by itself.
      bool fits = run.value + offset == value && (code >> 8) == (run.first >> 8) &&
                  source.layout->CodeLength(code) == source.layout->CodeLength(run.first);
      // Above 0xFFFF a value is a packed or pooled sequence, where adding 1 does not give a next
      // character. The last test stops a carry: a run starting at 00FE takes the next code for
      // 00FF, but the one after, for 0100, starts a new run because 0xFE + 2 passes 0xFF.
      if (bf) fits = fits && run.value <= 0xFFFF && value <= 0xFFFF && (run.value & 0xFF) + offset <= 0xFF;
      if (fits) {
        run.last = code;
        continue;
      }
    }
    runs.push_back({code, code, value});
  }
  return runs;
}

// Code 65 is written as <41> when its length is 1 and as <0041> for any other length, so the
// layout must be the one whose codespace was written.
void WriteCode(FILTER* out, const CMAP* layout, int code) {
  out->Printf(layout->CodeLength(code) == 1 ? "<%02X>" : "<%04X>", code);
}

// The buffer holds the longest sequence UnicodeBytes returns, 14 bytes. The pool must belong to
// the map the value came from, since a pooled value is only an offset into it. A value that cannot
// be decoded has length 0 and is written as <>.
void WriteUnicode(FILTER* out, const CMAP* pool, int32_t value) {
  uint8_t bytes[14];
  int length = pool->UnicodeBytes(value, bytes);
  out->WriteString("<");
  for (int i = 0; i < length; ++i) out->Printf("%02X", bytes[i]);
  out->WriteString(">\n");
}

// The codespace is written in full, whichever codes are used, so the code lengths of the subset
// stay those of the source CMap.
void WriteCodespace(FILTER* out, const CMAP* cmap) {
  out->Printf("%d begincodespacerange\n", cmap->rangeCount);
  for (int i = 0; i < cmap->rangeCount; ++i) {
    const CODESPACERANGE& range = cmap->ranges[i];
    out->WriteString("<");
    for (int b = 0; b < range.byteCount; ++b) out->Printf("%02X", range.low[b]);
    out->WriteString("><");
    for (int b = 0; b < range.byteCount; ++b) out->Printf("%02X", range.high[b]);
    out->WriteString(">\n");
  }
  out->WriteString("endcodespacerange\n");
}

// The char entries, then the range entries, in sections of at most kCMapSectionEntries.
void WriteSections(FILTER* out, const BODYSOURCE& source) {
  // The entry lists below point into this vector, so it must not change until both passes are
  // done.
  std::vector<CMAPENTRY> runs = CollectRuns(source);
  const char* kind = source.unicode ? "bf" : "cid";
  for (int ranges = 0; ranges < 2; ++ranges) {
    std::vector<const CMAPENTRY*> entries;
    for (const CMAPENTRY& run : runs)
      if ((run.first != run.last) == (ranges != 0)) entries.push_back(&run);
    const char* section = ranges ? "range" : "char";
    // The count stands before the entries, so the end of each section is worked out first: 250
    // entries give sections of 100, 100 and 50. With no entries of a kind the loop does not run
    // and no empty section appears.
    for (size_t start = 0; start < entries.size(); start += kCMapSectionEntries) {
      size_t end = std::min(entries.size(), start + kCMapSectionEntries);
      out->Printf("%d begin%s%s\n", static_cast<int>(end - start), kind, section);
      for (size_t i = start; i < end; ++i) {
        const CMAPENTRY& entry = *entries[i];
        WriteCode(out, source.layout, entry.first);
        if (ranges) WriteCode(out, source.layout, entry.last);
        if (source.unicode) {
          WriteUnicode(out, source.unicode, entry.value);
        } else {
          // A CID entry is one decimal number, so a range line reads <0010><0012> 5 for CIDs 5 to
          // 7.
          out->Printf(" %d\n", entry.value);
        }
      }
      out->Printf("end%s%s\n", kind, section);
    }
  }
}

// Each byte marks eight codes, so 32 bytes give 256. The product is taken in 64 bits before the
// cap at 65536, the number of two-byte codes; a null array gives 0.
int UsedCodeCount(const GROWARRAY<uint8_t>* used) {
  uint64_t codes = used ? uint64_t{8} * used->maxidx : 0;
  return static_cast<int>(codes < 65536 ? codes : 65536);
}

// The /BaseFont text, with the names of values that have none.
const char* BaseFontText(const PDFOBJ& font) {
  PDFOBJ name = font.DictGet(Atom(N_BaseFont));
  name.Deref();
  return name.NameText();
}

// Anything but a non-empty container gives a default PDFOBJ in place of element 0.
PDFOBJ FirstDescendant(const PDFOBJ& type0Font) {
  PDFOBJ descendants = type0Font.DictGet(Atom(N_DescendantFonts));
  int type = descendants.Deref();
  if ((type != OBJ_ARRAY && type != OBJ_DICT) || descendants.Count() <= 0) return PDFOBJ();
  return descendants.GetAt(0);
}

// A new indirect object of the dictionary whose stream data is the text, Flate-compressed when
// that pays.
PDFOBJ NewStreamObject(PDFDOC* doc, const PDFOBJ& dict, std::unique_ptr<PDFOSTREAM> data) {
  // The text must be complete by now: release gives up the ownership, and the compression step
  // takes the stream over together with the dictionary.
  PDFOBJ reference;
  doc->NewIndirectObject(reference, dict);
  FlateCompressStream(dict, data.release(), 0);
  return reference;
}

PDFOBJ NameValue(const char* text) {
  PDFOBJ value;
  value.InitName(PDFNAME::Intern(text));
  return value;
}

void RegisterWriterPass() { g_writerPasses.subsetCMapsAndAddToUnicode = SubsetCMapsAndAddToUnicode; }
// The constant exists for its initializer, which enters the pass in the writer's table during
// static initialization, before any document is saved.
const int kRegistered = (RegisterWriterPass(), 1);

}  // namespace

void CMAP::WriteCidBody(FILTER* out) const {
  WriteCodespace(out, this);
  // Without any record of used codes the body is the codespace alone.
  if (!usedCodes || !usedCodes->ptr) return;
  // An unmapped code reads as the map's default, -1 for a new CMAP, and is thereby left out. The
  // null Unicode pool selects the cid sections.
  BODYSOURCE source{this, nullptr, usedCodes->ptr, UsedCodeCount(usedCodes),
                    [](const void* context, int code) { return static_cast<const CMAP*>(context)->codeMap.Get(code); },
                    this};
  WriteSections(out, source);
}

// Writes Unicode for the codes of this CMAP. With a second map the lookup has two steps, code to
// CID here and CID to Unicode there; without one, or when it has no table, this map's own values
// are taken as Unicode.
void CMAP::WriteBfBody(const CMAP* second, FILTER* out) const {
  WriteCodespace(out, this);
  if (!usedCodes || !usedCodes->ptr) return;
  const bool through = second && second->codeMap.storage.ptr;
  struct CONTEXT {
    const CMAP* self;
    const CMAP* second;
  } context{this, through ? second : nullptr};
  // Lengths and codespace come from this map, as its codes are written, but the pool has to be
  // that of the map that supplied the values.
  BODYSOURCE source{this, through ? second : this, usedCodes->ptr, UsedCodeCount(usedCodes),
                    [](const void* p, int code) {
                      const CONTEXT* c = static_cast<const CONTEXT*>(p);
                      int value = c->self->codeMap.Get(code);
                      // An unmapped code stays negative and must not be looked up as a CID in the
                      // second map.
                      if (c->second && value >= 0) value = c->second->codeMap.Get(value);
                      return value;
                    },
                    &context};
  WriteSections(out, source);
}

void QueueCMapSubset(PDFDOC* doc, const PDFOBJ& type0Font) {
  std::vector<PDFOBJ>& queue = FontState(doc).cmapSubsetQueue;
  for (const PDFOBJ& queued : queue)
    if (PDFOBJ::Equals(queued, type0Font)) return;
  queue.push_back(type0Font);
}

PDFOBJ WriteCidCMap(PDFDOC* doc, const char* prefix, CMAP* cmap, const PDFOBJ& type0Font) {
  // Later calls get the first stream back, whatever their prefix or font, so every used code must
  // be marked before the first call. The name and the character collection are those of the first
  // font.
  if (cmap->writtenStream.type != OBJ_NULL) return cmap->writtenStream;
  PDFOBJ descendant = FirstDescendant(type0Font);
  PDFOBJ info = descendant.DictGet(Atom(N_CIDSystemInfo));
  PDFOBJ registry = info.DictGet(Atom(N_Registry));
  PDFOBJ ordering = info.DictGet(Atom(N_Ordering));
  const int supplement = info.DictGetInt(Atom(N_Supplement), 0);
  std::string nameText = std::string(prefix) + BaseFontText(descendant);
  PDFOBJ name = NameValue(nameText.c_str());

  // Registry, Ordering, Supplement and WMode appear both in the stream's dictionary and in the
  // program text below; a change to one has to be made in the other.
  PDFOBJ infoDict;
  infoDict.InitDict(3);
  infoDict.DictPut(Atom(N_Registry), registry);
  infoDict.DictPut(Atom(N_Ordering), ordering);
  PDFOBJ supplementValue;
  supplementValue.SetInt(supplement);
  infoDict.DictPut(Atom(N_Supplement), supplementValue);
  PDFOBJ dict;
  dict.InitDict(4);
  dict.DictPut(Atom(N_Type), NameValue("CMap"));
  dict.DictPut(Atom(N_CMapName), name);
  dict.DictPut(Atom(N_CIDSystemInfo), infoDict);
  PDFOBJ wMode;
  wMode.SetInt(cmap->wMode);
  dict.DictPut(Atom(N_WMode), wMode);

  auto data = std::make_unique<PDFOSTREAM>();
  data->WriteString("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo 3 dict dup begin\n/Registry");
  doc->separatorOwed = 1;
  doc->WriteObjectValue(registry, data.get(), 0);
  data->WriteString("def\n/Ordering");
  doc->separatorOwed = 1;
  doc->WriteObjectValue(ordering, data.get(), 0);
  data->Printf("def\n/Supplement %d def\nend def\n/CMapName /", supplement);
  WriteName(name.u.atom, data.get());
  data->WriteString(" def\n/CMapType 1 def\n");
  // Horizontal writing, 0, is the default of a CMap program, so the text names only the other
  // mode.
  if (cmap->wMode) data->WriteString("/WMode 1 def\n");
  cmap->WriteCidBody(data.get());
  data->WriteString(kCMapTrailer);
  cmap->writtenStream = NewStreamObject(doc, dict, std::move(data));
  return cmap->writtenStream;
}

void SubsetCMapsAndAddToUnicode(PDFDOC* doc) {
  FONTSTATE& fonts = FontState(doc);
  if (fonts.cmapSubsetQueue.empty()) return;
  // A font whose shown codes the walk cannot prove keeps every code of its CMap (a CMap that
  // several fonts share is written once, for all of them).
  const UNPROVABLEFONTS unprovable = FindUnprovableFonts(doc);
  // This marking has to finish for the whole queue before the next loop writes anything. Otherwise
  // a shared CMap could be written for its first font and miss the codes that a later font adds.
  for (const PDFOBJ& queued : fonts.cmapSubsetQueue) {
    PDFOBJ font = Resolved(queued);
    if (font.type != OBJ_DICT || !(unprovable.all || unprovable.fonts.count(font.u.dict))) continue;
    // The cache is keyed by the /Encoding value, so this lookup works only while the font still
    // has its original entry.
    CMAP* cmap = fonts.encodingCMaps.Find(font.DictGet(Atom(N_Encoding)));
    if (!cmap || !cmap->usedCodes) continue;
    LogPrintf("CMap of %s written whole (content outside the page walk may use it)\n", BaseFontText(font));
    // Codes without a mapping stay unmarked. A CMap without a table has nothing to test, so all
    // 65536 codes are marked.
    for (int code = 0; code <= 0xFFFF; ++code)
      if (!cmap->codeMap.storage.ptr || cmap->codeMap.Get(code) >= 0) SetKeyBit(*cmap->usedCodes, code);
  }
  for (size_t i = 0; i < fonts.cmapSubsetQueue.size(); ++i) {
    // Deref works on a copy, which leaves the queued reference as it is.
    PDFOBJ font = fonts.cmapSubsetQueue[i];
    font.Deref();
    if (font.type != OBJ_DICT) continue;
    // Looked up before /Encoding is replaced below; the pointer then serves the ToUnicode part
    // too.
    CMAP* cmap = fonts.encodingCMaps.Find(font.DictGet(Atom(N_Encoding)));
    if (!cmap || !cmap->usedCodes) continue;
    // A CMap without a table of its own is not rewritten, and the font keeps its /Encoding.
    if (cmap->codeMap.storage.ptr) font.DictPut(Atom(N_Encoding), WriteCidCMap(doc, "SubsetOf-", cmap, font));
    if (!doc->profile.pdfA1a || font.DictGet(Atom(N_ToUnicode)).type != OBJ_NULL) continue;
    CMAP* unicode = LoadDescendantUnicodeCMap(doc, font);
    if (!unicode) continue;
    auto data = std::make_unique<PDFOSTREAM>();
    data->WriteString(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n");
    // The first map takes the marked codes to CIDs and the second takes those to Unicode; a code
    // that either map lacks gets no entry.
    cmap->WriteBfBody(unicode, data.get());
    data->WriteString(kCMapTrailer);
    PDFOBJ dict;
    dict.InitDict(0);
    font.DictPut(Atom(N_ToUnicode), NewStreamObject(doc, dict, std::move(data)));
  }
}

PDFOBJ WriteUCMapToUnicode(PDFDOC* doc, const FONTREC* record, const PDFOBJ& simpleFont,
                           const int32_t* unicodeOfCode) {
  int32_t values[256];
  // The given array must have 256 entries; a negative one leaves its code out.
  if (unicodeOfCode)
    std::copy(unicodeOfCode, unicodeOfCode + 256, values);
  else
    EncodingToUnicode(simpleFont.DictGet(Atom(N_Encoding)), values);
  const char* baseFont = BaseFontText(simpleFont);
  auto data = std::make_unique<PDFOSTREAM>();
  data->Printf(
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Morvel)\n"
      "/Ordering (UCMap%s) /Supplement 0 >> def\n/CMapName /UCMap%s def\n/CMapType 2 def\n1 begincodespacerange\n"
      "<00><FF>\nendcodespacerange\n",
      baseFont, baseFont);
  uint8_t used[32] = {};
  // The record may hold fewer than 32 bytes; the codes beyond them stay unused.
  for (uint32_t i = 0; i < 32 && i < record->usedCodes.maxidx; ++i) used[i] = record->usedCodes.ptr[i];
  // Stands in for a real CMap. Its single range makes all codes one byte long and must agree with
  // the codespace in the text above. As the pool it is empty, so the values must carry their units
  // in themselves and not point into a pool.
  CMAP layout;
  const uint8_t low = 0, high = 0xFF;
  layout.AddRange(&low, &high, 1);
  BODYSOURCE source{&layout, &layout, used, 256,
                    [](const void* context, int code) { return static_cast<const int32_t*>(context)[code]; }, values};
  WriteSections(data.get(), source);
  data->WriteString(kCMapTrailer);
  PDFOBJ dict;
  dict.InitDict(0);
  return NewStreamObject(doc, dict, std::move(data));
}

void FONTREC::ReadCIDSet(int cidCount, const PDFOBJ& font) {
  CIDSETREC::Delete(cidSet);
  // Cleared before the allocation, so that a failing new does not leave a pointer to the deleted
  // record.
  cidSet = nullptr;
  auto* fresh = new CIDSETREC;
  cidSet = fresh;
  // A CID that never gets a glyph reads as glyph 0, which WriteCIDSet leaves out.
  fresh->cidToGid.Reset(0);
  fresh->cidCount = cidCount;
  PDFOBJ set = font.DictGet(Atom(N_FontDescriptor)).DictGet(Atom(N_CIDSet));
  // A font without the stream keeps an empty set, so each CID marked later counts as missing and a
  // set gets written.
  if (!set.IsStream()) return;
  // Index of the byte that holds the bit of CID cidCount: 1000 gives 125, and the cap gives 8191.
  int bytes = cidCount > 0 ? (cidCount < 65536 ? cidCount : 65535) >> 3 : 0;
  fresh->existingSet.At(bytes);
  FILTEROWNER input;
  input.filter = OpenStream(1, set);
  if (!input.filter) return;
  for (int position = 0; position < kCidSetBytes; ++position) {
    int byte = input.filter->GetByte();
    if (byte < 0) break;
    // The stream has the lowest CID in the highest bit, the record in the lowest: 0xA0, CIDs 0 and
    // 2, is stored as 0x05.
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (0x80 >> bit)) fresh->existingSet.At(position) |= static_cast<uint8_t>(1 << bit);
  }
  CloseAndDeleteFilter(&input.filter);
}

// Records a shown CID and returns 0 if the font's /CIDSet lacks it, else 1, also when no set was
// read.
int FONTREC::MarkCID(int cid) {
  // A code the encoding does not map (-1) shows CID 0.
  cid = cid < 0 ? 0 : cid & 0xFFFF;
  SetKeyBit(usedCids, cid);
  if (!cidSet || HasKeyBit(cidSet->existingSet, cid)) return 1;
  if (modeword & kTraceFontParsing) LogPrintf("Incomplete CIDSet: %03X!!!\n", cid);
  // Counts calls, not different CIDs, because the CID is not added to the set here;
  // WriteAllCIDSets asks only whether the count is above 0.
  ++cidSet->missingCount;
  return 0;
}

void WriteCIDSet(PDFDOC* doc, CIDSETREC* record, const PDFOBJ& font) {
  std::vector<uint8_t> bits;
  const int count = record->cidCount < 65536 ? record->cidCount : 65536;
  for (int cid = 0; cid < count; ++cid) {
    // CID 0 is the .notdef glyph that every CID font program has.
    if (cid != 0 && record->cidToGid.Get(cid) <= 0) continue;
    // The buffer grows only as far as the highest CID written, so the stream has no trailing zero
    // bytes.
    size_t byte = static_cast<size_t>(cid >> 3);
    if (bits.size() <= byte) bits.resize(byte + 1, 0);
    // The two sets use opposite bit orders: CID 10 is 0x20 in byte 1 of the stream and 0x04 in
    // byte 1 of the record.
    bits[byte] |= static_cast<uint8_t>(0x80 >> (cid & 7));
    record->existingSet.At(byte) |= static_cast<uint8_t>(1 << (cid & 7));
  }
  auto data = std::make_unique<PDFOSTREAM>();
  if (!bits.empty()) data->Write(bits.data(), static_cast<int64_t>(bits.size()));
  PDFOBJ dict;
  dict.InitDict(0);
  PDFOBJ reference = NewStreamObject(doc, dict, std::move(data));
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  if (descriptor.ResolvedType() == OBJ_DICT) descriptor.DictPut(Atom(N_CIDSet), reference);
}

void WriteAllCIDSets(PDFDOC* doc) {
  FONTLIST& list = FontState(doc).fonts;
  for (int i = 0; i < list.count; ++i) {
    KEYEDENTRY<FONTREC>& entry = list.entries.ptr[i];
    // A font with a complete set keeps it as it is.
    if (entry.pointer && entry.pointer->cidSet && entry.pointer->cidSet->missingCount > 0)
      WriteCIDSet(doc, entry.pointer->cidSet, entry.key);
  }
}
