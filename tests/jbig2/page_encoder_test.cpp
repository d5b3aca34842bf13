// The encode pipeline of one page (jb2EncodePage): at the lossless qualities it writes the bytes the
// test driver wrote before the pipeline moved into the library (pinned by their FNV-1a hashes), a
// lossy page that symbols cannot make smaller is written as its generic region, and the page
// information carries the resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/vek_list.h"
#include "encode/jb2_page_encoder.h"
#include "err/vek_state.h"
#include "image/vek_image.h"
#include "jb2_decode_support.h"
#include "jbig2/data_sink.h"
#include "jbig2/memory_sink.h"

namespace {

using jb2test::Pixels;

// Packed image of PBM rows.
VekImage* ImageOf(VekState* state, const Pixels& p) {
  VekImage* image = nullptr;
  if (VekImage_new(state, VEK_IMAGE_PACKED, p.width, p.height, &image)) return nullptr;
  const size_t rowBytes = size_t(p.width + 7) / 8;
  for (int32_t y = 0; y < p.height; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      VekImage_packedRow(image, y)[i / 4] |= uint32_t(p.rows[size_t(y) * rowBytes + i]) << (24 - 8 * (i % 4));
  return image;
}

std::vector<uint8_t> EncodePage(const Pixels& p, int quality, uint8_t coding, int32_t dpi = 0) {
  vektest::StateHolder s;
  VekImage* image = ImageOf(s.state, p);
  Jb2DataSink* sink = nullptr;
  EXPECT_EQ(jb2NewMemoryDataSink(s.state, &sink), 0);
  const Jb2PageEncoding encoding{quality, coding, nullptr, dpi};
  EXPECT_EQ(jb2EncodePage(s.state, image, &encoding, sink), 0);
  VekAdt_List* buffers = nullptr;
  EXPECT_EQ(jb2CloseMemoryDataSink(sink, &buffers), 0);
  std::vector<uint8_t> bytes;
  for (VekAdt_Node* node = buffers->head; node; node = node->next) {
    auto* buffer = static_cast<Jb2MemoryBuffer*>(node->data);
    bytes.insert(bytes.end(), buffer->buffer, buffer->buffer + buffer->length);
    vekFree(s.state, buffer->buffer);
    vekFree(s.state, buffer);
  }
  VekAdt_liFree(buffers);
  VekImage_free(image);
  return bytes;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// Bars and diagonals, or dots and dashes in a second rhythm.
Pixels Pattern(const std::string& kind, int32_t w, int32_t h) {
  if (kind == "text") return jb2test::Picture("text", w, h);
  Pixels p = jb2test::Picture("white", w, h);
  const size_t rowBytes = size_t(w + 7) / 8;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x % 11 < 3 && y % 13 < 4) || ((x / 40 + y / 40) % 7 == 0 && x % 5 == 0))
        p.rows[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return p;
}

TEST(PageEncoder, LosslessQualitiesKeepTheDriversBytes) {
  struct Row {
    const char* kind;
    int32_t width, height;
    int quality;
    uint8_t coding;
    size_t length;
    uint64_t hash;
  };
  const Row rows[] = {
      {"text", 300, 200, 98, JB2_SYMBOLS_MQ, 1362, 0xbe74f04fd52f7d5full},
      {"text", 300, 200, 98, JB2_SYMBOLS_HUFFMAN, 4218, 0x7c444d8d812e8f5cull},
      {"text", 300, 200, 99, JB2_SYMBOLS_MQ, 1386, 0xba72abd238796db9ull},
      {"text", 300, 200, 99, JB2_SYMBOLS_HUFFMAN, 4236, 0xc687b2ce23ac9d9full},
      {"text", 300, 200, 100, JB2_SYMBOLS_MQ, 996, 0xf018485b760b452cull},
      {"dots", 517, 331, 98, JB2_SYMBOLS_MQ, 631, 0x9da6b3ba8cf242cull},
      {"dots", 517, 331, 98, JB2_SYMBOLS_HUFFMAN, 1160, 0x244816db6dee36d9ull},
      {"dots", 517, 331, 99, JB2_SYMBOLS_MQ, 1820, 0x279833137f6d0172ull},
      {"dots", 517, 331, 99, JB2_SYMBOLS_HUFFMAN, 2960, 0x984035f10dafdebfull},
      {"dots", 517, 331, 100, JB2_SYMBOLS_MQ, 1612, 0x692fa3dbf3588758ull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kind) + " quality " + std::to_string(row.quality) + " coding " +
                 std::to_string(row.coding));
    const std::vector<uint8_t> bytes = EncodePage(Pattern(row.kind, row.width, row.height), row.quality, row.coding);
    EXPECT_EQ(bytes.size(), row.length);
    EXPECT_EQ(Fnv1a(bytes), row.hash);
  }
}

TEST(PageEncoder, LossyPageOfNoiseIsItsGenericRegion) {
  ZARVOL_REQUIRE_TOOL("jbig2dec");
  testsupport::TempDir dir;
  const Pixels noise = jb2test::Picture("noise", 400, 300);
  const size_t generic = EncodePage(noise, 100, JB2_SYMBOLS_MQ).size();
  for (int quality : {20, 80}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const std::vector<uint8_t> bytes = EncodePage(noise, quality, JB2_SYMBOLS_MQ);
    EXPECT_LE(bytes.size(), generic);
    EXPECT_EQ(jb2test::Jbig2dec(dir, bytes), noise);
  }
}

// 300 dpi is 11812 pixels per metre (rounded up), in both resolution fields of the page information.
TEST(PageEncoder, PageInformationCarriesTheResolution) {
  const Pixels page = Pattern("text", 300, 200);
  for (int quality : {100, 99, 80}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const std::vector<uint8_t> bytes = EncodePage(page, quality, JB2_SYMBOLS_MQ, 300);
    ASSERT_GT(bytes.size(), 30u);
    const std::vector<uint8_t> resolutions(bytes.begin() + 19, bytes.begin() + 27);
    EXPECT_EQ(resolutions, (std::vector<uint8_t>{0, 0, 0x2E, 0x24, 0, 0, 0x2E, 0x24}));
  }
}

}  // namespace
