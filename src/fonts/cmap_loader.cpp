// CMap loading and parsing.
#include "fonts/cmap_loader.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_state.h"

const char kBinaryCMapMagic[] = "VanTrel CMap file v1.0";
const char kCidUnicodeMagic[] = "Vantrel CID-UNI mapping 1.0";

namespace {

constexpr size_t kMagicBytes = 32;
constexpr size_t kBinaryHeaderBytes = 360;
constexpr size_t kCidUnicodeHeaderBytes = 164;

// The compare covers all 32 bytes, so the text must be followed by zeros up to that length. It
// reads 32 bytes of data unasked: callers check the size first.
bool MagicMatches(const uint8_t* data, const char* magic) {
  uint8_t padded[kMagicBytes] = {};
  memcpy(padded, magic, strlen(magic));
  return memcmp(data, padded, kMagicBytes) == 0;
}


// Restores the document's input, lexer mode and operand stack depth on every exit.
struct LEXERSCOPE {
  PDFDOC* doc;
  FILTER* input;
  int lenient;
  int depth;
  // A usecmap operator starts another parse inside a running one; the saved input and depth let
  // the outer parse go on where it stopped.
  explicit LEXERSCOPE(PDFDOC* d) : doc(d), input(d->currentInput), lenient(d->lenientSyntax), depth(opp) {}
  ~LEXERSCOPE() {
    if (opp > depth) OPSTACK::PopN(opp - depth);
    doc->currentInput = input;
    doc->lenientSyntax = lenient;
  }
};

// Keeps a key in the document's list of CMaps being loaded while the load runs.
struct LOADINGSCOPE {
  std::vector<PDFOBJ>& list;
  size_t size;
  LOADINGSCOPE(std::vector<PDFOBJ>& l, const PDFOBJ& key, const PDFOBJ& resolved) : list(l), size(l.size()) {
    // Each load adds two entries, the key as given and its resolved value, which is why LoadCMap
    // compares the list's size with twice the depth bound.
    list.push_back(key);
    list.push_back(resolved);
  }
  ~LOADINGSCOPE() { list.resize(size); }
};

bool IsLoading(const std::vector<PDFOBJ>& list, const PDFOBJ& key, const PDFOBJ& resolved) {
  for (const PDFOBJ& entry : list)
    if (PDFOBJ::Equals(entry, key) || (resolved.type == OBJ_DICT && PDFOBJ::Equals(entry, resolved))) return true;
  return false;
}

// Reads the text form of a CMap. Next leaves a token both in currentToken and on the operand
// stack, so the methods test the type first and then Pop the value. Run picks the section by its
// operator, and the section reads its own entries up to the closing keyword.
struct CMAPPARSER {
  PDFDOC* doc;
  CMAPCACHE* cache;
  int hostFiles;
  CMAP* cmap;
  // Operand stack depth before the first token; Run never trims below it.
  int base;
  // Counted over all range sections of one parse, so that many wide ranges together still reach
  // the limit.
  int64_t steps = 0;

  int Next() { return doc->NextToken(); }
  PDFOBJ& Token() { return doc->currentToken; }
  int TokenType() { return doc->currentToken.type; }
  PDFOBJ Pop() {
    PDFOBJ value;
    OPSTACK::PopInto(value);
    return value;
  }
  void Step() {
    if (++steps > kMaxCMapSteps) ThrowLimitCheck();
  }

  void Run();
  void CharSection();
  void CodespaceRanges();
  void Ranges(bool notdef);
  void UseCMap();
};

// The big-endian value of a code string's last four bytes.
uint32_t CodeValue(const PDFOBJ& code) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(code.u.string->bytes);
  uint32_t value = 0;
  for (int i = 0; i < code.u.string->length; ++i) value = value << 8 | bytes[i];
  return value;
}

// The count written before the operator is not used: pairs are read until a token of another type
// comes.
void CMAPPARSER::CharSection() {
  for (;;) {
    if (!Next() || TokenType() != OBJ_STRING) break;
    PDFOBJ code = Pop();
    if (!Next() || (TokenType() != OBJ_STRING && TokenType() != OBJ_INT)) break;
    PDFOBJ destination = Pop();
    cmap->SetCodeValue(code, destination);
  }
  // The closing keyword is taken off the stack here, because Run goes straight on to the next
  // token.
  if (TokenType() == OBJ_KEYWORD) Pop();
}

