/*
 * Exercises SaveTarget through its whole cycle: Open gives a stream, the caller writes, closes and
 * deletes it, and Commit then puts the bytes under the final path. Without Commit the old file
 * stays as it was. Further tests cover paths that cannot be opened and a FIFO, which is written
 * directly and only forwards.
 */
#include "engine/api_save_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/filter.h"
#include "engine/pdf_builder.h"
#include "engine/process_state.h"

using testsupport::TempDir;

namespace {

// Sorted, because readdir promises no order; a folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes the text through the stream, closes and deletes it as the writer does.
void WriteAndClose(FILTER* stream, const std::string& text) {
  stream->Write(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_EQ(stream->Close(), 0);
  delete stream;
}

TEST(SaveTarget, CommitReplacesAndDiscardKeeps) {
  TempDir dir;
  const std::string out = dir.File("out.pdf");
  testsupport::WriteFileText(out, "old");
  // Compared with later listings, so that a leftover temporary file would show up as an extra
  // name.
  const std::vector<std::string> before = Names(dir.path());
  struct Row {
    const char* name;
    bool commit;
    const char* expected;
  } rows[] = {{"discarded", false, "old"}, {"committed", true, "new bytes"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The block ends the target's life before the checks, so the discarded row also covers what
      // its destructor does.
      SaveTarget target(out.c_str());
      FILTER* stream = target.Open();
      ASSERT_NE(stream, nullptr);
      WriteAndClose(stream, "new bytes");
      EXPECT_EQ(Names(dir.path()), before) << "the written file has no name before the commit";
      if (row.commit) {
        EXPECT_EQ(target.Commit(), 0);
      }
    }
    EXPECT_EQ(Text(out), row.expected);
    EXPECT_EQ(Names(dir.path()), before);
  }
}

TEST(SaveTarget, PathsThatCannotBeWritten) {
  TempDir dir;
  ASSERT_EQ(symlink("loop-b", dir.File("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", dir.File("loop-b").c_str()), 0);
  // A folder, a file in a missing folder and a symlink that leads back to itself are among the
  // paths Open must refuse.
  const std::string rows[] = {dir.path(), dir.File("missing/out.pdf"), dir.File("loop-a"), ""};
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    SaveTarget target(path.c_str());
    EXPECT_EQ(target.Open(), nullptr);
  }
  // The failed opens must create nothing beside the two links.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"loop-a", "loop-b"}));
}

// A FIFO takes the bytes in the order written; a write that goes back is an I/O error.
TEST(SaveTarget, FifoWrittenInOrder) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, without blocking: opening a FIFO for writing waits or fails
  // while it has no reader.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  SaveTarget target(fifo.c_str());
  FILTER* stream = target.Open();
  ASSERT_NE(stream, nullptr);
  stream->Write("abc", 3);
  // Seeks to where the stream already stands, 3 bytes in, so this is no step back and must be
  // accepted.
  stream->Seek(3);
  stream->Write("def", 3);
  stream->Seek(1);
  stream->Write("X", 1);
  // The backward seek to 1 and the write are only buffered; the error appears when the byte has to
  // go out.
  EXPECT_EQ(pdftest::ThrownCode([&] { stream->Flush(); }), IOERROR);
  // Otherwise Close would try to flush the same byte again and fail.
  stream->put = stream->start;  // drop the refused byte
  EXPECT_EQ(stream->Close(), 0);
  delete stream;
  EXPECT_EQ(target.Commit(), 0);
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 6);
  EXPECT_STREQ(got, "abcdef");
  close(reader);
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  // Commit must leave the FIFO itself in place, not a regular file under its name.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
