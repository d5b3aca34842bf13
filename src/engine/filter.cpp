// The byte operations shared by every stream of the family.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/filter.h"
#include "engine/api_return_codes.h"

// Moves bytes between callers and a stream's buffer, with the virtual Fill and Flush supplying new
// data or new room. Reading takes bytes between get and put; writing stores at put while it stays
// below get. Pushed-back bytes wait in pending and are read before the buffered ones, which put =
// start hides until savedPut is restored. Both read paths refill as soon as the last byte is
// taken, so eof can be current before the next read. Freed stream blocks go to a small per-thread
// cache.
FILTER::FILTER(uint8_t* block, int64_t size) {
  if (!block && size > 0) {
    block = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
    if (!block) ThrowLimitCheck();
    ownsBuffer = 1;
  }
  start = get = block;
  put = end = block ? block + size : block;
  eof = 1;
}

FILTER::FILTER(int descriptor) : fd(descriptor) {}

namespace {

struct STREAMBLOCKS {
  static constexpr int kKept = 12;
  void* blocks[kKept] = {};
  size_t sizes[kKept] = {};
  int count = 0;
  ~STREAMBLOCKS() {
    while (count > 0) free(blocks[--count]);
  }
};
thread_local STREAMBLOCKS t_streamBlocks;

}  // namespace

// Searches from the newest block for an exact size match, then moves the last entry into the hole.
// A reused block still holds its old bytes.
void* TakeStreamBlock(size_t size) {
  STREAMBLOCKS& kept = t_streamBlocks;
  for (int i = kept.count - 1; i >= 0; --i) {
    if (kept.sizes[i] != size) continue;
    void* block = kept.blocks[i];
    --kept.count;
    kept.blocks[i] = kept.blocks[kept.count];
    kept.sizes[i] = kept.sizes[kept.count];
    return block;
  }
  return malloc(size);
}

// The size must be the one the block was allocated with, because TakeStreamBlock hands it out
// again on that number alone.
void GiveBackStreamBlock(void* block, size_t size) {
  if (!block) return;
  STREAMBLOCKS& kept = t_streamBlocks;
  if (kept.count < STREAMBLOCKS::kKept) {
    kept.blocks[kept.count] = block;
    kept.sizes[kept.count] = size;
    ++kept.count;
    return;
  }
  free(block);
}

FILTER::~FILTER() {
  DeleteDigestWorker(digestWorker);
  if (ownsBuffer == 2)
    GiveBackStreamBlock(start, static_cast<size_t>(end - start));
  else if (ownsBuffer)
    free(start);
  ReleaseFileShare(share);
}

void FILTER::ReleaseBuffer() {
  if (ownsBuffer == 2)
    GiveBackStreamBlock(start, static_cast<size_t>(end - start));
  else if (ownsBuffer)
    free(start);
  ownsBuffer = 0;
  start = get = put = end = savedPut = nullptr;
  pending = 0;
  eof = 1;
}

// The marker bit ends the loop: 0x14142 shifts to 0x141 and then to 1, which gives 2 bytes.
int FILTER::PendingCount() const {
  int count = 0;
  for (uint32_t word = pending; word > 1; word >>= 8) ++count;
  return count;
}

int FILTER::GetByteSlow() {
  while (get >= put) {
    if (pending) {
      int byte = pending & 0xFF;
      pending >>= 8;
      if (pending == 1) {
        pending = 0;
        put = savedPut;
        savedPut = nullptr;
      }
      return byte;
    }
    if (eof) return -1;
    Fill();
  }
  int byte = *get++;
  // GetByte comes here for the last buffered byte too, so that this early refill happens.
  if (get == put && !eof) Fill();
  return byte;
}

void FILTER::MakeRoom() {
  if (eof) ThrowIoError();
  Flush();
  // A stream that still has no room would lose the byte.
  if (put >= get) ThrowIoError();
}

int64_t FILTER::Read(void* buffer, int64_t n) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int64_t count = 0;
  while (count < n) {
    if (get < put) {
      int64_t take = put - get;
      if (take > n - count) take = n - count;
      memcpy(out + count, get, static_cast<size_t>(take));
      get += take;
      count += take;
      continue;
    }
    if (pending) {
      out[count++] = static_cast<uint8_t>(GetByteSlow());
      continue;
    }
    if (eof) return count;
    Fill();
  }
  if (get >= put && !pending && !eof) Fill();
  return count;
}

int64_t FILTER::Write(const void* buffer, int64_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int64_t count = 0;
  while (count < n) {
    if (put >= get) MakeRoom();
    int64_t take = get - put;
    if (take > n - count) take = n - count;
    memcpy(put, in + count, static_cast<size_t>(take));
    put += take;
    count += take;
  }
  return n;
}

void FILTER::WriteString(const char* text) { Write(text, static_cast<int64_t>(strlen(text))); }

void FILTER::WriteInt(int64_t value, int width) {
  char text[24];
  char* at = text + sizeof text;
  // Negating as unsigned keeps the smallest int64_t from overflowing.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  const int digits = static_cast<int>(text + sizeof text - at);
  if (value < 0) PutByte('-');
  // The sign counts towards the width: -42 with width 5 comes out as -0042.
  for (int i = digits + (value < 0 ? 1 : 0); i < width && i < 21; ++i) PutByte('0');
  Write(at, digits);
}

void FILTER::Printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the uncut length, which would make Write read past the array.
  if (length > static_cast<int>(sizeof text) - 1) length = sizeof text - 1;
  Write(text, length);
}

void FILTER::UngetByte(int byte) {
  if (byte < 0 || writeMode) return;
  // Only the pointer moves here and the argument is not stored, so callers must push back the byte
  // they have just read.
  if (get > start && !pending) {
    --get;
    return;
  }
  if (pending >= 0x1000000) ThrowIoError();
  if (!pending) {
    savedPut = put;
    put = start;
    get = start;
    pending = 1;
  }
  // Pushing 0x41 and then 0x42 turns 1 into 0x141 and 0x14142; the low byte 0x42 is read first.
  pending = pending << 8 | static_cast<uint8_t>(byte);
}

int FILTER::SkipEol() {
  int byte = GetByte();
  if (byte == '\r') {
    int next = GetByte();
    if (next != '\n') UngetByte(next);
    return 1;
  }
  if (byte == '\n') return 1;
  UngetByte(byte);
  return 0;
}

uint64_t FILTER::ReadBE(int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    int byte = GetByte();
    // With only 0x12 left, a 2-byte read gives 0x12FF.
    value = value << 8 | static_cast<uint64_t>(byte < 0 ? 0xFF : byte);
  }
  return value;
}

void FILTER::WriteBE(int n, uint32_t value) {
  for (int shift = 8 * (n - 1); shift >= 0; shift -= 8) PutByte(static_cast<int>(value >> shift & 0xFF));
}

// The place is cleared before Close runs, so a throwing Close leaves the caller no pointer to the
// deleted stream.
void CloseAndDeleteFilter(FILTER** place) {
  FILTER* stream = *place;
  if (!stream) return;
  *place = nullptr;
  try {
    stream->Close();
  } catch (...) {
    delete stream;
    throw;
  }
  delete stream;
}

void CloseAndDeleteReader(FILTER** place) {
  try {
    CloseAndDeleteFilter(place);
  } catch (ZARVOL_RETURN_CODE) {
    // Nothing was being written: the failure to close changes nothing.
  }
}
