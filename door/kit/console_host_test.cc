// The console host alone: a real socket in a temporary console directory,
// consoles written here by hand, a waiter that polls what the host watches.
#include "door/kit/console_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "door/attach/console_dir.h"
#include "door/kit/status_line.h"
#include "testing/temp_dir.h"

namespace kit {
namespace {

// Keeps what the host watches; Poll() waits on it and tells the host.
class WatchingWaiter : public Waiter {
 public:
  // The host calls only Watch and Unwatch, so this merely completes the interface.
  Result Wait(const std::vector<Side*>&, int64_t, int64_t, const ReadSide&) override {
    return Result::kDone;
  }
  // Watching a number again replaces its callback, which the host relies on: it watches each
  // descriptor anew after every service.
  void Watch(int fd, std::function<void()> ready) override { watched_[fd] = std::move(ready); }
  void Unwatch(int fd) override { watched_.erase(fd); }
  // Waits up to `ms` for a watched descriptor, runs what is ready.
  void Poll(int ms) {
    // The poll list is a copy of the map's keys, so callbacks may change the map while the results
    // are walked. That is why each descriptor is looked up again before its callback runs: an
    // earlier one may have unwatched it.
    std::vector<pollfd> fds;
    for (const auto& [fd, ready] : watched_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), ms) <= 0) return;
    for (const pollfd& p : fds)
      if (p.revents != 0 && watched_.count(p.fd)) watched_[p.fd]();
  }
  size_t watched() const { return watched_.size(); }

 private:
  std::map<int, std::function<void()>> watched_;
};

// One console's end of the socket: the hello, the door's answer line, frames.
class Console {
 public:
  // Connects and sends the hello in one go, on the test's own thread. This works before the host
  // has accepted anything: the kernel queues the connection and holds the hello until the host's
  // next turn reads it.
  explicit Console(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address was zeroed above and one byte is left out of the copy, so the path stays
    // terminated even when it is cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    const std::string hello = FormatHello(ConsoleHello{});
    EXPECT_EQ(::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
  }
  ~Console() { Leave(); }
  // May be called twice: the descriptor becomes -1, so the destructor doesn't close a number that
  // now belongs to something else.
  void Leave() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads what arrived within `ms`: the reply, then frames by type.
  void Take(int ms) {
    pollfd p{fd_, POLLIN, 0};
    char buf[65536];
    // Only the first poll waits up to `ms`; after a read it drops to 0, so the loop takes what is
    // already there and returns.
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      std::string_view got(buf, static_cast<size_t>(n));
      // The reply ends at the first newline and may arrive in pieces, so `replied_` outlasts the
      // call. Bytes after the newline in the same read already belong to frames.
      while (!got.empty() && !replied_) {
        replied_ = got.front() == '\n';
        if (!replied_) reply_ += got.front();
        got.remove_prefix(1);
      }
      frames_.Feed(got);
      FrameType type;
      std::string payload;
      while (frames_.Next(&type, &payload)) seen_[type].push_back(payload);
      ms = 0;
    }
  }
  const std::string& reply() const { return reply_; }
  std::vector<std::string>& frames(FrameType type) { return seen_[type]; }

 private:
  int fd_ = -1;
  FrameReader frames_;
  std::string reply_;
  bool replied_ = false;
  std::map<FrameType, std::vector<std::string>> seen_;
};

// The order of the members matters. The host keeps references to `waiter` and `user`, and its
// hooks write to `log` and `attached`, so these are declared before it and outlive it. `sysop`
// comes last because it points to `status`.
class ConsoleHostTest : public ::testing::Test {
 protected:
  ConsoleHostTest() { settings.console_dir = home.File("console"); }

  // Until `done` holds or about five seconds passed, the kit's loop turns.
  template <typename Done>
  bool Turn(Console& console, Done done) {
    // 500 turns of at most 10 ms in Poll give the five seconds; a turn with something ready is
    // shorter.
    for (int i = 0; i < 500 && !done(); ++i) {
      waiter.Poll(10);
      // The kit's wait reads the sysop's side, which sees the console go.
      std::vector<platform::Key> keys;
      sysop.Read(0, keys);
      // Follows Poll and the read, since it acts on what both left behind: the ready mark leads to
      // Service, and a closed side to Detach.
      host.AfterWait();
      console.Take(0);
    }
    // Asked once more, so that a condition met by the very last turn still counts.
    return done();
  }
  std::string Log() const {
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    return all;
  }
  // Node 3 is the node the tests pass to Open; the two must agree or the console connects to a
  // path nobody listens on.
  std::string SocketPath() const { return ConsoleSocketPath(settings.console_dir, 3); }

