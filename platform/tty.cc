#include "platform/tty.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// The terminals in raw mode and their modes before, in fixed slots so that
// a signal handler can walk them without locks or allocation.
constexpr int kSlots = 8;
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};  // saved is complete
  int fd = -1;
  unsigned seq = 0;  // the order raw mode was taken in
  struct termios saved {};
  char leave[kMaxLeaveBytes];
  size_t leave_size = 0;
  // The leave bytes went out: a crash report that aborts after a first
  // restore restores again, and the terminal gets its modes back once.
  std::atomic<bool> left{false};
};
Slot g_slots[kSlots];
std::mutex g_slots_mutex;  // taking and freeing slots; never in a handler
unsigned g_next_seq = 1;

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kMaxSignal = 65;
struct sigaction g_previous[kMaxSignal];

// Only write(2): this also runs in signal handlers. The descriptor may be
// non-blocking; a terminal takes a few bytes at once.
void WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void Restore(Slot& slot) {
  if (!slot.left.exchange(true)) WriteAll(slot.fd, slot.leave, slot.leave_size);
  tcsetattr(slot.fd, TCSANOW, &slot.saved);
}

void OnCrash(int sig) {
  RestoreTerminals();
  // The earlier action (the default: a core dump, or a sanitizer's report)
  // takes it from here: a raised signal is delivered when this returns, and
  // a fault recurs when the instruction runs again.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

void OnEnd(int sig) {
  RestoreTerminals();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, &g_previous[sig]);
}

}  // namespace

RawMode::RawMode(int fd, SignalPolicy policy, TerminalModes modes) : fd_(fd) {
  struct termios saved;
  if (!isatty(fd) || tcgetattr(fd, &saved) < 0) return;

  static std::once_flag crash_once;
  std::call_once(crash_once, [] {
    for (int sig : kCrashSignals) Install(sig, OnCrash);
  });
  if (policy == SignalPolicy::kRestoreAndExit) {
    static std::once_flag end_once;
    std::call_once(end_once, [] {
      for (int sig : kEndSignals) Install(sig, OnEnd);
    });
  }

  {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    for (int i = 0; i < kSlots; ++i) {
      if (!g_slots[i].used.load()) {
        g_slots[i].fd = fd;
        g_slots[i].saved = saved;
        g_slots[i].seq = g_next_seq++;
        g_slots[i].leave_size = std::min(modes.leave.size(), kMaxLeaveBytes);
        if (g_slots[i].leave_size > 0)
          std::memcpy(g_slots[i].leave, modes.leave.data(), g_slots[i].leave_size);
        g_slots[i].left.store(false);
        g_slots[i].used.store(true);
        g_slots[i].ready.store(true);
        slot_ = i;
        break;
      }
    }
  }

  struct termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: keys typed before the program started stay in the queue.
  active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
  if (!active_ && slot_ >= 0) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_slots[slot_].ready.store(false);
    g_slots[slot_].used.store(false);
    slot_ = -1;
  }
  if (active_) WriteAll(fd, modes.enter.data(), modes.enter.size());
}

RawMode::~RawMode() {
  if (!active_) return;
  if (slot_ >= 0) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    Restore(g_slots[slot_]);
    g_slots[slot_].ready.store(false);
    g_slots[slot_].used.store(false);
  }
}

void RestoreTerminals() {
  // Newest first, so that a terminal made raw twice ends in its first mode.
  bool done[kSlots] = {};
  for (;;) {
    int newest = -1;
    for (int i = 0; i < kSlots; ++i) {
      if (!done[i] && g_slots[i].ready.load() &&
          (newest < 0 || g_slots[i].seq > g_slots[newest].seq)) {
        newest = i;
      }
    }
    if (newest < 0) return;
    done[newest] = true;
    Restore(g_slots[newest]);
  }
}

bool TerminalSize(int fd, int* cols, int* rows) {
  struct winsize ws {};
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &ws) < 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return false;
  }
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

}  // namespace platform
