/*
 * Checks the FILTER stream classes by comparing what they read and write with bytes obtained
 * another way: a plain file read, a reference model, or the cmp, md5sum and head tools. Many tests
 * are tables of rows run in a loop, with SCOPED_TRACE naming the row that failed. File streams do
 * their input and output through the global g_hooks, so a test can swap entries to shorten, count
 * or fail the calls, and HookScope puts the old ones back. Streams from OpenRead and OpenWrite are
 * heap objects that the test itself must close and delete. Later tests cover memory streams, the
 * growing PDFOSTREAM, and chains built from two small pass-through coders.
 */
#include "engine/filter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/process_state.h"
#include "zarvol.h"

using testsupport::ReadFileBytes;

using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Installs file hooks for one scope and restores the previous ones.
class HookScope {
 public:
  // Construction just copies the current hooks; the caller assigns g_hooks afterwards. The
  // destructor restores the copy even when a fatal ASSERT returns from the test early, so replaced
  // hooks do not reach the next test.
  HookScope() : saved_(g_hooks) {}
  ~HookScope() { g_hooks = saved_; }

 private:
  HostHooks saved_;
};

// Raised by both reading hooks. BlockEdges sets it to zero before it opens a stream, so the count
// there belongs to a single row.
int g_readCalls = 0;
int g_writeCalls = 0;

// Delivers at most one byte whatever was asked, which POSIX read may also do. A stream that took a
// short read for the end of the file would stop after one byte. A count of 0 stays 0.
int OneByteRead(int fd, void* buffer, unsigned int count) {
  ++g_readCalls;
  return static_cast<int>(read(fd, buffer, count ? 1 : 0));
}
int OneByteWrite(int fd, const void* buffer, unsigned int count) {
  ++g_writeCalls;
  return static_cast<int>(write(fd, buffer, count ? 1 : 0));
}
int CountingRead(int fd, void* buffer, unsigned int count) {
  ++g_readCalls;
  return static_cast<int>(read(fd, buffer, count));
}
int64_t PosixSeek(int fd, int64_t offset, int origin) { return lseek(fd, offset, origin); }
// Reports an error without touching the descriptor, so a failed write can be produced at will.
int FailingWrite(int, const void*, unsigned int) { return -1; }

void InstallOneByteHooks() {
  g_hooks.read = OneByteRead;
  g_hooks.write = OneByteWrite;
  g_hooks.seek = PosixSeek;
}

// Returns an empty list when the directory cannot be opened; callers assert on the list, so a
// missing corpus fails the test instead of passing with nothing checked. Subdirectories are
// skipped by the S_ISREG test.
std::vector<std::string> CorpusFiles(int64_t maxSize) {
  std::vector<std::string> files;
  std::string dir = testsupport::CorpusDir() + "/qpdf";
  DIR* handle = opendir(dir.c_str());
  if (!handle) return files;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxSize) files.push_back(path);
  }
  closedir(handle);
  // The order of readdir is unspecified. Sorting makes picks by index, as in
  // TruncatedCopiesEndAtTheirLength, the same on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// The descriptor that opendir holds is itself listed and counted. That adds one to both the count
// before and the count after, so comparing two results stays exact. It relies on the Linux /proc
// file system.
int OpenDescriptorCount() {
  int count = 0;
  DIR* handle = opendir("/proc/self/fd");
  while (dirent* entry = readdir(handle))
    if (entry->d_name[0] != '.') ++count;
  closedir(handle);
  return count;
}

// The output of mt19937 is fixed by the C++ standard, so equal size and seed give equal bytes on
// any platform. The low 8 bits of each number are kept.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// How a reader takes a file's bytes through FILTER.
struct ReadMethod {
  const char* name;
  // The size is passed for ReadBySeeks, which needs it to choose positions; the other methods
  // ignore it and run until the stream reports its end.
  std::function<std::vector<uint8_t>(FILTER&, size_t fileSize)> read;
};

// GetByte returns 0 to 255 for data and a negative value at the end, so the int must be tested
// before it is narrowed; as a uint8_t, -1 would look like the byte 0xFF.
std::vector<uint8_t> ReadByBytes(FILTER& stream, size_t) {
  std::vector<uint8_t> out;
  for (int byte; (byte = stream.GetByte()) >= 0;) out.push_back(static_cast<uint8_t>(byte));
  return out;
}

// A read shorter than the chunk marks the end. When the length is a multiple of the chunk, one
// more read that gives 0 is needed: 8194 bytes in chunks of 4097 take reads of 4097, 4097 and 0.
std::vector<uint8_t> ReadByChunks(FILTER& stream, int64_t chunk) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  for (;;) {
    int64_t got = stream.Read(buffer.data(), chunk);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (got < chunk) return out;
  }
}

// Reads short runs at random positions and lays them into a copy of the file's size.
std::vector<uint8_t> ReadBySeeks(FILTER& stream, size_t fileSize) {
  std::vector<uint8_t> out(fileSize, 0);
  std::vector<bool> seen(fileSize, false);
  // Seeding with the file size repeats the same positions on each run, so a failure can be
  // reproduced.
  std::mt19937 random(static_cast<unsigned>(fileSize));
  for (int i = 0; i < 60 && fileSize > 0; ++i) {
    int64_t at = static_cast<int64_t>(random() % fileSize);
    stream.Seek(at);
    int run = static_cast<int>(random() % 600);
    for (int k = 0; k < run && at + k < static_cast<int64_t>(fileSize); ++k) {
      int byte = stream.GetByte();
      // The loop stays below fileSize, so an end here is an error. The empty result then differs
      // from the expected bytes, as the loop runs for non-empty files alone.
      if (byte < 0) return {};
      out[at + k] = static_cast<uint8_t>(byte);
      seen[at + k] = true;
    }
  }
  // Bytes never visited are read in one sweep from the start.
  stream.Seek(0);
  // Visited bytes are read again to keep the stream in step with k, but the value found by seeking
  // is kept. A wrong byte from a seek therefore still shows up in the comparison instead of being
  // covered by the sweep.
  for (size_t k = 0; k < fileSize; ++k) {
    int byte = stream.GetByte();
    if (!seen[k]) out[k] = static_cast<uint8_t>(byte);
  }
  return out;
}

