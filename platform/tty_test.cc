#include "platform/tty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// A pseudo terminal: the slave is the program's terminal.
class Pty {
 public:
  Pty() {
    struct winsize ws {};
    ws.ws_col = 100;
    ws.ws_row = 30;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  // What the program wrote to its terminal so far.
  std::string Output() const {
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  struct termios Mode() const {
    struct termios t {};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

 private:
  int master_ = -1, slave_ = -1;
};

bool SameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool IsRaw(const struct termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
         !(t.c_iflag & (ICRNL | IXON)) && t.c_cc[VMIN] == 1;
}

TEST(RawModeTest, RawWhileAliveRestoredAfter) {
  Pty pty;
  const struct termios cooked = pty.Mode();
  ASSERT_FALSE(IsRaw(cooked));
  {
    RawMode raw(pty.slave());
    EXPECT_TRUE(raw.active());
    EXPECT_TRUE(IsRaw(pty.Mode()));
    {
      RawMode again(pty.slave());  // taken twice: RestoreTerminals ends in the first mode
      RestoreTerminals();
      EXPECT_TRUE(SameMode(pty.Mode(), cooked));
    }
  }
  EXPECT_TRUE(SameMode(pty.Mode(), cooked));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RawMode none(fds[0]);
  EXPECT_FALSE(none.active());
  int cols = 0, rows = 0;
  EXPECT_FALSE(TerminalSize(fds[0], &cols, &rows));
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(TerminalSize(pty.slave(), &cols, &rows));
  EXPECT_EQ(cols, 100);
  EXPECT_EQ(rows, 30);
}

// Runs `body` in a child with the pty raw; returns the wait status once the
// child has ended, after `poke` ran on the child's pid.
template <typename Body, typename Poke>
int RunRawChild(const Pty& pty, SignalPolicy policy, Body body, Poke poke,
                TerminalModes modes = {}) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    RawMode raw(pty.slave(), policy, modes);
    if (!raw.active()) _exit(90);
    if (write(ready[1], "r", 1) != 1) _exit(91);
    body();
    _exit(0);
  }
  close(ready[1]);
  char c;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  poke(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(RawModeTest, CrashSignalsRestoreThenTakeTheirCourse) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    Pty pty;
    const struct termios cooked = pty.Mode();
    int status = RunRawChild(
        pty, SignalPolicy::kCallerHandles,
        [sig] {
          // A sanitizer's report of the crash is expected: keep it out of the log.
          freopen("/dev/null", "w", stderr);
          raise(sig);
        },
        [](pid_t) {});
    // Killed by the signal, or ended by a sanitizer's report: never a
    // normal exit.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
    EXPECT_TRUE(SameMode(pty.Mode(), cooked)) << "signal " << sig;
  }
}

TEST(RawModeTest, EndSignalsRestoreAndEndWhenAsked) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Pty pty;
    const struct termios cooked = pty.Mode();
    int status = RunRawChild(
        pty, SignalPolicy::kRestoreAndExit, [] { pause(); }, [sig](pid_t pid) { kill(pid, sig); });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(SameMode(pty.Mode(), cooked)) << "signal " << sig;
  }
}

constexpr TerminalModes kModes{"<enter>", "<leave>"};

TEST(RawModeTest, ModeBytesGoOutAtTheStartAndOnEveryRestore) {
  {
    Pty pty;
    { RawMode raw(pty.slave(), SignalPolicy::kCallerHandles, kModes); }
    EXPECT_EQ(pty.Output(), "<enter><leave>");
  }
  {
    Pty pty;
    RawMode raw(pty.slave(), SignalPolicy::kCallerHandles, kModes);
    RestoreTerminals();
    EXPECT_EQ(pty.Output(), "<enter><leave>");
  }
  {
    Pty pty;
    RunRawChild(
        pty, SignalPolicy::kCallerHandles,
        [] {
          freopen("/dev/null", "w", stderr);
          raise(SIGSEGV);
        },
        [](pid_t) {}, kModes);
    EXPECT_EQ(pty.Output(), "<enter><leave>");
  }
  {
    Pty pty;
    RunRawChild(
        pty, SignalPolicy::kRestoreAndExit, [] { pause(); }, [](pid_t pid) { kill(pid, SIGTERM); },
        kModes);
    EXPECT_EQ(pty.Output(), "<enter><leave>");
  }
}

volatile sig_atomic_t g_got_term = 0;

TEST(RawModeTest, ProgramsWithTheirOwnHandlersKeepThem) {
  Pty pty;
  const struct termios cooked = pty.Mode();
  int status = RunRawChild(
      pty, SignalPolicy::kCallerHandles,
      [] {
        // The door kit's way: a handler notes the signal, the program ends
        // in order and RawMode's destructor restores.
        signal(SIGTERM, [](int) { g_got_term = 1; });
        raise(SIGTERM);
        _exit(g_got_term ? 7 : 8);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // The child ended by _exit without destructors: the terminal is left to
  // the program, as it asked.
  EXPECT_FALSE(SameMode(pty.Mode(), cooked));
}

}  // namespace
}  // namespace platform
