// Key-to-echo time for the sysop, three ways: on the door's own terminal,
// on a terminal attached with konverso --console (the client's session
// relaying between that terminal and the door's console socket), and the
// same while another console watches and has stopped reading (its socket
// full, its frames dropped). Each terminal is a pseudo terminal of 80x27
// whose other end the bench types into and reads; the door draws every key
// it reads, as the chat does. A caller is on the line in every run. Prints
// the medians and 99th percentiles over 1,000 keys and how they compare;
// the stalled watcher may cost the typist at most kWatcherLimit.
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/attach/console_dir.h"
#include "door/console/console_session.h"
#include "door/console/console_terminal.h"
#include "door/kit/door_kit.h"
#include "door/kit/echo_door.h"
#include "door/line/fd_endpoint.h"

namespace {

constexpr int kKeys = 1000;
// Keys typed before an attached run is measured, in both alike so that the
// two compare: with the stalled watcher their echoes are more than its
// socket holds, so its output is held back and dropped by then.
constexpr int kWarmUpKeys = 15000;
constexpr double kWatcherLimit = 1.5;
constexpr std::string_view kLetters = testing_support::kEchoLetters;

struct Figures {
  double median = 0, p99 = 0;
};

// Types one key at a time into the terminal's other end and waits for it
// to come back drawn.
bool Measure(int master, Figures* f, int warm_up = 0) {
  char buf[65536];
  // The first screen.
  for (pollfd p{master, POLLIN, 0};
       ::poll(&p, 1, 300) > 0 && ::read(master, buf, sizeof buf) > 0;) {
  }
  std::vector<double> us;
  for (int i = 0; i < warm_up + kKeys; ++i) {
    const char key = kLetters[static_cast<size_t>(i) % kLetters.size()];
    const auto t0 = std::chrono::steady_clock::now();
    if (::write(master, &key, 1) != 1) return false;
    for (bool seen = false; !seen;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) {
        std::fprintf(stderr, "no echo for key %d\n", i);
        return false;
      }
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      seen = std::string_view(buf, static_cast<size_t>(n)).find(key) != std::string_view::npos;
    }
    if (i < warm_up) continue;
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  f->median = us[us.size() / 2];
  f->p99 = us[us.size() * 99 / 100];
  return true;
}

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 27;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::perror("openpty");
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

bool Direct(Figures* f) {
  Pty tty;
  testing_support::EchoCaller caller;
  kit::KitOptions o;
  o.home = "/nonexistent/";
  kit::DoorKit k(
      o, kit::MakeTerminalEndpoint(platform::UniqueFd(::dup(tty.slave)), platform::Charset::kUtf8),
      caller.Endpoint(), platform::SystemClock());
  std::thread door([&] { testing_support::RunEchoDoor(k); });
  const bool ok = Measure(tty.master, f);
  caller.HangUp();
  door.join();
  return ok;
}

// A console that attaches to watch and then reads nothing more.
platform::UniqueFd StalledWatcher(const std::string& path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  kit::ConsoleHello h;
  h.request = kit::ConsoleHello::Request::kSpy;
  h.rows = 27;
  const std::string hello = kit::FormatHello(h);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(hello.size()))
    fd.reset();
  return fd;
}

bool Attached(Figures* f, bool stalled_watcher) {
  char home_template[] = "/tmp/konverso-bench-XXXXXX";
  const std::string home = ::mkdtemp(home_template);
  std::ofstream(home + "/RADU.INI") << "[console]\ndir = " << home << "/console\n"
                                    << "[bbs]\nsystem_log = " << home << "/SYSTEM.LOG\n";
  Pty tty;
  testing_support::EchoCaller caller;
  kit::KitOptions o;
  o.home = home;
  kit::DoorKit k(o, nullptr, caller.Endpoint(), platform::SystemClock());
  k.DoorOpen();
  std::thread door([&] { testing_support::RunEchoDoor(k); });
  std::string error;
  kit::ConsoleClient client(console::HelloFor(kit::ConsoleHello::Request::kAttach, tty.slave));
  kit::ConsoleEvent answer;
  const platform::UniqueFd sock = console::ConnectClient(
      kit::ConsoleSocketPath(home + "/console", 1), ::getuid(), &client, &answer, &error);
  bool ok = sock.valid() && answer.kind == kit::ConsoleEvent::Kind::kAnswered;
  if (!ok) std::fprintf(stderr, "no console: %s %s\n", error.c_str(), answer.text.c_str());
  platform::UniqueFd watcher;
  if (ok && stalled_watcher) {
    watcher = StalledWatcher(kit::ConsoleSocketPath(home + "/console", 1));
    ok = watcher.valid();
    if (!ok) std::fprintf(stderr, "no watcher\n");
  }
  std::thread session;
  if (ok) {
    session = std::thread(
        [&] { console::RunSession(sock.get(), client, tty.slave, tty.slave, nullptr); });
    ok = Measure(tty.master, f, kWarmUpKeys);
  }
  caller.HangUp();
  door.join();
  k.DoorClose();  // tells the console the door ended
  if (session.joinable()) session.join();
  std::filesystem::remove_all(home);
  return ok;
}

}  // namespace

int main() {
  Figures direct, attached, watched;
  if (!Direct(&direct) || !Attached(&attached, false) || !Attached(&watched, true)) return 1;
  std::printf("key-to-echo for the sysop, %d keys on an 80x27 terminal:\n", kKeys);
  std::printf("  the door's own terminal:  median %.0f us, 99th percentile %.0f us\n",
              direct.median, direct.p99);
  std::printf("  attached with --console:  median %.0f us, 99th percentile %.0f us\n",
              attached.median, attached.p99);
  std::printf("  attached / direct, median: %.2f\n", attached.median / direct.median);
  std::printf("  attached, a stalled watcher beside it: median %.0f us, 99th percentile %.0f us\n",
              watched.median, watched.p99);
  std::printf("  with the stalled watcher / without, median: %.2f (at most %.2f)\n",
              watched.median / attached.median, kWatcherLimit);
  return 0;
}
