#include "engine/api_save_target.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

#include "engine/api_file_io.h"
#include "engine/filter.h"
#include "engine/process_state.h"
#include "engine/api_return_codes.h"

namespace {

constexpr int kMaxLinkDepth = 40;  // symlinks followed before the path counts as a loop
constexpr int kLinkAttempts = 100;

// A stream over a FIFO or a device written in place: the bytes go out in the order written, so
// writing anywhere but at the end of what is written already is an I/O error, not a silent reorder.
class InPlaceStream : public FILTER {
 public:
  explicit InPlaceStream(int descriptor) : FILTER(descriptor) {
    digestStarted = 1;
    MD5Init(md5);
  }
  void Flush() override {
    const bool waiting = writeMode && put > start;
    if (waiting && position != written_) ThrowIoError();
    FILTER::Flush();
    if (waiting) written_ = position;
  }

 private:
  int64_t written_ = 0;
};

FILTER* NewWriteStream(int descriptor) {
  FILTER* stream = new FILTER(descriptor);
  stream->digestStarted = 1;
  MD5Init(stream->md5);
  return stream;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path with every symlink at its end followed (a dangling link gives the path it names), or
// false for a loop.
bool FollowLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int depth = 0;; ++depth) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (depth == kMaxLinkDepth) return false;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(current.c_str(), target.data(), PATH_MAX);
    if (length <= 0) return false;
    const std::string next(target.data(), static_cast<size_t>(length));
    current = next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
  }
  *resolved = current;
  return true;
}

// The permission bits of the replaced file, or those a new file gets under the umask.
mode_t OutputMode(const std::string& path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string ProcPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A name beside the path for the moment between link and rename.
std::string SideName(const std::string& path, int attempt) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".zv%06lx",
                (static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid()) * 2654435761u ^
                 static_cast<unsigned long>(attempt) * 40503u) &
                    0xFFFFFF);
  return path + suffix;
}

// Blocks the signals a host may catch for the few calls that put a file in place, so an
// interruption never leaves a half-done link behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Links the unnamed file over the path: directly when the path is free, else under a side name
// renamed over it.
bool LinkIntoPlace(int descriptor, const std::string& path) {
  const std::string source = ProcPath(descriptor);
  SignalsHeld held;
  if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    const std::string side = SideName(path, attempt);
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, side.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (rename(side.c_str(), path.c_str()) == 0) return true;
    unlink(side.c_str());
    return false;
  }
  return false;
}

int OpenUnnamed(const std::string& directory, mode_t mode) {
#ifdef O_TMPFILE
  int descriptor;
  do {
    descriptor = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  // Linking goes through /proc; without it the unnamed file could never get its name.
  if (fchmod(descriptor, mode) != 0 || access(ProcPath(descriptor).c_str(), F_OK) != 0) {
    close(descriptor);
    errno = EOPNOTSUPP;
    return -1;
  }
  return descriptor;
#else
  errno = EOPNOTSUPP;
  return -1;
#endif
}

}  // namespace

FILTER* SaveTarget::Open() {
  Discard();
  if (g_hooks.open) {
    kind_ = Kind::kHostPath;
    return FILTER::OpenWrite(path_.c_str());
  }
  char joined[PATH_MAX];
  if (!JoinUtf8Path(path_.c_str(), joined, sizeof joined) || !joined[0]) return nullptr;
  if (!FollowLinks(joined, &resolved_)) return nullptr;

  struct stat existing;
  const bool exists = stat(resolved_.c_str(), &existing) == 0;
  // A file the caller may not write is not replaced, as an open for writing would refuse it; the
  // rename of a finished file would otherwise get past its mode and owner.
  if (exists && S_ISREG(existing.st_mode) && faccessat(AT_FDCWD, resolved_.c_str(), W_OK, AT_EACCESS) != 0)
    return nullptr;
  if (exists && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) return nullptr;
    int descriptor;
    do {
      descriptor = open(resolved_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    kind_ = Kind::kInPlace;
    return new InPlaceStream(descriptor);
  }

  const mode_t mode = OutputMode(resolved_);
  const int unnamed = OpenUnnamed(DirectoryOf(resolved_), mode);
  if (unnamed >= 0) {
    unnamed_ = fcntl(unnamed, F_DUPFD_CLOEXEC, 0);
    if (unnamed_ < 0) {
      close(unnamed);
      return nullptr;
    }
    kind_ = Kind::kUnnamed;
    return NewWriteStream(unnamed);
  }
  // Only a file system without unnamed files falls back to a name; other failures (no such
  // folder, no permission) mean the output cannot be created.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
  temporary_ = resolved_ + ".zvXXXXXX";
  const int descriptor = mkostemp(&temporary_[0], O_CLOEXEC);
  if (descriptor < 0) {
    temporary_.clear();
    return nullptr;
  }
  kind_ = Kind::kNamed;
  fchmod(descriptor, mode);
  return NewWriteStream(descriptor);
}

int SaveTarget::Commit() {
  int result = 0;
  if (kind_ == Kind::kUnnamed) {
    if (!LinkIntoPlace(unnamed_, resolved_)) result = -1;
  } else if (kind_ == Kind::kNamed) {
    SignalsHeld held;
    if (rename(temporary_.c_str(), resolved_.c_str()) != 0)
      result = -1;
    else
      temporary_.clear();
  }
  Discard();
  return result;
}

void SaveTarget::Discard() {
  if (unnamed_ >= 0) close(unnamed_);
  unnamed_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  kind_ = Kind::kNone;
}