void CMAPPARSER::CodespaceRanges() {
  if (!Next()) return;
  while (TokenType() == OBJ_STRING) {
    PDFOBJ low = Pop();
    if (!Next() || TokenType() != OBJ_STRING) return;
    PDFOBJ high = Pop();
    int length = low.u.string->length;
    // The throw ends the whole parse in Run's catch, and ranges added before it stay.
    if (length < 1 || length > 4 || length != high.u.string->length) ThrowRangeCheck();
    cmap->AddRange(reinterpret_cast<const uint8_t*>(low.u.string->bytes),
                   reinterpret_cast<const uint8_t*>(high.u.string->bytes), length);
    if (cmap->rangeCount >= 16) return;
    if (!Next()) return;
  }
  if (TokenType() == OBJ_KEYWORD) Pop();
}

// Adds one to a big-endian byte string: false on a carry out of the first byte.
bool IncrementBytes(std::string& bytes) {
  for (size_t i = bytes.size(); i-- > 0;) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    // The byte wraps from FF to 00 and the carry moves left: 00 FF becomes 01 00, while FF FF
    // becomes 00 00 and gives false.
    bytes[i] = static_cast<char>(byte + 1);
    if (byte != 0xFF) return true;
  }
  return false;
}

// Each entry is a low code, a high code and a destination: a string or integer that counts up with
// the code, or an array with one string per code. In a notdef range all codes share one
// destination, and the array form is not accepted.
void CMAPPARSER::Ranges(bool notdef) {
  if (!Next()) return;
  while (TokenType() == OBJ_STRING) {
    PDFOBJ lowValue = Pop();
    if (!Next() || TokenType() != OBJ_STRING) return;
    PDFOBJ highValue = Pop();
    if (!Next()) return;
    // Codes above 0xFFFF are never stored, so the range stops there.
    uint32_t low = CodeValue(lowValue);
    uint32_t high = CodeValue(highValue);
    int lowLength = lowValue.u.string->length;
    if (TokenType() == OBJ_STRING || TokenType() == OBJ_INT) {
      PDFOBJ destination = Pop();
      if (lowLength <= 4 && static_cast<int32_t>(low) <= static_cast<int32_t>(high)) {
        // The cap also lets the loop end: with last at 0xFFFFFFFF, c <= last would hold for every
        // c.
        uint32_t last = high < 0xFFFF ? high : 0xFFFF;
        std::string text;
        if (destination.type == OBJ_STRING) text.assign(destination.u.string->bytes, destination.u.string->length);
        PDFOBJ code;
        for (uint32_t c = low; c <= last; ++c) {
          Step();
          code.SetInt(c);
          if (destination.type == OBJ_STRING) {
            // The running value lives in text, and destination gets a new string from it each
            // round. For <41> <43> <0061>, the codes 41, 42 and 43 get 0061, 0062 and 0063.
            destination.InitString(text.data(), text.size());
            cmap->SetCodeValue(code, destination);
            // Runs after the value is stored, so the code that reaches the highest destination is
            // still mapped before the range stops.
            if (!notdef && !IncrementBytes(text)) break;
          } else {
            cmap->SetCodeValue(code, destination);
            if (!notdef) destination.SetInt(destination.u.integer + 1);
          }
        }
      }
    } else if (TokenType() == OBJ_MARK && !notdef) {
      // The number of strings in the array, not the high code, decides how many codes are set.
      uint32_t c = low;
      for (;;) {
        if (!Next() || TokenType() != OBJ_STRING) break;
        Step();
        PDFOBJ destination = Pop();
        PDFOBJ code;
        // The mask keeps the code within its byte length: after one-byte FF comes 00, not 100.
        // Codes of four bytes skip it, since shifting a 32-bit value by 32 is undefined.
        code.SetInt(lowLength >= 4 ? c : c & ((1u << (8 * lowLength)) - 1));
        cmap->SetCodeValue(code, destination);
        ++c;
      }
      // The "]" made an (empty) array of what was left above the mark.
      if (TokenType() == OBJ_ARRAY) Pop();
    } else {
      return;
    }
    if (!Next()) return;
  }
  if (TokenType() == OBJ_KEYWORD) Pop();
}

// Run has already popped the keyword, so the top of the stack is the name written before it.
void CMAPPARSER::UseCMap() {
  if (opp <= 0) return;
  PDFOBJ name = Pop();
  CMAP* base = LoadCMap(doc, cache, name, hostFiles);
  // A base that cannot be loaded, or that is itself being loaded further up the chain, gives null,
  // and the map goes on without it.
  if (base) cmap->CopyFrom(*base);
}

