// Helpers for the decoder tests: pixels of a decoded page or of a PBM (padding bits dropped), jbig2dec
// as the independent decoder, our encoder through the driver, and builders for segment bytes and for
// the bits of segment data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "image/vek_image.h"
#include "jbig2/huffman_table.h"
#include "jbig2/jb2_decoder.h"
#include "vek_test_support.h"

namespace jb2test {

using testsupport::ShellQuote;

// A bilevel picture as PBM rows with the padding bits cleared; width -1 when there is none.
struct Pixels {
  int32_t width = -1, height = -1;
  std::vector<uint8_t> rows;
  bool operator==(const Pixels& o) const { return width == o.width && height == o.height && rows == o.rows; }
  size_t Black() const {
    size_t n = 0;
    for (uint8_t b : rows) n += size_t(__builtin_popcount(b));
    return n;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Pixels& p) {
  return out << p.width << "x" << p.height << " with " << p.Black() << " black";
}

inline void ClearPadding(Pixels& p) {
  if (p.width <= 0 || p.width % 8 == 0) return;
  const size_t rowBytes = size_t(p.width + 7) / 8;
  const uint8_t mask = uint8_t(0xFF00 >> (p.width % 8));
  for (int32_t y = 0; y < p.height; ++y) p.rows[size_t(y) * rowBytes + rowBytes - 1] &= mask;
}

inline Pixels FromPbm(const std::vector<uint8_t>& bytes) {
  Pixels p;
  std::string text(bytes.begin(), bytes.end());
  unsigned w = 0, h = 0;
  int used = 0;
  if (sscanf(text.c_str(), "P4 %u %u%n", &w, &h, &used) != 2) return p;
  size_t start = size_t(used) + 1, size = size_t((w + 7) / 8) * h;
  if (bytes.size() < start + size) return p;
  p.width = int32_t(w);
  p.height = int32_t(h);
  p.rows.assign(bytes.begin() + long(start), bytes.begin() + long(start + size));
  ClearPadding(p);
  return p;
}

inline Pixels FromImage(const VekImage* image) {
  Pixels p;
  p.width = image->header.width;
  p.height = image->header.height;
  const size_t rowBytes = size_t(p.width + 7) / 8;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint32_t* row = VekImage_packedRow(image, y);
    for (size_t i = 0; i < rowBytes; ++i) p.rows.push_back(uint8_t(row[i / 4] >> (24 - 8 * (i % 4))));
  }
  ClearPadding(p);
  return p;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Our decoder in process; *code receives its result.
inline Pixels Decode(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int* code,
                     int32_t* skipped = nullptr) {
  vektest::StateHolder s;
  VekImage* page = nullptr;
  int32_t skippedCount = 0;
  *code = jb2DecodeEmbeddedPage(s.state, globals ? globals->data() : nullptr,
                                globals ? int32_t(globals->size()) : 0, stream.data(), int32_t(stream.size()), &page,
                                &skippedCount);
  if (skipped) *skipped = skippedCount;
  Pixels p;
  if (page) p = FromImage(page);
  VekImage_free(page);
  return p;
}

// jbig2dec -e [GLOBALS] STREAM; width -1 when it wrote nothing.
inline Pixels Jbig2dec(const testsupport::TempDir& dir, const std::vector<uint8_t>& stream,
                       const std::vector<uint8_t>* globals = nullptr) {
  std::string in = dir.File("in.jb2"), g = dir.File("in.jb2g"), out = dir.File("ref.pbm");
  testsupport::WriteFileBytes(in, stream);
  std::string args = ShellQuote(in);
  if (globals) {
    testsupport::WriteFileBytes(g, *globals);
    args = ShellQuote(g) + " " + args;
  }
  std::remove(out.c_str());
  testsupport::Run("jbig2dec -q -e -t pbm -o " + ShellQuote(out) + " " + args);
  if (!testsupport::FileExists(out)) return Pixels{};
  return FromPbm(testsupport::ReadFileBytes(out));
}

// The driver's encoder over a PBM; options as for `jbig2-driver encode`.
inline std::vector<uint8_t> Encode(const testsupport::TempDir& dir, const Pixels& source, const std::string& options) {
  std::string in = dir.File("src.pbm"), out = dir.File("enc.jb2");
  std::string head = "P4\n" + std::to_string(source.width) + " " + std::to_string(source.height) + "\n";
  std::vector<uint8_t> pbm(head.begin(), head.end());
  pbm.insert(pbm.end(), source.rows.begin(), source.rows.end());
  testsupport::WriteFileBytes(in, pbm);
  testsupport::CommandResult r = testsupport::Run(ShellQuote(testsupport::BinDir() + "/jbig2-driver") + " encode " +
                                                  options + " " + ShellQuote(in) + " " + ShellQuote(out));
  EXPECT_EQ(r.status, 0) << r.output;
  return testsupport::ReadFileBytes(out);
}

// Segment bytes: header (short forms) and data.
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> Segment(uint32_t number, uint8_t type, const std::vector<uint32_t>& referred,
                                    const std::vector<uint8_t>& data, uint32_t page = 1,
                                    uint32_t length = 0xFFFFFFFEu) {
  std::vector<uint8_t> out;
  Put32(out, number);
  out.push_back(type);
  out.push_back(uint8_t(referred.size() << 5));
  for (uint32_t r : referred) {
    if (number <= 256) {
      out.push_back(uint8_t(r));
    } else {
      out.push_back(uint8_t(r >> 8));
      out.push_back(uint8_t(r));
    }
  }
  out.push_back(uint8_t(page));
  Put32(out, length == 0xFFFFFFFEu ? uint32_t(data.size()) : length);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline std::vector<uint8_t> PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0) {
  std::vector<uint8_t> d;
  Put32(d, width);
  Put32(d, height);
  Put32(d, 0);
  Put32(d, 0);
  d.push_back(flags);
  d.push_back(uint8_t(striping >> 8));
  d.push_back(uint8_t(striping));
  return d;
}

inline std::vector<uint8_t> RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op) {
  std::vector<uint8_t> d;
  Put32(d, w);
  Put32(d, h);
  Put32(d, x);
  Put32(d, y);
  d.push_back(op);
  return d;
}

inline std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bits written most significant first.
struct Bits {
  std::vector<uint8_t> bytes;
  int used = 8;
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
  void Align() { used = 8; }
  void Raw(std::vector<uint8_t> raw) {
    Align();
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  }
  // A value (or OOB) with standard Huffman table n: its line's prefix, then the offset.
  void Value(int n, int64_t value, bool oob = false) {
    const Jb2HuffTable* t = jhtStandardTable(n);
    const int32_t special = t->lower_valid + t->upper_valid + t->oob_valid;
    if (oob) {
      const Jb2HuffLine& line = t->lines[t->lineCount - 1];
      Put(line.code, line.prefixLength);
      return;
    }
    for (int32_t i = 0; i < t->lineCount - special; ++i) {
      const Jb2HuffLine& line = t->lines[i];
      if (value >= line.rangeLow && value < line.rangeLow + (int64_t(1) << line.rangeLength)) {
        Put(line.code, line.prefixLength);
        Put(uint32_t(value - line.rangeLow), line.rangeLength);
        return;
      }
    }
    if (t->upper_valid) {  // the upper-range line: 32 bits above its low value
      const Jb2HuffLine& line = t->lines[t->lineCount - special + t->lower_valid];
      if (value >= line.rangeLow && value - line.rangeLow <= int64_t(0xFFFFFFFF)) {
        Put(line.code, line.prefixLength);
        Put(uint32_t(value - line.rangeLow), 32);
        return;
      }
    }
    ADD_FAILURE() << "value " << value << " not in table " << n;
  }
};

// A test picture: seeded noise blobs and lines, or uniform.
inline Pixels Picture(const std::string& kind, int32_t w, int32_t h, uint32_t seed = 7) {
  Pixels p;
  p.width = w;
  p.height = h;
  const size_t rowBytes = size_t(w + 7) / 8;
  p.rows.assign(rowBytes * size_t(h), 0);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool black = kind == "noise"   ? rng() % 2
                   : kind == "text"  ? ((x / 3) % 5 < 3 && (y / 4) % 3 == 0) || (x + y) % 17 == 0
                   : kind == "black" ? true
                                     : false;
      if (black) p.rows[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  return p;
}

}  // namespace jb2test
