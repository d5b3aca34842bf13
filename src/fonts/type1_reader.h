// T1PARSER: reads an embedded Type 1 program (/FontFile: clear-text part, then the eexec part in
// binary or, as some files have it, in hexadecimal, or the whole .pfb file) far enough for the font checks: the glyph
// name of every code and the advance width of each glyph, from its hsbw or sbw command.
//
// Damage it refuses with INVALIDFONT: the end of data inside a procedure or inside the encrypted
// part, a decrypted token starting with a byte of 128 or more, an Encoding index outside 0 to 255,
// CharStrings or Subrs counts above kT1MaxEntries or the bytes left, a binary entry longer than
// kT1MaxCharstring or than the data, more CharStrings than declared, more than 30 charstring
// numbers, a charstring without hsbw or sbw (or with too few numbers for it or for div, a
// division by 0, a call of a missing subroutine or nesting deeper than kT1MaxSubrDepth), and a
// program that never sets an encoding. Subrs slots outside the declared
// count and entries shorter than lenIV are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfobj.h"
#include "fonts/codemap.h"
#include "fonts/fonts_limits.h"

struct PDFNAME;

// Keyword indexes of T1PARSER::NextToken; kT1Other for any other token, -1 at the end of data.
enum T1KEYWORD {
  kT1BlueValues, kT1CharStrings, kT1Encoding, kT1FamilyName, kT1FontInfo, kT1FontMatrix, kT1FontName,
  kT1FontType, kT1FullName, kT1ItalicAngle, kT1Notice, kT1StandardEncoding, kT1Subrs,
  kT1UnderlinePosition, kT1UnderlineThickness, kT1UniqueID, kT1Weight, kT1isFixedPitch, kT1def, kT1dup,
  kT1version, kT1eexec, kT1closefile, kT1RD, kT1MinusBar, kT1ND, kT1BarMinus, kT1NP, kT1Bar, kT1lenIV,
  kT1Other
};

// A kept text: FontName, FontType, FontMatrix and the FontInfo keys, or a CharStrings entry.
struct T1SUBR {
  std::string name;
  std::string value;
};

class T1PARSER;

// Programs a document's fonts were read from, each with the parser as its font dictionary and
// private part left it: a font with the same program bytes starts from a copy (the read depends on
// the bytes alone). At most kMaxKeptType1Bytes are kept, counted as program bytes.
struct T1READS {
  struct ENTRY {
    std::vector<uint8_t> source;
    std::shared_ptr<const T1PARSER> parser;
  };
  std::vector<ENTRY> entries;
  int64_t keptBytes = 0;

  void Clear() {
    entries.clear();
    keptBytes = 0;
  }
};

class T1PARSER {
 public:
  T1PARSER() = default;

  // Reads the program from the source and fills the record's widths; with /CharSet as the build
  // key, writes FontDescriptor /CharSet. With reads, a program read before starts from its copy.
  void Load(FILTER* source, FONTREC* record, PDFNAME* buildKey, const PDFOBJ& font, T1READS* reads = nullptr);
  // Reads the whole program from the source into memory (the tokeniser's input); a program in
  // .pfb form is taken out of its segments.
  void SetProgram(FILTER* source);
  void SetProgramBytes(std::vector<uint8_t> bytes);

  int NextToken();
  void ReadString();
  void ReadFontDict();
  void ReadPrivate();
  // The current token as a number; ParseInt saturates at the int range.
  int ParseInt() const;
  double ParseReal() const;
  // Enters or replaces by name (a leading "/" dropped); a new name in a full table is INVALIDFONT.
  void SetEntry(std::vector<T1SUBR>& table, const std::string& name, const std::string& value);
  void SetEncodingTable(const char* const* names);
  void ApplyFontEncoding(const PDFOBJ& encoding);
  // The width of a charstring (its hsbw or sbw, also inside a subroutine) into wx and wy.
  void RunCharstring(const uint8_t* bytes, int64_t length);
  void BuildCharSet(const CODEMAP& widths, const PDFOBJ& font);
  // The charstring of a glyph name, or null.
  const std::string* CharstringFor(const std::string& name) const;

  std::vector<uint8_t> program;
  int64_t readPos = 0;
  uint16_t eexecKey = 55665;
  int decrypting = 0;
  int hexEexec = 0;  // the encrypted part is hexadecimal text
  int pushedBack = -1;
  std::string token;
  std::vector<T1SUBR> fontTable;  // FontName, FontType, FontMatrix
  std::vector<T1SUBR> infoTable;  // FontInfo keys
  std::vector<T1SUBR> charStrings;
  int64_t charStringsDeclared = 0;
  std::unordered_map<std::string, int> charStringIndex;
  std::vector<std::string> subrs;
  std::vector<uint8_t> subrSet;  // 1 for a slot that holds an entry
  int64_t subrsDeclared = 0;
  std::string pendingEntry;
  int havePending = 0;
  std::string lastName;
  int lenIV = 4;
  double widthScale = 1.0;
  double numbers[kT1MaxNumbers] = {};
  int numberCount = 0;
  double wx = -1, wy = -1;
  int64_t charstringSteps = 0;  // toward kT1MaxCharstringSteps
  std::vector<std::string> encoding;  // 256 names once set; empty until an Encoding is read

 private:
  // Only the kept reads copy a parser.
  T1PARSER(const T1PARSER&) = default;
  T1PARSER& operator=(const T1PARSER&) = default;
  void ReadFontDictKept(FILTER* source, T1READS* reads);

  enum { kT1WidthFound, kT1Returned, kT1Ended };
  int RunCommands(const uint8_t* bytes, int64_t length, int nesting);
  int ReadByte();
  int RawByte();
  void StartEexec();
  void ReadBinaryEntry(int64_t length);
  void ReadEncodingEntries();
  void ReadFontMatrix();
};