  testing_support::TempDir home;
  KitSettings settings = DefaultSettings(home.path() + "/");
  WatchingWaiter waiter;
  DoorUserInfo user = [] {
    DoorUserInfo u;
    u.name = "Erika Muster";
    return u;
  }();
  std::vector<std::string> log;
  int attached = 0;
  ConsoleHost host{
      platform::SystemClock(),
      waiter,
      user,
      {[this](const std::string& line) { log.push_back(line); }, [this] { ++attached; }}};
  StatusLine status;
  Side sysop{std::make_unique<NoConsoleEndpoint>(), true, &status};
};

TEST_F(ConsoleHostTest, AConsoleAttachesGetsTheTonesAndIsLetGoWhenItLeaves) {
  host.Open(settings, 3, sysop);
  ASSERT_TRUE(host.listening()) << Log();
  EXPECT_NE(Log().find("Console: no console of its own; konverso --console 3 attaches (" +
                       SocketPath() + ")."),
            std::string::npos)
      << Log();
  EXPECT_FALSE(host.Tone(440, 100)) << "no console: the kit's own sink plays";

  Console console(SocketPath());
  ASSERT_TRUE(Turn(console, [&] { return host.attached(); })) << Log();
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(console.reply().rfind("OK", 0), 0u) << console.reply();
  EXPECT_TRUE(host.Activity().attached);
  EXPECT_TRUE(host.Tone(440, 100));
  ASSERT_TRUE(Turn(console, [&] { return !console.frames(FrameType::kTone).empty(); }));

  // The side goes back to no terminal once the console is gone.
  console.Leave();
  // Read finds the line closed, then AfterWait puts a NoConsoleEndpoint back on the side.
  ASSERT_TRUE(Turn(console, [&] { return !host.attached(); })) << Log();
  // "is gone", not "detached": the socket was closed without the console saying that it leaves.
  EXPECT_NE(Log().find("Console: root (uid 0) is gone; the door goes on without one."),
            std::string::npos)
      << Log();
  EXPECT_FALSE(host.Tone(440, 100));
  EXPECT_FALSE(host.Activity().attached);
  host.Close("");
  EXPECT_EQ(waiter.watched(), 0u) << "nothing is left watched once the host is closed";
}

// Runs without Open: SetActivity skips the broadcast while the socket is closed, and Activity()
// reads only the host's own fields.
TEST_F(ConsoleHostTest, TheActivityNamesTheCallerAndThePageReasonOnlyWhilePaging) {
  host.set_page_reason("Frage");
  host.SetActivity(ConsoleStatus::State::kPaging);
  ConsoleStatus s = host.Activity();
  EXPECT_EQ(s.state, ConsoleStatus::State::kPaging);
  EXPECT_EQ(s.caller, "Erika Muster");
  EXPECT_EQ(s.reason, "Frage");
  host.SetActivity(ConsoleStatus::State::kChat);
  // The host still holds "Frage"; Activity() copies the reason only in the paging state.
  EXPECT_EQ(host.Activity().reason, "");
}

TEST_F(ConsoleHostTest, ClosingTellsTheAttachedConsoleWhy) {
  host.Open(settings, 3, sysop);
  Console console(SocketPath());
  ASSERT_TRUE(Turn(console, [&] { return host.attached(); })) << Log();
  host.Close("Carrier lost.");
  // No turn of the loop is needed here, as Close itself sends the end frame. The wait is only for
  // its arrival.
  console.Take(1000);
  ASSERT_EQ(console.frames(FrameType::kEnd).size(), 1u);
  EXPECT_EQ(console.frames(FrameType::kEnd)[0], "the door ended: Carrier lost.");
  EXPECT_FALSE(host.listening());
}

TEST_F(ConsoleHostTest, ADirectoryItCannotUseIsLoggedOnceHoweverOftenItTries) {
  // A plain file where the directory belongs makes preparing it fail in the same way on each try.
  testing_support::WriteFileBytes(settings.console_dir, "a file, not a directory");
  host.Open(settings, 3, sysop);
  // Stands for the retry that Timers() would make after kRetryMs. The error equals the one kept
  // from the first try, so nothing more is logged.
  host.Open(settings, 3, sysop);
  EXPECT_TRUE(host.tried());
  EXPECT_FALSE(host.listening());
  size_t told = 0;
  for (const std::string& line : log)
    if (line.find("no console can attach until the door can listen there") != std::string::npos)
      ++told;
  EXPECT_EQ(told, 1u) << Log();
}

}  // namespace
}  // namespace kit
