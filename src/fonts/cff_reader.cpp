// CFFPARSER: header, INDEXes, DICTs, charset and Encoding, the loading of a FONTREC and the
// rebuilt /CharSet and /CIDSet. The charstring side is cff_charstrings.cpp.
#include "fonts/cff_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/api_log.h"
#include "engine/pdfdoc.h"
#include "engine/pdfname.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"
#include "engine/writer_serializer.h"
#include "engine/stringpool.h"
#include "fonts/cid_to_gid_map.h"
#include "fonts/font_bytes.h"
#include "fonts/glyph_names.h"
#include "fonts/simple_encodings.h"

namespace {

constexpr uint32_t kTraceCff = 0x400;

bool Tracing() { return (modeword & kTraceCff) != 0; }

}  // namespace

int64_t CFFCURSOR::Unsigned(int n) {
  // A read is all or nothing. With 3 bytes left and n = 4 the position jumps to the end, so the
  // reads after it fail as well instead of resuming in the middle of a number.
  if (pos + n > size) {
    pos = size;
    return -1;
  }
  int64_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | data[pos++];
  return value;
}

void CFFINDEX::Read(CFFCURSOR& cursor) {
  *this = CFFINDEX();
  int64_t n = cursor.Unsigned(2);
  // An empty INDEX consists of its count alone, so no offset size may be read here. A count that
  // could not be read (-1) also leaves an empty INDEX.
  if (n <= 0) return;
  int size = cursor.Byte();
  if (size < 1 || size > 4) ThrowInvalidFont();
  count = static_cast<int32_t>(n);
  offsetSize = size;
  offsetArray = cursor.pos;
  // There is one more offset than there are elements, and offsets count from 1. With count 2, size
  // 1 and the array at 10, the data starts at 13; a last offset of 6 puts the cursor at 13 + 6 - 1
  // = 18, just after the INDEX.
  dataBase = offsetArray + (n + 1) * size;
  cursor.Seek(offsetArray + n * size);
  int64_t last = cursor.Unsigned(size);
  cursor.Seek(last < 1 ? dataBase : dataBase + last - 1);
}

int64_t CFFINDEX::Element(CFFCURSOR& cursor, int i) const {
  // The cursor is not moved in this case, so a caller that uses its position must also honour the
  // zero length.
  if (i < 0 || i >= count) return 0;
  cursor.Seek(offsetArray + static_cast<int64_t>(i) * offsetSize);
  int64_t first = cursor.Unsigned(offsetSize);
  // The offset of the next element is the end of this one. It exists for the last element too,
  // because the array holds count + 1 offsets.
  int64_t next = cursor.Unsigned(offsetSize);
  int64_t start = dataBase + (first < 1 ? 0 : first - 1);
  int64_t end = dataBase + (next < 1 ? 0 : next - 1);
  if (start > cursor.size) start = cursor.size;
  if (end > cursor.size) end = cursor.size;
  cursor.Seek(start);
  return end > start ? end - start : 0;
}

int32_t ScaledGlyphWidth(double scale, double width) {
  double value = scale * width + 0.5;
  // NaN is the one value unequal to itself. It and the two limits below must be dealt with first,
  // because converting a double outside the int range is undefined.
  if (!(value == value)) return 0;
  if (value > 2147483647.0) return 2147483647;
  if (value < -2147483647.0) return -2147483647;
  // With scale 1, a width of 500.4 becomes 500.9 and is cut to 500, while 500.5 becomes 501.
  return static_cast<int32_t>(value);
}

CFFPARSER::CFFPARSER() = default;

void CFFPARSER::Push(double value) {
  // depth counts every push while the slot wraps around, so excess operands overwrite the oldest
  // ones instead of running past the array. The mask works as a modulo only while kCffStackRing is
  // a power of two.
  stack[depth & (kCffStackRing - 1)] = value;
  ++depth;
}

double CFFPARSER::Operand(int fromTop) const {
  // A missing operand reads as 0, so the DICT operators need no count check of their own.
  if (fromTop >= depth) return 0;
  return stack[(depth - 1 - fromTop) & (kCffStackRing - 1)];
}

