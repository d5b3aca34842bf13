// TTSTREAM: a TrueType program held in memory and its reader (table directory, metrics, cmap
// subtables, post names, name, GSUB vertical forms, OS/2 fsType), and the loading of a FontFile2
// program into a FONTREC (truetype_loading.cpp).
//
// Every value is read big-endian by hand through a bounds-checked view of the program: a byte
// past the end reads as 0xFF. Table offsets and lengths are checked against the program's size
// when the directory is parsed; a table that starts outside the program is absent.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/filter.h"
#include "engine/pdfobj.h"
#include "fonts/font_bytes.h"
#include "fonts/fonts_limits.h"

class PDFDOC;
struct FONTREC;
struct PDFNAME;

// The trace bit of font program parsing in modeword.
constexpr uint32_t kTraceFontParsing = 0x400;


class TTSTREAM : public PDFOSTREAM {
 public:
  TTSTREAM() = default;
  // Reads from the start without a seek: the end of the written data ends the reading.
  void Fill() override;

  // One record of the table directory.
  struct TABLE {
    uint32_t tag;
    int64_t offset;
    int64_t length;  // cut to the program's end
  };

  // Reads the offset table (of the first face of a 'ttcf' collection) into the directory, then
  // FindTable. The tag is four characters.
  int64_t OpenFont(const char* tag, int64_t* length);
  // The offset of the first directory record with the tag, 0 when absent; its length through
  // the out argument when found.
  int64_t FindTable(const char* tag, int64_t* length) const;
  // Locates the tables and reads the counts: INVALIDFONT without head, hhea, hmtx or maxp, and
  // for a unitsPerEm of 0.
  void ReadTables();
  // The glyph name indices of a version 2.0 post table.
  void ReadPost();
  // Advance width of the glyph in font units (following USE_MY_METRICS of composites);
  // INVALIDFONT without glyf or loca.
  void GlyphAdvance(int glyph, double* advance);
  // trunc(advance * width scale + 0.5) for the glyph, the advance through the out argument.
  int GlyphWidth(int glyph, double* advance);
  // Fills count entries (256 or 65536) from the cmap subtables for the wanted platform: the
  // number of encoding records (0 without a cmap), | 0x100 when the platform is negative and a
  // (3,0) record exists.
  int ReadCmapArray(int32_t* array, int platform, int count);
  // Fills the array from the format 4 subtable whose segCountX2 field is at the offset.
  void ReadCmapFormat4(int32_t* array, int count, int windows, int64_t at);
  // The glyph of a code in the (platform, encoding) subtables, -1 when none.
  int LookupCmap(int platform, int encoding, int code);
  // The glyph of a code in the format 4 subtable whose segCountX2 field is at the offset.
  int LookupFormat4(int code, int64_t at);
  // The glyph of a name (glyph list, then a uniXXXX or uXXXX character, through the (3,1) and
  // (1,0) subtables, then the post names): 0 for ".notdef", -1 when not found. Flags bit 1 selects
  // symbol mode; bit 0 is set when the glyph list does not know the name (always in symbol mode).
  int GlyphByName(const char* name, int* flags);
  // The 'post' (format 2) name of the glyph, null without one; valid until the next ReadPost.
  const char* PostGlyphName(int glyph);
  // Byte length of the PostScript name (name ID 6) with the stream positioned at its first
  // byte, 0 when none. Selector 1 takes Unicode records ((3,1), (3,10), (0,3)), 0 the others.
  int ReadName(int selector);
  // A new array of 65536 glyphs mapping each glyph to its 'vert' single substitute (identity
  // elsewhere), or null; the caller frees it with delete[].
  uint16_t* ReadGSUBSingles();
  // OS/2 fsType, -1 without an OS/2 table.
  int ReadFsType();
  // Frees the program and forgets the tables.
  void Destroy();

  // Loads the program of the source into the record: widths per code (simple fonts) or per CID
  // (CIDFontType2/CIDFontType0). The strict flag is the document's pdfEX4OrA1 flag.
  void Load(FILTER* source, FONTREC* record, PDFDOC* doc, PDFNAME* buildKey, PDFNAME* compareKey,
            uint8_t strict, const PDFOBJ& font);
  // The code-to-glyph array of a simple font: bit 0 = needs CID conversion, bit 1 = a Symbol
  // font with /Differences.
  int LoadSimpleEncoding(int32_t* array, const PDFOBJ& font, int strict);
  // Builds a new /CIDSet stream from the /CIDToGIDMap (or every glyph) into the FontDescriptor.
  void WriteCIDSet(PDFDOC* doc, const PDFOBJ& font);

  // Bounds-checked big-endian reads of the program.
  uint32_t U8(int64_t at) const { return at >= 0 && at < Size() ? start[at] : 0xFFu; }
  uint32_t U16(int64_t at) const { return at >= 0 && at + 2 <= Size() ? Big16(start + at) : U8(at) << 8 | U8(at + 1); }
  uint32_t U32(int64_t at) const { return at >= 0 && at + 4 <= Size() ? Big32(start + at) : U16(at) << 16 | U16(at + 2); }

  int32_t tableCount = 0;
  int64_t directoryStart = 0;
  int64_t cmapOffset = 0;
  int64_t headOffset = 0;
  int64_t hheaOffset = 0;
  int64_t hmtxOffset = 0;
  int64_t glyfOffset = 0;
  int64_t locaOffset = 0;
  int64_t maxpOffset = 0;
  int64_t postOffset = 0;
  int64_t hmtxLength = 0;
  int64_t glyfLength = 0;
  int64_t locaLength = 0;
  int64_t cmapLength = 0;
  int64_t os2Offset = 0;
  int32_t glyphCount = 0;
  int32_t unitsPerEm = 0;
  int32_t metricCount = 0;
  int32_t shortLocations = 0;
  double widthScale = 0;
  int32_t highestPostIndex = 0;
  int64_t postNameData = 0;
  int32_t cmapRecordCount = 0;

 private:
  void BuildPostNames();

  std::vector<TABLE> directory;
  // Post names 258 and up by text (first index of each), and the first glyph of each index.
  std::unordered_map<std::string, int32_t> postNameIndex;
  std::vector<std::string> postExtraNames;  // the names of indices 258 and up, in order
  std::vector<int32_t> postIndexGlyph;
  int postNamesBuilt = 0;
  int postNamesCut = 0;  // a bad length byte or the end of the data ended the strings
  int64_t cmapSteps = 0;
};
