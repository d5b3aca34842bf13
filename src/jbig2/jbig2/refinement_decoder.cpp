/*
 * Decodes JBIG2 generic refinement regions, in which each pixel is arithmetic-coded with a context
 * taken from pixels already decoded and from a reference bitmap. Work happens in two phases:
 * parsing checks the segment and stores its parameters and coded bytes in the segment's area, and
 * rendering later runs the MQ decoder over those bytes. The reference is either the bitmap of an
 * earlier intermediate region, rendered first if need be, or a copy of the page under the region.
 * A rendered bitmap is kept on the segment, so later requests reuse it. The pixel loop has a quick
 * path over zero-padded row copies and a bounds-checked path for shifts too large for the padding.
 */
#include <cstring>
#include <vector>

#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/data_source.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;

// Reads outside the image give 0, which the templates rely on at the borders. y counts from the
// top of the image, with yOrigin added only here. The leftmost pixel is the top bit of a word, so
// x = 33 is bit 30 of word 1.
inline uint32_t Pixel(const VekImage* image, int64_t x, int64_t y) {
  const VekImage_Header& h = image->header;
  if (x < 0 || y < 0 || x >= h.width || y >= h.height) return 0;
  const uint32_t* row = VekImage_packedRow(image, int32_t(y) + h.yOrigin);
  return (row[x >> 5] >> (31 - (x & 31))) & 1;
}

// Rows copied between zero margins wide enough for every offset a refinement template reaches
// (AT offsets are bytes, the reference shift is checked against the margin).
constexpr int kMarginWords = 6;
// 192 pixels on each side. A signed byte offset reaches at most 128 of them, so 64 remain for the
// neighbour pixel and the reference shift.
constexpr int64_t kMargin = 32 * kMarginWords;

// Row y of the image into `out` (its margins zero); all zero for a row outside the image.
void PadImageRow(const VekImage* image, int64_t y, uint32_t* out, size_t outWords) {
  std::memset(out, 0, outWords * 4);
  const VekImage_Header& h = image->header;
  if (y < 0 || y >= h.height) return;
  // Pixels past the width must read as 0, because PaddedAt has no bounds check and would take
  // leftover bits in the last word for image content. For a width of 40, two words are copied and
  // the second keeps only its top 8 bits. The test for a remainder matters: with a width of 64 the
  // mask would clear a full word.
  const int32_t words = (h.width + 31) / 32;
  std::memcpy(out + kMarginWords, VekImage_packedRow(image, int32_t(y) + h.yOrigin), size_t(words) * 4);
  if (h.width % 32) out[kMarginWords + words - 1] &= ~(~0u >> (h.width % 32));
}

// x may be negative down to -kMargin: x = -1 becomes position 191, the last bit of the sixth
// margin word. Nothing is checked here, so FitsMargins must have accepted the shift first.
inline uint32_t PaddedAt(const uint32_t* row, int64_t x) {
  const int64_t at = x + kMargin;
  return (row[at >> 5] >> (31 - (at & 31))) & 1;
}

// The refinement of one row over padded rows; false when the shift or AT pixels reach past the
// margins (the caller then takes the checked path).
struct RefinementRows {
  // Owns the storage that the six row pointers point into, so it must not be resized once they are
  // set.
  std::vector<uint32_t> words;
  size_t imageWords, referenceWords;
  uint32_t *above, *atRow, *refAbove, *ref, *refBelow, *refAt;
};

// Checks the leftmost and rightmost reference columns that any pixel of a row can touch, counting
// the 3x3 neighbourhood and the second AT pixel. With dx = 0 and an AT offset of -128, low is -129
// and fits; with dx = 200, low is at most -201 and does not. Rows need no such test, since
// PadImageRow yields zeros for a row outside the image.
bool FitsMargins(const VekImage* image, const VekImage* reference, int32_t dx, const Jb2RefParams* params) {
  const int64_t low = -int64_t(dx) - 1 + (params->ratX[1] < 0 ? params->ratX[1] : 0);
  const int64_t high = int64_t(image->header.width) - 1 - dx + (params->ratX[1] > 1 ? params->ratX[1] : 1);
  return low >= -kMargin + 1 && high < int64_t(reference->header.width) + kMargin - 1;
}

