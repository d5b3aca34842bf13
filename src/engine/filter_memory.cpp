// Memory streams: MEMSTREAM over a block, PDFOSTREAM growing its storage.
#include <cstdlib>
#include <cstring>

#include "engine/api_log.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"

namespace {
// Storage above this many bytes is refused, as for any growable array.
constexpr int64_t kMaxStorage = int64_t{0x40000000};
}

// A null block with a positive size makes the stream allocate and own a zeroed one. put starts at
// end, so the whole block can be read at once.
MEMSTREAM::MEMSTREAM(uint8_t* block, int64_t size) {
  if (!block && size > 0) {
    block = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
    if (!block) ThrowLimitCheck();
    ownsBuffer = 1;
  }
  start = get = block;
  put = end = block ? block + size : block;
}

MEMSTREAM::~MEMSTREAM() = default;

void MEMSTREAM::Fill() {
  get = put;
  eof = 1;
}

void MEMSTREAM::Seek(int64_t target) {
  // While a pushed-back byte is pending, the real end of the data is in savedPut. It must be
  // restored first, or the length below would be wrong.
  if (pending) {
    put = savedPut;
    savedPut = nullptr;
    pending = 0;
  }
  int64_t length = put - start;
  if (target < 0)
    get = start;
  else if (target > length)
    get = put;
  else
    get = start + target;
  // Everything is already in the buffer, so eof holds even with bytes left to read.
  eof = 1;
  writeMode = 0;
}

int64_t MEMSTREAM::Tell() {
  if (get < put) return get - start;
  return put - start;
}

int MEMSTREAM::Close() {
  ReleaseBuffer();
  return 0;
}

PDFOSTREAM::~PDFOSTREAM() { free(storage); }

void PDFOSTREAM::Fill() { ThrowIoError(); }

// Makes room by doubling: 32 bytes first, then 64, 128 and so on up to exactly kMaxStorage.
void PDFOSTREAM::Flush() {
  if (eof) return;                     // read after a Seek: nothing is written any more
  if (writeMode && put < get) return;  // room left: nothing to grow
  int64_t blockSize = end - start;
  int64_t newSize = blockSize * 2 < 32 ? 32 : blockSize * 2;
  if (newSize > kMaxStorage) {
    LogPrintf("Bogus index: %d, maxidx: %d\n", static_cast<int>(newSize - 1), static_cast<int>(storageSize));
    ThrowLimitCheck();
  }
  // realloc may move the block, so the write position is kept as an offset and the pointers are
  // rebuilt from the new start.
  int64_t putOffset = put - start;
  if (newSize > storageSize) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(storage, static_cast<size_t>(newSize)));
    if (!grown) {
      LogPrintf("Out of memory\n");
      ThrowLimitCheck();
    }
    memset(grown + storageSize, 0, static_cast<size_t>(newSize - storageSize));
    storage = grown;
    storageSize = newSize;
  }
  start = storage;
  put = start + putOffset;
  end = get = start + newSize;
  pending = 0;
  savedPut = nullptr;
  writeMode = 1;
}

int PDFOSTREAM::Close() {
  free(storage);
  // The null pointer keeps the destructor from freeing the storage again.
  storage = nullptr;
  storageSize = 0;
  ReleaseBuffer();
  writeMode = 0;
  return 0;
}

// Reads straight into the free room, growing it as needed. The result is below n when the source
// runs out first.
int64_t PDFOSTREAM::CopyFrom(FILTER* source, int64_t n) {
  int64_t total = 0;
  while (n > 0) {
    if (put >= get) {
      // With eof set, Flush returns without making room, and the loop would then ask for 0 bytes
      // again and again.
      if (eof) ThrowIoError();
      Flush();
    }
    int64_t room = get - put;
    int64_t want = n < room ? n : room;
    int64_t got = source->Read(put, want);
    put += got;
    total += got;
    n -= got;
    if (got < want) break;
  }
  return total;
}
