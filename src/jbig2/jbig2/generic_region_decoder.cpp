/*
 * Reads JBIG2 generic regions from a data source, decodes their arithmetic or MMR data into packed
 * bitmaps and combines these with a page. jb2DecodeGenReg parses the header and keeps the coded
 * bytes in the segment's area; pixels are decoded later, when jb2RenderGenReg or
 * jb2RenderGenRegIntoPage is called. Arithmetic data goes row by row through
 * jb2ArithDecodeTemplateCounted, which picks a word-gathering loop for nominal AT pixels without a
 * skip image and a general loop otherwise. One MqDecoder and one context array run through the
 * rows of an image, so rows must be decoded in order. jb2FreeGenReg releases the coded bytes.
 */
#include <cstring>
#include <vector>

#include "err/vek_state.h"
#include "g4/g4.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/data_source.h"
#include "jbig2/generic_context.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_encoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;

// One pixel of template T; pixels whose skip bit is 1 stay 0 and take no decision.
template <int T, bool Checked>
inline void DecodePixel(const Jb2GenRows& r, const uint32_t* skip, int32_t x, int32_t width, uint8_t* contexts,
                        MqDecoder* decoder, Jb2GenWindow& w) {
  const uint32_t context = jb2GenContext<T, Checked>(r, w, x, width);
  uint32_t pixel = 0;
  // The unchecked form does not look at skip, so it may run only where skip is null; DecodeRow
  // sees to that through rowsPresent.
  if (Checked ? !skip || !jb2GenPixel(skip, x, width) : true) {
    pixel = uint32_t(mqdDecode(decoder, &contexts[context]));
    // Only one bits are written, so the row has to hold zeros before its decoding starts.
    if (pixel) r.row0[x >> 5] |= 0x80000000u >> (x & 31);
  }
  // A skipped pixel still moves the window, entering it as 0; otherwise the contexts of the pixels
  // after it would be built from the wrong columns.
  jb2GenWindowShift<T, Checked>(w, r, x, width, pixel);
}

// One row in three stretches: the left edge and the right edge with bounds checks, the middle,
// where every pixel the template reaches lies inside the bitmap, without them. Rows near the top
// and rows with a skip image are checked throughout.
// Both row decoders ask mqdRegionRanOut once a word and return the pixels decoded: fewer than the
// width when the data ran out long ago (the rest of the row stays blank).
template <int T>
int32_t DecodeRow(const Jb2GenRows& r, const uint32_t* skip, int32_t width, uint8_t* contexts, MqDecoder* decoder,
                  int64_t* pastEnd) {
  Jb2GenWindow w = jb2GenWindowStart<T>(r, width);
  const int atCount = T == 0 ? 4 : 1;
  // A null row can be read only by the checked form. Template 3 takes no pixel from two rows
  // above, so a missing row2 does not matter to it.
  bool rowsPresent = !skip && r.row1 && (T == 3 || r.row2);
  // The window takes in pixels up to 3 columns to the right of x in templates 0 and 1, up to 2 in
  // the others. To the left only AT pixels are fetched, as the window already carries its own, so
  // left starts at 0.
  int64_t left = 0, reach = T == 0 || T == 1 ? 3 : 2;
  for (int i = 0; i < atCount; ++i) {
    rowsPresent = rowsPresent && r.at[i];
    if (-int64_t(r.atX[i]) > left) left = -int64_t(r.atX[i]);
    if (r.atX[i] > reach) reach = r.atX[i];
  }
  // With template 2, width 100 and an AT pixel at column offset -10, left is 10 and middleEnd 98:
  // columns 0 to 9 and 98 to 99 are checked, 10 to 97 are not. At column 97 the furthest fetch is
  // column 99, the last one.
  int64_t middleEnd = int64_t(width) - reach;
  // When a row is missing or the row is too narrow to have a middle, the first loop takes the
  // whole width and the other two do not run.
  if (!rowsPresent || middleEnd < left) left = middleEnd = width;
  int32_t x = 0;
  for (; x < left; ++x) {
    // The word test uses x itself and not a count per loop, so the rhythm of one question every 32
    // columns carries on across the three stretches.
    if ((x & 31) == 0 && mqdRegionRanOut(decoder, pastEnd, 32)) return x;
    DecodePixel<T, true>(r, skip, x, width, contexts, decoder, w);
  }
  for (; x < middleEnd; ++x) {
    if ((x & 31) == 0 && mqdRegionRanOut(decoder, pastEnd, 32)) return x;
    DecodePixel<T, false>(r, skip, x, width, contexts, decoder, w);
  }
  for (; x < width; ++x) {
    if ((x & 31) == 0 && mqdRegionRanOut(decoder, pastEnd, 32)) return x;
    DecodePixel<T, true>(r, skip, x, width, contexts, decoder, w);
  }
  return width;
}

