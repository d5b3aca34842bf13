#include "fonts/font_state.h"

#include <gtest/gtest.h>

namespace {

// Close and a reset for reuse empty the font list and both CMap caches: their keys are values of
// the document that was read. The records and CMaps go with them (the sanitizer tree reports
// leaks), and the block serves the next document.
TEST(FontState, EmptiedByCloseAndReset) {
  PDFDOC* doc = new PDFDOC;
  PDFOBJ key;
  key.InitName(PDFNAME::Intern("Identity-H"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "Close" : "Reset");
    FONTSTATE& fonts = FontState(doc);
    EXPECT_EQ(&FontState(doc), &fonts);
    fonts.encodingCMaps.Add(key, new CMAP);
    fonts.toUnicodeCMaps.Add(key, new CMAP);
    PDFOBJ font;
    font.InitDict(2);
    FONTREC* record = new FONTREC;
    record->cidSet = new CIDSETREC;
    record->widths.Reset(kNoGlyphWidth);
    fonts.fonts.Append(font, record);
    fonts.currentFont = record;
    EXPECT_EQ(FontState(doc).fonts.Find(font), record);
    if (round == 0)
      doc->Close();
    else
      doc->Reset();
    EXPECT_EQ(FontState(doc).fonts.Find(font), nullptr);
    EXPECT_EQ(FontState(doc).fonts.count, 0);
    EXPECT_EQ(FontState(doc).encodingCMaps.Find(key), nullptr);
    EXPECT_EQ(FontState(doc).toUnicodeCMaps.Find(key), nullptr);
    EXPECT_EQ(FontState(doc).currentFont, nullptr);
  }
  PDFDOC::Delete(doc);
}

}  // namespace
