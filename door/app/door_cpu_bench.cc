// What the door's CPU costs per key, the built program in a chat: the
// sysop's console a pseudo terminal of 80x27 (UTF-8), the caller a telnet
// connection on loopback (CP437), the sample configuration, the chat
// started at once. Keys are typed one at a time, the next only after the
// echo of the last has arrived, first by the caller, then by the sysop;
// the door's CPU time (user and system, from its process clock) divided by
// the keys is the figure. Then the caller floods the line with typed text
// at 1 MiB a second for a few seconds, and the door's CPU time over that
// time is its share of a core. Beside each figure per key, the floor the
// system sets: a bare echo process in the same place, which for each key
// makes only the system calls a key needs (one poll, one read, one write
// to each terminal).
//
//   door_cpu_bench [--keys N] [--caller-keys N] [--flood-seconds S] [--door PROGRAM]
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
// The door takes a caller's keys in at a person's rate (and a paste's
// burst); faster keys are a flood, read and dropped. The caller types just
// below that rate.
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
    std::fprintf(stderr,
                 "usage: %s [--keys N] [--caller-keys N] [--flood-seconds S] [--door PROGRAM]\n",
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

  testing_support::TempDir home;
  std::filesystem::copy(std::string(KONVERSO_SOURCE_DIR) + "/examples", home.path(),
                        std::filesystem::copy_options::recursive);
  Lines l;
  if (!l.Open()) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(l.slave, TIOCSCTTY, 0);
    ::dup2(l.slave, 0);
    ::dup2(l.slave, 1);
    ::dup2(l.slave, 2);
    ::dup2(l.line, 3);
    if (::chdir(home.path().c_str()) != 0) _exit(120);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm", 1);
    const std::string dir = home.path() + "/";
    ::execl(door.c_str(), door.c_str(), "D", "--home", dir.c_str(), "--socket", "3", "--charset",
            "cp437", static_cast<char*>(nullptr));
    _exit(121);
  }
  l.ParentSide();
  const int caller = l.caller, master = l.master;
  clockid_t door_clock;
  if (clock_getcpuclockid(pid, &door_clock) != 0) {
    std::fprintf(stderr, "no CPU clock for the door\n");
    return 1;
  }
  int rc = 0;
  {
    Reader sysop_screen(master), caller_screen(caller);
    // The chat is up when the sysop's window shows a key: one typed while
    // the door still starts (or a profiler slows it) may be dropped with the
    // keys typed ahead, so it is typed again until its echo comes.
    double caller_key = 0, sysop_key = 0, flood_share = 0;
    bool ok = sysop_screen.WaitFor('\x1b', 0);
    bool up = false;
    for (int tries = 0; ok && !up && tries < 50; ++tries) {
      const size_t from = sysop_screen.size();
      ok = WriteAll(master, "a");
      up = ok && sysop_screen.WaitFor('a', from, std::chrono::milliseconds(200));
    }
    if (ok && !up) std::fprintf(stderr, "the chat did not start\n");
    ok = ok && up;
    ok = ok &&
         TypeKeys(caller, caller_screen, caller_keys, door_clock, &caller_key,
                  kCallerKeysPerSecond) &&
         TypeKeys(master, sysop_screen, keys, door_clock, &sysop_key);
    if (ok) {
      // The flood: typed text in 4 KiB writes, paced to 1 MiB a second.
      std::string chunk;
      while (chunk.size() < 4096) chunk += "hallo wie geht es dir heute\r";
      chunk.resize(4096);
      const double cpu = ProcessCpu(door_clock);
      const auto start = Clock::now();
      const auto step = std::chrono::microseconds(int64_t{1000000} * 4096 / (1 << 20));
      auto next = start;
      while (Clock::now() - start < std::chrono::duration<double>(flood_seconds)) {
        if (!WriteAll(caller, chunk)) break;
        next += step;
        std::this_thread::sleep_until(next);
        caller_screen.Drop();
        sysop_screen.Drop();
      }
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      flood_share = (ProcessCpu(door_clock) - cpu) / wall;
    }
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
      std::printf("caller flooding 1 MiB/s for %.0f s: the door uses %.2f of a core\n",
                  flood_seconds, flood_share);
    } else {
      rc = 1;
    }
    // The sysop's Esc ends the chat; the door ends.
    WriteAll(master, "\x1b");
    ::shutdown(caller, SHUT_WR);
    if (!sysop_screen.WaitClosed()) ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  l.Close();
  return rc;
}
