// Stream decoding: the decoders of the general-purpose PDF filters, the decryption and
// length-limiting layers, the Flate encoder, and the pipeline that stacks them over a stream.
//
// Every decoder is a DECODINGFILTER that owns its source; deleting the head of a chain deletes
// the whole chain. A decoder that has ended keeps returning the end of data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/crypt.h"
#include "engine/filter.h"

class PDFOBJ;
struct STREAMINFO;
struct z_stream_s;

// A chain of more decoders than this is refused (LIMITCHECK), so no file drives deep recursion
// through Fill, Close or delete.
constexpr int kMaxDecodeChain = 32;
// Decoders that expand their input (Flate, LZW, RunLength) refuse to deliver more than this
// many bytes (LIMITCHECK), so nested decompression bombs end in bounded time.
constexpr int64_t kMaxDecodedBytes = int64_t{1} << 30;
// A predictor row longer than this is refused (LIMITCHECK).
constexpr int64_t kMaxPredictorRow = 0x100000;

struct PREDICTORPARAMS {
  int predictor = 1;  // 1 none, 2 TIFF, 10 to 15 PNG
  int colors = 1;
  int columns = 1;
  int bitsPerComponent = 8;
  int bytesPerPixel = 1;
  int rowBytes = 1;

  // Fills the record from a /DecodeParms value; anything but a dictionary means predictor 1.
  // RANGECHECK for a bad /Predictor, /BitsPerComponent, /Colors or /Columns; LIMITCHECK for a
  // row above kMaxPredictorRow bytes; UNDEFINEDRESULT for TIFF with bits other than 8.
  void Read(const PDFOBJ& parms);
};

class FlateDecode : public DECODINGFILTER {
 public:
  // IOERROR when zlib refuses to start.
  explicit FlateDecode(FILTER* source);
  ~FlateDecode() override;
  void Fill() override;
  int Close() override;

  // Through TakeStreamBlock and GiveBackStreamBlock.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

 private:
  void EndInflate();
  z_stream_s* zs = nullptr;
  int streamEnded = 0;  // zlib reported the end with a full buffer; the next fill ends the data
  int64_t delivered = 0;
  uint8_t output[16384];
};

// PNG (10 to 15) and TIFF (2) predictors over an already decoded source.
class PredictorDecode : public DECODINGFILTER {
 public:
  PredictorDecode(FILTER* source, const PREDICTORPARAMS& params);
  ~PredictorDecode() override;
  void Fill() override;
  int Close() override;

 private:
  PREDICTORPARAMS params;
  uint8_t* rows = nullptr;  // bytes-per-pixel zeros, the row above, bytes-per-pixel zeros, this row
  uint8_t* above = nullptr;
  uint8_t* current = nullptr;
  int rowLeft = 0;  // bytes of the current row still to come; 0 at a row start
  int rowType = 0;  // PNG filter type of the current row (1, "Sub", for TIFF)
  int rowPos = 0;
};

class LZWDecode : public DECODINGFILTER {
 public:
  LZWDecode(FILTER* source, int earlyChange);
  ~LZWDecode() override;
  void Fill() override;

 private:
  int ReadCode();
  // Writes the string of code into the pending area; returns its first byte.
  int Expand(int code);
  void Reset();

  int earlyChange;
  uint32_t bitBuffer = 0;
  int bitsLeft = 0;
  int codeWidth = 9;
  int codeLimit = 511;
  int nextCode = 258;
  int firstByte = 0;
  int previousCode = 256;  // 256: no previous string (after a clear code)
  int ended = 0;
  int64_t delivered = 0;
  int pendingStart = 0;  // unread bytes of the last string lie in [pendingStart, 4096)
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t stringArea[4096];
};

class RunLengthDecode : public DECODINGFILTER {
 public:
  explicit RunLengthDecode(FILTER* source);
  ~RunLengthDecode() override;
  void Fill() override;

 private:
  int runCount = 0;  // positive: literal bytes left; negative: repeats left
  int repeatByte = 0;
  int64_t delivered = 0;
};

class ASCII85Decode : public DECODINGFILTER {
 public:
  explicit ASCII85Decode(FILTER* source);
  ~ASCII85Decode() override;
  void Fill() override;
};

class ASCIIHexDecode : public DECODINGFILTER {
 public:
  explicit ASCIIHexDecode(FILTER* source);
  ~ASCIIHexDecode() override;
  void Fill() override;
};

class ARC4Decode : public DECODINGFILTER {
 public:
  ARC4Decode(FILTER* source, const uint8_t* key, size_t keyLength);
  ~ARC4Decode() override;
  void Fill() override;