void CFFPARSER::ReadIndexAt(CFFINDEX& index, int64_t offset) {
  // The position is put back afterwards, because DictOperator calls this in the middle of a DICT
  // that ParseDict is still reading.
  int64_t saved = cursor.pos;
  cursor.Seek(offset);
  index.Read(cursor);
  cursor.Seek(saved);
}

// Nibbles up to and including the first low nibble 0xF (before the end of the DICT), made into
// text and converted without regard to the process locale.
double CFFPARSER::ReadReal(int64_t end) {
  // Indexed by nibble value: bytes 1A 5F give "1", ".", "5" and then the end, so 1.5. The "?"
  // entry can't be part of a number, so it makes the conversion below fail.
  static const char* const kNibbleText[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                              "8", "9", ".", "E", "E-", "?", "-", ""};
  char text[kCffMaxRealText + 2];
  int length = 0;
  for (;;) {
    int byte = cursor.pos < end ? cursor.Byte() : -1;
    // The DICT ended before the closing nibble, so the number is incomplete.
    if (byte < 0) ThrowInvalidFont();
    for (int nibble : {byte >> 4, byte & 15}) {
      if (nibble == 15) {
        double value = 0;
        // A real with nothing before its closing nibble is 0. Otherwise the conversion must use up
        // the whole text, so "1.2.3" is refused rather than read as 1.2.
        if (length > 0) {
          auto result = std::from_chars(text, text + length, value);
          if (result.ec != std::errc() || result.ptr != text + length) ThrowInvalidFont();
        }
        if (std::fabs(value) > 1e38) ThrowInvalidFont();
        return value;
      }
      for (const char* p = kNibbleText[nibble]; *p; ++p) {
        if (length >= kCffMaxRealText) ThrowInvalidFont();
        text[length++] = *p;
      }
    }
  }
}

// Operands are pushed until an operator arrives; DictOperator then reads them from the top and the
// stack is emptied. A Private operator calls back into this method on the same cursor and stack,
// so the position is saved on entry and restored on exit.
void CFFPARSER::ParseDict(int64_t start, int64_t length, DictKind kind, CFFWIDTHSTATE& state) {
  if (start < 0 || start > cursor.size) return;
  int64_t end = length < 0 || length > cursor.size - start ? cursor.size : start + length;
  int64_t saved = cursor.pos;
  depth = 0;
  cursor.Seek(start);
  while (cursor.pos < end) {
    int b0 = cursor.Byte();
    if (b0 <= 21 || (b0 >= 22 && b0 <= 27) || b0 == 31) {
      int op = b0;
      if (b0 == 12) {
        int b1 = cursor.pos < end ? cursor.Byte() : -1;
        // Two-byte operators are numbered from 1200, so 12 followed by 7 is 1207. A missing second
        // byte gives 1199, which matches no case and is ignored.
        op = 1200 + b1;
      }
      DictOperator(op, kind, state, start);
      depth = 0;
    } else if (b0 == 28) {
      int64_t v = cursor.Unsigned(2);
      Push(v < 0 ? -1 : static_cast<int16_t>(v));
    } else if (b0 == 29 || b0 == 255) {
      int64_t v = cursor.Unsigned(4);
      // The detour through uint32_t recovers the sign: FF FF FF FE reads as 4294967294 and becomes
      // -2. The -1 of a failed read is tested first.
      Push(v < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(v)));
    } else if (b0 == 30) {
      Push(ReadReal(end));
    } else if (b0 <= 246) {
      Push(b0 - 139);
    } else if (b0 <= 250) {
      // Two-byte positive numbers run from 108 (247, 0) to 1131 (250, 255); the branch below
      // mirrors them from -108 to -1131.
      Push((b0 - 247) * 256 + cursor.Byte() + 108);
    } else {
      Push(-(b0 - 251) * 256 - cursor.Byte() - 108);
    }
  }
  cursor.Seek(saved);
}

// An offset or size operand; -1 for a negative or oversized one.
static int64_t OffsetOperand(double value) {
  // Written as a negation so that NaN is turned away too.
  if (!(value >= 0) || value > 2147483647.0) return -1;
  return static_cast<int64_t>(value);
}