// Order and names both matter to callers: HooksGivingOneByteReadTheSame picks entries 0, 3 and 5,
// and CheckCorpusReads compares the names "GetByte" and "random seeks". The chunks 4095 and 4097
// lie on either side of the 4096-byte block, so reads drift across its edges.
const std::vector<ReadMethod>& ReadMethods() {
  static const std::vector<ReadMethod> methods = {
      {"GetByte", ReadByBytes},
      {"Read(1)", [](FILTER& s, size_t) { return ReadByChunks(s, 1); }},
      {"Read(4095)", [](FILTER& s, size_t) { return ReadByChunks(s, 4095); }},
      {"Read(4097)", [](FILTER& s, size_t) { return ReadByChunks(s, 4097); }},
      {"Read(1 MB)", [](FILTER& s, size_t) { return ReadByChunks(s, 1 << 20); }},
      {"random seeks", ReadBySeeks},
  };
  return methods;
}

// Opens a fresh stream for each pair of file and method, so no position or buffer carries over. A
// failed ASSERT leaves this helper and skips the remaining pairs.
void CheckCorpusReads(const std::vector<std::string>& files, const std::vector<ReadMethod>& methods, bool useCmp) {
  ASSERT_FALSE(files.empty()) << "no corpus files under " << testsupport::CorpusDir();
  TempDir temp;
  for (const std::string& path : files) {
    std::vector<uint8_t> expected = ReadFileBytes(path);
    for (const ReadMethod& method : methods) {
      SCOPED_TRACE(path + " by " + method.name);
      FILTER* stream = FILTER::OpenRead(path.c_str());
      ASSERT_NE(stream, nullptr);
      std::vector<uint8_t> got = method.read(*stream, expected.size());
      // For this one method the bytes go through a file and cmp, a check that does not depend on
      // ReadFileBytes. The other methods are compared in memory.
      if (useCmp && std::string(method.name) == "GetByte") {
        std::string copy = temp.File("copy");
        WriteFileBytes(copy, got);
        auto result = testsupport::Run("cmp " + ShellQuote(path) + " " + ShellQuote(copy));
        EXPECT_EQ(result.status, 0) << result.output;
      } else {
        EXPECT_TRUE(got == expected) << "bytes differ (" << got.size() << " of " << expected.size() << ")";
      }
      // The sequential methods go on until the stream reports its end, and that last attempt must
      // not move the position beyond the file's length.
      if (std::string(method.name) != "random seeks") { EXPECT_EQ(stream->Tell(), static_cast<int64_t>(expected.size())); }
      EXPECT_EQ(stream->Length(), static_cast<int64_t>(expected.size()));
      // Takes the address of the pointer because it also sets it to null, which the next line
      // checks.
      CloseAndDeleteFilter(&stream);
      EXPECT_EQ(stream, nullptr);
    }
  }
}

TEST(FilterRead, CorpusFilesReadAsOnDisk) {
  ZARVOL_REQUIRE_TOOL("cmp");
  CheckCorpusReads(CorpusFiles(INT64_MAX), ReadMethods(), true);
}

TEST(FilterRead, HooksGivingOneByteReadTheSame) {
  HookScope scope;
  InstallOneByteHooks();
  // GetByte, Read(4097) and the random seeks. With one byte per hook call, reading a 16 KiB file
  // through GetByte takes at least 16384 calls, hence the limit on file size below.
  std::vector<ReadMethod> methods = {ReadMethods()[0], ReadMethods()[3], ReadMethods()[5]};
  CheckCorpusReads(CorpusFiles(16 * 1024), methods, false);
}

