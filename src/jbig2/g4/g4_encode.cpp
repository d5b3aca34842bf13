#include <cstdio>
#include <cstring>
#include <utility>

#include "err/vek_state.h"
#include "g4/g4.h"
#include "g4/g4_codes.h"

namespace {

constexpr int kInvalidData = 107;
constexpr int kRowOverflow = 10001;

struct TransitionList {
  uint32_t count;
  uint32_t capacity;
  uint32_t* positions;
};

struct G4Encoder {
  uint32_t allocatedWidth;
  uint32_t width;
  uint32_t* words;      // coded words of the current row
  uint32_t byteCount;   // bytes in `words`, always whole words
  uint32_t capacity;    // room of `words` in bytes
  uint32_t pendingBits;
  uint32_t accumulator;  // filled from the most significant end
  TransitionList* reference;
  TransitionList* current;
  void* parameter;
  VekState* state;
};

const char* const kFile = __FILE__;

void EncodeDestroy(G4Encoder** slot) {
  G4Encoder* encoder = *slot;
  if (!encoder) return;
  VekState* state = encoder->state;
  for (TransitionList* list : {encoder->reference, encoder->current}) {
    if (list) vekFree(state, list->positions);
    vekFree(state, list);
  }
  vekFree(state, encoder->words);
  vekFree(state, encoder);
  *slot = nullptr;
}

int EncodeCreate(G4Encoder** out, VekState* state, void* parameter) {
  *out = nullptr;
  auto* encoder = static_cast<G4Encoder*>(vekCalloc(state, 1, sizeof(G4Encoder)));
  if (!encoder) return vekReport(state, kFile, "EncodeCreate", __LINE__, VEK_ERR_NOMEM);
  encoder->state = state;
  encoder->parameter = parameter;
  encoder->reference = static_cast<TransitionList*>(vekCalloc(state, 1, sizeof(TransitionList)));
  encoder->current = static_cast<TransitionList*>(vekCalloc(state, 1, sizeof(TransitionList)));
  if (!encoder->reference || !encoder->current) {
    EncodeDestroy(&encoder);
    return vekReport(state, kFile, "EncodeCreate", __LINE__, VEK_ERR_NOMEM);
  }
  *out = encoder;
  return 0;
}

int EncodeInit(G4Encoder* encoder, uint32_t width) {
  VekState* state = encoder->state;
  if (width > encoder->allocatedWidth) {
    for (TransitionList* list : {encoder->reference, encoder->current}) {
      vekFree(state, list->positions);
      list->positions = static_cast<uint32_t*>(vekMalloc(state, (size_t(width) + 4) * sizeof(uint32_t)));
      list->capacity = list->positions ? width + 4 : 0;
    }
    vekFree(state, encoder->words);
    // Whole words, at least width + 10 bytes: a row never needs more than 6 bits per pixel.
    size_t bytes = (size_t(width) + 10 + 3) & ~size_t(3);
    encoder->words = static_cast<uint32_t*>(vekMalloc(state, bytes));
    if (!encoder->reference->positions || !encoder->current->positions || !encoder->words) {
      encoder->allocatedWidth = 0;
      return vekReport(state, kFile, "EncodeInit", __LINE__, VEK_ERR_NOMEM);
    }
    encoder->capacity = static_cast<uint32_t>(bytes);
    encoder->allocatedWidth = width;
  }
  encoder->width = width;
  for (TransitionList* list : {encoder->reference, encoder->current}) {
    list->positions[0] = width;
    list->positions[1] = width;
    list->count = 0;
  }
  encoder->byteCount = 0;
  encoder->pendingBits = 0;
  encoder->accumulator = 0;
  return 0;
}

// The row's colour changes from white at 0, then the width three times.
int LineToTrans(G4Encoder* encoder, const uint32_t* row) {
  std::swap(encoder->reference, encoder->current);
  TransitionList* list = encoder->current;
  const uint32_t width = encoder->width;
  uint32_t* positions = list->positions;
  uint32_t count = 0;
  uint32_t fill = 0;  // all bits of the current colour
  const uint32_t fullWords = width / 32;
  const uint32_t tailBits = width % 32;
  for (uint32_t w = 0; w <= fullWords; ++w) {
    uint32_t bits = (w == fullWords) ? tailBits : 32;
    if (bits == 0) break;
    uint32_t word = row[w];
    uint32_t mask = bits == 32 ? ~0u : ~(~0u >> bits);
    uint32_t changes = (word ^ fill) & mask;
    while (changes) {
      uint32_t offset = static_cast<uint32_t>(__builtin_clz(changes));
      if (count + 3 >= list->capacity) return vekReport(encoder->state, kFile, "LineToTrans", __LINE__, kInvalidData, "invalid data");
      positions[count++] = w * 32 + offset;
      fill = ~fill;
      // Bits from the change on now compare against the other colour.
      changes = (word ^ fill) & mask & (offset == 31 ? 0u : (~0u >> (offset + 1)));
    }
  }
  positions[count] = positions[count + 1] = positions[count + 2] = width;
  list->count = count;
  return 0;
}

int PutBits(G4Encoder* encoder, uint32_t value, uint32_t n) {
  if (n == 0) return 0;
  value &= n == 32 ? ~0u : ((1u << n) - 1);
  uint32_t room = 32 - encoder->pendingBits;
  if (n < room) {
    encoder->accumulator |= value << (room - n);
    encoder->pendingBits += n;
    return 0;
  }
  uint32_t rest = n - room;
  uint32_t word = encoder->accumulator | (value >> rest);
  if (encoder->byteCount + 4 > encoder->capacity)
    return vekReport(encoder->state, kFile, "PutBits", __LINE__, kRowOverflow);
  encoder->words[encoder->byteCount / 4] = word;
  encoder->byteCount += 4;
  encoder->accumulator = rest == 0 ? 0 : value << (32 - rest);
  encoder->pendingBits = rest;
  return 0;
}

int PutCode(G4Encoder* encoder, G4Code code) { return PutBits(encoder, code.code, code.length); }

int PutRun(G4Encoder* encoder, uint32_t run, int colour) {
  int code;
  while (run >= 2560) {
    if ((code = PutCode(encoder, kG4CommonMakeUp[12]))) return code;
    run -= 2560;
  }
  if (run >= 64) {
    uint32_t makeUp = run / 64;
    G4Code c = makeUp <= 27 ? kG4MakeUp[colour][makeUp - 1] : kG4CommonMakeUp[makeUp - 28];
    if ((code = PutCode(encoder, c))) return code;
  }
  return PutCode(encoder, kG4Terminating[colour][run % 64]);
}

int TransToG4Code(G4Encoder* encoder) {
  static const G4Code kVertical[7] = {{0x2, 7}, {0x2, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x3, 6}, {0x3, 7}};
  const uint32_t width = encoder->width;
  const uint32_t* cur = encoder->current->positions;
  const uint32_t* ref = encoder->reference->positions;
  int64_t a0 = -1;  // before the first pixel
  int colour = 0;
  uint32_t ai = 0;  // index of a1 in the current list
  uint32_t bi = 0;
  int code;
  while (a0 < int64_t(width)) {
    // b1: first reference change right of a0 whose new colour is opposite to a0's colour.
    if (bi > 0) --bi;
    while (int64_t(ref[bi]) <= a0 && ref[bi] < width) ++bi;
    if ((bi & 1) != uint32_t(colour) && ref[bi] < width) ++bi;
    while (int64_t(ref[bi]) <= a0 && ref[bi] < width) bi += 2;
    const uint32_t b1 = ref[bi];
    const uint32_t b2 = b1 >= width ? width : ref[bi + 1];
    const uint32_t a1 = cur[ai];
    if (b2 < a1) {
      if ((code = PutBits(encoder, 0x1, 4))) return code;
      a0 = b2;
      continue;
    }
    int64_t delta = int64_t(a1) - int64_t(b1);
    if (delta >= -3 && delta <= 3) {
      if ((code = PutCode(encoder, kVertical[delta + 3]))) return code;
      a0 = a1;
      colour ^= 1;
      ++ai;
      continue;
    }
    const uint32_t a2 = cur[ai + 1];
    const uint32_t start = a0 < 0 ? 0 : uint32_t(a0);
    if ((code = PutBits(encoder, 0x1, 3))) return code;
    if ((code = PutRun(encoder, a1 - start, colour))) return code;
    if ((code = PutRun(encoder, a2 - a1, colour ^ 1))) return code;
    a0 = a2;
    ai += 2;
  }
  if (a0 != int64_t(width)) return vekReport(encoder->state, kFile, "TransToG4Code", __LINE__, -1, "a0 not equal to bpl");
  return 0;
}

int Terminate(G4Encoder* encoder, int k) {
  int eolCount = k < 0 ? 2 : 6;
  for (int i = 0; i < eolCount; ++i) {
    int code = k > 0 ? PutBits(encoder, 0x3, 13) : PutBits(encoder, 0x1, 12);
    if (code) return vekReport(encoder->state, kFile, "Terminate", __LINE__, code, "failed writing bits to output buffer");
  }
  return 0;
}

// Appends the row's whole words to the caller's bytes, most significant byte first.
bool AppendWords(G4Encoder* encoder, uint8_t* out, uint32_t room, uint32_t* written) {
  if (encoder->byteCount > room - *written) return false;
  for (uint32_t i = 0; i < encoder->byteCount / 4; ++i) {
    uint32_t word = encoder->words[i];
    uint8_t* p = out + *written + i * 4;
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
  }
  *written += encoder->byteCount;
  encoder->byteCount = 0;
  return true;
}

}  // namespace