// The JBIG2 intermediate text, halftone, generic and refinement regions: the types that leave a
// bitmap for another segment to refine.
bool IsIntermediateRegion(uint8_t type) { return type == 4 || type == 20 || type == 36 || type == 40; }

// One byte of adaptive state per context value: template 0 builds 13-bit contexts and template 1
// builds 10-bit ones. A change to the templates' bit layout has to be matched here.
uint32_t ContextCount(int templateId) { return templateId == 0 ? 8192 : 1024; }

// Renders the unrendered refinements below `segment` from the deepest up, so that long chains never
// recurse.
int RenderChainBelow(Jb2File* file, Jb2Segment* segment) {
  // Each pass walks down from `segment` again and renders one refinement, whose own reference is
  // by then rendered or not a refinement. For A refining B refining C, the first pass renders C,
  // the second B, and the third finds nothing below A and returns. The walk ends because
  // jb2DecodeSegmentHeader accepts only references to lower segment numbers.
  for (;;) {
    Jb2Segment* deepest = segment;
    for (;;) {
      Jb2Segment* below = deepest->type == 40 ? jb2Area<Jb2RefRegArea>(deepest)->reference : nullptr;
      if (!below || below->type != 40 || below->regionBitmapPresent) break;
      deepest = below;
    }
    if (deepest == segment) return VEK_OK;
    // This re-enters the caller, but only one level deep: nothing unrendered is left below
    // `deepest`, so the nested RenderChainBelow returns at once.
    if (int code = jb2RenderGenRefReg(file, deepest)) return code;
  }
}

}  // namespace

// Needs templateId to be set already, since it decides whether AT bytes follow. Template 0 has two
// x, y pairs of signed bytes, so 0xFF means -1, and raises headerBytes by 4; template 1 reads
// nothing. A failed read of any kind is reported as a bad length.
int jb2DecodeRABParams(Jb2File* file, Jb2DataSource* source, Jb2RefParams* params, int32_t* headerBytes) {
  static const char* const kName = "jb2DecodeRABParams";
  // Template 1 keeps these zeros, and FitsMargins reads ratX[1] whatever the template is.
  std::memset(params->ratX, 0, sizeof params->ratX);
  std::memset(params->ratY, 0, sizeof params->ratY);
  if (params->templateId > 1) return VEK_REPORT_TEXT(file->state, kName, VEK_ERR_PARAM, "bad RAT params");
  if (params->templateId == 0) {
    for (int i = 0; i < 2; ++i) {
      uint8_t x = 0, y = 0;
      int code = dsGetc(source, &x);
      if (!code) code = dsGetc(source, &y);
      if (code) return VEK_REPORT(file->state, kName, VEK_ERR_BAD_LENGTH);
      params->ratX[i] = int8_t(x);
      params->ratY[i] = int8_t(y);
      *headerBytes += 2;
    }
  }
  return VEK_OK;
}

int jb2DecodeRefTemplate(VekImage* image, const VekImage* reference, int32_t dx, int32_t dy,
                         const Jb2RefParams* params, uint8_t* contexts, MqDecoder* decoder) {
  // For callers that do not need the count of decisions made past the end of the data.
  int64_t pastEnd = 0;
  return jb2DecodeRefTemplateCounted(image, reference, dx, dy, params, contexts, decoder, &pastEnd);
}