// Block-level behaviour of a 5000-byte file, seen through the positions and the reads the hook counts.
TEST(FilterRead, BlockEdges) {
  TempDir temp;
  std::string path = temp.File("five-thousand");
  std::vector<uint8_t> data = Pattern(5000, 7);
  WriteFileBytes(path, data);
  struct Row {
    const char* name;
    std::vector<int64_t> seeks;  // each followed by one GetByte
    // Kept as int so that -1 for the end differs from the data byte 0xFF.
    std::vector<int> bytes;      // expected, -1 for the end
    std::vector<int64_t> tells;  // after each GetByte
    int reads;                   // hook reads in total
  };
  // The read counts follow from the 4096-byte block. The first block is full and costs one read;
  // the second holds 904 bytes and costs two. So 4100, 10, 4100 makes 2 + 1 + 2 = 5. At 100000
  // there is no data and the first read already answers 0, while a negative position must not
  // reach the hook at all.
  const std::vector<Row> rows = {
      // A short block costs a second read that answers 0 (the end of the file).
      {"seek into the second block", {4100}, {data[4100]}, {4101}, 2},
      {"seek back inside the same block", {4100, 4097, 4999}, {data[4100], data[4097], data[4999]}, {4101, 4098, 5000}, 4},
      {"seek to the first block and back", {4100, 10, 4100}, {data[4100], data[10], data[4100]}, {4101, 11, 4101}, 5},
      {"seek to the end", {5000}, {-1}, {5000}, 2},
      {"seek past the end in the last block", {4096 + 1500}, {-1}, {4096 + 1500}, 2},
      {"seek past the end in a later block", {100000}, {-1}, {100000}, 1},
      {"past the end after reading the last block", {4999, 6000}, {data[4999], -1}, {5000, 6000}, 4},
      {"negative position", {-5}, {-1}, {-5}, 0},
  };
  HookScope scope;
  g_hooks.read = CountingRead;
  g_hooks.seek = PosixSeek;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset before the stream is opened, so a read made by OpenRead itself would be counted as
    // well.
    g_readCalls = 0;
    FILTER* stream = FILTER::OpenRead(path.c_str());
    ASSERT_NE(stream, nullptr);
    for (size_t i = 0; i < row.seeks.size(); ++i) {
      stream->Seek(row.seeks[i]);
      EXPECT_EQ(stream->GetByte(), row.bytes[i]) << "step " << i;
      // A file stream keeps the position it was sent to even where there is no data: Tell answers
      // 100000 or -5 after the failed GetByte.
      EXPECT_EQ(stream->Tell(), row.tells[i]) << "step " << i;
    }
    EXPECT_EQ(g_readCalls, row.reads);
    CloseAndDeleteFilter(&stream);
  }
}

// Truncated copies (made by head -c) read at offsets of the whole file: nothing past the end.
TEST(FilterRead, TruncatedCopiesEndAtTheirLength) {
  ZARVOL_REQUIRE_TOOL("head");
  std::vector<std::string> files = CorpusFiles(INT64_MAX);
  ASSERT_GE(files.size(), 3u);
  TempDir temp;
  // First, middle and last of the sorted list; the check for at least three files makes these
  // three different files.
  for (size_t pick : {size_t{0}, files.size() / 2, files.size() - 1}) {
    const std::string& path = files[pick];
    std::vector<uint8_t> whole = ReadFileBytes(path);
    for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t{4096}, size_t{1}}) {
      // Skips cuts that would not shorten the file. For an empty file, size() - 1 wraps round to
      // the largest size_t and is dropped here too.
      if (keep >= whole.size()) continue;
      SCOPED_TRACE(path + " cut to " + std::to_string(keep));
      std::string copy = temp.File("cut");
      auto made = testsupport::Run("head -c " + std::to_string(keep) + " " + ShellQuote(path) + " > " + ShellQuote(copy));
      ASSERT_EQ(made.status, 0) << made.output;
      FILTER* stream = FILTER::OpenRead(copy.c_str());
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(stream->Length(), static_cast<int64_t>(keep));
      // The offset that still has data comes last, after three at or past the end, so it also
      // shows that seeking back makes the stream readable again after an end was reported.
      for (size_t offset : {keep, keep + 1, whole.size() - 1, keep - 1}) {
        stream->Seek(static_cast<int64_t>(offset));
        int expected = offset < keep ? whole[offset] : -1;
        EXPECT_EQ(stream->GetByte(), expected) << "at " << offset;
        uint8_t buffer[64];
        // GetByte may have moved the position by one, so the block read needs its own seek.
        stream->Seek(static_cast<int64_t>(offset));
        // With keep at 4096, offset 4095 leaves one byte to read, while 4096 and 4097 leave none.
        int64_t expectedCount = offset < keep ? std::min<int64_t>(64, static_cast<int64_t>(keep - offset)) : 0;
        EXPECT_EQ(stream->Read(buffer, 64), expectedCount) << "at " << offset;
      }
      CloseAndDeleteFilter(&stream);
    }
  }
}

TEST(FilterRead, ReadingToTheEndOfAFiveThousandByteFile) {
  TempDir temp;
  std::string path = temp.File("f");
  std::vector<uint8_t> data = Pattern(5000, 3);
  WriteFileBytes(path, data);
  FILTER* stream = FILTER::OpenRead(path.c_str());
  ASSERT_NE(stream, nullptr);
  // Larger than the file, so one Read has to cross from the first block into the second and then
  // meet the end.
  std::vector<uint8_t> buffer(6000);
  EXPECT_EQ(stream->Read(buffer.data(), 6000), 5000);
  // The buffer now holds the second block alone: 5000 - 4096 = 904 bytes between start and put.
  EXPECT_EQ(stream->put - stream->start, 904);
  EXPECT_TRUE(stream->eof);
  EXPECT_EQ(stream->Tell(), 5000);
  EXPECT_EQ(stream->GetByte(), -1);
  CloseAndDeleteFilter(&stream);
}

