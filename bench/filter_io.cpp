// Byte-stream throughput: FILTER's GetByte and PutByte over a 64 MB file against stdio's
// getc_unlocked and putc_unlocked on the same file, in one run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"

using benchtiming::BestSeconds;

namespace {

// Compares byte-at-a-time writing, reading and seeking through FILTER with the same loops over
// stdio, best of three each. The steps depend on their order: the write tests create the file that
// the read and seek tests use, and it is unlinked after the last of them. Both writers store the
// same data, so it does not matter whose file is read.
void Report(const char* job, double ours, double peer, double megabytes) {
  // A ratio above 1 means FILTER took less time.
  std::printf("%-28s zarvol %7.1f MB/s   stdio %7.1f MB/s   ratio %.2f\n", job, megabytes / ours, megabytes / peer,
              peer / ours);
}

}  // namespace

int main() {
  const size_t size = 64u << 20;
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/zarvol-bench-filter-io";
  std::vector<uint8_t> data(size);
  std::mt19937 random(1);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  double megabytes = size / 1048576.0;

  // Sums the bytes read and is printed at the end, so the compiler cannot drop the read loops.
  unsigned long sink = 0;
  double writeOurs = BestSeconds(3, [&] {
    FILTER* out = FILTER::OpenWrite(path.c_str());
    for (size_t i = 0; i < size; ++i) out->PutByte(data[i]);
    // Closing is part of the timed job, so bytes still in a buffer are counted, as with fclose
    // below.
    CloseAndDeleteFilter(&out);
  });
  double writePeer = BestSeconds(3, [&] {
    FILE* out = std::fopen(path.c_str(), "wb");
    for (size_t i = 0; i < size; ++i) putc_unlocked(data[i], out);
    std::fclose(out);
  });
  double readOurs = BestSeconds(3, [&] {
    FILTER* in = FILTER::OpenRead(path.c_str());
    // Only a negative value ends the loop; a zero byte is ordinary data.
    for (int byte; (byte = in->GetByte()) >= 0;) sink += static_cast<unsigned>(byte);
    CloseAndDeleteFilter(&in);
  });
  double readPeer = BestSeconds(3, [&] {
    FILE* in = std::fopen(path.c_str(), "rb");
    for (int byte; (byte = getc_unlocked(in)) != EOF;) sink += static_cast<unsigned>(byte);
    std::fclose(in);
  });
  // The cross-reference reader's pattern: seek, then a few hundred bytes.
  std::vector<int64_t> offsets(20000);
  // The largest offset is size - 513, so 300 bytes can be read from any of them without reaching
  // the end. They are drawn once, and both sides visit the same places in the same order.
  for (auto& offset : offsets) offset = static_cast<int64_t>(random() % (size - 512));
  // Counts only the bytes read after the seeks: 20000 x 300 is about 5.7 MB.
  double seekMegabytes = offsets.size() * 300 / 1048576.0;
  double seekOurs = BestSeconds(3, [&] {
    FILTER* in = FILTER::OpenRead(path.c_str());
    for (int64_t offset : offsets) {
      in->Seek(offset);
      for (int k = 0; k < 300; ++k) sink += static_cast<unsigned>(in->GetByte());
    }
    CloseAndDeleteFilter(&in);
  });
  double seekPeer = BestSeconds(3, [&] {
    FILE* in = std::fopen(path.c_str(), "rb");
    for (int64_t offset : offsets) {
      fseeko(in, offset, SEEK_SET);
      for (int k = 0; k < 300; ++k) sink += static_cast<unsigned>(getc_unlocked(in));
    }
    std::fclose(in);
  });
  unlink(path.c_str());
  Report("write by PutByte", writeOurs, writePeer, megabytes);
  Report("read by GetByte", readOurs, readPeer, megabytes);
  Report("seek + 300 bytes (20000x)", seekOurs, seekPeer, seekMegabytes);
  std::printf("(checksum %lu)\n", sink);
  return 0;
}
