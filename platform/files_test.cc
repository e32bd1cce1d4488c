#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfs.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  testing_support::TempDir temp_;
  const std::string dir_ = temp_.path();
};

// Runs `body` in a child process; returns its pid.
template <typename F>
pid_t Fork(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the process is blocked waiting for a file lock (Linux lists
// waiters in /proc/locks with "->").
bool WaitUntilBlockedOnLock(pid_t pid) {
  std::string needle = " " + std::to_string(pid) + " ";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(FilesTest, ReplaceWritesAndKeepsModeWithoutLeftovers) {
  std::string p = Path("COUNTERS.DAT");
  mode_t old_umask = umask(077);
  ReplaceFile(p, "1\r\n");
  umask(old_umask);
  EXPECT_EQ(Read(p), "1\r\n");
  EXPECT_EQ(Mode(p), 0644u);  // a new file gets its mode whatever the umask

  ASSERT_EQ(chmod(p.c_str(), 0604), 0);
  ReplaceFile(p, std::string(100000, 'x'));
  EXPECT_EQ(Read(p), std::string(100000, 'x'));
  EXPECT_EQ(Mode(p), 0604u);
  ReplaceFile(p, "");
  EXPECT_EQ(Read(p), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"COUNTERS.DAT"});
}

// Whatever the umask, a new file or directory gets its mode exactly: under
// umask 0 nothing is for others to write and a private file not for them to
// read, and a umask that takes more leaves the same modes. One that exists
// keeps the mode its owner gave it.
TEST_F(FilesTest, FilesAndDirectoriesAreCreatedWithTheirModeWhateverTheUmask) {
  for (const mode_t mask : {0000, 0077}) {
    SCOPED_TRACE(mask);
    for (const char* name : {"CHAT.LOG", "CHAT.STA", "CHATSTAT.DAT", "STAT.ANS", "ARCHIV.LOG"})
      unlink(Path(name).c_str());
    const mode_t old_umask = umask(mask);
    AppendLocked(Path("CHAT.LOG"), "S: x\r\n", kPrivateFileMode);
    ReplaceFile(Path("CHAT.STA"), "1\r\n", kPrivateFileMode);
    { FileLock lock(Path("CHATSTAT.DAT"), true, kPrivateFileMode); }
    ReplaceFile(Path("STAT.ANS"), "x");
    const bool opened =
        OpenCreating(Path("ARCHIV.LOG"), O_WRONLY | O_CREAT, kPrivateFileMode).valid();
    const bool made = MakeDirectories(Path("templates/ansi"));
    ASSERT_EQ(chmod(Path("CHAT.LOG").c_str(), 0604), 0);
    AppendLocked(Path("CHAT.LOG"), "S: y\r\n", kPrivateFileMode);
    ReplaceFile(Path("CHAT.STA"), "2\r\n", kPrivateFileMode);
    umask(old_umask);
    EXPECT_TRUE(opened && made);
    EXPECT_EQ(Mode(Path("CHAT.LOG")), 0604u);
    EXPECT_EQ(Mode(Path("CHAT.STA")), 0640u);
    EXPECT_EQ(Mode(Path("CHATSTAT.DAT")), 0640u);
    EXPECT_EQ(Mode(Path("STAT.ANS")), 0644u);
    EXPECT_EQ(Mode(Path("ARCHIV.LOG")), 0640u);
    EXPECT_EQ(Mode(Path("templates")), 0755u);
    EXPECT_EQ(Mode(Path("templates/ansi")), 0755u);
    rmdir(Path("templates/ansi").c_str());
    rmdir(Path("templates").c_str());
  }
}

TEST_F(FilesTest, ReplaceThroughASymlinkKeepsTheLink) {
  ReplaceFile(Path("real.ans"), "old");
  ASSERT_EQ(symlink("real.ans", Path("link.ans").c_str()), 0);
  ReplaceFile(Path("link.ans"), "new");
  struct stat st;
  ASSERT_EQ(lstat(Path("link.ans").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(Path("real.ans")), "new");
}

TEST_F(FilesTest, ReplaceFailuresLeaveNothingBehind) {
  try {
    ReplaceFile(Path("missing/STATS.ANS"), "x");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), kDosPathNotFound);
    EXPECT_EQ(e.file(), Path("missing/STATS.ANS"));
  }
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  try {
    ReplaceFile(Path("sub"), "x");  // a directory is never replaced by a file
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), kDosAccessDenied);
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
}