void CMAPPARSER::Run() {
  try {
    // ParseCMapData has read the first token to tell the formats apart, so the loop handles that
    // one before it asks for another.
    for (int more = 1; more; more = Next()) {
      PDFOBJ& token = Token();
      // Keywords leave the stack at once, so that an operator finds its operands on top.
      if (token.type == OBJ_KEYWORD) Pop();
      if (opp - base > kMaxCMapOperands) {
        // Unused operands pile up, since only keywords are popped above. The newest one survives
        // the trim because the next operator may need it, as usecmap needs its name.
        PDFOBJ newest = Pop();
        OPSTACK::PopN(opp - base);
        OPSTACK::Push(newest);
      }
      if (token.type != OBJ_KEYWORD && token.type != OBJ_NAME) continue;
      switch (token.NameSerial()) {
        case N_WMode:
          if (token.type != OBJ_NAME) break;
          // In "/WMode 1 def" the value is the token after the name, so it is read here and popped
          // as an integer.
          if (!Next()) return;
          cmap->wMode = OPSTACK::PopInt();
          break;
        // Unicode and CID sections share their code: SetCodeValue tells them apart by the type of
        // the destination.
        case N_beginbfchar:
        case N_begincidchar:
        case N_beginnotdefchar:
          if (token.type == OBJ_KEYWORD) CharSection();
          break;
        case N_beginbfrange:
        case N_begincidrange:
          if (token.type == OBJ_KEYWORD) Ranges(false);
          break;
        case N_beginnotdefrange:
          if (token.type == OBJ_KEYWORD) Ranges(true);
          break;
        case N_begincodespacerange:
          if (token.type == OBJ_KEYWORD) CodespaceRanges();
          break;
        case N_usecmap:
          if (token.type == OBJ_KEYWORD) UseCMap();
          break;
        default:
          break;
      }
    }
  } catch (ZARVOL_RETURN_CODE) {
    // A bad range, a type error or a limit ends the parse; the map built so far is kept.
  }
}

CMAP* ReadBinaryCMap(PDFDOC* doc, CMAPCACHE* cache, const uint8_t* data, size_t size, int hostFiles) {
  if (size < kBinaryHeaderBytes || !MagicMatches(data, kBinaryCMapMagic)) return nullptr;
  CMAPOWNER owner;
  owner.cmap = new CMAP;
  CMAP* cmap = owner.cmap;
  // The header holds two 128-byte names, at 32 and 160. When they differ, the second names a CMap
  // to start from, and the entries below are added on top of it.
  if (memcmp(data + 32, data + 160, 128) != 0) {
    char name[129];
    memcpy(name, data + 160, 128);
    // A name may fill all 128 bytes, so the terminator needs a byte of its own.
    name[128] = 0;
    PDFOBJ used;
    used.InitName(PDFNAME::Intern(name));
    if (CMAP* base = LoadCMap(doc, cache, used, hostFiles)) cmap->CopyFrom(*base);
  }
  cmap->wMode = static_cast<int32_t>(Little32(data + 356));
  // Each count is bounded by the entries the file still holds: the first short read ends it.
  size_t at = kBinaryHeaderBytes;
  int64_t count = 0;
  if (at + 4 <= size) count = static_cast<int32_t>(Little32(data + at));
  at += 4;
  for (int64_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
    int low = static_cast<int>(Little16(data + at));
    int high = static_cast<int>(Little16(data + at + 2));
    uint8_t lowBytes[2] = {static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
    uint8_t highBytes[2] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high)};
    // The file stores both ends in 16 bits. When neither has a high byte the range is one byte
    // long: 0020..007E gives <20>..<7E>, while 8140..9FFC stays a two-byte range.
    if (!(low >> 8) && !(high >> 8)) {
      cmap->AddRange(lowBytes + 1, highBytes + 1, 1);
    } else {
      cmap->AddRange(lowBytes, highBytes, 2);
    }
  }
  int64_t steps = 0;
  // Two tables of the same layout follow each other. In the first, all codes of a range share one
  // CID; in the second the CID counts up, so codes 20 to 22 with CID 1 give 1, 2 and 3.
  for (int incrementing = 0; incrementing < 2; ++incrementing) {
    if (at + 4 > size) break;
    int64_t ranges = static_cast<int32_t>(Little32(data + at));
    at += 4;
    for (int64_t i = 0; i < ranges && at + 6 <= size; ++i, at += 6) {
      int low = static_cast<int>(Little16(data + at));
      int high = static_cast<int>(Little16(data + at + 2));
      int cid = static_cast<int>(Little16(data + at + 4));
      for (int code = low; code <= high; ++code) {
        // The count runs across both tables. Past the limit, each further range ends at its first
        // code, so the remaining work is bounded by the file's size.
        if (++steps > kMaxCMapSteps) break;
        cmap->codeMap.Set(code, incrementing ? cid + (code - low) : cid);
      }
    }
  }
  owner.cmap = nullptr;
  return cmap;
}

