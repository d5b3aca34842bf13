/*
 * Decodes a JBIG2 text region: symbols from the referred dictionaries are placed one by one into a
 * region bitmap, which is kept in the segment and later combined into the page. jb2DecodeSymReg
 * reads the header, gathers the symbols and sets up the decoders in a Jb2InstanceCoding;
 * jb2DecodeInstances then takes everything it needs from that structure and draws. The values lie
 * in the stream in a fixed order without markers, so reading one too many or too few would
 * misplace everything after it. Integers and symbol IDs come from either Huffman codes or one
 * shared MQ decoder.
 */
#include <cstring>

#include "err/vek_state.h"
#include "image/blitter.h"
#include "image/vek_image.h"
#include "jbig2/bit_file.h"
#include "jbig2/data_source.h"
#include "jbig2/int_coders.h"
#include "jbig2/jb2_decoder.h"
#include "jbig2/jb2_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadData = VEK_ERR_DECOMPRESSION;
constexpr int64_t kCoordinateLimit = kJb2CoordinateLimit;

// An MQ decoder goes on producing decisions after its input ends, so a large instance count could
// keep the loop busy without data. This sets a limit on that. In Huffman mode mq is null and the
// limit does not apply.
struct PastEnd {
  const MqDecoder* mq;
  int64_t count = 0;
  // Has a side effect: once the input has ended, a call counts as one more value, so it belongs
  // once in each pass of the instance loop.
  bool Exceeded() {
    return mq && mq->inputState != MQ_INPUT_FLOWING && (++count > kJb2ValuesPastEnd || mqdRanOut(mq));
  }
};

// Reads an integer for which OOB has no meaning and turns an OOB into an error. IDS, where OOB
// ends a strip, is read with diDecode instead.
int Value(DiDecoder* decoder, int32_t* value, const char* name, VekState* state) {
  uint8_t oob = 0;
  int code = diDecode(decoder, &oob, value);
  if (code) return VEK_REPORT(state, name, code);
  if (oob) return VEK_REPORT_TEXT(state, name, kBadData, "bad OOB");
  return VEK_OK;
}

// The refined bitmap of an instance (T.88 6.4.11.3 with RI 1).
int Refine(Jb2File* file, const Jb2InstanceCoding* c, const VekImage* symbol, VekImage** out) {
  static const char* const kName = "jb2DecodeInstances";
  VekState* state = file->state;
  *out = nullptr;
  int32_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
  // The four deltas are read in stream order, and Huffman mode adds the data size after them.
  int code = Value(c->rdw, &rdw, kName, state);
  if (!code) code = Value(c->rdh, &rdh, kName, state);
  if (!code) code = Value(c->rdx, &rdx, kName, state);
  if (!code) code = Value(c->rdy, &rdy, kName, state);
  if (code) return code;
  // Computed in 64 bits so that the sum cannot wrap before the range check.
  const int64_t width = int64_t(symbol->header.width) + rdw, height = int64_t(symbol->header.height) + rdh;
  if (width < 0 || height < 0 || width > kCoordinateLimit || height > kCoordinateLimit)
    return VEK_REPORT_TEXT(state, kName, kBadData, "bad refinement size");
  // Half of the growth is applied as an offset, rounded down: rdw -3 gives -2, where a division
  // would give -1.
  const int32_t dx = (rdw >> 1) + rdx, dy = (rdh >> 1) + rdy;
  VekImage* image = nullptr;
  if ((code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(width), int32_t(height), &image)))
    return VEK_REPORT(state, kName, code);
  uint8_t* bytes = nullptr;
  MqDecoder own{};
  MqDecoder* mq = c->mq;
  // In Huffman mode the refinement data is a separate run of rsize bytes between the codes. It
  // gets its own MQ decoder, while the contexts in refContexts carry on from instance to instance.
  if (c->huffman) {
    int32_t rsize = 0;
    code = Value(c->rsize, &rsize, kName, state);
    if (!code && rsize < 0) code = VEK_REPORT_TEXT(state, kName, kBadData, "bad RSIZE");
    // The bytes are read from the source directly, so the bit reader has to step aside until they
    // are consumed.
    if (!code) code = jbfSuspend(c->bits);
    if (!code) {
      // Asks for at least one byte, so that a null result means a failed allocation even when
      // rsize is 0.
      bytes = static_cast<uint8_t*>(vekMalloc(state, size_t(rsize ? rsize : 1)));
      int32_t got = 0;
      if (!bytes) code = VEK_ERR_NOMEM;
      else if (dsRead(c->source, rsize, bytes, &got) || got != rsize) code = VEK_ERR_BAD_LENGTH;
      if (!code) {
        mqdInit(&own, bytes, rsize, nullptr, nullptr, state);
        mq = &own;
      }
    }
  }
  // A refined bitmap without area has no pixels to decode, yet its rsize bytes have been consumed
  // by now. The counting variant is used for the shared decoder, not for one opened on a separate
  // run of bytes.
  if (!code && width > 0 && height > 0)
    code = mq == c->mq && c->decisionsPastEnd
               ? jb2DecodeRefTemplateCounted(image, symbol, dx, dy, &c->refParams, c->refContexts, mq,
                                             c->decisionsPastEnd)
               : jb2DecodeRefTemplate(image, symbol, dx, dy, &c->refParams, c->refContexts, mq);
  if (c->huffman && bytes) {
    // The local MQ decoder reads from this buffer, so it can go only after the bitmap is decoded.
    vekFree(state, bytes);
    if (!code) code = jbfResume(c->bits);
  }
  if (code) {
    VekImage_free(image);
    return VEK_REPORT(state, kName, code);
  }
  *out = image;
  return VEK_OK;
}

}  // namespace

