/*
 * Walks the cross-reference sections from the newest on and checks the objects in them against the
 * document's profile, repairing or removing entries in place. CheckEveryObject loads the current
 * object of each number and sends streams to the length, LZW and filter checks, other dictionaries
 * to the file specification check. MarkReachableFromTrailers puts a fresh stamp on what the
 * trailers reach, and CheckWrittenValues looks only at loaded objects with that stamp, so the
 * marking has to come first. Findings take their object number from reportPos, which both walks
 * set before they look into an object.
 */
#include "conformance/object_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "conformance/check_log.h"
#include "conformance/check_passes.h"
#include "conformance/lzw_refilter.h"
#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/pdfdoc.h"
#include "engine/process_state.h"
#include "engine/xref.h"
#include "fonts/content_interpreter.h"

namespace {

// The /Length a stream without one is taken to have.
constexpr int64_t kMissingLength = 2147483647;

// The document's file under the stream's data, or null when the data is not in it.
FILTER* FileOfStream(const STREAMINFO* info) {
  // A negative position is data held in memory, such as a rebuilt metadata stream, which has no
  // place in the file to check.
  if (!info || !info->doc || info->position < 0) return nullptr;
  return info->doc->pdffile ? info->doc->pdffile : info->source;
}

// A reader of its own on the document's file, so the document's read position stays; deleting
// it leaves the descriptor open.
struct RAWREADER {
  FILTER* reader;
  explicit RAWREADER(FILTER* file) : reader(NewFileReader(file)) {}
  ~RAWREADER() {
    if (!reader) return;
    // Without this the destructor of the reader would close the descriptor it shares with the
    // document's file.
    reader->fd = -1;
    delete reader;
  }
  RAWREADER(const RAWREADER&) = delete;
  RAWREADER& operator=(const RAWREADER&) = delete;
};

int64_t IntegerEntry(const PDFOBJ& dict, PredefinedName key, int64_t fallback) {
  PDFOBJ value = dict.DictGet(Atom(key));
  const int type = value.Deref();
  if (type == OBJ_INT) return value.u.integer;
  // The bounds lie just inside the 64-bit range, so the cast cannot overflow, and a NaN fails both
  // comparisons. A real 7.9 gives 7.
  if (type == OBJ_REAL && value.u.real > -9.2e18 && value.u.real < 9.2e18) return static_cast<int64_t>(value.u.real);
  return fallback;
}

bool ReadsKeyword(FILTER* in, const char* keyword) {
  for (const char* p = keyword; *p; ++p) {
    if (in->GetByte() != static_cast<uint8_t>(*p)) return false;
  }
  return true;
}

// What follows the stream's data at data start + /Length: a line end and "endstream" (1), then
// the line ends around "endobj" (findings 137 and 135 under PDF/A); 0 when the data does not end
// there.
bool StreamEndsAtLength(PDFDOC* doc, FILTER* file, int64_t position, int64_t length) {
  // Compared by subtraction, so a huge length cannot overflow a sum. In a file of 1000 bytes with
  // data at 900, a length of 101 is refused.
  if (length < 0 || length > file->Length() - position) return false;
  RAWREADER raw(file);
  FILTER* in = raw.reader;
  in->Seek(position + length);
  int byte = in->GetByte();
  if (byte == '\r') {
    byte = in->GetByte();
    // A lone carriage return is accepted too; the byte after it goes back because it may be the
    // first letter of the keyword.
    if (byte != '\n') in->UngetByte(byte);
  } else if (byte != '\n') {
    return false;
  }
  if (!ReadsKeyword(in, "endstream")) return false;
  FILTER* const lexerInput = doc->currentInput;
  // SkipWhitespace reads from the document's current input, so the private reader is lent to it.
  // It has to be taken back on the throwing path as well, since the reader dies with this
  // function.
  doc->currentInput = in;
  try {
    doc->SkipWhitespace();
  } catch (...) {
    doc->currentInput = lexerInput;
    throw;
  }
  doc->currentInput = lexerInput;
  // The low byte of the record is the last white space read; -1 stands for none at all.
  const int lastSpace = doc->whitespaceRecord < 0 ? -1 : (doc->whitespaceRecord & 0xFF);
  // A missing "endobj" does not make the length wrong, so the result is still true and only the
  // two line-end findings are left out.
  if (!ReadsKeyword(in, "endobj")) return true;
  if (doc->profile.pdfA) {
    if (lastSpace != '\r' && lastSpace != '\n') doc->Report(1, 137);
    if (!in->SkipEol()) doc->Report(1, 135);
  }
  return true;
}

// The length from the last "endstream" before the cutoff, less the line end before it.
int64_t ScanForEndstream(FILTER* in, int64_t length) {
  if (modeword & 0x100) LogPrintf("Fix uncompressed stream length, find endstream %lld\n", static_cast<long long>(length));
  static const char kKeyword[] = "endstream";
  const int64_t keyLength = static_cast<int64_t>(sizeof kKeyword) - 1;
  // The matcher sees one byte at a time. The reader must stand at the start of the data, because
  // the counts below are offsets from there.
  KEYMATCHER matcher(kKeyword);
  // A ring of the last 16 bytes, enough for the nine letters of the keyword and the two bytes
  // before it.
  uint8_t recent[16] = {};
  int64_t read = 0;
  int64_t best = 0;
  int64_t cutoff = kMissingLength;
  for (int byte; (byte = in->GetByte()) >= 0;) {
    recent[read & 15] = static_cast<uint8_t>(byte);
    ++read;
    if (matcher.Feed(byte)) {
      const int64_t keywordStart = read - keyLength;
      best = keywordStart;
      const int before = keywordStart >= 1 ? recent[(keywordStart - 1) & 15] : -1;
      const int beforeThat = keywordStart >= 2 ? recent[(keywordStart - 2) & 15] : -1;
      // With CR LF at offsets 100 and 101 and the keyword at 102, the data ends at 100.
      if (before == '\n' && beforeThat == '\r')
        best -= 2;
      else if (before == '\r' || before == '\n')
        best -= 1;
      // The scan goes as far past the stated length as the match lies before it. With length 100,
      // a match at 80 sets the cutoff to 120; a further match at 110 sets it to 90, which ends the
      // loop. With length 0 the cutoff is never above zero, so the first match ends it.
      cutoff = 2 * length - best;
      if (modeword & 0x100)
        LogPrintf("  bestlength: %lld, cutoff: %lld\n", static_cast<long long>(best), static_cast<long long>(cutoff));
    }
    if (read - 10 >= cutoff) break;
  }
  // Zero when the keyword was not found.
  return best;
}

// The first filter of a /Filter value (a name or an array's first element).
PDFOBJ FirstFilter(const PDFOBJ& stream) {
  PDFOBJ filter = stream.DictGet(Atom(N_Filter));
  filter.Deref();
  if (filter.type == OBJ_ARRAY) {
    PDFOBJ first = filter.GetAt(0);
    first.Deref();
    return first;
  }
  return filter;
}

// Only the first filter of a chain matters here, since it is the one that reads the raw bytes. For
// these four the decoder itself shows where the data ends; the others are measured by the search
// for "endstream".
bool IsDecodedForLength(const PDFOBJ& filter) {
  switch (filter.type == OBJ_NAME ? filter.NameSerial() : -1) {
    case N_ASCII85Decode:
    case N_ASCIIHexDecode:
    case N_FlateDecode:
    case N_LZWDecode:
      return true;
    default:
      return false;
  }
}

// One rule set for streams and inline images; inlineImage picks the finding code, for example 248
// for an unknown filter of a stream and 250 for one of an inline image.
void CheckFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parameters, bool inlineImage) {
  PDFOBJ name = filter;
  const int type = name.Deref();
  if (type == OBJ_NULL) return;
  if (type != OBJ_NAME) {
    doc->Report(4, inlineImage ? 250 : 248, "NotAName");
    return;
  }
  switch (name.NameSerial()) {
    case N_ASCII85Decode:
    case N_ASCIIHexDecode:
    case N_CCITTFaxDecode:
    case N_DCTDecode:
    case N_FlateDecode:
    case N_LZWDecode:
    case N_RunLengthDecode:
      return;
    case N_Crypt: {
      // Without a /Name the crypt filter is the identity one.
      PDFOBJ parms = parameters;
      // Parameters that are no dictionary are treated like a missing /Name.
      PDFOBJ cryptName = parms.Deref() == OBJ_DICT ? parms.DictGet(Atom(N_Name)) : PDFOBJ();
      if (cryptName.ResolvedType() == OBJ_NULL || PDFOBJ::IsName(cryptName, Atom(N_Identity))) return;
      doc->Report(4, inlineImage ? 251 : 249);
      return;
    }
    case N_JBIG2Decode:
      // Inline images may not use this filter under any profile checked here, while a stream is
      // reported for report-only profiles alone.
      if (inlineImage)
        doc->Report(4, 252);
      else if (doc->profile.reportOnly)
        doc->Report(1, 331);
      return;
    case N_JPXDecode:
      if (inlineImage)
        doc->Report(4, 253);
      else if (doc->profile.pdfA1)
        doc->Report(4, 328);
      return;
    default:
      doc->Report(4, inlineImage ? 250 : 248, name.NameText());
      return;
  }
}

