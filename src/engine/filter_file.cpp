// File streams: 4096-byte blocks aligned to 4096 bytes over a descriptor.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/api_file_io.h"
#include "engine/api_return_codes.h"
#include "engine/filter.h"
#include "engine/process_state.h"

namespace {
constexpr int64_t kBlockSize = 4096;
constexpr size_t kDigestThreadBytes = 32768;  // a write this long starts the digest thread
constexpr size_t kDigestChunks = 8;           // copies waiting at most; a writer with more waits
constexpr int64_t kCacheBlocks = 256;  // two ways per set, the set chosen by block index
}  // namespace

struct FILESHARE {
  int references = 1;
  int64_t length = -1;   // -1 until asked
  int64_t slots = 0;     // blocks in the cache, made by the first read
  uint8_t* blocks = nullptr;
  int64_t* tags = nullptr;  // the block index each slot holds, -1 when empty
  int64_t* sizes = nullptr;  // the bytes read into each slot
  uint8_t* recent = nullptr;  // per set: the way used last
};

void ReleaseFileShare(FILESHARE* share) {
  if (!share || --share->references > 0) return;
  free(share->blocks);
  free(share->tags);
  free(share->sizes);
  free(share->recent);
  delete share;
}

FILTER* FILTER::OpenRead(const char* utf8Path) {
  int descriptor = OpenFileUtf8(utf8Path, kOpenReadOnly, 0);
  if (descriptor < 0) return nullptr;
  FILTER* stream = new FILTER(descriptor);
  stream->share = new FILESHARE;
  return stream;
}

void FILTER::ShareFileOf(const FILTER& other) {
  if (other.share == share || other.fd != fd) return;
  ReleaseFileShare(share);
  share = other.share;
  if (share) ++share->references;
}

// Reads the block at the boundary into the buffer, through the shared cache when there is one.
int64_t FILTER::ReadBlock(int64_t boundary) {
  const int64_t room = end - start;
  // A host's own read or seek sees every read, as without the cache.
  if (!share || room != kBlockSize || g_hooks.read || g_hooks.seek) return ReadFileAt(fd, boundary, start, room);
  if (!share->blocks) {
    int64_t length = Length();
    int64_t slots = length > 0 ? length / kBlockSize + 1 : 1;
    if (slots > kCacheBlocks) slots = kCacheBlocks;
    share->blocks = static_cast<uint8_t*>(malloc(static_cast<size_t>(slots * kBlockSize)));
    share->tags = static_cast<int64_t*>(malloc(static_cast<size_t>(slots) * sizeof(int64_t)));
    share->sizes = static_cast<int64_t*>(malloc(static_cast<size_t>(slots) * sizeof(int64_t)));
    share->recent = static_cast<uint8_t*>(calloc(static_cast<size_t>(slots), 1));
    if (!share->blocks || !share->tags || !share->sizes || !share->recent) {
      free(share->blocks), free(share->tags), free(share->sizes), free(share->recent);
      share->blocks = nullptr, share->tags = share->sizes = nullptr, share->recent = nullptr;
      return ReadFileAt(fd, boundary, start, room);
    }
    share->slots = slots;
    for (int64_t i = 0; i < slots; ++i) share->tags[i] = -1;
  }
  const int64_t index = boundary / kBlockSize;
  // Two ways per set (one for a one-slot cache); a miss replaces the way not used last.
  const int64_t ways = share->slots >= 2 ? 2 : 1;
  const int64_t set = index % (share->slots / ways);
  int64_t slot = set * ways;
  if (ways == 2 && share->tags[slot] != index && (share->tags[slot + 1] == index || share->recent[set] == 0)) ++slot;
  if (ways == 2) share->recent[set] = static_cast<uint8_t>(slot - set * ways);
  uint8_t* block = share->blocks + slot * kBlockSize;
  if (share->tags[slot] != index) {
    int64_t got = ReadFileAt(fd, boundary, block, kBlockSize);
    if (got < 0) {
      share->tags[slot] = -1;
      return got;
    }
    share->tags[slot] = index;
    share->sizes[slot] = got;
  }
  memcpy(start, block, static_cast<size_t>(share->sizes[slot]));
  return share->sizes[slot];
}

FILTER* FILTER::OpenWrite(const char* utf8Path) {
  int descriptor = OpenFileUtf8(utf8Path, kOpenReadWrite, kOpenModeReadWrite);
  if (descriptor < 0) return nullptr;
  FILTER* stream = new FILTER(descriptor);
  stream->digestStarted = 1;
  MD5Init(stream->md5);
  return stream;
}

// Hashes the bytes a file stream writes on a thread of its own, in the order written: the writer
// hands over a copy and goes on.
struct DIGESTWORKER {
  explicit DIGESTWORKER(MD5CTX& target) : ctx(target), thread([this] { Run(); }) {}