// Pushed-back bytes over a file stream and a memory stream.
TEST(FilterUnget, PushBackRows) {
  struct Row {
    const char* name;
    int readFirst;            // bytes read before pushing back
    std::vector<int> pushed;  // pushed in this order
    std::vector<int> expected;
    bool throws;
  };
  // A fresh buffer has room for three bytes in front of its data. After bytes have been read,
  // pushing back steps over what is already buffered and the value handed in is not used: with A
  // and B read, pushing 'q' yields B again.
  const std::vector<Row> rows = {
      {"three at a fresh buffer, newest first", 0, {'x', 'y', 'z'}, {'z', 'y', 'x', 'A', 'B'}, false},
      {"a fourth throws", 0, {'x', 'y', 'z', 'w'}, {}, true},
      {"mid-buffer the buffered byte comes back", 2, {'q'}, {'B', 'C'}, false},
      {"-1 is ignored", 1, {-1}, {'B'}, false},
      // The last bytes are still buffered: stepping back returns them.
      {"after the end of the data", 5, {'q', 'r'}, {'D', 'E', -1}, false},
  };
  TempDir temp;
  std::string path = temp.File("abcde");
  testsupport::WriteFileText(path, "ABCDE");
  // Kind 0 is a file stream and kind 1 a memory stream over the same five bytes; both must pass
  // the same rows.
  for (int kind = 0; kind < 2; ++kind) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind ? "memory: " : "file: ") + row.name);
      // Built anew for each row, so whatever a stream does to its block cannot reach the next row.
      // It must stay alive until the stream over it is closed.
      uint8_t block[] = {'A', 'B', 'C', 'D', 'E'};
      FILTER* stream = kind ? new MEMSTREAM(block, 5) : FILTER::OpenRead(path.c_str());
      ASSERT_NE(stream, nullptr);
      for (int i = 0; i < row.readFirst; ++i) stream->GetByte();
      int64_t tellBefore = stream->Tell();
      if (row.throws) {
        EXPECT_THROW(
            {
              for (int byte : row.pushed) stream->UngetByte(byte);
            },
            ZARVOL_RETURN_CODE);
      } else {
        int counted = 0;
        for (int byte : row.pushed) {
          stream->UngetByte(byte);
          // A pushed -1 is not counted, since it must leave the position alone.
          counted += byte >= 0;
        }
        // Three bytes pushed at position 0 of the file stream make Tell answer 0 - 3 = -3. The
        // position is checked for the file stream alone.
        if (kind == 0) { EXPECT_EQ(stream->Tell(), tellBefore - counted); }
        for (int byte : row.expected) EXPECT_EQ(stream->GetByte(), byte);
      }
      CloseAndDeleteFilter(&stream);
    }
  }
}

TEST(FilterBytes, ReadBESkipEolRows) {
  struct Row {
    std::string data;
    std::function<void(FILTER&)> check;
  };
  // ReadBE fills missing bytes with 0xFF, so 01 02 read as four bytes gives 0x0102FFFF. SkipEol
  // returns a flag, not a length: 1 for the pair CR LF as well as for a single CR or LF, and 0
  // with nothing consumed otherwise. Data with zero bytes needs an explicit length, or the string
  // would stop at the first zero.
  const std::vector<Row> rows = {
      {"\x01\x02\x03\x04", [](FILTER& s) { EXPECT_EQ(s.ReadBE(4), 0x01020304u); }},
      {"\x01\x02", [](FILTER& s) { EXPECT_EQ(s.ReadBE(4), 0x0102FFFFu); }},
      {"", [](FILTER& s) { EXPECT_EQ(s.ReadBE(2), 0xFFFFu); }},
      {std::string("\x80\x00\x00\x00\x00\x00\x00\x01", 8), [](FILTER& s) { EXPECT_EQ(s.ReadBE(8), 0x8000000000000001ull); }},
      {"\r\nX", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 1); EXPECT_EQ(s.GetByte(), 'X'); }},
      {"\rX", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 1); EXPECT_EQ(s.GetByte(), 'X'); }},
      {"\nX", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 1); EXPECT_EQ(s.GetByte(), 'X'); }},
      {"\r", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 1); EXPECT_EQ(s.GetByte(), -1); }},
      {"X\n", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 0); EXPECT_EQ(s.GetByte(), 'X'); }},
      {"", [](FILTER& s) { EXPECT_EQ(s.SkipEol(), 0); EXPECT_EQ(s.GetByte(), -1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.data));
    std::vector<uint8_t> block(row.data.begin(), row.data.end());
    MEMSTREAM stream(block.empty() ? nullptr : block.data(), static_cast<int64_t>(block.size()));
    row.check(stream);
  }
}

// One step of a write script: a byte, a run, or a seek back before overwriting.
struct WriteStep {
  enum Kind { kByte, kRun, kSeek } kind;
  // The byte to put for kByte, the target position for kSeek, and an unused 0 for kRun, whose data
  // is in bytes.
  int64_t value;
  std::vector<uint8_t> bytes;
};

// Builds the same script for the same seed. Of ten picks, 0 to 3 put one byte, 4 to 7 write a run
// of up to 299 bytes, 8 a run of up to 19999, and 9 seeks. Overwritten bytes count towards total,
// so the file can end up shorter than total, and the last run can take the count past it.
std::vector<WriteStep> WriteScript(unsigned seed, size_t total) {
  std::mt19937 random(seed);
  std::vector<WriteStep> steps;
  size_t written = 0, at = 0, fileSize = 0;
  while (written < total) {
    unsigned pick = random() % 10;
    size_t length = 0;
    if (pick < 4) {
      steps.push_back({WriteStep::kByte, static_cast<int64_t>(random() & 0xFF), {}});
      length = 1;
    } else if (pick < 9) {
      // The length can come out as 0, so writing an empty run is part of the script too.
      length = random() % (pick == 8 ? 20000 : 300);
      steps.push_back({WriteStep::kRun, 0, Pattern(length, random())});
    } else {
      // The + 1 allows a seek to the very end and keeps the modulus above zero for an empty file.
      // A target beyond the end cannot occur, so the file has no holes, which ApplyScript depends
      // on.
      at = random() % (fileSize + 1);
      steps.push_back({WriteStep::kSeek, static_cast<int64_t>(at), {}});
    }
    written += length;
    at += length;
    fileSize = std::max(fileSize, at);
  }
  return steps;
}

