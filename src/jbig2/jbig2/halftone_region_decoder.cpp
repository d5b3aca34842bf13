// Halftone region segments (T.88 7.4.5 and 6.6): a grid of gray values, coded as Gray-coded bit
// planes, each value selecting a pattern of the referred dictionary drawn at its cell's position.
#include <cstring>

#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/data_source.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;
// Top-left corner of the pattern of cell (row m, column n) in the region (T.88 6.6.5.2).
struct CellGrid {
  int64_t gridX, gridY, vectorX, vectorY;
  int64_t X(int64_t m, int64_t n) const { return (gridX + m * vectorY + n * vectorX) >> 8; }
  int64_t Y(int64_t m, int64_t n) const { return (gridY + m * vectorX - n * vectorY) >> 8; }
};

CellGrid GridOf(const Jb2HTRegArea* area) { return {area->gridX, area->gridY, area->vectorX, area->vectorY}; }

bool Outside(int64_t x, int64_t y, int64_t patternWidth, int64_t patternHeight, const Jb2RegionInfo& region) {
  return x + patternWidth <= 0 || x >= int64_t(region.width) || y + patternHeight <= 0 ||
         y >= int64_t(region.height);
}

// The skip image of HENABLESKIP: 1 for cells whose pattern lies wholly outside the region; counted
// in *skipped.
int MakeSkipImage(VekState* state, const CellGrid& grid, const Jb2RegionInfo& region, int32_t gridWidth,
                  int32_t gridHeight, int32_t patternWidth, int32_t patternHeight, VekImage** out,
                  uint64_t* skipped) {
  int code = VekImage_new(state, VEK_IMAGE_PACKED, gridWidth, gridHeight, out);
  if (code) return code;
  for (int32_t m = 0; m < gridHeight; ++m) {
    uint32_t* row = VekImage_packedRow(*out, m);
    for (int32_t n = 0; n < gridWidth; ++n)
      if (Outside(grid.X(m, n), grid.Y(m, n), patternWidth, patternHeight, region)) {
        row[n >> 5] |= 0x80000000u >> (n & 31);
        ++*skipped;
      }
  }
  return VEK_OK;
}

// Folds plane `bit` into the gray values: Gray code to binary against the bit of the plane above,
// which `above` holds on entry and receives the binary bit on exit.
void FoldPlane(VekImage* gray, const VekImage* plane, VekImage* above, int bit, bool top) {
  const int32_t height = gray->header.height;
  for (int32_t m = 0; m < height; ++m) {
    auto* values = static_cast<uint16_t*>(VekImage_row(gray, m));
    const uint32_t* planeRow = VekImage_packedRow(plane, m);
    uint32_t* aboveRow = VekImage_packedRow(above, m);
    for (int32_t w = 0; w < VekImage_wordsPerRow(plane); ++w) {
      uint32_t word = aboveRow[w] = top ? planeRow[w] : aboveRow[w] ^ planeRow[w];
      // Only the set bits are visited; the padding bits after the last cell are 0.
      while (word) {
        const int column = __builtin_clz(word);
        values[w * 32 + column] |= uint16_t(1u << bit);
        word &= ~(0x80000000u >> column);
      }
    }
  }
}

}  // namespace

