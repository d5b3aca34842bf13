#include "fonts/font_state.h"

#include <gtest/gtest.h>

namespace {

// The document keeps its CMaps and font list from Close until it is destroyed, which releases
// them (the sanitizer tree reports leaks).
TEST(FontState, KeptAfterCloseAndReleasedWithTheDocument) {
  PDFDOC* doc = new PDFDOC;
  PDFOBJ key;
  key.InitName(PDFNAME::Intern("Identity-H"));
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
  doc->Close();
  EXPECT_EQ(FontState(doc).fonts.Find(font), record);
  EXPECT_NE(FontState(doc).encodingCMaps.Find(key), nullptr);
  EXPECT_EQ(FontState(doc).currentFont, record);
  PDFDOC::Delete(doc);
}

}  // namespace
