// What the door's CPU costs per key, the built program in a chat: the
// sysop's console a pseudo terminal of 80x27 (UTF-8), the caller a telnet
// connection on loopback (CP437), the sample configuration, the chat
// started at once. Keys are typed one at a time, the next only after the
// echo of the last has arrived, first by the caller, then by the sysop;
// the door's CPU time (user and system, from its process clock) divided by
// the keys is the figure. Beside each figure per key, the floor the system
// sets: a bare echo process in the same place, which for each key makes
// only the system calls a key needs (one poll, one read, one write to each
// terminal).
//
// Then a flood: more doors run beside the first, each with a caller who
// types a key every 50 ms and times its echo; for a few seconds without a
// flood, then while the first door's caller sends as fast as the socket
// takes. The flooding door's share of a core is printed beside its target
// (a tenth), and the other nodes' p99 echo with the flood beside theirs
// without it.
//
//   door_cpu_bench [--keys N] [--caller-keys N] [--flood-seconds S] [--nodes N]
//                  [--door PROGRAM]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLetters = "abcegijknopqrtvwxyz";  // no sequence ends with these
// The door reads a caller's line at its input rate (300 bytes a second,
// a second's worth at once); the caller types below that rate.
constexpr double kCallerKeysPerSecond = 180;

// Everything one side of the door sent, read by a thread of its own so that
// the door never waits for the bench.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Reader() {
    stop_ = true;
    thread_.join();
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_.size();
  }
  // Waits until `c` arrives at or after `from`; false after `timeout`.
  bool WaitFor(char c, size_t from, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      return bytes_.find(c, from) != std::string::npos || closed_;
    }) && !closed_;
  }
  bool WaitClosed() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_; });
  }
  void Drop() {
    std::lock_guard<std::mutex> lock(mu_);
    dropped_ += bytes_.size();
    bytes_.clear();
  }

 private:
  void Run() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      std::lock_guard<std::mutex> lock(mu_);
      if (n <= 0) {
        closed_ = true;
        cv_.notify_all();
        return;
      }
      bytes_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  }

  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string bytes_;
  size_t dropped_ = 0;
  bool closed_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double ProcessCpu(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Types words of seven letters into `fd`, each key after the echo of the
// one before has come back on `echo` (a blank, whose echo shows no letter,
// goes with the letter after it), at most `keys_per_second` (0: as fast as
// the echoes come); the door's CPU seconds per key.
bool TypeKeys(int fd, Reader& echo, int keys, clockid_t door_clock, double* per_key,
              double keys_per_second = 0) {
  const double cpu = ProcessCpu(door_clock);
  const auto start = Clock::now();
  for (int i = 0; i < keys; ++i) {
    if (keys_per_second > 0)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(i / keys_per_second));
    const char key = kLetters[static_cast<size_t>(i) % kLetters.size()];
    std::string typed(1, key);
    if (i % 8 == 7) typed = std::string(" ") + kLetters[static_cast<size_t>(++i) % kLetters.size()];
    const size_t from = echo.size();
    if (!WriteAll(fd, typed) || !echo.WaitFor(typed.back(), from)) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      return false;
    }
  }
  *per_key = (ProcessCpu(door_clock) - cpu) / keys;
  return true;
}

// A caller's connection on loopback (on a port of the system's choosing)
// and a sysop's pseudo terminal of 80x27.
struct Lines {
  int caller = -1, line = -1;  // the caller's end, the door's end
  int master = -1, slave = -1;
  bool Open() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("listen");
      return false;
    }
    caller = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::perror("connect");
      return false;
    }
    line = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    ::setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 27;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      std::perror("openpty");
      return false;
    }
    return true;
  }
  // After the fork: the parent keeps its ends only.
  void ParentSide() {
    ::close(slave);
    ::close(line);
  }
  void Close() {
    ::close(caller);
    ::close(master);
  }
};

