// Buffered byte streams: the FILTER family under every input, output and codec.
//
// A FILTER's buffer has two modes. Reading: bytes from get to put are unread data and position is
// the offset just past them. Writing: bytes from start to put wait to be written, the room runs up
// to get (set to end) and position is the file offset of the buffer start. An operation of the
// other kind falls into Fill or Flush, which switch the mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/crypt.h"

// The length and block cache of a file, shared by the readers made from its OpenRead stream.
struct FILESHARE;
// The thread that hashes what a file stream writes.
struct DIGESTWORKER;

// The answer of an image decoder about its image.
struct IMAGEINFO {
  int width = 0;
  int height = 0;
  int bitsPerComponent = 0;
  int components = 0;
  double xResolution = 96;  // dots per inch; 96 when the data gives none
  double yResolution = 96;
};

class FILTER {
 public:
  // A memory stream over the block, or over an own block of the size when none is given; all
  // bytes readable, EOF set.
  FILTER(uint8_t* block, int64_t size);
  // A file stream over an open descriptor; its 4096-byte buffer is made by the first Fill or Flush.
  explicit FILTER(int descriptor);
  FILTER(const FILTER&) = delete;
  FILTER& operator=(const FILTER&) = delete;
  virtual ~FILTER();

  // A new file stream, or null when the file cannot be opened (no code is thrown).
  static FILTER* OpenRead(const char* utf8Path);
  // As OpenRead, created or truncated for reading and writing, with the digest of written bytes started.
  static FILTER* OpenWrite(const char* utf8Path);

  virtual void Fill();
  virtual void Flush();
  virtual int Close();
  virtual void Seek(int64_t target);
  virtual int64_t Tell();
  virtual int64_t Length();

  // The next byte (0 to 255), or -1 at the end of the data.
  int GetByte() {
    if (put - get >= 2) return *get++;
    return GetByteSlow();
  }
  void PutByte(int byte) {
    if (put >= get) MakeRoom();
    *put++ = static_cast<uint8_t>(byte);
  }
  // Fewer than n only at the end of the data.
  int64_t Read(void* buffer, int64_t n);
  int64_t Write(const void* buffer, int64_t n);
  void WriteString(const char* text);
  // A decimal integer, as "%lld" writes it; with width, padded with leading zeros to that many digits.
  void WriteInt(int64_t value, int width = 0);
  // Formats into 1024 bytes (longer output is cut at 1023) and writes it.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Pushes one byte back (-1 is ignored); at most 3 bytes may be pending.
  void UngetByte(int byte);
  // 1 when a line end (CR LF, CR or LF) was consumed, else 0 with the byte pushed back.
  int SkipEol();
  // n bytes (0 to 8) as a big-endian integer; a byte past the end reads as 0xFF.
  uint64_t ReadBE(int n);
  // The low n bytes (1 to 4) of the value, most significant first.
  void WriteBE(int n, uint32_t value);
  // A real in PDF syntax: at most 8 fraction digits, no trailing zeros; non-finite values as 0
  // (defined with the serializer).
  void WriteReal(double x);

  uint8_t* start = nullptr;
  uint8_t* get = nullptr;
  uint8_t* put = nullptr;
  uint8_t* end = nullptr;
  uint8_t* savedPut = nullptr;  // put pointer to restore once the pending bytes are read
  uint32_t pending = 0;         // newest pushed byte lowest, a marker bit above the oldest; 0: none
  uint8_t eof = 0;
  uint8_t ownsBuffer = 0;       // 1: own malloc block; 2: own file block (GiveBackStreamBlock)
  int fd = -1;
  int64_t position = 0;
  int writeMode = 0;
  uint8_t digestStarted = 0;  // OpenWrite starts the digest of written bytes
  MD5CTX md5{};               // every byte a flush writes to the file
  DIGESTWORKER* digestWorker = nullptr;  // hashes into md5 from the first full buffer on
  FILESHARE* share = nullptr;  // set for read-only files and their readers

