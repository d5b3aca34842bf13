// FlateDecode and FlateEncode over zlib.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"

// calloc checks the product of items and size for overflow and zeroes the block. A null result
// reaches zlib as an out-of-memory condition, so nothing is thrown through its C code.
void* ZAlloc(void* opaque, unsigned items, unsigned size) {
  return calloc(items, size);
}

void ZFree(void* opaque, void* address) { free(address); }

namespace {

z_stream* NewZStream() {
  z_stream* zs = static_cast<z_stream*>(calloc(1, sizeof(z_stream)));
  if (!zs) ThrowIoError();
  zs->zalloc = ZAlloc;
  zs->zfree = ZFree;
  return zs;
}

// One inflate state kept per thread between streams: a content walk opens thousands of small
// streams, and inflateReset is far cheaper than a fresh state and window each time.
struct INFLATECACHE {
  // The cache owns this state while it is set. It is null before the first decoder on the thread
  // ends and whenever a decoder has taken the state.
  z_stream* zs = nullptr;
  ~INFLATECACHE() {
    if (!zs) return;
    inflateEnd(zs);
    free(zs);
  }
};
thread_local INFLATECACHE t_inflateCache;


// Damaged data written by some producers ends in this marker; output from it on is dropped.
const uint8_t kDamageMarker[8] = {0x55, 0x03, 0x81, 0x06, 0x41, 0x42, 0x45, 0x04};

// Inflate calls in one fill after which the data ends (a stream that makes no progress).
constexpr int kMaxInflateCalls = 65536;

}  // namespace