// A table offset: a bad one is taken as absent.
static int64_t TableOffset(double value) {
  int64_t offset = OffsetOperand(value);
  // Zero is also the value of a missing operator: it selects the predefined charset or encoding 0,
  // and for the FDArray it means there are no font dictionaries.
  return offset < 0 ? 0 : offset;
}

void CFFPARSER::DictOperator(int op, DictKind kind, CFFWIDTHSTATE& state, int64_t dictStart) {
  const bool topDict = kind == kTopDict;
  switch (op) {
    case 15:
      if (topDict) charsetOffset = TableOffset(Operand(0));
      break;
    case 16:
      if (topDict) encodingOffset = TableOffset(Operand(0));
      break;
    case 17:
      if (topDict && currentGlyph < 0 && OffsetOperand(Operand(0)) >= 0) ReadIndexAt(charStrings, OffsetOperand(Operand(0)));
      break;
    case 18:
      if (kind != kPrivateDict) {
        // The offset is on top with the size below it. Both must be read before the nested
        // ParseDict, which clears the shared stack.
        int64_t offset = OffsetOperand(Operand(0));
        int64_t size = OffsetOperand(Operand(1));
        if (offset >= 0 && size >= 0) ParseDict(offset, size, kPrivateDict, state);
      }
      break;
    case 19:
      if (kind == kPrivateDict) {
        int64_t offset = OffsetOperand(Operand(0));
        // This offset counts from the start of the Private DICT, not from the start of the
        // program: a Private DICT at 2000 with operand 50 has its subroutines at 2050.
        if (offset >= 0) ReadIndexAt(state.localSubrs, dictStart + offset);
      }
      break;
    case 20:
      if (kind == kPrivateDict) state.defaultWidthX = std::trunc(Operand(0));
      break;
    case 21:
      if (kind == kPrivateDict) state.nominalWidthX = std::trunc(Operand(0));
      break;
    case 1207:
      if (kind == kPrivateDict) break;
      if (topDict) {
        // The first number pushed lies deepest, so Operand(5) is the matrix's a and Operand(0) its
        // last entry.
        for (int i = 0; i < 6; ++i) fontMatrix[i] = Operand(5 - i);
      }
      state.matrixA = Operand(5);
      break;
    case 1230:
      if (topDict) {
        // This operator marks a CID-keyed font, whose charset lists CIDs in place of SIDs. The
        // identity matrix replaces the 0.001 default; a FontMatrix that comes later in the Top
        // DICT still overrides it.
        cidFont = 1;
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        std::memcpy(fontMatrix, identity, sizeof fontMatrix);
        state.matrixA = 1;
      }
      break;
    case 1236:
      if (topDict) fdArrayOffset = TableOffset(Operand(0));
      break;
    case 1237:
      if (topDict) fdSelectOffset = TableOffset(Operand(0));
      break;
    default:
      break;
  }
}