// Reference: what the script leaves in a file.
std::vector<uint8_t> ApplyScript(const std::vector<WriteStep>& steps) {
  std::vector<uint8_t> file;
  size_t at = 0;
  // Appends at the end and overwrites before it. This needs at to be no greater than the file's
  // size, which the seeks from WriteScript guarantee.
  auto put = [&](uint8_t byte) {
    if (at == file.size())
      file.push_back(byte);
    else
      file[at] = byte;
    ++at;
  };
  for (const WriteStep& step : steps) {
    if (step.kind == WriteStep::kByte) put(static_cast<uint8_t>(step.value));
    if (step.kind == WriteStep::kRun)
      for (uint8_t byte : step.bytes) put(byte);
    if (step.kind == WriteStep::kSeek) at = static_cast<size_t>(step.value);
  }
  return file;
}

TEST(FilterWrite, MixedWritesMatchTheReference) {
  ZARVOL_REQUIRE_TOOL("cmp");
  struct Row {
    const char* name;
    unsigned seed;
    size_t total;
    bool oneByteHooks;
  };
  const std::vector<Row> rows = {
      {"1 MB, POSIX", 1, 1 << 20, false},
      {"1 MB, another script", 2, 1 << 20, false},
      {"200 KB through one-byte hooks", 3, 200 << 10, true},
      {"under one block", 4, 3000, false},
  };
  TempDir temp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared inside the loop so the one-byte hooks are gone again before the next row, which
    // expects the ordinary ones.
    HookScope scope;
    if (row.oneByteHooks) InstallOneByteHooks();
    std::vector<WriteStep> steps = WriteScript(row.seed, row.total);
    std::string path = temp.File("out");
    FILTER* stream = FILTER::OpenWrite(path.c_str());
    ASSERT_NE(stream, nullptr);
    int64_t at = 0, size = 0;
    for (const WriteStep& step : steps) {
      // The comma keeps the write and the update of at in one statement, so both depend on the if;
      // the run below does the same.
      if (step.kind == WriteStep::kByte) stream->PutByte(static_cast<int>(step.value)), ++at;
      if (step.kind == WriteStep::kRun)
        stream->Write(step.bytes.data(), static_cast<int64_t>(step.bytes.size())), at += step.bytes.size();
      if (step.kind == WriteStep::kSeek) stream->Seek(at = step.value);
      size = std::max(size, at);
      // Checked after each step, so the position must be right while bytes still wait in the
      // buffer, not just after a flush.
      ASSERT_EQ(stream->Tell(), at);
    }
    // Closing sends the buffered rest to the file and must come before cmp reads it. It also
    // happens while the row's hooks are still installed.
    EXPECT_EQ(stream->Close(), 0);
    delete stream;
    std::string reference = temp.File("reference");
    WriteFileBytes(reference, ApplyScript(steps));
    auto result = testsupport::Run("cmp " + ShellQuote(path) + " " + ShellQuote(reference));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(ReadFileBytes(path).size(), static_cast<size_t>(size));
  }
}

TEST(FilterWrite, DigestOfALinearWriteMatchesMd5sum) {
  ZARVOL_REQUIRE_TOOL("md5sum");
  // Covers an empty file, and lengths just below, at and just above the 4096-byte block.
  const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 1 << 20};
  TempDir temp;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string path = temp.File("linear");
    FILTER* stream = FILTER::OpenWrite(path.c_str());
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> data = Pattern(size, static_cast<unsigned>(size));
    for (size_t i = 0; i < size;) {
      size_t run = std::min<size_t>(size - i, i % 3 ? 1 : 777);
      if (run == 1)
        stream->PutByte(data[i]);
      else
        stream->Write(data.data() + i, static_cast<int64_t>(run));
      i += run;
    }
    // The digest is taken after Close, when the buffered rest has been written, and before delete,
    // since it is read from the stream object.
    EXPECT_EQ(stream->Close(), 0);
    uint8_t digest[16];
    stream->WrittenDigest(digest);
    delete stream;
    // Two digits for each of 16 bytes plus the terminator. Each snprintf writes three characters,
    // and the next call overwrites the terminator of the one before.
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    auto result = testsupport::Run("md5sum " + ShellQuote(path));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.substr(0, 32), std::string(hex));
  }
}

// With the writer's 64 KiB buffer the digest is hashed on its own thread: a digest taken midway
// and the final one still match md5sum of the file as it stood.
TEST(FilterWrite, DigestOfLargeBufferedWritesMatchesMd5sum) {
  ZARVOL_REQUIRE_TOOL("md5sum");
  TempDir temp;
  std::string path = temp.File("large");
  FILTER* stream = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(stream, nullptr);
  const size_t kBuffer = 65536;
  // The buffer is replaced before the first write, so no pending bytes are lost. Setting
  // ownsBuffer hands the malloc block to the stream; the test does not free it. The three pointers
  // and end must all refer to the new block.
  stream->start = static_cast<uint8_t*>(malloc(kBuffer));
  ASSERT_NE(stream->start, nullptr);
  stream->ownsBuffer = 1;
  stream->get = stream->put = stream->start;
  stream->end = stream->start + kBuffer;
  auto hexDigest = [&] {
    uint8_t digest[16];
    stream->WrittenDigest(digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex);
  };
  auto md5sum = [&] {
    auto result = testsupport::Run("md5sum " + ShellQuote(path));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a lambda that returns
    // a value.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output.substr(0, 32);
  };
  std::vector<uint8_t> data = Pattern(3 << 20, 5);
  // Half of the data is 1572864 bytes: 157 writes of 10000 and a last one of 2864. As 10000 does
  // not divide 65536, writes fall across the end of the buffer.
  for (size_t i = 0; i < data.size() / 2; i += 10000)
    stream->Write(data.data() + i, static_cast<int64_t>(std::min<size_t>(10000, data.size() / 2 - i)));
  // Without the flush, md5sum would read a file that still lacks the buffered bytes. The digest
  // taken here must not end the hashing, as the second half is added to it afterwards.
  stream->Flush();
  EXPECT_EQ(hexDigest(), md5sum());
  for (size_t i = data.size() / 2; i < data.size(); i += 10000)
    stream->Write(data.data() + i, static_cast<int64_t>(std::min<size_t>(10000, data.size() - i)));
  EXPECT_EQ(stream->Close(), 0);
  EXPECT_EQ(hexDigest(), md5sum());
  delete stream;
}

