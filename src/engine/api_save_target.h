// The output file of a save. Through the POSIX layer the output path is resolved first: a symlink
// stands for its target (the link stays); an existing file that is not a regular file (a FIFO, a
// character device) is written in place; a regular file, or a new one, is written as an unnamed
// temporary file in its directory (O_TMPFILE) that is linked over it only once the write is
// complete, so a save that fails or is killed leaves the directory as it was. An existing file
// the caller may not write (its mode, its owner) is refused like one that cannot be opened for
// writing. Where the file system has no unnamed files, a named temporary file "OUT.zvXXXXXX"
// stands in and is renamed. Through the host's Open hook the output is the path itself.
#pragma once

#include <string>

class FILTER;

class SaveTarget {
 public:
  explicit SaveTarget(const char* path) : path_(path ? path : "") {}
  ~SaveTarget() { Discard(); }
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // The stream to write (the digest of written bytes started), or null when the output cannot
  // be created. The caller closes and deletes the stream before Commit.
  FILTER* Open();
  // Puts the written file in place: 0, or -1 when that fails (the temporary file is gone).
  int Commit();
  // Drops an uncommitted temporary file; the output path keeps what it held.
  void Discard();

 private:
  enum class Kind { kNone, kHostPath, kInPlace, kUnnamed, kNamed };

  std::string path_;       // as given (UTF-8)
  std::string resolved_;   // the file replaced: the path with its symlinks followed
  std::string temporary_;  // the named temporary file
  Kind kind_ = Kind::kNone;
  int unnamed_ = -1;  // a descriptor of the unnamed file, kept open until it is linked
};
