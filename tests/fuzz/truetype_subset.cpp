// libFuzzer target: a TrueType program and a used-glyph set through the subsetter, then the
// width fixers over the subset's widths. The input: a 12-byte header (big-endian /FirstChar and
// /LastChar as 32-bit values, the /Widths entry count and the used set's byte count as 16-bit
// values), the used-glyph bit set, then the program. Every input must end in a subset, a program
// left whole or INVALIDFONT; a subset's glyf is never larger than the source's, and a grown
// /Widths holds at most 256 entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/api_return_codes.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"
#include "fonts/font_widths.h"
#include "fonts/truetype_reader.h"
#include "fonts/truetype_subset.h"

namespace {

constexpr size_t kHeader = 12;

// The length of a program's glyf table as the reader cuts it to the program, -1 without one (the
// first face of a collection).
int64_t GlyfLength(const uint8_t* program, size_t size) {
  TTSTREAM reader;
  if (size) reader.Write(program, static_cast<int64_t>(size));
  try {
    reader.ReadTables();
  } catch (ZARVOL_RETURN_CODE) {
    return -1;
  }
  return reader.glyfOffset ? std::min<int64_t>(reader.glyfLength, reader.Size() - reader.glyfOffset) : -1;
}

PDFOBJ Int(int64_t value) {
  PDFOBJ number;
  number.SetInt(value);
  return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > (size_t{1} << 22)) return 0;
  const int32_t firstChar = static_cast<int32_t>(Big32(data));
  const int32_t lastChar = static_cast<int32_t>(Big32(data + 4));
  const uint32_t widthCount = Big16(data + 8) % 1024;
  const size_t usedBytes = std::min<size_t>(Big16(data + 10), size - kHeader);
  const std::vector<uint8_t> used(data + kHeader, data + kHeader + usedBytes);
  const uint8_t* program = data + kHeader + usedBytes;
  const size_t length = size - kHeader - usedBytes;

  std::vector<uint8_t> subset;
  bool built = false;
  try {
    built = SubsetTrueTypeProgram(program, static_cast<int64_t>(length), used, &subset);
  } catch (ZARVOL_RETURN_CODE) {
  }
  const int64_t sourceGlyf = GlyfLength(program, length);
  if (built && GlyfLength(subset.data(), subset.size()) > sourceGlyf) std::abort();

  // The widths of the subset (or of the source left whole) for codes read as glyph indices.
  FONTREC record;
  record.widths.Reset(kNoGlyphWidth);
  try {
    TTSTREAM reader;
    const uint8_t* bytes = built ? subset.data() : program;
    const size_t count = built ? subset.size() : length;
    if (count) reader.Write(bytes, static_cast<int64_t>(count));
    reader.ReadTables();
    double advance = 0;
    for (int code = 0; code < 256 && code < reader.glyphCount; ++code) record.widths.Set(code, reader.GlyphWidth(code, &advance));
  } catch (ZARVOL_RETURN_CODE) {
  }
  for (size_t byte = 0; byte < used.size() && byte < kKeyBitBytes; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if (used[byte] >> bit & 1) SetKeyBit(record.usedCids, static_cast<int>(8 * byte) + bit);

  PDFOBJ widths;
  widths.InitArray(static_cast<int>(widthCount));
  for (uint32_t i = 0; i < widthCount; ++i) widths.SetAt(i, Int(250 + i % 700));
  PDFOBJ font;
  font.InitDict(4);
  font.DictPut(Atom(N_FirstChar), Int(firstChar));
  font.DictPut(Atom(N_LastChar), Int(lastChar));
  font.DictPut(Atom(N_Widths), widths);
  try {
    FixSimpleWidths(&record, &record, font);
    PDFOBJ fixed = font.DictGet(Atom(N_Widths));
    if (fixed.Count() > 256 && fixed.Count() > static_cast<int>(widthCount)) std::abort();
    PDFOBJ cidFont;
    cidFont.InitDict(2);
    FixCIDWidths(&record, &record, cidFont);
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
