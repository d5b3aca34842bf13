// CFFPARSER: reads a bare Compact Font Format program (FontFile3 /Type1C or /CIDFontType0C, or the
// "CFF " table of an OpenType file) far enough for the font checks: which codes or CIDs have
// glyphs and how wide each glyph is. Type 2 charstrings run only until the width is known.
//
// Damage it refuses with INVALIDFONT: a bad header, an INDEX offset size outside 1 to 4, a real
// longer than kCffMaxRealText characters or not a number, a subroutine call with an empty stack,
// an index outside its INDEX or nesting deeper than kCffMaxSubrDepth, and charstrings that need
// more than kCffMaxCharstringSteps to give their widths. Damage it tolerates: reads past the end
// give -1 with the cursor clamped, INDEX offsets out of order or past the data are clamped to the
// data, negative table offsets are taken as absent, FDSelect ranges end at the first that does
// not rise, unknown charset and Encoding formats are logged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfobj.h"
#include "fonts/codemap.h"
#include "fonts/fonts_limits.h"

class PDFDOC;
struct PDFNAME;

constexpr int kCffStandardStringCount = 391;
extern const char* const kCffStandardStrings[kCffStandardStringCount];
// SIDs of glyphs 1, 2, ... of the predefined charsets (ISOAdobe is glyph i = SID i).
extern const uint16_t kCffExpertCharset[];
extern const int kCffExpertCharsetCount;
extern const uint16_t kCffExpertSubsetCharset[];
extern const int kCffExpertSubsetCharsetCount;
// SID of each code of the predefined encodings.
extern const uint16_t kCffStandardEncoding[256];
extern const uint16_t kCffExpertEncoding[256];

// The bytes of the program and a read position; every move clamps to 0..size.
struct CFFCURSOR {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t pos = 0;

  void Seek(int64_t target) { pos = target < 0 ? 0 : (target > size ? size : target); }
  // The next byte, or -1 at the end.
  int Byte() { return pos < size ? data[pos++] : -1; }
  // n big-endian bytes (1 to 4) as an unsigned number; -1 when they reach past the end.
  int64_t Unsigned(int n);
};

struct CFFINDEX {
  int64_t offsetArray = 0;
  int64_t dataBase = 0;  // element i spans dataBase + offset[i] - 1 to dataBase + offset[i + 1] - 1
  int32_t count = 0;
  int32_t offsetSize = 0;

  // Reads the INDEX header at the cursor and leaves the cursor after the INDEX.
  void Read(CFFCURSOR& cursor);
  // Positions the cursor at element i and returns its length; 0 for i outside the INDEX. Offsets
  // out of order or past the data are clamped to the data.
  int64_t Element(CFFCURSOR& cursor, int i) const;
};

// The width state of one font dictionary (the whole font when it is not CID-keyed).
struct CFFWIDTHSTATE {
  double matrixA = 0.001;  // FontMatrix a
  double defaultWidthX = 0;
  double nominalWidthX = 0;
  CFFINDEX localSubrs;
};

class CFFPARSER : public PDFOSTREAM {
 public:
  CFFPARSER();

  // Reads the whole program from the source, parses it and fills the record's widths. The build
  // key (/CharSet or /CIDSet, or null) asks for that FontDescriptor entry to be written anew; the
  // compare key /CIDSet asks for the existing /CIDSet to be compared.
  void Load(FILTER* source, FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, PDFNAME* compareKey,
            const PDFOBJ& font);
  // Parses the program held in this stream: header, leading INDEXes, Top DICT, charset, Encoding.
  void ReadTopDict();
  // Runs DICT data of the kind into the width state: Private (18) is honoured only in Top and
  // Font DICTs, CharStrings (17) and the Top DICT offsets only in the Top DICT, Subrs (19) and
  // the width defaults only in a Private DICT, so a Private DICT that names itself ends.
  enum DictKind { kTopDict, kFontDict, kPrivateDict };
  void ParseDict(int64_t start, int64_t length, DictKind kind, CFFWIDTHSTATE& state);
  void ReadCharset();
  void ReadEncoding();
  // The glyph's advance width in charstring units; the scale of its FontMatrix in widthScale.
  double GlyphWidth(int glyph);
  void ApplyFontEncoding(const PDFOBJ& encoding);
  int SIDForName(const char* name);
  // The glyph of a name: -1 for an unknown name.
  int GlyphForName(const char* name);
  void BuildCharSet(const CODEMAP& widths, const PDFOBJ& font);
  void BuildCIDSet(PDFDOC* doc, const PDFOBJ& font);
  // Widths per CID of a name-keyed program under a CIDFontType0 (CIDs are glyph indices, or go
  // through an OpenType program's /CIDToGIDMap stream) and its /CIDSet under the build key.
  void LoadNameKeyedCidWidths(FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, const PDFOBJ& font);

  CFFCURSOR cursor;
  CFFINDEX nameIndex, topDictIndex, stringIndex, globalSubrs, charStrings;
  double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  int majorVersion = 0, minorVersion = 0, headerSize = 0, offsetSize = 0;
  int64_t charsetOffset = 0, encodingOffset = 0, fdArrayOffset = 0, fdSelectOffset = 0;
  double stack[kCffStackRing] = {};
  int depth = 0;
  CFFWIDTHSTATE top;                  // from the Top DICT and its Private DICT
  std::vector<CFFWIDTHSTATE> fonts;   // one per FDArray entry, computed once
  CFFWIDTHSTATE allFonts;             // every Font DICT run in order (a glyph without a valid FD)
  std::vector<int32_t> glyphFont;     // FDSelect of each glyph, -1 when unreadable
  double width = 0;
  int widthFound = 0;
  int stems = 0;
  int currentGlyph = -1;
  int currentFont = -1;
  int codeToGlyph[256] = {};
  CODEMAP glyphToSid;
  CODEMAP sidToGlyph;
  int highestSid = 0;
  int cidFont = 0;
  double widthScale = 1.0;
  int64_t charstringSteps = 0;  // toward kCffMaxCharstringSteps

 private:
  void ReadIndexAt(CFFINDEX& index, int64_t offset);
  double ReadReal(int64_t end);
  double Operand(int fromTop) const;
  void Push(double value);
  void DictOperator(int op, DictKind kind, CFFWIDTHSTATE& state, int64_t dictStart);
  void SetCharsetEntry(int glyph, int sid);
  void PrepareFontDicts();
  void RunCharstring(int64_t start, int64_t length, const CFFWIDTHSTATE& state, int nesting);
  void DecideWidth(int argumentsForWidth, const CFFWIDTHSTATE& state);
  void ApplyEncodingTable(const char* const* table);
  std::string StringForSid(int sid);

  std::unordered_map<std::string, int> sidByName;  // built on the first SIDForName
};

// A FONTREC width from a charstring width and its FontMatrix scale (a × 1000): truncated after
// adding 0.5, clamped to the int range.
int32_t ScaledGlyphWidth(double scale, double width);