void RemoveWithFinding(PDFDOC* doc, const PDFOBJ& dict, PredefinedName key, int code) {
  if (dict.DictGet(Atom(key)).type == OBJ_NULL) return;
  // The copy is a second handle on the same dictionary, so the removal reaches the caller's object
  // although the parameter is const.
  PDFOBJ holder = dict;
  holder.DictRemove(Atom(key));
  doc->Report(3, code);
}

void CheckStreamObject(PDFDOC* doc, const PDFOBJ& stream, int firstPass) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  const STREAMINFO* info = stream.u.dict->stream;
  if (firstPass) {
    if (FILTER* file = FileOfStream(info)) {
      // A missing or non-numeric /Length becomes the very large fallback, which in a smaller file
      // fails the end test and so leads to the repair.
      const int64_t length = IntegerEntry(stream, N_Length, kMissingLength);
      if (!StreamEndsAtLength(doc, file, info->position, length)) {
        if (profile.pdfA) doc->Report(1, 138);
        // Runs under every profile, while the finding above is for PDF/A only.
        FixStreamLength(doc, stream);
      }
    }
  }
  if (profile.pdfX || profile.pdfA) {
    RemoveWithFinding(doc, stream, N_F, 152);
    RemoveWithFinding(doc, stream, N_FFilter, 154);
    RemoveWithFinding(doc, stream, N_FDecodeParms, 153);
    // Comes before the filter check, because removing LZW can change /Filter and /DecodeParms; the
    // two are read afterwards for that reason.
    if (const int layers = CheckLZW(stream)) RemoveLZW(doc, stream, layers);
    PDFOBJ filter = stream.DictGet(Atom(N_Filter));
    PDFOBJ parms = stream.DictGet(Atom(N_DecodeParms));
    if (filter.Deref() == OBJ_ARRAY) {
      parms.Deref();
      const int count = filter.Count();
      // Filters and parameters are paired by index: element 1 of /DecodeParms belongs to element 1
      // of /Filter.
      for (int i = 0; i < count; ++i) CheckStreamFilter(doc, filter.GetAt(i), parms.GetAt(i));
    } else {
      CheckStreamFilter(doc, filter, parms);
    }
  }
  if (profile.pdf20) {
    PDFOBJ resources = stream.DictGet(Atom(N_Resources));
    if (resources.Deref() == OBJ_DICT) RemoveWithFinding(doc, resources, N_ProcSet, 433);
  }
}

