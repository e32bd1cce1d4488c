// A kit with a caller and no console of its own listens on its node's
// socket; a console that attaches there is the sysop's screen and keyboard.
// Real sockets on both sides; the console's end is written here by hand,
// with libvterm as its terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "door/attach/console_protocol.h"
#include "door/bbs/tone_sink.h"
#include "door/kit/console_host.h"
#include "door/kit/door_kit.h"
#include "door/kit/echo_door.h"
#include "door/kit/kit_test_util.h"
#include "door/line/fd_endpoint.h"
#include "testing/vterm_oracle.h"

namespace kit {
namespace {

using platform::Charset;
using Clock = std::chrono::steady_clock;

// One console's end of the node's socket: the hello, the door's answer line,
// then the frames, drawn into a terminal of the size it said it has.
class Client {
 public:
  // A blocking connect to a Unix stream socket returns once the connection is queued, before the
  // door accepts it. A test can therefore build a client on the thread that also runs the door,
  // and the hello waits in the socket until the door reads it.
  Client(const std::string& path, ConsoleHello::Request request, Charset charset = Charset::kUtf8,
         int rows = 27)
      : term_(charset, 80, rows) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    ConsoleHello h;
    h.request = request;
    h.charset = charset;
    h.rows = rows;
    Send(FormatHello(h));
  }
  ~Client() { ::close(fd_); }

  // Takes what arrived within `ms`.
  void Take(int ms) {
    if (stalled_) return;
    pollfd p{fd_, POLLIN, 0};
    char buf[65536];
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return;
      }
      std::string_view got(buf, static_cast<size_t>(n));
      while (!got.empty() && !replied_) {
        const char c = got.front();
        got.remove_prefix(1);
        if (c == '\n')
          replied_ = true;
        else
          reply_ += c;
      }
      frames_.Feed(got);
      FrameType type;
      std::string payload;
      while (frames_.Next(&type, &payload)) {
        if (type == FrameType::kOutput) term_.Feed(payload);
        if (type == FrameType::kTone) ++tones_;
        if (type == FrameType::kEnd) end_ = payload;
        if (type == FrameType::kChatLine) chat_.push_back(payload);
        if (type == FrameType::kRole) role_ = payload;
      }
      ms = 0;
    }
  }
  bool Shows(const std::string& text) const {
    for (int y = 1; y <= 27; ++y)
      if (term_.Row(y).find(text) != std::string::npos) return true;
    return false;
  }
  void Key(std::string_view keys) { Send(Frame(FrameType::kKeys, keys)); }
  void Detach() { Send(Frame(FrameType::kDetach, "")); }
  void WantLines() { Send(Frame(FrameType::kWantLines, "")); }
  // The payloads of the chat as lines, as they came.
  const std::vector<std::string>& chat() const { return chat_; }
  void TakeKeyboard() { Send(Frame(FrameType::kTake, "")); }
  // Neither reads nor is read: its socket fills up.
  void Stall(bool on = true) { stalled_ = on; }
  bool stalled() const { return stalled_; }

  const std::string& reply() const { return reply_; }
  const std::string& end() const { return end_; }
  const std::string& role() const { return role_; }
  bool closed() const { return closed_; }
  int tones() const { return tones_; }
  testing_support::VTermOracle& term() { return term_; }

 private:
  void Send(std::string_view bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  int fd_ = -1;
  testing_support::VTermOracle term_;
  FrameReader frames_;
  std::string reply_, end_, role_;
  std::vector<std::string> chat_;
  bool replied_ = false, closed_ = false, stalled_ = false;
  int tones_ = 0;
};

// A kit whose caller is one end of a socket pair and which gets no console of its own. The kit's
// endpoint owns the other end; the fixture closes this one itself.
struct ConsoleDoor : KitFixture {
  int caller = -1;  // the caller's end of the line
  std::unique_ptr<DoorKit> kit;
  std::shared_ptr<RecordingToneSink> tones = std::make_shared<RecordingToneSink>();

  explicit ConsoleDoor(const std::string& more_settings = "") {
    // More settings land in [paging] unless they open a section themselves. Reopening [console]
    // with another dir replaces the one given here, as the tests with two doors on one directory
    // need. Socket() still names the first directory, so those tests build the path themselves.
    PutFile(home.File("RADU.INI"), "[console]\ndir = " + home.File("console") +
                                       "\n[paging]\npage_time = 20\n" + more_settings);
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    caller = sv[1];
    kit = std::make_unique<DoorKit>(
        Options(), nullptr,
        std::make_unique<FdEndpoint>(platform::UniqueFd(sv[0]), Charset::kCp437, false),
        platform::SystemClock());
    kit->SetToneSink(tones);
    kit->DoorOpen();
    kit->DoorUser().name = "Erika Muster";
  }
  ~ConsoleDoor() {
    // The kit ends while the line is still up. Closing the caller's end first would look to it
    // like a hang-up.
    kit.reset();
    ::close(caller);
  }
  std::string Socket() const { return home.File("console") + "/node1.sock"; }
  // Lets the door run until `done` or three seconds have passed.
  bool RunUntil(const std::function<bool()>& done) {
    for (const auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end;) {
      // The kit serves its socket from inside calls like this one, so a client that waits for an
      // answer needs the door to keep running.
      kit->DoorDelay(5);
      if (done()) return true;
    }
    return false;
  }
  static constexpr std::string_view kSysopLine = " Press C to Chat / A to Abort";
  void DrawPage() {
    kit->DoorTextColor(14);
    kit->DoorGotoXY(10, 5);
    kit->DoorWrite("Der Sysop wird gerufen");
    kit->DoorGotoXY(28, 19);
    kit->DoorLocalWrite(kSysopLine);
  }
  // What the sysop's side shows: the shared screen with the line of its own.
  platform::Screen SysopView() const {
    platform::Screen view = kit->screen();
    // screen() leaves out what DoorLocalWrite put up, so the line is laid over a copy: 29
    // characters in columns 28 to 56 of row 19, in colour 14 (0x0E) as DrawPage set it.
    for (size_t i = 0; i < kSysopLine.size(); ++i)
      view.SetCell(28 + static_cast<int>(i), 19, {static_cast<uint8_t>(kSysopLine[i]), 0x0E});
    return view;
  }
};

