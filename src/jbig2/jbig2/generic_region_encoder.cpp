/*
 * Writes JBIG2 generic regions: the region header, then the bitmap as arithmetic or MMR data, or
 * data coded beforehand. jb2EncodeGenRegion puts the segment together; jb2ArithEncodeImagePacked
 * codes rows from top to bottom with one MqEncoder and one context array, and jb2MMREncodeDS
 * encodes into a buffer that it enlarges until the data fits. Contexts, typical-row decisions and
 * row order must match those of jb2ArithDecodeTemplateCounted, or the decoder reads different
 * pixels from the same bytes. An encoder failure ends the call with an error.
 */
#include <cstring>
#include <utility>
#include <vector>

#include "err/vek_state.h"
#include "g4/g4.h"
#include "image/vek_image.h"
#include "jbig2/data_sink.h"
#include "jbig2/generic_context.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"
#include "jbig2/segment.h"
#include "jbig2/segment_writer.h"

namespace {

// One row of template T, every pixel checked against the bitmap's bounds.
template <int T>
bool EncodeRow(const Jb2GenRows& r, int32_t width, uint8_t* contexts, MqEncoder* encoder) {
  Jb2GenWindow w = jb2GenWindowStart<T>(r, width);
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t context = jb2GenContext<T, true>(r, w, x, width);
    // The pixel is read from the finished bitmap but enters the window only after it is coded, as
    // the decoder does not know it any earlier.
    const uint32_t pixel = jb2GenPixel(r.row0, x, width);
    if (!mqeEncode(encoder, &contexts[context], int(pixel))) return false;
    jb2GenWindowShift<T, true>(w, r, x, width, pixel);
  }
  return true;
}

// One row of template T with nominal AT pixels over padded rows (row0 is padded too).
template <int T>
bool EncodeNominalRow(const uint32_t* row0, const uint32_t* row1, const uint32_t* row2, int32_t width,
                      uint8_t* contexts, MqEncoder* encoder) {
  using W = Jb2NominalWindows<T>;
  constexpr int kBits1 = W::kLeft1 + W::kRight1 + 1, kBits2 = W::kLeft2 + W::kRight2 + 1;
  constexpr uint32_t kMask0 = (1u << W::kRow0) - 1, kMask1 = (1u << kBits1) - 1, kMask2 = (1u << kBits2) - 1;
  uint32_t w0 = 0, w1 = 0, w2 = 0;
  // As in DecodeNominalRow, the windows start without their rightmost pixel, which the loop shifts
  // in before each context. For template 1 that is columns -2 to 2 of row1, with column 3 entering
  // at x = 0.
  for (int k = -W::kLeft1; k < W::kRight1; ++k) w1 = w1 << 1 | jb2PaddedPixel(row1, k);
  for (int k = -W::kLeft2; k < W::kRight2; ++k) w2 = w2 << 1 | jb2PaddedPixel(row2, k);
  for (int32_t x = 0; x < width; ++x) {
    // Near the right edge x + kRight1 lies past the width; the cleared padding makes those pixels
    // 0, the value jb2GenPixel gives outside a row.
    w1 = (w1 << 1 | jb2PaddedPixel(row1, int64_t(x) + W::kRight1)) & kMask1;
    // Template 3 has no window on row2: kBits2 is 0 and that row is not read.
    if (kBits2 > 0) w2 = (w2 << 1 | jb2PaddedPixel(row2, int64_t(x) + W::kRight2)) & kMask2;
    const uint32_t context = w0 | w1 << W::kRow0 | (kBits2 > 0 ? w2 << (W::kRow0 + kBits1) : 0);
    const uint32_t pixel = jb2PaddedPixel(row0, x);
    if (!mqeEncode(encoder, &contexts[context], int(pixel))) return false;
    w0 = (w0 << 1 | pixel) & kMask0;
  }
  return true;
}