 private:
  ARC4CTX rc4;
};

// AES-CBC with the IV in the first 16 bytes. Decrypts whole blocks only; the padding of the last
// block (a last byte p of 1 to 16) is removed, and a tail that is not a whole block is dropped.
class AESDecode : public DECODINGFILTER {
 public:
  // A key of 16, 24 or 32 bytes; IOERROR for any other length.
  AESDecode(FILTER* source, const uint8_t* key, size_t keyLength);
  ~AESDecode() override;
  void Fill() override;

 private:
  AESCTX aes;
  // The last decrypted block is held back until more data follows, so its padding can be removed.
  uint8_t lastBlock[16];
  int haveLastBlock = 0;
  // Bytes read that do not yet make a whole block.
  uint8_t tail[16];
  int tailCount = 0;
  uint8_t output[16 + 4096];
};

// The first count bytes of its source.
class CountedDecode : public DECODINGFILTER {
 public:
  CountedDecode(FILTER* source, int64_t count);
  ~CountedDecode() override;
  void Fill() override;

  // Through TakeStreamBlock and GiveBackStreamBlock.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

 private:
  int64_t left;
  uint8_t output[4096];
};

// Deflate (level 9, window 15, memory level 8, default strategy) into a target it does not own.
class FlateEncode : public ENCODINGFILTER {
 public:
  // IOERROR when zlib refuses to start.
  explicit FlateEncode(FILTER* target);
  ~FlateEncode() override;
  void Flush() override;
  int Close() override;

 private:
  // Deflates the waiting bytes with the flush mode until zlib needs more input (or, with
  // Z_FINISH, reports the end).
  void Deflate(int flushMode);
  void Finish();
  z_stream_s* zs = nullptr;
  uint8_t input[4096];
};

// The zlib allocation callbacks of FlateDecode and FlateEncode, over the engine's heap.
void* ZAlloc(void* opaque, unsigned items, unsigned size);
void ZFree(void* opaque, void* address);

// A decryption method (0 none, 1 RC4, 2 AES) with its key.
struct STREAMKEY {
  int method = 0;
  size_t keyLength = 0;
  uint8_t key[32] = {};
};

// From the security handler (security_handler.cpp): the per-object key of a stream's data under
// the document's stream crypt state, and the key of the crypt filter a /Crypt filter names.
STREAMKEY StreamDecryptionKey(const STREAMINFO& info);
STREAMKEY CryptFilterKey(const STREAMINFO& info, const PDFOBJ& cryptFilterName);
// True for the streams an encrypted document stores unencrypted: cross-reference streams, and
// /Type /Metadata streams when the metadata is in the clear.
bool StreamStoredInClear(const STREAMINFO& info, const PDFOBJ& dictionary);

// The decoder named by filter over source, or null for a name this pipeline does not build (the
// image filters among them). parms is the /DecodeParms value (its element at index when it is an
// array). info may be null (inline images) for every filter but /Crypt. The new decoder owns the
// source; on a throw, or a null result, the source stays the caller's.
FILTER* MakeDecodeFilter(FILTER* source, int index, const STREAMINFO* info, const PDFOBJ& filter,
                         const PDFOBJ& parms);

// Stacks the decoders of the dictionary's /Filter and /DecodeParms on *chain (the first filter
// not built stops the chain); returns the number added. stoppedAt, when given, receives the index
// of the first filter not built (the filter count when every one was; 0 without /Filter). On a
// throw *chain holds every decoder added so far.
int ApplyFilterChain(FILTER** chain, const PDFOBJ& dictionary, int* stoppedAt = nullptr);

// A new reader over the same bytes as the file stream (its descriptor, shared, or its memory), at
// position 0; deleting it leaves the file and its descriptor as they are.
FILTER* NewFileReader(FILTER* file);

// The decryption method for the stream's data: 0 none, 1 RC4, 2 AES.
int StreamInputCrypt(const PDFOBJ& stream);

// The head of a new reading chain over the stream's data; the caller closes and deletes it.
// decode 0: the stored bytes, decrypted and cut to the data's length; 1: with the /Filter chain
// applied as far as it is built. The length is /Length when "endstream" follows the data there;
// otherwise (missing, damaged or wrong) the distance to the "endstream" keyword, which is also
// written back as /Length. TYPECHECK when the value is not a stream.
FILTER* OpenStream(int decode, const PDFOBJ& stream);
// What OpenStream(0) checks without a reader: /Length against the file (repaired in memory).
void CheckStreamLength(const PDFOBJ& stream);