int decodePlanes(Jb2File* file, Jb2DataSource* source, uint32_t remaining, uint8_t mmr, uint8_t templateId,
                 uint8_t enableSkip, int32_t bitsPerPixel, uint32_t gridWidth, uint32_t gridHeight,
                 int32_t patternWidth, int32_t patternHeight, Jb2Segment* segment) {
  static const char* const kName = "decodePlanes";
  VekState* state = file->state;
  if (bitsPerPixel >= 16) return VEK_REPORT_TEXT(state, kName, kBadData, "unimplemented number of planes");
  if (!jb2SidesFit(gridWidth, gridHeight)) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  const int32_t width = int32_t(gridWidth), height = int32_t(gridHeight);
  VekImage* gray = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_INT16, width, height, &gray);
  if (code) return VEK_REPORT(state, kName, code);
  // No planes (a one-pattern dictionary) or no cells: every value is 0 and no data is read.
  if (bitsPerPixel == 0 || width == 0 || height == 0) {
    jb2Area<Jb2HTRegArea>(segment)->gray = gray;
    return VEK_OK;
  }
  const char* failure = nullptr;
  uint8_t* bytes = nullptr;
  uint8_t* contexts = nullptr;
  VekImage *skip = nullptr, *plane = nullptr, *above = nullptr;
  MqDecoder decoder{};
  int32_t left = 0;
  if (mmr) {
    if (remaining > 0x7FFFFFFFu) {
      code = VEK_ERR_BAD_LENGTH;
    } else if (!(bytes = static_cast<uint8_t*>(vekMalloc(state, remaining ? remaining : 1)))) {
      code = VEK_ERR_NOMEM;
    } else {
      int32_t got = 0;
      if (dsRead(source, int32_t(remaining), bytes, &got) || got != int32_t(remaining)) code = VEK_ERR_BAD_LENGTH;
      left = int32_t(remaining);
    }
  } else if (!(contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(templateId), 1)))) {
    code = VEK_ERR_NOMEM;
  } else {
    dsStartMQDecoder(source, &decoder);
  }
  Jb2GenParams params{};
  params.templateId = templateId;
  const int8_t atX[4] = {int8_t(templateId <= 1 ? 3 : 2), -3, 2, -2}, atY[4] = {-1, -1, -2, -2};
  std::memcpy(params.atX, atX, templateId == 0 ? 4 : 1);
  std::memcpy(params.atY, atY, templateId == 0 ? 4 : 1);
  uint64_t skipped = 0;
  if (!code && enableSkip)
    code = MakeSkipImage(state, GridOf(jb2Area<Jb2HTRegArea>(segment)), segment->region, width, height, patternWidth,
                         patternHeight, &skip, &skipped);
  // Planes far larger than their data could code would take long to find out about.
  const uint64_t decoded = (uint64_t(width) * uint64_t(height) - skipped) * uint64_t(bitsPerPixel);
  if (!code && !mmr && !jb2MqCanCode(decoded, remaining)) {
    code = kBadData;
    failure = "arithmetic data ran out";
  }
  // Every MMR row takes at least one bit.
  if (!code && mmr && uint64_t(height) * uint64_t(bitsPerPixel) > uint64_t(remaining) * 8 + 8) {
    code = kBadData;
    failure = "can't MMR-decode halftone region plane";
  }
  if (!code) code = VekImage_new(state, VEK_IMAGE_PACKED, width, height, &plane);
  if (!code) code = VekImage_new(state, VEK_IMAGE_PACKED, width, height, &above);
  int64_t decisionsPastEnd = 0;  // over the region's one code stream
  for (int bit = bitsPerPixel - 1; bit >= 0 && !code; --bit) {
    const size_t rowBytes = size_t(VekImage_wordsPerRow(plane)) * 4;
    for (int32_t m = 0; m < height; ++m) std::memset(VekImage_packedRow(plane, m), 0, rowBytes);
    if (mmr) {
      // Each plane starts where the one before it ended.
      code = jb2MMRDecodeImageMemory(VekImage_packedRow(plane, 0), width, height, VekImage_wordsPerRow(plane), 0,
                                     uint32_t(width - 1), uint32_t(height - 1), bytes + (remaining - uint32_t(left)),
                                     &left, state);
      if (code) failure = "can't MMR-decode halftone region plane";
    } else {
      code = jb2ArithDecodeTemplateCounted(plane, &params, contexts, &decoder, skip, &decisionsPastEnd);
    }
    if (!code) FoldPlane(gray, plane, above, bit, bit == bitsPerPixel - 1);
  }
  if (!code && !mmr && dsFinalVekEncode_MQDecoder(source, &decoder)) {
    code = VEK_ERR_NULL_POINTER;
    failure = "problem syncing MQ decoder";
  }
  VekImage_free(above);
  VekImage_free(plane);
  VekImage_free(skip);
  vekFree(state, contexts);
  vekFree(state, bytes);
  if (code) {
    VekImage_free(gray);
    return failure ? VEK_REPORT_TEXT(state, kName, code, failure) : VEK_REPORT(state, kName, code);
  }
  jb2Area<Jb2HTRegArea>(segment)->gray = gray;
  return VEK_OK;
}