int jb2DecodeInstances(Jb2File* file, const Jb2InstanceCoding* c, int64_t count, VekImage* target) {
  static const char* const kName = "jb2DecodeInstances";
  VekState* state = file->state;
  // The strip height in rows: logStrips 0 to 3 gives 1, 2, 4 or 8.
  const int64_t strips = int64_t(1) << c->logStrips;
  PastEnd pastEnd{c->huffman ? nullptr : c->mq};
  int32_t dt = 0;
  int code = Value(c->dt, &dt, kName, state);
  if (code) return code;
  // The first value is negated, and the first strip's own delta is added to it below. With strips
  // of 4, values 2 and then 3 give -8 + 12 = 4.
  int64_t stripT = -int64_t(dt) * strips, firstS = 0;
  int64_t done = 0;
  const int blitOp = jb2CombOpToBlitOp[c->combinationOperator & 3];
  const int64_t targetWidth = target->header.width, targetHeight = target->header.height;
  Jb2DrawGuard guard{uint64_t(targetWidth), uint64_t(targetHeight)};
  // Length of the part of a span that lies inside 0..limit: a span at -3 of size 10 has 7 inside a
  // limit of 20 and 5 inside a limit of 5. A span wholly outside gives 0.
  auto overlap = [](int64_t at, int64_t size, int64_t limit) {
    const int64_t from = at > 0 ? at : 0, to = at + size < limit ? at + size : limit;
    return to > from ? to - from : 0;
  };
  // One pass per strip. A count of 0 reads nothing beyond the initial strip value.
  while (done < count) {
    if ((code = Value(c->dt, &dt, kName, state))) return code;
    stripT += int64_t(dt) * strips;
    bool first = true;
    int64_t curS = 0;
    for (;;) {
      if (pastEnd.Exceeded()) return VEK_REPORT_TEXT(state, kName, kBadData, "arithmetic data ran out");
      if (first) {
        int32_t dfs = 0;
        if ((code = Value(c->fs, &dfs, kName, state))) return code;
        // The first instance of a strip is placed relative to the first one of the strip before:
        // deltas 10 and then -4 start the strips at 10 and 6.
        firstS += dfs;
        curS = firstS;
        first = false;
      } else {
        uint8_t oob = 0;
        int32_t ids = 0;
        if ((code = diDecode(c->ds, &oob, &ids))) return VEK_REPORT(state, kName, code);
        if (oob) break;
        // Tested after the OOB, because the last strip still has to deliver its closing OOB once
        // all instances are read.
        if (done >= count) return VEK_REPORT_TEXT(state, kName, kBadData, "too many symbol instances");
        curS += int64_t(ids) + c->dsOffset;
      }
      int64_t curT = 0;
      // With strips of one row the offset can only be 0, and nothing is read for it.
      if (strips > 1) {
        if (c->huffman) {
          uint32_t bits = 0;
          if ((code = jbfReadBits(c->bits, c->logStrips, &bits))) return VEK_REPORT(state, kName, code);
          curT = bits;
        } else {
          int32_t it = 0;
          if ((code = Value(c->it, &it, kName, state))) return code;
          curT = it;
        }
      }
      const int64_t ti = stripT + curT;
      VekImage* symbol = nullptr;
      // IDs can also be plain fixed-length numbers, used when rawIdBits is not negative and a
      // symbol array is given. An ID beyond rawIdCount leaves symbol null and is refused below.
      if (c->rawIdBits >= 0 && c->rawIdSymbols) {
        uint32_t id = 0;
        if ((code = jbfReadBits(c->bits, c->rawIdBits, &id))) return VEK_REPORT(state, kName, code);
        if (id < uint32_t(c->rawIdCount)) symbol = c->rawIdSymbols[id];
      } else {
        void* found = nullptr;
        if ((code = symDecode(c->symbols, &found))) return VEK_REPORT(state, kName, code);
        symbol = static_cast<VekImage*>(found);
      }
      if (!symbol) return VEK_REPORT_TEXT(state, kName, kBadData, "bad symbol ID");
      int32_t ri = 0;
      if (c->refine) {
        if (c->huffman) {
          uint32_t bit = 0;
          if ((code = jbfReadBits(c->bits, 1, &bit))) return VEK_REPORT(state, kName, code);
          ri = int32_t(bit);
        } else {
          uint8_t oob = 0;
          if ((code = diDecode(c->ri, &oob, &ri))) return VEK_REPORT(state, kName, code);
          if (oob || ri < 0 || ri > 1) return VEK_REPORT_TEXT(state, kName, kBadData, "bad RI value");
        }
      }
      VekImage* refined = nullptr;
      // The refined bitmap belongs to this pass and is freed on each way out of it; the unrefined
      // symbol belongs to its dictionary and is never freed here.
      if (ri && (code = Refine(file, c, symbol, &refined))) return VEK_REPORT(state, kName, code);
      const VekImage* drawn = refined ? refined : symbol;
      const int64_t wi = drawn->header.width, hi = drawn->header.height;
      // Decoding a refinement costs its full area even if it lands outside the target, so that
      // area is charged here, in addition to the visible part charged before drawing.
      if (refined && !guard.Draw(uint64_t(wi) * uint64_t(hi))) {
        VekImage_free(refined);
        return VEK_REPORT_TEXT(state, kName, kBadData, "symbol instances draw too much");
      }
      // The corner codes read as 0 bottom left, 1 top left, 2 bottom right and 3 top right.
      const bool right = c->refCorner == 2 || c->refCorner == 3, bottom = c->refCorner == 0 || c->refCorner == 2;
      // curS moves by the extent minus 1 either before or after placement, depending on the
      // corner, and ends at the same value. With curS 100 and width 8, a right corner moves to 107
      // first and still gives x 100; a left corner takes x 100 and then moves to 107. Transposed
      // text runs down the page, so height takes the place of width.
      if (!c->transposed && right) curS += wi - 1;
      if (c->transposed && bottom) curS += hi - 1;
      int64_t x, y;
      if (!c->transposed) {
        x = right ? curS - (wi - 1) : curS;
        y = bottom ? ti - (hi - 1) : ti;
      } else {
        x = right ? ti - (wi - 1) : ti;
        y = bottom ? curS - (hi - 1) : curS;
      }
      if (!c->transposed && !right) curS += wi - 1;
      if (c->transposed && !bottom) curS += hi - 1;
      // Keeps the casts to int32_t below exact and stops the running sums from growing instance by
      // instance.
      if (x < -kCoordinateLimit || x > kCoordinateLimit || y < -kCoordinateLimit || y > kCoordinateLimit ||
          curS < -kCoordinateLimit || curS > kCoordinateLimit || stripT < -kCoordinateLimit || stripT > kCoordinateLimit) {
        VekImage_free(refined);
        return VEK_REPORT_TEXT(state, kName, kBadData, "symbol instance out of range");
      }
      // Charges just the part inside the target, so instances off the edge add nothing here.
      if (!guard.Draw(uint64_t(overlap(x, wi, targetWidth) * overlap(y, hi, targetHeight)))) {
        VekImage_free(refined);
        return VEK_REPORT_TEXT(state, kName, kBadData, "symbol instances draw too much");
      }
      if (wi > 0 && hi > 0) code = VekBlat_blitPackedOp(target, drawn, int32_t(x), int32_t(y), blitOp);
      VekImage_free(refined);
      if (code) return VEK_REPORT(state, kName, code);
      ++done;
    }
  }
  return VEK_OK;
}

