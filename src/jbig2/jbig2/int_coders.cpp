#include "jbig2/int_coders.h"

#include <cstring>

#include "err/vek_state.h"
#include "jbig2/bit_file.h"
#include "jbig2/mq_coder.h"

namespace {

constexpr int kBadValue = -2;
constexpr int kCorrupt = VEK_ERR_DECOMPRESSION;

// IAx context index update after one decision.
inline uint32_t NextPrev(uint32_t prev, int bit) {
  return prev < 256 ? (prev << 1) | uint32_t(bit) : ((((prev << 1) | uint32_t(bit)) & 511) | 256);
}

struct MagnitudeRange {
  uint32_t prefixBits, prefixLength, valueBits;
  int64_t offset;
};
const MagnitudeRange kRanges[6] = {{0x0, 1, 2, 0},    {0x2, 2, 4, 4},     {0x6, 3, 6, 20},
                                   {0xE, 4, 8, 84},   {0x1E, 5, 12, 340}, {0x1F, 5, 32, 4436}};

int32_t SpecialLines(const Jb2HuffTable& table) { return table.lower_valid + table.upper_valid + table.oob_valid; }

// The normal line holding the value, or -1.
int32_t FindLine(const Jb2HuffLine* lines, int32_t normalLines, int64_t value) {
  for (int32_t i = 0; i < normalLines; ++i) {
    int64_t low = lines[i].rangeLow;
    if (value >= low && value < low + (int64_t(1) << lines[i].rangeLength)) return i;
  }
  return -1;
}

}  // namespace

