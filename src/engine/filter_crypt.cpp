// ARC4Decode and AESDecode: decryption of stream data under a key the caller gives.
#include <cstring>

#include "engine/api_return_codes.h"
#include "engine/filter_decode.h"

ARC4Decode::ARC4Decode(FILTER* source, const uint8_t* key, size_t keyLength) : DECODINGFILTER(source) {
  rc4.SetKey(key, keyLength);
}

ARC4Decode::~ARC4Decode() = default;

void ARC4Decode::Fill() {
  start = get = put = buffer;
  end = buffer + sizeof buffer;
  if (eof) return;
  int64_t got = source->Read(buffer, sizeof buffer);
  rc4.Crypt(buffer, buffer + got);
  put = buffer + got;
  if (got < static_cast<int64_t>(sizeof buffer)) eof = 1;
}

AESDecode::AESDecode(FILTER* source, const uint8_t* key, size_t keyLength) : DECODINGFILTER(source) {
  memset(&aes, 0, sizeof aes);
  if (!AesSetDecryptKey(key, keyLength, aes.key)) {
    this->source = nullptr;
    ThrowIoError();
  }
}

AESDecode::~AESDecode() = default;

void AESDecode::Fill() {
  start = get = put = output;
  end = output + sizeof output;
  while (!eof && put == start) {
    // The held block goes in front of the new data, so the data starts one block in.
    uint8_t* data = output + 16;
    memcpy(data, tail, static_cast<size_t>(tailCount));
    int64_t want = 4096 - tailCount;
    int64_t got = source->Read(data + tailCount, want);
    bool sourceEnded = got < want;
    int64_t length = tailCount + got;
    int64_t whole = length & ~int64_t{15};
    tailCount = static_cast<int>(length - whole);
    memcpy(tail, data + whole, static_cast<size_t>(tailCount));
    uint8_t* plain = data;
    if (whole) {
      bool blockIsIv = !aes.ivSeen;
      aes.DecryptCBC(data, data + whole);
      if (blockIsIv) plain += 16;
    }
    uint8_t* plainEnd = data + whole;
    uint8_t* first = plain;
    if (haveLastBlock) {
      first -= 16;
      memcpy(first, lastBlock, 16);
      haveLastBlock = 0;
    }
    if (!sourceEnded) {
      if (plainEnd - first >= 16) {
        plainEnd -= 16;
        memcpy(lastBlock, plainEnd, 16);
        haveLastBlock = 1;
      }
    } else {
      // A last byte p of 1 to 16 is padding; a tail that is not a whole block is dropped.
      if (plainEnd > first) {
        int pad = plainEnd[-1];
        if (pad >= 1 && pad <= 16 && plainEnd - first >= pad) plainEnd -= pad;
      }
      tailCount = 0;
      eof = 1;
    }
    start = get = first;
    put = plainEnd;
  }
}