TEST(AttachedConsole, AttachesDuringAPageSeesItWholeAndAnswersIt) {
  testing_support::TempDir out;
  const std::string alert = out.File("alert.sh");
  PutFile(alert,
          "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$KONVERSO_REASON\" > " + out.File("args") + "\n");
  ::chmod(alert.c_str(), 0755);
  ConsoleDoor d("alert_command = " + alert + " --page\n");
  d.DrawPage();

  std::string listed, listed_later;
  bool repainted = false;
  std::thread sysop([&] {
    const auto end = Clock::now() + std::chrono::seconds(5);
    // A listing sees the page before anyone attaches.
    while (listed.find("state=paging") == std::string::npos && Clock::now() < end) {
      Client status(d.Socket(), ConsoleHello::Request::kStatus);
      status.Take(500);
      listed = status.reply();
    }
    Client c(d.Socket(), ConsoleHello::Request::kAttach);
    while (!(repainted = c.Shows("Press C to Chat")) && Clock::now() < end) c.Take(50);
    Client status(d.Socket(), ConsoleHello::Request::kStatus);
    status.Take(500);
    listed_later = status.reply();
    c.Key("c");
    while (c.tones() == 0 && !c.closed() && Clock::now() < end) c.Take(50);
  });
  d.kit->DoorPageReason("Hilfe beim Upload");
  const char answer = d.kit->DoorPlayPageTune("AaCc\x1b", " ", "");
  sysop.join();

  EXPECT_EQ(answer, 'c') << "the console's key is the sysop's";
  EXPECT_TRUE(repainted) << "the page screen, with the sysop's own line, on the console";
  const std::optional<ConsoleStatus> before = ParseStatus(listed),
                                     after = ParseStatus(listed_later);
  ASSERT_TRUE(before && after) << listed << "\n" << listed_later;
  EXPECT_EQ(before->state, ConsoleStatus::State::kPaging);
  EXPECT_EQ(before->caller, "Erika Muster");
  EXPECT_EQ(before->reason, "Hilfe beim Upload");
  EXPECT_LE(std::abs(before->since - static_cast<int64_t>(std::time(nullptr))), 30);
  EXPECT_FALSE(before->attached);
  EXPECT_TRUE(after->attached);
  EXPECT_FALSE(d.tones->played().empty()) << "the tune played here until a console attached";
  EXPECT_NE(d.Log().find("Console: root (uid 0) attached and types."), std::string::npos)
      << d.Log();

  for (int i = 0; i < 100 && FileText(out.File("args")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(FileText(out.File("args")),
            "--page\n1\nErika Muster\nHilfe beim Upload\nHilfe beim Upload\n");
}

// An alert command that hangs (writing its pid first) is ended with its
// group once its time is up, and one that is still within its time when the
// door ends goes with the door.
TEST(PageAlertInTheDoor, AHangingCommandEndsAfterItsTimeoutAndWithTheDoor) {
  testing_support::TempDir out;
  auto gone = [](const std::string& pid_file) {
    const std::string pid = FileText(pid_file);
    const std::string stat = FileText("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    // The name in stat stands in parentheses and may hold blanks or parentheses itself, so the
    // state is looked for behind the last one: in "4711 (sleep) S" that is at 11 and the letter at
    // 13. Z is a process that has ended but has not been reaped, which counts as gone.
    const size_t paren = stat.rfind(')');
    return !pid.empty() && (stat.empty() || stat.substr(paren + 2, 1) == "Z");
  };
  for (const bool timed_out : {true, false}) {
    const std::string pid_file = out.File(timed_out ? "timed-out" : "at-the-end");
    // With a timeout of 1 second the command ends within the 2-second page; with 60 it outlives
    // the page and only the kit's end stops it. The file holds the pid of the background sleep,
    // not of the shell, so gone() shows that the child was ended too.
    ConsoleDoor d(std::string("page_time = 2\nalert_timeout = ") + (timed_out ? "1" : "60") +
                  "\nalert_command = sh -c 'sleep 1000 & echo $! > " + pid_file + "; wait'\n");
    d.DrawPage();
    EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", ""), 0);
    ASSERT_NE(FileText(pid_file), "");
    EXPECT_EQ(gone(pid_file), timed_out);
    d.kit.reset();
    EXPECT_TRUE(gone(pid_file));
    EXPECT_NE(d.Log().find(timed_out ? "Page alert: sh still ran after 1 second and was ended."
                                     : "Page alert: sh still ran at the door's end and was ended."),
              std::string::npos)
        << d.Log();
  }
}

// A RADU.INI that every user can write may hold anyone's command: the page
// goes on, the command does not run, and the system log says why and how
// to mend it.
TEST(PageAlertInTheDoor, NoCommandRunsFromASettingsFileOthersCanWrite) {
  testing_support::TempDir out;
  const std::string ran = out.File("ran");
  ConsoleDoor d("page_time = 1\nalert_command = sh -c 'touch " + ran + "'\n");
  const std::string ini = d.home.File("RADU.INI");
  ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
  d.DrawPage();
  EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", ""), 0);
  d.kit.reset();
  EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the command ran";
  EXPECT_NE(d.Log().find("Page alert: not run: the settings file "), std::string::npos) << d.Log();
  EXPECT_NE(d.Log().find("(mode 0666) can be written by every user; mend it with: chmod o-w "),
            std::string::npos)
      << d.Log();
}

// Another local user who knocks 10,000 times in a few seconds: a few lines
// in the system log, little of the door's time, and the caller's keys
// still echo at once.
TEST(AttachedConsole, AFloodOfRefusedConnectionsIsAFewLinesAndCostsLittle) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  ConsoleDoor d("[console]\nallow_users = 1234\n");
  // The other user must be able to pass through the home directory to reach the socket.
  ASSERT_EQ(::chmod(d.home.path().c_str(), 0755), 0);
  std::thread door([&] { testing_support::RunEchoDoor(*d.kit); });
  clockid_t door_clock;
  ASSERT_EQ(::pthread_getcpuclockid(door.native_handle(), &door_clock), 0);
  auto cpu_seconds = [&] {
    timespec ts{};
    ::clock_gettime(door_clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  // The first screen.
  char buf[4096];
  for (pollfd p{d.caller, POLLIN, 0}; ::poll(&p, 1, 300) > 0;)
    (void)!::read(d.caller, buf, sizeof buf);

  constexpr int kKnocks = 10000;
  // The path is built before the fork: in the child of a program with several threads, allocating
  // memory could hang on a lock that another thread held.
  const std::string socket = d.Socket();
  const auto t0 = Clock::now();
  const double cpu0 = cpu_seconds();
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    // The group goes first, since after setuid the process may no longer change it. _exit ends the
    // child without running the test's destructors or exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    // Without waiting: a knock the door is not taking now fails at once.
    for (int i = 0; i < kKnocks; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      // EAGAIN means the door's queue of waiting connections is full. It counts as a knock, and a
      // short pause follows.
      if (rc != 0 && errno != EAGAIN) _exit(101);
      ::close(fd);
      if (rc != 0) ::usleep(50);
    }
    _exit(0);
  }
  std::vector<double> echo_ms;
  int status = 0;
  // waitpid with WNOHANG gives 0 as long as the child runs, so typing goes on for the length of
  // the flood and stops with it.
  for (int i = 0; ::waitpid(stranger, &status, WNOHANG) == 0; ++i) {
    const char key = testing_support::kEchoLetters[static_cast<size_t>(i) %
                                                   testing_support::kEchoLetters.size()];
    const auto sent = Clock::now();
    ASSERT_EQ(::write(d.caller, &key, 1), 1);
    std::string got;
    while (got.find(key) == std::string::npos) {
      pollfd p{d.caller, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no echo";
      const ssize_t n = ::read(d.caller, buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    }
    echo_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  // Taken before the caller hangs up: the clock belongs to the door's thread and is no use once
  // that has ended.
  const double cpu = cpu_seconds() - cpu0;
  ::shutdown(d.caller, SHUT_RDWR);
  door.join();
  // Exit code 100 means the child could not change its user, 101 that a connect failed for another
  // reason than a full queue.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::sort(echo_ms.begin(), echo_ms.end());
  ASSERT_FALSE(echo_ms.empty());
  const double median = echo_ms[echo_ms.size() / 2];
  std::printf(
      "%d knocks in %.2f s: the door's CPU %.3f s (%.1f%% of a core), echo median %.2f ms\n",
      kKnocks, wall, cpu, 100 * cpu / wall, median);
  int lines = 0;
  for (size_t at = 0; (at = d.Log().find("was refused", at)) != std::string::npos; ++at) ++lines;
  EXPECT_LE(lines, 2) << d.Log();
  EXPECT_NE(d.Log().find("Console: nobody (uid 65534) was refused; RADU.INI [console] does not "
                         "allow it."),
            std::string::npos)
      << d.Log();
  EXPECT_LT(median, 20.0);
  EXPECT_LT(cpu / wall, 0.15) << "a few per cent of a core, with a wide margin";
}

TEST(AttachedConsole, WithNobodyAttachedThePageRunsItsTimeHere) {
  ConsoleDoor d("page_time = 1\n");
  d.DrawPage();
  const auto t0 = Clock::now();
  EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", ""), 0);
  EXPECT_GE(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_FALSE(d.tones->played().empty());
  Client status(d.Socket(), ConsoleHello::Request::kStatus);
  ASSERT_TRUE(d.RunUntil([&] {
    status.Take(0);
    return status.closed();
  }));
  const std::optional<ConsoleStatus> after = ParseStatus(status.reply());
  ASSERT_TRUE(after) << status.reply();
  EXPECT_EQ(after->state, ConsoleStatus::State::kOther) << "the page is over";
}

TEST(AttachedConsole, ADoorWhoseNodeIsTakenListensAtAPageOnceTheOtherHasEnded) {
  testing_support::TempDir shared;
  const std::string in_shared = "[console]\ndir = " + shared.path() + "\n";
  const std::string socket = shared.File("node1.sock");
  // The first door built holds node1.sock; the second finds it taken.
  auto other = std::make_unique<ConsoleDoor>(in_shared);
  ConsoleDoor d(in_shared);
  // A page while the other door still answers there: the caller ends it.
  d.DrawPage();
  // Sent before the page starts, the blank waits in the line until the page reads it and ends on
  // it.
  ASSERT_EQ(::send(d.caller, " ", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(d.kit->DoorPlayPageTune("AaCc\x1b", " ", ""), ' ');
  other.reset();

  d.DrawPage();
  bool repainted = false;
  std::thread sysop([&] {
    const auto end = Clock::now() + std::chrono::seconds(5);
    // The socket file went with the other door, so its return means that the second door has taken
    // the node.
    while (::access(socket.c_str(), F_OK) != 0 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Client c(socket, ConsoleHello::Request::kAttach);
    while (!(repainted = c.Shows("Press C to Chat")) && Clock::now() < end) c.Take(50);
    c.Key("c");
    while (!c.closed() && Clock::now() < end) c.Take(50);
  });
  const char answer = d.kit->DoorPlayPageTune("AaCc\x1b", " ", "");
  // Ending the kit closes the console's connection, on which the thread's last loop waits; joining
  // first could use up the rest of its five seconds.
  d.kit.reset();
  sysop.join();
  EXPECT_EQ(answer, 'c');
  EXPECT_TRUE(repainted) << "the sysop's line, written before the door could listen";
  const std::string log = d.Log();
  const size_t taken = log.find("another door answers on " + socket);
  ASSERT_NE(taken, std::string::npos) << log;
  EXPECT_EQ(log.find("another door answers", taken + 1), std::string::npos) << "said once" << log;
  EXPECT_NE(log.find("konverso --console 1 attaches", taken), std::string::npos) << log;
}

// Without any page: a few seconds after the other door ended, this one
// listens by itself, and a console reaches it.
TEST(AttachedConsole, ADoorWhoseNodeIsTakenListensWithinSecondsOnceTheOtherHasEnded) {
  testing_support::TempDir shared;
  const std::string in_shared = "[console]\ndir = " + shared.path() + "\n";
  const std::string socket = shared.File("node1.sock");
  auto other = std::make_unique<ConsoleDoor>(in_shared);
  ConsoleDoor d(in_shared);
  d.kit->DoorDelay(50);
  other.reset();
  ASSERT_NE(::access(socket.c_str(), F_OK), 0);
  const auto t0 = Clock::now();
  while (::access(socket.c_str(), F_OK) != 0 && Clock::now() - t0 < std::chrono::seconds(10))
    d.kit->DoorDelay(20);
  // The wait may last one retry interval; the added second allows for a slow machine.
  EXPECT_LE(Clock::now() - t0, std::chrono::milliseconds(ConsoleHost::kRetryMs + 1000));
  Client status(socket, ConsoleHello::Request::kStatus);
  ASSERT_TRUE(d.RunUntil([&] {
    status.Take(0);
    return status.closed();
  }));
  EXPECT_TRUE(ParseStatus(status.reply()).has_value()) << status.reply();
}

TEST(AttachedConsole, AnotherAttachTypesTheFirstWatchesAndTakesTheKeyboardBack) {
  ConsoleDoor d;
  d.DrawPage();
  Client first(d.Socket(), ConsoleHello::Request::kAttach);
  ASSERT_TRUE(d.RunUntil([&] {
    first.Take(0);
    return first.Shows("Der Sysop wird gerufen");
  }));
  EXPECT_EQ(first.reply(), "OK");
  EXPECT_EQ(first.role(), "typist");
  EXPECT_EQ(first.term().Diff(d.SysopView()), "");
  EXPECT_TRUE(first.Shows("Ctrl-] detaches")) << "the status line names the way out";

  // Another console in CP437 with 25 rows attaches and types; the first
  // watches on, told so, with the same screen.
  Client second(d.Socket(), ConsoleHello::Request::kAttach, Charset::kCp437, 25);
  ASSERT_TRUE(d.RunUntil([&] {
    first.Take(0);
    second.Take(0);
    return first.role() == "watcher" && second.Shows("Press C to Chat") &&
           first.Shows("Watching node 1: Ctrl-T takes the keyboard, Ctrl-] detaches");
  }));
  EXPECT_FALSE(first.closed());
  EXPECT_EQ(second.role(), "typist");

  // The typist's keys are the local keyboard's: a hot key runs; the
  // watcher's reach nobody.
  int runs = 0;
  d.kit->SetHotKey(platform::scan::AltLetter('t'), [&] { ++runs; });
  first.Key(AltKey('t'));
  first.Key("c");
  second.Key(AltKey('t'));
  ASSERT_TRUE(d.RunUntil([&] { return runs == 1; }));
  d.kit->DoorDelay(50);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(d.kit->DoorDelayUntilLocalKey(30)) << "nothing of the watcher's is waiting either";
  d.kit->DoorGotoXY(10, 7);
  d.kit->DoorWrite("beide sehen es");
  ASSERT_TRUE(d.RunUntil([&] {
    first.Take(0);
    second.Take(0);
    return first.Shows("beide sehen es") && second.Shows("beide sehen es");
  }));
  EXPECT_EQ(first.term().Diff(d.SysopView()), "");

  // The watcher takes the keyboard: the second watches now.
  first.TakeKeyboard();
  ASSERT_TRUE(d.RunUntil([&] {
    first.Take(0);
    second.Take(0);
    return first.role() == "typist" && second.role() == "watcher";
  }));
  first.Key(AltKey('t'));
  second.Key(AltKey('t'));
  ASSERT_TRUE(d.RunUntil([&] { return runs == 2; }));
  d.kit->DoorDelay(50);
  EXPECT_EQ(runs, 2);

  // The typist detaches; the watcher stays, with the door's screen.
  first.Detach();
  ASSERT_TRUE(d.RunUntil([&] {
    first.Take(0);
    second.Take(0);
    return first.closed();
  }));
  EXPECT_NE(first.end().find("detached"), std::string::npos) << first.end();
  d.kit->DoorGotoXY(10, 8);
  d.kit->DoorWrite("weiter ohne Tipper");
  ASSERT_TRUE(d.RunUntil([&] {
    second.Take(0);
    return second.Shows("weiter ohne Tipper");
  }));
  EXPECT_FALSE(second.closed());
  second.Detach();
  ASSERT_TRUE(d.RunUntil([&] {
    second.Take(0);
    return second.closed();
  }));

  Client third(d.Socket(), ConsoleHello::Request::kAttach);
  ASSERT_TRUE(d.RunUntil([&] {
    third.Take(0);
    return third.Shows("weiter ohne Tipper");
  }));
  // The sysop's own line outlives a detach.
  EXPECT_EQ(third.term().Diff(d.SysopView()), "");
  // One line for each change, naming who.
  const std::string log = d.Log();
  const std::vector<std::string> lines = {
      "Console: root (uid 0) attached and types.",
      "Console: root (uid 0) attached and types; root (uid 0) watches.",
      "Console: root (uid 0) took the keyboard; root (uid 0) watches.",
      "Console: root (uid 0) detached; nobody types now, 1 console watches.",
      "Console: root (uid 0) detached and watches no more.",
      "Console: root (uid 0) attached and types.",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    at += line.size();
    EXPECT_TRUE(log[at] == '\r' || log[at] == '\n') << line << "\n" << log;
  }
  size_t console_lines = 0;
  for (size_t p = log.find("Console: root"); p != std::string::npos;
       p = log.find("Console: root", p + 1))
    ++console_lines;
  EXPECT_EQ(console_lines, lines.size()) << log;
}

// The page rings on the watchers as on the typist, who answers it.
TEST(AttachedConsole, AWatcherHearsThePage) {
  ConsoleDoor d;
  Client typist(d.Socket(), ConsoleHello::Request::kAttach);
  Client watcher(d.Socket(), ConsoleHello::Request::kSpy);
  ASSERT_TRUE(d.RunUntil([&] {
    typist.Take(0);
    watcher.Take(0);
    return typist.role() == "typist" && watcher.role() == "watcher";
  }));
  std::thread sysop([&] {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while ((typist.tones() == 0 || watcher.tones() == 0) && Clock::now() < end) {
      typist.Take(10);
      watcher.Take(10);
    }
    watcher.Key("a");  // dropped: only the typist answers
    typist.Key("c");
  });
  const char answer = d.kit->DoorPlayPageTune("AaCc\x1b", " ", "");
  sysop.join();
  EXPECT_EQ(answer, 'c');
  EXPECT_GT(watcher.tones(), 0);
}

// Who types after each change, and how many consoles the status counts.
TEST(AttachedConsole, TheTypistAndWatcherRules) {
  ConsoleDoor d;
  const std::string status = d.home.File("node1.json");
  enum Act { kAttach, kSpy, kTakeKey, kKeys, kDetach, kGone };
  struct Step {
    Act act;
    int console;  // 0..2
    int typist;   // who types after it, -1: nobody
    int consoles;
    const char* log;  // the line it writes, or null
  };
  const Step steps[] = {
      {kSpy, 0, -1, 1, "Console: root (uid 0) attached and watches."},
      {kTakeKey, 0, 0, 1, "Console: root (uid 0) took the keyboard."},
      {kSpy, 1, 0, 2, "Console: root (uid 0) attached and watches."},
      {kKeys, 1, 0, 2, nullptr},     // a watcher's keys change nothing
      {kTakeKey, 0, 0, 2, nullptr},  // the typist's take is no change either
      {kAttach, 2, 2, 3, "Console: root (uid 0) attached and types; root (uid 0) watches."},
      {kTakeKey, 1, 1, 3, "Console: root (uid 0) took the keyboard; root (uid 0) watches."},
      {kGone, 0, 1, 2, "Console: root (uid 0) is gone and watches no more."},
      {kGone, 1, -1, 1, "Console: root (uid 0) is gone; nobody types now, 1 console watches."},
      {kDetach, 2, -1, 0, "Console: root (uid 0) detached and watches no more."},
  };
  std::unique_ptr<Client> c[3];
  auto take_all = [&] {
    for (auto& one : c)
      if (one) one->Take(0);
  };
  std::string log = d.Log();
  for (const Step& step : steps) {
    SCOPED_TRACE(&step - steps);
    std::unique_ptr<Client>& me = c[step.console];
    switch (step.act) {
      case kAttach:
      case kSpy:
        me =
            std::make_unique<Client>(d.Socket(), step.act == kSpy ? ConsoleHello::Request::kSpy
                                                                  : ConsoleHello::Request::kAttach);
        break;
      case kTakeKey:
        me->TakeKeyboard();
        break;
      case kKeys:
        me->Key("x");
        break;
      case kDetach:
        me->Detach();
        break;
      case kGone:
        me.reset();
        break;
    }
    const std::string count = "\"consoles\":" + std::to_string(step.consoles) + ",";
    const std::string typist = step.typist < 0 ? "\"typist\":\"\"" : "\"typist\":\"root (uid 0)\"";
    ASSERT_TRUE(d.RunUntil([&] {
      take_all();
      for (int i = 0; i < 3; ++i)
        if (c[i] && !c[i]->closed() && c[i]->role() != (i == step.typist ? "typist" : "watcher"))
          return false;
      const std::string now = FileText(status);
      return now.find(count) != std::string::npos && now.find(typist) != std::string::npos;
    })) << FileText(status)
        << (c[0] ? c[0]->role() : "-") << (c[1] ? c[1]->role() : "-")
        << (c[2] ? c[2]->role() : "-");
    d.kit->DoorDelay(20);
    take_all();
    const std::string after = d.Log();
    const std::string added = after.substr(log.size());
    if (step.log == nullptr) {
      EXPECT_EQ(added.find("Console:"), std::string::npos) << added;
    } else {
      const size_t at = added.find(step.log);
      ASSERT_NE(at, std::string::npos) << added;
      const char end = added[at + std::strlen(step.log)];
      EXPECT_TRUE(end == '\r' || end == '\n') << added;
      EXPECT_EQ(added.find("Console:"), added.rfind("Console:")) << "one line: " << added;
    }
    log = after;
  }
  EXPECT_FALSE(d.kit->DoorDelayUntilLocalKey(30)) << "no watcher's key waits for the door";
}

// A watcher that stops reading costs the typist nothing; once it reads
// again it is brought up to date (repainted when its frames were dropped).
TEST(AttachedConsole, AStalledWatcherIsRepaintedAndHoldsNobodyUp) {
  ConsoleDoor d;
  Client typist(d.Socket(), ConsoleHello::Request::kAttach);
  Client watcher(d.Socket(), ConsoleHello::Request::kSpy);
  ASSERT_TRUE(d.RunUntil([&] {
    typist.Take(0);
    watcher.Take(0);
    return typist.role() == "typist" && watcher.role() == "watcher";
  }));
  watcher.Stall();
  // Far more than a socket holds, each screen other than the last.
  std::string line(78, 'a');
  const auto t0 = Clock::now();
  for (int round = 0; round < 400; ++round) {
    for (char& ch : line) ch = static_cast<char>('a' + (round + (&ch - line.data())) % 26);
    for (int y = 1; y <= 24; ++y) {
      d.kit->DoorGotoXY(1, y);
      d.kit->DoorWrite(line);
    }
    d.kit->DoorDelay(0);
    typist.Take(0);
  }
  d.kit->DoorGotoXY(5, 25);
  d.kit->DoorWrite("das Ende");
  ASSERT_TRUE(d.RunUntil([&] {
    typist.Take(0);
    return typist.Shows("das Ende");
  }));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3)) << "the door did not wait for it";
  EXPECT_EQ(typist.term().Diff(d.kit->screen()), "");
  watcher.Stall(false);
  ASSERT_TRUE(d.RunUntil([&] {
    watcher.Take(0);
    return watcher.term().Diff(d.kit->screen()).empty();
  })) << watcher.term().Diff(d.kit->screen());
  EXPECT_FALSE(watcher.closed());
}

// The node's status file counts the consoles: one attaches, then detaches.
TEST(AttachedConsole, TheNodeStatusCountsTheConsoles) {
  ConsoleDoor d;
  const std::string status = d.home.File("node1.json");
  auto shows = [&](const std::string& text) {
    return d.RunUntil([&] { return FileText(status).find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shows("\"consoles\":0,"));
  {
    Client c(d.Socket(), ConsoleHello::Request::kAttach);
    EXPECT_TRUE(shows("\"consoles\":1,\"typist\":\"root (uid 0)\"}")) << FileText(status);
    EXPECT_NE(FileText(status).find("\"state\":\"waiting\""), std::string::npos);
    c.Detach();
    EXPECT_TRUE(shows("\"consoles\":0,\"typist\":\"\"}")) << FileText(status);
  }
  EXPECT_NE(FileText(status).find("\"caller\":\"Erika Muster\""), std::string::npos);
}

// A console that asks for the chat as lines gets a scripted chat's events
// beside the screen, in reading order (the sysop's letters wait for the
// caller's word to end); one that does not ask gets none of them.
TEST(AttachedConsole, AConsoleThatAsksGetsTheChatAsLines) {
  using Kind = ChatEvent::Kind;
  using Speaker = ChatEvent::Speaker;
  for (const bool asks : {true, false}) {
    SCOPED_TRACE(asks ? "asks" : "does not ask");
    ConsoleDoor d;
    Client c(d.Socket(), ConsoleHello::Request::kAttach);
    if (asks) c.WantLines();
    // The key comes behind the ask: once the door has the key, it has read
    // the ask.
    c.Key("x");
    ASSERT_TRUE(d.kit->DoorDelayUntilLocalKey(3000));
    EXPECT_EQ(d.kit->DoorReadKey(), 'x');
    DoorKit& k = *d.kit;
    k.ChatSay(Kind::kStart, "Sysop Sam");
    k.ChatKey(Speaker::kCaller, "Erika Muster", 'd');
    k.ChatKey(Speaker::kSysop, "Sysop Sam", 'o');
    k.ChatKey(Speaker::kCaller, "Erika Muster", 'u');
    k.ChatKey(Speaker::kCaller, "Erika Muster", '\r');
    k.ChatKey(Speaker::kSysop, "Sysop Sam", 'k');
    k.ChatSay(Kind::kEnd);
    k.DoorGotoXY(1, 3);
    k.DoorWrite("fertig");
    // The screen's frames come after the chat's that went before them.
    ASSERT_TRUE(d.RunUntil([&] {
      c.Take(0);
      return c.Shows("fertig");
    }));
    if (asks) {
      EXPECT_EQ(c.chat(), (std::vector<std::string>{"WSSysop Sam", "S-", "WCErika Muster", "KCd",
                                                    "KCu", "NC", "KSo", "KSk", "E-"}));
    } else {
      EXPECT_TRUE(c.chat().empty());
    }
  }
}

// A console that asks in the middle of a chat first reads the chat so far
// (a speaker's letters in a row as one event, a Backspace taken off them),
// then what follows. What it reads is bounded: of a long chat the latest
// part, with each speaker's name before it. A page begins the chat anew.
TEST(AttachedConsole, AConsoleThatAsksInTheMiddleOfAChatGetsTheChatSoFar) {
  using Kind = ChatEvent::Kind;
  using Speaker = ChatEvent::Speaker;
  struct Case {
    const char* what;
    int filler;                      // the caller's letters typed before the words looked at
    std::vector<std::string> first;  // what the console reads first
  };
  const std::vector<Case> cases = {
      {"a short chat", 0, {"WSSysop Sam", "WCErika Muster", "S-", "KCHallo", "NC", "KSja?", "NS"}},
      {"a long chat",
       3 * static_cast<int>(ConsoleHost::kChatKeptBytes),
       {"WSSysop Sam", "WCErika Muster", "KCHallo", "NC", "KSja?", "NS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleDoor d;
    DoorKit& k = *d.kit;
    // An earlier chat, over before this one's page.
    k.ChatSay(Kind::kStart, "Sysop Sam");
    k.ChatKey(Speaker::kCaller, "Erika Muster", 'x');
    k.ChatSay(Kind::kEnd);
    k.ChatSay(Kind::kStart, "Sysop Sam");
    for (int i = 0; i < c.filler; ++i)
      k.ChatKey(Speaker::kCaller, "Erika Muster", i % 50 == 49 ? '\r' : 'a');
    if (c.filler > 0) k.ChatKey(Speaker::kCaller, "Erika Muster", '\r');
    for (char ch : std::string("Hallx\bo\r")) k.ChatKey(Speaker::kCaller, "Erika Muster", ch);
    for (char ch : std::string("ja?\r")) k.ChatKey(Speaker::kSysop, "Sysop Sam", ch);
    Client con(d.Socket(), ConsoleHello::Request::kAttach);
    con.WantLines();
    con.Key("x");
    ASSERT_TRUE(d.kit->DoorDelayUntilLocalKey(3000));
    EXPECT_EQ(k.DoorReadKey(), 'x');
    k.ChatKey(Speaker::kCaller, "Erika Muster", 'g');
    k.ChatSay(Kind::kEnd);
    std::vector<std::string> want = c.first;
    want.push_back("KCg");
    want.push_back("E-");
    ASSERT_TRUE(d.RunUntil([&] {
      con.Take(0);
      return !con.chat().empty() && con.chat().back() == "E-";
    }));
    std::vector<std::string> got = con.chat();
    if (c.filler > 0) {
      // The names, then the latest part of the filler, then the words.
      ASSERT_GT(got.size(), want.size());
      const size_t filler = got.size() - want.size();
      size_t letters = 0;
      for (size_t i = 2; i < 2 + filler; ++i) {
        EXPECT_TRUE(got[i] == "NC" || got[i].starts_with("KCa")) << got[i];
        letters += static_cast<size_t>(std::count(got[i].begin(), got[i].end(), 'a'));
      }
      EXPECT_LE(letters, ConsoleHost::kChatKeptBytes);
      EXPECT_GT(letters, ConsoleHost::kChatKeptBytes / 2);
      got.erase(got.begin() + 2, got.begin() + 2 + static_cast<std::ptrdiff_t>(filler));
    }
    EXPECT_EQ(got, want);
  }
  // A page begins anew: only the page's own events come.
  ConsoleDoor d;
  DoorKit& k = *d.kit;
  k.ChatSay(Kind::kStart, "Sysop Sam");
  k.ChatKey(Speaker::kCaller, "Erika Muster", 'x');
  k.ChatSay(Kind::kEnd);
  k.ChatSay(Kind::kPage, "Frage");
  Client con(d.Socket(), ConsoleHello::Request::kAttach);
  con.WantLines();
  ASSERT_TRUE(d.RunUntil([&] {
    con.Take(0);
    return !con.chat().empty() && con.chat().back() == "P-Frage";
  }));
  EXPECT_EQ(con.chat(), (std::vector<std::string>{"WSSysop Sam", "WCErika Muster", "P-Frage"}));
}

// A watcher that asks for the lines reads the chat so far, then each event
// as the typist does. Across hand-overs (the watcher takes the keyboard
// while the caller types, a new console attaches and types) each console
// goes on reading its lines, none missing, none twice, in order.
TEST(AttachedConsole, WatchersGetTheChatAsLinesAndKeepThemAcrossHandOvers) {
  using Kind = ChatEvent::Kind;
  using Speaker = ChatEvent::Speaker;
  ConsoleDoor d;
  DoorKit& k = *d.kit;
  Client typist(d.Socket(), ConsoleHello::Request::kAttach);
  typist.WantLines();
  typist.Key("x");
  ASSERT_TRUE(k.DoorDelayUntilLocalKey(3000));
  EXPECT_EQ(k.DoorReadKey(), 'x');
  k.ChatSay(Kind::kStart, "Sysop Sam");
  for (char ch : std::string("Hallo\r")) k.ChatKey(Speaker::kCaller, "Erika Muster", ch);
  for (char ch : std::string("ja?\r")) k.ChatKey(Speaker::kSysop, "Sysop Sam", ch);

  Client watcher(d.Socket(), ConsoleHello::Request::kSpy);
  ASSERT_TRUE(d.RunUntil([&] {
    watcher.Take(0);
    return watcher.role() == "watcher";
  }));
  watcher.WantLines();
  ASSERT_TRUE(d.RunUntil([&] {
    watcher.Take(0);
    return watcher.chat().size() >= 7;
  }));
  // The chat so far, its letters in a row as one.
  EXPECT_EQ(watcher.chat(), (std::vector<std::string>{"WSSysop Sam", "S-", "WCErika Muster",
                                                      "KCHallo", "NC", "KSja?", "NS"}));

  // The caller types on while the watcher takes the keyboard, and again
  // while a third console attaches and types.
  std::vector<std::string> live;
  int n = 0;
  auto type_until = [&](const std::function<bool()>& done) {
    return d.RunUntil([&] {
      const char ch = static_cast<char>('a' + n++ % 26);
      k.ChatKey(Speaker::kCaller, "Erika Muster", ch);
      live.push_back(std::string("KC") + ch);
      typist.Take(0);
      watcher.Take(0);
      return done();
    });
  };
  watcher.TakeKeyboard();
  ASSERT_TRUE(type_until([&] { return watcher.role() == "typist" && typist.role() == "watcher"; }));
  ASSERT_TRUE(type_until([&] { return n >= 60; }));
  Client third(d.Socket(), ConsoleHello::Request::kAttach);
  third.WantLines();
  ASSERT_TRUE(type_until([&] {
    third.Take(0);
    return third.role() == "typist" && watcher.role() == "watcher";
  }));
  ASSERT_TRUE(type_until([&] { return n >= 120; }));
  k.ChatKey(Speaker::kCaller, "Erika Muster", '\r');
  k.ChatSay(Kind::kEnd);
  live.push_back("NC");
  live.push_back("E-");
  ASSERT_TRUE(d.RunUntil([&] {
    for (Client* c : {&typist, &watcher, &third}) {
      c->Take(0);
      if (c->chat().empty() || c->chat().back() != "E-") return false;
    }
    return true;
  }));

  std::vector<std::string> whole = {
      "WSSysop Sam", "S-", "WCErika Muster", "KCH", "KCa", "KCl", "KCl", "KCo", "NC", "KSj", "KSa",
      "KS?",         "NS"};
  whole.insert(whole.end(), live.begin(), live.end());
  EXPECT_EQ(typist.chat(), whole);
  std::vector<std::string> from_ask = {"WSSysop Sam", "S-", "WCErika Muster", "KCHallo", "NC",
                                       "KSja?",       "NS"};
  from_ask.insert(from_ask.end(), live.begin(), live.end());
  EXPECT_EQ(watcher.chat(), from_ask);
  // The third asked in the middle of the letters: the chat so far ends in
  // those typed before, as one, and the live ones follow.
  const std::vector<std::string>& got = third.chat();
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 7),
            (std::vector<std::string>{"WSSysop Sam", "S-", "WCErika Muster", "KCHallo", "NC",
                                      "KSja?", "NS"}));
  std::string letters;
  for (const std::string& e : got)
    if (e.starts_with("KC") && &e - got.data() >= 7) letters += e.substr(2);
  std::string all;
  for (const std::string& e : live)
    if (e.starts_with("KC")) all += e.substr(2);
  EXPECT_EQ(letters, all);
  EXPECT_EQ(got.back(), "E-");
  for (const Client* c : {&typist, &watcher, &third})
    EXPECT_EQ(std::count(c->chat().begin(), c->chat().end(), "A-"), 0) << "none was sent again";
}

// The chat's lines as a reader makes them: each speaker's line ends at
// its Enter; "A-" (the chat so far comes again) forgets what came before.
std::vector<std::string> LinesOf(const std::vector<std::string>& events) {
  std::vector<std::string> lines;
  std::map<char, std::string> open;
  for (const std::string& e : events) {
    if (e == "A-") {
      lines.clear();
      open.clear();
    } else if (e[0] == 'K') {
      open[e[1]] += e.substr(2);
    } else if (e[0] == 'N') {
      lines.push_back(std::string(1, e[1]) + ": " + open[e[1]]);
      open.erase(e[1]);
    }
  }
  return lines;
}

// A watcher that stops reading while the chat runs holds up neither the
// door nor the typist's lines: the typist reads every event at once. Its
// own queue loses what it cannot take; once it reads again it is told to
// forget what it has and gets the chat so far again, whole and in order,
// and then the live events.
TEST(AttachedConsole, AStalledWatcherHoldsUpNoLinesAndReadsTheChatAgain) {
  using Kind = ChatEvent::Kind;
  using Speaker = ChatEvent::Speaker;
  ConsoleDoor d;
  DoorKit& k = *d.kit;
  Client typist(d.Socket(), ConsoleHello::Request::kAttach);
  Client watcher(d.Socket(), ConsoleHello::Request::kSpy);
  typist.WantLines();
  watcher.WantLines();
  k.ChatSay(Kind::kStart, "Sysop Sam");
  ASSERT_TRUE(d.RunUntil([&] {
    typist.Take(0);
    watcher.Take(0);
    return !typist.chat().empty() && !watcher.chat().empty() && watcher.role() == "watcher";
  }));
  watcher.Stall();
  // Far more than the watcher's socket and queue hold.
  const auto t0 = Clock::now();
  std::vector<std::string> said;
  for (int i = 0; i < 8000; ++i) {
    const std::string line = "Zeile " + std::to_string(i);
    for (char ch : line + "\r") k.ChatKey(Speaker::kCaller, "Erika Muster", ch);
    said.push_back("C: " + line);
    if (i % 20 == 0) k.DoorDelay(0);
    typist.Take(0);
  }
  k.ChatKey(Speaker::kSysop, "Sysop Sam", 'o');
  k.ChatKey(Speaker::kSysop, "Sysop Sam", 'k');
  k.ChatKey(Speaker::kSysop, "Sysop Sam", '\r');
  said.push_back("S: ok");
  ASSERT_TRUE(d.RunUntil([&] {
    typist.Take(0);
    return !typist.chat().empty() && typist.chat().back() == "NS";
  }));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "the door did not wait for it";
  EXPECT_EQ(LinesOf(typist.chat()), said);
  EXPECT_EQ(std::count(typist.chat().begin(), typist.chat().end(), "A-"), 0);

  watcher.Stall(false);
  ASSERT_TRUE(d.RunUntil([&] {
    watcher.Take(0);
    return !watcher.chat().empty() && watcher.chat().back() == "NS";
  }));
  const std::vector<std::string>& got = watcher.chat();
  ASSERT_GE(std::count(got.begin(), got.end(), "A-"), 1) << "it was told to read it again";
  // After the last "A-": the names, then the latest part of the chat; the
  // first line may have lost its beginning to the bound.
  const auto again = std::find(got.rbegin(), got.rend(), "A-").base();
  EXPECT_EQ(*again, "WSSysop Sam");
  EXPECT_EQ(*(again + 1), "WCErika Muster");
  const std::vector<std::string> lines = LinesOf(got);
  ASSERT_GT(lines.size(), 100u);
  ASSERT_LT(lines.size(), said.size());
  const std::vector<std::string> tail(said.end() - static_cast<std::ptrdiff_t>(lines.size() - 1),
                                      said.end());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), tail);
  EXPECT_TRUE(said[said.size() - lines.size()].ends_with(lines.front().substr(3))) << lines.front();

  // From then on the live events, as the typist's.
  k.ChatKey(Speaker::kCaller, "Erika Muster", '!');
  ASSERT_TRUE(d.RunUntil([&] {
    watcher.Take(0);
    typist.Take(0);
    return watcher.chat().back() == "KC!" && typist.chat().back() == "KC!";
  }));
  EXPECT_FALSE(watcher.closed());
}

}  // namespace
}  // namespace kit