// The steps depend on one another. The Top DICT supplies the offsets and the CharStrings INDEX,
// whose count bounds the charset, Encoding and FDSelect loops. The charset must be in place before
// the Encoding, which turns SIDs into glyphs through sidToGlyph. All state is cleared first, so
// nothing from an earlier program survives.
void CFFPARSER::ReadTopDict() {
  charsetOffset = encodingOffset = fdArrayOffset = fdSelectOffset = 0;
  cidFont = 0;
  top = CFFWIDTHSTATE();
  fonts.clear();
  glyphFont.clear();
  currentGlyph = currentFont = -1;
  std::memset(codeToGlyph, 0, sizeof codeToGlyph);
  depth = 0;
  charstringSteps = 0;
  sidByName.clear();
  glyphToSid.Reset(-1);
  sidToGlyph.Reset(-1);
  highestSid = 0;

  cursor.data = Data();
  cursor.size = Size();
  cursor.Seek(0);
  if (cursor.size >= 4 && std::memcmp(cursor.data, "OTTO", 4) == 0) {
    int found = 0;
    cursor.Seek(4);
    int64_t tables = cursor.Unsigned(2);
    for (int64_t t = 0; t < tables && !found; ++t) {
      // Directory records of 16 bytes follow a 12-byte header, so record 2 starts at 44. Seeking 8
      // bytes into a record skips its tag and checksum to reach the offset and length.
      cursor.Seek(12 + 16 * t);
      if (cursor.pos + 16 > cursor.size) break;
      bool isCff = std::memcmp(cursor.data + cursor.pos, "CFF ", 4) == 0;
      cursor.Seek(cursor.pos + 8);
      int64_t offset = cursor.Unsigned(4);
      int64_t length = cursor.Unsigned(4);
      if (!isCff || offset < 0 || length < 0) continue;
      if (Tracing()) LogPrintf("Located CFF table at %lX, length %lX\n", static_cast<long>(offset), static_cast<long>(length));
      if (offset > cursor.size) offset = cursor.size;
      if (length > cursor.size - offset) length = cursor.size - offset;
      // The cursor now sees the table alone, so offsets inside the CFF count from the table's
      // start. Data() and Size() still cover the whole file, which is how LoadNameKeyedCidWidths
      // can recognise an OpenType program later.
      cursor.data += offset;
      cursor.size = length;
      found = 1;
    }
    // A directory without a CFF table leaves the cursor at its end, where the header fails.
    if (!found) cursor.data += cursor.size, cursor.size = 0;
    cursor.Seek(0);
  }
  majorVersion = cursor.Byte();
  minorVersion = cursor.Byte();
  headerSize = cursor.Byte();
  offsetSize = cursor.Byte();
  // Byte gives -1 past the end, so a header cut short is refused by these same tests.
  if (majorVersion != 1 || headerSize < 0 || headerSize > 4 || offsetSize < 0 || offsetSize > 4) ThrowInvalidFont();

  // The four INDEXes lie back to back with no offsets pointing at them. Each Read leaves the
  // cursor at the start of the next, so their order can't change.
  nameIndex.Read(cursor);
  topDictIndex.Read(cursor);
  stringIndex.Read(cursor);
  globalSubrs.Read(cursor);
  charStrings = CFFINDEX();
  const double standardMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  // Set before the Top DICT runs, so that a font without a FontMatrix keeps these values.
  std::memcpy(fontMatrix, standardMatrix, sizeof fontMatrix);

  int64_t saved = cursor.pos;
  int64_t length = topDictIndex.Element(cursor, 0);
  int64_t start = cursor.pos;
  cursor.Seek(saved);
  ParseDict(start, length, kTopDict, top);
  top.matrixA = fontMatrix[0];

  // Values 0 to 2 name predefined charsets; only larger ones are positions in the program.
  if (charsetOffset > 2) {
    ReadCharset();
  } else {
    SetCharsetEntry(0, 0);
    if (charsetOffset == 0) {
      for (int glyph = 1; glyph < charStrings.count; ++glyph) SetCharsetEntry(glyph, glyph);
    } else {
      const uint16_t* sids = charsetOffset == 1 ? kCffExpertCharset : kCffExpertSubsetCharset;
      int n = charsetOffset == 1 ? kCffExpertCharsetCount : kCffExpertSubsetCharsetCount;
      // The tables leave out glyph 0, so glyph 1 takes entry 0. Glyphs beyond the table get no
      // SID.
      for (int glyph = 1; glyph < charStrings.count && glyph <= n; ++glyph) SetCharsetEntry(glyph, sids[glyph - 1]);
    }
  }
  ReadEncoding();
  PrepareFontDicts();
}

void CFFPARSER::SetCharsetEntry(int glyph, int sid) {
  glyphToSid.Set(glyph, sid);
  sidToGlyph.Set(sid, glyph);
  // Load and BuildCIDSet use this as the upper end of their loops over the CIDs.
  if (sid > highestSid) highestSid = sid;
}

