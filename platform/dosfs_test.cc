/*
 * Checks the mapping from errno to DOS error numbers, the lookup of DOS-style names and the
 * splitting of DOS text into lines, against real files, directories and pipes. The fixture gives
 * each of its tests a fresh temporary directory, so names differing only in case can be set up
 * without touching anything else. One table of line cases is run through NextLine in memory and
 * through LineReader on a file, which holds the two to the same rules. Tests with pipes write
 * before they read, because everything runs in one thread and an empty pipe would block it.
 */
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace platform {
namespace {

class DosFsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next line reads it. Writing a name again replaces its old content.
    std::ofstream(Path(rel), std::ios::binary) << bytes;
  }
  // A failed assertion here returns from this helper only; the calling test goes on.
  void MakeDir(const std::string& rel) const { ASSERT_EQ(mkdir(Path(rel).c_str(), 0755), 0); }

  testing_support::TempDir temp_;
  // Must stay below temp_: members are initialized in the order they are declared, and this one
  // copies its path.
  const std::string dir_ = temp_.path();
};

TEST(DosErrorTest, MapsErrnoToDosNumbers) {
  struct Case {
    int err;
    bool writing;
    int dos;
  } cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4},  {ENFILE, true, 4},
      {EACCES, false, 5}, {EPERM, true, 5},    {EROFS, true, 5},    {EISDIR, false, 5},
      {EIO, false, 100},  {EIO, true, 101},    {ENOSPC, true, 101}, {EDQUOT, true, 101},
  };
  // The writing flag matters only for an errno without a case of its own: EIO gives 100 or 101,
  // while EPERM gives 5 either way.
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.writing), c.dos) << "errno " << c.err;
  }
}

TEST_F(DosFsTest, MissingDirectoryIsPathNotFound) {
  EXPECT_EQ(DosErrorForPath(Path("nofile"), ENOENT), kDosFileNotFound);
  EXPECT_EQ(DosErrorForPath(Path("nodir/nofile"), ENOENT), kDosPathNotFound);

  int err = 0;
  LineReader reader;
  EXPECT_FALSE(reader.Open(Path("nodir\\FILE.TXT"), &err));
  EXPECT_EQ(err, kDosPathNotFound);
  EXPECT_FALSE(reader.Open(Path("FILE.TXT"), &err));
  EXPECT_EQ(err, kDosFileNotFound);
  EXPECT_FALSE(reader.Open(dir_, &err));  // a directory is no text file
  EXPECT_EQ(err, kDosAccessDenied);

  try {
    ThrowIoError(Path("nodir/x.dat"), ENOENT);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), 3);
    EXPECT_EQ(e.exit_code(), 3);
    EXPECT_EQ(e.file(), Path("nodir/x.dat"));
    EXPECT_EQ(std::string(e.what()), Path("nodir/x.dat") + ": No such file or directory (error 3)");
  }
}

TEST_F(DosFsTest, ResolvesDosNamesCaseInsensitively) {
  Write("template.ctl", "");
  MakeDir("Ansi");
  Write("Ansi/Pic.ans", "");
  Write("UPPER.TXT", "");
  MakeDir("Chat");
  std::string dosdir = dir_;
  // Spells the absolute path with backslashes, so the walk through the components has to start at
  // the root and turn every separator.
  for (char& c : dosdir) c = c == '/' ? '\\' : c;

  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {Path("template.ctl"), Path("template.ctl")},
      {Path("TEMPLATE.CTL"), Path("template.ctl")},
      {Path("upper.txt"), Path("UPPER.TXT")},
      {dosdir + "\\ANSI\\PIC.ANS", Path("Ansi/Pic.ans")},
      {"C:" + dosdir + "\\ansi\\pic.ans", Path("Ansi/Pic.ans")},
      {"c:" + dosdir + "\\Template.Ctl", Path("template.ctl")},
      {Path("ANSI\\"), Path("Ansi/")},                 // a directory prefix stays one
      {Path("CHAT\\NEW.LOG"), Path("Chat/NEW.LOG")},   // to be created: kept as given
      {Path("NoDir\\ANSI\\X"), Path("NoDir/ANSI/X")},  // nothing looked up below a missing name
      {Path("Chat\\..\\TEMPLATE.CTL"), Path("Chat/../template.ctl")},
      {Path("./ANSI/./pic.ANS"), Path("./Ansi/./Pic.ans")},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveDosPath(c.name), c.expected) << c.name;
}