TEST(FilterWrite, ReadBackAfterWritingTheSameStream) {
  TempDir temp;
  std::string path = temp.File("rw");
  FILTER* stream = FILTER::OpenWrite(path.c_str());
  ASSERT_NE(stream, nullptr);
  std::vector<uint8_t> data = Pattern(10000, 9);
  stream->Write(data.data(), 10000);
  stream->Seek(4000);
  EXPECT_EQ(stream->GetByte(), data[4000]);
  // Writing after reading goes where the reader stands.
  stream->PutByte(0xAB);
  // The expected data gets the same change, so the final comparison covers the overwritten byte
  // and its untouched neighbours.
  data[4001] = 0xAB;
  EXPECT_EQ(stream->Tell(), 4002);
  // Reading resumes right behind the written byte: 4000 was read, 4001 written, and 4002 comes
  // next, with no seek between the two directions.
  EXPECT_EQ(stream->GetByte(), data[4002]);
  CloseAndDeleteFilter(&stream);
  EXPECT_TRUE(ReadFileBytes(path) == data);
}

TEST(FilterWrite, PrintfAndBigEndianWrites) {
  struct Row {
    std::function<void(FILTER&)> write;
    std::string expected;
  };
  const std::string longText(2000, 'a');
  // Printf cuts its output at 1023 characters, so 2000 letters arrive as 1023, while WriteString
  // is not formatted. WriteBE writes the low bytes of the value: one byte of 0x1234 is 34, three
  // bytes of 0x01020304 are 02 03 04.
  const std::vector<Row> rows = {
      {[](FILTER& s) { s.Printf("%d 0 obj\n", 12); }, "12 0 obj\n"},
      {[&](FILTER& s) { s.Printf("%s", longText.c_str()); }, std::string(1023, 'a')},
      {[](FILTER& s) { s.WriteString("trailer"); }, "trailer"},
      {[](FILTER& s) { s.WriteBE(1, 0x1234); }, "\x34"},
      {[](FILTER& s) { s.WriteBE(3, 0x01020304); }, std::string("\x02\x03\x04", 3)},
      {[](FILTER& s) { s.WriteBE(4, 0x00FF0080); }, std::string("\x00\xFF\x00\x80", 4)},
  };
  TempDir temp;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.expected.substr(0, 20)));
    std::string path = temp.File("p");
    FILTER* stream = FILTER::OpenWrite(path.c_str());
    ASSERT_NE(stream, nullptr);
    row.write(*stream);
    CloseAndDeleteFilter(&stream);
    std::vector<uint8_t> got = ReadFileBytes(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), row.expected);
  }
}