  // The MD5 of the bytes written so far (the running digest goes on).
  void WrittenDigest(uint8_t digest[16]) const;
  // Makes this file stream share the other's length and block cache (same descriptor).
  void ShareFileOf(const FILTER& other);

 protected:
  FILTER() = default;
  // Writes the bytes from start to put at position (file streams and encoders); IOERROR without a descriptor.
  void WriteWaiting();
  // Frees an own buffer and leaves the stream empty with EOF set.
  void ReleaseBuffer();
  // Closes the descriptor unless it is -1 and forgets it.
  int CloseDescriptor();
  void AddToDigest(const uint8_t* bytes, size_t n);

 private:
  int GetByteSlow();
  void MakeRoom();
  void EnsureFileBuffer();
  int64_t ReadBlock(int64_t boundary);
  int PendingCount() const;
};

// A stream over a memory block, given or own; all of it readable, EOF clear.
class MEMSTREAM : public FILTER {
 public:
  MEMSTREAM(uint8_t* block, int64_t size);
  ~MEMSTREAM() override;
  void Fill() override;
  int Close() override;
  // A negative target goes to the start, a target past the data to its end; EOF is set (no refill).
  void Seek(int64_t target) override;
  int64_t Tell() override;

 protected:
  MEMSTREAM() = default;
};

// A growable in-memory output. Read only after a Seek, which makes the written bytes readable.
class PDFOSTREAM : public MEMSTREAM {
 public:
  PDFOSTREAM() = default;
  ~PDFOSTREAM() override;
  void Fill() override;
  // Grows the storage (doubling, at least 32 bytes, at most 1 GiB) when the room is used up.
  void Flush() override;
  int Close() override;
  // Copies up to n bytes of the source into this stream; fewer when the source ends.
  int64_t CopyFrom(FILTER* source, int64_t n);

  // The bytes written so far.
  const uint8_t* Data() const { return start; }
  int64_t Size() const { return put - start; }

 protected:
  uint8_t* storage = nullptr;
  int64_t storageSize = 0;
};

// The base of every decoder: an own 256-byte buffer and an owned source stream.
class DECODINGFILTER : public FILTER {
 public:
  explicit DECODINGFILTER(FILTER* source);
  ~DECODINGFILTER() override;
  // Closes and deletes the whole source chain, never the descriptor at its bottom.
  int Close() override;
  // Answered by the image decoders only (CCITT, DCT, JPEG 2000).
  virtual void GetImageInfo(IMAGEINFO& info);

  FILTER* source = nullptr;

 protected:
  uint8_t buffer[256];
};

// The base of every encoder: writes collect in an own 256-byte buffer until the encoder's Flush
// consumes them; the target is not owned.
class ENCODINGFILTER : public FILTER {
 public:
  explicit ENCODINGFILTER(FILTER* target);
  ~ENCODINGFILTER() override;
  // Reached by the encoders after they consumed their buffer: reopens the room and flushes the target.
  void Flush() override;
  // Flushes (finishing the coding) and closes; the target is neither closed nor deleted.
  int Close() override;

  FILTER* target = nullptr;

 protected:
  uint8_t buffer[256];
};

// When the place holds a stream: close it, delete it and set the place to null.
void CloseAndDeleteFilter(FILTER** place);
// The same for a reading chain whose reader may have failed part way: a code the close throws
// is dropped, the stream deleted all the same.
void CloseAndDeleteReader(FILTER** place);
// Drops one reference to the share, freeing it with the last.
void ReleaseFileShare(FILESHARE* share);
// Ends the digest thread (null: nothing to do).
void DeleteDigestWorker(DIGESTWORKER* worker);
// Blocks of the streams every stream open makes (file buffers, decoder objects): a few freed
// ones are kept per thread by size for the next streams, so opening a stream makes no large
// allocation (which would make the heap consolidate). Blocks are plain malloc blocks; Take gives
// null when there is no memory.
void* TakeStreamBlock(size_t size);
void GiveBackStreamBlock(void* block, size_t size);