// A door on its own lines, started in `home`: the caller on the socket
// (DOOR32.SYS style, --socket 3), the sysop on the pseudo terminal.
struct Door {
  Lines l;
  pid_t pid = -1;
  clockid_t clock{};
  bool Start(const std::string& door, const std::string& home) {
    if (!l.Open()) return false;
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::ioctl(l.slave, TIOCSCTTY, 0);
      ::dup2(l.slave, 0);
      ::dup2(l.slave, 1);
      ::dup2(l.slave, 2);
      ::dup2(l.line, 3);
      if (::chdir(home.c_str()) != 0) _exit(120);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("TERM", "xterm", 1);
      const std::string dir = home + "/";
      ::execl(door.c_str(), door.c_str(), "D", "--home", dir.c_str(), "--socket", "3", "--charset",
              "cp437", static_cast<char*>(nullptr));
      _exit(121);
    }
    l.ParentSide();
    if (clock_getcpuclockid(pid, &clock) != 0) {
      std::fprintf(stderr, "no CPU clock for the door\n");
      return false;
    }
    return true;
  }
  // The chat is up when the sysop's window shows a key: one typed while
  // the door still starts (or a profiler slows it) may be dropped with the
  // keys typed ahead, so it is typed again until its echo comes.
  bool Up(Reader& sysop_screen) {
    if (!sysop_screen.WaitFor('\x1b', 0)) return false;
    for (int tries = 0; tries < 50; ++tries) {
      const size_t from = sysop_screen.size();
      if (!WriteAll(l.master, "a")) return false;
      if (sysop_screen.WaitFor('a', from, std::chrono::milliseconds(200))) return true;
    }
    std::fprintf(stderr, "the chat did not start\n");
    return false;
  }
  // The sysop's Esc ends the chat; the door ends.
  void End(Reader& sysop_screen) {
    WriteAll(l.master, "\x1b");
    ::shutdown(l.caller, SHUT_WR);
    if (!sysop_screen.WaitClosed()) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    l.Close();
  }
};

// A caller who types a letter every `every` and times each echo until
// `stop`; milliseconds per key, in order.
void TimeEchoes(int fd, Reader& echo, std::chrono::milliseconds every,
                const std::atomic<bool>& stop, std::vector<double>* ms) {
  auto next = Clock::now();
  for (size_t i = 0; !stop; ++i) {
    std::this_thread::sleep_until(next += every);
    const char key = kLetters[i % kLetters.size()];
    const size_t from = echo.size();
    const auto sent = Clock::now();
    if (!WriteAll(fd, std::string(1, key)) || !echo.WaitFor(key, from)) return;
    ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    echo.Drop();
  }
}