// Lists the symbols of the referred dictionaries in one array whose positions are the symbol IDs.
// With dictionaries of 3 and 5 symbols, the second one starts at ID 3. The caller frees the array
// but not the images, which stay with their dictionaries.
int jb2CollectSymbols(Jb2File* file, Jb2Segment* const* referred, int32_t referredCount, VekImage*** symbols,
                      int32_t* count) {
  static const char* const kName = "jb2CollectSymbols";
  VekState* state = file->state;
  *symbols = nullptr;
  *count = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < referredCount; ++i) {
    // Table segments may be referred to as well; they contribute no symbols.
    if (referred[i]->type == JB2_SYMBOL_DICTIONARY) total += jb2Area<Jb2SymDictArea>(referred[i])->exportedCount;
    else if (referred[i]->type != JB2_TABLES) return VEK_REPORT_TEXT(state, kName, kBadData, "bad referenced segment type");
  }
  if (total > 0x7FFFFFFF) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  // At least one slot is requested, so having no symbols is not mistaken for a failed allocation.
  auto* array = static_cast<VekImage**>(vekMalloc(state, sizeof(VekImage*) * size_t(total ? total : 1)));
  if (!array) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  int32_t n = 0;
  for (int32_t i = 0; i < referredCount; ++i) {
    if (referred[i]->type != JB2_SYMBOL_DICTIONARY) continue;
    const Jb2SymDictArea* dict = jb2Area<Jb2SymDictArea>(referred[i]);
    for (int32_t k = 0; k < dict->exportedCount; ++k) array[n++] = dict->exported[k];
  }
  *symbols = array;
  *count = n;
  return VEK_OK;
}

