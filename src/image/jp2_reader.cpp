// JP2 boxes; see jp2_reader.h. Positions are 64-bit.
#include "image/jp2_reader.h"

#include <algorithm>

#include "engine/filter.h"

namespace {

bool IsSuperbox(uint32_t type) { return type == kJp2Header || type == kJp2Resolution; }

}  // namespace

bool JP2READER::ReadBE(int n, uint64_t* value) {
  uint8_t bytes[8];
  // On failure neither value nor consumed changes.
  if (n < 1 || n > 8 || source->Read(bytes, n) != n) return false;
  consumed += n;
  uint64_t number = 0;
  for (int i = 0; i < n; ++i) number = number << 8 | bytes[i];
  *value = number;
  return true;
}

bool JP2READER::SkipTo(int64_t position) {
  uint8_t discard[4096];
  while (consumed < position) {
    const int64_t want = std::min<int64_t>(position - consumed, sizeof discard);
    const int64_t got = source->Read(discard, want);
    if (got <= 0) return false;
    consumed += got;
  }
  // False also for a position already passed, since the source is only read forwards.
  return consumed == position;
}

bool JP2READER::ReadContent(const JP2BOX& box, int64_t limit, std::vector<uint8_t>* out) {
  uint8_t chunk[16384];
  int64_t taken = 0;
  while (box.end == kJp2ToTheEnd || consumed < box.end) {
    int64_t want = box.end == kJp2ToTheEnd ? int64_t(sizeof chunk) : std::min<int64_t>(box.end - consumed, sizeof chunk);
    // Asks for one byte more than the limit allows, which is enough to detect an excess: with
    // limit 10 and 50 bytes left, 11 are read and the call fails without appending them. Exactly
    // 10 bytes succeed.
    if (taken + want > limit) want = limit - taken + 1;
    const int64_t got = source->Read(chunk, want);
    // Data that ends inside the box is no failure here: out is then shorter than the box says.
    if (got <= 0) break;
    consumed += got;
    taken += got;
    if (taken > limit) return false;
    out->insert(out->end(), chunk, chunk + got);
  }
  return true;
}

void WalkJp2Boxes(JP2READER& reader, const std::function<bool(const JP2BOX& box)>& visit) {
  // holders[d] is the end of the superbox at depth d, and entry 0 stands for the data itself.
  int64_t holders[kMaxJp2Nesting + 1];
  int depth = 0;
  holders[0] = kJp2ToTheEnd;
  int64_t next = reader.consumed;
  const int64_t first = next;
  for (;;) {
    while (depth > 0 && next >= holders[depth]) --depth;
    // SkipTo passes over whatever visit left unread. A visit that read beyond the box's end makes
    // it fail, which ends the walk.
    if (next >= holders[depth] || !reader.SkipTo(next)) return;
    JP2BOX box;
    box.start = reader.consumed;
    box.depth = depth;
    uint64_t length = 0, type = 0;
    if (!reader.ReadBE(4, &length)) return;
    if (box.start == first && length == kJp2RawCodestream) {
      box.type = kJp2RawCodestream;
      box.contentStart = reader.consumed;
      box.end = kJp2ToTheEnd;
      visit(box);
      return;
    }
    if (!reader.ReadBE(4, &type)) return;
    box.type = static_cast<uint32_t>(type);
    if (length == 1 && !reader.ReadBE(8, &length)) return;
    box.contentStart = reader.consumed;
    const int64_t header = box.contentStart - box.start;
    if (length == 0) {
      box.end = holders[depth];
    } else if (length < static_cast<uint64_t>(header)) {
      return;
    } else {
      // Compared before adding, as start plus a huge XLBox would overflow int64_t.
      const bool beyond = length > static_cast<uint64_t>(kJp2ToTheEnd - box.start);
      // A box at 80 with length 50 in a superbox ending at 100 ends at 100, not 130.
      box.end = std::min(beyond ? kJp2ToTheEnd : box.start + static_cast<int64_t>(length), holders[depth]);
    }
    // The holder ended within this box's header.
    if (box.end < box.contentStart) return;
    // At the deepest level a superbox is handed to visit unopened, which keeps the index within
    // holders.
    if (IsSuperbox(box.type) && depth < kMaxJp2Nesting) {
      holders[++depth] = box.end;
      next = box.contentStart;
      continue;
    }
    if (!visit(box) || box.end == kJp2ToTheEnd) return;
    next = box.end;
  }
}