// A row equal to the one above (for row 0: all white), compared on its pixels.
bool TypicalRow(const uint32_t* row, const uint32_t* above, int32_t width) {
  int32_t words = width / 32;
  for (int32_t i = 0; i < words; ++i)
    if (row[i] != (above ? above[i] : 0)) return false;
  // Bits after the last column may differ without making the rows unequal. With width 70, two
  // whole words are compared, then the top 6 bits of the third under the mask 0xFC000000.
  if (width % 32) {
    uint32_t mask = ~(~0u >> (width % 32));
    if ((row[words] & mask) != ((above ? above[words] : 0) & mask)) return false;
  }
  return true;
}

// The same rule on AT positions as in jb2CheckGenParams, except that pairs the template does not
// use are not looked at; jb2EncodeABParams does not write them either.
bool ValidCoding(const Jb2GenericCoding* coding) {
  if (coding->templateId > 3) return false;
  int atCount = coding->templateId == 0 ? 4 : 1;
  for (int i = 0; i < atCount; ++i) {
    if (coding->atY[i] > 0) return false;
    if (coding->atY[i] == 0 && coding->atX[i] >= 0) return false;  // must lie before the pixel
  }
  return true;
}

}  // namespace

// One entry for each value of the context: 16 bits for template 0, 13 for template 1 and 10 for
// templates 2 and 3. The arrays hold one byte per entry, so this is also their size in bytes.
uint32_t jb2GenericContextCount(int templateId) {
  return templateId == 0 ? 65536 : templateId == 1 ? 8192 : 1024;
}

int jb2EncodeABParams(Jb2File* file, Jb2DataSink* sink, const Jb2GenericCoding* coding) {
  int pairs = coding->templateId == 0 ? 4 : 1;
  for (int i = 0; i < pairs; ++i) {
    // Negative offsets are written as their two's complement byte, -3 as 0xFD, which
    // jb2DecodeABParams turns back into -3.
    int code = dsPutc(sink, uint8_t(coding->atX[i]));
    if (!code) code = dsPutc(sink, uint8_t(coding->atY[i]));
    if (code) return VEK_REPORT(file->state, "jb2EncodeABParams", code);
  }
  return VEK_OK;
}

