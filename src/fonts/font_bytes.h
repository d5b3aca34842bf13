// Bytes of the fonts layer: the decoded bytes of a stream under a cap, the big- and
// little-endian readers and writers of byte views, and the bit sets of codes, CIDs and glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/growarray.h"
#include "engine/pdfobj.h"

class FILTER;
class PDFOSTREAM;

// The filter's bytes to its end, at most limit of them; *cut (when given) says that more remained.
std::vector<uint8_t> ReadFilterBytes(FILTER* input, int64_t limit, bool* cut = nullptr);
// The decoded bytes of a stream (its whole /Filter chain), at most limit; errors of the stream
// layer propagate.
std::vector<uint8_t> DecodedStreamBytes(const PDFOBJ& stream, int64_t limit, bool* cut = nullptr);
// A font program from the source into the stream: LIMITCHECK when it holds more than
// kMaxDecodedFontBytes (the program is then left as it is).
void CopyFontProgram(PDFOSTREAM* into, FILTER* source);

inline uint32_t Big16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }
inline uint32_t Little16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Little32(const uint8_t* p) { return Little16(p) | Little16(p + 2) << 16; }
inline void PutBig16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
inline void PutBig32(uint8_t* p, uint32_t value) {
  PutBig16(p, value >> 16);
  PutBig16(p + 2, value & 0xFFFF);
}
inline void AppendBig16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
inline void AppendBig32(std::vector<uint8_t>& out, uint32_t value) {
  AppendBig16(out, value >> 16);
  AppendBig16(out, value & 0xFFFF);
}
// A four-character table tag as its 32-bit value.
inline uint32_t TagValue(const char* tag) { return Big32(reinterpret_cast<const uint8_t*>(tag)); }
// Reads of a byte vector: 0 for bytes past its end.
inline uint32_t Big16At(const std::vector<uint8_t>& bytes, size_t at) {
  return at <= bytes.size() && bytes.size() - at >= 2 ? Big16(bytes.data() + at) : 0;
}
inline uint32_t Big32At(const std::vector<uint8_t>& bytes, size_t at) {
  return at <= bytes.size() && bytes.size() - at >= 4 ? Big32(bytes.data() + at) : 0;
}

// Bit sets of codes, CIDs and glyphs: key k is bit k & 7, least significant first, of byte k >> 3.
// Keys are 16-bit: a larger key is taken modulo 65536, a
// negative one is never set. A set of a GROWARRAY is grown to all 8192 bytes when first set.
constexpr uint32_t kKeyBitBytes = 8192;
inline bool HasKeyBit(const GROWARRAY<uint8_t>& bits, int key) {
  const uint32_t byte = (static_cast<uint32_t>(key) & 0xFFFF) >> 3;
  return key >= 0 && byte < bits.maxidx && (bits.ptr[byte] >> (key & 7) & 1);
}
inline void SetKeyBit(GROWARRAY<uint8_t>& bits, int key) {
  if (key < 0) return;
  bits.At(kKeyBitBytes - 1);
  bits.ptr[(static_cast<uint32_t>(key) & 0xFFFF) >> 3] |= static_cast<uint8_t>(1u << (key & 7));
}
inline bool HasKeyBit(const std::vector<uint8_t>& bits, int key) {
  const size_t byte = static_cast<size_t>(static_cast<uint32_t>(key) & 0xFFFF) >> 3;
  return key >= 0 && byte < bits.size() && (bits[byte] >> (key & 7) & 1);
}
inline void SetKeyBit(std::vector<uint8_t>& bits, int key) {
  if (key < 0) return;
  const size_t byte = static_cast<size_t>(static_cast<uint32_t>(key) & 0xFFFF) >> 3;
  if (bits.size() <= byte) bits.resize(byte + 1, 0);
  bits[byte] = static_cast<uint8_t>(bits[byte] | 1u << (key & 7));
}
