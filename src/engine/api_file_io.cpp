/*
 * Opens, reads, writes, measures and closes files by descriptor, using the host's hook for an
 * operation when g_hooks holds one and POSIX otherwise. A path bound for open(2) first passes
 * through JoinUtf8Path, while the open hook gets the caller's bytes untouched. Reads and writes
 * carry their own offset: with neither a seek nor a transfer hook they use pread and pwrite, and
 * with either one they position once and then transfer in order.
 */
#include "engine/api_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/process_state.h"

namespace {

// Runtime flag bits.
constexpr int kRtWriteOnly = 0x1;
constexpr int kRtReadWrite = 0x2;
constexpr int kRtAppend = 0x8;
constexpr int kRtCreate = 0x100;
constexpr int kRtTruncate = 0x200;
constexpr int kRtExclusive = 0x400;
constexpr int kRtPermRead = 0x100;
constexpr int kRtPermWrite = 0x80;

// Read-write is tested before write-only, and neither bit means read-only. 0x8302 gives O_RDWR,
// O_CREAT, O_TRUNC and O_CLOEXEC; its 0x8000 bit matches no test and is dropped.
int PosixFlags(int flags) {
  int posix = O_CLOEXEC;
  if (flags & kRtReadWrite)
    posix |= O_RDWR;
  else if (flags & kRtWriteOnly)
    posix |= O_WRONLY;
  else
    posix |= O_RDONLY;
  if (flags & kRtAppend) posix |= O_APPEND;
  if (flags & kRtCreate) posix |= O_CREAT;
  if (flags & kRtTruncate) posix |= O_TRUNC;
  if (flags & kRtExclusive) posix |= O_EXCL;
  return posix;
}

// Each permission bit is widened to owner, group and others: 0x180 gives 0666, which the umask
// then narrows inside open(2).
mode_t PosixMode(int mode) {
  mode_t posix = 0;
  if (mode & kRtPermRead) posix |= 0444;
  if (mode & kRtPermWrite) posix |= 0222;
  return posix;
}

// Length of the sequence whose lead byte is given and its decoded value, or 0 when invalid.
size_t DecodeSequence(const unsigned char* text, uint32_t* value) {
  unsigned char lead = text[0];
  size_t length;
  // The minimum is the smallest value that needs this many bytes, so the range check after the
  // loop rejects overlong forms: C0 AF decodes to 0x2F, below 0x80.
  uint32_t decoded, minimum;
  if (lead < 0x80) {
    *value = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, decoded = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, decoded = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, decoded = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
    decoded = decoded << 6 | (text[i] & 0x3F);
  }
  // Surrogate values pass this check, because JoinUtf8Path has to see them to pair them up.
  if (decoded < minimum || decoded > 0x10FFFF) return 0;
  if (length == 4 && decoded < 0x10000) return 0;
  *value = decoded;
  return length;
}

}  // namespace

bool JoinUtf8Path(const char* path, char* out, size_t outSize) {
  if (!path) return false;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(path);
  size_t used = 0;
  while (*in) {
    uint32_t value;
    size_t length = DecodeSequence(in, &value);
    if (length == 0) return false;
    // A high surrogate followed by a low one, each as three bytes: one four-byte sequence.
    uint32_t low;
    // Looking ahead is within bounds: in + 3 is at worst the terminator. ED A0 BD ED B8 80 holds
    // D83D and DE00, so joined is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
    // 80. A surrogate without its partner falls through and is copied as its three bytes.
    if (length == 3 && value >= 0xD800 && value <= 0xDBFF && DecodeSequence(in + 3, &low) == 3 &&
        low >= 0xDC00 && low <= 0xDFFF) {
      uint32_t joined = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      if (used + 4 >= outSize) return false;
      out[used++] = static_cast<char>(0xF0 | joined >> 18);
      out[used++] = static_cast<char>(0x80 | (joined >> 12 & 0x3F));
      out[used++] = static_cast<char>(0x80 | (joined >> 6 & 0x3F));
      out[used++] = static_cast<char>(0x80 | (joined & 0x3F));
      in += 6;
      continue;
    }
    // The >= keeps one byte for the terminator: an outSize of 8 takes at most 7 bytes of path.
    // After a false return the output may lack its terminator.
    if (used + length >= outSize) return false;
    memcpy(out + used, in, length);
    used += length;
    in += length;
  }
  out[used] = 0;
  return true;
}

