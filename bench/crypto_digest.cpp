// Throughput of our MD5, SHA-256 and AES-256-CBC against md5sum, sha256sum and openssl enc over
// the same file, in one run. The peers' figures include reading the file from the page cache.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "engine/crypt.h"

using benchtiming::BestSeconds;
using benchtiming::CommandSeconds;

namespace {

// Times each algorithm on a buffer in memory, then the matching command on a temporary file with
// the same random bytes, and prints both throughputs. The digests read the buffer, encryption
// works in place on a copy, and decryption goes on with what encryption left there. The file has
// to exist until the last command has run.
void Report(const char* job, const char* peer, double bytes, double ours, double theirs) {
  const double mb = bytes / (1024.0 * 1024.0);
  // Both sides handle the same number of bytes, so the throughput ratio is the inverse time ratio:
  // 128 MB in 0.2 s against 0.4 s gives 2.00.
  std::printf("%-12s ours %8.1f MB/s   %-28s %8.1f MB/s   ratio (ours/peer) %.2f\n", job, mb / ours, peer,
              mb / theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  // Whole megabytes are a multiple of 8, which the fill loop needs to reach the end, and of 16,
  // which AES needs without padding.
  const size_t size = megabytes << 20;
  std::vector<uint8_t> data(size);
  // The fixed seed gives the same bytes in every run of the benchmark.
  std::mt19937_64 rng(1);
  for (size_t k = 0; k + 8 <= size; k += 8) {
    uint64_t v = rng();
    for (int b = 0; b < 8; ++b) data[k + b] = uint8_t(v >> (8 * b));
  }
  char path[] = "/tmp/zarvol-bench-crypto-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  FILE* file = fdopen(fd, "wb");
  std::fwrite(data.data(), 1, size, file);
  // Closing flushes the data before any peer reads the file, and also closes fd.
  std::fclose(file);
  const std::string quoted = std::string("'") + path + "'";
  std::printf("buffer: %zu MB of random bytes (file %s)\n", megabytes, path);

  // Sized for SHA-256; MD5 fills only the first 16 bytes.
  uint8_t digest[32];
  double ours = BestSeconds(3, [&] {
    MD5CTX ctx;
    MD5Init(ctx);
    MD5Update(ctx, data.data(), size);
    MD5Final(digest, ctx);
  });
  Report("MD5", "md5sum", double(size), ours, CommandSeconds(3, "md5sum " + quoted + " >/dev/null"));

  ours = BestSeconds(3, [&] {
    SHA256CTX ctx;
    Sha256Init(ctx);
    Sha256Update(ctx, data.data(), size);
    Sha256Final(digest, ctx);
  });
  Report("SHA-256", "sha256sum", double(size), ours, CommandSeconds(3, "sha256sum " + quoted + " >/dev/null"));

  const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> work = data;
  ours = BestSeconds(3, [&] {
    AESCTX ctx{};
    AesSetEncryptKey(key, 32, ctx.key);
    ctx.ivSeen = 1;
    AesCbcEncrypt(ctx, work.data(), work.data() + size);
  });
  // Must spell the same 32 bytes as key.
  const std::string hexKey = "0102030405060708090a0b0c0d0e0f1000000000000000000000000000000000";
  Report("AES-256-CBC", "openssl enc (AES-NI)", double(size), ours,
         CommandSeconds(3, "openssl enc -aes-256-cbc -nopad -K " + hexKey +
                               " -iv 00000000000000000000000000000000 -in " + quoted + " -out /dev/null"));
  ours = BestSeconds(3, [&] {
    AESCTX ctx{};
    AesSetDecryptKey(key, 32, ctx.key);
    ctx.ivSeen = 1;
    ctx.DecryptCBC(work.data(), work.data() + size);
  });
  // The peer decrypts the random file itself, not ciphertext. With -nopad there is no padding to
  // check, so it still exits with 0, as CommandSeconds requires.
  Report("AES-256-CBC-d", "openssl enc -d (AES-NI)", double(size), ours,
         CommandSeconds(3, "openssl enc -d -aes-256-cbc -nopad -K " + hexKey +
                               " -iv 00000000000000000000000000000000 -in " + quoted + " -out /dev/null"));
  std::remove(path);
  return 0;
}