void CFFPARSER::ReadCharset() {
  int64_t saved = cursor.pos;
  cursor.Seek(charsetOffset);
  // Glyph 0 is not stored in the table, so it is entered here and reading starts with glyph 1.
  SetCharsetEntry(0, 0);
  int format = cursor.Byte();
  int glyph = 1;
  if (format == 0) {
    for (; glyph < charStrings.count; ++glyph) {
      int64_t sid = cursor.Unsigned(2);
      if (sid < 0) break;
      SetCharsetEntry(glyph, static_cast<int>(sid));
    }
  } else if (format == 1 || format == 2) {
    while (glyph < charStrings.count) {
      int64_t first = cursor.Unsigned(2);
      int64_t left = cursor.Unsigned(format == 1 ? 1 : 2);
      if (first < 0 || left < 0) break;
      // A range covers left + 1 glyphs: first 34 and left 2 give SIDs 34, 35 and 36 to three
      // glyphs in a row. The glyph count stops a range that claims more.
      for (int64_t k = 0; k <= left && glyph < charStrings.count; ++k, ++glyph) {
        SetCharsetEntry(glyph, static_cast<int>(first + k));
      }
    }
  } else {
    LogPrintf("Bad charset type: %02X\n", static_cast<unsigned>(format & 0xFF));
  }
  cursor.Seek(saved);
}

void CFFPARSER::ReadEncoding() {
  if (encodingOffset == 0 || encodingOffset == 1) {
    const uint16_t* sids = encodingOffset == 0 ? kCffStandardEncoding : kCffExpertEncoding;
    // The predefined tables give SIDs, so each code goes through the font's own charset to find
    // its glyph.
    for (int code = 0; code < 256; ++code) codeToGlyph[code] = sidToGlyph.Get(sids[code]);
    return;
  }
  int64_t saved = cursor.pos;
  cursor.Seek(encodingOffset);
  // Codes the table doesn't mention stay at glyph 0.
  std::memset(codeToGlyph, 0, sizeof codeToGlyph);
  int format = cursor.Byte();
  // The low seven bits are the format and the high bit announces supplements, so 0x81 is format 1
  // with supplements.
  if ((format & 0x7F) == 0 && format >= 0) {
    int codes = cursor.Byte();
    for (int glyph = 1; glyph <= codes && glyph < charStrings.count; ++glyph) {
      int code = cursor.Byte();
      if (code < 0) break;
      // Glyph numbers are implied by position: the first code byte belongs to glyph 1, the second
      // to glyph 2.
      codeToGlyph[code] = glyph;
    }
  } else if ((format & 0x7F) == 1) {
    int ranges = cursor.Byte();
    int glyph = 1;
    for (int r = 0; r < ranges && glyph < charStrings.count; ++r) {
      int first = cursor.Byte();
      int left = cursor.Byte();
      if (first < 0 || left < 0) break;
      // The mask keeps the index inside the table when a range runs past 255: first 250 with left
      // 10 reaches code 0 at k = 6.
      for (int k = 0; k <= left && glyph < charStrings.count; ++k, ++glyph) codeToGlyph[(first + k) & 0xFF] = glyph;
    }
  } else {
    LogPrintf("Bad encoding type: %02X\n", static_cast<unsigned>(format & 0xFF));
  }
  // A failed read gives -1, which has the high bit set as well, hence the test for a negative
  // format.
  if (format >= 0 && (format & 0x80)) {
    int supplements = cursor.Byte();
    for (int s = 0; s < supplements; ++s) {
      int code = cursor.Byte();
      int64_t sid = cursor.Unsigned(2);
      if (code < 0 || sid < 0) break;
      // Supplements name their glyph by SID and come last, so they replace what the main table set
      // for the same code.
      codeToGlyph[code] = sidToGlyph.Get(static_cast<int>(sid));
    }
  }
  cursor.Seek(saved);
}