int eiNewEncoder(const Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, Jb2IntEncoder** out) {
  static const char* const kName = "eiNewEncoder";
  *out = nullptr;
  auto* encoder = static_cast<Jb2IntEncoder*>(vekCalloc(state, 1, sizeof(Jb2IntEncoder)));
  if (!encoder) return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  encoder->hufftable = *table;
  encoder->hufftable.lookup = nullptr;
  encoder->hufftable.compiled = 0;
  encoder->hufftable.lines =
      static_cast<Jb2HuffLine*>(vekMalloc(state, sizeof(Jb2HuffLine) * size_t(table->lineCount > 0 ? table->lineCount : 1)));
  if (!encoder->hufftable.lines) {
    vekFree(state, encoder);
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  std::memcpy(encoder->hufftable.lines, table->lines, sizeof(Jb2HuffLine) * size_t(table->lineCount));
  Jb2HuffLine* lines = encoder->hufftable.lines;
  int32_t normal = table->lineCount - SpecialLines(*table);
  int32_t index = normal;
  encoder->lowerIndex = encoder->upperIndex = encoder->oobIndex = -1;
  if (table->lower_valid) encoder->lowerLine = &lines[encoder->lowerIndex = index++];
  if (table->upper_valid) encoder->upperLine = &lines[encoder->upperIndex = index++];
  if (table->oob_valid) encoder->oobLine = &lines[encoder->oobIndex = index++];
  encoder->normalLines = normal;
  encoder->lowestValue = normal > 0 ? lines[0].rangeLow : 0;
  int64_t span = 0;
  for (int32_t i = 0; i < normal; ++i) span += int64_t(1) << lines[i].rangeLength;
  encoder->highestValue = int64_t(encoder->lowestValue) + span - 1;
  encoder->bits = bits;
  encoder->state = state;
  *out = encoder;
  return VEK_OK;
}

int eiNewEncoderMQ(MqEncoder* mqEncoder, uint8_t* contexts, VekState* state, Jb2IntEncoder** out) {
  *out = nullptr;
  auto* encoder = static_cast<Jb2IntEncoder*>(vekCalloc(state, 1, sizeof(Jb2IntEncoder)));
  if (!encoder) return VEK_REPORT(state, "eiNewEncoderMQ", VEK_ERR_NOMEM);
  encoder->mq = 1;
  encoder->mqEncoder = mqEncoder;
  encoder->contexts = contexts;
  encoder->state = state;
  *out = encoder;
  return VEK_OK;
}

int eiNewEncoderEither(int huffman, const Jb2HuffTable* table, Jb2BitFile* bits, MqEncoder* mqEncoder,
                       uint8_t* contexts, VekState* state, Jb2IntEncoder** out) {
  if (huffman) return eiNewEncoder(table, bits, state, out);
  std::memset(contexts, 0, 512);
  return eiNewEncoderMQ(mqEncoder, contexts, state, out);
}

namespace {

// The line a value codes with, or a failure code: -2 for a gap between normal lines, 10003 for a
// value the table cannot hold.
int SelectLine(Jb2IntEncoder* encoder, int32_t value, int oob, int32_t* line) {
  static const char* const kName = "eiEncode";
  VekState* state = encoder->state;
  if (oob) {
    if (!encoder->oobLine)
      return vekAssertFailed(state, __FILE__, kName, __LINE__, "enc->hufftable.oob_valid");
    *line = encoder->oobIndex;
  } else if (value < encoder->lowestValue) {
    if (!encoder->lowerLine)
      return vekAssertFailed(state, __FILE__, kName, __LINE__, "enc->hufftable.lower_valid");
    *line = encoder->lowerIndex;
  } else if (value > encoder->highestValue) {
    if (!encoder->upperLine)
      return vekAssertFailed(state, __FILE__, kName, __LINE__, "enc->hufftable.upper_valid");
    *line = encoder->upperIndex;
  } else {
    *line = FindLine(encoder->hufftable.lines, encoder->normalLines, value);
    if (*line < 0) return VEK_REPORT_TEXT(state, kName, kBadValue, "bad value to encode!");
  }
  return VEK_OK;
}

int EncodeArith(Jb2IntEncoder* encoder, int32_t value, int oob) {
  uint32_t prev = 1;
  bool ok = true;
  auto bit = [&](int b) {
    ok = ok && mqeEncode(encoder->mqEncoder, &encoder->contexts[prev], b);
    prev = NextPrev(prev, b);
  };
  int64_t magnitude = oob ? 0 : (value < 0 ? -int64_t(value) : int64_t(value));
  bit(oob || value < 0 ? 1 : 0);
  int r = 0;
  while (r < 5 && magnitude >= kRanges[r + 1].offset) ++r;
  const MagnitudeRange& range = kRanges[r];
  for (int i = int(range.prefixLength) - 1; i >= 0; --i) bit(int(range.prefixBits >> i) & 1);
  uint64_t rest = uint64_t(magnitude - range.offset);
  for (int i = int(range.valueBits) - 1; i >= 0; --i) bit(int(rest >> i) & 1);
  return ok ? VEK_OK : VEK_REPORT(encoder->state, "eiEncode", VEK_ERR_WRITE);
}

}  // namespace

int eiEncode(Jb2IntEncoder* encoder, int32_t value, int oob) {
  if (encoder->mq) return EncodeArith(encoder, value, oob);
  int32_t index = 0;
  int code = SelectLine(encoder, value, oob, &index);
  if (code) return code;
  const Jb2HuffLine& line = encoder->hufftable.lines[index];
  // A fitted table leaves unused lines without a code; writing nothing would corrupt the data.
  if (line.prefixLength == 0) return VEK_REPORT_TEXT(encoder->state, "eiEncode", kBadValue, "value has no code");
  if ((code = jbfWriteBits(encoder->bits, line.code, line.prefixLength)))
    return VEK_REPORT(encoder->state, "eiEncode", code);
  if (oob) return VEK_OK;
  uint32_t offset;
  int rangeBits = line.rangeLength;
  if (index == encoder->lowerIndex)
    offset = uint32_t(int64_t(line.rangeLow) - value);
  else
    offset = uint32_t(int64_t(value) - line.rangeLow);
  if (rangeBits && (code = jbfWriteBits(encoder->bits, offset, rangeBits)))
    return VEK_REPORT(encoder->state, "eiEncode", code);
  return VEK_OK;
}

int eiCount(Jb2IntEncoder* encoder, int32_t value, int oob, int32_t* counts) {
  int32_t index = 0;
  int code = SelectLine(encoder, value, oob, &index);
  if (code == kBadValue) return VEK_OK;  // reported; not counted
  if (code) return code;
  ++counts[index];
  return VEK_OK;
}

void eiFreeEncoder(Jb2IntEncoder* encoder) {
  if (!encoder) return;
  VekState* state = encoder->state;
  vekFree(state, encoder->hufftable.lines);
  vekFree(state, encoder);
}

int diNewDecoder(Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, DiDecoder** out) {
  *out = nullptr;
  auto* decoder = static_cast<DiDecoder*>(vekCalloc(state, 1, sizeof(DiDecoder)));
  if (!decoder) return VEK_REPORT(state, "diNewDecoder()", VEK_ERR_NOMEM);
  decoder->table = table;
  int32_t index = table->lineCount - SpecialLines(*table);
  decoder->normalLines = index;
  if (table->lower_valid) decoder->lowerLine = &table->lines[index++];
  if (table->upper_valid) decoder->upperLine = &table->lines[index++];
  if (table->oob_valid) decoder->oobLine = &table->lines[index++];
  decoder->bits = bits;
  decoder->state = state;
  *out = decoder;
  return VEK_OK;
}

int diNewDecoderMQ(MqDecoder* mqDecoder, uint8_t* contexts, VekState* state, DiDecoder** out) {
  *out = nullptr;
  auto* decoder = static_cast<DiDecoder*>(vekCalloc(state, 1, sizeof(DiDecoder)));
  if (!decoder) return VEK_REPORT(state, "diNewDecoderMQ()", VEK_ERR_NOMEM);
  decoder->mq = 1;
  decoder->mqDecoder = mqDecoder;
  decoder->contexts = contexts;
  decoder->state = state;
  *out = decoder;
  return VEK_OK;
}

int diNewDecoderEither(int huffman, Jb2HuffTable* table, Jb2BitFile* bits, MqDecoder* mqDecoder, uint8_t* contexts,
                       VekState* state, DiDecoder** out) {
  int code;
  if (huffman) {
    code = diNewDecoder(table, bits, state, out);
  } else {
    std::memset(contexts, 0, 512);
    code = diNewDecoderMQ(mqDecoder, contexts, state, out);
  }
  return code ? VEK_REPORT(state, "diNewDecoderEither()", code) : VEK_OK;
}

int diDecode(DiDecoder* decoder, uint8_t* oob, int32_t* value) {
  static const char* const kName = "diDecode()";
  *oob = 0;
  *value = 0;
  if (decoder->mq) {
    uint32_t prev = 1;
    auto bit = [&]() {
      int d = mqdDecode(decoder->mqDecoder, &decoder->contexts[prev]);
      prev = NextPrev(prev, d);
      return d;
    };
    int sign = bit();
    int r = 0;
    while (r < 5 && bit()) ++r;
    uint64_t bits = 0;
    for (uint32_t i = 0; i < kRanges[r].valueBits; ++i) bits = (bits << 1) | uint64_t(bit());
    int64_t v = int64_t(bits) + kRanges[r].offset;
    if (sign && v == 0) {
      *oob = 1;
    } else {
      int64_t signedValue = sign ? -v : v;
      // Values beyond 32 bits come only from damaged data; keep the low word like a 32-bit coder.
      *value = int32_t(uint32_t(uint64_t(signedValue)));
    }
    return VEK_OK;
  }
  void* found = nullptr;
  int code = jhtReadCode(decoder->table, decoder->bits, decoder->state, &found);
  if (code) return VEK_REPORT(decoder->state, kName, code);
  if (!found) return VEK_REPORT_TEXT(decoder->state, kName, kCorrupt, "bad Huffman code");
  auto* line = static_cast<const Jb2HuffLine*>(found);
  if (line == decoder->oobLine) {
    *oob = 1;
    return VEK_OK;
  }
  uint32_t offset = 0;
  int bits = (line == decoder->lowerLine || line == decoder->upperLine) ? 32 : line->rangeLength;
  if (bits && (code = jbfReadBits(decoder->bits, bits, &offset))) return VEK_REPORT(decoder->state, kName, code);
  int64_t v = line == decoder->lowerLine ? int64_t(line->rangeLow) - int64_t(offset) : int64_t(line->rangeLow) + int64_t(offset);
  *value = int32_t(uint32_t(uint64_t(v)));
  return VEK_OK;
}

void diFreeDecoder(DiDecoder* decoder) {
  if (decoder) vekFree(decoder->state, decoder);
}

int32_t ceillog2(int32_t n) {
  if (n < 0) {
    vekAssertFailed(nullptr, __FILE__, "ceillog2", __LINE__, "n > 0");
    return 0;
  }
  int32_t log = 0;
  while ((int64_t(1) << log) < n) ++log;
  return log;
}

namespace {

int NewSymCoder(int32_t count, VekState* state, const char* name, bool arith, SymCoder** out) {
  *out = nullptr;
  if (count < 0) return VEK_REPORT(state, name, VEK_ERR_PARAM);
  auto* coder = static_cast<SymCoder*>(vekCalloc(state, 1, sizeof(SymCoder)));
  if (!coder) return VEK_REPORT(state, name, VEK_ERR_NOMEM);
  coder->state = state;
  coder->count = count;
  coder->codeLength = ceillog2(count);
  coder->mq = arith ? 1 : 0;
  if (arith) {
    coder->contexts = static_cast<uint8_t*>(vekCalloc(state, size_t(1) << (coder->codeLength + 1), 1));
    if (!coder->contexts) {
      vekFree(state, coder);
      return VEK_REPORT(state, name, VEK_ERR_NOMEM);
    }
  }
  *out = coder;
  return VEK_OK;
}

// One line per symbol with its code length; range low holds the symbol index.
int BuildSymbolTable(SymCoder* coder, const int32_t* codeLengths, const char* name) {
  VekState* state = coder->state;
  Jb2HuffTable& table = coder->table;
  table.lineCount = coder->count;
  table.lines = static_cast<Jb2HuffLine*>(vekCalloc(state, size_t(coder->count > 0 ? coder->count : 1), sizeof(Jb2HuffLine)));
  if (!table.lines) return VEK_REPORT(state, name, VEK_ERR_NOMEM);
  for (int32_t i = 0; i < coder->count; ++i) {
    if (codeLengths[i] < 0 || codeLengths[i] > 31) return VEK_REPORT(state, name, VEK_ERR_PARAM);
    table.lines[i] = Jb2HuffLine{0, i, uint8_t(codeLengths[i]), 0};
  }
  int code = jhtSetCodes(&table, state);
  return code ? VEK_REPORT(state, name, code) : VEK_OK;
}

void FreeSymCoder(SymCoder* coder) {
  if (!coder) return;
  VekState* state = coder->state;
  jhtFreeLookup(&coder->table, state);
  vekFree(state, coder->table.lines);
  vekFree(state, coder->symbols);
  vekFree(state, coder->contexts);
  vekFree(state, coder);
}

}  // namespace

int symDecoderArith(void* const* symbols, int32_t count, MqDecoder* mqDecoder, VekState* state, SymCoder** out) {
  static const char* const kName = "symDecoderArith()";
  int code = NewSymCoder(count, state, kName, true, out);
  if (code) return code;
  SymCoder* coder = *out;
  coder->mqDecoder = mqDecoder;
  coder->symbols = static_cast<void**>(vekMalloc(state, sizeof(void*) * size_t(count > 0 ? count : 1)));
  if (!coder->symbols) {
    FreeSymCoder(coder);
    *out = nullptr;
    return VEK_REPORT(state, kName, VEK_ERR_NOMEM);
  }
  if (count) std::memcpy(coder->symbols, symbols, sizeof(void*) * size_t(count));
  return VEK_OK;
}

int symDecoderHuffman(void* const* symbols, int32_t count, Jb2BitFile* bits, const int32_t* codeLengths,
                      VekState* state, SymCoder** out) {
  static const char* const kName = "symDecoderHuffman()";
  int code = NewSymCoder(count, state, kName, false, out);
  if (code) return code;
  SymCoder* coder = *out;
  coder->bits = bits;
  if ((code = BuildSymbolTable(coder, codeLengths, kName)) ||
      (code = jhtCompile(&coder->table, symbols, state))) {
    FreeSymCoder(coder);
    *out = nullptr;
    return code == VEK_ERR_NOMEM ? VEK_REPORT(state, kName, code) : code;
  }
  return VEK_OK;
}

int symDecode(SymCoder* decoder, void** symbol) {
  *symbol = nullptr;
  if (!decoder->mq) {
    int code = jhtReadCode(&decoder->table, decoder->bits, decoder->state, symbol);
    return code ? VEK_REPORT(decoder->state, "symDecode()", code) : VEK_OK;
  }
  uint32_t prev = 1;
  for (int32_t i = 0; i < decoder->codeLength; ++i)
    prev = (prev << 1) | uint32_t(mqdDecode(decoder->mqDecoder, &decoder->contexts[prev]));
  uint32_t id = prev - (uint32_t(1) << decoder->codeLength);
  if (id < uint32_t(decoder->count)) *symbol = decoder->symbols[id];
  return VEK_OK;
}

void symDecoderFree(SymCoder* decoder) { FreeSymCoder(decoder); }

int symEncoderArith(int32_t count, MqEncoder* mqEncoder, VekState* state, SymCoder** out) {
  int code = NewSymCoder(count, state, "symEncoderArith()", true, out);
  if (code == 0) (*out)->mqEncoder = mqEncoder;
  return code;
}

int symEncoderHuffman(int32_t count, Jb2BitFile* bits, const int32_t* codeLengths, VekState* state, SymCoder** out) {
  static const char* const kName = "symEncoderHuffman()";
  int code = NewSymCoder(count, state, kName, false, out);
  if (code) return code;
  (*out)->bits = bits;
  if ((code = BuildSymbolTable(*out, codeLengths, kName))) {
    FreeSymCoder(*out);
    *out = nullptr;
  }
  return code;
}

int symEncode(SymCoder* encoder, int32_t id) {
  static const char* const kName = "symEncode()";
  if (id < 0 || id >= encoder->count) return VEK_REPORT(encoder->state, kName, VEK_ERR_PARAM);
  if (!encoder->mq) {
    const Jb2HuffLine& line = encoder->table.lines[id];
    if (line.prefixLength == 0) return VEK_REPORT(encoder->state, kName, VEK_ERR_PARAM);
    int code = jbfWriteBits(encoder->bits, line.code, line.prefixLength);
    return code ? VEK_REPORT(encoder->state, kName, code) : VEK_OK;
  }
  uint32_t prev = 1;
  for (int32_t i = encoder->codeLength - 1; i >= 0; --i) {
    int bit = int(uint32_t(id) >> i) & 1;
    if (!mqeEncode(encoder->mqEncoder, &encoder->contexts[prev], bit))
      return VEK_REPORT(encoder->state, kName, VEK_ERR_WRITE);
    prev = (prev << 1) | uint32_t(bit);
  }
  return VEK_OK;
}

void symEncoderFree(SymCoder* encoder) { FreeSymCoder(encoder); }