// One row of template T with nominal AT pixels: the rows above come padded, the decoded pixels
// are gathered a word at a time into `row`.
template <int T>
int32_t DecodeNominalRow(uint32_t* row, const uint32_t* row1, const uint32_t* row2, int32_t width, uint8_t* contexts,
                         MqDecoder* decoder, int64_t* pastEnd) {
  using W = Jb2NominalWindows<T>;
  // The window widths add up to the context size: 4 + 7 + 5 = 16 bits for template 0, 3 + 6 + 4 =
  // 13 for template 1, 2 + 5 + 3 = 10 for template 2 and 4 + 6 + 0 = 10 for template 3.
  constexpr int kBits1 = W::kLeft1 + W::kRight1 + 1, kBits2 = W::kLeft2 + W::kRight2 + 1;
  constexpr uint32_t kMask0 = (1u << W::kRow0) - 1, kMask1 = (1u << kBits1) - 1, kMask2 = (1u << kBits2) - 1;
  uint32_t w0 = 0, w1 = 0, w2 = 0, word = 0;
  MqDecoderRegisters mq(decoder);
  // Each window starts one pixel short of its right end, since the loop shifts in the pixel at x +
  // right before it forms the context. For template 0 this loads columns -3 to 2 of row1, and
  // column 3 enters at x = 0.
  for (int k = -W::kLeft1; k < W::kRight1; ++k) w1 = w1 << 1 | jb2PaddedPixel(row1, k);
  // For template 3 this loop has no steps and row2 is never read, which is why the caller leaves
  // that padded row unfilled.
  for (int k = -W::kLeft2; k < W::kRight2; ++k) w2 = w2 << 1 | jb2PaddedPixel(row2, k);
  // The pixels entering the windows, most significant first: the padded words from column
  // x + right onwards, reloaded at each word boundary.
  int64_t next1 = W::kRight1 + 32 * kJb2PadWords, next2 = W::kRight2 + 32 * kJb2PadWords;
  // For template 0, next1 starts at 3 + 64 = 67, which is word 2 shifted left by 3: column 3 of
  // the row becomes the top bit of in1.
  uint32_t in1 = row1[next1 >> 5] << (next1 & 31), in2 = kBits2 > 0 ? row2[next2 >> 5] << (next2 & 31) : 0;
  for (int32_t x = 0; x < width; ++x) {
    w1 = (w1 << 1 | in1 >> 31) & kMask1;
    in1 <<= 1;
    // Near the right edge this reload reads past the row's own words; the zero words added by
    // jb2PadRow supply the white pixels there.
    if ((++next1 & 31) == 0) in1 = row1[next1 >> 5];
    if (kBits2 > 0) {
      w2 = (w2 << 1 | in2 >> 31) & kMask2;
      in2 <<= 1;
      if ((++next2 & 31) == 0) in2 = row2[next2 >> 5];
    }
    // The bit order is that of jb2GenContext with the AT pixels in their nominal places, so both
    // row decoders use the same entry of contexts for the same neighbourhood.
    const uint32_t context = w0 | w1 << W::kRow0 | (kBits2 > 0 ? w2 << (W::kRow0 + kBits1) : 0);
    const uint32_t pixel = uint32_t(mq.Decode(&contexts[context]));
    // w0 moves after the decision, unlike w1 and w2, because it holds pixels before x and this
    // pixel has just become known.
    w0 = (w0 << 1 | pixel) & kMask0;
    word = word << 1 | pixel;
    if ((x & 31) == 31) {
      row[x >> 5] = word;
      word = 0;
      // The word is stored before the question is asked, so its 32 pixels count as decoded. If it
      // was also the last word, the result equals width and it is the caller's test before the
      // next row that stops the decode.
      if (mqdRegionRanOut(decoder, pastEnd, 32)) {
        mq.Sync();
        return x + 1;
      }
    }
  }
  // The pixels left over are moved to the top of the word, leaving the padding bits 0: with width
  // 70 the last 6 pixels are shifted left by 26.
  if (width & 31) row[width >> 5] = word << (32 - (width & 31));
  // Sync comes before both returns, because the caller goes on using decoder directly for the next
  // row.
  mq.Sync();
  return width;
}

