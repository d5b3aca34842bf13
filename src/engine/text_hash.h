// Hash of the name table and of STRINGPOOL: 32-bit FNV-1a over the bytes (taken unsigned),
// folded so that the low bits see the whole word.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t TextHash(const char* text) {
  uint32_t h = 0x811C9DC5u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h ^= *p;
    h *= 16777619u;
  }
  return h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30);
}

// TextHash of the first length bytes (none of them NUL).
inline uint32_t TextHashBytes(const char* text, size_t length) {
  uint32_t h = 0x811C9DC5u;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30);
}