TEST_F(FilesTest, ReadersSeeTheOldFileOrTheNewOneNeverAPart) {
  std::string p = Path("TEMPLATE.CTL");
  const size_t kSize = 256 * 1024;
  ReplaceFile(p, std::string(kSize, 'a'));
  pid_t writer = Fork([&] {
    for (int i = 0; i < 200; ++i) ReplaceFile(p, std::string(kSize, i % 2 ? 'a' : 'b'));
  });
  int torn = 0;
  for (int i = 0; i < 400; ++i) {
    std::string s = Read(p);
    if (s.size() != kSize || s.find_first_not_of(s[0]) != std::string::npos) ++torn;
  }
  EXPECT_EQ(WaitChild(writer), 0);
  EXPECT_EQ(torn, 0);
}

TEST_F(FilesTest, AppendCreatesTheFileAndConcurrentLinesStayWhole) {
  std::string p = Path("CHAT.LOG");
  AppendLocked(p, "first\r\n");
  EXPECT_EQ(Read(p), "first\r\n");

  const int kWriters = 4, kLines = 300;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pids.push_back(Fork([&, w] {
      std::string line(3000, static_cast<char>('A' + w));
      line += "\r\n";
      for (int i = 0; i < kLines; ++i) AppendLocked(p, line);
    }));
  }
  for (pid_t pid : pids) EXPECT_EQ(WaitChild(pid), 0);

  std::string all = Read(p);
  std::string_view rest = all;
  std::string line;
  int count = 0;
  ASSERT_TRUE(NextLine(rest, line));
  EXPECT_EQ(line, "first");
  while (NextLine(rest, line, 4000)) {
    ++count;
    ASSERT_EQ(line.size(), 3000u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(count, kWriters * kLines);
}

// What a writer killed in the middle of its append left (no line end at
// the end) is taken back by the next append; anything else stays.
TEST_F(FilesTest, AnAppendTakesBackALineAKilledWriterLeftWithoutItsEnd) {
  const std::string far_back(70 << 10, 'x');  // no line end within reach
  const struct {
    std::string before, after;
  } cases[] = {
      {"", "S: new\r\n"},
      {"S: a\r\n", "S: a\r\nS: new\r\n"},
      {"S: a\r\nS: hal", "S: a\r\nS: new\r\n"},
      {"S: a\r\nS: hallo\r", "S: a\r\nS: new\r\n"},
      {"S: a\nS: b", "S: a\nS: new\r\n"},
      {"\xC9\xCD\xCD", "S: new\r\n"},
      {std::string(5000, 'a') + "\r\n" + std::string(5000, 'b'),
       std::string(5000, 'a') + "\r\nS: new\r\n"},
      {"S: a\r\n" + far_back, "S: a\r\n" + far_back + "S: new\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.substr(0, 20));
    const std::string p = Path("CHAT.LOG");
    ReplaceFile(p, c.before);
    AppendLocked(p, "S: new\r\n");
    EXPECT_EQ(Read(p), c.after);
  }
}

// A disk that fills up mid-write (here a file size limit, which fails the
// write the same way): a write fault, the file as it was, no temporary file.
TEST_F(FilesTest, AWriteThatFailsMidwayIsAWriteFaultAndLeavesTheFileWhole) {
  const std::string p = Path("CHAT.LOG");
  const std::string before = std::string(898, 'o') + "\r\n";
  ReplaceFile(p, before);
  const pid_t child = Fork([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int failed = 0;
    for (auto write : {+[](const std::string& f) { AppendLocked(f, std::string(200, 'n')); },
                       +[](const std::string& f) { ReplaceFile(f, std::string(2000, 'n')); }}) {
      try {
        write(p);
      } catch (const IoError& e) {
        if (e.dos_error() == kDosWriteFault) ++failed;
      }
    }
    _exit(failed == 2 ? 0 : 11);
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(Read(p), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"CHAT.LOG"});
}

// A replace that was killed before its rename leaves its temporary file;
// the next start removes it, but not one of a replace that still runs, nor
// another file's.
TEST_F(FilesTest, StaleTemporariesOfAKilledReplaceAreRemoved) {
  ReplaceFile(Path("CHAT.STA"), "1\r\n");
  const pid_t killed = Fork([&] {
    std::ofstream(Path(".CHAT.STA.tmp" + std::to_string(getpid()) + "-0-42")) << "half";
    std::ofstream(Path(".CHAT.LOG.tmp" + std::to_string(getpid()) + "-0-42")) << "other";
    raise(SIGKILL);
  });
  EXPECT_EQ(WaitChild(killed), 128 + SIGKILL);
  const std::string running = ".CHAT.STA.tmp" + std::to_string(getpid()) + "-7-1";
  std::ofstream(Path(running)) << "being written";
  std::ofstream(Path(".CHAT.STA.tmpnot-a-pid")) << "x";
  EXPECT_EQ(RemoveStaleTemporaries(Path("CHAT.STA")), 1);
  std::vector<std::string> left = Entries();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".CHAT.LOG.tmp" + std::to_string(killed) + "-0-42",
                                            running, ".CHAT.STA.tmpnot-a-pid", "CHAT.STA"}));
  EXPECT_EQ(RemoveStaleTemporaries(Path("CHAT.STA")), 0);
}

