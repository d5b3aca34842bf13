// Deflate data for tests: zlib streams of given data, and a prefix followed by many zero bytes,
// made without holding them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace testzlib {

// The data as one zlib stream at the level (0 stores it).
inline std::string Compress(const std::string& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

inline std::string DeflateZeros(int64_t n, const std::string& prefix = "") {
  z_stream zs{};
  deflateInit(&zs, 1);
  static const Bytef zeros[1 << 16] = {};
  std::string out;
  Bytef chunk[1 << 16];
  auto pump = [&](const Bytef* data, uInt size, int flush) {
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = size;
    int result;
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      result = deflate(&zs, flush);
      out.append(reinterpret_cast<char*>(chunk), sizeof chunk - zs.avail_out);
    } while (zs.avail_out == 0);
    return result;
  };
  pump(reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size()), Z_NO_FLUSH);
  for (int64_t left = n;;) {
    uInt take = static_cast<uInt>(left < static_cast<int64_t>(sizeof zeros) ? left : sizeof zeros);
    left -= take;
    if (pump(zeros, take, left ? Z_NO_FLUSH : Z_FINISH) == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

}  // namespace testzlib
