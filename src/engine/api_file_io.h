// File primitives behind the file streams: the host's hooks when installed, else POSIX.
// The hook ABI keeps the runtime flag values hosts were written against.
#pragma once

#include <cstddef>
#include <cstdint>

// Runtime open flags and permission bits as the hooks receive them.
constexpr int kOpenReadOnly = 0x8000;   // binary, read-only
constexpr int kOpenReadWrite = 0x8302;  // binary, read-write, create, truncate
constexpr int kOpenModeReadWrite = 0x180;

// Descriptor, or -1. Without an Open hook: the UTF-8 path (surrogate pairs sent as two three-byte
// sequences are joined first) opened with open(2), O_CLOEXEC always; an invalid or overlong
// sequence, or a path longer than PATH_MAX, gives -1.
int OpenFileUtf8(const char* path, int flags, int mode);

// The path as open(2) gets it, or false when it does not convert. Exposed for the tests.
bool JoinUtf8Path(const char* path, char* out, size_t outSize);

// The Seek hook (from the file start), or nothing: POSIX reads and writes carry their offset.
// Nothing for a negative descriptor.
void SeekFile(int descriptor, int64_t offset);

// Reads up to n bytes at the offset, looping over short counts and EINTR; -1 on failure, fewer
// than n only at the end of the file.
int64_t ReadFileAt(int descriptor, int64_t offset, uint8_t* buffer, int64_t n);
// Writes the n bytes at the offset (a descriptor without offsets, such as a FIFO, takes them in
// order); the count written, less than n when the write failed.
int64_t WriteFileAt(int descriptor, int64_t offset, const uint8_t* buffer, int64_t n);
// The file's length (the Length hook, or fstat), -1 on failure.
int64_t FileLength(int descriptor);
// The Close hook, or close(2); nothing for a negative descriptor.
int CloseFile(int descriptor);
