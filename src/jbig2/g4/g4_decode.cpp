#include <cstdio>
#include <algorithm>
#include <mutex>
#include <utility>

#include "err/vek_state.h"
#include "g4/g4.h"
#include "g4/g4_codes.h"

namespace {

constexpr int kLineTransitions = 107;
const char* const kFile = __FILE__;

struct RunEntry {
  uint16_t run;
  uint8_t length;  // 0: no code
};

// Per colour: table A for codes that do not begin with four 0 bits (indexed by the first 9 bits),
// table B for those that do (indexed by the 9 bits after the four 0 bits).
struct DecodeTables {
  RunEntry a[2][512];
  RunEntry b[2][512];
  uint8_t leadingZeros[256];
};

DecodeTables g_tables;
std::once_flag g_tablesBuilt;

void PlaceCode(int colour, G4Code code, uint16_t run) {
  uint32_t v = uint32_t(code.code) << (13 - code.length);
  uint32_t span = 1u << (13 - code.length);
  if (v >= 512) {
    for (uint32_t i = v / 16; i < (v + span) / 16; ++i) g_tables.a[colour][i] = {run, code.length};
  } else {
    for (uint32_t i = v; i < v + span; ++i) g_tables.b[colour][i] = {run, code.length};
  }
}

void BuildDecodeTables() {
  for (int colour = 0; colour < 2; ++colour) {
    for (uint16_t run = 0; run < 64; ++run) PlaceCode(colour, kG4Terminating[colour][run], run);
    for (uint16_t i = 0; i < 27; ++i) PlaceCode(colour, kG4MakeUp[colour][i], uint16_t((i + 1) * 64));
    for (uint16_t i = 0; i < 13; ++i) PlaceCode(colour, kG4CommonMakeUp[i], uint16_t((i + 28) * 64));
  }
  g_tables.leadingZeros[0] = 8;
  for (int i = 1; i < 256; ++i) g_tables.leadingZeros[i] = uint8_t(__builtin_clz(uint32_t(i)) - 24);
}

struct TransitionList {
  uint32_t count;
  uint32_t capacity;
  int64_t* positions;
};

// Most significant bit first; bits past the end of the data read as 0.
struct BitReader {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t position;  // next byte to load
  uint64_t window;    // next bit in bit 63
  uint32_t bits;      // valid bits in the window
  uint64_t consumedBits;