// Descriptors: open/close cycles and failed writes leave the count unchanged.
TEST(FilterDescriptors, NoDescriptorLeaks) {
  TempDir temp;
  std::string path = temp.File("d");
  testsupport::WriteFileText(path, "data");
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Row> rows = {
      {"1000 open/read/close cycles",
       [&] {
         for (int i = 0; i < 1000; ++i) {
           FILTER* stream = FILTER::OpenRead(path.c_str());
           ASSERT_NE(stream, nullptr);
           stream->GetByte();
           CloseAndDeleteFilter(&stream);
         }
       }},
      {"a write to a full device",
       [&] {
         // This Linux device can be opened, but writes to it fail for lack of space. The short
         // text stays in the buffer, so the error appears when closing flushes it; the pointer
         // must be null and the descriptor released all the same.
         FILTER* stream = FILTER::OpenWrite("/dev/full");
         ASSERT_NE(stream, nullptr);
         stream->WriteString("more than nothing");
         EXPECT_THROW(CloseAndDeleteFilter(&stream), ZARVOL_RETURN_CODE);
         EXPECT_EQ(stream, nullptr);
       }},
      {"a write hook that fails",
       [&] {
         // Declared first and therefore destroyed last: the failing hook stays in place until the
         // stream has been closed and deleted.
         HookScope scope;
         g_hooks.write = FailingWrite;
         FILTER* stream = FILTER::OpenWrite(temp.File("w").c_str());
         ASSERT_NE(stream, nullptr);
         // More than a 4096-byte buffer can hold, so Write itself has to call the hook and throws
         // before Close is reached.
         std::vector<uint8_t> data(10000, 1);
         EXPECT_THROW(stream->Write(data.data(), 10000), ZARVOL_RETURN_CODE);
         // The second attempt to write also fails, yet Close must give up the descriptor, as the
         // fd of -1 below shows.
         EXPECT_THROW(stream->Close(), ZARVOL_RETURN_CODE);
         EXPECT_EQ(stream->fd, -1);
         EXPECT_EQ(stream->Close(), 0);  // closing twice never closes descriptor -1
         delete stream;
       }},
      {"a file that does not exist", [&] { EXPECT_EQ(FILTER::OpenRead(temp.File("missing").c_str()), nullptr); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int before = OpenDescriptorCount();
    row.run();
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST(MemStream, SeekTellRows) {
  struct Row {
    int64_t target;
    int expectedByte;
    int64_t expectedTell;  // before the read
  };
  // A memory stream clamps the target to its block: 11 and 1 << 30 become 10, and -1 and -100
  // become 0. This differs from a file stream, which keeps such positions as given.
  const std::vector<Row> rows = {
      {0, 'a', 0}, {3, 'd', 3}, {9, 'j', 9}, {10, -1, 10}, {11, -1, 10}, {1 << 30, -1, 10}, {-1, 'a', 0}, {-100, 'a', 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    uint8_t block[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    MEMSTREAM stream(block, 10);
    // Moves off position 0 first, so the rows that expect 0 show that Seek really went back.
    stream.GetByte();
    stream.Seek(row.target);
    EXPECT_EQ(stream.Tell(), row.expectedTell);
    EXPECT_EQ(stream.GetByte(), row.expectedByte);
  }
}

TEST(MemStream, OwnBlockAndEmptyStreams) {
  // Given null and a size, the stream supplies a block of its own, whose first byte must read as
  // zero. Asking for 20 bytes then yields the 16 that exist, and reads after Close must report the
  // end.
  MEMSTREAM own(nullptr, 16);
  EXPECT_EQ(own.Read(nullptr, 0), 0);
  uint8_t out[20];
  EXPECT_EQ(own.Read(out, 20), 16);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(own.GetByte(), -1);
  EXPECT_EQ(own.Close(), 0);
  EXPECT_EQ(own.GetByte(), -1);
  MEMSTREAM empty(nullptr, 0);
  EXPECT_EQ(empty.GetByte(), -1);
  FILTER overBlock(nullptr, 8);
  EXPECT_EQ(overBlock.Length(), 8);
  EXPECT_THROW(overBlock.PutByte(1), ZARVOL_RETURN_CODE);  // EOF set: no room to write
}

TEST(PdfOStream, GrowthAndReadBack) {
  struct Row {
    size_t written;
    int64_t blockSize;
  };
  // The block starts at 32 bytes and doubles when a byte no longer fits: 32 bytes still fit, 33
  // need 64, and 100000 need 131072.
  const std::vector<Row> rows = {{1, 32}, {32, 32}, {33, 64}, {1000, 1024}, {100000, 131072}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    PDFOSTREAM stream;
    std::vector<uint8_t> data = Pattern(row.written, static_cast<unsigned>(row.written));
    // The first half goes in byte by byte and the rest in one Write, so both paths have to grow
    // the block.
    for (size_t i = 0; i < data.size() / 2; ++i) stream.PutByte(data[i]);
    stream.Write(data.data() + data.size() / 2, static_cast<int64_t>(data.size() - data.size() / 2));
    EXPECT_EQ(stream.end - stream.start, row.blockSize);
    EXPECT_EQ(stream.Size(), static_cast<int64_t>(row.written));
    EXPECT_EQ(stream.Tell(), static_cast<int64_t>(row.written));
    // The seek is required before reading back; FailureRows shows that reading straight after
    // writing throws.
    stream.Seek(0);
    std::vector<uint8_t> back(row.written);
    EXPECT_EQ(stream.Read(back.data(), static_cast<int64_t>(row.written)), static_cast<int64_t>(row.written));
    EXPECT_TRUE(back == data);
    EXPECT_EQ(stream.GetByte(), -1);
  }
}

TEST(PdfOStream, FailureRows) {
  struct Row {
    const char* name;
    std::function<void(PDFOSTREAM&)> run;
  };
  // In the last row 32 characters fill the first block exactly, and after the seek one further
  // PutByte has to throw.
  const std::vector<Row> rows = {
      {"read without a seek", [](PDFOSTREAM& s) { s.WriteString("abc"); s.GetByte(); }},
      {"read of an empty stream", [](PDFOSTREAM& s) { s.GetByte(); }},
      {"write past the room after a seek",
       [](PDFOSTREAM& s) {
         s.WriteString(std::string(32, 'x').c_str());
         s.Seek(0);
         s.PutByte('y');
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PDFOSTREAM stream;
    // Caught by hand because the value of the code matters; EXPECT_THROW would check just its
    // type.
    try {
      row.run(stream);
      ADD_FAILURE() << "no code thrown";
    } catch (ZARVOL_RETURN_CODE code) {
      EXPECT_EQ(code, IOERROR);
    }
  }
}

TEST(PdfOStream, CopyFromRows) {
  struct Row {
    size_t sourceSize;
    int64_t asked;
    int64_t copied;
  };
  // The result is the smaller of what was asked and what the source holds: 100 asked from 10 bytes
  // copies 10. The large rows cover requests above 65536.
  const std::vector<Row> rows = {{0, 10, 0}, {10, 10, 10}, {10, 4, 4}, {10, 100, 10}, {70000, 70000, 70000}, {70000, 65537, 65537}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sourceSize);
    std::vector<uint8_t> data = Pattern(row.sourceSize, 5);
    MEMSTREAM source(data.empty() ? nullptr : data.data(), static_cast<int64_t>(data.size()));
    PDFOSTREAM target;
    target.WriteString("head");
    EXPECT_EQ(target.CopyFrom(&source, row.asked), row.copied);
    // Fatal, so that memcmp cannot run past the end of the target. The 4 is the length of "head",
    // which must stay in front of the copied bytes.
    ASSERT_EQ(target.Size(), 4 + row.copied);
    if (row.copied) { EXPECT_EQ(memcmp(target.Data() + 4, data.data(), static_cast<size_t>(row.copied)), 0); }
  }
}

// A decoder that passes its source through; an encoder that passes its bytes to the target.
class PassDecoder : public DECODINGFILTER {
 public:
  using DECODINGFILTER::DECODINGFILTER;
  // Refills the whole buffer from the source, with put marking the end of the valid bytes. A short
  // read is not taken as the end; eof is set when the source gives nothing at all.
  void Fill() override {
    get = start;
    put = start + source->Read(start, end - start);
    if (put == start) eof = 1;
  }
};

class PassEncoder : public ENCODINGFILTER {
 public:
  using ENCODINGFILTER::ENCODINGFILTER;
  // Hands the pending bytes to the target, then empties the buffer before calling the base class.
  // Without resetting put, the next flush would send the same bytes again.
  void Flush() override {
    if (writeMode && put > start) target->Write(start, put - start);
    put = start;
    ++flushes;
    ENCODINGFILTER::Flush();
  }
  int flushes = 0;
};

TEST(CodingFilters, DecoderChainNeverClosesTheDocumentDescriptor) {
  TempDir temp;
  std::string path = temp.File("doc");
  std::vector<uint8_t> data = Pattern(3000, 11);
  WriteFileBytes(path, data);
  FILTER* document = FILTER::OpenRead(path.c_str());
  ASSERT_NE(document, nullptr);
  int documentFd = document->fd;
  // The chain's bottom stream shares the document's descriptor.
  FILTER* chain = new PassDecoder(new PassDecoder(new FILTER(documentFd)));
  std::vector<uint8_t> got(4000);
  // Asks for more than the 3000 bytes there are, so the end has to travel up from the bottom
  // stream through both decoders.
  EXPECT_EQ(chain->Read(got.data(), 4000), 3000);
  got.resize(3000);
  EXPECT_TRUE(got == data);
  CloseAndDeleteFilter(&chain);
  // F_GETFD fails for a closed descriptor, so a result other than -1 shows that closing the chain
  // left it open.
  EXPECT_NE(fcntl(documentFd, F_GETFD), -1) << "the document's descriptor was closed";
  // The chain moved the file offset that both streams share, so the document has to seek before it
  // reads.
  document->Seek(2999);
  EXPECT_EQ(document->GetByte(), data[2999]);
  CloseAndDeleteFilter(&document);
  EXPECT_EQ(fcntl(documentFd, F_GETFD), -1);
  // Deleting an unclosed chain deletes its sources as well (the sanitizer tree sees a leak otherwise).
  delete new PassDecoder(new PassDecoder(new MEMSTREAM(nullptr, 10)));
}

TEST(CodingFilters, EncoderWritesIntoATargetItDoesNotOwn) {
  ZARVOL_REQUIRE_TOOL("cmp");
  struct Row {
    const char* name;
    size_t size;
    bool fileTarget;
  };
  const std::vector<Row> rows = {
      {"empty into memory", 0, false},
      {"many buffers into memory", 100000, false},
      {"many buffers into a file", 100000, true},
  };
  TempDir temp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> data = Pattern(row.size, 13);
    std::string path = temp.File("encoded");
    PDFOSTREAM memory;
    // The memory target lives on the stack, so an encoder that deleted its target would fail here
    // at once or corrupt memory.
    FILTER* target = row.fileTarget ? FILTER::OpenWrite(path.c_str()) : &memory;
    ASSERT_NE(target, nullptr);
    PassEncoder* encoder = new PassEncoder(target);
    // Seven bytes at a time seldom match a buffer's end, so writes are split between buffers;
    // 100000 bytes end with a run of 5.
    for (size_t i = 0; i < data.size(); i += 7) encoder->Write(data.data() + i, std::min<size_t>(7, data.size() - i));
    // CloseAndDeleteFilter takes a FILTER**, and the address of a PassEncoder* does not convert to
    // that, hence the extra pointer.
    FILTER* head = encoder;
    CloseAndDeleteFilter(&head);
    if (row.fileTarget) {
      target->WriteString("tail");  // the target is still open
      CloseAndDeleteFilter(&target);
      std::string reference = temp.File("reference");
      std::vector<uint8_t> expected = data;
      expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
      WriteFileBytes(reference, expected);
      auto result = testsupport::Run("cmp " + ShellQuote(path) + " " + ShellQuote(reference));
      EXPECT_EQ(result.status, 0) << result.output;
    } else {
      // Closing the encoder must have flushed its last partly filled buffer, or the size would
      // fall short. The bound on the block further down allows for doubling: 100000 bytes need
      // 131072, well under 200000.
      ASSERT_EQ(memory.Size(), static_cast<int64_t>(data.size()));
      if (!data.empty()) { EXPECT_EQ(memcmp(memory.Data(), data.data(), data.size()), 0); }
      // Flushes of the target grow it only when its room is used up.
      EXPECT_LE(memory.end - memory.start, std::max<int64_t>(32, 2 * static_cast<int64_t>(data.size())));
    }
  }
}

}  // namespace