namespace {

// The symbol-ID coder of a text region (T.88 7.4.3.1.7): IAID, or code lengths coded with run codes.
int DecodeIDHuffTable(Jb2File* file, Jb2BitFile* bits, MqDecoder* mq, bool huffman, VekImage** symbols,
                      int32_t count, SymCoder** out) {
  static const char* const kName = "decodeIDHuffTable";
  VekState* state = file->state;
  void* const* values = reinterpret_cast<void* const*>(symbols);
  // With MQ coding the stream holds no table for the IDs, so the decoder is ready at once.
  if (!huffman) {
    int code = symDecoderArith(values, count, mq, state, out);
    return code ? VEK_REPORT(state, kName, code) : VEK_OK;
  }
  // The code lengths of the symbol IDs are themselves Huffman coded, with 35 run codes whose own
  // lengths come first as 4 bits each.
  Jb2HuffLine lines[35];
  void* lineValues[35];
  for (int i = 0; i < 35; ++i) {
    uint32_t length = 0;
    if (int code = jbfReadBits(bits, 4, &length)) return VEK_REPORT(state, kName, code);
    lines[i] = Jb2HuffLine{0, i, uint8_t(length), 0};
    // A decoded code yields the address of its line, and subtracting the start of the array gives
    // back the run code's number.
    lineValues[i] = &lines[i];
  }
  Jb2HuffTable table{};
  table.lines = lines;
  table.lineCount = 35;
  int code = jhtSetCodes(&table, state);
  if (code) return VEK_REPORT_TEXT(state, kName, code, "bad RUNCODE Huffman table");
  if ((code = jhtCompile(&table, lineValues, state))) return VEK_REPORT(state, kName, code);
  auto* lengths = static_cast<int32_t*>(vekCalloc(state, size_t(count ? count : 1), sizeof(int32_t)));
  if (!lengths) {
    jhtFreeLookup(&table, state);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  // Starts at 0, so a repeat code at the very beginning repeats length 0.
  int32_t previous = 0;
  for (int32_t i = 0; i < count && !code;) {
    void* found = nullptr;
    if ((code = jhtReadCode(&table, bits, state, &found))) break;
    if (!found) {
      code = VEK_REPORT_TEXT(state, kName, kBadData, "bad runcode");
      break;
    }
    const int32_t run = int32_t(static_cast<Jb2HuffLine*>(found) - lines);
    int32_t repeat = 1, length = 0;
    uint32_t extra = 0;
    // Run codes 0 to 31 are a code length for one symbol.
    if (run < 32) {
      length = previous = run;
    } else if (run == 32) {
      // Code 32 repeats the previous length 3 to 6 times; extra bits of value 2 mean 5 times.
      code = jbfReadBits(bits, 2, &extra);
      repeat = 3 + int32_t(extra);
      length = previous;
    } else {
      // Code 33 stands for 3 to 10 zero lengths and code 34 for 11 to 138. A repeat code that
      // follows one of them repeats 0.
      code = jbfReadBits(bits, run == 33 ? 3 : 7, &extra);
      repeat = (run == 33 ? 3 : 11) + int32_t(extra);
      previous = 0;
    }
    if (code) break;
    // Checked before the lengths are stored, so a run cannot write past the array: with 10
    // symbols, a run of 3 starting at index 8 is refused.
    if (int64_t(i) + repeat > count) {
      code = VEK_REPORT_TEXT(state, kName, kBadData, "too many runcodes");
      break;
    }
    for (int32_t k = 0; k < repeat; ++k) lengths[i++] = length;
  }
  jhtFreeLookup(&table, state);
  if (!code) code = symDecoderHuffman(values, count, bits, lengths, state, out);
  vekFree(state, lengths);
  // What follows the ID table starts on a byte boundary.
  if (!code) code = jbfAlign(bits);
  return code ? VEK_REPORT(state, kName, code) : VEK_OK;
}

const Jb2HuffTable* Standard(int n) { return jhtStandardTable(n); }

}  // namespace

// Early returns are fine up to the symbol list, as nothing is owned until then. After it, errors
// are carried in code so that the cleanup at the end always runs.
int jb2DecodeSymReg(Jb2File* file, Jb2DataSource* source, Jb2Segment* segment, Jb2Segment** referred) {
  static const char* const kName = "jb2DecodeSymReg";
  VekState* state = file->state;
  int code = jb2DecodeRegSegment(file, source, &segment->region);
  if (code) return VEK_REPORT(state, kName, code);
  const Jb2RegionInfo& info = segment->region;
  // Must come before the sides are cast to int32_t for the bitmap.
  if (!jb2SidesFit(info.width, info.height)) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  uint8_t b0 = 0, b1 = 0;
  if (dsGetc(source, &b0) || dsGetc(source, &b1)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
  const uint16_t flags = uint16_t(b0 << 8 | b1);
  Jb2InstanceCoding c{};
  c.huffman = flags & 1;
  c.refine = (flags >> 1) & 1;
  c.logStrips = (flags >> 2) & 3;
  c.refCorner = (flags >> 4) & 3;
  c.transposed = (flags >> 6) & 1;
  c.combinationOperator = (flags >> 7) & 3;
  const uint8_t defaultPixel = (flags >> 9) & 1;
  c.dsOffset = (flags >> 10) & 0x1F;
  // The field is a signed 5-bit number: 31 becomes -1 and 16 becomes -16.
  if (c.dsOffset > 15) c.dsOffset -= 32;
  c.refParams.templateId = (flags >> 15) & 1;
  // Turns off the plain-number IDs, so the IDs go through c.symbols.
  c.rawIdBits = -1;
  c.source = source;
  // One counter for all refinements of the region, so the allowance past the end of the data is
  // not renewed with each instance.
  int64_t decisionsPastEnd = 0;
  c.decisionsPastEnd = &decisionsPastEnd;

  // Huffman tables: standard choices, then the user tables in order.
  const Jb2HuffTable* tables[8] = {};
  if (c.huffman) {
    if (dsGetc(source, &b0) || dsGetc(source, &b1)) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    const uint16_t h = uint16_t(b0 << 8 | b1);
    const int choice[8] = {h & 3, (h >> 2) & 3, (h >> 4) & 3, (h >> 6) & 3, (h >> 8) & 3, (h >> 10) & 3, (h >> 12) & 3,
                           (h >> 14) & 1};
    // Indexed by field and then by choice. A 0 marks a choice without a table, reported with the
    // text in kBad; fields without such a choice have no text there.
    static const int kStandard[8][3] = {{6, 7, 0}, {8, 9, 10}, {11, 12, 13}, {14, 15, 0},
                                        {14, 15, 0}, {14, 15, 0}, {14, 15, 0}, {1, 0, 0}};
    static const char* const kBad[8] = {"bad SBHUFFFS table choice", nullptr, nullptr,
                                        "bad SBHUFFRDW table choice", "bad SBHUFFRDH table choice",
                                        "bad SBHUFFRDX table choice", "bad SBHUFFRDY table choice", nullptr};
    int32_t userCount = 0;
    for (int i = 0; i < 8; ++i) {
      // The last field has a single bit, so 1 already means a user table; in the other fields it
      // is 3.
      const bool user = i == 7 ? choice[i] == 1 : choice[i] == 3;
      if (user) {
        ++userCount;
      } else {
        int n = kStandard[i][choice[i]];
        if (!n) return VEK_REPORT_TEXT(state, kName, kBadData, kBad[i]);
        tables[i] = Standard(n);
      }
    }
    Jb2HuffTable* user[8] = {};
    if (userCount &&
        findUserTables(user, userCount, referred, segment->referredCount, state))
      return VEK_REPORT_TEXT(state, kName, VEK_ERR_PARAM, "wrong number of Huffman table segments referenced");
    // User tables fill the open fields in order: if fields 0 and 4 ask for one, they get user[0]
    // and user[1].
    for (int i = 0, next = 0; i < 8; ++i)
      if (!tables[i]) tables[i] = user[next++];
    // Field 1 codes the distances within a strip and must be able to signal its end with OOB. In
    // the other fields an OOB would have no meaning.
    for (int i = 0; i < 8; ++i)
      if ((tables[i]->oob_valid != 0) != (i == 1))
        return VEK_REPORT_TEXT(state, kName, kBadData, "wrong OOB capabilities");
  }
  int32_t headerBytes = 0;
  if (c.refine && (code = jb2DecodeRABParams(file, source, &c.refParams, &headerBytes)))
    return VEK_REPORT(state, kName, code);
  uint32_t instances = 0;
  {
    uint8_t n[4];
    int32_t got = 0;
    if (dsRead(source, 4, n, &got) || got != 4) return VEK_REPORT(state, kName, VEK_ERR_BAD_LENGTH);
    instances = jb2GetBE32(n);
  }
  VekImage** symbols = nullptr;
  int32_t symbolCount = 0;
  if ((code = jb2CollectSymbols(file, referred, segment->referredCount, &symbols, &symbolCount)))
    return VEK_REPORT(state, kName, code);

  VekImage* region = nullptr;
  uint8_t* contexts = nullptr;  // IAx sets, then the refinement contexts
  Jb2BitFile* bits = nullptr;
  MqDecoder mq{};
  // The order matters: the index also picks the Huffman table and the set of 512 contexts. The
  // last two, it and ri, are read as plain bits in Huffman mode and need no decoder there.
  DiDecoder** decoders[10] = {&c.fs, &c.ds, &c.dt, &c.rdw, &c.rdh, &c.rdx, &c.rdy, &c.rsize, &c.it, &c.ri};
  code = VekImage_new(state, VEK_IMAGE_PACKED, int32_t(info.width), int32_t(info.height), &region);
  if (!code && defaultPixel) VekBlat_setAllBits(region);
  if (!code) {
    contexts = static_cast<uint8_t*>(vekCalloc(state, 10 * 512 + 8192, 1));
    if (!contexts) code = VEK_ERR_NOMEM;
    else c.refContexts = contexts + 10 * 512;
  }
  if (!code) {
    if (c.huffman) {
      code = jbfOpenFromDataSource(source, &bits);
      c.bits = bits;
    } else {
      dsStartMQDecoder(source, &mq);
      c.mq = &mq;
    }
  }
  // Comes before the instance data is touched, because in Huffman mode the ID code lengths are the
  // first thing in the bit stream.
  if (!code) code = DecodeIDHuffTable(file, bits, &mq, c.huffman, symbols, symbolCount, &c.symbols);
  for (int i = 0; i < 10 && !code; ++i) {
    if (c.huffman && i >= 8) break;
    // Without refinement entries 3 to 7 and 9 stay null; entry 8 gives the offset within a strip
    // and is still needed.
    if (!c.refine && i >= 3 && i != 8) continue;
    code = diNewDecoderEither(c.huffman, c.huffman ? const_cast<Jb2HuffTable*>(tables[i]) : nullptr, bits, &mq,
                              contexts + 512 * i, state, decoders[i]);
  }
  if (!code) code = jb2DecodeInstances(file, &c, instances, region);
  // The decoders are released before the bit reader and the symbol array they were built on.
  if (c.symbols) symDecoderFree(c.symbols);
  for (DiDecoder** d : decoders)
    if (*d) diFreeDecoder(*d);
  if (bits) jbfCloseFromDataSource(bits);
  // The data length is known: the position after the arithmetic data is not needed.
  vekFree(state, contexts);
  vekFree(state, symbols);
  // A region that failed partway is discarded, and the segment's bitmap fields are set only on
  // success.
  if (code) {
    VekImage_free(region);
    return VEK_REPORT(state, kName, code);
  }
  segment->regionBitmap = region;
  segment->regionBitmapPresent = 1;
  return VEK_OK;
}

// The bitmap is already complete after decoding, so rendering just confirms that it is there.
int jb2RenderSymReg(Jb2File* file, Jb2Segment* segment) {
  if (!segment->regionBitmapPresent) return VEK_REPORT(file->state, "jb2RenderSymReg", VEK_ERR_NULL_POINTER);
  return VEK_OK;
}

int jb2RenderSymRegIntoPage(Jb2File* file, Jb2Segment* segment, VekImage* page) {
  int code = jb2RenderSymReg(file, segment);
  if (code) return VEK_REPORT(file->state, "jb2RenderSymRegIntoPage", code);
  // The region info read from the header goes along with the bitmap to combine it into the page.
  return jb2CombineIntoPage(file, segment->regionBitmap, &segment->region, page, "jb2RenderSymRegIntoPage");
}