  void Refill() {
    while (bits <= 56) {
      uint64_t byte = position < length ? bytes[position] : 0;
      ++position;
      window |= byte << (56 - bits);
      bits += 8;
    }
  }
  uint32_t Peek(uint32_t n) {
    if (bits < n) Refill();
    return uint32_t(window >> (64 - n));
  }
  void Skip(uint32_t n) {
    if (bits < n) Refill();
    window <<= n;
    bits -= n;
    consumedBits += n;
  }
  uint32_t LeadingZeros(uint32_t limit) {
    uint32_t zeros = 0;
    while (zeros < limit) {
      uint32_t byte = Peek(8 + zeros) & 0xFF;  // byte starting `zeros` bits in
      uint32_t z = g_tables.leadingZeros[byte];
      zeros += z;
      if (z < 8) break;
    }
    return zeros < limit ? zeros : limit;
  }
};

struct G4Decoder {
  uint32_t width;
  BitReader in;
  TransitionList* current;
  TransitionList* reference;
  int k;
  bool endOfBlock;
  bool uncompressedPending;
  int colour;
  void* parameter;
  VekState* state;
};

void ResetList(TransitionList* list, uint32_t width) {
  list->positions[0] = -1;
  list->positions[1] = width;
  list->positions[2] = width;
  list->count = 3;
}

void DecodeDestroy(G4Decoder** slot) {
  G4Decoder* decoder = *slot;
  if (!decoder) return;
  VekState* state = decoder->state;
  for (TransitionList* list : {decoder->current, decoder->reference}) {
    if (list) vekFree(state, list->positions);
    vekFree(state, list);
  }
  vekFree(state, decoder);
  *slot = nullptr;
}

int DecodeCreate(G4Decoder** out, VekState* state, void* parameter) {
  std::call_once(g_tablesBuilt, BuildDecodeTables);
  *out = nullptr;
  auto* decoder = static_cast<G4Decoder*>(vekCalloc(state, 1, sizeof(G4Decoder)));
  if (!decoder) return vekReport(state, kFile, "DecodeCreate", __LINE__, VEK_ERR_NOMEM);
  decoder->state = state;
  decoder->parameter = parameter;
  decoder->k = -1;
  decoder->current = static_cast<TransitionList*>(vekCalloc(state, 1, sizeof(TransitionList)));
  decoder->reference = static_cast<TransitionList*>(vekCalloc(state, 1, sizeof(TransitionList)));
  if (!decoder->current || !decoder->reference) {
    DecodeDestroy(&decoder);
    return vekReport(state, kFile, "DecodeCreate", __LINE__, VEK_ERR_NOMEM);
  }
  *out = decoder;
  return 0;
}

int DecodeInit(G4Decoder* decoder, const uint8_t* bytes, uint32_t length, uint32_t width, int k) {
  for (TransitionList* list : {decoder->current, decoder->reference}) {
    if (list->capacity < width + 4) {
      vekFree(decoder->state, list->positions);
      list->positions = static_cast<int64_t*>(vekMalloc(decoder->state, (size_t(width) + 4) * sizeof(int64_t)));
      list->capacity = list->positions ? width + 4 : 0;
      if (!list->positions) return vekReport(decoder->state, kFile, "DecodeInit", __LINE__, VEK_ERR_NOMEM);
    }
    ResetList(list, width);
  }
  decoder->in = BitReader{bytes, length, 0, 0, 0, 0};
  decoder->width = width;
  decoder->k = k;
  decoder->endOfBlock = false;
  decoder->uncompressedPending = false;
  decoder->colour = 0;
  return 0;
}

// Stores a colour change unless it lies at or past the width or the list is full (room is kept
// for the two closing widths).
inline void AddTransition(G4Decoder* decoder, int64_t position) {
  TransitionList* list = decoder->current;
  if (position < int64_t(decoder->width) && list->count + 2 < list->capacity)
    list->positions[list->count++] = position;
}

// One run of the colour: make-up codes added up until a terminating code. False when the bits are
// no code of that colour.
bool ReadRun(BitReader& in, int colour, uint32_t width, uint32_t* run) {
  uint64_t total = 0;
  for (;;) {
    uint32_t bits13 = in.Peek(13);
    RunEntry entry = (bits13 >> 9) ? g_tables.a[colour][bits13 >> 4] : g_tables.b[colour][bits13 & 0x1FF];
    if (entry.length == 0) return false;
    in.Skip(entry.length);
    total += entry.run;
    if (total > width) total = width;  // clamp; later codes are still consumed
    if (entry.run < 64) break;
  }
  *run = uint32_t(total);
  return true;
}

// b1: first reference change right of a0 whose colour is opposite to the colour of a0's run.
inline uint32_t FindB1(const int64_t* ref, uint32_t index, int64_t a0, int colour) {
  if (index > 1) --index;
  while (ref[index] <= a0 || ((index & 1) == 0) != (colour == 1)) ++index;
  return index;
}

// Mode codes from a0 until the width, the end of a segment, or the uncompressed-mode extension.
int64_t Scan2D(G4Decoder* decoder, int64_t a0) {
  BitReader& in = decoder->in;
  const int64_t width = decoder->width;
  const int64_t* ref = decoder->reference->positions;
  uint32_t bi = 1;
  int& colour = decoder->colour;
  while (a0 < width) {
    bi = FindB1(ref, bi, a0, colour);
    const int64_t b1 = ref[bi];
    uint32_t bits = in.Peek(10);
    int delta;
    if (bits & 0x200) {
      delta = 0;
      in.Skip(1);
    } else if ((bits >> 7) == 0x3) {
      delta = 1;
      in.Skip(3);
    } else if ((bits >> 7) == 0x2) {
      delta = -1;
      in.Skip(3);
    } else if ((bits >> 7) == 0x1) {  // horizontal
      in.Skip(3);
      uint32_t run1, run2;
      if (!ReadRun(in, colour, uint32_t(width), &run1) || !ReadRun(in, colour ^ 1, uint32_t(width), &run2))
        return a0;
      int64_t start = a0 < 0 ? 0 : a0;
      int64_t a1 = start + run1 > width ? width : start + run1;
      int64_t a2 = a1 + run2 > width ? width : a1 + run2;
      AddTransition(decoder, a1);
      AddTransition(decoder, a2);
      a0 = a2;
      continue;
    } else if ((bits >> 6) == 0x1) {  // pass
      in.Skip(4);
      a0 = b1 >= width ? width : ref[bi + 1];
      continue;
    } else if ((bits >> 4) == 0x3) {
      delta = 2;
      in.Skip(6);
    } else if ((bits >> 4) == 0x2) {
      delta = -2;
      in.Skip(6);
    } else if ((bits >> 3) == 0x3) {
      delta = 3;
      in.Skip(7);
    } else if ((bits >> 3) == 0x2) {
      delta = -3;
      in.Skip(7);
    } else if (bits == 0xF) {  // extension 0000001111: uncompressed mode
      in.Skip(10);
      decoder->uncompressedPending = true;
      return a0;
    } else {
      return a0;  // EOL or no code
    }
    int64_t a1 = b1 + delta;
    if (a1 > width) a1 = width;
    if (a1 <= a0) return a0;
    AddTransition(decoder, a1);
    a0 = a1;
    colour ^= 1;
  }
  return a0;
}

// Uncompressed mode: image patterns and exit codes, counted with the leading-zero table.
int Uncompressed(G4Decoder* decoder, int64_t a0, int64_t* out) {
  BitReader& in = decoder->in;
  const int64_t width = decoder->width;
  int64_t position = a0 < 0 ? 0 : a0;
  int& colour = decoder->colour;
  auto emit = [&](int pixelColour, int64_t count) -> bool {
    if (count <= 0) return true;
    if (pixelColour != colour) {
      TransitionList* list = decoder->current;
      if (position < width) {
        if (list->count + 2 >= list->capacity) return false;
        list->positions[list->count++] = position;
      }
      colour = pixelColour;
    }
    position = position + count > width ? width : position + count;
    return true;
  };
  for (;;) {
    uint32_t zeros = in.LeadingZeros(11);
    if (zeros >= 11) break;  // no code: leave uncompressed mode at the current position
    if (zeros <= 4) {
      in.Skip(zeros + 1);
      if (!emit(0, zeros) || !emit(1, 1)) return kLineTransitions;
    } else if (zeros == 5) {
      in.Skip(6);
      if (!emit(0, 5)) return kLineTransitions;
    } else {
      in.Skip(zeros + 1);
      int next = int(in.Peek(1));
      in.Skip(1);
      if (!emit(0, zeros - 6)) return kLineTransitions;
      decoder->uncompressedPending = false;
      if (next != colour) {
        if (position < width) {
          TransitionList* list = decoder->current;
          if (list->count + 2 >= list->capacity) return kLineTransitions;
          list->positions[list->count++] = position;
        }
        colour = next;
      }
      break;
    }
    if (position >= width) break;
  }
  *out = position;
  return 0;
}

int NextLine(G4Decoder* decoder) {
  BitReader& in = decoder->in;
  const int64_t width = decoder->width;
  TransitionList* list = decoder->current;
  list->positions[0] = -1;
  list->count = 1;
  decoder->colour = 0;
  int64_t a0 = -1;
  if (!decoder->endOfBlock) {
    bool fastWhite = !decoder->uncompressedPending && decoder->reference->positions[1] >= width && in.Peek(1) == 1;
    if (fastWhite) {
      in.Skip(1);
      a0 = width;
    } else {
      int eols = 0;
      while (!decoder->uncompressedPending && in.Peek(12) == 1) {
        in.Skip(12);
        if (++eols == 2) {
          decoder->endOfBlock = true;
          break;
        }
      }
    }
    while (!decoder->endOfBlock && a0 < width) {
      uint64_t before = in.consumedBits;
      if (decoder->uncompressedPending) {
        int code = Uncompressed(decoder, a0, &a0);
        if (code) return vekReport(decoder->state, kFile, "NextLine", __LINE__, code, "failed reading uncompressed line");
      } else {
        a0 = Scan2D(decoder, a0);
      }
      if (a0 >= width) break;
      // A segment ended early: go on only when bits were used and no EOL follows.
      if (in.consumedBits == before || (in.Peek(12) >> 1) == 0) break;
    }
  }
  if (list->count + 2 > list->capacity)
    return vekReport(decoder->state, kFile, "NextLine", __LINE__, kLineTransitions, "error in line transitions");
  list->positions[list->count++] = width;
  list->positions[list->count++] = width;
  std::swap(decoder->current, decoder->reference);
  return 0;
}

void SetBits(uint32_t* row, uint64_t from, uint64_t to) {
  while (from < to) {
    uint64_t word = from / 32;
    uint32_t offset = uint32_t(from % 32);
    uint64_t n = to - from < 32 - offset ? to - from : 32 - offset;
    uint32_t mask = n == 32 ? ~0u : (((1u << n) - 1) << (32 - offset - n));
    row[word] |= mask;
    from += n;
  }
}

// ORs the black runs of the last decoded row (now the reference list) into the caller's row.
void OrLineIntoRow(const G4Decoder* decoder, uint32_t* row, uint32_t firstColumn, int64_t from, int64_t to,
                   uint64_t rowBits) {
  const TransitionList* list = decoder->reference;
  const int64_t* t = list->positions;
  for (uint32_t j = 1; j + 1 < list->count; j += 2) {
    int64_t start = t[j] < from ? from : t[j];
    int64_t end = t[j + 1] > to ? to : t[j + 1];
    if (start >= end) continue;
    uint64_t bitFrom = firstColumn + uint64_t(start - from);
    uint64_t bitTo = firstColumn + uint64_t(end - from);
    if (bitTo > rowBits) bitTo = rowBits;
    if (bitFrom < bitTo) SetBits(row, bitFrom, bitTo);
  }
}

int DecodeTerminate(G4Decoder* decoder) {
  if (decoder->endOfBlock) return 0;
  int eols = 0;
  for (int i = 0; i < 2 && decoder->in.Peek(12) == 1; ++i, ++eols) decoder->in.Skip(12);
  return eols;
}

}  // namespace