// Glyph → font dictionary and each font dictionary's width state, once per program, so that a
// glyph's width costs one charstring run.
void CFFPARSER::PrepareFontDicts() {
  if (fdArrayOffset == 0) return;
  CFFINDEX fdArray;
  ReadIndexAt(fdArray, fdArrayOffset);
  fonts.assign(fdArray.count, CFFWIDTHSTATE());
  allFonts = CFFWIDTHSTATE();
  for (int i = 0; i < fdArray.count; ++i) {
    int64_t saved = cursor.pos;
    int64_t length = fdArray.Element(cursor, i);
    int64_t start = cursor.pos;
    cursor.Seek(saved);
    ParseDict(start, length, kFontDict, fonts[i]);
    // A glyph without a valid font dictionary sees every Font DICT run in order.
    ParseDict(start, length, kFontDict, allFonts);
  }

  int glyphs = charStrings.count;
  // Glyphs that no FDSelect range covers stay with font dictionary 0.
  glyphFont.assign(glyphs, 0);
  int64_t saved = cursor.pos;
  cursor.Seek(fdSelectOffset);
  int format = cursor.Byte();
  if (format == 0) {
    // Past the end Byte gives -1, which is stored as it is and makes GlyphWidth use allFonts.
    for (int g = 0; g < glyphs; ++g) glyphFont[g] = cursor.Byte();
  } else if (format == 3) {
    int64_t ranges = cursor.Unsigned(2);
    // Each range stores only its first glyph and its font; the first glyph of the next range ends
    // it. So one value is read ahead of the loop, and first 0, font 1, next 10 gives font 1 to
    // glyphs 0 to 9.
    int64_t first = cursor.Unsigned(2);
    for (int64_t r = 0; r < ranges && first >= 0; ++r) {
      int font = cursor.Byte();
      int64_t next = cursor.Unsigned(2);
      // Ranges must rise; a damaged table ends at the first that does not.
      if (font < 0 || next <= first) break;
      for (int64_t g = first; g < next && g < glyphs; ++g) glyphFont[g] = font;
      first = next;
    }
  }
  cursor.Seek(saved);
}

void CFFPARSER::ApplyEncodingTable(const char* const* table) {
  for (int code = 0; code < 256; ++code) codeToGlyph[code] = GlyphForName(table[code]);
}

int CFFPARSER::GlyphForName(const char* name) {
  int sid = SIDForName(name);
  if (sid < 0 && sidToGlyph.storage.ptr) return -1;
  return sidToGlyph.Get(sid);
}

void CFFPARSER::ApplyFontEncoding(const PDFOBJ& encoding) {
  // The order matters: a base encoding replaces all 256 codes, then the differences override
  // single ones. When there is no base table, the codes ReadEncoding took from the program stay in
  // force.
  if (const char* const* table = BaseEncodingTable(encoding)) ApplyEncodingTable(table);
  ForEachEncodingDifference(encoding, [&](int code, const char* glyph) { codeToGlyph[code] = GlyphForName(glyph); });
}

std::string CFFPARSER::StringForSid(int sid) {
  if (sid >= 0 && sid < kCffStandardStringCount) return kCffStandardStrings[sid];
  int64_t saved = cursor.pos;
  // SIDs from 391 on number the String INDEX, so SID 393 is its element 2. A SID outside both
  // ranges has length 0 and gives an empty string, as does a string of 256 bytes or more.
  int64_t length = stringIndex.Element(cursor, sid - kCffStandardStringCount);
  std::string text;
  if (length < 256) text.assign(reinterpret_cast<const char*>(cursor.data + cursor.pos), static_cast<size_t>(length));
  cursor.Seek(saved);
  return text;
}

int CFFPARSER::SIDForName(const char* name) {
  if (sidByName.empty()) {
    sidByName.reserve(kCffStandardStringCount + stringIndex.count);
    // The standard strings go in first and emplace never replaces an entry, so a String INDEX
    // element that repeats a standard name doesn't hide the standard SID.
    for (int sid = 0; sid < kCffStandardStringCount; ++sid) sidByName.emplace(kCffStandardStrings[sid], sid);
    int64_t saved = cursor.pos;
    for (int i = 0; i < stringIndex.count; ++i) {
      int64_t length = stringIndex.Element(cursor, i);
      std::string text(reinterpret_cast<const char*>(cursor.data + cursor.pos), static_cast<size_t>(length));
      sidByName.emplace(std::move(text), kCffStandardStringCount + i);  // the first element wins
    }
    cursor.Seek(saved);
  }
  auto found = sidByName.find(name);
  return found == sidByName.end() ? -1 : found->second;
}

