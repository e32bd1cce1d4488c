/*
 * Tries the file readers and writers on names that are no regular files, and checks that reading a
 * regular one stops at its byte cap. OpenRegularFile and ReadSmallFile report errno-style values,
 * LineReader and the writers DOS error codes, so refusals are checked in both forms. Each test
 * works in a temporary directory of its own.
 */
#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "testing/special_files.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using testing_support::AllNodeKinds;
using testing_support::MakeNode;
using testing_support::NodeIntact;
using testing_support::NodeKind;
using testing_support::NodeKindName;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Every reader and writer of a name that is no regular file: refused at
// once (a FIFO without a writer must not block), the node left as it was.
TEST(ReadFile, EveryKindOfNodeIsRefusedByReadersAndWritersAndLeftAlone) {
  for (NodeKind kind : AllNodeKinds()) {
    SCOPED_TRACE(NodeKindName(kind));
    TempDir dir;
    const std::string path = dir.File("NODE");
    if (!MakeNode(path, kind)) GTEST_SKIP() << "cannot make a " << NodeKindName(kind);

    // Cleared so that a value left by an earlier call can't pass for the one expected.
    errno = 0;
    EXPECT_FALSE(OpenRegularFile(path).valid());
    // A directory keeps its own errno here, yet ends up as the same DOS error as the other kinds
    // below.
    EXPECT_EQ(errno, kind == NodeKind::kDirectory ? EISDIR : kNotRegularFile);
    const SmallFile small = ReadSmallFile(path, 100);
    EXPECT_FALSE(small.ok);
    EXPECT_FALSE(small.opened);
    int dos_error = 0;
    LineReader lines;
    EXPECT_FALSE(lines.Open(path, &dos_error));
    EXPECT_EQ(dos_error, kDosAccessDenied);

    // The plus turns each lambda into a plain function pointer; without it the three would have
    // different types and couldn't share one list.
    for (auto write : {+[](const std::string& p) { ReplaceFile(p, "x\r\n"); },
                       +[](const std::string& p) { AppendLocked(p, "x\r\n"); },
                       +[](const std::string& p) { FileLock lock(p); }}) {
      try {
        write(path);
        ADD_FAILURE() << "written";
      } catch (const IoError& e) {
        EXPECT_EQ(e.dos_error(), kDosAccessDenied) << e.what();
      }
    }
    EXPECT_TRUE(NodeIntact(path, kind));
  }
}

TEST(ReadFile, SmallFileIsCutAtTheCapAndSaysSo) {
  TempDir dir;
  struct Case {
    // A file of exactly the cap is not truncated, one byte more is. The last case is larger than
    // the reader's 16 KiB buffer, so it takes several reads.
    size_t size, cap;
    bool truncated;
  } cases[] = {{0, 10, false}, {10, 10, false}, {11, 10, true}, {100000, 20000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, 'a');
    // Letters that change with the position show up a piece that was lost or put in the wrong
    // place.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    WriteFileBytes(dir.File("F"), bytes);
    const SmallFile f = ReadSmallFile(dir.File("F"), c.cap);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.truncated, c.truncated);
    EXPECT_EQ(f.bytes, bytes.substr(0, c.cap));
  }
}

TEST(ReadFile, ALinkToARegularFileIsReadAndAMissingOneIsNotFound) {
  TempDir dir;
  WriteFileBytes(dir.File("REAL"), "text");
  ASSERT_EQ(symlink(dir.File("REAL").c_str(), dir.File("LINK").c_str()), 0);
  EXPECT_EQ(ReadSmallFile(dir.File("LINK"), 100).bytes, "text");
  const SmallFile missing = ReadSmallFile(dir.File("NONE"), 100);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, ENOENT);
}

TEST(ReadFile, LineReaderStopsAtItsByteCap) {
  TempDir dir;
  WriteFileBytes(dir.File("T"), "one\r\ntwo\r\nthree\r\n");
  LineReader reader;
  // Seven bytes are "one", its CR LF and "tw": the second line is cut short and the third is never
  // reached.
  ASSERT_TRUE(reader.Open(dir.File("T"), nullptr, 7));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "tw");
  EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
}  // namespace platform