// The image must be blank on entry, because decoded ones are ORed in and zeros are never written.
// `contexts` must hold ContextCount(templateId) bytes; it is adapted in place, so a caller can
// carry it on to another bitmap. A shift of (dx, dy) puts reference pixel (0, 0) at image pixel
// (dx, dy).
int jb2DecodeRefTemplateCounted(VekImage* image, const VekImage* reference, int32_t dx, int32_t dy,
                                const Jb2RefParams* params, uint8_t* contexts, MqDecoder* decoder,
                                int64_t* decisionsPastEnd) {
  static const char* const kName = "jb2ArithDecodeRefinement";
  VekState* state = image->header.state;
  if (params->templateId > 1) return VEK_REPORT_TEXT(state, kName, VEK_ERR_PARAM, "bad RAT params");
  const int32_t width = image->header.width, height = image->header.height;
  const bool t0 = params->templateId == 0;
  // The context in which only the centre reference pixel is set: bit 4 in template 0, bit 3 in
  // template 1. It lies in the same array as the pixel contexts and shares its state with them.
  const uint32_t typicalContext = t0 ? 0x0010 : 0x0008;
  int typical = 0;
  int64_t& pastEnd = *decisionsPastEnd;
  const bool padded = FitsMargins(image, reference, dx, params);
  RefinementRows rows{};
  if (padded) {
    // A width of 100 takes 4 words plus 6 on each side, 16 in all. One block holds two image rows
    // and four reference rows.
    rows.imageWords = size_t(width + 31) / 32 + 2 * kMarginWords;
    rows.referenceWords = size_t(reference->header.width + 31) / 32 + 2 * kMarginWords;
    rows.words.assign(2 * rows.imageWords + 4 * rows.referenceWords, 0);
    uint32_t* base = rows.words.data();
    rows.above = base;
    rows.atRow = base + rows.imageWords;
    rows.refAbove = base + 2 * rows.imageWords;
    rows.ref = rows.refAbove + rows.referenceWords;
    rows.refBelow = rows.ref + rows.referenceWords;
    rows.refAt = rows.refBelow + rows.referenceWords;
  }
  // Once the data ran out long ago the decode stops, checked once a word; the rest stays blank and
  // the caller learns of the shortage from mqdEndPosition.
  for (int32_t y = 0; y < height; ++y) {
    if (mqdRegionRanOut(decoder, &pastEnd, 1)) break;
    // The decoded bit toggles the mode rather than setting it, so `typical` has to survive from
    // row to row. It precedes the row's pixels in the coded data and must be decoded before them.
    if (params->tpgron) typical ^= mqdDecode(decoder, &contexts[typicalContext]);
    uint32_t* row = VekImage_packedRow(image, y + image->header.yOrigin);
    const int64_t ry = int64_t(y) - dy;
    if (padded) {
      // Finished rows can be copied because they no longer change. The row being decoded still
      // does, so its left neighbour is carried in `previous` instead.
      PadImageRow(image, int64_t(y) - 1, rows.above, rows.imageWords);
      if (t0 && params->ratY[0] < 0) PadImageRow(image, int64_t(y) + params->ratY[0], rows.atRow, rows.imageWords);
      PadImageRow(reference, ry - 1, rows.refAbove, rows.referenceWords);
      PadImageRow(reference, ry, rows.ref, rows.referenceWords);
      PadImageRow(reference, ry + 1, rows.refBelow, rows.referenceWords);
      if (t0) PadImageRow(reference, ry + params->ratY[1], rows.refAt, rows.referenceWords);
      MqDecoderRegisters mq(decoder);
      uint32_t previous = 0;
      int32_t x = 0;
      for (; x < width; ++x) {
        // Asked at the start of each word with 32, the most decisions that can follow before the
        // next check; the check at the start of a row passes 1.
        if ((x & 31) == 0 && mqdRegionRanOut(decoder, &pastEnd, 32)) break;
        const int64_t rx = int64_t(x) - dx;
        uint32_t pixel = 0;
        bool predicted = false;
        // In typical mode a pixel whose nine reference neighbours all agree takes their value and
        // uses no coded decision. A sum of 0 gives 0, a sum of 9 gives 1, and a sum of 4, say, is
        // decoded as usual. Decoding a predicted pixel would put the decoder out of step with the
        // data.
        if (typical) {
          const uint32_t sum = PaddedAt(rows.refAbove, rx - 1) + PaddedAt(rows.refAbove, rx) +
                               PaddedAt(rows.refAbove, rx + 1) + PaddedAt(rows.ref, rx - 1) + PaddedAt(rows.ref, rx) +
                               PaddedAt(rows.ref, rx + 1) + PaddedAt(rows.refBelow, rx - 1) +
                               PaddedAt(rows.refBelow, rx) + PaddedAt(rows.refBelow, rx + 1);
          predicted = sum == 0 || sum == 9;
          pixel = sum == 9;
        }
        if (!predicted) {
          uint32_t context;
          if (t0) {
            const int64_t ax = int64_t(x) + params->ratX[0];
            const uint32_t at = params->ratY[0] < 0 ? PaddedAt(rows.atRow, ax) : Pixel(image, ax, y);
            // Bits 12 to 9 come from the image and bits 8 to 0 from the reference. If only the
            // left neighbour and the centre reference pixel are set, the context is 0x200 + 0x10 =
            // 0x210. The order must match the checked path below and typicalContext above.
            context = at << 12 | PaddedAt(rows.above, x) << 11 | PaddedAt(rows.above, int64_t(x) + 1) << 10 |
                      previous << 9 | PaddedAt(rows.refAt, rx + params->ratX[1]) << 8 |
                      PaddedAt(rows.refAbove, rx) << 7 | PaddedAt(rows.refAbove, rx + 1) << 6 |
                      PaddedAt(rows.ref, rx - 1) << 5 | PaddedAt(rows.ref, rx) << 4 | PaddedAt(rows.ref, rx + 1) << 3 |
                      PaddedAt(rows.refBelow, rx - 1) << 2 | PaddedAt(rows.refBelow, rx) << 1 |
                      PaddedAt(rows.refBelow, rx + 1);
          } else {
            // Template 1 has no AT pixels: bits 9 to 6 are image pixels and bits 5 to 0 reference
            // pixels.
            context = PaddedAt(rows.above, int64_t(x) - 1) << 9 | PaddedAt(rows.above, x) << 8 |
                      PaddedAt(rows.above, int64_t(x) + 1) << 7 | previous << 6 | PaddedAt(rows.refAbove, rx) << 5 |
                      PaddedAt(rows.ref, rx - 1) << 4 | PaddedAt(rows.ref, rx) << 3 | PaddedAt(rows.ref, rx + 1) << 2 |
                      PaddedAt(rows.refBelow, rx) << 1 | PaddedAt(rows.refBelow, rx + 1);
          }
          pixel = uint32_t(mq.Decode(&contexts[context]));
        }
        if (pixel) row[x >> 5] |= 0x80000000u >> (x & 31);
        previous = pixel;
      }
      // Also reached after an early break. The next row's typical bit is decoded through `decoder`
      // itself, which has to hold the current state by then.
      mq.Sync();
      // After an early break x is the number of pixels handled, so a partial row adds only those
      // to the total.
      state->pixelsDecoded += uint64_t(x);
      // An x short of the width means that the data ran out in mid-row, which ends the whole
      // region and not just this row.
      if (x < width) break;
      continue;
    }
    // The checked path: each neighbour goes through Pixel, so a shift of any size is in bounds at
    // the cost of a test per read.
    int32_t x = 0;
    for (; x < width; ++x) {
      if ((x & 31) == 0 && mqdRegionRanOut(decoder, &pastEnd, 32)) break;
      const int64_t rx = int64_t(x) - dx;
      if (typical) {
        uint32_t sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += Pixel(reference, rx + i, ry + j);
        // Nothing to write for a predicted 0, as the image started blank.
        if (sum == 0) continue;
        if (sum == 9) {
          row[x >> 5] |= 0x80000000u >> (x & 31);
          continue;
        }
      }
      uint32_t context;
      if (t0) {
        context = Pixel(image, int64_t(x) + params->ratX[0], int64_t(y) + params->ratY[0]) << 12 |
                  Pixel(image, x, int64_t(y) - 1) << 11 | Pixel(image, int64_t(x) + 1, int64_t(y) - 1) << 10 |
                  Pixel(image, int64_t(x) - 1, y) << 9 |
                  Pixel(reference, rx + params->ratX[1], ry + params->ratY[1]) << 8 |
                  Pixel(reference, rx, ry - 1) << 7 | Pixel(reference, rx + 1, ry - 1) << 6 |
                  Pixel(reference, rx - 1, ry) << 5 | Pixel(reference, rx, ry) << 4 |
                  Pixel(reference, rx + 1, ry) << 3 | Pixel(reference, rx - 1, ry + 1) << 2 |
                  Pixel(reference, rx, ry + 1) << 1 | Pixel(reference, rx + 1, ry + 1);
      } else {
        context = Pixel(image, int64_t(x) - 1, int64_t(y) - 1) << 9 | Pixel(image, x, int64_t(y) - 1) << 8 |
                  Pixel(image, int64_t(x) + 1, int64_t(y) - 1) << 7 | Pixel(image, int64_t(x) - 1, y) << 6 |
                  Pixel(reference, rx, ry - 1) << 5 | Pixel(reference, rx - 1, ry) << 4 |
                  Pixel(reference, rx, ry) << 3 | Pixel(reference, rx + 1, ry) << 2 |
                  Pixel(reference, rx, ry + 1) << 1 | Pixel(reference, rx + 1, ry + 1);
      }
      if (mqdDecode(decoder, &contexts[context])) row[x >> 5] |= 0x80000000u >> (x & 31);
    }
    state->pixelsDecoded += uint64_t(x);
    if (x < width) break;
  }
  return VEK_OK;
}