void CFFPARSER::BuildCharSet(const CODEMAP& widths, const PDFOBJ& font) {
  STRINGPOOL pool;
  // Entered ahead of the loop so that .notdef counts as already present and is never written.
  pool.Intern(".notdef");
  PDFOSTREAM text;
  for (int code = 0; code < 256; ++code) {
    // Only codes that were given a width and lead to a glyph take part.
    if (widths.Get(code) < 0 || codeToGlyph[code] < 0) continue;
    int sid = glyphToSid.Get(codeToGlyph[code]);
    if (sid < 0) {
      LogPrintf("SID: %d\n", sid);
      continue;
    }
    std::string name = StringForSid(sid);
    int added = 0;
    pool.Intern(name.c_str(), &added);
    // Several codes can lead to the same name, which is written once: codes for A, B and A again
    // give "/A/B".
    if (!added) continue;
    text.PutByte('/');
    text.Write(name.data(), static_cast<int64_t>(name.size()));
  }
  PDFOBJ charSet;
  charSet.InitString(text.Data(), static_cast<size_t>(text.Size()));
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  // The entry may be an indirect reference, so it is resolved before its type is tested.
  descriptor.Deref();
  if (descriptor.type == OBJ_DICT) descriptor.DictPut(Atom(N_CharSet), charSet);
}

void CFFPARSER::BuildCIDSet(PDFDOC* doc, const PDFOBJ& font) {
  PDFOBJ dict;
  dict.InitDict(3);
  PDFOBJ reference;
  doc->NewIndirectObject(reference, dict);
  std::unique_ptr<PDFOSTREAM> bits(new PDFOSTREAM);
  int written = 0;  // bytes of the set written so far
  for (int cid = 0; cid <= highestSid; ++cid) {
    if (sidToGlyph.Get(cid) < 0) continue;
    // Zero bytes are added up to the one that holds this CID, which also fills the gaps left by
    // CIDs without a glyph.
    while (written <= (cid >> 3)) {
      bits->PutByte(0);
      ++written;
    }
    // CIDs rise, so the last byte written is this CID's byte.
    bits->put[-1] = static_cast<uint8_t>(bits->put[-1] | (0x80 >> (cid & 7)));
  }
  // release() gives up ownership of the stream with this call, so bits must not be used
  // afterwards.
  FlateCompressStream(dict, bits.release(), 0);
  PDFOBJ descriptor = font.DictGet(Atom(N_FontDescriptor));
  descriptor.Deref();
  if (descriptor.type == OBJ_DICT) descriptor.DictPut(Atom(N_CIDSet), reference);
}

// Three routes lead from here: a CID-keyed program is walked by CID, a name-keyed one under a
// CIDFontType0 goes to LoadNameKeyedCidWidths, and any other is walked by its 256 character codes.
void CFFPARSER::Load(FILTER* source, FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, PDFNAME* compareKey,
                     const PDFOBJ& font) {
  CopyFontProgram(this, source);
  if (Tracing()) LogPrintf("CFF length: %d\n", static_cast<int>(Size()));
  ReadTopDict();
  // CIDs and codes that are skipped below keep this marker.
  record->widths.Reset(kNoGlyphWidth);
  if (Tracing()) LogPrintf("CFF nGlyphs: %d, is_CIDFont: %d\n", charStrings.count, cidFont);

  if (cidFont) {
    // The font's own /CIDSet, for the shown CIDs to be compared with; a CFF's CIDs map to themselves.
    if (compareKey == Atom(N_CIDSet)) {
      record->ReadCIDSet(highestSid + 1, font);
      if (record->cidSet) record->cidSet->cidToGid.Free();
    }
    for (int cid = 0; cid <= highestSid; ++cid) {
      // In a CID-keyed font the charset entries are CIDs, so sidToGlyph maps a CID straight to its
      // glyph.
      int glyph = sidToGlyph.Get(cid);
      if (glyph < 0) continue;
      // GlyphWidth must finish before ScaledGlyphWidth is called, because it also sets the
      // widthScale passed there. Nested in one call, the two arguments would have no fixed order.
      double w = GlyphWidth(glyph);
      int32_t value = ScaledGlyphWidth(widthScale, w);
      if (Tracing()) LogPrintf("%04X %d => %d => %d (%g)\n", cid, cid, glyph, value, w);
      record->widths.Set(cid, value);
    }
    if (buildKey == Atom(N_CIDSet) && doc) BuildCIDSet(doc, font);
    return;
  }
  if (PDFOBJ::IsName(font.DictGet(Atom(N_Subtype)), Atom(N_CIDFontType0))) {
    LoadNameKeyedCidWidths(record, doc, buildKey, font);
    return;
  }
  PDFOBJ encoding = font.DictGet(Atom(N_Encoding));
  if (Tracing()) LogPrintf("CFFPARSE:Encoding: %s\n", encoding.DebugText());
  // This has to come before the loops below, which read the codeToGlyph it changes.
  ApplyFontEncoding(encoding);
  for (int code = 0; code < 256; ++code) {
    int glyph = codeToGlyph[code];
    // The encoding names a glyph that the font lacks.
    if (glyph < 0) continue;
    double w = GlyphWidth(glyph);
    int32_t value = ScaledGlyphWidth(widthScale, w);
    if (Tracing()) LogPrintf("%04X %d => %d => %d (%g)\n", code, code, glyph, value, w);
    record->widths.Set(code, value);
  }
  record->codeGlyphNames.assign(256, std::string());
  for (int code = 0; code < 256; ++code) {
    // The name is found backwards, from code to glyph to SID, so it is the program's own name for
    // the glyph and may differ from the one the encoding used.
    const int sid = codeToGlyph[code] < 0 ? -1 : glyphToSid.Get(codeToGlyph[code]);
    if (sid >= 0) record->codeGlyphNames[code] = StringForSid(sid);
  }
  if (buildKey == Atom(N_CharSet)) BuildCharSet(record->widths, font);
}

