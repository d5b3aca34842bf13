// Pattern dictionary segments (T.88 7.4.4 and 6.7): one collective bitmap of GRAYMAX + 1 patterns
// side by side, cut apart.
#include <cstring>

#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;

void FreePatterns(Jb2Pattern* patterns, int32_t count, VekState* state) {
  if (!patterns) return;
  // The array comes zeroed from vekCalloc, so patterns not reached before a failure have a null
  // bitmap.
  for (int32_t i = 0; i < count; ++i) vekFree(state, patterns[i].bitmap);
  vekFree(state, patterns);
}

// The collective bitmap from the segment's remaining data; `dataBytes` is its length.
int DecodeCollective(Jb2File* file, Jb2DataSource* source, bool mmr, uint8_t templateId, int32_t patternWidth,
                     uint32_t dataBytes, VekImage* collective) {
  static const char* const kName = "jb2DecodeHTDict";
  VekState* state = file->state;
  const int32_t width = collective->header.width, height = collective->header.height;
  // Patterns of zero width or height have no pixels to decode. The test also keeps width - 1 and
  // height - 1 below from wrapping.
  if (width == 0 || height == 0) return VEK_OK;
  uint32_t* rows = VekImage_packedRow(collective, 0);
  const int32_t words = VekImage_wordsPerRow(collective);
  if (mmr) {
    // The length is passed on as an int32_t and must fit one.
    if (dataBytes > 0x7FFFFFFFu) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    int code = jb2MMRDecodeImage(rows, width, height, words, 0, uint32_t(width - 1), uint32_t(height - 1), file,
                                 source, int32_t(dataBytes));
    return code ? VEK_REPORT(state, kName, code) : VEK_OK;
  }
  // The first AT pixel sits on the previous pattern: -HDPW has to fit the AT byte.
  if (patternWidth > 128)
    return VEK_REPORT_TEXT(state, kName, VEK_ERR_NOT_IMPLEMENTED,
                           "pattern width above 128 in arithmetic halftone dictionary");
  Jb2GenParams params{};
  params.templateId = templateId;
  // The patterns lie side by side, so this many columns to the left is the same spot in the
  // previous pattern. The limit of 128 above is exact, as int8_t reaches down to -128.
  params.atX[0] = int8_t(-patternWidth);
  // Template 0 takes four adaptive pixels, the other templates one. For those, atY[0] is already 0
  // from the initialiser.
  if (templateId == 0) {
    const int8_t atX[4] = {int8_t(-patternWidth), -3, 2, -2}, atY[4] = {0, -1, -2, -2};
    std::memcpy(params.atX, atX, sizeof atX);
    std::memcpy(params.atY, atY, sizeof atY);
  }
  // Zeroed because the MQ coder's contexts start at 0.
  auto* contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(templateId), 1));
  if (!contexts) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  MqDecoder decoder{};
  dsStartMQDecoder(source, &decoder);
  int code = jb2ArithDecodeTemplate(collective, &params, contexts, &decoder, nullptr);
  vekFree(state, contexts);
  if (code) return VEK_REPORT(state, kName, code);
  // The bitmap is complete by now, yet a failed sync still rejects the dictionary.
  if (dsFinalVekEncode_MQDecoder(source, &decoder))
    return VEK_REPORT_TEXT(state, kName, VEK_ERR_NULL_POINTER, "problem syncing MQ decoder");
  return VEK_OK;
}

}  // namespace