void CheckPlainDictionary(PDFDOC* doc, XREFENTRY* entry, const PDFOBJ& reference, const PDFOBJ& dict) {
  const CONFORMANCEPROFILE& profile = doc->profile;
  if (!PDFOBJ::IsName(dict.DictGet(Atom(N_Type)), Atom(N_Filespec))) return;
  // Entered only when /EF is present. PDF/A-1 loses the entry; parts 2 and 3 keep it and have the
  // embedded file checked through its reference.
  if (profile.pdfA && dict.DictGet(Atom(N_EF)).type != OBJ_NULL) {
    if (profile.pdfA1)
      RemoveWithFinding(doc, dict, N_EF, 27);
    else if (profile.pdfA23)
      CheckEmbeddedFile(doc, reference);
  } else if (profile.pdfX) {
    doc->Report(3, 376);
    // Empties the object's own entry rather than the dictionary, so whatever refers to this number
    // finds no value any more.
    entry->value.Clear();
  } else if (profile.pdf20) {
    RemoveWithFinding(doc, dict, N_DOS, 434);
    RemoveWithFinding(doc, dict, N_Mac, 435);
    RemoveWithFinding(doc, dict, N_Unix, 436);
  }
}

}  // namespace

void MarkReachableFromTrailers(PDFDOC* doc) {
  doc->ClearWriterState();
  // A new stamp value makes the marks of earlier passes stale without a walk to clear them.
  ++doc->passStampCounter;
  int64_t highest = 0;
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    doc->MarkReachable(&section->trailer);
    // First plus count is one past the section's last number: a section from 0 with 10 entries
    // gives 10.
    highest = std::max(highest, static_cast<int64_t>(section->first) + section->count);
  }
  if (highest > doc->highestObjectNumber) doc->highestObjectNumber = static_cast<int>(highest);
  // Set only while it is still zero, so numbers already handed out to new objects are not given
  // again.
  if (doc->nextNewObject == 0) doc->nextNewObject = doc->highestObjectNumber;
}