// After the header comes one byte per CID with its number of 16-bit units, then the units of all
// CIDs in one run. With counts 1 and 2, CID 0 takes the first two bytes and CID 1 the next four.
CMAP* ReadCidUnicodeFile(const uint8_t* data, size_t size) {
  if (size < kCidUnicodeHeaderBytes || !MagicMatches(data, kCidUnicodeMagic)) return nullptr;
  CMAPOWNER owner;
  owner.cmap = new CMAP;
  CMAP* cmap = owner.cmap;
  const uint8_t low[2] = {0, 0}, high[2] = {0xFF, 0xFF};
  cmap->AddRange(low, high, 2);
  int64_t count = static_cast<int32_t>(Little32(data + 160));
  const size_t counts = kCidUnicodeHeaderBytes;
  // A count that is negative, too large or beyond the data leaves a map without entries, which is
  // still returned.
  if (count >= 0 && count <= kMaxCidUnicodeCount && counts + static_cast<size_t>(count) <= size) {
    size_t at = counts + static_cast<size_t>(count);
    uint8_t units[14];
    for (int cid = 0; cid < count; ++cid) {
      int k = data[counts + cid];
      // Such a CID stays unmapped and takes no units, so the read position does not move.
      if (k < 1 || k > 7) continue;
      if (at + 2 * k > size) break;
      for (int i = 0; i < k; ++i) {
        // The file is little-endian and SetUnicode takes big-endian bytes: 41 00 is passed as 00
        // 41.
        units[2 * i] = data[at + 2 * i + 1];
        units[2 * i + 1] = data[at + 2 * i];
      }
      cmap->SetUnicode(cid, units, 2 * k);
      at += 2 * k;
    }
  }
  owner.cmap = nullptr;
  return cmap;
}

}  // namespace

CMAP* CMAP::NewIdentity() {
  CMAP* cmap = new CMAP;
  const uint8_t low[2] = {0, 0}, high[2] = {0xFF, 0xFF};
  cmap->AddRange(low, high, 2);
  // The absent storage is what makes the map an identity: CIDITER::Next then returns the code
  // itself.
  cmap->codeMap.Free();
  cmap->codeMap.defaultValue = -1;
  return cmap;
}

bool CMAP::AddRange(const uint8_t* low, const uint8_t* high, int byteCount) {
  if (rangeCount >= 16 || byteCount < 1 || byteCount > 4) return false;
  CODESPACERANGE& range = ranges[rangeCount++];
  memset(&range, 0, sizeof range);
  memcpy(range.low, low, static_cast<size_t>(byteCount));
  memcpy(range.high, high, static_cast<size_t>(byteCount));
  range.byteCount = byteCount;
  // CIDITER::CodeLength starts its search at the shortest length and takes the longest as its
  // first bound, so both must follow each range added.
  if (byteCount < minCodeLength) minCodeLength = byteCount;
  if (byteCount > maxCodeLength) maxCodeLength = byteCount;
  return true;
}

// Works from the number alone, so ranges of different lengths can hold the same value, and the
// earlier one wins: 41 gives 1 when <00>..<80> stands before <0000>..<FFFF>.
int CMAP::CodeLength(int code) const {
  for (int i = 0; i < rangeCount; ++i) {
    const CODESPACERANGE& range = ranges[i];
    uint32_t low = 0, high = 0;
    for (int b = 0; b < range.byteCount; ++b) {
      low = low << 8 | range.low[b];
      high = high << 8 | range.high[b];
    }
    uint32_t value = static_cast<uint32_t>(code);
    // Four-byte ranges skip the shift, which would be by all 32 bits of the value.
    if (value >= low && value <= high && (range.byteCount == 4 || value >> (8 * range.byteCount) == 0))
      return range.byteCount;
  }
  // A code outside the ranges takes the length of the first range, or 1 when there is none.
  return rangeCount > 0 ? ranges[0].byteCount : 1;
}