TEST_F(FilesTest, AppendIntoAMissingDirectoryIsPathNotFound) {
  try {
    AppendLocked(Path("nodir/CHAT.LOG"), "x");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), kDosPathNotFound);
  }
}

TEST_F(FilesTest, LockExcludesOtherProcessesUntilReleased) {
  std::string p = Path("CHAT.LOG");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t holder = Fork([&] {
    FileLock lock(p);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(go[0], &c, 1) != 1) _exit(3);
    if (lseek(lock.fd(), 0, SEEK_END) < 0 || write(lock.fd(), "holder\n", 7) != 7) _exit(4);
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  int probe = open(p.c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);  // held by the other process
  close(probe);

  // Sent before the append starts waiting: without the lock, this append
  // could land first.
  ASSERT_EQ(write(go[1], "g", 1), 1);
  AppendLocked(p, "appender\n");
  EXPECT_EQ(WaitChild(holder), 0);
  EXPECT_EQ(Read(p), "holder\nappender\n");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  FileLock mine(p, false);
  EXPECT_GE(mine.fd(), 0);
  FileLock moved = std::move(mine);
  EXPECT_EQ(mine.fd(), -1);
  EXPECT_GE(moved.fd(), 0);
}

TEST_F(FilesTest, SharedOpenRefusesADirectoryAndAMissingFile) {
  EXPECT_FALSE(OpenSharedLocked(dir_).valid());
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(OpenSharedLocked(Path("MISSING.LOG")).valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, LockWithoutCreateReportsAMissingFile) {
  try {
    FileLock lock(Path("CHATSTAT.DAT"), false);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.dos_error(), kDosFileNotFound);
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FilesTest, WaiterFollowsAFileReplacedWhileItWaited) {
  std::string p = Path("COUNTERS.DAT");
  ReplaceFile(p, "old\r\n");
  auto lock = std::make_unique<FileLock>(p);

  // One process appends and one reads through its lock; both start waiting
  // on the old file.
  // A forked child shares the parent's lock through the inherited
  // descriptor; a process of its own would not have it.
  const int inherited = lock->fd();
  pid_t appender = Fork([&] {
    close(inherited);
    AppendLocked(p, "appended\r\n");
  });
  ASSERT_TRUE(WaitUntilBlockedOnLock(appender));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t reader = Fork([&] {
    close(inherited);
    FileLock l(p);
    char buf[64];
    ssize_t n = pread(l.fd(), buf, sizeof buf, 0);
    if (n < 0 || write(report[1], buf, n) != n) _exit(2);
  });
  ASSERT_TRUE(WaitUntilBlockedOnLock(reader));
  // A shared reader waits on the old file too and must read the new one.
  int shared_report[2];
  ASSERT_EQ(pipe(shared_report), 0);
  pid_t shared_reader = Fork([&] {
    close(inherited);
    const UniqueFd fd = OpenSharedLocked(p);
    char buf[64];
    ssize_t n = !fd.valid() ? -1 : pread(fd.get(), buf, sizeof buf, 0);
    if (n < 0 || write(shared_report[1], buf, n) != n) _exit(2);
  });
  ASSERT_TRUE(WaitUntilBlockedOnLock(shared_reader));

  ReplaceFile(p, "new\r\n");
  lock.reset();
  EXPECT_EQ(WaitChild(appender), 0);
  EXPECT_EQ(WaitChild(reader), 0);
  EXPECT_EQ(WaitChild(shared_reader), 0);
  close(shared_report[1]);
  char shared_buf[64];
  const ssize_t shared_n = read(shared_report[0], shared_buf, sizeof shared_buf);
  close(shared_report[0]);
  ASSERT_GT(shared_n, 0);
  EXPECT_EQ(std::string(shared_buf, 4), "new\r");
  close(report[1]);
  char buf[64];
  ssize_t n = read(report[0], buf, sizeof buf);
  close(report[0]);
  ASSERT_GT(n, 0);
  std::string seen(buf, n);
  EXPECT_TRUE(seen == "new\r\n" || seen == "new\r\nappended\r\n") << seen;
  EXPECT_EQ(Read(p), "new\r\nappended\r\n");  // nothing went into the replaced file
}

}  // namespace
}  // namespace platform
