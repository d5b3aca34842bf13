#include "tc/bit_utils.h"

#include <cstring>

static constexpr const char* kSourceName = "bit_utils.cpp";

namespace {

struct PopCountTable {
  uint8_t bits[256];
  constexpr PopCountTable() : bits() {
    for (int i = 0; i < 256; ++i) bits[i] = static_cast<uint8_t>((i & 1) + bits[i / 2]);
  }
};
constexpr PopCountTable kPopCount;

inline uint32_t LoadWord(const uint8_t* row, int64_t wordIndex) {
  uint32_t word;
  std::memcpy(&word, row + wordIndex * 4, 4);
  return word;
}

inline int64_t CountWord(uint32_t word) {
  return kPopCount.bits[word & 0xFF] + kPopCount.bits[(word >> 8) & 0xFF] +
         kPopCount.bits[(word >> 16) & 0xFF] + kPopCount.bits[word >> 24];
}

// Bits from position `first` (0 = most significant) to the end of the word.
inline uint32_t MaskFrom(int first) { return 0xFFFFFFFFu >> first; }
// Bits from the start of the word up to position `last` inclusive.
inline uint32_t MaskTo(int last) { return 0xFFFFFFFFu << (31 - last); }

}  // namespace

int iRowAlignment(IPWState* context, int32_t* alignment) {
  if (!alignment) return IPW_ERR_NULL_POINTER;
  *alignment = context && context->wideRows == 0 ? 4 : 8;
  return IPW_OK;
}

int iCountBits(IPWState* context, const uint8_t* rows, int32_t x, int32_t y, int32_t width,
               int32_t height, int32_t depth, int32_t bytesPerLine, int64_t* count) {
  if (!count) return IPW_ERR_NULL_POINTER;
  *count = 0;
  if (width == 0 || height == 0) return IPW_OK;
  if (!rows) return IPW_ERR_NULL_POINTER;
  if (width < 0 || height < 0 || x < 0 || y < 0 || depth <= 0) return IPW_ERR_PARAM;
  const int64_t firstBit = int64_t{x} * depth;
  const int64_t lastBit = firstBit + int64_t{width} * depth - 1;
  const int64_t firstWord = firstBit / 32;
  const int64_t lastWord = lastBit / 32;
  const uint32_t firstMask = MaskFrom(int(firstBit % 32));
  const uint32_t lastMask = MaskTo(int(lastBit % 32));
  int64_t total = 0;
  for (int64_t r = y; r < int64_t{y} + height; ++r) {
    const uint8_t* row = rows + r * bytesPerLine;
    if (firstWord == lastWord) {
      total += CountWord(LoadWord(row, firstWord) & firstMask & lastMask);
      continue;
    }
    total += CountWord(LoadWord(row, firstWord) & firstMask);
    for (int64_t w = firstWord + 1; w < lastWord; ++w) total += CountWord(LoadWord(row, w));
    total += CountWord(LoadWord(row, lastWord) & lastMask);
  }
  *count = total;
  return IPW_OK;
}

namespace {

// Writes runs into the list after `head`, reusing its nodes and taking new ones from the pool.
struct RunWriter {
  TcRun* tail;
  TcPool* pool;

  int Put(int32_t left, int32_t right) {
    TcRun* node = tail->next;
    if (!node) {
      int code = tcPoolTakeAs(pool, &node);
      if (code != IPW_OK) return code;
      node->next = nullptr;
      tail->next = node;
    }
    node->left = static_cast<int16_t>(left);
    node->right = static_cast<int16_t>(right);
    node->component = nullptr;
    tail = node;
    return IPW_OK;
  }

  // Ends the list with the end node and gives back any nodes beyond it.
  int Finish() {
    int code = Put(kTcRunEnd, kTcRunEnd);
    if (code != IPW_OK) return code;
    TcRun* extra = tail->next;
    tail->next = nullptr;
    while (extra) {
      TcRun* next = extra->next;
      tcPoolGive(pool, extra);
      extra = next;
    }
    return IPW_OK;
  }
};

}  // namespace

int iFindRuns(IPWState* context, const uint8_t* row, int32_t lastX, int32_t firstX, TcRun* runList,
              TcPool* nodePool) {
  if (!runList || !nodePool) return IPW_ERR_PARAM;
  // Positions live in 16-bit fields and kTcRunEnd marks the end of a row.
  if (lastX >= kTcRunEnd || firstX < 0) {
    ipwReportError(context, kSourceName, __LINE__, IPW_ERR_PARAM);
    return IPW_ERR_PARAM;
  }
  RunWriter writer{runList, nodePool};
  if (firstX > lastX || !row) return writer.Finish();
  const int32_t firstWord = firstX / 32;
  const int32_t lastWord = lastX / 32;
  bool inRun = false;
  int32_t runStart = 0;
  for (int32_t w = firstWord; w <= lastWord; ++w) {
    uint32_t word = LoadWord(row, w);
    if (w == firstWord) word &= MaskFrom(firstX % 32);
    if (w == lastWord) word &= MaskTo(lastX % 32);
    // Whole white words outside a run and whole black words inside one change nothing.
    if (word == (inRun ? 0xFFFFFFFFu : 0u)) continue;
    const int32_t base = w * 32;
    int position = 0;
    while (position < 32) {
      uint32_t pending = (inRun ? ~word : word) & MaskFrom(position);
      if (!pending) break;
      int change = __builtin_clz(pending);
      if (inRun) {
        int code = writer.Put(runStart, base + change - 1);
        if (code != IPW_OK) return code;
      } else {
        runStart = base + change;
      }
      inRun = !inRun;
      position = change;
    }
  }
  if (inRun) {
    int code = writer.Put(runStart, lastX);
    if (code != IPW_OK) return code;
  }
  return writer.Finish();
}