// Needs a file system that tells upper from lower case, or the two config files would be one.
TEST_F(DosFsTest, ResolvesRelativeNamesAndPicksOneOfSeveralCaseVariants) {
  Write("Config.cfg", "");
  Write("config.CFG", "");
  MakeDir("Sub");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The current directory belongs to the whole process, so it is changed back before the results
  // are compared.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string a = ResolveDosPath("CONFIG.CFG");
  std::string b = ResolveDosPath("sub\\");
  std::string c = ResolveDosPath("Config.cfg");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(a, "Config.cfg");  // the byte-wise smallest of the variants
  EXPECT_EQ(b, "Sub/");
  EXPECT_EQ(c, "Config.cfg");
}

TEST_F(DosFsTest, DosPathInJoinsRelativeNamesAndLeavesRootedOnesAlone) {
  Write("TUNE.TXT", "");
  struct Case {
    std::string dir, name, expected;
  };
  // The drive prefix goes first and only then is the name tested for a root: "C:TUNE.TXT" is
  // joined to the folder, while "C:" before a full path leaves a leading separator and the folder
  // is ignored.
  const std::vector<Case> cases = {
      {dir_, "tune.txt", dir_ + "/TUNE.TXT"},  // a separator put in, the case found
      {dir_ + "/", "tune.txt", dir_ + "/TUNE.TXT"},
      {dir_ + "\\", "TUNE.TXT", dir_ + "/TUNE.TXT"},
      {dir_, "C:TUNE.TXT", dir_ + "/TUNE.TXT"},  // a drive alone is no root
      {"/elsewhere", "C:" + dir_ + "\\tune.txt", dir_ + "/TUNE.TXT"},
      {"/elsewhere", dir_ + "/TUNE.TXT", dir_ + "/TUNE.TXT"},
      {"", "NEW.TXT", "NEW.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosPathIn(c.dir, c.name), c.expected) << c.dir << " + " << c.name;
  }
}

TEST(ParentDirectoryTest, NamesTheFolderThatHoldsAPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/c.txt", "a/b"}, {"a/b/", "a"}, {"c.txt", "."}, {"", "."},
      {"/c.txt", "/"},      {"/", "/"},    {"a//", "."},
  };
  // Trailing slashes are dropped before the search: "a//" shrinks to "a", which has no slash left
  // and gives ".". For "/" the first character is never dropped, so the root is its own parent.
  for (const auto& [path, parent] : cases) EXPECT_EQ(ParentDirectory(path), parent) << path;
}

// Line splitting: the same cases through NextLine and through a file.
struct LineCase {
  std::string text;
  std::vector<std::string> lines;
  size_t max = 255;
};

std::vector<LineCase> LineCases() {
  std::string long300(300, 'x');
  // With a limit of 3, "abc\r\n" is gathered as four characters, "abc" and the CR; the extra place
  // lets the CR be dropped without losing the c. The row with a zero byte gives its lengths, 15
  // and 13, since a plain C string would stop there.
  return {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\n\nb", {"a", "", "", "b"}},
      {"a\r\n\x1A", {"a"}},
      {"a\r\nb\x1A"
       "c\r\nd\r\n",
       {"a", "b"}},  // Ctrl-Z anywhere ends the text
      {"\x1A\r\nx", {}},
      {"a\rb\r\n", {"a\rb"}},  // a lone CR inside a line is data
      {"a\r\r\n", {"a\r"}},    // only the CR of the line end goes
      {"end\r", {"end"}},      // a CR that ends the file ends the line
      {long300 + "\r\nnext", {std::string(255, 'x'), "next"}},
      {std::string(255, 'y') + "\r\n", {std::string(255, 'y')}},
      {"abcdef\r\nabc\r\n", {"abc", "abc"}, 3},
      {"abc\r\n", {"abc"}, 3},
      {"ab\r\n", {"ab"}, 3},
      {std::string("\xB3 User  : \xFF\x00z\r\n", 15), {std::string("\xB3 User  : \xFF\x00z", 13)}},
  };
}