namespace {

void CheckWrittenName(PDFDOC* doc, const PDFNAME* atom) {
  const char* text = atom && atom->text ? atom->text : "";
  // The limit counts bytes, not characters; a missing text counts as an empty name.
  if (std::strlen(text) > static_cast<size_t>(kNameTokenMax)) doc->Report(4, 164);
  if (doc->profile.pdfA23 && !IsValidUtf8(text)) doc->Report(4, 236);
}

// A real with no fraction is written without a point, so it reads back as an integer.
void CheckWrittenNumber(PDFDOC* doc, const PDFOBJ& value) {
  if (value.type == OBJ_INT || value.type == OBJ_INT2) {
    if (OutsidePdfAIntegers(value.u.integer)) doc->Report(4, 163);
    return;
  }
  const double real = value.u.real;
  if (!std::isfinite(real) || real == 0) return;
  // 3000000000.0 has no fraction, so it is judged as an integer and is finding 163; 0.5 goes to
  // the limits for reals instead.
  if (std::floor(real) == real) {
    if (real < INT32_MIN || real > INT32_MAX) doc->Report(4, 163);
  } else if (OutsidePdfAReals(real, doc->profile.pdfA23 != 0)) {
    doc->Report(4, 245);
  }
}

}  // namespace

void CheckWrittenValues(PDFDOC* doc) {
  if (!doc->profile.pdfA) return;
  const uint32_t stamp = doc->passStampCounter;
  const REPORTPOS saved = doc->reportPos;
  // An explicit stack in place of recursion, so deep nesting cannot exhaust the call stack. The
  // pointers go straight into arrays and dictionaries, so the loop must not change any of them.
  std::vector<const PDFOBJ*> pending;
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      const XREFENTRY& entry = section->entries[i];
      // Skips what the last marking did not reach, free entries, and objects not in memory;
      // nothing is loaded here.
      if (entry.passStamp != stamp || entry.generation >= kFreeGeneration || !entry.IsLoaded()) continue;
      doc->reportPos.objectNumber = section->first + i;
      doc->reportPos.generation = static_cast<int>(entry.generation);
      pending.assign(1, &entry.value);
      while (!pending.empty()) {
        const PDFOBJ& value = *pending.back();
        pending.pop_back();
        switch (value.type) {
          case OBJ_INT:
          case OBJ_INT2:
          case OBJ_REAL:
            CheckWrittenNumber(doc, value);
            break;
          case OBJ_NAME:
            CheckWrittenName(doc, value.u.atom);
            break;
          case OBJ_ARRAY:
            for (int32_t k = 0; k < value.u.array->count; ++k) pending.push_back(&value.u.array->elements[k]);
            break;
          case OBJ_DICT:
            for (int32_t k = 0; k < value.u.dict->slotCount; ++k) {
              const DICTENTRY& slot = value.u.dict->slots[k];
              // An empty slot has no key and no value to look at.
              if (!slot.key) continue;
              CheckWrittenName(doc, slot.key);
              pending.push_back(&slot.value);
            }
            break;
          // References end here: their targets are visited through their own entries, so a cycle
          // of objects cannot loop.
          default:
            break;
        }
      }
    }
  }
  // Gives the caller back the position it had before the walk.
  doc->reportPos = saved;
}