int jb2ArithEncodeImagePacked(const VekImage* image, const Jb2GenericCoding* coding, uint8_t* contexts,
                              MqEncoder* encoder, VekState* state) {
  static const char* const kName = "jb2ArithEncodeImagePacked";
  if (!image || image->header.type != VEK_IMAGE_PACKED || !ValidCoding(coding))
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  const int32_t width = image->header.width, height = image->header.height;
  const int t = coding->templateId;
  const bool nominal = jb2NominalAt(coding);
  // Three padded rows, turned round as the rows move down: row y, y - 1 and y - 2.
  std::vector<uint32_t> padded;
  const size_t paddedWords = size_t(width + 31) / 32 + 2 * kJb2PadWords;
  // The rows start as zeros, and the first rows rely on it: they stand for the white rows above
  // the image.
  if (nominal) padded.assign(3 * paddedWords, 0);
  uint32_t* pad[3] = {padded.data(), padded.data() + paddedWords, padded.data() + 2 * paddedWords};
  int32_t paddedRow = -1;  // the row in pad[0], or -1
  int typicalBefore = 0;
  for (int32_t y = 0; y < height; ++y) {
    const Jb2GenRows r = jb2GenRowsAt(image, coding, y);
    if (coding->tpgdon) {
      // The first row has no row above and is typical when it is all white, matching the decoder,
      // which leaves such a row blank.
      int typical = TypicalRow(r.row0, r.row1, width) ? 1 : 0;
      // What is coded is the change of state: typical, typical, not typical gives 1, 0, 1. The
      // state must be kept up on typical rows too, hence the update before the continue.
      if (!mqeEncode(encoder, &contexts[kJb2GenTypicalContext[t]], typicalBefore ^ typical))
        return VEK_REPORT(state, kName, VEK_ERR_WRITE);
      typicalBefore = typical;
      if (typical) continue;
    }
    if (nominal) {
      // The last padded row is the one above. At y = 5 the buffers hold rows 4, 3, 2; the swaps
      // give 2, 4, 3, so rows 4 and 3 are in place and only pad[0] is refilled. Row 0 also comes
      // here, as paddedRow starts at -1, and finds zeros.
      if (paddedRow == y - 1) {
        std::swap(pad[1], pad[2]);
        std::swap(pad[0], pad[1]);
      } else if (paddedRow == y - 2) {
        // One typical row was passed over without being padded, so the last padded row is now two
        // above and only the row between has to be copied.
        std::swap(pad[0], pad[2]);
        jb2PadRow(r.row1, width, pad[1]);
      } else {
        // Two or more rows were passed over and none of the buffers is of use any more.
        jb2PadRow(r.row1, width, pad[1]);
        jb2PadRow(r.row2, width, pad[2]);
      }
      jb2PadRow(r.row0, width, pad[0]);
      // Set only for rows that were padded; typical rows leave it behind, and the branches above
      // measure that gap.
      paddedRow = y;
      bool ok = t == 0 ? EncodeNominalRow<0>(pad[0], pad[1], pad[2], width, contexts, encoder)
                : t == 1 ? EncodeNominalRow<1>(pad[0], pad[1], pad[2], width, contexts, encoder)
                : t == 2 ? EncodeNominalRow<2>(pad[0], pad[1], pad[2], width, contexts, encoder)
                         : EncodeNominalRow<3>(pad[0], pad[1], pad[2], width, contexts, encoder);
      if (!ok) return VEK_REPORT(state, kName, VEK_ERR_WRITE);
      continue;
    }
    bool ok = t == 0 ? EncodeRow<0>(r, width, contexts, encoder)
              : t == 1 ? EncodeRow<1>(r, width, contexts, encoder)
              : t == 2 ? EncodeRow<2>(r, width, contexts, encoder)
                       : EncodeRow<3>(r, width, contexts, encoder);
    if (!ok) return VEK_REPORT(state, kName, VEK_ERR_WRITE);
  }
  return VEK_OK;
}