int g4Encode(const uint32_t* rows, uint32_t width, uint32_t height, uint32_t wordsPerRow, uint8_t* out,
             uint32_t* byteCount, int endOfBlock, VekState* state) {
  static const char* const kName = "g4Encode";
  if (!byteCount) return vekReport(state, kFile, kName, __LINE__, VEK_ERR_NULL_POINTER);
  const uint32_t room = *byteCount;
  *byteCount = 0;
  if ((!rows && height > 0) || !out || width == 0 || wordsPerRow < (width + 31) / 32)
    return vekReport(state, kFile, kName, __LINE__, VEK_ERR_PARAM);
  G4Encoder* encoder = nullptr;
  int code = EncodeCreate(&encoder, state, nullptr);
  if (code) return vekReport(state, kFile, kName, __LINE__, code, "failed creating compress data struct");
  if ((code = EncodeInit(encoder, width))) {
    EncodeDestroy(&encoder);
    return vekReport(state, kFile, kName, __LINE__, code, "failed initializing compress data struct");
  }
  uint32_t written = 0;
  char message[64];
  for (uint32_t i = 0; i < height && code == 0; ++i, rows += wordsPerRow) {
    if ((code = LineToTrans(encoder, rows))) {
      snprintf(message, sizeof message, "could not compress line %lu", static_cast<unsigned long>(i));
      vekReport(state, kFile, kName, __LINE__, code, message);
    } else if ((code = TransToG4Code(encoder))) {
      vekReport(state, kFile, kName, __LINE__, code, "g4 encoding failed");
    } else if (!AppendWords(encoder, out, room, &written)) {
      code = VEK_ERR_BUFFER_OVERFLOW;
    }
  }
  if (code == 0 && endOfBlock) {
    if ((code = Terminate(encoder, -1)))
      vekReport(state, kFile, kName, __LINE__, code, "failed writing terminate code");
    else if (!AppendWords(encoder, out, room, &written))
      code = VEK_ERR_BUFFER_OVERFLOW;
  }
  if (code == 0) {
    uint32_t tail = (encoder->pendingBits + 7) / 8;
    if (tail > room - written) {
      code = VEK_ERR_BUFFER_OVERFLOW;
    } else {
      for (uint32_t i = 0; i < tail; ++i) out[written++] = uint8_t(encoder->accumulator >> (24 - 8 * i));
      encoder->accumulator = 0;
      encoder->pendingBits = 0;
      *byteCount = written;
    }
  }
  EncodeDestroy(&encoder);
  return code;
}