int jb2DecodeHTDict(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodeHTDict";
  VekState* state = file->state;
  Jb2HTDictArea* area = jb2Area<Jb2HTDictArea>(segment);
  // Zeroed and marked before the first read, so jb2FreeHTDict finds no patterns after a failure at
  // any later step.
  std::memset(area, 0, sizeof *area);
  jb2MarkDecoded(segment);
  uint8_t header[7];
  int32_t got = 0;
  if (dsRead(source, 7, header, &got) || got != 7) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  const uint8_t flags = header[0];
  const bool mmr = flags & 1;
  // Flags 0x04 mean arithmetic coding with template 2.
  const uint8_t templateId = (flags >> 1) & 3;
  if (mmr && templateId)
    return VEK_REPORT_TEXT(state, kName, kBadData, "MMR halftone dictionary has non-zero template");
  if (flags & 0xF8)
    return VEK_REPORT_TEXT(state, kName, kBadData, "reserved bits in halftone dictionary flags aren't zero");
  const int32_t width = header[1], height = header[2];
  const uint32_t grayMax = jb2GetBE32(header + 3);
  // Sizes past the i32 range cannot be held, as for any region.
  const uint64_t count = uint64_t(grayMax) + 1, collectiveWidth = count * uint64_t(width);
  if (!jb2SidesFit(count, collectiveWidth)) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  // Keeps the subtractions of the 7 header bytes below from wrapping.
  if (segment->dataLength < 7) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  // Only an immediate generic region may leave its length open; a dictionary's length bounds the
  // collective bitmap its data can code, checked before the bitmap is made.
  if (segment->dataLength == 0xFFFFFFFFu)
    return VEK_REPORT_TEXT(state, kName, kBadData, "pattern dictionary of unknown length");
  // A few bytes could otherwise claim an enormous bitmap. The test applies to arithmetic data
  // only.
  if (!mmr && !jb2MqCanCode(collectiveWidth * uint64_t(height), segment->dataLength - 7))
    return VEK_REPORT_TEXT(state, kName, kBadData, "arithmetic data ran out");
  auto* patterns = static_cast<Jb2Pattern*>(vekCalloc(state, size_t(count), sizeof(Jb2Pattern)));
  if (!patterns) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  VekImage* collective = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(collectiveWidth), height, &collective);
  if (!code)
    code = DecodeCollective(file, source, mmr, templateId, width, segment->dataLength - 7, collective);
  // Rows are padded to whole 32-bit words: width 33 takes 2 words, so 10 rows need 80 bytes.
  const int32_t words = (width + 31) / 32;
  const size_t patternBytes = size_t(words) * size_t(height) * 4;
  for (int32_t i = 0; i < int32_t(count) && !code; ++i) {
    patterns[i].wordsPerRow = uint16_t(words);
    // An empty pattern still gets one byte, so a null pointer can only mean that the allocation
    // failed.
    patterns[i].bitmap = static_cast<uint32_t*>(vekCalloc(state, patternBytes ? patternBytes : 1, 1));
    if (!patterns[i].bitmap) {
      code = VEK_ERR_NOMEM;
      break;
    }
    // The negative offset shifts the collective bitmap left until pattern i starts at column 0.
    // With width 8, pattern 3 uses -24 and receives columns 24 to 31.
    if (width && height)
      VekBlat_blitOp(patterns[i].bitmap, words, 0, 0, width, height, VekImage_packedRow(collective, 0),
                     VekImage_wordsPerRow(collective), int32_t(collectiveWidth), height, -width * i, 0,
                     VEK_BLIT_REPLACE, state);
  }
  // Each pattern has its own copy by now, so the collective bitmap goes on both paths.
  VekImage_free(collective);
  if (code) {
    FreePatterns(patterns, int32_t(count), state);
    return VEK_REPORT(state, kName, code);
  }
  // The area is filled only after all patterns exist, and it then owns them until jb2FreeHTDict.
  area->patternCount = int32_t(count);
  area->width = uint16_t(width);
  area->height = uint16_t(height);
  area->patterns = patterns;
  return VEK_OK;
}

void jb2FreeHTDict(Jb2Segment* segment, VekState* state) {
  if (!jb2IsDecoded(segment)) return;
  Jb2HTDictArea* area = jb2Area<Jb2HTDictArea>(segment);
  FreePatterns(area->patterns, area->patternCount, state);
  // Clears the count and pointer, so a repeated call finds nothing left to free.
  std::memset(area, 0, sizeof *area);
}