int jb2DecodeHTReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred) {
  static const char* const kName = "jb2DecodeHTReg";
  VekState* state = file->state;
  Jb2HTRegArea* area = jb2Area<Jb2HTRegArea>(segment);
  std::memset(area, 0, sizeof *area);
  jb2MarkDecoded(segment);
  Jb2Segment* dictionary = segment->referredCount == 1 && referred ? referred[0] : nullptr;
  if (!dictionary || dictionary->type != JB2_PATTERN_DICTIONARY || !jb2IsDecoded(dictionary))
    return VEK_REPORT_TEXT(state, kName, kBadData, "bad reference list for halftone region");
  const Jb2HTDictArea* patterns = jb2Area<Jb2HTDictArea>(dictionary);
  const int32_t bitsPerPixel = ceillog2(patterns->patternCount);
  int code = jb2DecodeRegSegment(file, source, &segment->region);
  if (code) return VEK_REPORT(state, kName, code);
  uint8_t header[21];
  int32_t got = 0;
  if (dsRead(source, 21, header, &got) || got != 21) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  const uint8_t flags = header[0];
  const uint8_t mmr = flags & 1, templateId = (flags >> 1) & 3, enableSkip = (flags >> 3) & 1;
  if (mmr && templateId)
    return VEK_REPORT_TEXT(state, kName, kBadData, "non-zero template in MMR halftone region segment");
  if (mmr && enableSkip) return VEK_REPORT_TEXT(state, kName, kBadData, "skip enabled in MMR halftone region segment");
  if (((flags >> 4) & 7) > 4)
    return VEK_REPORT_TEXT(state, kName, kBadData, "bad combination operator in halftone region segment");
  area->combinationOperator = (flags >> 4) & 7;
  area->defaultPixel = flags >> 7;
  const uint32_t gridWidth = jb2GetBE32(header + 1), gridHeight = jb2GetBE32(header + 5);
  area->gridX = int32_t(jb2GetBE32(header + 9));
  area->gridY = int32_t(jb2GetBE32(header + 13));
  area->vectorX = int32_t(jb2GetBE16(header + 17));
  area->vectorY = int32_t(jb2GetBE16(header + 19));
  area->dictionary = dictionary;
  if (segment->dataLength < 38) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  code = decodePlanes(file, source, segment->dataLength - 38, mmr, templateId, enableSkip, bitsPerPixel, gridWidth,
                      gridHeight, patterns->width, patterns->height, segment);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

void jb2FreeHTReg(Jb2Segment* segment, VekState*) {
  if (!jb2IsDecoded(segment)) return;
  Jb2HTRegArea* area = jb2Area<Jb2HTRegArea>(segment);
  VekImage_free(area->gray);
  area->gray = nullptr;
}

int jb2RenderHTReg(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2RenderHTReg";
  VekState* state = file->state;
  if (segment->regionBitmapPresent) return VEK_OK;
  const Jb2HTRegArea* area = jb2Area<Jb2HTRegArea>(segment);
  if (!area->gray || !area->dictionary) return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
  const Jb2HTDictArea* dictionary = jb2Area<Jb2HTDictArea>(area->dictionary);
  const Jb2RegionInfo& info = segment->region;
  if (!jb2SidesFit(info.width, info.height)) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  VekImage* image = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(info.width), int32_t(info.height), &image);
  if (code) return VEK_REPORT(state, kName, code);
  if (area->defaultPixel) VekBlat_setAllBits(image);
  const int32_t width = image->header.width, height = image->header.height;
  const int32_t patternWidth = dictionary->width, patternHeight = dictionary->height;
  const int op = jb2CombOpToBlitOp[area->combinationOperator];
  const CellGrid grid = GridOf(area);
  // Patterns may overlap, but not all cells on one spot, say.
  Jb2DrawGuard guard{uint64_t(width), uint64_t(height)};
  const int32_t gridWidth = area->gray->header.width, gridHeight = area->gray->header.height;
  for (int32_t m = 0; m < gridHeight && !code; ++m) {
    const auto* values = static_cast<const uint16_t*>(VekImage_row(area->gray, m));
    for (int32_t n = 0; n < gridWidth; ++n) {
      if (values[n] >= dictionary->patternCount) {
        code = VEK_REPORT_TEXT(state, kName, kBadData, "bad halftone index");
        break;
      }
      const int64_t x = grid.X(m, n), y = grid.Y(m, n);
      if (Outside(x, y, patternWidth, patternHeight, info)) continue;
      const int64_t clippedWidth = (x + patternWidth < width ? x + patternWidth : width) - (x > 0 ? x : 0);
      const int64_t clippedHeight = (y + patternHeight < height ? y + patternHeight : height) - (y > 0 ? y : 0);
      if (!guard.Draw(uint64_t(clippedWidth * clippedHeight))) {
        code = VEK_REPORT_TEXT(state, kName, kBadData, "halftone patterns overlap too much");
        break;
      }
      const Jb2Pattern& pattern = dictionary->patterns[values[n]];
      VekBlat_blitOp(VekImage_packedRow(image, 0), VekImage_wordsPerRow(image), 0, 0, width, height, pattern.bitmap,
                     pattern.wordsPerRow, patternWidth, patternHeight, int32_t(x), int32_t(y), op, state);
    }
  }
  if (code) {
    VekImage_free(image);
    return code;
  }
  segment->regionBitmap = image;
  segment->regionBitmapPresent = 1;
  return VEK_OK;
}

int jb2RenderHTRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page) {
  static const char* const kName = "jb2RenderHTRegIntoPage";
  int code = jb2RenderHTReg(file, segment);
  if (code) return VEK_REPORT(file->state, kName, code);
  return jb2CombineIntoPage(file, segment->regionBitmap, &segment->region, page, kName);
}