void CheckEveryObject(PDFDOC* doc, int firstPass) {
  std::vector<bool> seen;
  for (XREFSECTION* section = doc->sections.head; section; section = section->next) {
    for (int32_t i = 0; i < section->count; ++i) {
      XREFENTRY* entry = &section->entries[i];
      const int32_t number = section->first + i;
      if (number <= 0) continue;
      // The newest entry of a number is the current object, a free one included.
      if (seen.size() <= static_cast<size_t>(number)) seen.resize(static_cast<size_t>(number) + 1, false);
      // If number 12 is free in the newest section but in use in an older one, the free entry has
      // already claimed the number, so the outdated object is not checked.
      if (seen[static_cast<size_t>(number)]) continue;
      seen[static_cast<size_t>(number)] = true;
      if (entry->generation >= kFreeGeneration) continue;
      PDFOBJ reference;
      reference.SetRef(number, static_cast<int32_t>(entry->generation), doc);
      if (modeword & 0x2) LogPrintf("loading %s\n", reference.DebugText());
      PDFOBJ value = reference;
      try {
        value.Deref();
      } catch (ZARVOL_RETURN_CODE) {
        continue;  // an object that cannot be loaded is not looked at
      }
      if (value.type != OBJ_DICT) continue;
      // Set before the checks, so that their findings name this object.
      SetCurrentObject(doc, reference);
      if (value.u.dict->stream) {
        CheckStreamObject(doc, value, firstPass);
      } else {
        XREFENTRY* loaded = reference.LoadReferenced();
        // The entry goes along because a PDF/X file specification is cleared there, not in the
        // dictionary.
        if (loaded) CheckPlainDictionary(doc, loaded, reference, value);
      }
      CheckStackEmpty(doc);
    }
  }
  doc->reportPos.objectNumber = doc->reportPos.generation = 0;
}

