// tallier as the sysop runs it: the built program in a temp dir, from cron
// (output not a terminal) while the door keeps appending, and in a real
// terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::HeaderBlock;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kTallier = KONVERSO_BINARY_DIR "/tallier";

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built tallier in `dir` with stdout and stderr in files (not a
// terminal) and stdin on /dev/null.
Finished RunTallier(const TempDir& dir) {
  const std::string out_path = dir.File(".out"), err_path = dir.File(".err");
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(kTallier.c_str(), "tallier", static_cast<char*>(nullptr));
    _exit(121);
  }
  Finished f;
  int status = 0;
  waitpid(pid, &status, 0);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = ReadFileBytes(out_path);
  f.err = ReadFileBytes(err_path);
  return f;
}

std::map<std::string, int> StoredCounts(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % 258, 0u);
  std::map<std::string, int> counts;
  for (size_t at = 0; at + 258 <= bytes.size(); at += 258) {
    std::string name = bytes.substr(at + 1, static_cast<uint8_t>(bytes[at]));
    counts[name] += static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 256]) |
                                         (static_cast<uint8_t>(bytes[at + 257]) << 8));
  }
  return counts;
}

std::string Name(int i) { return "Anrufer " + std::to_string(i % 23); }

std::string HalloBlock(int n) { return HeaderBlock(Name(n)) + "U: hallo\r\n"; }

// The door appending header blocks the way it does (one locked append of a
// whole block, `block(n)` the n-th) until the parent closes the pipe `stop`;
// then it reports how many on the pipe `report`.
pid_t StartAppender(const std::string& log, const int stop[2], const int report[2],
                    std::string (*block)(int) = HalloBlock) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(stop[1]);
  close(report[0]);
  int n = 0;
  for (;;) {
    pollfd p{stop[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0 || n >= 30000) break;
    try {
      platform::AppendLocked(log, block(n));
    } catch (...) {
      _exit(1);
    }
    ++n;
    usleep(200);
  }
  ssize_t w = write(report[1], &n, sizeof n);
  _exit(w == sizeof n ? 0 : 1);
}

// Stops the appender: how many blocks it appended, or -1 when it failed.
int StopAppender(pid_t appender, const int stop[2], const int report[2]) {
  close(stop[1]);
  int appended = 0;
  const ssize_t got = read(report[0], &appended, sizeof appended);
  close(report[0]);
  int status = 0;
  waitpid(appender, &status, 0);
  const bool ok =
      got == static_cast<ssize_t>(sizeof appended) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? appended : -1;
}

TEST(TallierEndToEndTest, EveryHeaderIsCountedOnceWhileTheDoorAppends) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"),
                 "; emptied after every count\r\nLOGFILE       CHAT.LOG\r\nLOESCHE       J\r\n");
  int stop[2], report[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(report), 0);
  pid_t appender = StartAppender(dir.File("CHAT.LOG"), stop, report);
  ASSERT_GT(appender, 0);
  close(stop[0]);
  close(report[1]);

  int last_total = 0;
  int runs_that_counted = 0;
  // No early return: the appender must be stopped whatever happens.
  for (int run = 0; run < 100 && !HasFailure(); ++run) {
    Finished f = RunTallier(dir);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out.find('\x1B'), std::string::npos) << "escape sequences in plain output";
    size_t at = f.out.find("Gesamtzahl aller Chats ............. ");
    if (at == std::string::npos) {
      ADD_FAILURE() << f.out;
      break;
    }
    int total = std::stoi(f.out.substr(at + 37));
    EXPECT_GE(total, last_total);
    if (total > last_total) ++runs_that_counted;
    last_total = total;
  }
  const int appended = StopAppender(appender, stop, report);
  ASSERT_GE(appended, 0) << "the appender failed";
  ASSERT_FALSE(HasFailure());

  // What came after the hundredth run.
  Finished last = RunTallier(dir);
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(ReadFileBytes(dir.File("CHAT.LOG")), "");
  EXPECT_NE(
      last.out.find("Gesamtzahl aller Chats ............. " + std::to_string(appended) + "\n"),
      std::string::npos)
      << last.out;

  std::map<std::string, int> expected;
  for (int i = 0; i < appended; ++i) ++expected[Name(i)];
  EXPECT_EQ(StoredCounts(dir.File("CHATSTAT.DAT")), expected);
  EXPECT_GT(runs_that_counted, 10) << "the runs hardly met the appends";
}

std::string NumberedBlock(int n) {
  return HeaderBlock(Name(n)) + "U: " + std::to_string(n) + "\r\n";
}