int ReadByte(Jb2DataSource* source, uint8_t* byte) { return dsGetc(source, byte); }

// Bytes of an immediate region of unknown length, up to its end sequence and the row count after it.
int GatherUnknownLength(Jb2File* file, Jb2DataSource* source, bool mmr, uint8_t** out, int32_t* total) {
  static const char* const kName = "jb2DecodeGenReg";
  VekState* state = file->state;
  int32_t capacity = 4096, used = 0;
  auto* buffer = static_cast<uint8_t*>(vekMalloc(state, size_t(capacity)));
  if (!buffer) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  auto append = [&](uint8_t byte) {
    if (used == capacity) {
      // Capacity doubles from 4096 up to 0x40000000; one more doubling would not fit in int32_t.
      if (capacity > 0x3FFFFFFF) return false;
      auto* grown = static_cast<uint8_t*>(vekRealloc(state, buffer, size_t(capacity) * 2));
      if (!grown) return false;
      buffer = grown;
      capacity *= 2;
    }
    buffer[used++] = byte;
    return true;
  };
  int code = VEK_OK;
  // The starting value belongs to neither end sequence, so a first byte of 0x00 or 0xAC cannot
  // complete one.
  uint8_t previous = 0x01, byte = 0;
  bool ended = false;
  while (!ended) {
    if ((code = ReadByte(source, &byte))) break;
    if (!append(byte)) {
      code = VEK_ERR_NOMEM;
      break;
    }
    // The end is 00 00 for MMR data and FF AC for arithmetic data. MQ coded data never has a byte
    // above 0x8F after an FF, so FF AC cannot turn up inside it. The two bytes stay in the buffer
    // and are counted in total.
    ended = used >= 2 && (mmr ? previous == 0x00 && byte == 0x00 : previous == 0xFF && byte == 0xAC);
    previous = byte;
  }
  for (int i = 0; i < 4 && !code; ++i) {
    if ((code = ReadByte(source, &byte))) break;
    if (!append(byte)) code = VEK_ERR_NOMEM;
  }
  // On failure the buffer is freed here and out is left untouched; on success it passes to the
  // caller. Read errors are reported as a bad length, while running out of memory keeps its own
  // code.
  if (code) {
    vekFree(state, buffer);
    return VEK_REPORT(state, kName, code == VEK_ERR_NOMEM ? code : VEK_ERR_BAD_LENGTH);
  }
  *out = buffer;
  *total = used;
  return VEK_OK;
}

}  // namespace

// An AT pixel has to be decoded before the pixel that uses it: on a row above at any column, or on
// the same row to the left. Offsets (x, y) of (-1, 0) and (5, -1) pass, (0, 0) and (2, 1) do not.
// Pairs the template does not use must be 0.
int jb2CheckGenParams(const Jb2GenParams* params, VekState* state) {
  if (params->templateId > 3) return VEK_REPORT_TEXT(state, "jb2DecodeABParams", VEK_ERR_PARAM, "bad AT params");
  const int used = params->templateId == 0 ? 4 : 1;
  for (int i = 0; i < 4; ++i) {
    bool bad = i < used ? params->atY[i] > 0 || (params->atY[i] == 0 && params->atX[i] >= 0)
                        : params->atX[i] != 0 || params->atY[i] != 0;
    if (bad) return VEK_REPORT_TEXT(state, "jb2DecodeABParams", VEK_ERR_PARAM, "bad AT params");
  }
  return VEK_OK;
}