int g4Decode(uint32_t* rows, uint32_t width, uint32_t height, uint32_t wordsPerRow, uint32_t firstColumn,
             uint32_t lastColumn, uint32_t lastRow, const uint8_t* bytes, uint32_t byteCount, int endOfBlock,
             uint32_t* consumed, VekState* state) {
  static const char* const kName = "g4Decode";
  if (consumed) *consumed = 0;
  if ((!rows && height > 0) || (!bytes && byteCount > 0) || width == 0 || width > 0x7FFFFFF0u)
    return vekReport(state, kFile, kName, __LINE__, VEK_ERR_PARAM);
  G4Decoder* decoder = nullptr;
  int code = DecodeCreate(&decoder, state, nullptr);
  if (code) return vekReport(state, kFile, kName, __LINE__, code, "failed creating expand data struct");
  if ((code = DecodeInit(decoder, bytes, byteCount, width, -1))) {
    DecodeDestroy(&decoder);
    return vekReport(state, kFile, kName, __LINE__, code, "failed intializing expand data struct");
  }
  const uint64_t rowCount = uint64_t(height) < uint64_t(lastRow) + 1 ? height : uint64_t(lastRow) + 1;
  const int64_t to = int64_t(std::min<uint64_t>(uint64_t(width) + firstColumn, uint64_t(lastColumn) + 1)) -
                     int64_t(firstColumn);
  const uint64_t rowBits = uint64_t(wordsPerRow) * 32;
  for (uint64_t i = 0; i < rowCount; ++i, rows += wordsPerRow) {
    if ((code = NextLine(decoder))) {
      char message[64];
      snprintf(message, sizeof message, "failed expanding line %d of image", int(i));
      vekReport(state, kFile, kName, __LINE__, code, message);
      break;
    }
    if (to > 0) OrLineIntoRow(decoder, rows, firstColumn, 0, to, rowBits);
  }
  if (code == 0 && endOfBlock) DecodeTerminate(decoder);
  if (consumed) {
    uint64_t used = (decoder->in.consumedBits + 7) / 8;
    *consumed = uint32_t(used < byteCount ? used : byteCount);
  }
  DecodeDestroy(&decoder);
  return code;
}