// Measures the stream's data in the file again and puts the result in /Length. It returns without
// a change for values that are no streams, for data outside this document's file, and for streams
// with input encryption or a /FunctionType.
void FixStreamLength(PDFDOC* doc, const PDFOBJ& stream) {
  PDFOBJ dict = stream;
  if (dict.Deref() != OBJ_DICT || !dict.u.dict->stream) return;
  const STREAMINFO* info = dict.u.dict->stream;
  FILTER* file = FileOfStream(info);
  if (!file || info->doc != doc) return;
  if (StreamInputCrypt(dict) != 0 || dict.DictGet(Atom(N_FunctionType)).type != OBJ_NULL) return;
  // The fallback is 0 here, unlike in the check: without a usable /Length the scan stops at the
  // first "endstream".
  const int64_t length = IntegerEntry(dict, N_Length, 0);
  // The bytes from the data's start to the end of the file, the upper limit for every length
  // worked out below.
  const int64_t available = std::max<int64_t>(0, file->Length() - info->position);
  RAWREADER raw(file);
  raw.reader->Seek(info->position);
  int64_t fixed = 0;
  const PDFOBJ filter = FirstFilter(dict);
  if (IsDecodedForLength(filter)) {
    // The bytes the decoder consumed, counted at the raw reader: its buffer is not data.
    FILTER* decoder = nullptr;
    try {
      decoder = MakeDecodeFilter(raw.reader, 0, info, filter, dict.DictGet(Atom(N_DecodeParms)));
    } catch (ZARVOL_RETURN_CODE) {
      decoder = nullptr;
    }
    if (decoder) {
      uint8_t sink[4096];
      try {
        // The decoded bytes are thrown away; the loop runs only to move the raw reader to the end
        // of the data.
        while (decoder->Read(sink, sizeof sink) > 0) {
        }
      } catch (ZARVOL_RETURN_CODE) {
        // Damaged data: the length covers what could be read.
      }
      // Must be read before the decoder is deleted, since the raw reader goes with it.
      fixed = raw.reader->Tell() - info->position;
      FILTER* bottom = raw.reader;
      // The decoder owns the reader now. The guard lets go of it to avoid a second delete, and as
      // its destructor then does nothing, the descriptor has to be detached by hand on the next
      // line.
      raw.reader = nullptr;
      bottom->fd = -1;
      delete decoder;  // deletes the raw reader with it
    }
    if (modeword & 0x100)
      LogPrintf("Fixed length: %lld, original length: %lld\n", static_cast<long long>(fixed),
                static_cast<long long>(length));
  } else {
    // A length beyond the file says nothing: the first "endstream" ends the data then, so the
    // scan neither swallows the objects after it nor reads to the end for every such stream.
    fixed = ScanForEndstream(raw.reader, length > available ? 0 : length);
    if (modeword & 0x100)
      LogPrintf("Fixed length: %lld, original length: %lld\n", static_cast<long long>(fixed),
                static_cast<long long>(length));
    const int64_t length1 = IntegerEntry(dict, N_Length1, 0);
    if (length1 > 0) {
      const int64_t length2 = IntegerEntry(dict, N_Length2, 0);
      const int64_t length3 = IntegerEntry(dict, N_Length3, 0);
      // Each part is clamped to the file, so the sum cannot overflow.
      const int64_t sum = std::min(length1, available) + std::clamp<int64_t>(length2, 0, available) +
                          std::clamp<int64_t>(length3, 0, available);
      // The parts can only raise the result: 1000 + 500 + 0 = 1500 replaces a scanned 1200, but a
      // smaller sum is ignored.
      if (sum > fixed) {
        if (modeword & 0x100)
          LogPrintf("Corrected length: %lld: %lld\n", static_cast<long long>(sum), static_cast<long long>(fixed));
        fixed = sum;
      }
    }
  }
  // The sum above can reach three times the bytes available, so the final value is cut to what the
  // file holds.
  fixed = std::clamp<int64_t>(fixed, 0, available);
  PDFOBJ repaired;
  repaired.SetInt(fixed);
  // The new length is a direct integer. If /Length was a reference, the object it named is left
  // alone, as another stream may use it too.
  dict.DictPut(Atom(N_Length), repaired);
}

// The false selects the finding codes for streams.
void CheckStreamFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms) { CheckFilter(doc, filter, parms, false); }

void CheckInlineImageFilter(PDFDOC* doc, const PDFOBJ& filter, const PDFOBJ& parms) {
  // The interpreter asks on plain saves too, where no profile's rules apply.
  if (doc->profile.anyConformance) CheckFilter(doc, filter, parms, true);
}