TEST(NextLineTest, SplitsDosText) {
  for (const LineCase& c : LineCases()) {
    std::string_view text = c.text;
    std::string line;
    std::vector<std::string> got;
    while (NextLine(text, line, c.max)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    // The end must be lasting: NextLine leaves an empty view behind, so text after a Ctrl-Z cannot
    // come back on a further call.
    EXPECT_FALSE(NextLine(text, line, c.max));
  }
}

TEST_F(DosFsTest, LineReaderSplitsFilesLikeNextLine) {
  for (const LineCase& c : LineCases()) {
    Write("t.txt", c.text);
    LineReader reader;
    ASSERT_TRUE(reader.Open(Path("T.TXT")));
    std::string line;
    std::vector<std::string> got;
    while (reader.ReadLine(line, c.max)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    EXPECT_FALSE(reader.ReadLine(line, c.max));
  }
}

TEST_F(DosFsTest, LineReaderStreamsAcrossItsBufferAndSkipsHugeLines) {
  // A line end split across two reads of the buffer, and a line of 1 MiB.
  std::string text(65535, 'a');
  // The buffer holds 65536 bytes, so the first read ends with this CR and the LF opens the next.
  // The CR must be remembered across the two reads.
  text += "\r\nsecond\r\n";
  text += std::string(1 << 20, 'b');
  text += "\r\nlast";
  Write("big.txt", text);
  LineReader reader;
  ASSERT_TRUE(reader.Open(Path("big.txt")));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(255, 'a'));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(255, 'b'));
  EXPECT_LE(line.capacity(), 4096u);  // the skipped rest was never held
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.ReadLine(line));
  // The offset counts skipped characters and line ends too, not just what was returned.
  EXPECT_EQ(reader.Offset(), text.size());
}

TEST_F(DosFsTest, LineReaderReadsAPipeAndStopsAtCtrlZ) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "one\r\ntw";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  LineReader reader;
  reader.Attach(fds[0], "pipe");
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "one");
  // All seven bytes are already in the buffer, but only "one\r\n" counts as consumed.
  EXPECT_EQ(reader.Offset(), 5u);
  // The rest of a line that arrives in a later read joins it; after the
  // Ctrl-Z nothing more is read, though the writer goes on.
  text =
      "o\r\n\x1A"
      "after\r\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "two");
  // The write end is still open, so a further read of the pipe would block here; the Ctrl-Z has to
  // end the text without one.
  EXPECT_FALSE(reader.ReadLine(line));
  reader.Close();
  EXPECT_GE(fcntl(fds[0], F_GETFD), 0);  // attached descriptors stay open
  close(fds[0]);
  close(fds[1]);
}

// A byte order mark is skipped at the start of the file only, whether it
// comes in one read or byte by byte through a pipe; anything else there, a
// part of one included, stays text.
TEST_F(DosFsTest, LineReaderSkipsAByteOrderMarkAtTheStartOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // The literals are split because a hex escape takes every hex digit after it: "\xBF" followed
  // directly by A would be one escape.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "TEMPLPFAD     /x/\r\nSOUNDPFAD\r\n",
       {"TEMPLPFAD     /x/", "SOUNDPFAD"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\r\nA", {"", "A"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "A",
       {"\xEF\xBB\xBF"
        "A"}},
      {"A\r\n\xEF\xBB\xBF"
       "B",
       {"A",
        "\xEF\xBB\xBF"
        "B"}},
      {"\xEF\xBB", {"\xEF\xBB"}},
      {"\xEF\xBBX", {"\xEF\xBBX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Write("t.cfg", c.text);
    LineReader file;
    ASSERT_TRUE(file.Open(Path("t.cfg")));
    std::string line;
    std::vector<std::string> got;
    while (file.ReadLine(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (char b : c.text) ASSERT_EQ(write(fds[1], &b, 1), 1);
    // Without this close the reader would wait forever for more bytes, in the two-byte case
    // already while looking for the mark.
    close(fds[1]);
    LineReader piped;
    piped.Attach(fds[0], "pipe");
    got.clear();
    // One byte per read: the reader asks for more than the pipe has.
    while (piped.ReadLine(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines);
    close(fds[0]);
  }
}

TEST_F(DosFsTest, ReadFailureThrowsIoError) {
  // A directory can be opened for reading but not read, which gives EISDIR. Attach takes the
  // descriptor as it is, so the failure comes from the first read and not from opening.
  int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader reader;
  reader.Attach(fd, "LOG.TXT");
  std::string line;
  try {
    reader.ReadLine(line);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), kDosAccessDenied);
    EXPECT_EQ(e.file(), "LOG.TXT");
  }
  close(fd);
}

TEST(ReportIoErrorTest, PrintsOneLineOnStderr) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  ReportIoError("tallier", IoError(101, "CHATSTAT.DAT", "No space left on device"));
  // Stderr is restored before any check, so that a failure message does not land in the pipe.
  dup2(saved, STDERR_FILENO);
  close(saved);
  // With the last write end closed, the read below returns 0 instead of blocking if nothing was
  // printed.
  close(fds[1]);
  char buf[256];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), "tallier: CHATSTAT.DAT: No space left on device (error 101)\n");
}

}  // namespace
}  // namespace platform