// The unused pairs are cleared first because jb2CheckGenParams refuses them otherwise. Offsets are
// signed bytes, so 0xFD is read as -3. Each pair adds 2 to headerBytes, which the caller later
// takes off the segment's length.
int jb2DecodeABParams(Jb2File* file, Jb2DataSource* source, Jb2GenParams* params, int32_t* headerBytes) {
  const int pairs = params->templateId == 0 ? 4 : 1;
  std::memset(params->atX, 0, sizeof params->atX);
  std::memset(params->atY, 0, sizeof params->atY);
  for (int i = 0; i < pairs; ++i) {
    uint8_t x = 0, y = 0;
    int code = dsGetc(source, &x);
    if (!code) code = dsGetc(source, &y);
    if (code) return VEK_REPORT(file->state, "jb2DecodeABParams", VEK_ERR_BAD_LENGTH);
    params->atX[i] = int8_t(x);
    params->atY[i] = int8_t(y);
    *headerBytes += 2;
  }
  return jb2CheckGenParams(params, file->state);
}

int jb2DecodeGenReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment**) {
  static const char* const kName = "jb2DecodeGenReg";
  VekState* state = file->state;
  Jb2GenRegArea* area = jb2Area<Jb2GenRegArea>(segment);
  std::memset(area, 0, sizeof *area);
  // The area is cleared before the segment is marked, as jb2FreeGenReg releases the coded bytes of
  // a marked segment. A failure further down then leaves either a null pointer or a buffer that
  // can be released there.
  jb2MarkDecoded(segment);
  if (segment->referredCount != 0)
    return VEK_REPORT_TEXT(state, kName, kBadData, "generic region segment can't refer to anything");
  int code = jb2DecodeRegSegment(file, source, &segment->region);
  if (code) return VEK_REPORT(state, kName, code);
  uint8_t flags = 0;
  if (dsGetc(source, &flags)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  // The region information and the flags byte. The AT pairs raise this to 26 for template 0 and to
  // 20 for the other templates; MMR regions have no pairs and stay at 18.
  int32_t headerBytes = 18;
  // Flags of 0x0C, for example, mean arithmetic coding, template 2 and typical prediction on.
  area->mmr = flags & 1;
  area->params.templateId = (flags >> 1) & 3;
  area->params.tpgdon = (flags >> 3) & 1;
  if (!area->mmr && (code = jb2DecodeABParams(file, source, &area->params, &headerBytes)))
    return VEK_REPORT(state, kName, code);
  // This value stands for a length not known when the header was written. The data is then read up
  // to its end sequence, and the segment gets its real length below.
  if (segment->dataLength == 0xFFFFFFFFu) {
    if (segment->type == JB2_GENERIC_REGION_INTERMEDIATE)
      return VEK_REPORT_TEXT(state, kName, kBadData, "non-immediate streaming generic region");
    uint8_t* bytes = nullptr;
    int32_t total = 0;
    if ((code = GatherUnknownLength(file, source, area->mmr, &bytes, &total))) return VEK_REPORT(state, kName, code);
    const uint8_t* rows = bytes + total - 4;
    // The row count is the region's height (the y location is not subtracted).
    segment->region.height = jb2GetBE32(rows);
    area->coded = bytes;
    // The 2 bytes of the end sequence and the 4 of the row count are not coded data. With 100
    // coded bytes total is 106, and a template 0 header makes dataLength 26 + 106 = 132.
    area->codedLength = total - 6;
    segment->dataLength = uint32_t(headerBytes) + uint32_t(total);
    return VEK_OK;
  }
  code = jb2ReadRegionData(source, segment, headerBytes, state, &area->coded, &area->codedLength);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

void jb2FreeGenReg(Jb2Segment* segment, VekState* state) {
  if (!jb2IsDecoded(segment)) return;
  Jb2GenRegArea* area = jb2Area<Jb2GenRegArea>(segment);
  jb2FreeRegionData(state, &area->coded, &area->codedLength);
}

int jb2ReadRegionData(Jb2DataSource* source, const Jb2Segment* segment, int32_t headerBytes, VekState* state,
                      uint8_t** coded, int32_t* codedLength) {
  // The first test keeps the unsigned subtraction from wrapping; the second keeps the length
  // within int32_t, the type used for the read and for codedLength.
  if (segment->dataLength < uint32_t(headerBytes) || segment->dataLength - uint32_t(headerBytes) > 0x7FFFFFFFu)
    return VEK_ERR_BAD_LENGTH;
  const uint32_t length = segment->dataLength - uint32_t(headerBytes);
  *coded = static_cast<uint8_t*>(vekMalloc(state, length ? length : 1));
  // An empty region still gets one byte, so a null pointer here always means that memory ran out.
  if (!*coded) return VEK_ERR_NOMEM;
  int32_t got = 0;
  // After a short read the buffer stays in *coded and belongs to the caller, who releases it with
  // jb2FreeRegionData.
  if (dsRead(source, int32_t(length), *coded, &got) || got != int32_t(length)) return VEK_ERR_BAD_LENGTH;
  *codedLength = int32_t(length);
  return VEK_OK;
}

void jb2FreeRegionData(VekState* state, uint8_t** coded, int32_t* codedLength) {
  vekFree(state, *coded);
  *coded = nullptr;
  *codedLength = 0;
}

int jb2ArithDecodeTemplate(VekImage* image, const Jb2GenParams* params, uint8_t* contexts, MqDecoder* decoder,
                           const VekImage* skip) {
  int64_t pastEnd = 0;
  // The count of decisions past the end starts anew for each image here; a caller of the counted
  // form keeps its own count and may carry it from one image to the next.
  return jb2ArithDecodeTemplateCounted(image, params, contexts, decoder, skip, &pastEnd);
}

// A real code stream ends within a few bytes of its last decisions, each byte worth at most 2^18 of
// them in the most skewed state: decoding far past the end means the sizes came from damaged data,
// and the decode stops there.
int jb2ArithDecodeTemplateCounted(VekImage* image, const Jb2GenParams* params, uint8_t* contexts, MqDecoder* decoder,
                                  const VekImage* skip, int64_t* decisionsPastEnd) {
  static const char* const kName = "jb2ArithDecodeImage";
  VekState* state = image->header.state;
  if (jb2CheckGenParams(params, state)) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  const int32_t width = image->header.width, height = image->header.height;
  const int t = params->templateId;
  const int32_t words = VekImage_wordsPerRow(image);
  int typical = 0;
  int64_t& pastEnd = *decisionsPastEnd;
  // DecodeNominalRow knows nothing of skip pixels, so a skip image sends even nominal templates
  // through DecodeRow.
  const bool nominal = !skip && jb2NominalAt(params);
  std::vector<uint32_t> padded;
  const size_t paddedWords = size_t(words) + 2 * kJb2PadWords;
  if (nominal) padded.assign(2 * paddedWords, 0);
  for (int32_t y = 0; y < height; ++y) {
    const Jb2GenRows r = jb2GenRowsAt(image, params, y);
    // The skip image has its own origin but is read with the width and height of the image being
    // decoded, so it must cover at least that area.
    const uint32_t* skipRow = skip ? VekImage_packedRow(skip, y + skip->header.yOrigin) : nullptr;
    // A typical row takes one decision and never reaches the tests inside the row decoders, so the
    // end of the data is also looked for once a row.
    if (mqdRegionRanOut(decoder, &pastEnd, 1)) break;
    int32_t decoded = width;
    if (params->tpgdon) {
      // The decision says whether the typical state changes, not what it is: decisions 1, 0, 1
      // give typical, typical, not typical.
      typical ^= mqdDecode(decoder, &contexts[kJb2GenTypicalContext[t]]);
      if (typical) {
        // The first row has none above it to copy, so when typical it is left as it came.
        if (r.row1) std::memcpy(r.row0, r.row1, size_t(words) * 4);
      }
    }
    if (nominal && (!params->tpgdon || !typical)) {
      uint32_t* pad1 = padded.data();
      uint32_t* pad2 = pad1 + paddedWords;
      // The row above was decoded just before, so its padded copy is made afresh here. A null row
      // becomes all zeros, the white pixels above the image.
      jb2PadRow(r.row1, width, pad1);
      if (t != 3) jb2PadRow(r.row2, width, pad2);
      if (t == 0)
        decoded = DecodeNominalRow<0>(r.row0, pad1, pad2, width, contexts, decoder, &pastEnd);
      else if (t == 1)
        decoded = DecodeNominalRow<1>(r.row0, pad1, pad2, width, contexts, decoder, &pastEnd);
      else if (t == 2)
        decoded = DecodeNominalRow<2>(r.row0, pad1, pad2, width, contexts, decoder, &pastEnd);
      else
        decoded = DecodeNominalRow<3>(r.row0, pad1, pad2, width, contexts, decoder, &pastEnd);
    } else if (!params->tpgdon || !typical) {
      if (t == 0)
        decoded = DecodeRow<0>(r, skipRow, width, contexts, decoder, &pastEnd);
      else if (t == 1)
        decoded = DecodeRow<1>(r, skipRow, width, contexts, decoder, &pastEnd);
      else if (t == 2)
        decoded = DecodeRow<2>(r, skipRow, width, contexts, decoder, &pastEnd);
      else
        decoded = DecodeRow<3>(r, skipRow, width, contexts, decoder, &pastEnd);
    }
    // A typical row counts with its full width, a row cut short only with the pixels it reached.
    state->pixelsDecoded += uint64_t(decoded);
    // The data ran out long ago: the rest of the region stays blank, and the caller learns of the
    // shortage from mqdEndPosition.
    if (decoded < width) break;
  }
  return VEK_OK;
}

int jb2ArithDecodeImage(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                        const Jb2GenParams* params, uint8_t* contexts, Jb2File* file, MqDecoder* decoder) {
  static const char* const kName = "jb2ArithDecodeImage";
  VekState* state = file->state;
  // Null contexts start cleared for this call alone. An array passed in keeps what it has learned,
  // so a caller can share it between images coded with the same statistics.
  int code = jb2GenOverPixels(state, bitmap, width, height, wordsPerRow, params->templateId, contexts,
                              [&](VekImage* image, uint8_t* imageContexts) {
                                return jb2ArithDecodeTemplate(image, params, imageContexts, decoder, nullptr);
                              });
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

int jb2MMRDecodeImageMemory(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow,
                            uint32_t firstColumn, uint32_t lastColumn, uint32_t lastRow, const uint8_t* bytes,
                            int32_t* byteCount, VekState* state) {
  uint32_t consumed = 0;
  int code = g4Decode(bitmap, uint32_t(width), uint32_t(height), uint32_t(wordsPerRow), firstColumn, lastColumn,
                      lastRow, bytes, uint32_t(*byteCount), 1, &consumed, state);
  if (code) return VEK_REPORT(state, "jb2MMRDecodeImageMemory", code);
  *byteCount -= int32_t(consumed < uint32_t(*byteCount) ? consumed : uint32_t(*byteCount));
  return VEK_OK;
}

int jb2MMRDecodeImage(uint32_t* bitmap, int32_t width, int32_t height, int32_t wordsPerRow, uint32_t firstColumn,
                      uint32_t lastColumn, uint32_t lastRow, Jb2File* file, Jb2DataSource* source, int32_t byteCount) {
  static const char* const kName = "jb2MMRDecodeImage";
  VekState* state = file->state;
  if (byteCount < 0) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  auto* bytes = static_cast<uint8_t*>(vekMalloc(state, size_t(byteCount ? byteCount : 1)));
  if (!bytes) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  int32_t got = 0;
  int code = dsRead(source, byteCount, bytes, &got);
  if (code || got != byteCount) {
    vekFree(state, bytes);
    return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  }
  int32_t left = byteCount;
  code = jb2MMRDecodeImageMemory(bitmap, width, height, wordsPerRow, firstColumn, lastColumn, lastRow, bytes, &left,
                                 state);
  vekFree(state, bytes);
  if (code) return VEK_REPORT_TEXT(state, kName, code, "bad G4 data");
  // Here byteCount is exact, so leftover bytes are an error; the two rendering functions below do
  // not look at what is left.
  if (left) return VEK_REPORT_TEXT(state, kName, kBadData, "not all MMR-encoded data consumed");
  return VEK_OK;
}

int jb2RenderGenReg(Jb2File* file, Jb2Segment* segment) {
  static const char* const kName = "jb2RenderGenReg";
  VekState* state = file->state;
  // The bitmap is kept on the segment, so a second call decodes nothing.
  if (segment->regionBitmapPresent) return VEK_OK;
  const Jb2RegionInfo& info = segment->region;
  if (!jb2SidesFit(info.width, info.height)) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  Jb2GenRegArea* area = jb2Area<Jb2GenRegArea>(segment);
  VekImage* image = nullptr;
  int code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(info.width), int32_t(info.height), &image);
  if (code) return VEK_REPORT(state, kName, code);
  const int32_t width = image->header.width, height = image->header.height;
  if (area->mmr) {
    int32_t left = area->codedLength;
    // An empty region keeps its empty bitmap; width - 1 and height - 1 would wrap as unsigned
    // numbers.
    if (width > 0 && height > 0)
      code = jb2MMRDecodeImageMemory(VekImage_packedRow(image, 0), width, height, VekImage_wordsPerRow(image), 0,
                                     uint32_t(width - 1), uint32_t(height - 1), area->coded, &left, state);
    if (code) {
      VekImage_free(image);
      return VEK_REPORT_TEXT(state, kName, code, "can't render MMR-encoded generic region segment");
    }
  } else if (width > 0 && height > 0) {
    // Adaptive statistics start from zero for each region, as they do in jb2EncodeGenRegion.
    auto* contexts = static_cast<uint8_t*>(vekCalloc(state, jb2GenericContextCount(area->params.templateId), 1));
    if (!contexts) {
      VekImage_free(image);
      return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
    }
    MqDecoder decoder{};
    mqdInit(&decoder, area->coded, area->codedLength, nullptr, nullptr, state);
    code = jb2ArithDecodeTemplate(image, &area->params, contexts, &decoder, nullptr);
    vekFree(state, contexts);
    if (code) {
      VekImage_free(image);
      return VEK_REPORT(state, kName, code);
    }
  }
  // The segment takes over the image only once decoding has succeeded; the failure paths above
  // free it and leave the segment without a bitmap.
  segment->regionBitmap = image;
  segment->regionBitmapPresent = 1;
  return VEK_OK;
}

int jb2CombineIntoPage(Jb2File* file, const VekImage* region, const Jb2RegionInfo* info, VekImage* page,
                       const char* name) {
  // Regions reaching past the page are clipped to it; those starting past it draw nothing.
  if (info->x >= uint32_t(page->header.width) || info->y >= uint32_t(page->header.height)) return VEK_OK;
  // Operator values above 4 are treated as 0.
  int code = VekBlat_blitPackedOp(page, region, int32_t(info->x), int32_t(info->y),
                                  jb2CombOpToBlitOp[info->combinationOperator > 4 ? 0 : info->combinationOperator]);
  if (code) return VEK_REPORT(file->state, name, code);
  // AND and XNOR also reach the padding bits after the last column: keep them 0.
  const int32_t width = page->header.width;
  if (width % 32) {
    // A page 70 pixels wide uses 6 bits of its third word, which gives the mask 0xFC000000. Only
    // the rows the region reached are cleared.
    const uint32_t mask = ~(~0u >> (width % 32));
    const int64_t last = int64_t(info->y) + region->header.height;
    for (int32_t y = int32_t(info->y); y < page->header.height && y < last; ++y)
      VekImage_packedRow(page, y)[width / 32] &= mask;
  }
  return VEK_OK;
}

int jb2RenderGenRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page) {
  static const char* const kName = "jb2RenderGenRegIntoPage";
  VekState* state = file->state;
  const Jb2RegionInfo& info = segment->region;
  Jb2GenRegArea* area = jb2Area<Jb2GenRegArea>(segment);
  // The sums are taken in 64 bits: x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and seem
  // to lie inside the page.
  const uint64_t right = uint64_t(info.x) + info.width, bottom = uint64_t(info.y) + info.height;
  const bool inside = right <= uint64_t(page->header.width) && bottom <= uint64_t(page->header.height);
  // These regions are decoded straight into the page, without a bitmap of their own. The segment
  // is not marked as rendered, so a later jb2RenderGenReg still decodes it.
  if (area->mmr && info.combinationOperator == 0 && inside && !segment->regionBitmapPresent) {
    if (info.width == 0 || info.height == 0) return VEK_OK;
    int32_t left = area->codedLength;
    // The start is the page row at info.y, while columns are given as page columns: x = 40 with
    // width 100 covers 40 to 139. The last row is counted from the region's top.
    int code = jb2MMRDecodeImageMemory(VekImage_packedRow(page, int32_t(info.y)), int32_t(info.width),
                                       int32_t(info.height), VekImage_wordsPerRow(page), info.x,
                                       info.x + info.width - 1, info.height - 1, area->coded, &left, state);
    if (code) return VEK_REPORT_TEXT(state, kName, code, "can't render MMR-encoded generic region segment");
    return VEK_OK;
  }
  int code = jb2RenderGenReg(file, segment);
  if (code) return VEK_REPORT(state, kName, code);
  return jb2CombineIntoPage(file, segment->regionBitmap, &info, page, kName);
}