// A name-keyed program under a CIDFontType0 has no charset of CIDs: viewers take each CID as a
// glyph index, through the font's /CIDToGIDMap stream when the program is OpenType. A bare CFF
// with such a map is drawn through the map by some viewers and without it by others, so its
// CIDs with a glyph either way take the dictionary's widths and /W is left as it is.
void CFFPARSER::LoadNameKeyedCidWidths(FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, const PDFOBJ& font) {
  const int glyphs = charStrings.count;
  const bool openType = Size() >= 4 && std::memcmp(Data(), "OTTO", 4) == 0;
  PDFOBJ map = font.DictGet(Atom(N_CIDToGIDMap));
  // This can be null, so each use below tests it first.
  CIDSETREC* set = record->cidSet;
  auto setWidth = [&](int cid, int glyph) {
    double w = GlyphWidth(glyph);
    int32_t value = ScaledGlyphWidth(widthScale, w);
    if (Tracing()) LogPrintf("%04X %d => %d => %d (%g)\n", cid, cid, glyph, value, w);
    record->widths.Set(cid, value);
  };
  if (!map.IsStream()) {
    if (set) set->cidToGid.Free();
    // Without a map stream the CID is the glyph index itself, so CID 5 gets the width of glyph 5.
    for (int glyph = 0; glyph < glyphs; ++glyph) setWidth(glyph, glyph);
  } else if (openType) {
    ReadCidToGidMap(map, [&](int cid, int glyph) {
      // A CID mapped past the last glyph keeps the marker Load set, as if it had no glyph.
      if (glyph >= glyphs) return;
      setWidth(cid, glyph);
      if (set) {
        set->cidToGid.Set(cid, glyph);
        // The count must exceed the highest CID: CID 500 raises it to at least 501.
        if (set->cidCount < cid + 1) set->cidCount = cid + 1;
      }
    });
  } else {
    if (Tracing()) LogPrintf("CFF: name-keyed CIDFontType0 with CIDToGIDMap, dictionary widths kept\n");
    if (set) set->cidToGid.Free();
    // The first loop marks CIDs that are glyph indices themselves, the second those that reach a
    // glyph through the map. With 100 glyphs, CID 500 mapped to glyph 20 is marked only by the
    // second.
    for (int glyph = 0; glyph < glyphs; ++glyph) record->widths.Set(glyph, kDictionaryWidth);
    ReadCidToGidMap(map, [&](int cid, int glyph) {
      if (glyph < glyphs) record->widths.Set(cid, kDictionaryWidth);
    });
  }
  // BuildCIDSet would not do here, since it reads CIDs from the charset and a name-keyed charset
  // holds SIDs.
  if (buildKey == Atom(N_CIDSet) && doc) WriteCidSetFromMap(doc, font, glyphs);
}
