// Reading the structure of a PDF file: the header and version, the startxref search, classic
// cross-reference tables and cross-reference streams chained through /Prev and /XRefStm, and the
// widening keyword search that tolerates wrong offsets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/api_log.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"
#include "engine/lexer.h"
#include "engine/opstack.h"
#include "engine/pdfdoc.h"
#include "engine/pdfobj_helpers.h"
#include "engine/process_state.h"
#include "engine/xref.h"

namespace {

// The header must be complete within this many bytes.
constexpr int kHeaderSearchBytes = 2048;
constexpr int kSearchTries = 256;
constexpr int64_t kFirstSearchWindow = 256;
constexpr uint32_t kSearchCountMask = 0x0FFFFFFF;
constexpr uint32_t kWideningsBeforeRepair = 64;
// The shortest table entry: a digit, a blank, a digit, a blank and the flag byte.
constexpr int64_t kMinTableEntryBytes = 5;

bool IsWhitespaceByte(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A table offset moved by the header's offset; one too large to move stays as it is (no file
// reaches it, so the object is searched for).
int64_t MovedOffset(int64_t offset, int64_t headerOffset) {
  return offset > INT64_MAX - headerOffset ? offset : offset + headerOffset;
}

// The whitespace record of a single unit.
bool RecordIsOne(int record, int unit) { return record == unit; }

// An INFO line to the host's line sink, once per text.
void SendInfoLine(MESSAGESINK& sink, const char* text) {
  if (!sink.lineSink) return;
  int added = 0;
  sink.pool.Intern(text, &added);
  if (!added) return;
  sink.lineSink("INFO:    '");
  sink.lineSink(text);
  sink.lineSink("'\n");
}

// The /ID as the reader accepts it: an array of two or more elements whose first two resolve
// to strings.
bool IdResolvesToStrings(const PDFOBJ& id) {
  PDFOBJ array = id;
  if (array.Deref() != OBJ_ARRAY || array.Count() < 2) return false;
  for (int i = 0; i < 2; ++i) {
    PDFOBJ element = array.GetAt(i);
    if (element.Deref() != OBJ_STRING) return false;
  }
  return true;
}

}  // namespace

XREFSECTION::XREFSECTION(int32_t firstNumber, int32_t entryCount) : first(firstNumber), count(entryCount) {
  entries = new XREFENTRY[entryCount];
  for (int32_t i = 0; i < entryCount; ++i) {
    entries[i].SetKind(XREF_FREE);
    entries[i].objectNumber = firstNumber + i;
  }
}

XREFSECTION::~XREFSECTION() { delete[] entries; }

KEYMATCHER::KEYMATCHER(const char* text) : keyword(text), length(static_cast<int32_t>(std::strlen(text))) {}

int KEYMATCHER::Feed(int byte) {
  if (byte == static_cast<uint8_t>(keyword[matched])) {
    if (++matched == length) {
      matched = 0;
      return 1;
    }
    return 0;
  }
  // The longest tail of what was matched that, followed by the byte, is again a prefix.
  for (int32_t k = matched; k > 0; --k) {
    if (byte != static_cast<uint8_t>(keyword[k - 1])) continue;
    if (std::memcmp(keyword, keyword + matched - k + 1, static_cast<size_t>(k - 1)) == 0) {
      matched = k;
      return 0;
    }
  }
  matched = 0;
  return 0;
}

void PDFDOC::ReadHeader() {
  FILTER* in = pdffile;
  in->Seek(0);
  static const char kHeader[] = "%PDF-1.";
  int matched = 0;
  int major = 1;
  int64_t headerStart = 0;
  for (int read = 0; matched < 7; ++read) {
    if (read >= kHeaderSearchBytes - 1) ThrowSyntaxError();
    int c = in->GetByte();
    if (c < 0) ThrowSyntaxError();
    if (matched == 5) {
      major = (c >= '2' && c <= '9') ? c - '0' : 1;
      ++matched;
      continue;
    }
    if (c == kHeader[matched]) {
      if (matched == 0) headerStart = read;
      ++matched;
    } else if (c == '%') {
      matched = 1;
      headerStart = read;
    } else {
      matched = 0;
    }
  }
  if (profile.pdfA && headerStart != 0) Report(1, 141);
  headerOffset = headerStart;
  int minorByte = in->GetByte();
  if (!IsDigit(minorByte)) ThrowSyntaxError();
  int minor = minorByte - '0';
  char versionText[32];
  std::snprintf(versionText, sizeof versionText, "PDF version: %d.%d", major, minor);
  SendInfoLine(messages, versionText);
  versionCode = (major - 1) * 10 + minor;
  if (profile.pdfA) {
    bool binaryLine = in->SkipEol() && in->GetByte() == '%';
    for (int i = 0; binaryLine && i < 4; ++i) binaryLine = in->GetByte() >= 128;
    if (!binaryLine) Report(1, 133);
  }
}

int PDFDOC::SearchObjectHeader(int64_t start, const char* keyword) {
  FILTER* in = pdffile;
  const int64_t length = in->Length();
  int64_t window = kFirstSearchWindow;
  if (start < 0) start = 0;
  for (int tries = 0; tries < kSearchTries; ++tries) {
    currentInput = in;
    in->Seek(start);
    int64_t scanned = 0;
    bool ended = false;
    const char* k = keyword;
    SkipWhitespace();
    while (scanned < window || start == 0) {
      if (*k == '\0') return 1;
      if (*k == ' ') {
        int c = in->GetByte();
        if (c >= 0 && (IsWhitespaceByte(c) || c == '%')) {
          LexUngetByte(*in, c);
          SkipWhitespace();
          ++k;
          ++scanned;
          continue;
        }
        if (c < 0) {
          ended = true;
          break;
        }
        LexUngetByte(*in, c);
      } else {
        int c = in->GetByte();
        if (c < 0) {
          ended = true;
          break;
        }
        const bool numberStart = IsDigit(*k) && (k == keyword || k[-1] == ' ');
        if (c == '0' && numberStart && (*k != '0' || IsDigit(k[1]))) {
          // A leading zero of a number; "0" itself is compared when no digit follows in the file.
          int next = in->GetByte();
          LexUngetByte(*in, next);
          if (IsDigit(next)) {
            ++scanned;
            continue;
          }
        }
        if (c == static_cast<uint8_t>(*k)) {
          ++k;
          ++scanned;
          continue;
        }
        LexUngetByte(*in, c);
      }
      // Mismatch: skip the byte and the rest of its word, then restart after whitespace.
      scanned += (k - keyword) + 1;
      int c = in->GetByte();
      if (c < 0) {
        ended = true;
        break;
      }
      if (IsAlnum(c)) {
        for (;;) {
          c = in->GetByte();
          if (c < 0) break;
          if (!IsAlnum(c)) {
            LexUngetByte(*in, c);
            break;
          }
          ++scanned;
        }
      }
      SkipWhitespace();
      k = keyword;
    }
    if (ended) {
      if (*k == '\0') return 1;
      if (start > length) start = length;
      if (start == 0) return 0;
    }
    // Widen the window backwards.
    start = std::max<int64_t>(0, start - window);
    window *= 2;
    ++searchCounter;
    if ((searchCounter & kSearchCountMask) >= kWideningsBeforeRepair) {
      if (searchCounter & kRepairScanDone) return 0;
      {
        RebuildXref();
        searchCounter = kRepairScanDone;
      }
    }
  }
  return 0;
}

int64_t PDFDOC::ReadUnsigned() {
  FILTER* in = pdffile;
  currentInput = in;
  SkipWhitespace();
  int64_t value = 0;
  int c;
  for (;;) {
    c = in->GetByte();
    if (c == '-' && value == 0) continue;
    if (!IsDigit(c)) break;
    if (value < (INT64_MAX - 9) / 10) value = value * 10 + (c - '0');
  }
  LexUngetByte(*in, c);
  if (c < 0) return -1;
  return (IsWhitespaceByte(c) || c == '%') ? value : -1;
}

int64_t PDFDOC::ReadStartXref() {
  FILTER* in = pdffile;
  currentInput = in;
  SkipWhitespace();
  int64_t value = 0;
  int c;
  for (;;) {
    c = in->GetByte();
    if (!IsDigit(c)) break;
    if (value < (INT64_MAX - 9) / 10) value = value * 10 + (c - '0');
  }
  bool wellFormed = c != '%';
  LexUngetByte(*in, c);
  // Only plain whitespace, not comments, may stand before "%%EOF".
  for (;;) {
    c = in->GetByte();
    if (c < 0 || !IsWhitespaceByte(c)) break;
  }
  if (wellFormed) {
    static const char kEof[] = "%%EOF";
    for (int i = 0; i < 5 && wellFormed; ++i) {
      if (c != kEof[i]) wellFormed = false;
      if (wellFormed && i < 4) c = in->GetByte();
    }
    if (wellFormed) {
      c = in->GetByte();
      if (c == 13) c = in->GetByte();
      if (c == 10) c = in->GetByte();
      wellFormed = c < 0;
    }
  }
  if (profile.pdfA && !wellFormed) Report(1, 23);
  return value;
}

void PDFDOC::DetectXrefKind(int64_t position) {
  xrefIsStream = 0;
  FILTER* in = pdffile;
  in->Seek(position);
  KEYMATCHER table("xref");
  KEYMATCHER stream("/XRef");
  KEYMATCHER body("endobj");
  for (;;) {
    int c = in->GetByte();
    if (c < 0) return;
    if (table.Feed(c) || body.Feed(c)) return;
    if (stream.Feed(c)) {
      if (in->GetByte() != 'S') xrefIsStream = 1;
      return;
    }
  }
}

int PDFDOC::ReadXrefTable(int64_t position) {
  FILTER* in = pdffile;
  if (!SearchObjectHeader(position, "xref")) ThrowSyntaxError();
  lastTableKeyword = in->Tell();
  currentInput = in;
  SkipWhitespace();
  if (profile.pdfA && !RecordIsOne(whitespaceRecord, 10) && !RecordIsOne(whitespaceRecord, 13)) Report(1, 142);
  const int64_t fileLength = in->Length();
  XREFSECTION* firstAdded = nullptr;
  bool damagedRows = false;
  for (;;) {
    int64_t first = ReadUnsigned();
    if (first < 0) break;
    int64_t count = ReadUnsigned();
    if (profile.pdfA && !RecordIsOne(whitespaceRecord, 32)) Report(1, 143);
    if (count < 0) continue;
    if (count > kMaxSectionObjects || first + count > kMaxSectionObjects) {
      Report(1, 180);
      continue;
    }
    if (count == 0) continue;
    currentInput = in;
    SkipWhitespace();
    if (profile.pdfA) {
      int last = whitespaceRecord < 0 ? -1 : (whitespaceRecord & 0xFF);
      if (last != 13 && last != 10) Report(1, 180);
    }
    // Entries the rest of the file cannot hold are not made: a count near the limit in a short
    // file would otherwise cost memory for nothing but free entries.
    const int64_t room = std::max<int64_t>(0, fileLength - in->Tell()) / kMinTableEntryBytes + 1;
    if (count > room) {
      Report(1, 180);
      count = room;
    }
    if (first == 1 && count > 1) {
      // "xref 1 n" whose first row is the free head "0000000000 65535 f": the writer meant 0 n,
      // and every row belongs one number lower.
      const int64_t rows = in->Tell();
      const int64_t headPosition = ReadUnsigned();
      const int64_t headGeneration = ReadUnsigned();
      currentInput = in;
      SkipWhitespace();
      if (headPosition == 0 && headGeneration == kFreeGeneration && in->GetByte() == 'f') first = 0;
      in->Seek(rows);
    }
    XREFSECTION* section = AppendSection(static_cast<int32_t>(first), static_cast<int32_t>(count));
    if (!firstAdded) firstAdded = section;
    for (int64_t i = 0; i < count; ++i) {
      XREFENTRY& entry = section->entries[i];
      int64_t entryPosition = ReadUnsigned();
      int64_t generation = ReadUnsigned();
      if (profile.pdfA && !RecordIsOne(whitespaceRecord, 32)) Report(1, 180);
      currentInput = in;
      SkipWhitespace();
      if (profile.pdfA && !RecordIsOne(whitespaceRecord, 32)) Report(1, 180);
      int flag = in->GetByte();
      if (entryPosition < 0 || generation < 0 || (flag != 'n' && flag != 'f')) damagedRows = true;
      if (flag >= 0) {
        // Words after the row's flag are skipped to the end of the line, and mark the table damaged.
        int c = in->GetByte();
        while (c == ' ' || c == '\t') c = in->GetByte();
        if (c >= 0 && c != 10 && c != 13 && !IsDigit(c)) {
          damagedRows = true;
          while (c >= 0 && c != 10 && c != 13) c = in->GetByte();
        }
        LexUngetByte(*in, c);
      }
      if (flag == 'n') {
        if (generation > static_cast<int64_t>(kFreeGeneration) || generation < 0) {
          entry.position = 0;
          entry.generation = kFreeGeneration;
          continue;
        }
        entry.position = entryPosition <= 0 ? 1 : MovedOffset(entryPosition, headerOffset);
        entry.generation = static_cast<uint32_t>(generation);
        entry.SetKind(XREF_IN_FILE);
      } else {
        if (flag != 'f') Report(1, 180);
        entry.position = 0;
        entry.generation = kFreeGeneration;
      }
    }
  }
  for (;;) {
    int c = in->GetByte();
    if (c < 0 || c == 't') break;
  }
  for (const char* rest = "railer"; *rest; ++rest) {
    if (in->GetByte() != static_cast<uint8_t>(*rest)) ThrowSyntaxError();
  }
  const int base = opp;
  ScanTrailer();
  if (!firstAdded) {
    firstAdded = AppendSection(0, 1);
    firstAdded->entries[0].generation = kFreeGeneration;
  }
  if (opp > base) OPSTACK::PopInto(firstAdded->trailer);
  OPSTACK::PopN(opp - base);
  firstAdded->position = position;
  if (damagedRows && !(searchCounter & kRepairScanDone)) {
    // Rows that do not parse: the objects are found where the file holds them.
    Report(1, 180);
    RebuildXref();
    searchCounter = kRepairScanDone;
  }
  return 1;
}

void PDFDOC::ScanTrailer() {
  struct Lenient {
    int& flag;
    int saved;
    ~Lenient() { flag = saved; }
  } lenient{lenientSyntax, lenientSyntax};
  lenientSyntax = 1;
  damageNoted = 0;
  damagedObject = 0;
  ScanBody();
}

int PDFDOC::ReadXrefStream(int64_t position) {
  FILTER* in = pdffile;
  in->Seek(position);
  const int base = opp;
  ScanBody();
  if (opp <= base) return 0;
  PDFOBJ dictionary = opstack.ptr[opp - 1];
  OPSTACK::PopN(opp - base);
  if (dictionary.type != OBJ_DICT || !dictionary.u.dict->stream) ThrowSyntaxError();
  if (IsNotName(dictionary.DictGet(Atom(N_Type)), Atom(N_XRef))) ThrowSyntaxError();
  PDFOBJ widthArray = dictionary.DictGet(Atom(N_W));
  widthArray.Deref();
  if (widthArray.type != OBJ_ARRAY || widthArray.Count() != 3) ThrowRangeCheck();
  int widths[3];
  for (int i = 0; i < 3; ++i) {
    PDFOBJ width = widthArray.GetAt(i);
    width.Deref();
    if (width.type != OBJ_INT || width.u.integer < 0 || width.u.integer > 8) ThrowRangeCheck();
    widths[i] = static_cast<int>(width.u.integer);
  }
  const int64_t entryWidth = widths[0] + widths[1] + widths[2];
  std::vector<std::pair<int64_t, int64_t>> pairs;
  PDFOBJ index = dictionary.DictGet(Atom(N_Index));
  index.Deref();
  if (index.type == OBJ_NULL) {
    pairs.emplace_back(0, dictionary.DictGetInt(Atom(N_Size), -1));
  } else {
    if (index.type != OBJ_ARRAY) ThrowTypeCheck();
    const int n = index.Count();
    if (n == 0 || n % 2 != 0) ThrowRangeCheck();
    for (int i = 0; i < n; i += 2) {
      PDFOBJ first = index.GetAt(i);
      PDFOBJ count = index.GetAt(i + 1);
      first.Deref();
      count.Deref();
      if (first.type != OBJ_INT || count.type != OBJ_INT) ThrowRangeCheck();
      pairs.emplace_back(first.u.integer, count.u.integer);
    }
  }
  int64_t totalCount = 0;
  for (const auto& pair : pairs) {
    if (pair.first < 0 || pair.second < 0 || pair.second > kMaxSectionObjects ||
        pair.first + pair.second > kMaxSectionObjects)
      ThrowRangeCheck();
    totalCount += pair.second;
  }
  if (totalCount > kMaxSectionObjects) ThrowRangeCheck();

  FILTER* data = OpenStream(1, dictionary);
  struct CloseData {
    FILTER* data;
    ~CloseData() { CloseAndDeleteFilter(&data); }
  } closeData{data};
  if (data == pdffile) ThrowIoError();
  // The decoded entries are read first, so the sections are no larger than the data behind them.
  std::vector<uint8_t> bytes;
  const int64_t wanted = totalCount * entryWidth;
  // Read in steps, so a stream that promises more entries than it holds costs only its data.
  while (static_cast<int64_t>(bytes.size()) < wanted) {
    const size_t have = bytes.size();
    const int64_t step = std::min<int64_t>(wanted - static_cast<int64_t>(have), 1 << 20);
    bytes.resize(have + static_cast<size_t>(step));
    if (data->Read(bytes.data() + have, step) != step) ThrowRangeCheck();
  }
  size_t at = 0;
  auto field = [&](int width, uint64_t fallback) {
    if (width == 0) return fallback;
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[at++];
    return value;
  };
  XREFSECTION* firstAdded = nullptr;
  for (const auto& pair : pairs) {
    if (pair.second == 0) continue;
    XREFSECTION* section = AppendSection(static_cast<int32_t>(pair.first), static_cast<int32_t>(pair.second));
    if (!firstAdded) firstAdded = section;
    for (int64_t i = 0; i < pair.second; ++i) {
      XREFENTRY& entry = section->entries[i];
      const uint64_t type = field(widths[0], 1);
      const uint64_t second = field(widths[1], 0);
      const uint64_t third = field(widths[2], 0);
      if (type == 1) {
        const int64_t offset = static_cast<int64_t>(second & 0x7FFFFFFFFFFFFFFFull);
        entry.position = MovedOffset(offset, headerOffset);
        entry.generation = static_cast<uint32_t>(std::min<uint64_t>(third, 0xFFFFFFFFu));
        if (entry.generation > kFreeGeneration) {
          entry.position = 0;
          entry.generation = kFreeGeneration;
          entry.value.Clear();
          continue;
        }
        entry.SetKind(XREF_IN_FILE_STREAM);
      } else if (type == 2 && second > 0 && second < static_cast<uint64_t>(kMaxSectionObjects)) {
        entry.position = -static_cast<int64_t>(second);
        entry.generation = 0;
        entry.SetKind(XREF_IN_OBJSTM);
      } else {
        entry.position = 0;
        entry.generation = kFreeGeneration;
        entry.value.Clear();
      }
    }
  }
  if (!firstAdded) {
    firstAdded = AppendSection(0, 1);
    firstAdded->entries[0].generation = kFreeGeneration;
  }
  xrefStreamPositions.insert(position);
  PDFDICT* dict = dictionary.u.dict;
  STREAMINFO::Release(dict->stream);
  dict->stream = nullptr;
  firstAdded->trailer = dictionary;
  firstAdded->position = position;
  return 1;
}

void PDFDOC::ReadChain() {
  // Positions already read, so a /Prev chain that comes back ends instead of looping.
  std::unordered_set<int64_t> visited;
  std::unordered_set<int64_t> tableKeywords;
  int64_t position = startxref;
  while (position >= 10) {
    if (!visited.insert(position).second) {
      Report(1, 180);
      break;
    }
    if (sections.totalEntries >= kMaxChainEntries) ThrowSyntaxError();
    XREFSECTION* last = sections.tail;
    const int64_t moved = MovedOffset(position, headerOffset);
    DetectXrefKind(moved);
    const int isStream = xrefIsStream;
    const int added = isStream ? ReadXrefStream(moved) : ReadXrefTable(moved);
    if (!isStream && !tableKeywords.insert(lastTableKeyword).second) {
      // Another position led to a table already read.
      Report(1, 180);
      break;
    }
    XREFSECTION* section = last ? last->next : sections.head;
    if (!added || !section) break;
    PDFOBJ trailer = section->trailer;
    if (!isStream) {
      const int64_t streamPosition = trailer.DictGetInt(Atom(N_XRefStm), 0);
      if (streamPosition != 0 && visited.insert(streamPosition).second) {
        const int depth = opp;
        try {
          ReadXrefStream(MovedOffset(streamPosition, headerOffset));
        } catch (ZARVOL_RETURN_CODE) {
          OPSTACK::PopN(opp - depth);
          Report(1, 180);
        }
      }
    }
    PDFOBJ previous = trailer.DictGet(Atom(N_Prev));
    previous.Deref();
    const int64_t next = previous.type == OBJ_INT ? previous.u.integer : 0;
    if (next == position) break;
    position = next;
  }
}

void PDFDOC::RecoverStructure() {
  if (!(searchCounter & kRepairScanDone)) {
    RebuildXref();
    searchCounter = kRepairScanDone;
  }
  if (lastTrailerKeyword < 0) return;
  pdffile->Seek(lastTrailerKeyword);
  const int base = opp;
  ScanTrailer();
  // The trailer is the first value after the keyword; the scan may run on into the objects that
  // follow a trailer written at the top of the file.
  PDFOBJ trailer;
  if (opp > base) trailer = opstack.ptr[base];
  OPSTACK::PopN(opp - base);
  if (trailer.type != OBJ_DICT) return;
  XREFSECTION* section = AppendSection(0, 1);
  section->entries[0].generation = kFreeGeneration;
  section->trailer = trailer;
}

int PDFDOC::ReadStructure() {
  ReadHeader();
  FILTER* in = pdffile;
  const int64_t length = in->Length();
  if (SearchObjectHeader(std::max<int64_t>(0, length - 40), "startxref")) {
    startxref = ReadStartXref();
    DetectXrefKind(startxref);
  }
  if (startxref < 16) {
    startxref = 16;
    Report(1, 180);
  }
  int chainCode = 0;
  const int depth = opp;
  try {
    ReadChain();
  } catch (ZARVOL_RETURN_CODE code) {
    OPSTACK::PopN(opp - depth);
    chainCode = code;
  }
  auto rootFound = [this] {
    const int type = TrailerGet(Atom(N_Root)).type;
    return type == OBJ_REF || type == OBJ_DICT;
  };
  if (chainCode != 0 || !rootFound()) {
    // The chain gave no usable trailer: find the objects and the last trailer by scanning the file.
    RecoverStructure();
    if (!rootFound() && chainCode != 0) Throw(static_cast<ZARVOL_RETURN_CODE>(chainCode));
  }
  if (!sections.head) ThrowTypeCheck();
  catalog = TrailerGet(Atom(N_Root));
  nextNewObject = highestObjectNumber;
  if (catalog.type == OBJ_DICT) {
    // A catalog written directly in the trailer becomes an object of its own.
    LogPrintf("Direct /Root made indirect\n");
    PDFOBJ reference;
    NewIndirectObject(reference, catalog);
    for (XREFSECTION* section = sections.head; section; section = section->next) {
      if (section->trailer.type == OBJ_DICT && section->trailer.DictGet(Atom(N_Root)).type == OBJ_DICT)
        section->trailer.DictPut(Atom(N_Root), reference);
    }
    catalog = reference;
  }
  rootAsRead = catalog;
  if (rootAsRead.type != OBJ_REF) ThrowTypeCheck();
  // The writers take the trailer of the newest section; after a repair that section may be one
  // the scan made, so it receives the document-level keys found in older trailers.
  PDFOBJ& newest = sections.head->trailer;
  if (newest.type != OBJ_DICT) newest.InitDict(4);
  static const PredefinedName kDocumentKeys[] = {N_Root, N_Info, N_Encrypt};
  for (PredefinedName key : kDocumentKeys) {
    if (newest.DictGet(Atom(key)).type != OBJ_NULL) continue;
    const PDFOBJ found = TrailerGet(Atom(key));
    if (found.type != OBJ_NULL) newest.DictPut(Atom(key), found);
  }
  fileId = TrailerGet(Atom(N_ID));
  if (fileId.type != OBJ_NULL && !IdResolvesToStrings(fileId)) {
    // The writer makes a new identifier for a file whose own one is malformed.
    LogPrintf("Malformed /ID ignored\n");
    fileId.Clear();
  }
  return 1;
}

PDFOBJ PDFDOC::TrailerGet(PDFNAME* key) const {
  for (XREFSECTION* section = sections.head; section; section = section->next) {
    if (section->trailer.type != OBJ_DICT) continue;
    PDFDICT* dict = section->trailer.u.dict;
    int slot = dict->Find(key);
    if (slot >= 0 && dict->slots[slot].value.type != OBJ_NULL) return dict->slots[slot].value;
  }
  return PDFOBJ();
}