double P99(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The floor: echoes every key it reads to both terminals, as the door's
// echo looks, until either side ends.
[[noreturn]] void BareEcho(const Lines& l) {
  termios raw{};
  ::tcgetattr(l.slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(l.slave, TCSANOW, &raw);
  char buf[256];
  for (;;) {
    pollfd p[2] = {{l.line, POLLIN, 0}, {l.slave, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0) continue;
    for (const pollfd& q : p) {
      if (!(q.revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(q.fd, buf, sizeof buf);
      if (n <= 0) _exit(0);
      const std::string echo =
          "\x1b[10;64H\x1b[33m" + std::string(buf, static_cast<size_t>(n)) + "\x1b[20;5H";
      if (!WriteAll(l.slave, echo) || !WriteAll(l.line, echo)) _exit(0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 2000;
  int caller_keys = 600;
  double flood_seconds = 3;
  int nodes = 3;
  int rc = 0;
  std::string door = std::string(KONVERSO_BINARY_DIR) + "/konverso";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--door") == 0 && i + 1 < argc) {
      door = std::filesystem::absolute(argv[++i]).string();  // the door starts in its home
      continue;
    }
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc && (keys = std::atoi(argv[++i])) > 0)
      continue;
    if (std::strcmp(argv[i], "--caller-keys") == 0 && i + 1 < argc &&
        (caller_keys = std::atoi(argv[++i])) > 0)
      continue;
    if (std::strcmp(argv[i], "--flood-seconds") == 0 && i + 1 < argc &&
        (flood_seconds = std::atof(argv[++i])) > 0)
      continue;
    if (std::strcmp(argv[i], "--nodes") == 0 && i + 1 < argc && (nodes = std::atoi(argv[++i])) > 0)
      continue;
    std::fprintf(stderr,
                 "usage: %s [--keys N] [--caller-keys N] [--flood-seconds S] [--nodes N] "
                 "[--door PROGRAM]\n",
                 argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // The floor first.
  double floor_caller = 0, floor_sysop = 0;
  {
    Lines l;
    if (!l.Open()) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) BareEcho(l);
    l.ParentSide();
    clockid_t clock;
    bool ok = clock_getcpuclockid(pid, &clock) == 0;
    {
      Reader sysop_screen(l.master), caller_screen(l.caller);
      ok = ok &&
           TypeKeys(l.caller, caller_screen, caller_keys, clock, &floor_caller,
                    kCallerKeysPerSecond) &&
           TypeKeys(l.master, sysop_screen, keys, clock, &floor_sysop);
      ::shutdown(l.caller, SHUT_RDWR);
    }
    ::waitpid(pid, nullptr, 0);
    l.Close();
    if (!ok) return 1;
  }

  auto make_home = [](testing_support::TempDir& home) {
    std::filesystem::copy(std::string(KONVERSO_SOURCE_DIR) + "/examples", home.path(),
                          std::filesystem::copy_options::recursive);
  };
  testing_support::TempDir home;
  make_home(home);
  Door first;
  if (!first.Start(door, home.path())) return 1;
  const int caller = first.l.caller, master = first.l.master;
  Reader sysop_screen(master), caller_screen(caller);
  double caller_key = 0, sysop_key = 0;
  bool ok = first.Up(sysop_screen) &&
            TypeKeys(caller, caller_screen, caller_keys, first.clock, &caller_key,
                     kCallerKeysPerSecond) &&
            TypeKeys(master, sysop_screen, keys, first.clock, &sysop_key);
  if (ok) {
    std::printf(
        "the door's CPU per key, one at a time, each echo awaited, %d by the caller (%.0f a\n"
        "second at most), %d by the sysop (floor: a bare echo, one poll, one read and a\n"
        "write to each terminal per key):\n",
        caller_keys, kCallerKeysPerSecond, keys);
    std::printf("  caller (telnet, CP437):         %6.1f us   floor %5.1f us   %5.2f times\n",
                caller_key * 1e6, floor_caller * 1e6, caller_key / floor_caller);
    std::printf("  sysop (80x27 terminal, UTF-8):  %6.1f us   floor %5.1f us   %5.2f times\n",
                sysop_key * 1e6, floor_sysop * 1e6, sysop_key / floor_sysop);
    std::fflush(stdout);
  }

  // The other nodes, each with a caller who types and times the echoes.
  struct Other {
    testing_support::TempDir home;
    Door door;
    std::unique_ptr<Reader> sysop, caller;
  };
  std::vector<std::unique_ptr<Other>> others;
  for (int i = 0; ok && i < nodes; ++i) {
    others.push_back(std::make_unique<Other>());
    Other& o = *others.back();
    make_home(o.home);
    ok = o.door.Start(door, o.home.path());
    if (!ok) break;
    o.sysop = std::make_unique<Reader>(o.door.l.master);
    o.caller = std::make_unique<Reader>(o.door.l.caller);
    ok = o.door.Up(*o.sysop);
  }
  // p99 of the others' echoes over `seconds`; with `flood`, the first
  // door's caller sends as fast as the socket takes meanwhile, and
  // *flood_share gets that door's share of a core.
  auto others_p99 = [&](bool flood, double* flood_share) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> ms(others.size());
    std::vector<std::thread> typists;
    for (size_t i = 0; i < others.size(); ++i)
      typists.emplace_back(TimeEchoes, others[i]->door.l.caller, std::ref(*others[i]->caller),
                           std::chrono::milliseconds(50), std::cref(stop), &ms[i]);
    const double cpu = ProcessCpu(first.clock);
    const auto start = Clock::now();
    std::string chunk;
    while (chunk.size() < 65536) chunk += "hallo wie geht es dir heute\r";
    while (Clock::now() - start < std::chrono::duration<double>(flood_seconds)) {
      if (flood) {
        while (::send(caller, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
        pollfd p{caller, POLLOUT, 0};
        ::poll(&p, 1, 10);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      caller_screen.Drop();
      sysop_screen.Drop();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (flood_share != nullptr) *flood_share = (ProcessCpu(first.clock) - cpu) / wall;
    stop = true;
    for (std::thread& t : typists) t.join();
    std::vector<double> all;
    for (const auto& m : ms) all.insert(all.end(), m.begin(), m.end());
    return std::make_pair(P99(all), all.size());
  };
  if (ok) {
    double share = 0;
    const auto quiet = others_p99(false, nullptr);
    const auto flooded = others_p99(true, &share);
    std::printf(
        "caller flooding at full socket speed for %.0f s: the door uses %.3f of a core"
        "   target at most 0.100\n",
        flood_seconds, share);
    std::printf(
        "the other %d nodes' echo, p99:     %6.2f ms with the flood   %6.2f ms without"
        " (%zu and %zu keys)\n",
        nodes, flooded.first, quiet.first, flooded.second, quiet.second);
  } else {
    rc = 1;
  }
  for (auto& o : others)
    if (o->sysop) o->door.End(*o->sysop);
  first.End(sysop_screen);
  return rc;
}