int OpenFileUtf8(const char* path, int flags, int mode) {
  if (g_hooks.open) return g_hooks.open(path, flags, mode);
  char joined[PATH_MAX];
  if (!JoinUtf8Path(path, joined, sizeof joined)) return -1;
  int descriptor;
  // Opening a FIFO can block, and a signal caught meanwhile ends the call with EINTR; without the
  // retry that would be reported as a failed open.
  do {
    descriptor = open(joined, PosixFlags(flags), PosixMode(mode));
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? -1 : descriptor;
}

void SeekFile(int descriptor, int64_t offset) {
  if (descriptor < 0) return;
  if (g_hooks.seek) g_hooks.seek(descriptor, offset, SEEK_SET);
}

int64_t ReadFileAt(int descriptor, int64_t offset, uint8_t* buffer, int64_t n) {
  if (descriptor < 0 || offset < 0) return -1;
  // Neither the read hook nor read(2) takes an offset, so the position is set once here and each
  // transfer then advances it.
  if (g_hooks.read || g_hooks.seek) {
    if (g_hooks.seek) {
      if (g_hooks.seek(descriptor, offset, SEEK_SET) < 0) return -1;
    } else if (lseek(descriptor, offset, SEEK_SET) < 0) {
      return -1;
    }
  }
  int64_t total = 0;
  while (total < n) {
    // The hook's count is an unsigned int, so a request is held to INT_MAX and the loop fetches
    // the rest: 5 GiB takes at least three passes.
    int64_t chunk = n - total > INT_MAX ? INT_MAX : n - total;
    int64_t got;
    if (g_hooks.read)
      got = g_hooks.read(descriptor, buffer + total, static_cast<unsigned int>(chunk));
    else if (g_hooks.seek)
      got = read(descriptor, buffer + total, static_cast<size_t>(chunk));
    else
      got = pread(descriptor, buffer + total, static_cast<size_t>(chunk), offset + total);
    // errno is consulted only after a POSIX call; a negative hook result ends the read at once. An
    // error after some bytes still gives -1, so the partial count is lost, unlike in WriteFileAt.
    if (got < 0) {
      if (!g_hooks.read && errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

// Failure shows only in the count: a negative descriptor or offset, or failed positioning, gives
// 0, and a later error gives the bytes already written. A caller has to compare the result with n.
int64_t WriteFileAt(int descriptor, int64_t offset, const uint8_t* buffer, int64_t n) {
  if (descriptor < 0 || offset < 0) return 0;
  if (g_hooks.write || g_hooks.seek) {
    if (g_hooks.seek) {
      if (g_hooks.seek(descriptor, offset, SEEK_SET) < 0) return 0;
    } else if (lseek(descriptor, offset, SEEK_SET) < 0) {
      return 0;
    }
  }
  int64_t total = 0;
  bool sequential = g_hooks.seek != nullptr;
  while (total < n) {
    int64_t chunk = n - total > INT_MAX ? INT_MAX : n - total;
    int64_t wrote;
    if (g_hooks.write)
      wrote = g_hooks.write(descriptor, buffer + total, static_cast<unsigned int>(chunk));
    else if (sequential)
      wrote = write(descriptor, buffer + total, static_cast<size_t>(chunk));
    else
      wrote = pwrite(descriptor, buffer + total, static_cast<size_t>(chunk), offset + total);
    if (wrote < 0) {
      if (!g_hooks.write && errno == EINTR) continue;
      // A FIFO or a terminal has no offsets: its bytes go out in order.
      if (!g_hooks.write && !sequential && errno == ESPIPE) {
        // Set before the retry, this sends the same chunk through write and keeps the branch from
        // being taken twice.
        sequential = true;
        continue;
      }
      break;
    }
    // A zero count makes no progress, so going on could loop forever.
    if (wrote == 0) break;
    total += wrote;
  }
  return total;
}

int64_t FileLength(int descriptor) {
  if (descriptor < 0) return -1;
  if (g_hooks.length) return g_hooks.length(descriptor);
  struct stat info;
  if (fstat(descriptor, &info) != 0) return -1;
  return info.st_size;
}

int CloseFile(int descriptor) {
  if (descriptor < 0) return 0;
  if (g_hooks.close) return g_hooks.close(descriptor);
  // A close interrupted by a signal has still released the descriptor on Linux: never retry.
  return close(descriptor);
}