// Works on raw bitmaps by wrapping them as images for the length of the call. If `contexts` is
// null, a zeroed array of the template's size serves this call alone; a caller's array is adapted
// in place and keeps what it learned. `bitmap` has to be blank beforehand, as for
// jb2DecodeRefTemplate.
int jb2ArithDecodeRefinement(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                             uint32_t* reference, int32_t referenceWidth, int32_t referenceHeight,
                             int32_t referenceWordsPerRow, int32_t dx, int32_t dy, const Jb2RefParams* params,
                             uint8_t* contexts, Jb2File* file, MqDecoder* decoder) {
  static const char* const kName = "jb2ArithDecodeRefinement";
  VekState* state = file->state;
  VekImage* image = nullptr;
  VekImage* wrappedReference = nullptr;
  int code = VekImage_wrap(state, bitmap, width, height, wordsPerRow, &image);
  if (!code) code = VekImage_wrap(state, reference, referenceWidth, referenceHeight, referenceWordsPerRow,
                                  &wrappedReference);
  // Kept apart from `contexts` so that only an array allocated here is freed, never the caller's.
  uint8_t* owned = nullptr;
  if (!code && !contexts) {
    contexts = owned = static_cast<uint8_t*>(vekCalloc(state, ContextCount(params->templateId), 1));
    if (!owned) code = VEK_ERR_NOMEM;
  }
  if (!code) code = jb2DecodeRefTemplate(image, wrappedReference, dx, dy, params, contexts, decoder);
  vekFree(state, owned);
  // Each wrapper is tested separately, since the second may be missing when its wrap failed.
  if (image) VekImage_freeWrapped(image, &bitmap);
  if (wrappedReference) VekImage_freeWrapped(wrappedReference, &reference);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

// Only parses; no pixel is decoded until the segment is rendered. The order follows the data:
// region info, flags, AT bytes, coded data.
int jb2DecodeGenRefReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred) {
  static const char* const kName = "jb2DecodeGenRefReg";
  VekState* state = file->state;
  Jb2RefRegArea* area = jb2Area<Jb2RefRegArea>(segment);
  // Clearing the area and marking the segment decoded come before the first check, so that
  // jb2FreeGenRefReg finds null fields and not leftovers if parsing fails halfway.
  std::memset(area, 0, sizeof *area);
  jb2MarkDecoded(segment);
  // An intermediate refinement needs exactly one referred region. The immediate types may have
  // none, in which case area->reference stays null and the page itself is refined.
  if (segment->type == 40 && segment->referredCount != 1)
    return VEK_REPORT_TEXT(state, kName, kBadData, "intermediate refinement refers to != 1 segments");
  if (segment->type != 40 && segment->referredCount > 1)
    return VEK_REPORT_TEXT(state, kName, kBadData, "immediate refinement refers to != (0,1) segments");
  if (segment->referredCount == 1) {
    if (!referred || !referred[0] || !IsIntermediateRegion(referred[0]->type))
      return VEK_REPORT_TEXT(state, kName, kBadData, "refinement refers to non-intermediate region segment");
    // Borrowed, not owned: jb2FreeGenRefReg leaves it alone, and the referred segment has to stay
    // alive until this one is rendered.
    area->reference = referred[0];
  }
  int code = jb2DecodeRegSegment(file, source, &segment->region);
  if (code) return VEK_REPORT(state, kName, code);
  if (area->reference) {
    const Jb2RegionInfo& a = segment->region;
    const Jb2RegionInfo& b = area->reference->region;
    // Equal size and position are what let RefineAgainst decode with a shift of (0, 0).
    if (a.width != b.width || a.height != b.height || a.x != b.x || a.y != b.y ||
        a.combinationOperator != b.combinationOperator)
      return VEK_REPORT_TEXT(state, kName, kBadData, "refinement segment doesn't match segment it's refining");
  }
  uint8_t flags = 0;
  if (dsGetc(source, &flags)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  // 17 bytes of region info and the flags byte just read. With template 0 the AT bytes bring this
  // to 22 before it goes to jb2ReadRegionData.
  int32_t headerBytes = 18;
  // Bit 0 picks the template and bit 1 turns typical prediction on, so 0x02 is template 0 with
  // prediction. templateId must be stored before jb2DecodeRABParams looks at it.
  area->params.templateId = flags & 1;
  area->params.tpgron = (flags >> 1) & 1;
  if ((code = jb2DecodeRABParams(file, source, &area->params, &headerBytes))) return VEK_REPORT(state, kName, code);
  code = jb2ReadRegionData(source, segment, headerBytes, state, &area->coded, &area->codedLength);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

void jb2FreeGenRefReg(Jb2Segment* segment, VekState* state) {
  // A segment that was never decoded has no valid area to read.
  if (!jb2IsDecoded(segment)) return;
  Jb2RefRegArea* area = jb2Area<Jb2RefRegArea>(segment);
  jb2FreeRegionData(state, &area->coded, &area->codedLength);
}

namespace {

// Decodes the segment's refinement of `reference` into a new image of the region's size.
int RefineAgainst(Jb2File* file, Jb2Segment* segment, const VekImage* reference, VekImage** out) {
  VekState* state = file->state;
  Jb2RefRegArea* area = jb2Area<Jb2RefRegArea>(segment);
  const Jb2RegionInfo& info = segment->region;
  *out = nullptr;
  // The sides are unsigned 32-bit values from the data and are narrowed to int32_t below, so they
  // are checked first.
  if (!jb2SidesFit(info.width, info.height)) return VEK_ERR_NOMEM;
  VekImage* image = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(info.width), int32_t(info.height), &image);
  if (code) return code;
  // Contexts and decoder start fresh for each region; nothing learned in one segment carries over
  // to the next.
  auto* contexts = static_cast<uint8_t*>(vekCalloc(state, ContextCount(area->params.templateId), 1));
  if (!contexts) {
    VekImage_free(image);
    return VEK_ERR_NOMEM;
  }
  MqDecoder decoder{};
  mqdInit(&decoder, area->coded, area->codedLength, nullptr, nullptr, state);
  code = jb2DecodeRefTemplate(image, reference, 0, 0, &area->params, contexts, &decoder);
  vekFree(state, contexts);
  if (code) {
    VekImage_free(image);
    return code;
  }
  *out = image;
  return VEK_OK;
}

}  // namespace

// Renders into segment->regionBitmap, once: a second call returns at the first test. The reference
// has to be rendered before it is read, with refinements further down the chain handled first to
// keep the call depth small.
int jb2RenderGenRefReg(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2RenderGenRefReg";
  VekState* state = file->state;
  if (segment->regionBitmapPresent) return VEK_OK;
  Jb2RefRegArea* area = jb2Area<Jb2RefRegArea>(segment);
  // Without a referred region the page is the reference; only the page renderer can do that.
  if (!area->reference) return VEK_REPORT_TEXT(state, kName, kBadData, "refinement without a referred region");
  int code = RenderChainBelow(file, segment);
  // Dispatches on the type, since the reference may also be a text, halftone or generic region.
  if (!code) code = jb2RenderRegion(file, area->reference);
  if (code) return VEK_REPORT(state, kName, code);
  if (!area->reference->regionBitmap) return VEK_REPORT(state, kName, VEK_ERR_NULL_POINTER);
  VekImage* image = nullptr;
  if ((code = RefineAgainst(file, segment, area->reference->regionBitmap, &image))) return VEK_REPORT(state, kName, code);
  // The segment owns the bitmap from here on, and jb2FreeSegment releases it. The flag is set only
  // on success, so a failed render can be tried again.
  segment->regionBitmap = image;
  segment->regionBitmapPresent = 1;
  return VEK_OK;
}

// With a referred region, the refined bitmap is combined into the page by the region's operator.
// Without one, the page area under the region is the reference and is replaced by the result.
int jb2RenderGenRefRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page) {
  static const char* const kName = "jb2RenderGenRefRegIntoPage";
  VekState* state = file->state;
  Jb2RefRegArea* area = jb2Area<Jb2RefRegArea>(segment);
  const Jb2RegionInfo& info = segment->region;
  if (area->reference) {
    int code = jb2RenderGenRefReg(file, segment);
    if (code) return VEK_REPORT(state, kName, code);
    return jb2CombineIntoPage(file, segment->regionBitmap, &info, page, kName);
  }
  // Operator 4 is REPLACE. The refined pixels already take the old page content into account, so
  // combining them with it again, by OR for instance, would bring back pixels that the refinement
  // cleared.
  if (info.combinationOperator != 4)
    return VEK_REPORT_TEXT(state, kName, kBadData, "refinement segment applying to page needs REPLACE");
  // Position and size are unsigned and get cast to int32_t, and the position negated, in the blits
  // below.
  if (!jb2SidesFit(info.width, info.height) || !jb2SidesFit(info.x, info.y))
    return VEK_REPORT_TEXT(state, kName, kBadData, "region extends off page");
  VekImage* copy = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(info.width), int32_t(info.height), &copy);
  if (code) return VEK_REPORT(state, kName, code);
  // The negative offset brings the page pixel at (x, y) to (0, 0) of the copy: a region at (100,
  // 50) is blitted at (-100, -50). The page is not touched until the refinement has succeeded.
  VekBlat_blitPacked(copy, page, -int32_t(info.x), -int32_t(info.y));
  VekImage* refined = nullptr;
  code = RefineAgainst(file, segment, copy, &refined);
  VekImage_free(copy);
  if (code) return VEK_REPORT(state, kName, code);
  code = VekBlat_blitPackedOp(page, refined, int32_t(info.x), int32_t(info.y), VEK_BLIT_REPLACE);
  VekImage_free(refined);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}