int jb2ArithEncodeImage(uint32_t* pixels, int32_t width, int32_t height, int32_t wordsPerRow,
                        const Jb2GenericCoding* coding, uint8_t* contexts, Jb2File* file, MqEncoder* encoder) {
  static const char* const kName = "jb2ArithEncodeImage";
  VekState* state = jb2GetState(file);
  if (coding->templateId > 3) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  // Null contexts start cleared for this call, while an array passed in carries its statistics on.
  // The AT positions are checked later, in jb2ArithEncodeImagePacked.
  int code = jb2GenOverPixels(state, pixels, width, height, wordsPerRow, coding->templateId, contexts,
                              [&](VekImage* image, uint8_t* imageContexts) {
                                return jb2ArithEncodeImagePacked(image, coding, imageContexts, encoder, state);
                              });
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int jb2MMREncode(const uint32_t* pixels, int32_t width, int32_t height, int32_t wordsPerRow, uint8_t* buffer,
                 uint32_t* length, int endOfBlock, VekState* state) {
  int code = g4Encode(pixels, uint32_t(width), uint32_t(height), uint32_t(wordsPerRow), buffer, length, endOfBlock,
                      state);
  // Passed on without a report, since jb2MMREncodeDS takes it as a sign to enlarge the buffer and
  // not as a failure.
  if (code == VEK_ERR_BUFFER_OVERFLOW) return code;
  return code ? VEK_REPORT(state, "jb2MMREncode", code) : VEK_OK;
}

int jb2MMREncodeDS(Jb2File* file, Jb2DataSink* sink, const uint32_t* pixels, int32_t width, int32_t height,
                   int32_t wordsPerRow, int endOfBlock) {
  static const char* const kName = "jb2MMREncodeDS";
  VekState* state = jb2GetState(file);
  // The first guess is the size of the bare pixels. MMR data can be larger than that on busy
  // images, so the loop may have to try again.
  uint64_t size = uint64_t(width) * uint64_t(height) / 8;
  for (;;) {
    // The length is handed to dsWrite as int32_t, so the buffer may not grow past that range.
    if (size > 0x7FFFFFFFu) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    auto* buffer = static_cast<uint8_t*>(vekMalloc(state, size_t(size ? size : 1)));
    if (!buffer) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    uint32_t length = uint32_t(size);
    int code = jb2MMREncode(pixels, width, height, wordsPerRow, buffer, &length, endOfBlock, state);
    if (code == VEK_ERR_BUFFER_OVERFLOW) {
      vekFree(state, buffer);
      // Grows by a quarter and one byte: 800, 1001, 1252. The added byte lets a size of 0 grow
      // too. Each try encodes the image again from the start.
      size = size + size / 4 + 1;
      continue;
    }
    if (code == 0) {
      int32_t written = 0;
      code = dsWrite(sink, int32_t(length), buffer, &written);
      // A sink that takes fewer bytes without an error still counts as a failed write.
      if (!code && written != int32_t(length)) code = VEK_ERR_WRITE;
    }
    vekFree(state, buffer);
    return code ? VEK_REPORT(state, kName, code) : VEK_OK;
  }
}

int jb2EncodeGenRegion(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2EncodeGenRegion";
  VekState* state = jb2GetState(file);
  const Jb2GenericRegionFields& g = segment->area.generic;
  const uint8_t type = segment->type;
  if (type != JB2_GENERIC_REGION_INTERMEDIATE && type != JB2_GENERIC_REGION_IMMEDIATE &&
      type != JB2_GENERIC_REGION_IMMEDIATE_LOSSLESS)
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  // Data coded beforehand needs neither a bitmap nor valid coding fields here, and MMR needs only
  // the bitmap.
  if (!g.precoded && (!segment->regionBitmap || (!g.mmr && !ValidCoding(&g.coding))))
    return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  return jb2WriteSegment(file, segment, type, kName, [&](Jb2DataSink* sink) {
    int code = jb2EncodeRegSegment(file, sink, &segment->region);
    // The layout jb2DecodeGenReg reads: template 2 with typical prediction gives 4 | 8 = 0x0C, and
    // MMR gives 1 with the other bits 0.
    uint8_t flags = g.mmr ? 1 : uint8_t(g.coding.templateId << 1 | (g.coding.tpgdon ? 8 : 0));
    if (!code) code = dsPutc(sink, flags);
    if (!code && !g.mmr) code = jb2EncodeABParams(file, sink, &g.coding);
    if (code) return code;
    // The header above is still written from g, so its fields must describe how these bytes were
    // coded.
    if (g.precoded) {
      int32_t written = 0;
      code = dsWrite(sink, g.precodedLength, g.precoded, &written);
      return code ? code : (written == g.precodedLength ? VEK_OK : VEK_ERR_WRITE);
    }
    const VekImage* image = segment->regionBitmap;
    // MMR takes its size from the region and arithmetic coding from the bitmap, so the two sizes
    // must agree.
    if (g.mmr)
      return jb2MMREncodeDS(file, sink, VekImage_packedRow(image, image->header.yOrigin), int32_t(segment->region.width),
                            int32_t(segment->region.height), VekImage_wordsPerRow(image), 0);
    // The contexts start from zero, as in jb2RenderGenReg; any other start would make the
    // decoder's statistics differ from the first decision on.
    auto* contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(g.coding.templateId), 1));
    if (!contexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    MqEncoder encoder{};
    dsStartMQEncoder(sink, &encoder);
    code = jb2ArithEncodeImagePacked(image, &g.coding, contexts, &encoder, state);
    vekFree(state, contexts);
    // The arithmetic data is complete only after this call, so it must follow the last row.
    if (!code) code = dsFinalVekEncode_MQEncoder(sink, &encoder);
    return code;
  });
}
