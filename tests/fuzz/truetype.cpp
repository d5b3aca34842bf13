// libFuzzer target: arbitrary bytes read as a TrueType program through every reader operation.
// Every input must end in a result or INVALIDFONT, without reading outside the program.
#include <cstddef>
#include <cstdint>

#include "engine/api_return_codes.h"
#include "fonts/truetype_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTSTREAM font;
  if (size) font.Write(data, static_cast<int64_t>(size));
  try {
    font.ReadTables();
    font.ReadPost();
    static int32_t codes[65536];
    font.ReadCmapArray(codes, 3, 256);
    font.ReadCmapArray(codes, 1, 256);
    font.ReadCmapArray(codes, -1, 256);
    font.ReadCmapArray(codes, 3, 65536);
    int flags = 0;
    font.GlyphByName("A", &flags);
    font.GlyphByName("Euro", &flags);
    font.GlyphByName("zzz.alt", &flags);
    flags = 2;
    font.GlyphByName(".notdef", &flags);
    font.LookupCmap(3, 1, 0x41);
    font.LookupCmap(1, 0, 0x41);
    font.ReadName(0);
    font.ReadName(1);
    font.ReadFsType();
    delete[] font.ReadGSUBSingles();
    int glyphs = font.glyphCount < 512 ? font.glyphCount : 512;
    for (int g = 0; g < glyphs; ++g) {
      double advance = 0;
      font.GlyphWidth(g, &advance);
    }
  } catch (ZARVOL_RETURN_CODE) {
  }
  return 0;
}