void* FlateDecode::operator new(size_t size) {
  void* block = TakeStreamBlock(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void FlateDecode::operator delete(void* block, size_t size) { GiveBackStreamBlock(block, size); }

FlateDecode::FlateDecode(FILTER* source) : DECODINGFILTER(source) {
  start = get = put = output;
  end = output + sizeof output;
  // The kept state was reset before it was stored, so it can start a new stream at once. Clearing
  // the slot makes this decoder its sole owner; a second decoder open on the same thread then
  // builds its own.
  if (t_inflateCache.zs) {
    zs = t_inflateCache.zs;
    t_inflateCache.zs = nullptr;
    return;
  }
  zs = NewZStream();
  if (inflateInit_(zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    inflateEnd(zs);
    free(zs);
    zs = nullptr;
    this->source = nullptr;  // the caller keeps its source when construction fails
    ThrowIoError();
  }
}

FlateDecode::~FlateDecode() { EndInflate(); }

// Gives up the inflate state: into the thread's empty cache slot if the reset succeeds, otherwise
// back to the heap. Fill, Close and the destructor may each get here, and the null zs makes later
// calls do nothing.
void FlateDecode::EndInflate() {
  if (!zs) return;
  if (!t_inflateCache.zs && inflateReset(zs) == Z_OK) {
    t_inflateCache.zs = zs;
    zs = nullptr;
    return;
  }
  inflateEnd(zs);
  free(zs);
  zs = nullptr;
}

int FlateDecode::Close() {
  EndInflate();
  return DECODINGFILTER::Close();
}

void FlateDecode::Fill() {
  start = get = put = output;
  end = output + sizeof output;
  if (eof) return;
  if (!zs || streamEnded) {
    eof = 1;
    return;
  }
  bool ended = false;
  for (int calls = 0; put < end && !ended; ++calls) {
    // Z_NEED_DICT is a positive result that inflate repeats without taking input, so this bound is
    // what ends such a stream.
    if (calls >= kMaxInflateCalls) {
      ended = true;
      break;
    }
    FILTER* in = source;
    if (in->get >= in->put && !in->pending && !in->eof) in->Fill();
    uint8_t single = 0;
    bool buffered = in->get < in->put && !in->pending;
    bool atEnd = false;
    // zlib reads straight from the source's buffer where it can. With a pushed-back byte pending,
    // or an empty buffer, one byte goes through GetByte instead.
    if (buffered) {
      zs->next_in = in->get;
      zs->avail_in = static_cast<uInt>(in->put - in->get);
    } else {
      int byte = in->GetByte();
      if (byte < 0) {
        atEnd = true;
        zs->next_in = nullptr;
        zs->avail_in = 0;
      } else {
        single = static_cast<uint8_t>(byte);
        zs->next_in = &single;
        zs->avail_in = 1;
      }
    }
    uint8_t* callStart = put;
    zs->next_out = put;
    zs->avail_out = static_cast<uInt>(end - put);
    // Z_FINISH tells zlib that no input will follow, so it delivers what it still holds.
    int result = inflate(zs, atEnd ? Z_FINISH : Z_NO_FLUSH);
    put = zs->next_out;
    if (buffered) {
      // Only the bytes zlib used are taken from the source; whatever follows the compressed data
      // stays there unread.
      in->get = zs->next_in;
    } else if (!atEnd && zs->avail_in) {
      in->UngetByte(single);
    }
    if (result == Z_DATA_ERROR) {
      // From 8 bytes before the end of this call's output back to its second byte.
      for (ptrdiff_t at = (put - callStart) - 8; at >= 1; --at) {
        // The search runs backwards, so the last marker in this call's output wins. With 100 bytes
        // produced, at goes from 92 down to 1; a marker at 40 keeps the first 40 bytes.
        if (memcmp(callStart + at, kDamageMarker, sizeof kDamageMarker) == 0) {
          put = callStart + at;
          break;
        }
      }
      ended = true;
    } else if (result == Z_STREAM_END) {
      if (put < end)
        ended = true;
      else
        streamEnded = 1;
      break;
    } else if (result < 0 || (atEnd && put < end)) {
      ended = true;
    }
  }
  delivered += put - start;
  // The total counts across fills and is checked before this buffer is handed out, so the overrun
  // is at most one buffer.
  if (delivered > kMaxDecodedBytes) ThrowLimitCheck();
  // eof may be set while the buffer still holds the last bytes. The state is released now, not at
  // deletion, so the next stream on this thread can reuse it.
  if (ended || put == start) {
    eof = 1;
    EndInflate();
  }
}

FlateEncode::FlateEncode(FILTER* target) : ENCODINGFILTER(target) {
  zs = NewZStream();
  if (deflateInit2_(zs, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream))) != Z_OK) {
    deflateEnd(zs);
    free(zs);
    zs = nullptr;
    ThrowIoError();
  }
  start = put = input;
  // While writing, get marks the end of the room: bytes may be added as long as put is below get.
  get = end = input + sizeof input;
}

FlateEncode::~FlateEncode() {
  if (!zs) return;
  // An encoder deleted without Close still writes its remaining data here, so the target must
  // outlive it. A destructor must not throw, so a failure is dropped and the state freed below.
  try {
    Finish();
  } catch (...) {
  }
  if (zs) {
    deflateEnd(zs);
    free(zs);
    zs = nullptr;
  }
}

void FlateEncode::Deflate(int flushMode) {
  zs->next_in = start;
  zs->avail_in = static_cast<uInt>(put - start);
  for (;;) {
    // Output goes directly into the target's room. A target that has none even after its own Flush
    // cannot take more, and going on would loop without progress.
    if (target->put >= target->get) {
      if (target->eof) ThrowIoError();
      target->Flush();
      if (target->put >= target->get) ThrowIoError();
    }
    zs->next_out = target->put;
    zs->avail_out = static_cast<uInt>(target->get - target->put);
    int result = deflate(zs, flushMode);
    target->put = zs->next_out;
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that this call could make no progress, as when Flush finds no waiting
    // bytes, so it does not count as a failure.
    if (result != Z_OK && result != Z_BUF_ERROR) ThrowIoError();
    // Room left over means zlib needs more input (or, finishing, will say Z_STREAM_END).
    if (flushMode == Z_NO_FLUSH && zs->avail_in == 0 && zs->avail_out > 0) break;
  }
  put = start;
  get = end;
  writeMode = 1;
}

void FlateEncode::Flush() {
  if (!zs) return;
  Deflate(Z_NO_FLUSH);
}

// If Deflate throws, zs stays set and the destructor still frees it. After success the null zs
// turns a later Flush into a no-op.
void FlateEncode::Finish() {
  Deflate(Z_FINISH);
  deflateEnd(zs);
  free(zs);
  zs = nullptr;
}

int FlateEncode::Close() {
  if (zs) Finish();
  // The target is let go without being closed, since it belongs to the caller.
  target = nullptr;
  writeMode = 0;
  start = get = put = end = nullptr;
  eof = 1;
  return 0;
}