// A tallier started from cron, killed (SIGKILL) at random moments while the
// door appends, with the archive set: the log and the archive together hold
// every appended block once, in order, and every chat is counted once.
TEST(TallierEndToEndTest, KilledAtRandomWhileTheDoorAppendsNoLineIsLostOrDoubled) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"),
                 "LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\nARCHIV        ARCHIV.LOG\r\n");
  const std::string log = dir.File("CHAT.LOG");
  int stop[2], report[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(pipe(report), 0);
  // Each block names its number, so that a doubled or lost one shows.
  pid_t appender = StartAppender(log, stop, report, NumberedBlock);
  ASSERT_GT(appender, 0);
  close(stop[0]);
  close(report[1]);

  auto start = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(kTallier.c_str(), "tallier", static_cast<char*>(nullptr));
      _exit(121);
    }
    return pid;
  };
  // How long a whole run takes here and now, the shortest of three (a busy
  // machine makes any one slow): the kills fall within it. The window
  // follows what happens: a run that ended before its kill narrows it, a
  // kill widens it, so the kills keep landing inside runs however their
  // length changes.
  long run_us = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTallier(dir).status, 0);
    const long us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    run_us = i == 0 ? us : std::min(run_us, us);
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", a run takes " + std::to_string(run_us) + " us");
  std::mt19937 rng(seed);
  long window_us = std::max<long>(run_us * 5 / 4, 1000);
  int kills = 0;
  for (int run = 0; run < 1000 && kills < 60 && !HasFailure(); ++run) {
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, window_us)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++kills;
      window_us = window_us * 17 / 16;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      window_us = std::max<long>(window_us * 7 / 8, 1000);
    }
  }
  const int appended = StopAppender(appender, stop, report);
  ASSERT_GE(appended, 0) << "the appender failed";
  EXPECT_GE(kills, 50);

  // A last run that is not killed finishes whatever a kill left.
  ASSERT_EQ(RunTallier(dir).status, 0);
  std::string all;
  std::map<std::string, int> expected;
  for (int i = 0; i < appended; ++i) {
    all += NumberedBlock(i);
    ++expected[Name(i)];
  }
  const std::string archived = ReadFileBytes(dir.File("ARCHIV.LOG"));
  EXPECT_EQ(ReadFileBytes(log), "");
  EXPECT_TRUE(archived == all) << "archive of " << archived.size() << " bytes, " << all.size()
                               << " appended";
  EXPECT_EQ(StoredCounts(dir.File("CHATSTAT.DAT")), expected);
  EXPECT_NE(access(dir.File("CHATSTAT.JNL").c_str(), F_OK), 0);
}

TEST(TallierEndToEndTest, AnIoErrorEndsWithItsDosNumberAndAReport) {
  TempDir dir;
  WriteFileBytes(
      dir.File("CHATSTAT.CFG"),
      "LOGFILE       CHAT.LOG\r\nMAKEANSI      J\r\nANSIFILE      NOWHERE\\STAT.ANS\r\n");
  WriteFileBytes(dir.File("CHAT.LOG"), HeaderBlock("Anna Alt"));
  Finished f = RunTallier(dir);
  EXPECT_EQ(f.status, 3);
  EXPECT_NE(f.err.find("tallier: NOWHERE/STAT.ANS: "), std::string::npos) << f.err;
  EXPECT_NE(f.out.find("Erstelle Statistik-Ansi ............ FEHLER\n"), std::string::npos)
      << f.out;
  EXPECT_EQ(ReadFileBytes(dir.File("CHAT.LOG")), HeaderBlock("Anna Alt"));
}

// From cron: a run that could do nothing says so on stderr (the mail) and
// ends with the DOS number of a missing file, 2.
TEST(TallierEndToEndTest, MissingConfigurationFailsOnStderrWithTwo) {
  TempDir dir;
  Finished f = RunTallier(dir);
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "FEHLER BEI LESEN DER DATEI CHATSTAT.CFG !!!\n");
  EXPECT_EQ(f.out.find("FEHLER"), std::string::npos) << f.out;
  EXPECT_NE(access(dir.File("CHATSTAT.DAT").c_str(), F_OK), 0);
}

TEST(TallierEndToEndTest, ShowsItsLayoutInATerminalAndLeavesItThere) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"),
                 "LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\nMAKEANSI      J\r\n"
                 "ANSIFILE      STAT.ANS\r\n");
  std::string log;
  for (int i = 0; i < 40; ++i) log += HeaderBlock(Name(i));
  WriteFileBytes(dir.File("CHAT.LOG"), log);
  // The shell keeps the pane open after tallier ended, so the capture shows
  // what tallier left on the terminal, and where it left the cursor.
  // umask 0: the counts it creates are still not for other users.
  testing_support::TmuxSession tmux("umask 0; " + kTallier + "; echo tallier-exit=$?; sleep 60",
                                    dir.path(), 80, 25, {"LANG=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("tallier-exit="));
  std::vector<std::string> rows = tmux.Capture();
  ASSERT_GE(rows.size(), 11u);
  EXPECT_EQ(rows[0].rfind("  TALLIER VERSioN 0.1", 0), 0u) << rows[0];
  const char* expected[] = {
      "Lese die Konfigurationsdatei ein ... OK", "Lese bestehende Daten ein .......... OK",
      "Analysiere Logdatei ................ OK", "Schreibe neue Statistiken .......... OK",
      "Lösche vorhandene Logdatei ......... OK", "Vorhandene Datensätze .............. 23 User",
      "Gesamtzahl aller Chats ............. 40", "Erstelle Statistik-Ansi ............ OK",
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[2 + i], std::string(19, ' ') + expected[i]);
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[10], "tallier-exit=0");
  EXPECT_EQ(ReadFileBytes(dir.File("CHAT.LOG")), "");
  struct stat st;
  ASSERT_EQ(stat(dir.File("CHATSTAT.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The screen is for the BBS to show, not for others to rewrite.
  ASSERT_EQ(stat(dir.File("STAT.ANS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