  // Bytes not hashed yet are dropped: nothing reads the digest of a stream that is going.
  ~DIGESTWORKER() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      waiting.clear();
    }
    changed.notify_all();
    thread.join();
  }

  void Add(const uint8_t* bytes, size_t n) {
    std::vector<uint8_t> copy;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [this] { return waiting.size() < kDigestChunks; });
      if (!spare.empty()) {
        copy = std::move(spare.back());
        spare.pop_back();
      }
    }
    copy.assign(bytes, bytes + n);
    {
      std::lock_guard<std::mutex> hold(lock);
      waiting.push_back(std::move(copy));
    }
    changed.notify_all();
  }

  // Returns once every byte handed over is in the digest.
  void Drain() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return waiting.empty() && !hashing; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return stopping || !waiting.empty(); });
      if (stopping) return;
      std::vector<uint8_t> chunk = std::move(waiting.front());
      waiting.pop_front();
      hashing = true;
      hold.unlock();
      MD5Update(ctx, chunk.data(), chunk.size());
      hold.lock();
      hashing = false;
      if (spare.size() < kDigestChunks) spare.push_back(std::move(chunk));
      changed.notify_all();
    }
  }

  MD5CTX& ctx;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> waiting;
  std::vector<std::vector<uint8_t>> spare;
  bool stopping = false;
  bool hashing = false;
  std::thread thread;  // last: it starts once the rest is made
};

void FILTER::AddToDigest(const uint8_t* bytes, size_t n) {
  if (!digestStarted) return;
  if (!digestWorker && n >= kDigestThreadBytes) {
    try {
      digestWorker = new DIGESTWORKER(md5);
    } catch (const std::system_error&) {
      // No thread to be had: this stream hashes as it writes.
    }
  }
  if (digestWorker) {
    digestWorker->Add(bytes, n);
  } else {
    MD5Update(md5, bytes, n);
  }
}

void DeleteDigestWorker(DIGESTWORKER* worker) { delete worker; }

void FILTER::WrittenDigest(uint8_t digest[16]) const {
  if (digestWorker) digestWorker->Drain();
  MD5CTX copy = md5;
  MD5Final(digest, copy);
}

void FILTER::EnsureFileBuffer() {
  if (start) return;
  start = static_cast<uint8_t*>(TakeStreamBlock(kBlockSize));
  if (!start) ThrowLimitCheck();
  ownsBuffer = 2;
  get = put = start;
  end = start + kBlockSize;
}

void FILTER::Fill() {
  if (writeMode) {
    Flush();
    writeMode = 0;
  }
  EnsureFileBuffer();
  get = put = start;
  pending = 0;
  savedPut = nullptr;
  if (fd < 0 || end == start || position < 0) {
    eof = 1;
    return;
  }
  int64_t boundary = position - position % kBlockSize;
  int64_t got = ReadBlock(boundary);
  if (got < 0) ThrowIoError();
  if (got < end - start) eof = 1;
  put = start + got;
  get = start + (position - boundary);
  // A position past the end of the file has nothing to read: no stale bytes.
  if (get > put) {
    get = put = start;
    eof = 1;
    return;
  }
  position = boundary + got;
}

void FILTER::WriteWaiting() {
  if (put <= start) return;
  if (fd < 0) ThrowIoError();
  int64_t waiting = put - start;
  // A failed write keeps the waiting bytes and the position, so a retry rewrites the same range.
  if (WriteFileAt(fd, position, start, waiting) != waiting) ThrowIoError();
  AddToDigest(start, static_cast<size_t>(waiting));
  position += waiting;
  put = start;
}

void FILTER::Flush() {
  if (writeMode) {
    WriteWaiting();
  } else {
    // Writing after reading goes where the reader stands.
    int64_t here = Tell();
    position = here;
  }
  writeMode = 1;
  EnsureFileBuffer();
  put = start;
  pending = 0;
  savedPut = nullptr;
  get = end;
}

void FILTER::Seek(int64_t target) {
  if (writeMode) {
    Flush();
    writeMode = 0;
    get = put = start;
  } else if (!pending && start && target >= position - (put - start) && target < position) {
    get = put - (position - target);
    eof = 0;
    return;
  }
  if (fd < 0) ThrowIoError();
  get = put = start;
  pending = 0;
  savedPut = nullptr;
  position = target;
  eof = 0;
  SeekFile(fd, target);
}

int64_t FILTER::Tell() {
  if (writeMode) return position + (put - start);
  uint8_t* dataEnd = pending ? savedPut : put;
  return position - (dataEnd - get) - PendingCount();
}

int64_t FILTER::Length() {
  if (fd < 0) return end - start;
  // A read-only file's length is asked of the system once.
  if (!share || g_hooks.length) return FileLength(fd);
  if (share->length < 0) share->length = FileLength(fd);
  return share->length;
}

int FILTER::CloseDescriptor() {
  ReleaseFileShare(share);
  share = nullptr;
  int result = CloseFile(fd);
  fd = -1;
  return result;
}

int FILTER::Close() {
  if (writeMode) {
    try {
      Flush();
    } catch (...) {
      // A failed write still releases the descriptor and the buffer.
      writeMode = 0;
      CloseDescriptor();
      ReleaseBuffer();
      throw;
    }
    writeMode = 0;
  }
  int result = CloseDescriptor();
  ReleaseBuffer();
  return result;
}