// The destination's type decides what is stored: a string is Unicode text, an integer is a CID.
// Other types are ignored.
void CMAP::SetCodeValue(const PDFOBJ& code, const PDFOBJ& destination) {
  int key;
  if (code.type == OBJ_INT) {
    key = static_cast<int>(code.u.integer);
  } else if (code.type == OBJ_STRING) {
    key = static_cast<int>(CodeValue(code));
  } else {
    return;
  }
  if (destination.type == OBJ_STRING) {
    SetUnicode(key, reinterpret_cast<const uint8_t*>(destination.u.string->bytes), destination.u.string->length);
  } else if (destination.type == OBJ_INT) {
    codeMap.Set(key, static_cast<int>(destination.u.integer));
  }
}

// The name can come from the document and is handed to findCMapFile, so only letters, digits and .
// _ + - pass: "Test-H" gives 1, "a/b" gives 0. The names "." and ".." consist of allowed
// characters and need their own test.
int IsSafeCMapName(const char* name) {
  if (!name) return 0;
  size_t length = strlen(name);
  if (length < 1 || length > 127 || !strcmp(name, ".") || !strcmp(name, "..")) return 0;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '+' || c == '-';
    if (!ok) return 0;
  }
  return 1;
}

CMAP* ParseCMapData(PDFDOC* doc, CMAPCACHE* cache, const uint8_t* data, size_t size, int hostFiles) {
  LEXERSCOPE scope(doc);
  MEMSTREAM input(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  doc->currentInput = &input;
  doc->lenientSyntax = 1;  // PostScript procedures around the mappings are skipped, not errors
  int more = 0;
  try {
    more = doc->NextToken();
  } catch (ZARVOL_RETURN_CODE) {
    // An error in the first token counts as empty input: the result is a map without entries, not
    // null.
    more = 0;
  }
  if (more && doc->currentToken.type == OBJ_KEYWORD) {
    int64_t serial = doc->currentToken.NameSerial();
    // The two file kinds differ in the case of one letter in their first word. The readers then
    // check the full magic and give null if it does not fit; the data is not tried as text.
    if (serial == N_VanTrel) return ReadBinaryCMap(doc, cache, data, size, hostFiles);
    if (serial == N_Vantrel) return ReadCidUnicodeFile(data, size);
  }
  CMAPOWNER owner;
  owner.cmap = new CMAP;
  if (more) {
    CMAPPARSER parser{doc, cache, hostFiles, owner.cmap, scope.depth};
    parser.Run();
  }
  CMAP* cmap = owner.cmap;
  owner.cmap = nullptr;
  return cmap;
}

CMAP* LoadCMap(PDFDOC* doc, CMAPCACHE* cache, const PDFOBJ& value, int hostFiles) {
  // The key is the value as the caller passed it, before it is resolved, and the same value is
  // used for Add below.
  if (CMAP* cached = cache->Find(value)) return cached;
  FONTSTATE& fonts = FontState(doc);
  PDFOBJ resolved(value);
  resolved.Deref();
  // A usecmap chain ends at a CMap that is being loaded or past the depth bound.
  if (IsLoading(fonts.cmapsLoading, value, resolved) ||
      fonts.cmapsLoading.size() >= 2 * static_cast<size_t>(kMaxUseCMapDepth))
    return nullptr;
  LOADINGSCOPE loading(fonts.cmapsLoading, value, resolved);

  CMAPOWNER owner;
  if (resolved.IsStream()) {
    FILTEROWNER input;
    input.filter = OpenStream(1, resolved);
    if (input.filter) {
      std::vector<uint8_t> data = ReadFilterBytes(input.filter, kMaxDecodedFontBytes);
      CloseAndDeleteFilter(&input.filter);
      owner.cmap = ParseCMapData(doc, cache, data.data(), data.size(), hostFiles);
    }
  } else if (resolved.type != OBJ_NAME) {
    return nullptr;
  } else {
    int64_t serial = resolved.NameSerial();
    if (serial == N_WinAnsiEncoding || serial == N_MacRomanEncoding || serial == N_MacExpertEncoding) {
      // The simple encodings start from the identity map, and FromSimpleEncoding then works on it.
      owner.cmap = CMAP::NewIdentity();
      owner.cmap->FromSimpleEncoding(resolved);
    } else if (serial == N_Identity_H || serial == N_Identity_V) {
      owner.cmap = CMAP::NewIdentity();
      if (serial == N_Identity_V) owner.cmap->wMode = 1;
      // With this array present, CIDITER::Next marks each code it reads.
      owner.cmap->usedCodes = new GROWARRAY<uint8_t>;
    } else if (hostFiles && g_hooks.findCMapFile) {
      const char* name = resolved.NameText();
      if (!IsSafeCMapName(name)) return nullptr;
      const char* path = g_hooks.findCMapFile(name);
      if (!path || !*path) return nullptr;
      FILTEROWNER input;
      input.filter = FILTER::OpenRead(path);
      if (!input.filter) return nullptr;
      std::vector<uint8_t> data = ReadFilterBytes(input.filter, kMaxDecodedFontBytes);
      CloseAndDeleteFilter(&input.filter);
      owner.cmap = ParseCMapData(doc, cache, data.data(), data.size(), 1);
      if (owner.cmap) owner.cmap->usedCodes = new GROWARRAY<uint8_t>;
    }
  }
  // Failures are not cached, so a later call with the same value tries again.
  if (!owner.cmap) return nullptr;
  CMAP* cmap = owner.cmap;
  owner.cmap = nullptr;
  // From here the map belongs to the cache; callers get a pointer they must not delete.
  cache->Add(value, cmap);
  return cmap;
}

CMAP* LoadCIDUnicodeCMap(PDFDOC* doc, const PDFOBJ& cidFont) {
  PDFOBJ info = cidFont.DictGet(Atom(N_CIDSystemInfo));
  if (IsNotString(info.DictGet(Atom(N_Registry)), "Adobe")) return nullptr;
  PDFOBJ ordering = info.DictGet(Atom(N_Ordering));
  static const char* const kOrderings[] = {"GB1", "CNS1", "Japan1", "Korea1"};
  for (const char* text : kOrderings) {
    if (IsNotString(ordering, text)) continue;
    // An ordering of Japan1 gives the name Adobe-Japan1-UCS2, which LoadCMap may look up among the
    // host's files.
    std::string name = std::string("Adobe-") + text + "-UCS2";
    PDFOBJ key;
    key.InitName(PDFNAME::Intern(name.c_str()));
    return LoadCMap(doc, &FontState(doc).toUnicodeCMaps, key, 1);
  }
  return nullptr;
}

CMAP* LoadDescendantUnicodeCMap(PDFDOC* doc, const PDFOBJ& type0Font) {
  PDFOBJ descendants = type0Font.DictGet(Atom(N_DescendantFonts));
  int type = descendants.Deref();
  if (type != OBJ_ARRAY && type != OBJ_DICT) return nullptr;
  if (descendants.Count() <= 0) return nullptr;
  return LoadCIDUnicodeCMap(doc, descendants.GetAt(0));
}

bool EncodingUsesDescendantCollection(const PDFOBJ& type0Font) {
  PDFOBJ encoding = Resolved(type0Font.DictGet(Atom(N_Encoding)));
  // An encoding that is not an embedded stream, such as a predefined name, has no collection of
  // its own to compare.
  if (!encoding.IsStream()) return true;
  PDFOBJ cmapInfo = Resolved(encoding.DictGet(Atom(N_CIDSystemInfo)));
  PDFOBJ descendants = Resolved(type0Font.DictGet(Atom(N_DescendantFonts)));
  PDFOBJ descendant = descendants.type == OBJ_ARRAY ? Resolved(descendants.GetAt(0)) : PDFOBJ();
  PDFOBJ fontInfo = descendant.type == OBJ_DICT ? Resolved(descendant.DictGet(Atom(N_CIDSystemInfo))) : PDFOBJ();
  if (cmapInfo.type != OBJ_DICT) return true;  // nothing to tell them apart by
  if (fontInfo.type != OBJ_DICT) return false;
  for (PredefinedName key : {N_Registry, N_Ordering})
    if (!PDFOBJ::Equals(Resolved(cmapInfo.DictGet(Atom(key))), Resolved(fontInfo.DictGet(Atom(key))))) return false;
  // The CMap's supplement must be at least the font's: 6 against 4 passes, 4 against 6 does not. A
  // missing one counts as 0.
  return Resolved(cmapInfo.DictGet(Atom(N_Supplement))).GetIntOr(0) >=
         Resolved(fontInfo.DictGet(Atom(N_Supplement))).GetIntOr(0);
}
