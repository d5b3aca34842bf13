// Group 4 decoding of ten typeset 300 dpi pages: our CCITTFaxDecode against libtiff (tiffcp
// reading the same G4 strips and writing them uncompressed), in one run.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bilevel_pages.h"
#include "engine/filter_ccitt.h"

using benchpages::ReadFile;
using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;
using benchtiming::RunOrDie;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes ten rendered pages to G4 and times two decoders on the result. Each PBM page from
// Ghostscript is inverted and encoded in memory; the coded strip is kept for our decoder and also
// wrapped in a TIFF file for tiffcp, so both decode the same bytes. All of this is done before the
// first clock starts. The width and height of the last page stand for all ten.
void WriteFile(const std::string& path, const Bytes& bytes) {
  // The destructor flushes and closes the stream, so the file is complete on return.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A little-endian TIFF of one G4 strip, white is zero as fax data expects.
Bytes G4Tiff(const Bytes& coded, int width, int height) {
  // Little-endian mark, the TIFF number 42, and the offset of the directory, which follows these
  // eight bytes.
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  // Low half first: 70000 (0x11170) becomes the bytes 70 11 01 00.
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  // Each row is tag, type (3 is a 16-bit value, 4 a 32-bit one) and value, in the ascending tag
  // order TIFF asks for. Tag 273 is where the strip starts: 8 header bytes, 2 for the count, 9
  // entries of 12 and 4 for the closing offset, 122 in all. Adding a tag changes both this 9 and
  // the count written below.
  const uint32_t tags[][3] = {{256, 4, uint32_t(width)}, {257, 4, uint32_t(height)}, {258, 3, 1}, {259, 3, 4},
                              {262, 3, 0}, {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, uint32_t(height)},
                              {279, 4, uint32_t(coded.size())}};
  put16(9);
  for (const auto& tag : tags) {
    put16(tag[0]);
    put16(tag[1]);
    put32(1);
    // A 16-bit value fills the first half of the four-byte field and is padded after it.
    if (tag[1] == 3) { put16(tag[2]); put16(0); } else { put32(tag[2]); }
  }
  // A next-directory offset of zero ends the list; the strip follows at once, at byte 122.
  put32(0);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

}  // namespace

int main() {
  char folder[] = "/tmp/zarvol-bench-g4-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;

  // Ten pages of running text, rendered by Ghostscript at 300 dpi.
  std::ostringstream ps;
  ps << "/Times-Roman findfont 10 scalefont setfont\n";
  for (int page = 0; page < 10; ++page) {
    for (int line = 0; line < 62; ++line) {
      ps << "72 " << 740 - line * 11 << " moveto (";
      for (int word = 0; word < 14; ++word) ps << "word" << (page * 997 + line * 31 + word * 7) % 1000 << ' ';
      ps << ") show\n";
    }
    ps << "showpage\n";
  }
  // The temporary stream closes at the end of this statement, before Ghostscript opens the file.
  std::ofstream(dir + "/text.ps") << ps.str();
  RunOrDie("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -sOutputFile=" + dir + "/page%02d.pbm " + dir +
           "/text.ps");

  std::vector<Bytes> strips;
  int width = 0, height = 0;
  std::string inputs;
  // Ghostscript numbers its output pages from 1.
  for (int page = 1; page <= 10; ++page) {
    char name[64];
    std::snprintf(name, sizeof name, "/page%02d.pbm", page);
    Bytes pbm = ReadFile(dir + name);
    // "P4", then width and height, with comment lines allowed between the fields.
    size_t at = 2;
    int fields[2] = {0, 0};
    for (int& field : fields) {
      // Whitespace and comments may alternate, so this repeats until neither is next.
      for (;;) {
        while (at < pbm.size() && isspace(pbm[at])) ++at;
        if (at < pbm.size() && pbm[at] == '#')
          while (at < pbm.size() && pbm[at] != '\n') ++at;
        else
          break;
      }
      while (at < pbm.size() && isdigit(pbm[at])) field = field * 10 + (pbm[at++] - '0');
    }
    width = fields[0];
    height = fields[1];
    // The one byte after the height is the separator; the packed rows start behind it.
    Bytes rows(pbm.begin() + std::streamoff(at + 1), pbm.end());
    for (auto& b : rows) b = uint8_t(~b);  // PBM marks black with 1; the codec's 1 is white
    CCITTFaxParams params;
    // A negative k selects Group 4. The coded data does not carry the row width, so the decoder
    // below must be given the same columns.
    params.k = -1;
    params.columns = width;
    PDFOSTREAM target;
    {
      // Closing finishes the coded data, so target is read only after this block.
      CCITTFaxEncode encoder(&target, params);
      encoder.Write(rows.data(), int64_t(rows.size()));
      encoder.Close();
    }
    strips.emplace_back(target.Data(), target.Data() + target.Size());
    std::snprintf(name, sizeof name, "/page%02d.tif", page);
    WriteFile(dir + name, G4Tiff(strips.back(), width, height));
    inputs += " " + dir + name;
  }
  size_t codedBytes = 0;
  for (const Bytes& s : strips) codedBytes += s.size();
  const double pixels = 10.0 * width * height;
  std::printf("10 pages %d x %d at 300 dpi, %zu bytes of G4 data\n", width, height, codedBytes);

  // Takes in the last byte of each chunk and is printed at the end, so the decoding has a visible
  // result and cannot be optimised away.
  uint8_t sink = 0;
  const double ours = BestSeconds(5, [&] {
    // Each strip is copied for its decoder, and the copy counts in our time.
    for (Bytes strip : strips) {
      CCITTFaxParams params;
      params.k = -1;
      params.columns = width;
      params.rows = height;
      CCITTFaxDecode decoder(new MEMSTREAM(strip.data(), int64_t(strip.size())), params);
      uint8_t chunk[65536];
      for (int64_t n; (n = decoder.Read(chunk, sizeof chunk)) > 0;) sink ^= chunk[n - 1];
      decoder.Close();
    }
  });
  // One command takes all ten files, so each run pays for process start once.
  const double theirs = CommandSeconds(5, "tiffcp -c none" + inputs + " " + dir + "/out.tif");
  std::printf("ours   %8.2f ms  %8.1f Mpixel/s\n", ours * 1e3, pixels / ours / 1e6);
  std::printf("tiffcp %8.2f ms  %8.1f Mpixel/s (process start and uncompressed write included)\n", theirs * 1e3,
              pixels / theirs / 1e6);
  // Above 1 means our decoder took less time.
  std::printf("ratio (tiffcp time / ours) %.2f   [%u]\n", theirs / ours, sink);
  RunOrDie("rm -rf " + dir);
  return 0;
}
