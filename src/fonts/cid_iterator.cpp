/*
 * Cuts a string into character codes and turns each into a CID. Each Next call asks CodeLength how
 * many bytes the code takes, joins them big-endian and looks the value up in the CMap. The
 * position only moves forward, and lastCode keeps the raw code.
 */
#include "fonts/cid_iterator.h"

#include <algorithm>

#include "engine/api_log.h"
#include "engine/process_state.h"
#include "fonts/codemap.h"
#include "fonts/font_bytes.h"

namespace {
constexpr uint32_t kTraceFontLoading = 0x80;
}

// The shortest length at which a range holds all the leading bytes; else grow while the best
// partial match allows a longer code.
int CIDITER::CodeLength() const {
  int n = cmap_->minCodeLength;
  int bound = cmap_->maxCodeLength;
  int best = 0;
  if (n >= bound) return std::max(n, 1);
  for (;;) {
    for (int r = 0; r < cmap_->rangeCount; ++r) {
      const CODESPACERANGE& range = cmap_->ranges[r];
      int matched = 0;
      while (matched < n && matched < 4) {
        const int at = position_ + matched;
        const uint8_t byte = at < length_ ? bytes_[at] : 0;
        if (byte < range.low[matched] || byte > range.high[matched]) break;
        ++matched;
      }
      if (matched == range.byteCount) return n;
      // With <00>..<80> and <8140>..<9FFC>, byte 85 matches only the second range's first byte, so
      // bound becomes 2, n grows to 2, and a following 40 completes the match.
      if (matched > best) {
        best = matched;
        bound = range.byteCount;
      } else if (matched == best) {
        bound = std::min(bound, static_cast<int>(range.byteCount));
      }
    }
    if (bound > n && n < 4) {
      ++n;
      continue;
    }
    return std::max(n, 1);
  }
}

int CIDITER::Next(int* out) {
  if (position_ >= length_) return 0;
  if (!cmap_) {
    lastCode = bytes_[position_++];
    *out = lastCode;
    return 1;
  }
  const int n = std::min(CodeLength(), 4);
  uint32_t code = 0;
  for (int i = 0; i < n; ++i) {
    code = code << 8 | (position_ < length_ ? bytes_[position_] : 0);
    if (position_ < length_) ++position_;
  }
  lastCode = static_cast<int>(code);
  if (cmap_->usedCodes) SetKeyBit(*cmap_->usedCodes, static_cast<int>(code & 0xFFFF));
  // An identity CMap has no table storage: the code itself is the CID.
  if (!cmap_->codeMap.storage.ptr) {
    *out = lastCode;
    return 1;
  }
  *out = cmap_->codeMap.Get(lastCode);
  if (modeword & kTraceFontLoading) LogPrintf("CID: %04X => %04X\n", lastCode, *out);
  return 1;
}
