#include "fonts/font_state.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/writer_serializer.h"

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
    const uint8_t program[32] = {1, 2, 3};
    delete fonts.deflatedData.Deflate(program, sizeof program);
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
    EXPECT_TRUE(FontState(doc).deflatedData.entries.empty());
    EXPECT_EQ(FontState(doc).deflatedData.keptBytes, 0);
  }
  PDFDOC::Delete(doc);
}

// The kept deflate gives the bytes deflating gives, for data seen before and for data of the
// same length but other bytes.
TEST(FontState, KeptDeflateGivesWhatDeflatingGives) {
  auto block = [](size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251 ^ (i >> 5));
    return bytes;
  };
  const std::vector<uint8_t> program = block(40000, 1);
  const std::vector<uint8_t> sameLength = block(40000, 2);
  std::vector<uint8_t> lastByte = program;
  lastByte.back() ^= 1;
  const std::vector<uint8_t> shorter(program.begin(), program.end() - 1);
  const std::vector<const std::vector<uint8_t>*> rows = {&program, &sameLength, &program, &lastByte, &shorter, &sameLength};
  DEFLATEDDATA kept;
  for (size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(row);
    const std::vector<uint8_t>& bytes = *rows[row];
    std::unique_ptr<PDFOSTREAM> expected(DeflateBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
    std::unique_ptr<PDFOSTREAM> given(kept.Deflate(bytes.data(), static_cast<int64_t>(bytes.size())));
    EXPECT_EQ(std::string(given->Data(), given->Data() + given->Size()),
              std::string(expected->Data(), expected->Data() + expected->Size()));
  }
  EXPECT_EQ(kept.entries.size(), 4u);
}

}  // namespace
