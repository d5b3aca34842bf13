// Decode throughput of FlateDecode against `zlib-flate -uncompress` on the same compressed file,
// in one run. Both read the file; the peer writes to /dev/null, we discard into a buffer.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/filter.h"
#include "engine/filter_decode.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

namespace {

// Text-like data that deflates about 4:1, like content streams and many images.
std::vector<uint8_t> MakeData(size_t size) {
  std::vector<uint8_t> data(size);
  std::mt19937 rng(1);
  const char* words[] = {"BT ", "/F1 ", "12 ", "Tf ", "72 ", "712 ", "Td ", "(Hello) ", "Tj ", "ET\n", "q ", "Q\n"};
  size_t at = 0;
  while (at < size) {
    const char* word = words[rng() % 12];
    for (const char* p = word; *p && at < size; ++p) data[at++] = static_cast<uint8_t>(*p);
    if (rng() % 4 == 0 && at < size) data[at++] = static_cast<uint8_t>('0' + rng() % 10);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::vector<uint8_t> data = MakeData(megabytes << 20);
  uLongf compressedSize = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> compressed(compressedSize);
  compress2(compressed.data(), &compressedSize, data.data(), static_cast<uLong>(data.size()), 9);
  compressed.resize(compressedSize);

  char path[] = "/tmp/zarvol-bench-flate-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  FILE* file = fdopen(fd, "wb");
  std::fwrite(compressed.data(), 1, compressed.size(), file);
  std::fclose(file);
  std::printf("data: %zu MB decoded, %.1f MB compressed (file %s)\n", megabytes, compressed.size() / 1048576.0, path);

  int64_t decoded = 0;
  double ours = BestSeconds(5, [&] {
    // A decoding chain never closes the descriptor at its bottom: we do.
    int input = open(path, O_RDONLY);
    FILTER* head = new FlateDecode(new FILTER(input));
    static uint8_t sink[1 << 16];
    decoded = 0;
    for (int64_t n; (n = head->Read(sink, sizeof sink)) > 0;) decoded += n;
    CloseAndDeleteFilter(&head);
    close(input);
  });
  if (decoded != static_cast<int64_t>(data.size())) {
    std::fprintf(stderr, "decoded %lld bytes, expected %zu\n", static_cast<long long>(decoded), data.size());
    return 1;
  }
  const std::string command = std::string("zlib-flate -uncompress < '") + path + "' > /dev/null";
  double theirs = CommandSeconds(5, command);
  unlink(path);
  const double mb = static_cast<double>(megabytes);
  std::printf("FlateDecode  ours %8.1f MB/s   zlib-flate -uncompress %8.1f MB/s   ratio (ours/peer) %.2f\n",
              mb / ours, mb / theirs, theirs / ours);
  return 0;
}
